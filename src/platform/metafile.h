#pragma once
// Windows metafiles (WMF, through libwmf) and enhanced metafiles (EMF,
// through emf2svg-conv), read from memory and drawn at any size. Both are
// turned into SVG, which librsvg draws with cairo onto a 24-bit picture, a
// band of rows at a time, the rows going to the program as they are made (so
// that no process but the program holds the picture whole); no display is
// needed. The records are weighed before the libraries see them
// (WeighMetafile). The libraries live in the media module beside the
// program (mediamodule/), and run only in workers of the decoder host
// (childdecoder.h): a metafile that crashes one of them, or runs past a
// limit, cannot be read or drawn, and that is all. The jobs' parts live
// here: the requests (TMetafile), the check of what a worker reports and
// the worker's side, which mvndecode runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/childdecoder.h"
#include "platform/childhost.h"

class TMetafile {
public:
  TMetafile() = default;
  virtual ~TMetafile();
  TMetafile(const TMetafile&) = delete;
  TMetafile& operator=(const TMetafile&) = delete;

  // Reads a metafile (an enhanced one, a placeable WMF or a plain WMF) from
  // bytes; false, with a reason, when it cannot be read (or the media module
  // or the decoder host is missing). Replaces what was loaded.
  bool LoadFromBytes(const uint8_t* data, size_t size, std::string* error = nullptr);

  virtual bool Enhanced() const { return FEnhanced; }
  // The drawing's own size in pixels at 96 pixels per inch (0 when empty).
  virtual int64_t Width() const { return FWidth; }
  virtual int64_t Height() const { return FHeight; }

  // A row of the picture: 3 bytes per pixel, blue, green, red.
  using TRowSink = std::function<void(int y, const uint8_t* bgrRow)>;
  // Draws the metafile stretched to width x height over a picture filled
  // with background (red in the low byte, as TColor) and hands its rows to
  // sink from the top; false when it cannot be drawn.
  virtual bool Draw(int width, int height, uint32_t background, const TRowSink& sink) const;

private:
  bool FEnhanced = false;
  int64_t FWidth = 0;
  int64_t FHeight = 0;
  std::vector<uint8_t> FBytes;  // the metafile, read again for each drawing
};

// The own size of a metafile from its header alone (enhanced: the frame in
// hundredths of a millimetre; placeable WMF: the box in units per inch), at
// 96 pixels per inch; false when the bytes hold neither header.
bool ReadMetafileHeaderSize(const uint8_t* data, size_t size, bool& enhanced, int64_t& width, int64_t& height);

// The work of reading a metafile's records, in pixels of a plain picture's
// cost: each whole record costs its bytes and a little more (a bitmap of a
// record costs about its bytes, and holds them). 0 for no metafile.
int64_t MetafileRecordWork(const uint8_t* data, size_t size);

// The first four bytes of a placeable WMF file (its 22-byte header before
// the metafile's own).
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// What drawing a metafile would make the libraries do, weighed from its
// records before they parse them: small files that cost far more than their
// picture (points the renderer strokes again for every band of rows, clips
// and saved states that libwmf and librsvg nest, objects whose table libwmf
// searches for every new one, texts laid out again for every band, records
// drawn again for every band) are refused. The worker's processor limit,
// sized from the records and the picture, bounds the rest.
constexpr int64_t kMetafileMostPoints = 50000;    // points of all line and shape records
constexpr int64_t kMetafileMostClips = 10000;     // records that change the clipping
constexpr int64_t kMetafileMostDepth = 1024;      // drawing states saved and not restored
constexpr int64_t kMetafileMostObjects = 4096;    // WMF objects (pens, brushes, ...) made and not deleted
constexpr int64_t kMetafileMostTexts = 2000;      // records that write text
constexpr int64_t kMetafileMostDrawings = 20000;  // records that draw (lines, shapes, text, bitmaps)

// The refusals, as the user reads them.
inline constexpr const char* kMetafileTooManyPoints = "the metafile has more than 50000 points in its lines and shapes";
inline constexpr const char* kMetafileTooManyClips = "the metafile has more than 10000 clipping records";
inline constexpr const char* kMetafileTooDeep = "the metafile saves more than 1024 drawing states at once";
inline constexpr const char* kMetafileTooManyObjects = "the metafile holds more than 4096 objects at once";
inline constexpr const char* kMetafileTooManyTexts = "the metafile has more than 2000 text records";
inline constexpr const char* kMetafileTooManyDrawings = "the metafile has more than 20000 drawing records";

struct TMetafileWeight {
  int64_t Points = 0, Clips = 0, Depth = 0, Objects = 0, Texts = 0, Drawings = 0;
  const char* Refusal = nullptr;  // why the metafile was refused, when it was
};

// False, with the limit it passes in weight.Refusal, when the metafile's
// records exceed one of the limits above; true for anything else (bytes
// that are no metafile are left to the libraries).
bool WeighMetafile(const uint8_t* data, size_t size, TMetafileWeight& weight);

// What a worker may report for a metafile job: its kind, and a drawing of
// the size asked for, 3 bytes a pixel in the result.
bool CheckMetafileOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                          TChildResultSize& size, std::string& failure);

// How the host serves MetafileLoad and MetafileDraw: the media module loaded
// in the server, the metafile read and drawn in a worker.
THostJobKind MetafileJobKind();
