// Access to the parameter record by text key.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "ieimage/io/ioparams.h"
#include "ieimage/io/ioparams_table.h"

namespace {

// A key: a field of the table and the element of an array field.
struct TIOParamKey {
  // Serves both as the index into IOParamsTable and as the case value in SetProperty.
  TIOParamField Field;
  // 0 for a field with a single value; otherwise below the field's Count, which is why the
  // conversion functions can index without a check.
  int Index;
};

// Every key of the table's fields (an array field gives NAME0, NAME1...), and
// the second names of the original sizes.
const std::unordered_map<std::string, TIOParamKey>& Keys() {
  // Built on the first call and kept for the rest of the program, so the returned reference and
  // the iterators into it stay valid. The initialisation of a static local is thread-safe, and the
  // map is const afterwards.
  static const auto keys = [] {
    std::unordered_map<std::string, TIOParamKey> k;
    for (int f = 0; f < iofCount; ++f) {
      const TIOParamDesc& d = IOParamsTable[f];
      // A field with neither flag gets no entry, which makes its name look unknown to both
      // GetProperty and SetProperty.
      if (!(d.Flags & (ioKey | ioReadOnly))) continue;
      // An array's bare name is not a key: EXIF_WHITEPOINT, with two values, gives
      // EXIF_WHITEPOINT0 and EXIF_WHITEPOINT1.
      if (d.Count == 1) k.emplace(d.Name, TIOParamKey{TIOParamField(f), 0});
      else
        for (int i = 0; i < d.Count; ++i) k.emplace(d.Name + std::to_string(i), TIOParamKey{TIOParamField(f), i});
    }
    // Added by hand because a table row yields one name. Both names lead to the same field, so a
    // value written under one is read back under the other.
    k.emplace("JPEG_ORIGINALWIDTH", TIOParamKey{iof_ORIGINALWIDTH, 0});
    k.emplace("JPEG_ORIGINALHEIGHT", TIOParamKey{iof_ORIGINALHEIGHT, 0});
    return k;
  }();
  return keys;
}

constexpr const char* kColorMapItem = "COLORMAPITEM";
// Must equal the length of kColorMapItem: it bounds the prefix comparison and marks where the
// entry number starts in the key.
constexpr size_t kColorMapItemLength = 12;

// Red goes to the high byte, the layout of the table's 0xRRGGBB defaults: r 0x12, g 0x34, b 0x56
// give 0x123456.
uint32_t PackRGB(TRGB c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// Starts from a new colour, not the field's current one, so a write replaces the whole colour and
// never merges with the old components.
TRGB TextToRGB(const std::string& text) {
  TRGB c;  // components the text lacks stay 0
  IEStrToRGB(text, c);
  return c;
}

}  // namespace

// Gives year-month-day with padded month and day, the form IOTextToDate reads back. The value is
// first made a whole number of days, so a time of day does not survive; 0 gives day zero itself,
// 1899-12-30.
std::string IODateToText(double days) {
  using namespace std::chrono;
  const year_month_day d{IODayZero + std::chrono::days{IOTruncToInt32(days)}};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

// The inverse of IODateToText. On failure it returns false and leaves days untouched, which
// IOParamFromText relies on to keep the old date.
bool IOTextToDate(const std::string& text, double& days) {
  int y, m, d, consumed = 0;
  // %n stores how many characters were read and is not counted in the result, so a full match
  // returns 3. Comparing it with the text's size refuses trailing characters: "2024-01-15x" reads
  // 10 of 11 and fails.
  if (std::sscanf(text.c_str(), "%d-%d-%d%n", &y, &m, &d, &consumed) != 3 || consumed != static_cast<int>(text.size()))
    return false;
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month(static_cast<unsigned>(m)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  // ok() knows the month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not. The year
  // limits keep dates within four digits.
  if (y < 1 || y > 9999 || m < 1 || d < 1 || !date.ok()) return false;
  // Dates before day zero come out negative: 1899-12-29 gives -1.
  days = static_cast<double>((std::chrono::sys_days{date} - IODayZero).count());
  return true;
}

int32_t IOTextToInt32(const std::string& text, int32_t fallback) {
  // The default passed here is 2147483648, one above the int32 range, so a text that is no number
  // fails the range test below just as "3000000000" does, and both end in the fallback. The
  // widening to int64_t must come before the addition, or it would overflow.
  const int64_t v = IEStrToIntDef(text, int64_t{INT32_MAX} + 1);
  return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : fallback;
}

// Reads element i of the field straight from the record. The index is not checked here; Keys()
// supplies one that fits.
std::string IOParamToText(TIOParamsVals& p, const TIOParamDesc& d, int i) {
  void* a = d.Address(p);
  switch (d.Kind) {
    case ioInt32: return IEIntToStr(static_cast<int32_t*>(a)[i]);
    case ioByte: return IEIntToStr(static_cast<uint8_t*>(a)[i]);
    case ioBool: return IEBoolToStr(static_cast<bool*>(a)[i]);
    case ioDouble: return IEFloatToStr(static_cast<double*>(a)[i]);
    case ioDate: return IODateToText(static_cast<double*>(a)[i]);
    case ioText: return static_cast<std::string*>(a)[i];
    case ioRGB: return IEColorToStr(PackRGB(static_cast<TRGB*>(a)[i]));
  }
  // Reached only if Kind holds none of the enumerators, since each case above returns.
  return {};
}

// Stores directly, without the setters that keep other fields in step, so SetProperty must deal
// with those fields before it calls this.
void IOParamFromText(TIOParamsVals& p, const TIOParamDesc& d, int i, const std::string& text) {
  void* a = d.Address(p);
  // For the integer kinds. ioDouble passes the uncast fallback instead, as HDP_IMAGEQUALITY's 0.9
  // would become 0 here. The other kinds do not use a fallback.
  const auto fallback = static_cast<int32_t>(d.Fallback);
  switch (d.Kind) {
    case ioInt32: static_cast<int32_t*>(a)[i] = IOTextToInt32(text, fallback); break;
    case ioByte: static_cast<uint8_t*>(a)[i] = static_cast<uint8_t>(IOTextToInt32(text, fallback)); break;
    case ioBool: static_cast<bool*>(a)[i] = IEStrToBool(text); break;
    case ioDouble: static_cast<double*>(a)[i] = static_cast<double>(IEStrToFloatDef(text, d.Fallback)); break;
    // The result is ignored on purpose of the contract above: an invalid date leaves the field's
    // previous value.
    case ioDate: IOTextToDate(text, static_cast<double*>(a)[i]); break;
    case ioText: static_cast<std::string*>(a)[i] = text; break;
    case ioRGB: static_cast<TRGB*>(a)[i] = TextToRGB(text); break;
  }
}

// Keys that are computed or held outside the table are tested first, then the table's map. An
// unknown key returns the text "INVALID PROPERTY", while a known key with nothing to report, such
// as ABORTING without an owner, returns an empty string.
std::string TIOParamsVals::GetProperty(const std::string& rawKey) {
  // The map's names are upper case, so the key must be brought to that form before any comparison.
  const std::string key = IEUpperCase(IERemoveControlChars(rawKey));
  if (key == "FILETYPESTR") return GetFileTypeStr();
  if (key == "ABORTING") return OWNERIO ? IEBoolToStr(OWNERIO->AbortingFlag()) : std::string();
  // compare copes with a key shorter than the prefix, and a match proves that the key has at least
  // 12 characters, so substr below cannot throw.
  if (key.compare(0, kColorMapItemLength, kColorMapItem) == 0) {
    // A key with no readable number means entry 0, so plain COLORMAPITEM reads the first colour.
    const int64_t n = IEStrToIntDef(key.substr(kColorMapItemLength), 0);
    // The range is tested while n is still signed; a negative number cast to size_t would become a
    // huge index. With 16 entries, 15 is the last valid number and 16 gives an empty string.
    return n >= 0 && n < COLORMAPCOUNT() ? IEColorToStr(PackRGB(COLORMAP[static_cast<size_t>(n)])) : std::string();
  }
  if (key == "COLORMAPCOUNT") return IEIntToStr(COLORMAPCOUNT());
  const auto it = Keys().find(key);
  if (it == Keys().end()) return "INVALID PROPERTY";
  return IOParamToText(*this, IOParamsTable[it->second.Field], it->second.Index);
}

// Reports no errors: unknown keys, read-only keys and colour entries out of range are silently
// ignored.
void TIOParamsVals::SetProperty(const std::string& rawKey, const std::string& rawValue) {
  const std::string key = IEUpperCase(IERemoveControlChars(rawKey));
  // Unlike the key, the value keeps its letter case, because text fields store it.
  const std::string value = IERemoveControlChars(rawValue);
  if (key == "ABORTING") {
    if (OWNERIO) OWNERIO->AbortingFlag() = IEStrToBool(value);
    return;
  }
  if (key.compare(0, kColorMapItemLength, kColorMapItem) == 0) {
    const int64_t n = IEStrToIntDef(key.substr(kColorMapItemLength), 0);
    // Changes existing entries only; the map is never extended from here.
    if (n >= 0 && n < COLORMAPCOUNT()) COLORMAP[static_cast<size_t>(n)] = TextToRGB(value);
    return;
  }
  const auto it = Keys().find(key);
  // FILETYPESTR and COLORMAPCOUNT also end here, since they are computed for reading and have no
  // table entry.
  if (it == Keys().end()) return;
  const TIOParamField field = it->second.Field;
  const TIOParamDesc& d = IOParamsTable[field];
  // Needed because Keys() lists read-only fields too, so that GetProperty can find them.
  if (d.Flags & ioReadOnly) return;
  const auto fallback = static_cast<int32_t>(d.Fallback);
  // Keys whose setter keeps other fields in step.
  switch (field) {
    // Each return in this switch ends the write, so the setter alone is responsible for storing
    // the value.
    case iof_DPIX: return SetDpiX(IOTextToInt32(value, fallback));
    case iof_DPIY: return SetDpiY(IOTextToInt32(value, fallback));
    case iof_EXIF_XRESOLUTION: return SetEXIF_XResolution(static_cast<double>(IEStrToFloatDef(value, d.Fallback)));
    case iof_EXIF_YRESOLUTION: return SetEXIF_YResolution(static_cast<double>(IEStrToFloatDef(value, d.Fallback)));
    // All six index keys share one setter, so writing GIF_IMAGEINDEX has the same effect as
    // writing IMAGEINDEX.
    case iof_IMAGEINDEX:
    case iof_TIFF_IMAGEINDEX:
    case iof_DCX_IMAGEINDEX:
    case iof_GIF_IMAGEINDEX:
    case iof_ICO_IMAGEINDEX:
    case iof_CUR_IMAGEINDEX: return SetImageIndex(IOTextToInt32(value, fallback));
    case iof_IMAGECOUNT: return SetImageCount(IOTextToInt32(value, fallback));
    case iof_ENABLEADJUSTORIENTATION: return SetEnableAdjustOrientation(IEStrToBool(value));
    // One setter for both keys, but the fallback still comes from the key's own row: unreadable
    // text passes 1 for TIFF_ORIENTATION and 0 for EXIF_ORIENTATION.
    case iof_TIFF_ORIENTATION:
    case iof_EXIF_ORIENTATION: return SetTIFF_Orientation(IOTextToInt32(value, fallback));
    case iof_GETTHUMBNAIL: return SetGetThumbnail(IEStrToBool(value));
    case iof_JPEG_GETEXIFTHUMBNAIL: return SetJPEG_GetExifThumbnail(IEStrToBool(value));
    default: break;
  }
  // Tagged rows are ioDouble or ioInt32, which the two branches cover; a tagged row of another
  // kind would be converted as an integer. For example, EXIF_EXPOSURETIME given "abc" is set to
  // its fallback 0, not to its default -1.
  if (d.Tag) {  // the EXIF values kept in EXIF_TAGLIST
    if (d.Kind == ioDouble) SetTagged(field, static_cast<double>(IEStrToFloatDef(value, d.Fallback)));
    else SetTagged(field, IOTextToInt32(value, fallback));
    return;
  }
  // What is left has no linked fields. Array elements come this way too, as A rows carry no tag:
  // EXIF_ISOSPEEDRATINGS1 writes element 1 and leaves element 0 alone.
  IOParamFromText(*this, d, it->second.Index, value);
}
