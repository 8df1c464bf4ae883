// Metafiles (WMF and EMF) drawn into the working bitmap: the size rules, the
// size limit and the transparency of the pixels the drawing leaves alone.
#include <algorithm>
#include <cstring>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "platform/exception.h"
#include "platform/metafile.h"

namespace {

// The background of the transparency pass: red 3, green 2, blue 1.
constexpr TColor kKeyColor = 0x010203;
constexpr uint8_t kKeyBGR[3] = {1, 2, 3};

// Placeable and plain WMF headers give the metafile's length in 16-bit
// words at these offsets; an EMF header in bytes at 48.
constexpr int kPlaceableHeader = 22;

uint32_t DWordAt(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The number of bytes of the metafile that begins with head (of headSize
// bytes read), or 0 when the header does not say.
int64_t MetafileLength(const uint8_t* head, int64_t headSize) {
  if (headSize >= 52 && DWordAt(head) == 1 && DWordAt(head + 40) == 0x464D4520) return DWordAt(head + 48);
  const int64_t at = headSize >= 4 && DWordAt(head) == 0x9AC6CDD7 ? kPlaceableHeader : 0;
  if (headSize < at + 10) return 0;
  return at + int64_t(DWordAt(head + at + 6)) * 2;
}

}  // namespace

bool IEMetafileRenderSize(int64_t ownWidth, int64_t ownHeight, int width, int height, int limit, int& outWidth,
                          int& outHeight) {
  if (width == 0 || height == 0 || ownWidth <= 0 || ownHeight <= 0 || limit < 1) return false;
  int64_t w, h;
  if (width >= 1 && height >= 1) w = width, h = height;
  else if (width < 0 && height > 0) h = height, w = h * ownWidth / ownHeight;
  else if (height < 0 && width > 0) w = width, h = w * ownHeight / ownWidth;
  else w = ownWidth, h = ownHeight;
  if (w > limit || h > limit) {
    if (w > h) h = h * limit / w, w = limit;
    else if (h > w) w = w * limit / h, h = limit;
    else w = h = limit;
  }
  outWidth = static_cast<int>(std::max<int64_t>(w, 1));
  outHeight = static_cast<int>(std::max<int64_t>(h, 1));
  return true;
}

void TIEImageIO::RenderMetafile(const TMetafile& metafile, int width, int height, bool alpha) {
  Aborting = false;
  int w, h;
  // An empty drawing, a requested side of 0 or no bitmap: nothing drawn, a failure.
  if (!IEMetafileRenderSize(metafile.Width(), metafile.Height(), width, height, IEMetafileSizeLimit, w, h) ||
      !PrepareBitmap()) {
    Aborting = true;
    return;
  }
  Params.ResetInfo();
  TIEBitmap& bitmap = *FWorkingBitmap;
  bitmap.RemoveAlphaChannel(false, 0);
  if (!bitmap.Allocate(w, h, ie24RGB)) {
    Aborting = true;
    return;
  }
  Params.FILENAME.clear();
  Params.FILETYPE = metafile.Enhanced() ? 10 : 9;
  Params.BITSPERSAMPLE = 8;
  Params.SAMPLESPERPIXEL = 3;
  Params.WIDTH = Params.ORIGINALWIDTH = w;
  Params.HEIGHT = Params.ORIGINALHEIGHT = h;
  Params.DPIX = IEDefaultDPIX;
  Params.DPIY = IEDefaultDPIY;
  Params.FreeColorMap();
  UpdateViewDPI();
  const size_t rowBytes = size_t(w) * 3;
  if (!metafile.Draw(w, h, GetBackground(),
                     [&](int y, const uint8_t* row) { std::memcpy(bitmap.GetScanline(y), row, rowBytes); })) {
    Aborting = true;
    return;
  }
  if (alpha) {
    TIEBitmap* mask = bitmap.GetAlphaChannel();
    const bool drawn = metafile.Draw(w, h, kKeyColor, [&](int y, const uint8_t* row) {
      uint8_t* out = mask->GetScanline(y);
      for (int x = 0; x < w; ++x) out[x] = std::memcmp(row + 3 * x, kKeyBGR, 3) == 0 ? 0 : 255;
    });
    if (!drawn) {
      bitmap.RemoveAlphaChannel(false, 0);
      Aborting = true;
      return;
    }
    mask->ComputeFull();
  }
  Update();
}

void TIEImageIO::LoadMetafileBytes(const std::vector<uint8_t>& bytes, const std::string& fileName, int width,
                                   int height, bool alpha) {
  TMetafile metafile;
  std::string reason;
  if (!metafile.LoadFromBytes(bytes.data(), bytes.size(), &reason)) {
    Aborting = true;
    DoFinishWork();
    throw EInvalidGraphic(reason);
  }
  try {
    RenderMetafile(metafile, width, height, alpha);
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  Params.FILENAME = fileName;
  DoFinishWork();
}

void TIEImageIO::LoadFromFileMetafile(const std::string& fileName, int width, int height, bool alpha) {
  if (Reentered()) return;
  if (HandToWorker([this, fileName, width, height, alpha] { LoadFromFileMetafile(fileName, width, height, alpha); }))
    return;
  Aborting = true;
  TMemoryStream file;
  try {
    file.LoadFromFile(fileName);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  LoadMetafileBytes(file.Bytes(), fileName, width, height, alpha);
}

namespace {

// The metafile that begins at the stream's position, as far as its header
// says and the stream holds; the stream is left behind it.
std::vector<uint8_t> ReadMetafileBytes(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t available = std::max<int64_t>(stream.Size() - start, 0);
  uint8_t head[100] = {};
  const int64_t headSize = stream.Read(head, std::min<int64_t>(available, sizeof head));
  int64_t length = MetafileLength(head, headSize);
  if (length <= 0 || length > available) length = available;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  stream.Position(start);
  bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), length), 0)));
  return bytes;
}

}  // namespace

void TIEImageIO::LoadFromStreamMetafile(TStream& stream, int width, int height, bool alpha) {
  if (Reentered()) return;
  Aborting = true;
  LoadMetafileBytes(ReadMetafileBytes(stream), std::string(), width, height, alpha);
}

void TIEImageIO::ReadMetafileParams(TStream& stream) {
  const std::vector<uint8_t> bytes = ReadMetafileBytes(stream);
  bool enhanced = false;
  int64_t width = 0, height = 0;
  if (!ReadMetafileHeaderSize(bytes.data(), bytes.size(), enhanced, width, height)) {
    // A plain WMF tells its size only to the library that plays it.
    TMetafile metafile;
    if (!metafile.LoadFromBytes(bytes.data(), bytes.size())) {
      Aborting = true;
      return;
    }
    enhanced = metafile.Enhanced();
    width = metafile.Width();
    height = metafile.Height();
  }
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
  Params.FILENAME.clear();
  Params.FILETYPE = enhanced ? 10 : 9;
  Params.BITSPERSAMPLE = 8;
  Params.SAMPLESPERPIXEL = 3;
  Params.WIDTH = Params.ORIGINALWIDTH = clamp(width);
  Params.HEIGHT = Params.ORIGINALHEIGHT = clamp(height);
  Params.DPIX = IEDefaultDPIX;
  Params.DPIY = IEDefaultDPIY;
  Params.FreeColorMap();
}
