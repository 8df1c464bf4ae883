/*
 * Ties the EXIF fields of a parameter record to the rows of a grid, and IPTC records to a table of
 * named items. One binding table holds a row's label, its reader and, where the row can be written
 * back, its writer; the row list, the shown texts and the write-back all walk that table, so a
 * shared index is what links a text to its field. Edited texts come back through ApplyExifTexts,
 * which compares them with freshly formatted ones, checks them and then runs the writers. A
 * separate step asks the image IO to put the EXIF data into a JPEG file.
 */
#include "app/mainwindow/exifrows.h"

#include <cmath>
#include <functional>
#include <limits>

#include "ieimage/core/ieutils.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ioparams.h"

namespace {

using P = TIOParamsVals;
using TShow = TExifShow;
using TWrite = TExifWrite;

// A row with its field: the text it shows and what Update does with a text.
// A number written back unedited keeps its exact value, not its shown digits.
struct TExifBinding {
  // Copied out by ExifRows, so callers see label and kinds without the functions.
  TExifRow Row;
  std::function<std::string(const P&)> Get;
  std::function<void(P&, const std::string&)> Set;  // empty: not written back
};

std::string ExifIntText(int64_t v) { return std::to_string(v); }
std::string ExifFloatText(double v) { return IEFloatToStr(v); }
// Parsed as 64 bits first so that a value outside 32 bits can be recognised instead of being cut
// down: "3000000000" gives 0, as does text that is no integer.
int32_t ExifWholeNumber(const std::string& text) {
  const int64_t v = IEStrToIntDef(text, 0);
  return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}
// Gives 0 for unreadable text, so a caller that must tell that apart from a typed 0 asks
// ExifIsNumber first.
double ExifNumber(const std::string& text) { return static_cast<double>(IEStrToFloatDef(text, 0)); }
// Uses NaN as the fallback value: a typed "0" parses to 0 and passes, while unreadable text comes
// back as NaN and fails. A fallback of 0 could not separate the two.
bool ExifIsNumber(const std::string& text) {
  return !std::isnan(static_cast<double>(IEStrToFloatDef(text, std::numeric_limits<long double>::quiet_NaN())));
}

// WRITE sets both the row's write kind and whether a writer exists, which keeps the two in step.
// The lambdas capture nothing and receive the record as an argument, so the one static table
// serves any record.
#define EXIF_TEXT(NAME, FIELD, WRITE)                                   \
  TExifBinding {                                                        \
    {NAME, TShow::Text, WRITE ? TWrite::Text : TWrite::No},             \
        [](const P& p) { return p.FIELD; },                             \
        WRITE ? [](P& p, const std::string& t) { p.FIELD = t; }         \
              : std::function<void(P&, const std::string&)>()           \
  }
// Differs from EXIF_TEXT in the show kind alone; the text is read and assigned in the same way.
#define EXIF_WIDE(NAME, FIELD, WRITE)                                   \
  TExifBinding {                                                        \
    {NAME, TShow::Wide, WRITE ? TWrite::Text : TWrite::No},             \
        [](const P& p) { return p.FIELD; },                             \
        WRITE ? [](P& p, const std::string& t) { p.FIELD = t; }         \
              : std::function<void(P&, const std::string&)>()           \
  }
// The empty last initializer leaves Set without a target, and ApplyExifTexts tests for that before
// calling it.
#define EXIF_INT(NAME, FIELD) \
  TExifBinding { {NAME, TShow::Integer, TWrite::No}, [](const P& p) { return ExifIntText(p.FIELD); }, {} }
#define EXIF_FLOAT(NAME, FIELD) \
  TExifBinding { {NAME, TShow::Float, TWrite::No}, [](const P& p) { return ExifFloatText(p.FIELD); }, {} }
// Goes through the record's setter rather than assigning the field. Unreadable or out-of-range
// text reaches the setter as 0.
#define EXIF_INT_SET(NAME, FIELD, SETTER)                                       \
  TExifBinding {                                                                \
    {NAME, TShow::Integer, TWrite::Integer}, [](const P& p) { return ExifIntText(p.FIELD); }, \
        [](P& p, const std::string& t) { p.SETTER(ExifWholeNumber(t)); }       \
  }
// Formatting can drop digits, so a text equal to the field's current text passes the field's own
// double to the setter; any other text is parsed. WRITE chooses between Float and FloatStrict, and
// the strict kind is what makes ApplyExifTexts refuse unreadable text.
#define EXIF_FLOAT_SET(NAME, FIELD, SETTER, WRITE)                              \
  TExifBinding {                                                                \
    {NAME, TShow::Float, WRITE}, [](const P& p) { return ExifFloatText(p.FIELD); }, \
        [](P& p, const std::string& t) { p.SETTER(t == ExifFloatText(p.FIELD) ? p.FIELD : ExifNumber(t)); } \
  }

// The order here is the row order of the grid: ExifRows, ExifGridTexts and ApplyExifTexts all use
// the same index. Inserting or moving an entry shifts the row numbers that ApplyExifTexts reports;
// FNumber, the one strict row, is at index 10 and so reported as 11.
const std::vector<TExifBinding>& ExifBindings() {
  static const std::vector<TExifBinding> rows = {
      EXIF_TEXT("ImageDescription", EXIF_IMAGEDESCRIPTION, true),
      EXIF_TEXT("Make", EXIF_MAKE, true),
      EXIF_TEXT("Model", EXIF_MODEL, true),
      EXIF_INT_SET("Orientation", EXIF_ORIENTATION, SetEXIF_Orientation),
      EXIF_FLOAT_SET("XResolution", EXIF_XRESOLUTION, SetEXIF_XResolution, TWrite::Float),
      EXIF_FLOAT_SET("YResolution", EXIF_YRESOLUTION, SetEXIF_YResolution, TWrite::Float),
      EXIF_TEXT("Software", EXIF_SOFTWARE, true),
      EXIF_TEXT("DateTime", EXIF_DATETIME, true),
      EXIF_TEXT("Copyright", EXIF_COPYRIGHT, true),
      TExifBinding{{"ExposureTime", TShow::Exposure, TWrite::No},
                   [](const P& p) { return FormatExposureTime(p.EXIF_EXPOSURETIME) + " sec"; },
                   {}},
      EXIF_FLOAT_SET("FNumber", EXIF_FNUMBER, SetEXIF_FNumber, TWrite::FloatStrict),
      EXIF_INT_SET("ExposureProgram", EXIF_EXPOSUREPROGRAM, SetEXIF_ExposureProgram),
      EXIF_TEXT("ExifVersion", EXIF_EXIFVERSION, true),
      EXIF_TEXT("DateTimeOriginal", EXIF_DATETIMEORIGINAL, true),
      EXIF_TEXT("DateTimeDigitized", EXIF_DATETIMEDIGITIZED, true),
      EXIF_FLOAT("CompressedBitsPerPixel", EXIF_COMPRESSEDBITSPERPIXEL),
      EXIF_FLOAT("ShutterSpeedValue", EXIF_SHUTTERSPEEDVALUE),
      EXIF_FLOAT("ApertureValue", EXIF_APERTUREVALUE),
      EXIF_FLOAT("BrightnessValue", EXIF_BRIGHTNESSVALUE),
      EXIF_FLOAT("ExposureBiasValue", EXIF_EXPOSUREBIASVALUE),
      EXIF_FLOAT("MaxApertureValue", EXIF_MAXAPERTUREVALUE),
      EXIF_FLOAT("SubjectDistance", EXIF_SUBJECTDISTANCE),
      EXIF_INT("MeteringMode", EXIF_METERINGMODE),
      EXIF_INT("LightSource", EXIF_LIGHTSOURCE),
      EXIF_INT("Flash", EXIF_FLASH),
      EXIF_FLOAT("FocalLength", EXIF_FOCALLENGTH),
      EXIF_TEXT("SubsecTime", EXIF_SUBSECTIME, false),
      EXIF_TEXT("SubsecTimeOriginal", EXIF_SUBSECTIMEORIGINAL, false),
      EXIF_TEXT("SubsecTimeDigitized", EXIF_SUBSECTIMEDIGITIZED, false),
      EXIF_TEXT("FlashPixVersion", EXIF_FLASHPIXVERSION, false),
      EXIF_INT("ColorSpace", EXIF_COLORSPACE),
      EXIF_INT_SET("ExifImageWidth", EXIF_EXIFIMAGEWIDTH, SetEXIF_ExifImageWidth),
      EXIF_INT_SET("ExifImageHeight", EXIF_EXIFIMAGEHEIGHT, SetEXIF_ExifImageHeight),
      EXIF_TEXT("RelatedSoundFile", EXIF_RELATEDSOUNDFILE, true),
      EXIF_FLOAT("FocalPlaneXResolution", EXIF_FOCALPLANEXRESOLUTION),
      EXIF_FLOAT("FocalPlaneYResolution", EXIF_FOCALPLANEYRESOLUTION),
      EXIF_INT("FocalPlaneResolutionUnit", EXIF_FOCALPLANERESOLUTIONUNIT),
      EXIF_FLOAT("ExposureIndex", EXIF_EXPOSUREINDEX),
      EXIF_INT("SensingMethod", EXIF_SENSINGMETHOD),
      EXIF_INT("FileSource", EXIF_FILESOURCE),
      EXIF_INT("SceneType", EXIF_SCENETYPE),
      EXIF_WIDE("UserComment", EXIF_USERCOMMENT, false),
      EXIF_WIDE("XP Title", EXIF_XPTITLE, true),
      EXIF_WIDE("XP Comment", EXIF_XPCOMMENT, true),
      EXIF_WIDE("XP Author", EXIF_XPAUTHOR, true),
      EXIF_WIDE("XP Keywords", EXIF_XPKEYWORDS, true),
      EXIF_WIDE("XP Subject", EXIF_XPSUBJECT, true),
  };
  return rows;
}

#undef EXIF_TEXT
#undef EXIF_WIDE
#undef EXIF_INT
#undef EXIF_FLOAT
#undef EXIF_INT_SET
#undef EXIF_FLOAT_SET

}  // namespace

// Copied from the bindings once, on the first call, so labels and kinds cannot drift from the
// readers and writers. The reference stays valid for the rest of the program.
const std::vector<TExifRow>& ExifRows() {
  static const std::vector<TExifRow> rows = [] {
    std::vector<TExifRow> list;
    for (const TExifBinding& b : ExifBindings()) list.push_back(b.Row);
    return list;
  }();
  return rows;
}

// IptcGridTexts returns its texts in this order, so a text and its label share an index. The pair
// of record and data set is the key. In the time labels, \xC2\xB1 is the UTF-8 plus-minus sign;
// the escape ends there because H is no hex digit.
const std::vector<TIptcItem>& IptcItemTable() {
  static const std::vector<TIptcItem> items = {
      {2, 5, "Object name"},
      {2, 120, "Caption/Abstract"},
      {2, 25, "Keywords"},
      {2, 40, "Special Instructions"},
      {2, 55, "Date Created (CCYYMMDD)"},
      {2, 60, "Time Created (HHMMSS\xC2\xB1HHMM)"},
      {2, 80, "By-line"},
      {2, 85, "By-line"},
      {2, 90, "City"},
      {2, 95, "Province/State"},
      {2, 100, "Country/Primary Location Code"},
      {2, 101, "Country/Primary Location Name"},
      {2, 103, "Original Transmission Reference"},
      {2, 110, "Credit"},
      {2, 115, "Source"},
      {2, 122, "Writer/Editor"},
      {2, 7, "Edit status"},
      {2, 10, "Urgency"},
      {2, 15, "Category"},
      {2, 20, "Supplemental Category"},
      {2, 22, "Fixture Identifier"},
      {2, 30, "Release Date (CCYYMMDD)"},
      {2, 35, "Release Time (HHMMSS\xC2\xB1HHMM)"},
      {2, 45, "Reference Service"},
      {2, 47, "Reference Date (CCYYMMDD)"},
      {2, 50, "Reference Number"},
      {2, 65, "Originating Program"},
      {2, 70, "Program Version"},
      {2, 75, "Object Cycle (a=morning, b=evening, c=both)"},
      {2, 116, "Copyright Notice"},
      {2, 130, "Image Type"},
  };
  return items;
}

// With 6 digits, 0.008 becomes 8000/1000000; the first pass divides by 10, 8, 5 and 4 to reach
// 5/625, the second by 5 to reach 1/125, and the third finds nothing. The result is in lowest
// terms, since a power of ten has no prime factors but 2 and 5. digits may be 18 at most, or the
// denominator overflows. On false, denominator has already been overwritten but numerator has not.
bool FloatToFraction(int digits, int64_t& numerator, int64_t& denominator, double value) {
  denominator = 1;
  for (int i = 0; i < digits; ++i) denominator *= 10;
  const double scaled = std::nearbyint(value * static_cast<double>(denominator));
  // 2^63 is exact in a double; anything at or beyond it (or not a number) does not fit.
  if (!(std::fabs(scaled) < 9223372036854775808.0)) return false;
  numerator = static_cast<int64_t>(scaled);
  // Ends because a division shrinks the positive denominator, and 1 is divisible by none of the
  // divisors. A numerator of 0 therefore ends as 0/1.
  for (bool divided = true; divided;) {
    divided = false;
    for (int64_t n = 10; n >= 2; --n) {
      if (numerator % n == 0 && denominator % n == 0) {
        numerator /= n;
        denominator /= n;
        divided = true;
      }
    }
  }
  return true;
}

// Six digits mean steps of a millionth: 2 gives "2/1", and 0.0000004 rounds to "0/1".
std::string FormatExposureTime(double value) {
  int64_t numerator = 0, denominator = 1;
  if (!FloatToFraction(6, numerator, denominator, value)) return IEFloatToStr(value);
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::vector<std::string> ExifGridTexts(const TIOParamsVals& params) {
  std::vector<std::string> texts;
  for (const TExifBinding& b : ExifBindings()) texts.push_back(b.Get(params));
  return texts;
}

// Scans the whole record list once per table item, so the result has one text per item, empty
// where no record matches. Records whose key is not in the table are left out.
std::vector<std::string> IptcGridTexts(const TIOParamsVals& params) {
  std::vector<std::string> texts;
  const TIEIPTCInfoList& list = params.IPTC_RECORDS;
  for (const TIptcItem& item : IptcItemTable()) {
    std::string text;
    // A flag instead of a test for empty text: an empty first record followed by "a" must still
    // give "; a".
    bool first = true;
    for (int32_t i = 0; i < list.Count(); ++i) {
      if (list.GetRecordNumber(i) != item.Record || list.GetDataSet(i) != item.DataSet) continue;
      if (!first) text += "; ";
      text += list.GetStringItem(i);
      first = false;
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Works in two passes so that a refusal leaves the record as it was: with "abc" as FNumber the
// result is 11, and an edited ImageDescription is not written either.
int ApplyExifTexts(TIOParamsVals& params, const std::vector<std::string>& texts) {
  const std::vector<TExifBinding>& rows = ExifBindings();
  // Only the rows whose text was edited: a row left as shown keeps its field
  // (and what follows from setting it) untouched.
  const std::vector<std::string> shown = ExifGridTexts(params);
  // Compares with texts taken before the first write, so a setter that changes another field
  // cannot make that row look edited. Rows beyond the end of texts count as unedited.
  auto edited = [&](size_t i) { return i < texts.size() && texts[i] != shown[i]; };
  for (size_t i = 0; i < rows.size(); ++i)
    if (edited(i) && rows[i].Row.Write == TWrite::FloatStrict && !ExifIsNumber(texts[i])) return static_cast<int>(i + 1);
  for (size_t i = 0; i < rows.size(); ++i)
    if (edited(i) && rows[i].Set) rows[i].Set(params, texts[i]);
  return 0;
}

// The format check comes first, so a file of another kind never reaches the rewriting call.
bool InjectExifIntoJpeg(TIEImageIO& io, const std::string& fileName) {
  if (IEDetectFileFormat(fileName, false) != 3) return false;  // JPEG by content
  try {
    return io.InjectJpegEXIF(fileName);
  } catch (const std::exception&) {
    // A standard exception from the rewrite is reported like any other failure, so the caller has
    // one result to test.
    return false;
  }
}
