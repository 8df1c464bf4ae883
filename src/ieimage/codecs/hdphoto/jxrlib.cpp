/*
 * Decodes an HD Photo file held in memory to tightly packed rows, and encodes such rows, through
 * jxrlib's C interface. Decoding reads the size and pixel format, looks the format up in a table,
 * has jxrlib fill a buffer sized in whole macroblocks and then packs the rows, reordering channels
 * and laying alpha over white. Encoding pads the picture at the bottom and lets the encoder write
 * through callbacks into a growing vector. Small owner structs release the jxrlib objects on
 * whichever path a function returns.
 */
#include "ieimage/codecs/hdphoto/jxrlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <JXRGlue.h>
}
// jxrlib's header defines these as macros.
#undef min
#undef max

namespace {

// jxrlib decodes and encodes whole macroblocks: buffers get room for rows
// and columns up to the next multiple of 16.
constexpr int kBlock = 16;

// 17 gives (17 + 15) / 16 * 16 = 32, while 16 stays 16. The sum must fit in 32 bits, which
// HDPhotoDecode ensures by refusing sides above INT32_MAX - kBlock.
int32_t RoundUp(int32_t v) { return (v + kBlock - 1) / kBlock * kBlock; }

// Owns the codec factory. F is null when it could not be created, so users test it before calling
// through it.
struct TFactory {
  PKCodecFactory* F = nullptr;
  TFactory() {
    if (Failed(PKCreateCodecFactory(&F, WMP_SDK_VERSION))) F = nullptr;
  }
  ~TFactory() {
    if (F) F->Release(&F);
  }
};

struct TDecoder {
  PKImageDecode* D = nullptr;
  WMPStream* Stream = nullptr;
  ~TDecoder() {
    // The decoder goes before the stream, because it was initialised on that stream and may still
    // refer to it.
    if (D) D->Release(&D);
    if (Stream) CloseWS_Memory(&Stream);
  }
};

// A stream that collects what the encoder writes.
struct TOutStream {
  WMPStream Base;  // first, so that the encoder's pointer is ours
  std::vector<uint8_t>* Bytes;
  size_t Pos;
};

TOutStream& Out(WMPStream* s) { return *reinterpret_cast<TOutStream*>(s); }

ERR OutClose(WMPStream** s) {
  *s = nullptr;  // the stream belongs to HDPhotoEncode
  return WMP_errSuccess;
}
Bool OutEOS(WMPStream* s) { return Out(s).Pos >= Out(s).Bytes->size(); }
// A read that would pass the end fails as a whole: nothing is copied and the position stays.
ERR OutRead(WMPStream* s, void* buffer, size_t count) {
  TOutStream& o = Out(s);
  if (o.Pos + count > o.Bytes->size()) return WMP_errFileIO;
  std::memcpy(buffer, o.Bytes->data() + o.Pos, count);
  o.Pos += count;
  return WMP_errSuccess;
}
ERR OutWrite(WMPStream* s, const void* buffer, size_t count) {
  TOutStream& o = Out(s);
  // Grows only when the write passes the end, so writing after a step back replaces bytes in
  // place. A gap left by a step forward is filled with zeros by resize.
  if (o.Pos + count > o.Bytes->size()) o.Bytes->resize(o.Pos + count);
  std::memcpy(o.Bytes->data() + o.Pos, buffer, count);
  o.Pos += count;
  return WMP_errSuccess;
}
// A position past the end is accepted; the vector grows only with the next write.
ERR OutSetPos(WMPStream* s, size_t pos) {
  Out(s).Pos = pos;
  return WMP_errSuccess;
}
ERR OutGetPos(WMPStream* s, size_t* pos) {
  *pos = Out(s).Pos;
  return WMP_errSuccess;
}

struct TEncoder {
  PKImageEncode* E = nullptr;
  ~TEncoder() {
    // E is null here once HDPhotoEncode has released the encoder itself.
    if (E) E->Release(&E);
  }
};

// What a decoded pixel format becomes: copied as it is (with its bytes per
// pixel), or through jxrlib's conversion to 24-bit RGB.
struct TSourceFormat {
  const PKPixelFormatGUID* Guid;
  THDPhotoLayout Layout;
  int Bytes;  // bytes per pixel of the decoded rows; 0: 1 bit
  bool Swap;  // blue first
  bool Alpha;  // a fourth sample
  bool Premultiplied;
};

// Formats missing from this table go through jxrlib's converter. The 32bppBGR entry has four bytes
// but no alpha, so its fourth byte is skipped.
const TSourceFormat kSources[] = {
    {&GUID_PKPixelFormatBlackWhite, THDPhotoLayout::BlackWhite, 0, false, false, false},
    {&GUID_PKPixelFormat8bppGray, THDPhotoLayout::Gray8, 1, false, false, false},
    {&GUID_PKPixelFormat16bppGray, THDPhotoLayout::Gray16, 2, false, false, false},
    {&GUID_PKPixelFormat24bppRGB, THDPhotoLayout::RGB24, 3, false, false, false},
    {&GUID_PKPixelFormat24bppBGR, THDPhotoLayout::RGB24, 3, true, false, false},
    {&GUID_PKPixelFormat32bppBGR, THDPhotoLayout::RGB24, 4, true, false, false},
    {&GUID_PKPixelFormat32bppBGRA, THDPhotoLayout::RGB24, 4, true, true, false},
    {&GUID_PKPixelFormat32bppPBGRA, THDPhotoLayout::RGB24, 4, true, true, true},
    {&GUID_PKPixelFormat32bppRGBA, THDPhotoLayout::RGB24, 4, false, true, false},
    {&GUID_PKPixelFormat48bppRGB, THDPhotoLayout::RGB48, 6, false, false, false},
};

const TSourceFormat* SourceOf(const PKPixelFormatGUID& guid) {
  for (const TSourceFormat& s : kSources)
    if (IsEqualGUID(guid, *s.Guid)) return &s;
  return nullptr;
}

// Decoded rows of a source format to the tight rows of its layout.
void CompactRows(const std::vector<uint8_t>& decoded, int64_t stride, const TSourceFormat& s, THDPhotoImage& image) {
  const int64_t rowBytes = HDPhotoRowBytes(image.Width, image.Layout);
  image.Pixels.resize(static_cast<size_t>(rowBytes * image.Height));
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint8_t* in = decoded.data() + stride * y;
    uint8_t* out = image.Pixels.data() + rowBytes * y;
    // These rows already have the layout's sample order, so the copy only drops the padding
    // between rowBytes and stride.
    if (s.Bytes != 3 && s.Bytes != 4) {
      std::memcpy(out, in, static_cast<size_t>(rowBytes));
      continue;
    }
    for (int32_t x = 0; x < image.Width; ++x, in += s.Bytes, out += 3) {
      // Without alpha, 255 makes the blend below give back the sample itself: (v * 255 + 0) / 255
      // = v.
      const unsigned a = s.Alpha ? in[3] : 255;
      for (int c = 0; c < 3; ++c) {
        // With Swap the bytes are read in the order 2, 1, 0. A sample of 100 at alpha 128 becomes
        // (100 * 128 + 255 * 127) / 255 = 177; premultiplied it is stored as 50 and gives 50 + 127
        // = 177 as well. The min catches premultiplied samples larger than their alpha.
        const unsigned v = in[s.Swap ? 2 - c : c];
        // Over white: premultiplied samples only add the white part.
        out[c] = static_cast<uint8_t>(s.Premultiplied ? std::min(255u, v + 255 - a) : (v * a + 255 * (255 - a)) / 255);
      }
    }
  }
}

}  // namespace

int64_t HDPhotoRowBytes(int64_t width, THDPhotoLayout layout) {
  switch (layout) {
    // Eight pixels to a byte, the last one perhaps partly used: 9 pixels take 2 bytes.
    case THDPhotoLayout::BlackWhite: return (width + 7) / 8;
    case THDPhotoLayout::Gray8: return width;
    case THDPhotoLayout::Gray16: return width * 2;
    case THDPhotoLayout::RGB24: return width * 3;
    case THDPhotoLayout::RGB48: return width * 6;
  }
  return 0;
}

bool HDPhotoDecode(const uint8_t* data, size_t size, bool infoOnly, int64_t maxPixels, THDPhotoImage& image,
                   std::string& error) {
  // A failure up to the size check leaves the image empty. A later one leaves size, layout and
  // resolution set but Pixels empty, so callers must go by the return value.
  image = THDPhotoImage();
  TFactory factory;
  TDecoder decoder;
  if (!factory.F || Failed(factory.F->CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&decoder.D))) ||
      Failed(CreateWS_Memory(&decoder.Stream, const_cast<uint8_t*>(data), size))) {
    error = "the HD Photo codec could not be started";
    return false;
  }
  PKImageDecode* d = decoder.D;
  I32 width = 0, height = 0;
  PKPixelFormatGUID guid;
  Float dpiX = 0, dpiY = 0;
  if (Failed(d->Initialize(d, decoder.Stream)) || Failed(d->GetSize(d, &width, &height)) ||
      Failed(d->GetPixelFormat(d, &guid)) || width <= 0 || height <= 0) {
    error = "not an HD Photo file";
    return false;
  }
  // The product is taken in 64 bits so that it cannot wrap before the comparison. The margin of
  // one block keeps RoundUp within 32 bits.
  if (int64_t(width) * height > maxPixels || width > INT32_MAX - kBlock || height > INT32_MAX - kBlock) {
    error = "the image is too large";
    return false;
  }
  d->GetResolution(d, &dpiX, &dpiY);
  const TSourceFormat* source = SourceOf(guid);
  image.Width = width;
  image.Height = height;
  image.Layout = source ? source->Layout : THDPhotoLayout::RGB24;
  image.DpiX = dpiX;
  image.DpiY = dpiY;
  // Returns before the large buffer is allocated, which lets RunHDPhotoJob declare the picture's
  // size to its limits before it asks for the pixels.
  if (infoOnly) return true;

  const TSourceFormat converted = {&GUID_PKPixelFormat24bppRGB, THDPhotoLayout::RGB24, 3, false, false, false};
  const TSourceFormat& s = source ? *source : converted;
  // For a width of 100 the rounded width is 112: 336 bytes at 3 bytes per pixel, or 14 at 1 bit.
  // The division by 8 is exact because the rounded width is a multiple of 16.
  const int64_t stride = s.Bytes ? int64_t(RoundUp(width)) * s.Bytes : RoundUp(width) / 8;
  std::vector<uint8_t> decoded;
  try {
    decoded.resize(static_cast<size_t>(stride * RoundUp(height)));
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the image";
    return false;
  }
  // Asks for the true size; the rounding only gives the buffer room around it.
  PKRect rect = {0, 0, width, height};
  ERR status;
  if (source) {
    status = d->Copy(d, &rect, decoded.data(), static_cast<U32>(stride));
  } else {
    PKFormatConverter* converter = nullptr;
    // Each step runs only if the one before succeeded, and the converter is released whichever of
    // them failed.
    status = factory.F->CreateFormatConverter(&converter);
    if (!Failed(status)) status = converter->Initialize(converter, d, const_cast<char*>(".tif"), GUID_PKPixelFormat24bppRGB);
    if (!Failed(status)) status = converter->Copy(converter, &rect, decoded.data(), static_cast<U32>(stride));
    if (converter) converter->Release(&converter);
  }
  if (Failed(status)) {
    error = "the HD Photo file is damaged or of a kind that cannot be read";
    return false;
  }
  CompactRows(decoded, stride, s, image);
  return true;
}

bool HDPhotoEncode(const THDPhotoImage& image, double quality, bool lossless, std::vector<uint8_t>& file,
                   std::string& error) {
  const int64_t rowBytes = HDPhotoRowBytes(image.Width, image.Layout);
  // The rows are copied by rowBytes * Height below, so a shorter Pixels would be read past its
  // end. WritePixels takes the row length as a 32-bit number, hence the last test.
  if (image.Width <= 0 || image.Height <= 0 || static_cast<int64_t>(image.Pixels.size()) < rowBytes * image.Height ||
      rowBytes > UINT32_MAX) {
    error = "there is no image to write";
    return false;
  }
  const PKPixelFormatGUID* guid = nullptr;
  bool gray = true;
  switch (image.Layout) {
    case THDPhotoLayout::BlackWhite: guid = &GUID_PKPixelFormatBlackWhite; break;
    case THDPhotoLayout::Gray8: guid = &GUID_PKPixelFormat8bppGray; break;
    case THDPhotoLayout::Gray16: guid = &GUID_PKPixelFormat16bppGray; break;
    case THDPhotoLayout::RGB24: guid = &GUID_PKPixelFormat24bppRGB, gray = false; break;
    case THDPhotoLayout::RGB48: guid = &GUID_PKPixelFormat48bppRGB, gray = false; break;
  }
  TFactory factory;
  TEncoder encoder;
  if (!factory.F || Failed(factory.F->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder.E)))) {
    error = "the HD Photo codec could not be started";
    return false;
  }
  file.clear();
  TOutStream out{};
  out.Base.Close = OutClose;
  out.Base.EOS = OutEOS;
  out.Base.Read = OutRead;
  out.Base.Write = OutWrite;
  out.Base.SetPos = OutSetPos;
  out.Base.GetPos = OutGetPos;
  out.Bytes = &file;
  out.Pos = 0;

  CWMIStrCodecParam p;
  // Fields not set below stay 0.
  std::memset(&p, 0, sizeof p);
  p.cfColorFormat = gray ? Y_ONLY : YUV_444;
  p.bdBitDepth = BD_LONG;
  p.bfBitstreamFormat = SPATIAL;
  p.olOverlap = OL_ONE;
  p.sbSubband = SB_ALL;
  // Black and white rows keep 1 = white, which the header states as
  // BD1WHITE1 (jxrlib's own default; its "black and white" switch would
  // state the opposite polarity). A quantised bit is no longer black or
  // white: such pictures are always coded losslessly.
  p.bBlackWhite = FALSE;
  const bool blackWhite = image.Layout == THDPhotoLayout::BlackWhite;
  // Quantisation index 1 keeps every value; higher ones give smaller files.
  const double q = std::clamp(quality, 0.0, 1.0);
  // Quality 0.5 gives 1 + 60 = 61 and quality 0 gives 121, the coarsest index used.
  p.uiDefaultQPIndex = lossless || blackWhite || q >= 1 ? 1 : static_cast<U8>(1 + std::lround((1 - q) * 120));

  PKImageEncode* e = encoder.E;
  // The encoder wants rows it may read in whole macroblocks.
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * RoundUp(image.Height)), 0);
  // The rows added below the picture stay 0: a height of 10 gets 6 of them.
  std::memcpy(rows.data(), image.Pixels.data(), static_cast<size_t>(rowBytes * image.Height));
  ERR status = e->Initialize(e, &out.Base, &p, sizeof p);
  if (!Failed(status)) status = e->SetPixelFormat(e, *guid);
  if (!Failed(status)) status = e->SetSize(e, image.Width, image.Height);
  // A resolution is stated only when both values are positive; 0 is what a new THDPhotoImage
  // holds.
  if (!Failed(status) && image.DpiX > 0 && image.DpiY > 0)
    status = e->SetResolution(e, static_cast<Float>(image.DpiX), static_cast<Float>(image.DpiY));
  if (!Failed(status)) status = e->WritePixels(e, static_cast<U32>(image.Height), rows.data(), static_cast<U32>(rowBytes));
  // Released while out still lives. The encoder is declared before out, so its destructor would
  // run after out is gone, and releasing it goes through the stream's callbacks.
  encoder.E->Release(&encoder.E);
  if (Failed(status) || file.empty()) {
    error = "the image could not be encoded as HD Photo";
    return false;
  }
  return true;
}
