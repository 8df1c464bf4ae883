#include "ieimage/codecs/tiff/tiffexif.h"

#include <algorithm>
#include <cstring>

#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/io/ioparams_table.h"

namespace {

enum TExifKind : uint8_t {
  xkText,       // ASCII
  xkShort,      // SHORT (LONG when the value does not fit)
  xkRational,   // RATIONAL
  xkSRational,  // SRATIONAL: values that may be negative
  xkByte,       // UNDEFINED, one byte in the value field
  xkVersion,    // four characters in the value field (UNDEFINED)
};
enum TExifWhen : uint8_t { xwNotEmpty, xwInList, xwNotMinusOne };

struct TExifTag {
  uint16_t Tag;
  TExifKind Kind;
  TIOParamField Field;
  double Default;  // read when absent
  TExifWhen When;  // written when
};

// ExifVersion written for a record that holds none.
constexpr const char* kDefaultExifVersion = "0230";

// The EXIF directory, UserComment and MakerNote apart.
const TExifTag ExifDirectoryTags[] = {
    {33434, xkRational, iof_EXIF_EXPOSURETIME, -1, xwInList},
    {33437, xkRational, iof_EXIF_FNUMBER, -1, xwInList},
    {34850, xkShort, iof_EXIF_EXPOSUREPROGRAM, -1, xwInList},
    {36864, xkVersion, iof_EXIF_EXIFVERSION, 0, xwNotEmpty},
    {36867, xkText, iof_EXIF_DATETIMEORIGINAL, 0, xwNotEmpty},
    {36868, xkText, iof_EXIF_DATETIMEDIGITIZED, 0, xwNotEmpty},
    {37122, xkRational, iof_EXIF_COMPRESSEDBITSPERPIXEL, 0, xwInList},
    {37377, xkSRational, iof_EXIF_SHUTTERSPEEDVALUE, -1, xwInList},
    {37378, xkRational, iof_EXIF_APERTUREVALUE, -1, xwInList},
    {37379, xkSRational, iof_EXIF_BRIGHTNESSVALUE, -1000, xwInList},
    {37380, xkSRational, iof_EXIF_EXPOSUREBIASVALUE, -1000, xwInList},
    {37381, xkRational, iof_EXIF_MAXAPERTUREVALUE, -1000, xwInList},
    {37382, xkRational, iof_EXIF_SUBJECTDISTANCE, -1, xwInList},
    {37383, xkShort, iof_EXIF_METERINGMODE, -1, xwInList},
    {37384, xkShort, iof_EXIF_LIGHTSOURCE, -1, xwInList},
    {37385, xkShort, iof_EXIF_FLASH, -1, xwInList},
    {37386, xkRational, iof_EXIF_FOCALLENGTH, -1, xwInList},
    {37520, xkText, iof_EXIF_SUBSECTIME, 0, xwNotEmpty},
    {37521, xkText, iof_EXIF_SUBSECTIMEORIGINAL, 0, xwNotEmpty},
    {37522, xkText, iof_EXIF_SUBSECTIMEDIGITIZED, 0, xwNotEmpty},
    {40960, xkVersion, iof_EXIF_FLASHPIXVERSION, 0, xwNotEmpty},
    {40961, xkShort, iof_EXIF_COLORSPACE, -1, xwInList},
    {40962, xkShort, iof_EXIF_EXIFIMAGEWIDTH, 0, xwInList},
    {40963, xkShort, iof_EXIF_EXIFIMAGEHEIGHT, 0, xwInList},
    {40964, xkText, iof_EXIF_RELATEDSOUNDFILE, 0, xwNotEmpty},
    {41486, xkRational, iof_EXIF_FOCALPLANEXRESOLUTION, -1, xwInList},
    {41487, xkRational, iof_EXIF_FOCALPLANEYRESOLUTION, -1, xwInList},
    {41488, xkShort, iof_EXIF_FOCALPLANERESOLUTIONUNIT, -1, xwInList},
    {41493, xkRational, iof_EXIF_EXPOSUREINDEX, -1, xwInList},
    {41495, xkShort, iof_EXIF_SENSINGMETHOD, -1, xwInList},
    {41728, xkByte, iof_EXIF_FILESOURCE, -1, xwInList},
    {41729, xkByte, iof_EXIF_SCENETYPE, -1, xwInList},
    {41986, xkShort, iof_EXIF_EXPOSUREMODE, -1, xwNotMinusOne},
    {41987, xkShort, iof_EXIF_WHITEBALANCE, -1, xwNotMinusOne},
    {41988, xkRational, iof_EXIF_DIGITALZOOMRATIO, -1, xwNotMinusOne},
    {41989, xkShort, iof_EXIF_FOCALLENGTHIN35MMFILM, -1, xwNotMinusOne},
    {41990, xkShort, iof_EXIF_SCENECAPTURETYPE, -1, xwNotMinusOne},
    {41991, xkShort, iof_EXIF_GAINCONTROL, -1, xwNotMinusOne},
    {41992, xkShort, iof_EXIF_CONTRAST, -1, xwNotMinusOne},
    {41993, xkShort, iof_EXIF_SATURATION, -1, xwNotMinusOne},
    {41994, xkShort, iof_EXIF_SHARPNESS, -1, xwNotMinusOne},
    {41996, xkShort, iof_EXIF_SUBJECTDISTANCERANGE, -1, xwNotMinusOne},
    {42016, xkText, iof_EXIF_IMAGEUNIQUEID, 0, xwNotEmpty},
};

// Windows XP texts of the first directory (UTF-16 BYTE tags).
const std::pair<uint16_t, TIOParamField> XPTags[] = {
    {40091, iof_EXIF_XPTITLE},  {40092, iof_EXIF_XPCOMMENT}, {40093, iof_EXIF_XPAUTHOR},
    {40094, iof_EXIF_XPKEYWORDS}, {40095, iof_EXIF_XPSUBJECT},
};

// GPS tags with one value: (tag, field, kind) where kind 0 is an inline
// reference text, 1 a rational, 2 a text.
struct TGPSTag {
  uint16_t Tag;
  TIOParamField Field;
  uint8_t Kind;
};
const TGPSTag GPSSingleTags[] = {
    {1, iof_EXIF_GPSLATITUDEREF, 0},     {3, iof_EXIF_GPSLONGITUDEREF, 0},   {6, iof_EXIF_GPSALTITUDE, 1},
    {8, iof_EXIF_GPSSATELLITES, 2},      {9, iof_EXIF_GPSSTATUS, 0},         {10, iof_EXIF_GPSMEASUREMODE, 0},
    {11, iof_EXIF_GPSDOP, 1},            {12, iof_EXIF_GPSSPEEDREF, 0},      {13, iof_EXIF_GPSSPEED, 1},
    {14, iof_EXIF_GPSTRACKREF, 0},       {15, iof_EXIF_GPSTRACK, 1},         {16, iof_EXIF_GPSIMGDIRECTIONREF, 0},
    {17, iof_EXIF_GPSIMGDIRECTION, 1},   {18, iof_EXIF_GPSMAPDATUM, 2},      {19, iof_EXIF_GPSDESTLATITUDEREF, 0},
    {21, iof_EXIF_GPSDESTLONGITUDEREF, 0}, {23, iof_EXIF_GPSDESTBEARINGREF, 0}, {24, iof_EXIF_GPSDESTBEARING, 1},
    {25, iof_EXIF_GPSDESTDISTANCEREF, 0}, {26, iof_EXIF_GPSDESTDISTANCE, 1}, {29, iof_EXIF_GPSDATESTAMP, 2},
};
// GPS tags of three rationals (degrees, minutes, seconds or hours, minutes, seconds).
const std::pair<uint16_t, TIOParamField> GPSTripleTags[] = {
    {2, iof_EXIF_GPSLATITUDEDEGREES},  {4, iof_EXIF_GPSLONGITUDEDEGREES},   {7, iof_EXIF_GPSTIMESTAMPHOUR},
    {20, iof_EXIF_GPSDESTLATITUDEDEGREES}, {22, iof_EXIF_GPSDESTLONGITUDEDEGREES},
};

template <class T> T& Field(TIOParamsVals& p, TIOParamField f, int index = 0) {
  return static_cast<T*>(IOParamsTable[f].Address(p))[index];
}

// Stores a number into an int or double field and keeps EXIF_TAGLIST in
// step, as the record's own setters do.
void SetNumber(TIOParamsVals& p, TIOParamField f, double value) {
  const TIOParamDesc& d = IOParamsTable[f];
  if (d.Kind == ioDouble) Field<double>(p, f) = value;
  else Field<int32_t>(p, f) = static_cast<int32_t>(value);
  if (!d.Tag) return;
  if (value != d.Number) p.AddEXIFTag(d.Tag);
  else p.RemoveEXIFTag(d.Tag);
}

double GetNumber(TIOParamsVals& p, TIOParamField f) {
  return IOParamsTable[f].Kind == ioDouble ? Field<double>(p, f) : Field<int32_t>(p, f);
}

bool InTagList(const TIOParamsVals& p, TIOParamField f) {
  return std::find(p.EXIF_TAGLIST.begin(), p.EXIF_TAGLIST.end(), IOParamsTable[f].Tag) != p.EXIF_TAGLIST.end();
}

// Array elements read one by one (-1 when absent).
template <size_t N> void ReadRationals(const TIFFDirectory& dir, uint16_t tag, double (&values)[N]) {
  for (size_t i = 0; i < N; ++i) values[i] = dir.GetTIFFTagRationalAt(tag, static_cast<uint32_t>(i), -1);
}
template <size_t N> void WriteRationals(TTIFFEntryList& list, uint16_t tag, const double (&values)[N]) {
  if (std::all_of(values, values + N, [](double v) { return v == -1; })) return;
  list.AddTIFFRationals(tag, std::vector<double>(values, values + N));
}

std::string TrimTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

const std::string kUnicodeCode("UNICODE\0", 8);
const std::string kAsciiCode("ASCII\0\0\0", 8);

// ---- tags kept as they came (EXIF_FILETAGS)

// Tags of the first directory kept besides the fields: descriptive ones only,
// since a TIFF page's first directory also describes its pixels.
constexpr uint16_t kKeptFirstTags[] = {316, 337, 18249, 50341};  // HostComputer, TargetPrinter, RatingPercent, PrintIM
// EXIF-directory tags some cameras put into the first directory: kept there.
bool IsExifTagInFirst(uint16_t tag) {
  return (tag >= 33434 && tag <= 33437) || (tag >= 34850 && tag <= 34867 && tag != 34853) || (tag >= 36864 && tag <= 37522) ||
         (tag >= 40960 && tag <= 40964) || (tag >= 41483 && tag <= 42080);
}
// The first directory's tags the record's fields hold.
constexpr uint16_t kFirstFieldTags[] = {269, 270, 271, 272, 274, 282, 283, 285, 296, 305, 306, 315, 318, 319,
                                        529, 531, 532, 18246, 33432, 40091, 40092, 40093, 40094, 40095};
// Of those, the ones a plain TIFF page has of its own: alone they make no EXIF
// data (a description, document and page names, the resolution).
constexpr uint16_t kPageFieldTags[] = {269, 270, 282, 283, 285, 296};
// EXIF tags that describe a JPEG's compressed data, and the interoperability
// index of a JPEG's folder rules: a TIFF page carries none of them.
constexpr uint16_t kJPEGOnlyExifTags[] = {37121, 37122, 40962, 40963};

template <size_t N> bool OneOf(uint16_t tag, const uint16_t (&tags)[N]) {
  return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// EXIF-directory tags that are written from the record's fields.
bool ExifTagHasField(uint16_t tag) {
  for (const TExifTag& t : ExifDirectoryTags)
    if (t.Tag == tag) return true;
  return tag == 34855 || tag == 37510;
}

// EXIF-directory tags that point into the file they came from: the maker
// note and the interoperability directory (written their own way), and
// Microsoft's padding (dropped). Its offset schema is a number, and stays.
bool ExifTagIsPlace(uint16_t tag) { return tag == 37500 || tag == 40965 || tag == 0xEA1C; }

bool GPSTagHasField(uint16_t tag) { return tag <= 26 || tag == 29; }

// Values of one entry, little-endian; false for a type without a fixed size,
// an offset (IFD) or data too large to keep.
bool ReadRawValues(const TIFFDirectory& dir, const TIFFDirEntry& e, TIEEXIFRawTag& out) {
  // A text of no characters is kept as it was (count 0); no other type has values.
  if (e.type < 1 || e.type > 12 || (e.count == 0 && e.type != 2)) return false;
  if (!dir.ReadValues(e, out.Data, TIEEXIFFileTags::MaxTagBytes)) return false;
  const int size = IETIFFFieldSize(e.type);
  if (!dir.LittleEndian && size > 1) {
    // RATIONALs are two LONGs; a DOUBLE is one 8-byte value.
    const int word = e.type == 5 || e.type == 10 ? 4 : size;
    for (size_t i = 0; i + static_cast<size_t>(word) <= out.Data.size(); i += static_cast<size_t>(word))
      std::reverse(out.Data.begin() + static_cast<std::ptrdiff_t>(i),
                   out.Data.begin() + static_cast<std::ptrdiff_t>(i) + word);
  }
  out.Tag = e.tag;
  out.Type = e.type;
  out.Count = e.count;
  return true;
}

// Keeps the entries of a directory that keep(tag) accepts, within the total
// limit; field(tag) tells the ones a field of the record holds.
template <class Keep, class IsField>
void KeepRawTags(const TIFFDirectory& dir, TIEEXIFDirectory where, TIEEXIFFileTags& kept, uint32_t& total, Keep keep,
                 IsField field) {
  for (const TIFFDirEntry& e : dir.Entries) {
    const bool isField = field(e.tag);
    if (!keep(e.tag) || (isField ? kept.FindField(where, e.tag) : kept.Find(where, e.tag))) continue;
    TIEEXIFRawTag tag;
    tag.Directory = where;
    tag.Field = isField;
    if (!ReadRawValues(dir, e, tag) || total + tag.Data.size() > TIEEXIFFileTags::MaxTotalBytes) continue;
    total += static_cast<uint32_t>(tag.Data.size());
    kept.Tags.push_back(std::move(tag));
  }
}

void ReadFileTags(const TIFFDirectory& main, const TIFFDirectory* exif, const TIFFDirectory* gps, TIEEXIFFileTags& kept) {
  kept.Clear();
  uint32_t total = 0;
  const auto firstField = [](uint16_t tag) { return OneOf(tag, kFirstFieldTags); };
  KeepRawTags(main, edFirst, kept, total,
              [&](uint16_t tag) { return OneOf(tag, kKeptFirstTags) || IsExifTagInFirst(tag) || firstField(tag); },
              firstField);
  if (exif) {
    kept.ExifDirectory = true;
    KeepRawTags(*exif, edExif, kept, total, [](uint16_t tag) { return !ExifTagIsPlace(tag); }, ExifTagHasField);
    if (const uint32_t at = exif->GetTIFFPointer(40965); at != 0) {
      TIFFDirectory interop;
      interop.Init(*exif->Stream, exif->LittleEndian, exif->Origin);
      int32_t ignored;
      if (interop.ReadTIFFIFD(0, at, ignored))
        KeepRawTags(interop, edInterop, kept, total, [](uint16_t) { return true; }, [](uint16_t) { return false; });
    }
  }
  if (gps) {
    for (const TIFFDirEntry& e : gps->Entries)
      if (GPSTagHasField(e.tag) && !kept.HasGPSTag(e.tag)) kept.GPSTags.push_back(e.tag);
    KeepRawTags(*gps, edGPS, kept, total, [](uint16_t) { return true; }, GPSTagHasField);
  }
}

// The tags no field holds, then the fields the writer left out as read; on
// a page of pixels without the JPEG-only ones.
void WriteFileTags(TTIFFEntryList& list, const TIEEXIFFileTags& kept, TIEEXIFDirectory where, bool imagePage) {
  // A page of pixels carries the JPEG-only tags in neither directory a camera puts them in.
  const auto jpegOnly = [&](uint16_t tag) {
    return imagePage && (((where == edExif || where == edFirst) && OneOf(tag, kJPEGOnlyExifTags)) ||
                         (where == edInterop && tag == 1));
  };
  for (const TIEEXIFRawTag& t : kept.Tags) {
    if (t.Directory != where) continue;
    if (jpegOnly(t.Tag)) {
      if (t.Field) list.LeaveOutKept(t.Tag);
      continue;
    }
    if (t.Field) continue;
    list.AddTIFFData(t.Tag, t.Type, t.Count, t.Data.data(), static_cast<int64_t>(t.Data.size()));
  }
  list.AddKeptFields();
}

// Where the maker note went when it went back to its own place.
struct TPlacedNote {
  int64_t At = -1;
  int64_t Bytes = 0;
};

// A maker note whose offsets count from the file's start goes back where it
// was read, byte for byte, when the writer has not passed that place yet;
// zeros fill the gap (at most 64 KB of them).
TPlacedNote PlaceMakerNote(TTIFFEntryList& list, TIOParamsVals& p) {
  const int64_t at = p.EXIF_MAKERNOTE.PreferredPosition();
  const int64_t here = list.Stream.Position();
  if (list.Recording || at < here || at - here > 65536) return {};
  const std::vector<uint8_t> zeros(static_cast<size_t>(at - here));
  list.Write(zeros.data(), static_cast<int64_t>(zeros.size()));
  const int64_t written = p.EXIF_MAKERNOTE.WriteToStream(list.Stream);
  return written > 0 ? TPlacedNote{at, written} : TPlacedNote{};
}

void AddMakerNote(TTIFFEntryList& list, TIOParamsVals& p, const TPlacedNote& placed) {
  if (list.Recording) return;
  if (placed.Bytes > 0) {
    list.Entries.push_back(TIFFDirEntry{37500, 7, static_cast<uint32_t>(placed.Bytes), TIFFOffset(placed.At, list.Abort)});
    return;
  }
  if (!p.EXIF_MAKERNOTE.HasNote()) return;
  const int64_t at = list.TIFFWordAlign();
  const int64_t written = p.EXIF_MAKERNOTE.WriteToStream(list.Stream);
  if (written <= 0) return;
  list.Entries.push_back(TIFFDirEntry{37500, 7, static_cast<uint32_t>(written), TIFFOffset(at, list.Abort)});
}

// A GPS tag is written when the file had it or its field holds a value.
bool WriteGPSTag(const TIOParamsVals& p, uint16_t tag, bool hasValue) {
  return hasValue || p.EXIF_FILETAGS.HasGPSTag(tag);
}

bool InList(const TIOParamsVals& p, int32_t tag) {
  return std::find(p.EXIF_TAGLIST.begin(), p.EXIF_TAGLIST.end(), tag) != p.EXIF_TAGLIST.end();
}

void ListIfPresent(TIOParamsVals& p, const TIFFDirectory& dir, uint16_t tag) {
  if (dir.HasTag(tag)) p.AddEXIFTag(tag);
  else p.RemoveEXIFTag(tag);
}

}  // namespace

std::string IEBytesToDottedText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) text += std::to_string(b) + ".";
  if (!text.empty()) text.pop_back();
  return text;
}

std::vector<uint8_t> IEDottedTextToBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    bytes.push_back(static_cast<uint8_t>(IEStrToIntDef(part, 0)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return bytes;
}

namespace {

// Thumbnail-directory tags that describe the picture rather than its bytes:
// kept when the thumbnail is encoded anew.
constexpr uint16_t kThumbnailDescriptiveTags[] = {274, 282, 283, 296, 531};
// Where the thumbnail's bytes were: never kept.
constexpr uint16_t kThumbnailPlaceTags[] = {273, 279, 324, 325, 513, 514};

}  // namespace

void ReadTIFFThumbnailDirectory(TStream& tiff, TIEEXIFFileTags& kept) {
  kept.ThumbnailJPEG.clear();
  for (size_t i = kept.Tags.size(); i-- > 0;)
    if (kept.Tags[i].Directory == edThumbnail) kept.Tags.erase(kept.Tags.begin() + static_cast<std::ptrdiff_t>(i));
  uint8_t head[8];
  tiff.Seek(0, soBeginning);
  if (tiff.Read(head, 8) != 8 || (head[0] != 'I' && head[0] != 'M') || head[0] != head[1]) return;
  TIFFDirectory ifd1;
  ifd1.Init(tiff, head[0] == 'I', 0);
  int32_t count = 0;
  if (!ifd1.ReadTIFFIFD(1, ifd1.Get32(head + 4), count)) return;
  uint32_t total = 0;
  for (const TIEEXIFRawTag& t : kept.Tags) total += static_cast<uint32_t>(t.Data.size());
  KeepRawTags(ifd1, edThumbnail, kept, total, [](uint16_t tag) { return !OneOf(tag, kThumbnailPlaceTags); },
              [](uint16_t) { return false; });
  const auto at = static_cast<uint32_t>(ifd1.GetTIFFTagInt(513, 0));
  const auto length = static_cast<uint32_t>(ifd1.GetTIFFTagInt(514, 0));
  if (at == 0 || length < 4 || int64_t{at} + length > tiff.Size()) return;
  std::vector<uint8_t> jpeg(length);
  tiff.Seek(at, soBeginning);
  if (tiff.Read(jpeg.data(), length) == length && jpeg[0] == 0xFF && jpeg[1] == 0xD8) kept.ThumbnailJPEG = std::move(jpeg);
}

int64_t WriteTIFFThumbnailDirectory(TTIFFEntryList& list, TIOParamsVals& p, const std::vector<uint8_t>& jpeg, bool asRead) {
  const TIEEXIFFileTags& kept = p.EXIF_FILETAGS;
  auto has = [&](uint16_t tag) {
    return std::any_of(list.Entries.begin(), list.Entries.end(), [tag](const TIFFDirEntry& e) { return e.tag == tag; });
  };
  for (const TIEEXIFRawTag& t : kept.Tags) {
    if (t.Directory != edThumbnail || (!asRead && !OneOf(t.Tag, kThumbnailDescriptiveTags))) continue;
    // A thumbnail encoded anew is stored as the image is: the image's orientation.
    if (!asRead && t.Tag == 274) list.AddTIFFShort(274, p.TIFF_ORIENTATION);
    else list.AddTIFFData(t.Tag, t.Type, t.Count, t.Data.data(), static_cast<int64_t>(t.Data.size()));
  }
  if (!has(259)) list.AddTIFFShort(259, 6);
  if (!has(282)) list.AddTIFFRational(282, p.DPIX);
  if (!has(283)) list.AddTIFFRational(283, p.DPIY);
  if (!has(296)) list.AddTIFFShort(296, 2);
  const int64_t at = list.TIFFWordAlign();
  list.Write(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  list.AddTIFFLong(513, TIFFOffset(at, list.Abort));
  list.AddTIFFLong(514, static_cast<uint32_t>(jpeg.size()));
  return list.WriteDirectory(0);
}

void ReadTIFFUserComment(const TIFFDirectory& exif, TIOParamsVals& p) {
  const std::vector<uint8_t> bytes = exif.GetTIFFTagData(37510);
  if (bytes.size() <= 8) {
    p.EXIF_USERCOMMENTCODE = kUnicodeCode;
    p.EXIF_USERCOMMENT.clear();
    return;
  }
  p.EXIF_USERCOMMENTCODE.assign(reinterpret_cast<const char*>(bytes.data()), 8);
  std::vector<uint8_t> text(bytes.begin() + 8, bytes.end());
  if (p.EXIF_USERCOMMENTCODE == kUnicodeCode) {
    if (text.size() % 2) text.push_back(0);
    if (!exif.LittleEndian) IESwapWords(reinterpret_cast<uint16_t*>(text.data()), static_cast<int64_t>(text.size() / 2));
    p.EXIF_USERCOMMENT = TrimTrailingNuls(IEUTF16LEToUTF8(text.data(), static_cast<int64_t>(text.size())));
  } else {
    p.EXIF_USERCOMMENT = TrimTrailingNuls(std::string(text.begin(), text.end()));
  }
}

void AddTIFFUserComment(TTIFFEntryList& list, TIOParamsVals& p) {
  const std::string code = p.EXIF_USERCOMMENTCODE.empty() ? kUnicodeCode : p.EXIF_USERCOMMENTCODE;
  if (p.EXIF_USERCOMMENT.empty() || code.size() != 8) return;
  std::vector<uint8_t> bytes(code.begin(), code.end());
  if (code == kUnicodeCode) {
    const std::vector<uint8_t> wide = IEUTF8ToUTF16LE(p.EXIF_USERCOMMENT);
    bytes.insert(bytes.end(), wide.begin(), wide.end());
    bytes.insert(bytes.end(), {0, 0});
  } else if (code == kAsciiCode) {
    bytes.insert(bytes.end(), p.EXIF_USERCOMMENT.begin(), p.EXIF_USERCOMMENT.end());
    bytes.push_back(0);
  } else {
    return;
  }
  list.AddTIFFData(37510, 7, static_cast<uint32_t>(bytes.size()), bytes.data(), static_cast<int64_t>(bytes.size()));
}

void ReadTIFFMakerNote(const TIFFDirectory& exif, TIOParamsVals& p) {
  p.EXIF_MAKERNOTE.Clear();
  const TIFFDirEntry* e = exif.Entry(37500);
  if (!e || int64_t{e->count} * IETIFFFieldSize(e->type) <= 4) return;
  TStream& stream = *exif.Stream;
  if (exif.Origin + int64_t{e->value} >= stream.Size()) return;
  // Offsets inside the note count from the TIFF header, so the handler reads
  // a view whose position 0 is the origin.
  stream.Seek(exif.Origin, soBeginning);
  TIEBufferedReadStream view(stream, true, 4096);
  view.Seek(e->value, soBeginning);
  p.EXIF_MAKERNOTE.ReadFromStream(view, e->count, exif.LittleEndian);
}

void AddTIFFMakerNote(TTIFFEntryList& list, TIOParamsVals& p) { AddMakerNote(list, p, {}); }

void ReadTIFFExifGroup(const TIFFDirectory& main, const TIFFDirectory* exif, const TIFFDirectory* gps,
                       TIOParamsVals& p) {
  // First directory. Orientation and the resolution are written back only
  // when the file had them (or the user sets them).
  for (uint16_t tag : {274, 282, 283, 296}) ListIfPresent(p, main, tag);
  ReadFileTags(main, exif, gps, p.EXIF_FILETAGS);
  p.EXIF_IMAGEDESCRIPTION = p.TIFF_IMAGEDESCRIPTION;
  p.EXIF_MAKE = main.GetTIFFTagString(271, true);
  p.EXIF_MODEL = main.GetTIFFTagString(272, true);
  p.EXIF_RESOLUTIONUNIT = main.GetTIFFTagInt(296, 2);
  p.EXIF_SOFTWARE = main.GetTIFFTagString(305, true);
  p.EXIF_DATETIME = main.GetTIFFTagString(306, true);
  p.EXIF_ARTIST = main.GetTIFFTagString(315, true);
  ReadRationals(main, 318, p.EXIF_WHITEPOINT);
  ReadRationals(main, 319, p.EXIF_PRIMARYCHROMATICITIES);
  ReadRationals(main, 529, p.EXIF_YCBCRCOEFFICIENTS);
  p.EXIF_YCBCRPOSITIONING = main.GetTIFFTagInt(531, -1);
  ReadRationals(main, 532, p.EXIF_REFERENCEBLACKWHITE);
  p.EXIF_XPRATING = main.GetTIFFTagInt(18246, -1);
  p.EXIF_COPYRIGHT = main.GetTIFFTagString(33432, true);
  for (const auto& [tag, field] : XPTags) Field<std::string>(p, field) = main.GetTIFFTagWideString(tag);
  // The camera, date, author and orientation tags of a file without an EXIF
  // directory are EXIF data all the same: kept, they travel with the image.
  const bool firstDirectoryExif = std::any_of(main.Entries.begin(), main.Entries.end(), [](const TIFFDirEntry& e) {
    return (OneOf(e.tag, kFirstFieldTags) || OneOf(e.tag, kKeptFirstTags) || IsExifTagInFirst(e.tag)) &&
           !OneOf(e.tag, kPageFieldTags);
  });
  if (main.GetTIFFPointer(34665) != 0 || firstDirectoryExif) p.EXIF_HASEXIF = true;

  // EXIF directory.
  for (const TExifTag& t : ExifDirectoryTags) {
    switch (t.Kind) {
      case xkText: Field<std::string>(p, t.Field) = exif ? exif->GetTIFFTagString(t.Tag, true) : ""; break;
      case xkVersion: Field<std::string>(p, t.Field) = exif ? exif->GetTIFFTagInlineString(t.Tag) : ""; break;
      case xkRational:
      case xkSRational: SetNumber(p, t.Field, exif ? exif->GetTIFFTagRational(t.Tag, t.Default) : t.Default); break;
      case xkByte: {
        // A one-byte tag stored wider (a SHORT of 256, an SLONG) is damaged: dropped.
        const int32_t value = exif ? exif->GetTIFFTagInt(t.Tag, static_cast<int32_t>(t.Default)) : -1;
        SetNumber(p, t.Field, value >= 0 && value <= 255 ? value : t.Default);
        break;
      }
      default: SetNumber(p, t.Field, exif ? exif->GetTIFFTagInt(t.Tag, static_cast<int32_t>(t.Default)) : t.Default);
    }
  }
  for (int i = 0; i < 2; ++i) p.EXIF_ISOSPEEDRATINGS[i] = exif ? exif->GetTIFFTagIntAt(34855, i, 0) : 0;
  if (exif) {
    ReadTIFFUserComment(*exif, p);
    ReadTIFFMakerNote(*exif, p);
  } else {
    p.EXIF_USERCOMMENTCODE = kUnicodeCode;
    p.EXIF_USERCOMMENT.clear();
    p.EXIF_MAKERNOTE.Clear();
  }

  // GPS directory.
  if (gps && gps->HasTag(0)) {
    uint8_t field[4];
    gps->ValueFieldBytes(*gps->Entry(0), field);
    p.EXIF_GPSVERSIONID = IEBytesToDottedText({field, field + std::min<uint32_t>(gps->Entry(0)->count, 4)});
  } else {
    p.EXIF_GPSVERSIONID.clear();
  }
  for (const TGPSTag& t : GPSSingleTags) {
    if (t.Kind == 1) Field<double>(p, t.Field) = gps ? gps->GetTIFFTagRational(t.Tag, 0) : 0;
    else if (t.Kind == 0) Field<std::string>(p, t.Field) = gps ? gps->GetTIFFTagInlineString(t.Tag) : "";
    else Field<std::string>(p, t.Field) = gps ? gps->GetTIFFTagString(t.Tag, true) : "";
  }
  for (const auto& [tag, first] : GPSTripleTags)
    for (int i = 0; i < 3; ++i)
      Field<double>(p, static_cast<TIOParamField>(first + i)) = gps ? gps->GetTIFFTagRationalAt(tag, i, 0) : 0;
  p.EXIF_GPSALTITUDEREF = std::to_string(gps ? gps->GetTIFFTagInt(5, 0) : 0);
}

void RecordTIFFExifEcho(TIOParamsVals& p) {
  for (TIEEXIFRawTag& t : p.EXIF_FILETAGS.Tags) {
    t.Echoed = false;
    t.EchoData.clear();
  }
  TMemoryStream scratch;
  bool failed = false;
  TTIFFEntryList list(scratch, failed);
  list.Recording = true;
  WriteTIFFExifTags(list, p, false);
}

void WriteTIFFExifTags(TTIFFEntryList& list, TIOParamsVals& p, bool imagePage) {
  list.Kept = &p.EXIF_FILETAGS;
  list.Directory = edFirst;
  const TPlacedNote note = PlaceMakerNote(list, p);
  // First directory, data written in this order. Orientation and the
  // resolution only when the file had them or the user set them; a page of
  // pixels always tells its resolution (DPIX, DPIY when the EXIF has none).
  list.AddTIFFAscii(270, p.EXIF_IMAGEDESCRIPTION);
  list.AddTIFFAscii(269, p.TIFF_DOCUMENTNAME);
  list.AddTIFFAscii(285, p.TIFF_PAGENAME);
  // An EXIF block for the camera tags of a TIFF without an EXIF directory
  // gets what a JPEG's first directory needs: a resolution and the chroma
  // positioning.
  const TIEEXIFFileTags& kept = p.EXIF_FILETAGS;
  const bool madeAnew = !imagePage && !kept.ExifDirectory &&
                        std::any_of(kept.Tags.begin(), kept.Tags.end(), [](const TIEEXIFRawTag& t) { return t.Directory == edFirst; });
  const bool exifResolution = InList(p, 282) || InList(p, 283);
  if (exifResolution) {
    if (p.EXIF_XRESOLUTION != 0) list.AddTIFFRational(282, p.EXIF_XRESOLUTION);
    if (p.EXIF_YRESOLUTION != 0) list.AddTIFFRational(283, p.EXIF_YRESOLUTION);
  } else if (imagePage || madeAnew) {
    list.AddTIFFRational(282, p.DPIX);
    list.AddTIFFRational(283, p.DPIY);
  }
  if (InList(p, 274) || (p.TIFF_ORIENTATION > 1 && p.TIFF_ORIENTATION <= 8)) list.AddTIFFShort(274, p.TIFF_ORIENTATION);
  // The resolution is held per inch; a file's "no absolute unit" (1) stays.
  if (InList(p, 296)) list.AddTIFFShort(296, p.EXIF_RESOLUTIONUNIT == 1 ? 1 : 2);
  else if ((imagePage || madeAnew) && !exifResolution) list.AddTIFFShort(296, 2);
  list.AddTIFFAscii(305, p.EXIF_SOFTWARE);
  if (p.EXIF_XPRATING >= 0) list.AddTIFFShort(18246, p.EXIF_XPRATING);
  for (const auto& [tag, field] : XPTags) list.AddTIFFWideString(tag, Field<std::string>(p, field));
  list.AddTIFFAscii(315, p.EXIF_ARTIST);
  list.AddTIFFAscii(271, p.EXIF_MAKE);
  list.AddTIFFAscii(272, p.EXIF_MODEL);
  list.AddTIFFAscii(306, p.EXIF_DATETIME);
  WriteRationals(list, 318, p.EXIF_WHITEPOINT);
  // Only the two defined values: an absent positioning (-1) is not written.
  if (p.EXIF_YCBCRPOSITIONING == 1 || p.EXIF_YCBCRPOSITIONING == 2) list.AddTIFFShort(531, p.EXIF_YCBCRPOSITIONING);
  else if (madeAnew) list.AddTIFFShort(531, 1);
  WriteRationals(list, 319, p.EXIF_PRIMARYCHROMATICITIES);
  WriteRationals(list, 529, p.EXIF_YCBCRCOEFFICIENTS);
  WriteRationals(list, 532, p.EXIF_REFERENCEBLACKWHITE);
  list.AddTIFFAscii(33432, p.EXIF_COPYRIGHT);
  WriteFileTags(list, p.EXIF_FILETAGS, edFirst, imagePage);

  // EXIF directory: its data, then the directory, then the link.
  TTIFFEntryList exif(list, edExif);
  for (const TExifTag& t : ExifDirectoryTags) {
    if (imagePage && OneOf(t.Tag, kJPEGOnlyExifTags)) continue;
    if (t.Kind == xkText || t.Kind == xkVersion) {
      const std::string& text = Field<std::string>(p, t.Field);
      if (t.Kind == xkText) exif.AddTIFFAscii(t.Tag, text);
      // ExifVersion is written for a record of no file's EXIF directory: EXIF
      // requires it, and a directory left without entries makes other
      // readers refuse the whole file. A file's directory stays as it was.
      else if (t.Tag == 36864 && text.empty() && !p.EXIF_FILETAGS.ExifDirectory)
        exif.AddTIFFInlineAscii(t.Tag, kDefaultExifVersion, 7);
      else exif.AddTIFFInlineAscii(t.Tag, text, 7);
      continue;
    }
    const double value = GetNumber(p, t.Field);
    if (t.When == xwInList ? !InTagList(p, t.Field) : value == -1) continue;
    switch (t.Kind) {
      case xkRational: exif.AddTIFFRational(t.Tag, value); break;
      case xkSRational: exif.AddTIFFRational(t.Tag, value, 10); break;
      case xkByte:
        if (value >= 0 && value <= 255) exif.AddTIFFUndefinedByte(t.Tag, static_cast<uint8_t>(value));
        break;
      default:
        if (value >= 0 && value <= 65535) exif.AddTIFFShort(t.Tag, static_cast<int32_t>(value));
        else exif.AddTIFFLong(t.Tag, static_cast<uint32_t>(static_cast<int32_t>(value)));
    }
  }
  if (p.EXIF_ISOSPEEDRATINGS[1] != 0)
    exif.AddTIFFShorts(34855, {static_cast<uint16_t>(p.EXIF_ISOSPEEDRATINGS[0]), static_cast<uint16_t>(p.EXIF_ISOSPEEDRATINGS[1])});
  else if (p.EXIF_ISOSPEEDRATINGS[0] != 0)
    exif.AddTIFFShort(34855, p.EXIF_ISOSPEEDRATINGS[0]);
  AddTIFFUserComment(exif, p);
  AddMakerNote(exif, p, note);
  WriteFileTags(exif, p.EXIF_FILETAGS, edExif, imagePage);
  if (p.EXIF_FILETAGS.Has(edInterop)) {
    TTIFFEntryList interop(list, edInterop);
    WriteFileTags(interop, p.EXIF_FILETAGS, edInterop, imagePage);
    if (!interop.Entries.empty()) exif.AddTIFFLong(40965, TIFFOffset(interop.WriteDirectory(0), list.Abort));
  }
  // A source without an EXIF directory gets none (the version alone, which
  // a directory needs, sits in its value field: nothing was written for it),
  // unless the first directory would be left empty, which readers refuse.
  const bool versionOnly = exif.Entries.size() == 1 && exif.Entries[0].tag == 36864 && p.EXIF_EXIFVERSION.empty();
  const bool gpsData = !p.EXIF_GPSVERSIONID.empty() || !p.EXIF_FILETAGS.GPSTags.empty() || p.EXIF_FILETAGS.Has(edGPS);
  if (!versionOnly || (list.Entries.empty() && !gpsData))
    list.AddTIFFLong(34665, TIFFOffset(exif.WriteDirectory(0), list.Abort));
  WriteTIFFGPSIFD(list, p);
  list.Kept = nullptr;
}

void WriteTIFFGPSIFD(TTIFFEntryList& list, TIOParamsVals& p) {
  TTIFFEntryList gps(list, edGPS);
  if (!p.EXIF_GPSVERSIONID.empty()) gps.AddTIFFInlineBytes(0, IEDottedTextToBytes(p.EXIF_GPSVERSIONID));
  for (const auto& [tag, first] : GPSTripleTags) {
    std::vector<double> values;
    for (int i = 0; i < 3; ++i) values.push_back(Field<double>(p, static_cast<TIOParamField>(first + i)));
    if (WriteGPSTag(p, tag, std::any_of(values.begin(), values.end(), [](double v) { return v != 0; })))
      gps.AddTIFFRationals(tag, values);
  }
  const int32_t altitudeRef = IEStrToIntDef(p.EXIF_GPSALTITUDEREF, 0);
  if (WriteGPSTag(p, 5, altitudeRef != 0)) gps.AddTIFFByte(5, static_cast<uint8_t>(altitudeRef));
  for (const TGPSTag& t : GPSSingleTags) {
    if (t.Kind == 1) {
      const double value = Field<double>(p, t.Field);
      if (WriteGPSTag(p, t.Tag, value != 0)) gps.AddTIFFRational(t.Tag, value);
    } else {
      const std::string& text = Field<std::string>(p, t.Field);
      if (!WriteGPSTag(p, t.Tag, !text.empty())) continue;
      if (t.Kind == 0) gps.AddTIFFInlineAscii(t.Tag, text);
      else gps.AddTIFFAscii(t.Tag, text);
    }
  }
  WriteFileTags(gps, p.EXIF_FILETAGS, edGPS, false);
  // No GPS directory for a record without GPS data.
  if (gps.Entries.empty()) return;
  list.AddTIFFLong(34853, TIFFOffset(gps.WriteDirectory(0), list.Abort));
}
