#pragma once
// Pages of PostScript, EPS, PDF and Illustrator files as bitmaps: the page
// loading calls of the imaging kit the program was built around, served by
// Ghostscript's `gs` run as a separate process for each call. The document is
// untrusted: the interpreter runs with -dSAFER, on a copy of the document
// under a neutral name in a fresh private temporary folder, sealed as a
// decoder worker is before it reads a byte (sandbox.h: it reads the system's
// programs, resources and fonts, writes only in its folder, opens no socket),
// with limits on processor time (sized from the document: a small file gets a
// small budget), memory and the size of what it returns and of each file it
// writes, and it dies with the thread that runs it. An interpreter that
// stands still (stopped, or asleep without using the processor) is ended; a
// busy machine never ends one. Should we be ended by SIGTERM, SIGINT or
// SIGHUP, the interpreters die first and their folders go.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using TGflError = int16_t;

// Error codes; gflGetErrorString gives their texts.
enum : TGflError {
  GFL_NO_ERROR = 0,
  GFL_ERROR_FILE_OPEN = 1,        // the file does not exist or cannot be read
  GFL_ERROR_NO_MEMORY = 2,        // the page is too large at this resolution
  GFL_ERROR_FILE_READ = 3,        // the interpreter could not render the page
  GFL_ERROR_BAD_PARAMETERS = 4,   // unsupported colour model, or no such page
  GFL_ERROR_NO_INTERPRETER = 5,   // Ghostscript cannot be run
  GFL_ERROR_TIMEOUT = 6,          // the interpreter ran out of time
  GFL_ERROR_NO_TEMP_FOLDER = 7,   // no private temporary folder could be made for the interpreter
  GFL_ERROR_NOT_SEALED = 8,       // the kernel has Landlock and refused to seal the interpreter
};

// Colour models of the returned bitmap; also the bitmap's type.
enum : uint16_t {
  GFL_BINARY = 0x0001,  // one bit per pixel (not produced here)
  GFL_RGB = 0x0010,     // red, green, blue, 8 bits each
  GFL_BGR = 0x0040,     // blue, green, red, 8 bits each
};

// Resolution used when the load parameters ask for 0.
constexpr uint16_t GflDefaultResolution = 150;

struct TGflLoadParams {
  int32_t ImageWanted = 0;       // page, zero-based
  uint16_t ColorModel = GFL_RGB; // GFL_RGB or GFL_BGR
  uint32_t LinePadding = 1;      // rows are padded to a multiple of this many bytes (0 or 1: none)
  uint16_t Resolution = 0;       // dots per inch at which pages are rendered; 0: GflDefaultResolution
  double TimeLimit = 60;         // seconds of processor time each run of the interpreter may take at most
  double TimePerMegabyte = 10;   // of them, seconds per megabyte of the document, 2 at least
  double StallSeconds = 10;      // seconds the interpreter may stand still (stopped, or asleep without using the processor)
  int64_t MemoryLimit = int64_t{512} << 20;  // bytes of address space the interpreter may have
  int64_t FileSizeLimit = int64_t{256} << 20; // bytes any one file it writes (in its temporary folder) may reach
  int64_t MaxPixels = 200000000; // larger pages fail with GFL_ERROR_NO_MEMORY
};

struct TGflFileInformation {
  int32_t NumberOfImages = 0;  // pages in the file (1 when the interpreter cannot tell)
};

struct TGflBitmap {
  uint16_t Type = GFL_RGB;     // GFL_BINARY, or the colour model
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t BytesPerLine = 0;
  uint16_t BytesPerPixel = 0;
  std::vector<uint8_t> ColorMap;  // 256 red, 256 green, 256 blue bytes; empty: none
  std::vector<uint8_t> Data;      // Height rows of BytesPerLine bytes, row 0 (the top) first
};

// Looks for the interpreter (a path, or a name looked up in PATH) and keeps
// its path for the loads; GFL_ERROR_NO_INTERPRETER when there is none. Loads
// before any init look for "gs".
TGflError gflLibraryInit(const std::string& interpreter = "gs");
void gflLibraryExit();

void gflGetDefaultLoadParams(TGflLoadParams& params);

// Renders page params.ImageWanted of the file. On success bitmap holds it; on
// an error bitmap is empty. When info is given it receives the page count
// (also on an error, when the count could be had).
TGflError gflLoadBitmap(const std::string& fileName, std::unique_ptr<TGflBitmap>& bitmap,
                        const TGflLoadParams& params, TGflFileInformation* info);

// Where the rows of a page go as the interpreter delivers them: three bytes
// a pixel in the colour model's order, the top row first. Begin is told the
// page's size once and answers false when it cannot take it
// (GFL_ERROR_NO_MEMORY); Row gives the place of row y (3 x width bytes).
class TGflRowTarget {
public:
  virtual ~TGflRowTarget() = default;
  virtual bool Begin(int32_t width, int32_t height) = 0;
  virtual uint8_t* Row(int32_t y) = 0;
};

// As gflLoadBitmap, the page written straight into target, never held
// whole anywhere else (params.LinePadding is the target's affair).
TGflError gflLoadPage(const std::string& fileName, const TGflLoadParams& params, TGflRowTarget& target,
                      TGflFileInformation* info);

// The reason for an error code, in English, for "File not readable: " + it.
std::string gflGetErrorString(TGflError error);

void gflFreeBitmap(std::unique_ptr<TGflBitmap>& bitmap);
