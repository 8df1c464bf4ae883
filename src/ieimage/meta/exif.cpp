#include "ieimage/meta/exif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/codecs/tiff/tiffentries.h"
#include "ieimage/codecs/tiff/tiffexif.h"
#include "ieimage/codecs/tiff/tiffjpeg.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/io/ioparams_table.h"
#include "ieimage/proc/ieflip.h"
#include "ieimage/proc/ierotate.h"

namespace {

const char kXMPIdentifier[] = "http://ns.adobe.com/xap/1.0/";  // 28 characters
constexpr int64_t kHeaderWindow = 131072;
// Most bytes of a JPEG APP1 payload (the marker's length counts itself).
constexpr int64_t kMaxEXIFPayload = 65533;

// A progress record of its own, without callback.
struct TQuietProgress {
  bool Aborting = false;
  TIEProgressRecord Record;
  TQuietProgress() { Record.AbortFlag = &Aborting; }
};

// Reads one page of the TIFF at the stream's position into temp (no pixels
// unless bitmap is given; thumbnail mode with a bitmap).
bool ReadPage(TStream& stream, int64_t at, TIOParamsVals& temp, TIEBitmap* bitmap) {
  TQuietProgress progress;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  stream.Seek(at, soBeginning);
  ReadTIFFStream(bitmap, stream, pages, &temp, progress.Record, bitmap == nullptr, mask, true, true, bitmap != nullptr);
  return !progress.Aborting;
}

void PrepareThumbnail(TIOParamsVals& params) {
  if (!params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  params.EXIF_THUMBNAIL->FreeImage(true);
}

// A print of a picture's size, format and pixels (FNV-1a), to tell whether a
// thumbnail is still the one read.
uint64_t PicturePrint(TIEBitmap& bitmap) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const int32_t shape[3] = {bitmap.GetWidth(), bitmap.GetHeight(), static_cast<int32_t>(bitmap.GetPixelFormat())};
  mix(reinterpret_cast<const uint8_t*>(shape), sizeof shape);
  const auto rowBytes = static_cast<size_t>(bitmap.GetRowLen());
  for (int y = 0; y < bitmap.GetHeight(); ++y) mix(bitmap.GetScanline(y), rowBytes);
  return h;
}

// The thumbnail's JPEG bytes: those read when the thumbnail and the
// orientation are what they were then (asRead), else a new encoding of it
// stored as the image is.
std::vector<uint8_t> ThumbnailJPEG(TIOParamsVals& params, bool& asRead) {
  TIEBitmap& thumbnail = *params.EXIF_THUMBNAIL;
  const TIEEXIFFileTags& kept = params.EXIF_FILETAGS;
  asRead = !kept.ThumbnailJPEG.empty() && params.TIFF_ORIENTATION == kept.ThumbnailOrientation &&
           PicturePrint(thumbnail) == kept.ThumbnailPrint;
  if (asRead) return kept.ThumbnailJPEG;
  // The record holds the thumbnail upright; the file holds it as the image
  // is stored, so that viewers turn both by the same Orientation.
  TIEBitmap stored;
  stored.Assign(&thumbnail);
  IEAdjustOrientation(stored, IEInverseOrientation(params.TIFF_ORIENTATION));
  std::vector<uint8_t> jpeg;
  if (stored.GetPixelFormat() != ie24RGB && !stored.SetPixelFormat(ie24RGB)) return {};
  if (!TIFFEncodeJPEG(stored, TIOParamsVals().TIFF_JPEGQUALITY, 0, &params, jpeg)) return {};
  return jpeg;
}

// Appends the thumbnail's directory to the EXIF TIFF in the stream and links
// the first directory to it.
bool AppendThumbnail(TMemoryStream& tiff, TIOParamsVals& params) {
  bool asRead = false;
  const std::vector<uint8_t> jpeg = ThumbnailJPEG(params, asRead);
  if (jpeg.empty()) return false;
  const auto& bytes = tiff.Bytes();
  if (bytes.size() < 8) return false;
  const uint32_t first = IETIFFGet32(bytes.data() + 4, false);
  if (int64_t{first} + 2 > tiff.Size()) return false;
  const int64_t link = first + 2 + 12 * int64_t{IETIFFGet16(bytes.data() + first, false)};
  if (link + 4 > tiff.Size()) return false;
  bool failed = false;
  TTIFFEntryList list(tiff, failed);
  tiff.Seek(0, soEnd);
  const uint32_t at = TIFFOffset(WriteTIFFThumbnailDirectory(list, params, jpeg, asRead), failed);
  tiff.Seek(link, soBeginning);
  list.Write(&at, 4);
  tiff.Seek(0, soEnd);
  return !failed;
}

}  // namespace

bool IEIsEXIFMarker(const void* payload, int64_t length) {
  return length >= 5 && std::memcmp(payload, "Exif\0", 5) == 0;
}

std::vector<uint8_t> IEBuildEXIFBlock(TIOParamsVals& params, bool prefix) {
  TMemoryStream tiff;
  TQuietProgress progress;
  // A block that no JPEG marker can hold loses its thumbnail first, then the
  // maker note's place (its directory laid out anew closer to the others).
  for (int attempt = 0; attempt < 3; ++attempt) {
    tiff.Clear();
    progress.Aborting = false;
    TIETagsHandler::TKeepPlace keepPlace(params.EXIF_MAKERNOTE, attempt < 2);
    WriteTIFFStream(tiff, false, nullptr, progress.Record, params);
    if (progress.Aborting) return {};
    // A thumbnail the program could not decode still goes back as it came.
    const bool thumbnail = attempt == 0 && params.EXIF_THUMBNAIL &&
                           (!params.EXIF_THUMBNAIL->IsEmpty() || !params.EXIF_FILETAGS.ThumbnailJPEG.empty());
    if (thumbnail && !AppendThumbnail(tiff, params)) continue;
    if (tiff.Size() + 6 <= kMaxEXIFPayload || attempt == 2) break;
  }
  std::vector<uint8_t> block;
  if (prefix) block.assign({'E', 'x', 'i', 'f', 0, 0});
  block.insert(block.end(), tiff.Bytes().begin(), tiff.Bytes().end());
  return block;
}

void IESettleEXIFResolution(TIOParamsVals& params, bool own, int32_t x, int32_t y) {
  const bool fromExif = !own && params.EXIF_XRESOLUTION > 0 && params.EXIF_YRESOLUTION > 0;
  params.DPIX = fromExif ? static_cast<int32_t>(std::nearbyint(std::min(params.EXIF_XRESOLUTION, 65535.0))) : x;
  params.DPIY = fromExif ? static_cast<int32_t>(std::nearbyint(std::min(params.EXIF_YRESOLUTION, 65535.0))) : y;
}

bool IELoadEXIFFromMarker(const void* payload, int64_t length, TIOParamsVals& params) {
  if (length < 6 || !IEIsEXIFMarker(payload, length)) return false;
  TIEMemStream tiff(static_cast<const uint8_t*>(payload) + 6, length - 6);
  TIOParamsVals temp(params.GetOwner());
  PrepareThumbnail(params);
  ReadPage(tiff, 0, temp, nullptr);
  IECopyEXIF(temp, params);
  params.EXIF_HASEXIF = true;
  temp.SetImageIndex(1);
  if (!ReadPage(tiff, 0, temp, params.EXIF_THUMBNAIL.get())) params.EXIF_THUMBNAIL->FreeImage(true);
  IEAdjustOrientation(*params.EXIF_THUMBNAIL, params.TIFF_ORIENTATION);
  TIEEXIFFileTags& kept = params.EXIF_FILETAGS;
  ReadTIFFThumbnailDirectory(tiff, kept);
  kept.ThumbnailPrint = PicturePrint(*params.EXIF_THUMBNAIL);
  kept.ThumbnailOrientation = params.TIFF_ORIENTATION;
  return true;
}

void IECopyEXIF(const TIOParamsVals& source, TIOParamsVals& target) {
  if (&source == &target) return;
  for (const TIOParamDesc& d : IOParamsTable)
    if (d.Reset == ioEXIF && std::strcmp(d.Name, "EXIF_HASEXIF") != 0) IOParamCopy(target, source, d);
  target.EXIF_MAKERNOTE.Assign(source.EXIF_MAKERNOTE);
  target.EXIF_FILETAGS = source.EXIF_FILETAGS;
  target.EXIF_IMAGEDESCRIPTION = source.TIFF_IMAGEDESCRIPTION;
  target.TIFF_DOCUMENTNAME = source.TIFF_DOCUMENTNAME;
  target.TIFF_PAGENAME = source.TIFF_PAGENAME;
  target.SetEXIF_Orientation(source.EXIF_ORIENTATION);
  target.SetEXIF_XResolution(source.EXIF_XRESOLUTION);
  target.SetEXIF_YResolution(source.EXIF_YRESOLUTION);
  target.EXIF_TAGLIST = source.EXIF_TAGLIST;  // the setters' own listing does not count
}

int64_t IEFindTIFFHeader(TStream& stream) {
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  const std::vector<uint8_t> window = IEReadBytesUpTo(stream, kHeaderWindow);
  stream.Seek(position, soBeginning);
  for (size_t i = 0; i + 8 <= window.size(); ++i) {
    const uint8_t* p = window.data() + i;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) continue;
    const uint16_t version = IETIFFGet16(p + 2, !little);
    const uint32_t first = IETIFFGet32(p + 4, !little);
    if (first < size && (version == 42 || version == 0x4F52 || version == 0x5352)) return static_cast<int64_t>(i);
  }
  return -1;
}

bool IELoadRawEXIF(TStream& stream, TIOParamsVals& params) {
  const int64_t at = stream.Position();
  struct TRestore {
    TStream& S;
    int64_t At;
    ~TRestore() { S.Seek(At, soBeginning); }
  } restore{stream, at};
  TIOParamsVals temp(params.GetOwner());
  PrepareThumbnail(params);
  ReadPage(stream, at, temp, nullptr);
  IECopyEXIF(temp, params);
  params.EXIF_HASEXIF = true;
  TIEBitmap a, b;
  temp.SetImageIndex(0);
  ReadPage(stream, at, temp, &a);
  temp.SetImageIndex(1);
  ReadPage(stream, at, temp, &b);
  // The narrower of the two that holds a picture; two of one width: neither.
  auto usable = [](TIEBitmap& t, TIEBitmap& other) {
    return !t.IsEmpty() && (other.IsEmpty() || t.GetWidth() < other.GetWidth()) && !t.IsAllZero();
  };
  if (usable(a, b)) params.EXIF_THUMBNAIL->Assign(&a);
  else if (usable(b, a)) params.EXIF_THUMBNAIL->Assign(&b);
  IEAdjustOrientation(*params.EXIF_THUMBNAIL, params.TIFF_ORIENTATION);
  return true;
}

bool IELoadTIFFParams(TStream& stream, TIOParamsVals& params) {
  const int64_t at = stream.Position();
  PrepareThumbnail(params);
  ReadPage(stream, at, params, nullptr);
  stream.Seek(at, soBeginning);
  return true;
}

const uint8_t* IEGetXMPPacket(const void* payload, int64_t length) {
  const auto* p = static_cast<const uint8_t*>(payload);
  if (length < 30 || std::memcmp(p, kXMPIdentifier, 24) != 0) return nullptr;
  const void* zero = std::memchr(p, 0, static_cast<size_t>(length));
  return zero ? static_cast<const uint8_t*>(zero) + 1 : nullptr;
}

bool IELoadXMPFromMarker(const void* payload, int64_t length, TIOParamsVals& params) {
  const uint8_t* packet = IEGetXMPPacket(payload, length);
  if (!packet) return false;
  const uint8_t* end = static_cast<const uint8_t*>(payload) + length;
  params.XMP_INFO.assign(packet, end);
  return true;
}

std::vector<uint8_t> IEBuildXMPMarker(const TIOParamsVals& params) {
  std::vector<uint8_t> block(sizeof kXMPIdentifier + params.XMP_INFO.size());
  std::memcpy(block.data(), kXMPIdentifier, sizeof kXMPIdentifier);  // with its zero byte
  std::memcpy(block.data() + sizeof kXMPIdentifier, params.XMP_INFO.data(), params.XMP_INFO.size());
  return block;
}

namespace {

// A quarter turn of the bitmap and its alpha channel (positive: counter-clockwise).
void QuarterTurn(TIEBitmap& bitmap, double angle) {
  IERotateNearest(bitmap, 0, nullptr, nullptr, angle);
  if (bitmap.HasAlphaChannel()) IERotateNearest(*bitmap.GetAlphaChannel(), 255, nullptr, nullptr, angle);
}

}  // namespace

int IEInverseOrientation(int orientation) {
  return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
}

// 5 is the transpose (a clockwise turn, then mirrored) and 7 the transverse
// (a counter-clockwise turn, then mirrored), as the EXIF orientation defines them.
void IEAdjustOrientation(TIEBitmap& bitmap, int orientation) {
  if (bitmap.IsEmpty()) return;
  switch (orientation) {
    case 2: IEFlipBitmap(bitmap, 0); break;
    case 3: IEFlipBitmap(bitmap, 1), IEFlipBitmap(bitmap, 0); break;
    case 4: IEFlipBitmap(bitmap, 1); break;
    case 5: QuarterTurn(bitmap, -90), IEFlipBitmap(bitmap, 0); break;
    case 6: QuarterTurn(bitmap, -90); break;
    case 7: QuarterTurn(bitmap, 90), IEFlipBitmap(bitmap, 0); break;
    case 8: QuarterTurn(bitmap, 90); break;
    default: break;
  }
}
