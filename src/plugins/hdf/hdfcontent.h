#pragma once
// What "hdflib.so" checks in an HDF 4 file before libhdf4 may open it, with
// no call into the library (also fuzzed on its own, fuzz_hdf): every data
// descriptor lies inside the file; no element keeps its data in another
// file; every special element is of a kind whose data the library reads from
// this file; every raster image's dimension record is weighed against the
// data its descriptors hold, its run-length codes are walked, and palettes
// are whole. A file that passes names the picture the plug-in will read.
//
//   THDFBytes bytes{size, [&](uint64_t at, uint8_t* to, size_t n) { ... }};
//   const THDFCheck check = CheckHDFFile(bytes);
//   if (!check.Refusal.empty()) return Refuse(check.Refusal);
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The file's bytes: its size, and a fetch of count bytes at an offset (false
// when they cannot be had).
struct THDFBytes {
  uint64_t Size = 0;
  std::function<bool(uint64_t at, uint8_t* to, size_t count)> Fetch;
};

// The bytes of a block of memory.
THDFBytes HDFBytesOf(const uint8_t* data, size_t size);

// The picture a file holds, as the plug-in reads it: its first 8-bit image
// (one component), else its first 24-bit one.
struct THDFPicture {
  int64_t Width = 0, Height = 0;
  int Components = 0;    // 1 or 3
  bool Palette = false;  // an 8-bit image with a palette in its group
  int NumberType = 0;    // the library's code of its samples' type (0: not given, bytes)
  // An image of a raster image group whose samples lie in one element of
  // this file (THDFRows decodes it): 8-bit plain or run-length coded, with
  // its palette's 768 bytes (R, G, B for each entry) where it has one, or
  // 24-bit plain, interlaced by pixel.
  bool OwnRows = false;
  bool RunLength = false;
  uint64_t DataOffset = 0, DataLength = 0;
  uint64_t PaletteOffset = 0;
};

struct THDFCheck {
  std::string Refusal;  // why the file is not handed to the library; empty when it may be
  THDFPicture Picture;
};

// Most data descriptors a file may have.
inline constexpr int64_t kHDFMaxDescriptors = 1 << 20;

// The reasons a file is refused for, as the user reads them.
inline constexpr const char* kHDFExternal = "the HDF file keeps its picture in another file";
inline constexpr const char* kHDFDescriptorsDamaged = "the HDF file's data descriptors are damaged";
inline constexpr const char* kHDFNoImage = "the HDF file holds no raster image";
inline constexpr const char* kHDFDataEnd = "the HDF image's data end before its picture does";
inline constexpr const char* kHDFRunsPast = "the HDF image's run-length codes run past its picture";
// "the HDF image claims W x H pixels, more than its data can hold"
std::string HDFTooLargeReason(int64_t width, int64_t height);
// "the HDF palette holds N of its 768 bytes"
std::string HDFShortPaletteReason(uint64_t bytes);
inline constexpr const char* kHDFSzipNotRead = "HDF raster image with szip compression is not read";
inline constexpr const char* kHDFCompressionNotRead = "HDF raster image with an unknown compression is not read";
// "HDF raster image of C samples of number type T a pixel is not read"
std::string HDFSamplesNotReadReason(int components, int numberType);

THDFCheck CheckHDFFile(const THDFBytes& file);

// The rows of a picture with OwnRows, a band at a time from the top: count
// rows of Width x Components bytes into rows. False when the data fail (they never do for
// a picture the checks passed).
class THDFRows {
public:
  THDFRows(const THDFBytes& file, const THDFPicture& picture) : F(file), P(picture) {}
  bool Next(uint8_t* rows, int64_t count);

private:
  bool Fill();  // the next block of data
  const THDFBytes& F;
  const THDFPicture& P;
  std::vector<uint8_t> Block;
  uint64_t BlockAt = 0, Used = 0;  // the block's place in the data, and how far it was used
  int64_t RunLeft = 0;             // of the run-length code under way: samples still to come
  bool Repeat = false;             // ...a run of Value, else bytes as they are
  uint8_t Value = 0;
  int64_t RowsDone = 0;
};

// The palette of a picture with OwnRows and Palette.
bool HDFPaletteOf(const THDFBytes& file, const THDFPicture& picture, uint8_t palette[768]);
