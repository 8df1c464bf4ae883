#include "ieimage/codecs/hdphoto/hdphoto.h"

#include <cmath>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/codecs/hdphoto/hdphotojob.h"

namespace {

// Larger images are refused before decoding (jxrlib holds them whole).
constexpr int64_t kMaxPixels = int64_t(1) << 28;

struct TLayoutFormat {
  THDPhotoLayout Layout;
  TIEPixelFormat Format;
  int32_t Bits, Samples;
};
const TLayoutFormat kLayouts[] = {
    {THDPhotoLayout::BlackWhite, ie1g, 1, 1}, {THDPhotoLayout::Gray8, ie8g, 8, 1},
    {THDPhotoLayout::Gray16, ie16g, 16, 1},   {THDPhotoLayout::RGB24, ie24RGB, 8, 3},
    {THDPhotoLayout::RGB48, ieRGB48, 16, 3},
};

const TLayoutFormat& OfLayout(THDPhotoLayout layout) {
  for (const TLayoutFormat& l : kLayouts)
    if (l.Layout == layout) return l;
  return kLayouts[3];
}

const TLayoutFormat* OfFormat(TIEPixelFormat format) {
  for (const TLayoutFormat& l : kLayouts)
    if (l.Format == format) return &l;
  return nullptr;
}

// Rows between the bitmap and the codec's layout: the same bytes, except
// 24-bit colour, which the bitmap keeps blue first.
void CopyRow(uint8_t* to, const uint8_t* from, int32_t width, int64_t bytes, THDPhotoLayout layout) {
  if (layout == THDPhotoLayout::RGB24) IECopySwapRB(to, from, width);
  else std::memcpy(to, from, static_cast<size_t>(bytes));
}

}  // namespace

void ReadHDPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress) {
  THDPhotoPicture image;
  std::string error;
  if (!HDPhotoDecodeInChild(stream, parametersOnly, kMaxPixels, image, error, progress.AbortFlag))
    return progress.Abort();
  const TLayoutFormat& layout = OfLayout(image.Layout);
  params.WIDTH = params.ORIGINALWIDTH = image.Width;
  params.HEIGHT = params.ORIGINALHEIGHT = image.Height;
  params.BITSPERSAMPLE = layout.Bits;
  params.SAMPLESPERPIXEL = layout.Samples;
  params.FreeColorMap();
  if (image.DpiX >= 1 && image.DpiY >= 1) {
    params.SetDpiX(static_cast<int32_t>(std::nearbyint(image.DpiX)));
    params.SetDpiY(static_cast<int32_t>(std::nearbyint(image.DpiY)));
  }
  params.SetImageCount(1);
  if (parametersOnly) return;
  const bool direct = params.ISNATIVEPIXELFORMAT || layout.Format == ie1g || layout.Format == ie24RGB;
  TIEBitmap decoded;
  TIEBitmap& target = direct ? bitmap : decoded;
  if (!target.Allocate(image.Width, image.Height, layout.Format)) return progress.Abort();
  const int64_t rowBytes = HDPhotoRowBytes(image.Width, image.Layout);
  for (int32_t y = 0; y < image.Height; ++y)
    CopyRow(target.GetScanline(y), image.Pixels.Data() + rowBytes * y, image.Width, rowBytes, image.Layout);
  if (!direct) {
    if (!bitmap.Allocate(image.Width, image.Height, ie24RGB)) return progress.Abort();
    bitmap.ConvertFrom(decoded);
  }
}

void WriteHDPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  const TLayoutFormat* layout = OfFormat(bitmap.GetPixelFormat());
  TIEBitmap converted;
  TIEBitmap* source = &bitmap;
  if (!layout) {
    layout = &OfLayout(THDPhotoLayout::RGB24);
    if (!converted.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), ie24RGB)) return progress.Abort();
    converted.ConvertFrom(bitmap);
    source = &converted;
  }
  THDPhotoImage image;
  image.Width = source->GetWidth();
  image.Height = source->GetHeight();
  image.Layout = layout->Layout;
  image.DpiX = params.DPIX;
  image.DpiY = params.DPIY;
  const int64_t rowBytes = HDPhotoRowBytes(image.Width, image.Layout);
  image.Pixels.resize(static_cast<size_t>(rowBytes * image.Height));
  for (int32_t y = 0; y < image.Height; ++y)
    CopyRow(image.Pixels.data() + rowBytes * y, source->GetScanline(y), image.Width, rowBytes, image.Layout);
  std::vector<uint8_t> file;
  std::string error;
  if (!HDPhotoEncode(image, params.HDP_IMAGEQUALITY, params.HDP_LOSSLESS, file, error)) return progress.Abort();
  if (params.EXIF_HASEXIF) {
    // The codec writes pixels only: the EXIF tags go into its TIFF-style
    // directory afterwards, as into a TIFF page.
    TMemoryStream coded(std::move(file)), withExif;
    IEInjectTIFFMetadata(&coded, &withExif, "", "", 0, params);
    file = withExif.TakeBytes();
  }
  const int64_t size = static_cast<int64_t>(file.size());
  if (stream.Write(file.data(), size) != size) progress.Abort();
}
