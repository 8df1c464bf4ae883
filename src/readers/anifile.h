#pragma once
// Animated cursors: a RIFF file of form "ACON" read into a list of frames,
// each holding one icon or cursor picture, and drawn side by side (or one
// above the other) into one plain bitmap. Writing is not supported.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "platform/stream.h"

struct TChunkHeader {
  char ckID[4] = {};
  uint32_t ckSize = 0;  // data bytes, without the header and the pad byte
};

// The 36-byte "anih" record.
struct TAniHeader {
  uint32_t cbSizeof = 0, cFrames = 0, cSteps = 0, cx = 0, cy = 0, cBitCount = 0, cPlanes = 0, jifRate = 0, flags = 0;
};

// One picture of an icon or cursor file as it is drawn: the image of its
// directory nearest to 32 x 32 pixels (the deepest among equals), as 24-bit
// pixels and an opacity per pixel (255 opaque).
class TIcon {
public:
  // False when the data are no icon file the image codec can read.
  bool LoadFromBytes(const std::vector<uint8_t>& data);
  int Width() const { return FPixels.Width(); }
  int Height() const { return FPixels.Height(); }
  bool Empty() const { return FPixels.Empty(); }
  const TBitmap& Pixels() const { return FPixels; }
  const std::vector<uint8_t>& Alpha() const { return FAlpha; }
  // Draws the picture at (x, y) over what the 24-bit target holds, clipped.
  void Draw(TBitmap& target, int x, int y) const;

private:
  TBitmap FPixels;
  std::vector<uint8_t> FAlpha;
};

class TIconFrame {
public:
  std::unique_ptr<TIcon> Icon;  // each frame its own copy
  bool IsIcon = true;           // false: the resource was a cursor
  TChunkHeader ChunkHeader;
  int32_t HotSpotX = 0, HotSpotY = 0;
  int32_t Rate = 0;    // display rate, 1/60 s
  int32_t Number = 0;  // position in the file's frame order; -1 for frames appended while loading
  void Assign(const TIconFrame& source);
};

class TAnimatedCursorImage {
public:
  TAniHeader Header;
  std::string Title, Author;  // at most 255 bytes each
  uint16_t SourceColorCount = 0;  // 2, 16 or 256; 0 when every image has more than 8 bits

  void Clear();
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  const TIconFrame& Frame(int index) const { return *FFrames.at(index); }
  const TIcon* FrameIcon(int index) const { return FFrames.at(index)->Icon.get(); }

  // Parses the bytes from the stream's position to its end (none: nothing
  // changes). Raises EReadError "Stream read error" when the data are not an
  // animated cursor or no frame with an icon is left.
  void LoadFromStream(TStream& stream);
  // As LoadFromStream; any failure leaves the image empty.
  void LoadFromFile(const std::string& fileName);
  // Not supported: raises EInvalidGraphicOperation "Function not yet implemented".
  void SaveToStream(TStream& stream);
  void Assign(const TAnimatedCursorImage& source);
  // The frame strip on the background colour (TColor, red lowest), reduced
  // to max(SourceColorCount, 16) colours when asked. No frame: an empty bitmap.
  void DrawFramesToBitmap(TBitmap& dest, uint32_t background, bool reduceColors, bool vertical) const;

private:
  void ReadAniStream(const std::vector<uint8_t>& data);
  std::vector<std::unique_ptr<TIconFrame>> FFrames;
};

// The whole load of the program's callers: the frame strip of an ".ani" file
// as a 24-bit bitmap.
TBitmap LoadAnimatedCursorStrip(const std::string& fileName, uint32_t background = 0xFFFFFF, bool vertical = false,
                                bool reduceColors = false);
