/*
 * Builds the field table that describes each plain parameter (name, kind, default, reset level,
 * address) and implements the record's resets, coupled setters and copying on top of it. Generic
 * code walks the table and reaches a field through its untyped address, which WithField turns into
 * a typed pointer. Lists, profiles and other owned objects are outside the table, so the resets
 * and CopyFrom handle them by name. Setters keep duplicated values and EXIF_TAGLIST in step, and
 * some also notify the owner. Resets run from broad to narrow: SetDefaultParams and ResetInfo both
 * end up calling ResetEXIF.
 */
#include "ieimage/io/ioparams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams_table.h"
#include "ieimage/meta/exif.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"

namespace {

// A default of the table: a number (switches and colours too) or a text.
struct TIOParamDefault {
  // The table stores both Number and Text of a default whatever the field's kind, so the member
  // that a constructor does not set must keep its 0 or empty text.
  constexpr TIOParamDefault(int v) : Number(v) {}
  constexpr TIOParamDefault(double v) : Number(v) {}
  constexpr TIOParamDefault(bool v) : Number(v ? 1 : 0) {}
  constexpr TIOParamDefault(const char* v) : Text(v) {}
  double Number = 0;
  const char* Text = "";
};

// The lowest byte becomes the first member: 33023 is 0x0080FF and gives 255, 128, 0. The value
// must fit 32 unsigned bits, since converting a double outside that range is undefined.
TRGB UnpackRGB(double packed) {
  const auto v = static_cast<uint32_t>(packed);
  return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// Calls f with a typed pointer to element 0 of the field.
template <class F> void WithField(TIOParamsVals& p, const TIOParamDesc& d, F&& f) {
  void* a = d.Address(p);
  // The callback is compiled for each of these pointer types, so it must be generic. A date shares
  // the double branch. A new kind needs a case here, otherwise its fields are silently skipped by
  // reset and copy.
  switch (d.Kind) {
    case ioInt32: f(static_cast<int32_t*>(a)); break;
    case ioByte: f(static_cast<uint8_t*>(a)); break;
    case ioBool: f(static_cast<bool*>(a)); break;
    case ioDouble:
    case ioDate: f(static_cast<double*>(a)); break;
    case ioText: f(static_cast<std::string*>(a)); break;
    case ioRGB: f(static_cast<TRGB*>(a)); break;
  }
}

void ResetField(TIOParamsVals& p, const TIOParamDesc& d) {
  WithField(p, d, [&](auto* v) {
    using T = std::remove_pointer_t<decltype(v)>;
    // An array field gets the same default in each of its elements; a single field has Count 1.
    for (int i = 0; i < d.Count; ++i) {
      if constexpr (std::is_same_v<T, std::string>) v[i] = d.Text;
      else if constexpr (std::is_same_v<T, TRGB>) v[i] = UnpackRGB(d.Number);
      else v[i] = static_cast<T>(d.Number);
    }
  });
}

// Days since 30 December 1899 of today's local date.
double Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0, hence the two corrections. The result is whole
  // days without a time of day: 1 January 1900 would give 2.
  const year_month_day date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                            day{static_cast<unsigned>(local.tm_mday)}};
  return static_cast<double>((sys_days{date} - IODayZero).count());
}

// The copy is a separate object, so the two records never own the same one. An empty source
// returns nullptr, which makes the assignment at the caller drop the object held there.
template <class T> std::unique_ptr<T> CopyOrNone(const std::unique_ptr<T>& source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<T>();
  copy->Assign(source.get());
  return copy;
}

}  // namespace

// Rows come from the same IOPARAMS_FIELDS list as the enum TIOParamField, so
// IOParamsTable[iof_NAME] always describes NAME. Array rows get tag 0, having no tag parameter in
// the list.
const TIOParamDesc IOParamsTable[iofCount] = {
#define IOPARAMS_DESC(kind, NAME, def, reset, flags, fallback, tag)                                       \
  {#NAME, kind, 1, TIOParamDefault(def).Number, TIOParamDefault(def).Text, reset, flags, fallback, tag, \
   [](TIOParamsVals& p) -> void* { return &p.NAME; }},
#define IOPARAMS_ARRAY_DESC(kind, NAME, count, def, reset, flags, fallback)                                  \
  {#NAME, kind, count, TIOParamDefault(def).Number, TIOParamDefault(def).Text, reset, flags, fallback, 0, \
   [](TIOParamsVals& p) -> void* { return &p.NAME[0]; }},
    IOPARAMS_FIELDS(IOPARAMS_DESC, IOPARAMS_ARRAY_DESC)
#undef IOPARAMS_DESC
#undef IOPARAMS_ARRAY_DESC
};

void IOParamCopy(TIOParamsVals& to, const TIOParamsVals& from, const TIOParamDesc& d) {
  WithField(to, d, [&](auto* v) {
    // Address takes only a non-const record, hence the const_cast; the source is just read. Both
    // pointers come from the same descriptor, so their types and element counts agree.
    const auto* s = static_cast<const std::remove_pointer_t<decltype(v)>*>(d.Address(const_cast<TIOParamsVals&>(from)));
    std::copy(s, s + d.Count, v);
  });
}

int32_t IOTruncToInt32(double v) {
  // NaN has to go first because clamp would let it through. Clamping precedes the cast, as casting
  // an out-of-range double is undefined: 72.9 gives 72, -1.5 gives -1 and 1e12 gives 2147483647.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), double{INT32_MIN}, double{INT32_MAX}));
}

// The defaults call back into the owner for its bitmap size and with the new resolution, so the
// owner must be able to answer these calls already while the record is being constructed.
TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : OWNERIO(owner) { SetDefaultParams(); }

// Defined here because the header only declares TIEBitmap, and destroying EXIF_THUMBNAIL needs the
// complete type.
TIOParamsVals::~TIOParamsVals() = default;

// The comparison gives the order of the TIOParamReset values a meaning: a call with one level also
// resets fields of the levels above it. Fields marked ioKeep are skipped whatever the level.
void TIOParamsVals::ResetFields(TIOParamReset from) {
  for (const TIOParamDesc& d : IOParamsTable)
    if (d.Reset != ioKeep && d.Reset >= from) ResetField(*this, d);
}

void TIOParamsVals::SetDefaultParams() {
  FreeColorMap();
  ResetFields(ioDefault);
  JPEG_MARKERS.Clear();
  IPTC_RECORDS.Clear();
  GIF_COMMENTTEXTS.clear();
  PXM_COMMENTTEXTS.clear();
  PNG_TEXTKEYWORDS.clear();
  PNG_TEXTSTRINGS.clear();
  DICOM_TAGLIST.Clear();
  std::fill(std::begin(ICO_IMAGESIZES), std::end(ICO_IMAGESIZES), TIOIconSize{});
  // Only the first entry has a size; the zero width of the second ends the list for the icon
  // saver.
  ICO_IMAGESIZES[0] = {64, 64};
  std::fill(std::begin(ICO_IMAGEBITS), std::end(ICO_IMAGEBITS), 0);
  ICO_IMAGEBITS[0] = 8;
  // The hooks are copied at this moment, so replacing a library hook later affects a record only
  // when its defaults are set again.
  TIFF_LZWDECOMPRESS = IETIFFLZWDecompressHook;
  TIFF_LZWCOMPRESS = IETIFFLZWCompressHook;
  GIF_LZWDECOMPRESS = IEGIFLZWDecompressHook;
  GIF_LZWCOMPRESS = IEGIFLZWCompressHook;
  TGA_DATE = Today();
  if (OWNERIO) {
    int width, height;
    // Without a bitmap, WIDTH and HEIGHT keep the table's defaults set above.
    if (OWNERIO->GetBitmapSize(width, height)) WIDTH = width, HEIGHT = height;
    // SetDpiX and SetDpiY also write the EXIF resolutions, so they must run before ResetEXIF,
    // which clears those again.
    SetDpiX(IEDefaultDPIX);
    SetDpiY(IEDefaultDPIY);
  }
  ResetEXIF();  // EXIF_XRESOLUTION and EXIF_ORIENTATION end at 0
  IMAGINGANNOTATIONS.reset();
  ICC_INPUT.reset();
  ICC_OUTPUT.reset();
  ICC_DEFAULT.reset();
  TIFF_CMYKSOURCE.reset();
  LOAD_FAILREASON.clear();
  LOAD_DAMAGE.clear();
  LOAD_NOTE.clear();
}

void TIOParamsVals::ResetInfo() {
  ResetFields(ioInfo);
  IPTC_RECORDS.Clear();
  IMAGINGANNOTATIONS.reset();
  // Emptied before ResetEXIF, whose search for an EXIF marker then finds nothing to delete.
  JPEG_MARKERS.Clear();
  ResetEXIF();
  GIF_COMMENTTEXTS.clear();
  DICOM_TAGLIST.Clear();
  PNG_TEXTKEYWORDS.clear();
  PNG_TEXTSTRINGS.clear();
  PXM_COMMENTTEXTS.clear();
  // Only the input profile belongs to the file; ICC_OUTPUT and ICC_DEFAULT survive from one load
  // to the next.
  ICC_INPUT.reset();
  TIFF_CMYKSOURCE.reset();
  LOAD_FAILREASON.clear();
  LOAD_DAMAGE.clear();
  LOAD_NOTE.clear();
}

void TIOParamsVals::ResetEXIF() {
  ResetFields(ioEXIF);
  EXIF_TAGLIST.clear();
  EXIF_FILETAGS.Clear();
  EXIF_THUMBNAIL.reset();
  EXIF_MAKERNOTE.Clear();
  // Marker type 0xE1 (APP1) is also used for other data such as XMP, so the content is checked
  // too. The loop stops after one deletion, which also avoids stepping over indexes that have
  // shifted.
  for (int32_t i = 0; i < JPEG_MARKERS.Count(); ++i)
    if (JPEG_MARKERS.GetMarkerType(i) == 0xE1 &&
        IEIsEXIFMarker(JPEG_MARKERS.GetMarkerData(i), JPEG_MARKERS.GetMarkerLength(i))) {
      JPEG_MARKERS.DeleteMarker(i);
      break;
    }
}

void TIOParamsVals::UpdateEXIFThumbnail() {
  TIEBitmap* bitmap = OWNERIO ? OWNERIO->OwnerBitmap() : nullptr;
  if (!bitmap || bitmap->IsEmpty()) return;
  // An existing thumbnail object is reused and overwritten. For a 1600 x 1200 bitmap the resampled
  // size is 160 x 120 before the orientation is applied.
  if (!EXIF_THUMBNAIL) EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  TIEImageProc::CreateFromBitmap(bitmap)->ResampleTo(*EXIF_THUMBNAIL, 160, -1, rfTriangle);
  // The record's thumbnail is upright, as a load leaves it.
  IEAdjustOrientation(*EXIF_THUMBNAIL, TIFF_ORIENTATION);
}

void TIOParamsVals::SetImageIndex(int32_t v) {
  IMAGEINDEX = TIFF_IMAGEINDEX = DCX_IMAGEINDEX = GIF_IMAGEINDEX = ICO_IMAGEINDEX = CUR_IMAGEINDEX = v;
}

void TIOParamsVals::SetImageCount(int32_t v) {
  IMAGECOUNT = TIFF_IMAGECOUNT = AVI_FRAMECOUNT = GIF_IMAGECOUNT = MEDIAFILE_FRAMECOUNT = v;
}

void TIOParamsVals::SetEnableAdjustOrientation(bool v) {
  ENABLEADJUSTORIENTATION = TIFF_ENABLEADJUSTORIENTATION = JPEG_ENABLEADJUSTORIENTATION = v;
}

void TIOParamsVals::SetGetThumbnail(bool v) { GETTHUMBNAIL = JPEG_GETEXIFTHUMBNAIL = RAW_GETEXIFTHUMBNAIL = v; }

// Unlike SetGetThumbnail, this leaves RAW_GETEXIFTHUMBNAIL as it is, so the RAW switch can differ
// from the general one afterwards.
void TIOParamsVals::SetJPEG_GetExifThumbnail(bool v) { GETTHUMBNAIL = JPEG_GETEXIFTHUMBNAIL = v; }

void TIOParamsVals::SetTIFF_Orientation(int32_t v) { TIFF_ORIENTATION = EXIF_ORIENTATION = v; }

// Changes the EXIF value but does not list tag 282 in EXIF_TAGLIST; only SetEXIF_XResolution does
// that.
void TIOParamsVals::SetDpiX(int32_t v) {
  DPIX = v;
  EXIF_XRESOLUTION = v;
  if (OWNERIO) OWNERIO->ViewDpiXChanged(v);
}

void TIOParamsVals::SetDpiY(int32_t v) {
  DPIY = v;
  EXIF_YRESOLUTION = v;
  if (OWNERIO) OWNERIO->ViewDpiYChanged(v);
}

void TIOParamsVals::SetEXIF_XResolution(double v) {
  // SetDpiX must come first, as it stores the truncated number in EXIF_XRESOLUTION too. For 72.5,
  // DPIX ends as 72 and the next line restores 72.5; in the other order the fraction would be
  // lost.
  SetDpiX(IOTruncToInt32(v));
  EXIF_XRESOLUTION = v;
  AddEXIFTag(282);
}

void TIOParamsVals::SetEXIF_YResolution(double v) {
  SetDpiY(IOTruncToInt32(v));
  EXIF_YRESOLUTION = v;
  AddEXIFTag(283);
}

// Keeps each tag at most once, in the order of first adding.
void TIOParamsVals::AddEXIFTag(int32_t tag) {
  if (std::find(EXIF_TAGLIST.begin(), EXIF_TAGLIST.end(), tag) == EXIF_TAGLIST.end()) EXIF_TAGLIST.push_back(tag);
}

void TIOParamsVals::RemoveEXIFTag(int32_t tag) { std::erase(EXIF_TAGLIST, tag); }

// T must be the field's storage type, because the address is untyped and nothing checks the cast.
// The table's default stands for an absent value: setting it takes the tag off the list, and a
// different value puts it on.
template <class T> void TIOParamsVals::SetTagged(TIOParamField field, T value) {
  const TIOParamDesc& d = IOParamsTable[field];
  *static_cast<T*>(d.Address(*this)) = value;
  if (value != static_cast<T>(d.Number)) AddEXIFTag(d.Tag);
  else RemoveEXIFTag(d.Tag);
}
// The header's inline setters use this template from other source files, while its body is visible
// only here. These two instantiations let them link; a setter of another type needs its own.
template void TIOParamsVals::SetTagged<double>(TIOParamField, double);
template void TIOParamsVals::SetTagged<int32_t>(TIOParamField, int32_t);

namespace {
// N is deduced from the array itself, so the bound follows the field's count in the table.
template <class T, size_t N> T ElementOrZero(const T (&a)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? a[index] : T{};
}
template <class T, size_t N> void SetElement(T (&a)[N], int index, T v) {
  if (index >= 0 && static_cast<size_t>(index) < N) a[index] = v;
}
}  // namespace

// The indexed setters from here on leave EXIF_TAGLIST alone, unlike SetTagged; a caller that needs
// the tag listed must call AddEXIFTag.
int32_t TIOParamsVals::GetEXIF_ISOSpeedRatings(int i) const { return ElementOrZero(EXIF_ISOSPEEDRATINGS, i); }
void TIOParamsVals::SetEXIF_ISOSpeedRatings(int i, int32_t v) { SetElement(EXIF_ISOSPEEDRATINGS, i, v); }
double TIOParamsVals::GetEXIF_WhitePoint(int i) const { return ElementOrZero(EXIF_WHITEPOINT, i); }
void TIOParamsVals::SetEXIF_WhitePoint(int i, double v) { SetElement(EXIF_WHITEPOINT, i, v); }
double TIOParamsVals::GetEXIF_PrimaryChromaticities(int i) const { return ElementOrZero(EXIF_PRIMARYCHROMATICITIES, i); }
void TIOParamsVals::SetEXIF_PrimaryChromaticities(int i, double v) { SetElement(EXIF_PRIMARYCHROMATICITIES, i, v); }
double TIOParamsVals::GetEXIF_YCbCrCoefficients(int i) const { return ElementOrZero(EXIF_YCBCRCOEFFICIENTS, i); }
void TIOParamsVals::SetEXIF_YCbCrCoefficients(int i, double v) { SetElement(EXIF_YCBCRCOEFFICIENTS, i, v); }
double TIOParamsVals::GetEXIF_ReferenceBlackWhite(int i) const { return ElementOrZero(EXIF_REFERENCEBLACKWHITE, i); }
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(int i, double v) { SetElement(EXIF_REFERENCEBLACKWHITE, i, v); }

// Asking creates an empty profile, so test ICC_INPUT itself to learn whether there is one. The
// record owns the result, and a reset or CopyFrom invalidates the pointer.
TIEICC* TIOParamsVals::GetInputICCProfile() {
  if (!ICC_INPUT) ICC_INPUT = std::make_unique<TIEICC>();
  return ICC_INPUT.get();
}

TIEICC* TIOParamsVals::GetOutputICCProfile() {
  if (!ICC_OUTPUT) {
    ICC_OUTPUT = std::make_unique<TIEICC>();
    // sRGB is loaded only on creation; a profile already present is returned unchanged.
    ICC_OUTPUT->LoadSRGB();
  }
  return ICC_OUTPUT.get();
}

TIEICC* TIOParamsVals::GetDefaultICCProfile() {
  if (!ICC_DEFAULT) ICC_DEFAULT = std::make_unique<TIEICC>();
  return ICC_DEFAULT.get();
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
  if (!IMAGINGANNOTATIONS) IMAGINGANNOTATIONS = std::make_unique<TIEImagingAnnot>();
  return IMAGINGANNOTATIONS.get();
}

// With exact false, fields flagged ioNotAssigned keep their values here. The other plain fields
// are copied directly, so no setter runs and the owner is not told of a new resolution.
void TIOParamsVals::CopyFrom(const TIOParamsVals& source, bool exact) {
  if (&source == this) return;
  for (const TIOParamDesc& d : IOParamsTable)
    if (exact || !(d.Flags & ioNotAssigned)) IOParamCopy(*this, source, d);
  COLORMAP = source.COLORMAP;
  JPEG_MARKERS.Assign(&source.JPEG_MARKERS);
  IPTC_RECORDS.Assign(&source.IPTC_RECORDS);
  GIF_COMMENTTEXTS = source.GIF_COMMENTTEXTS;
  PXM_COMMENTTEXTS = source.PXM_COMMENTTEXTS;
  PNG_TEXTKEYWORDS = source.PNG_TEXTKEYWORDS;
  PNG_TEXTSTRINGS = source.PNG_TEXTSTRINGS;
  DICOM_TAGLIST.Assign(&source.DICOM_TAGLIST);
  EXIF_MAKERNOTE.Assign(source.EXIF_MAKERNOTE);
  EXIF_TAGLIST = source.EXIF_TAGLIST;
  EXIF_FILETAGS = source.EXIF_FILETAGS;
  // An inexact copy from a source without a thumbnail keeps the present one, while an exact copy
  // drops it.
  if (source.EXIF_THUMBNAIL || exact) EXIF_THUMBNAIL = CopyOrNone(source.EXIF_THUMBNAIL);
  IMAGINGANNOTATIONS = CopyOrNone(source.IMAGINGANNOTATIONS);
  std::copy(std::begin(source.ICO_IMAGESIZES), std::end(source.ICO_IMAGESIZES), std::begin(ICO_IMAGESIZES));
  std::copy(std::begin(source.ICO_IMAGEBITS), std::end(source.ICO_IMAGEBITS), std::begin(ICO_IMAGEBITS));
  ICC_INPUT = CopyOrNone(source.ICC_INPUT);
  ICC_OUTPUT = CopyOrNone(source.ICC_OUTPUT);
  ICC_DEFAULT = CopyOrNone(source.ICC_DEFAULT);
  // Shares the one bitmap instead of duplicating it as the profiles above are, so changing its
  // pixels through one record shows in the other.
  TIFF_CMYKSOURCE = source.TIFF_CMYKSOURCE;
  CopyLZWHooks(source);
}

// Empty hooks are copied as well, so a coder switched off in the source is also off here.
void TIOParamsVals::CopyLZWHooks(const TIOParamsVals& source) {
  TIFF_LZWDECOMPRESS = source.TIFF_LZWDECOMPRESS;
  TIFF_LZWCOMPRESS = source.TIFF_LZWCOMPRESS;
  GIF_LZWDECOMPRESS = source.GIF_LZWDECOMPRESS;
  GIF_LZWCOMPRESS = source.GIF_LZWCOMPRESS;
}
