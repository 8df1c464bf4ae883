#pragma once
// The graphic-class family: the base of every reader here, the properties a
// reader finds in a file header, and the service routines they share.
//
// A reader derives from TGraphicKitGraphic, gives itself a static ClassName,
// overrides ReadImageProperties (header only, true when loadable) and
// LoadFromStream (the common load: properties, size check, colour manager set
// up, rows converted into FBitmap). Failures raise EInvalidGraphic with the
// texts of graphicstrings.h, EColorConversionError, EGraphicCompression or the
// stream's EReadError; a header size is weighed with CheckImageSize before
// anything is allocated.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "readers/colormanager.h"
#include "readers/graphic.h"
#include "readers/graphicstrings.h"

// TImageFlags: a set of these bits.
enum : uint8_t {
  ifTiled = 1 << 0,
  ifBigEndian = 1 << 1,
  ifMinIsWhite = 1 << 2,
  ifReversedBits = 1 << 3,
  ifGammaApplied = 1 << 4,
};
using TImageFlags = uint8_t;

enum TCompressionKind : uint8_t {
  ckUnknown, ckNone, ckRLE, ckPackBits, ckLZW, ckFax3, ckFaxRLE, ckFax4, ckFaxRLEW, ckLZ77, ckJPEG, ckOldJPEG,
  ckThunderscan, ckNeXT, ckIT8CTPAD, ckIT8LW, ckIT8MP, ckIT8BL, ckPixarFilm, ckPixarLog, ckKodakDCS, ckJBIG,
  ckPCDHuffman,
};

// TFileKinds: a set of these bits.
enum : uint8_t { ffLayered = 1 << 1, ffMultiImage = 1 << 2, ffRaster = 1 << 3, ffVector = 1 << 4 };
using TFileKinds = uint8_t;

using TCardinalArray = std::vector<uint32_t>;
using TByteArray = std::vector<uint8_t>;
using TFloatArray = std::vector<float>;

struct TImageProperties {
  uint32_t FormatVersion = 0;
  TImageFlags Flags = 0;
  uint32_t ImageWidth = 0;
  uint32_t ImageHeight = 0;
  TColorScheme Scheme = csUnknown;
  uint8_t SampleBits = 0;
  uint8_t SampleCount = 0;
  uint8_t PixelBits = 0;
  TCompressionKind CompressionKind = ckUnknown;
  float Gamma = 1.0f;
  float DpiX = 0, DpiY = 0;
  bool IsInterlaced = false;
  bool AlphaPresent = false;
  uint32_t DirectoryOffset = 0;
  uint32_t PlanarLayout = 0;
  uint32_t RowCursor = 0;
  uint32_t TileSizeX = 0, TileSizeY = 0;
  uint32_t LineBytes = 0;
  TCardinalArray StripRows;
  TByteArray ChromaSubsampling;
  TByteArray JpegTableData;
  uint32_t JpegColorConversion = 0;
  uint32_t JpegTableMode = 0;
  uint32_t StripCursor = 0;
  uint32_t StripTotal = 0;
  uint32_t PredictorKind = 0;
  bool IsOverview = false;
  uint8_t Rotation = 0;
  uint16_t PictureCount = 0;
  bool RowsBottomUp = false;
  uint8_t ChannelCount = 0;
  uint8_t FilterMethod = 0;
};

// Largest image a reader here makes: 2^28 pixels.
inline constexpr int64_t kGraphicMaxPixels = int64_t{1} << 28;

class TGraphicKitGraphic : public TGraphic {
public:
  TGraphicKitGraphic() = default;

  int Width() const override { return FBitmap.Width(); }
  int Height() const override { return FBitmap.Height(); }
  void AssignTo(TBitmap& dest) const override;
  bool TakeBitmap(TBitmap& dest) override;
  // The properties of source and its bitmap.
  virtual void Assign(const TGraphicKitGraphic& source);

  // Whether the file (the stream from its position) looks like this class's
  // format; the stream position is kept. False in the base.
  bool CanLoadFile(const std::string& fileName) const;
  virtual bool CanLoadStream(TStream& stream) const { return false; }
  // Resets the properties (Gamma 1.0) and answers false; a reader calls it
  // first, then reads its header from the stream's position.
  virtual bool ReadImageProperties(TStream& stream, uint32_t imageIndex);

  const TImageProperties& ImageProperties() const { return FProperties; }
  TBitmap& Bitmap() { return FBitmap; }
  const TBitmap& Bitmap() const { return FBitmap; }
  TColorManager& ColorManager() { return FColors; }

protected:
  // Raises EInvalidGraphic with pattern and the format name (InvalidImage)
  // unless width x height is a size this family makes (both sides 1 or more,
  // at most kGraphicMaxPixels) whose bitmap at bitsPerPixel is small, or for
  // which at least half of minDataBytes (what any data filling it would take)
  // is present in availableBytes. A whole file of a layout whose rows may
  // share their data (tables pointing inside the file) passes up to
  // IECodecSparseBytes (IECodecSparseSizeOK).
  static void CheckImageSize(int64_t width, int64_t height, int bitsPerPixel, int64_t minDataBytes,
                             int64_t availableBytes, const char* formatName, bool whole = false);
  // Pixel format from the colour manager's target side (pfCustom raises
  // InvalidColorFormat with formatName), then the size; pixels cleared.
  void SetupBitmap(int width, int height, const char* formatName);
  // Gives the bitmap palette entries (for 1, 4 and 8-bit bitmaps, padded or
  // cut to the bitmap's table).
  void ApplyPalette(const TPalette& palette);
  // Progress through OnProgress, with FProgressArea.
  void StageStart(const char* message);
  void StageEnd();
  // After row y of height: stage running, then FProgressArea one row down.
  void RowDone(int y, int height);
  // Release the image (a new load).
  void ReleaseImage();

  TColorManager FColors;
  TImageProperties FProperties;
  int64_t FStreamStart = 0;
  TStream* FSourceStream = nullptr;
  TRect FProgressArea;
  TBitmap FBitmap;
};

// Raise EInvalidGraphic.
[[noreturn]] void RaiseInvalidGraphic(const std::string& message);
[[noreturn]] void RaiseInvalidGraphicFmt(const char* pattern, const std::string& a = {}, const std::string& b = {});

// Byte order of runs of 16-bit and 32-bit values, in place.
void SwapWords(void* values, size_t count);
void SwapLongs(void* values, size_t count);
uint32_t SwapLong(uint32_t value);
// Undo horizontal differencing of a row of count pixels of 1, 3 or 4 bytes.
void UndoHorizontalDifference1(uint8_t* row, size_t count);
void UndoHorizontalDifference3(uint8_t* row, size_t count);
void UndoHorizontalDifference4(uint8_t* row, size_t count);

// Reads up to count bytes from the stream's position; fewer at its end.
std::vector<uint8_t> ReadUpTo(TStream& stream, int64_t count);
// Bytes left between the stream's position and its end (0 at or past it).
int64_t BytesLeft(TStream& stream);

// Doubles a w x h plane of bytes to 2w x 2h in place (rows stride bytes
// apart; the plane must hold 2h rows of stride >= 2w bytes): new columns and
// rows are rounded averages of their neighbours, the last ones copies.
void UpsamplePlane(int64_t w, int64_t h, int64_t stride, uint8_t* plane);
