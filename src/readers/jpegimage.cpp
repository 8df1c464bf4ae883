#include "readers/jpegimage.h"

#include <cstring>

#include "ieimage/codecs/jpegglue.h"
#include "readers/bitmap24.h"

namespace {

[[noreturn]] void RaiseJPEG(const TJPEGErrorMgr& err) {
  throw EJPEG("JPEG error #" + std::to_string(err.pub.msg_code));
}

// libjpeg's output size at 1/2^shift: the size divided and rounded up.
int ScaledSize(int size, int shift) { return (size + (1 << shift) - 1) >> shift; }

// Compression state that is destroyed on every way out.
struct TCompress {
  jpeg_compress_struct cinfo{};
  TJPEGErrorMgr err;
  TJPEGDestMgr dest;
  bool created = false;
  ~TCompress() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

struct TDecompress {
  jpeg_decompress_struct cinfo{};
  TJPEGErrorMgr err;
  TJPEGSourceMgr src;
  bool created = false;
  // A decompressor over the stream with the stream's header read.
  void Open(TStream& in) {
    JPEGErrorSetup(err, nullptr);
    cinfo.err = &err.pub;
    if (!JPEGCreateDecompress(&cinfo)) RaiseJPEG(err);
    created = true;
    JPEGStreamSourceSetup(&cinfo, src, in, nullptr);
    int result = 0;
    if (!JPEGReadHeader(&cinfo, true, &result)) RaiseJPEG(err);
  }
  ~TDecompress() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

}  // namespace

TJPEGImage::TJPEGImage() { NewData(); }

void TJPEGImage::NewData() {
  FData = std::make_shared<TJPEGData>();
  FScaledWidth = FScaledHeight = -1;
}

void TJPEGImage::Assign(const TJPEGImage& source) {
  FData = source.FData;
  FBitmap = source.FBitmap ? IECloneVclBitmap(*source.FBitmap) : nullptr;
  FScaledWidth = FScaledHeight = -1;
}

void TJPEGImage::Assign(const TBitmap& source) {
  NewData();
  FBitmap = IECloneVclBitmap(source);
  FBitmap->ColorTable() = source.ColorTable();
}

void TJPEGImage::AssignTo(TBitmap& dest) {
  const TBitmap& decoded = DecodedBitmap();
  IECopyVclBitmap(decoded, dest);
  dest.ColorTable() = decoded.ColorTable();
}

bool TJPEGImage::GetEmpty() const { return FData->Data.empty() && (!FBitmap || FBitmap->Empty()); }

int TJPEGImage::GetWidth() {
  if (FBitmap) return FBitmap->Width();
  if (ScaleShift <= 0) return FData->Width;
  if (FScaledWidth < 0) FScaledWidth = ScaledSize(FData->Width, ScaleShift > 3 ? 3 : ScaleShift);
  return FScaledWidth;
}

int TJPEGImage::GetHeight() {
  if (FBitmap) return FBitmap->Height();
  if (ScaleShift <= 0) return FData->Height;
  if (FScaledHeight < 0) FScaledHeight = ScaledSize(FData->Height, ScaleShift > 3 ? 3 : ScaleShift);
  return FScaledHeight;
}

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

void TJPEGImage::EncodeBitmap() {
  NewData();
  if (!FBitmap || FBitmap->Empty()) return;
  // Rows of red, green, blue from a 24-bit copy of the bitmap.
  TBitmap rgb(FBitmap->Width(), FBitmap->Height(), pf24bit);
  IECopyVclBitmap(*FBitmap, rgb);
  rgb.ColorTable() = FBitmap->ColorTable();
  IEVclSetPixelFormat24(rgb);
  const int width = rgb.Width();
  for (int y = 0; y < rgb.Height(); ++y) {
    uint8_t* p = rgb.Scanline(y);
    for (int x = 0; x < width; ++x, p += 3) std::swap(p[0], p[2]);
  }

  auto data = std::make_shared<TJPEGData>();
  TMemoryStream out;
  {
    TCompress c;
    JPEGErrorSetup(c.err, nullptr);
    c.cinfo.err = &c.err.pub;
    if (!JPEGCreateCompress(&c.cinfo)) RaiseJPEG(c.err);
    c.created = true;
    JPEGStreamDestSetup(&c.cinfo, c.dest, out, nullptr);
    c.cinfo.image_width = static_cast<JDIMENSION>(width);
    c.cinfo.image_height = static_cast<JDIMENSION>(rgb.Height());
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    const int quality = EncodeQuality < 1 ? 1 : EncodeQuality > 100 ? 100 : EncodeQuality;
    if (!JPEGCompressSetup(&c.cinfo, GrayOutput ? JCS_GRAYSCALE : JCS_YCbCr, quality, WriteProgressive) ||
        !JPEGStartCompress(&c.cinfo))
      RaiseJPEG(c.err);
    for (int y = 0; y < rgb.Height(); ++y)
      if (!JPEGWriteScanline(&c.cinfo, rgb.Scanline(y))) RaiseJPEG(c.err);
    if (!JPEGFinishCompress(&c.cinfo)) RaiseJPEG(c.err);
  }
  data->Data = out.TakeBytes();
  data->Width = width;
  data->Height = rgb.Height();
  data->Grayscale = GrayOutput;
  FData = std::move(data);
}

void TJPEGImage::ReadHeader() {
  TMemoryStream in(FData->Data);
  TDecompress d;
  d.Open(in);
  FData->Width = static_cast<int32_t>(d.cinfo.image_width);
  FData->Height = static_cast<int32_t>(d.cinfo.image_height);
  FData->Grayscale = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  ProgressiveDisplay = jpeg_has_multiple_scans(&d.cinfo);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  NewData();
  FBitmap.reset();
  const int64_t count = stream.Size() - stream.Position();
  if (count <= 0) return;
  FData->Data.resize(static_cast<size_t>(count));
  stream.ReadBuffer(FData->Data.data(), count);
  ReadHeader();
}

void TJPEGImage::SaveToStream(TStream& stream) {
  if (FData->Data.empty()) EncodeBitmap();
  if (!FData->Data.empty()) stream.WriteBuffer(FData->Data.data(), static_cast<int64_t>(FData->Data.size()));
}

TBitmap& TJPEGImage::DecodedBitmap() {
  if (FBitmap) return *FBitmap;
  auto bitmap = std::make_unique<TBitmap>();
  if (!FData->Data.empty()) {
    TMemoryStream in(FData->Data);
    TDecompress d;
    d.Open(in);
    const bool gray = GrayOutput || d.cinfo.num_components == 1;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = 1u << (ScaleShift < 0 ? 0 : ScaleShift > 3 ? 3 : ScaleShift);
    d.cinfo.do_block_smoothing = BlockSmoothing;
    d.cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;  // rows as the bitmap holds them
    if (FastDecode) {
      d.cinfo.dct_method = JDCT_IFAST;
      d.cinfo.do_fancy_upsampling = FALSE;
    }
    if (!JPEGStartDecompress(&d.cinfo)) RaiseJPEG(d.err);
    bitmap = std::make_unique<TBitmap>(static_cast<int>(d.cinfo.output_width),
                                       static_cast<int>(d.cinfo.output_height), gray ? pf8bit : pf24bit);
    if (gray) IESetGrayPalette(*bitmap);
    for (int y = 0; y < bitmap->Height(); ++y)
      if (!JPEGReadScanline(&d.cinfo, bitmap->Scanline(y))) RaiseJPEG(d.err);
    if (!JPEGFinishDecompress(&d.cinfo)) RaiseJPEG(d.err);
  }
  FBitmap = std::move(bitmap);
  return *FBitmap;
}
