/*
 * Checks that a parameter record survives being saved, loaded and copied. Records are filled
 * through the key table and direct field writes, saved to bytes, loaded into another record and
 * compared key by key, with the lists compared separately. Streams of old versions are built by
 * hand, and damaged ones are made by cutting or patching good bytes; a failed load must leave the
 * target record as it was. Further tests cover the file form, the two ways of assigning, and the
 * file type text, which depends on a global caption function that its test replaces and puts back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ielists.h"
#include "ieimage/io/ioparams.h"
#include "io_params_keys.h"
#include "platform/stream.h"

namespace io_params_stream_test {

namespace {

// Keys the stream does not hold, and the EXIF group, which travels in the
// EXIF block as TIFF tags (its round trip is tested with the TIFF codec).
bool Streamed(const std::string& key) {
  // A key listed here is expected to hold a fresh record's default after loading, whatever the
  // saved record had. A new key that is not streamed must be added, or the round trip test will
  // compare it with the source.
  static const std::set<std::string> never = {"ISNATIVEPIXELFORMAT", "XMP_INFO",        "JPEG_SCALE_USED",
                                              "JPEG_WARNINGTOT",     "JPEG_WARNINGCODE", "TIFF_ENABLEADJUSTORIENTATION",
                                              "J2000_REDUCE",        "DRAWING_FITWIDTH", "DRAWING_FITHEIGHT"};
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  return key.rfind("EXIF_", 0) != 0 && !never.count(key);
}

// Every key, list and object of the record set away from its default.
void FillRecord(TIOParamsVals& p) {
  // The loop has to come first: some setters write several fields at once and would overwrite the
  // values assigned directly below.
  for (const TKeyRow& r : kKeyRows) p.SetProperty(r.key, ProbeText(r));
  // Fields whose keys only read, and the coupled ones the last setter left in step.
  p.FILENAME = "/tmp/caf\xc3\xa9.tif", p.FILETYPE = 4097, p.TIFF_IMAGECOUNT = 11, p.GIF_IMAGECOUNT = 12;
  p.PSD_HASPREMULTIPLIEDALPHA = true;
  // Plain field writes bypass the coupling between the indexes. Each gets its own number, so two
  // that are swapped or merged in the stream show up.
  p.TIFF_IMAGEINDEX = 21, p.DCX_IMAGEINDEX = 22, p.GIF_IMAGEINDEX = 23, p.ICO_IMAGEINDEX = 24;
  p.GIF_DISPOSAL = 3;
  p.COLORMAP = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  p.ICO_IMAGESIZES[1] = {32, 32}, p.ICO_IMAGEBITS[1] = 24;
  p.JPEG_MARKERS.AddMarker(0xFE, "note", 4);
  p.IPTC_RECORDS.AddBufferItem(2, 120, "caption", 7);
  p.DICOM_TAGLIST.AddTag(0x0010, 0x0010, "PN", "Doe^Jane");
  // The empty second string checks that a blank entry survives and still counts.
  p.GIF_COMMENTTEXTS = {"gif"}, p.PXM_COMMENTTEXTS = {"pxm", ""};
  p.PNG_TEXTKEYWORDS = {"Title"}, p.PNG_TEXTSTRINGS = {"text"};
  p.GetDefaultICCProfile()->LoadSRGB();
}

// Compares lists and arrays by their contents, though for JPEG markers just the count and for IPTC
// and DICOM the count and first entry. A failed ASSERT here leaves this function but not the
// calling test, which runs on.
void ExpectSameLists(TIOParamsVals& a, TIOParamsVals& b) {
  EXPECT_EQ(a.COLORMAP.size(), b.COLORMAP.size());
  // The form with four iterators compares lengths too, so palettes of different sizes give a
  // failure and no read past the shorter one.
  EXPECT_TRUE(std::equal(a.COLORMAP.begin(), a.COLORMAP.end(), b.COLORMAP.begin(), b.COLORMAP.end()));
  EXPECT_EQ(a.GIF_DISPOSAL, b.GIF_DISPOSAL);
  EXPECT_EQ(0, std::memcmp(a.ICO_IMAGESIZES, b.ICO_IMAGESIZES, sizeof a.ICO_IMAGESIZES));
  EXPECT_EQ(0, std::memcmp(a.ICO_IMAGEBITS, b.ICO_IMAGEBITS, sizeof a.ICO_IMAGEBITS));
  ASSERT_EQ(a.JPEG_MARKERS.Count(), b.JPEG_MARKERS.Count());
  ASSERT_EQ(a.IPTC_RECORDS.Count(), b.IPTC_RECORDS.Count());
  if (a.IPTC_RECORDS.Count()) {
    EXPECT_EQ(a.IPTC_RECORDS.GetStringItem(0), b.IPTC_RECORDS.GetStringItem(0));
  }
  ASSERT_EQ(a.DICOM_TAGLIST.Count(), b.DICOM_TAGLIST.Count());
  if (a.DICOM_TAGLIST.Count()) {
    EXPECT_EQ(a.DICOM_TAGLIST.GetTag(0).Data, b.DICOM_TAGLIST.GetTag(0).Data);
  }
  EXPECT_EQ(a.GIF_COMMENTTEXTS, b.GIF_COMMENTTEXTS);
  EXPECT_EQ(a.PXM_COMMENTTEXTS, b.PXM_COMMENTTEXTS);
  EXPECT_EQ(a.PNG_TEXTKEYWORDS, b.PNG_TEXTKEYWORDS);
  EXPECT_EQ(a.PNG_TEXTSTRINGS, b.PNG_TEXTSTRINGS);
}

// The record is not const because saving can create its missing profiles and annotation object.
std::vector<uint8_t> Save(TIOParamsVals& p) {
  TMemoryStream s;
  p.SaveToStream(s);
  return s.TakeBytes();
}

// A stream of an old version, written element by element as the version had them.
class OldStream {
public:
  // The version number leads the stream, so it is written on construction, before any element. Use
  // one object for one Build, since a second call would append elements without a new version
  // number.
  explicit OldStream(int32_t version) : V(version) { Int(version); }
  void Int(int32_t v) { S.WriteValue(v); }
  void Byte(uint8_t v) { S.WriteValue(v); }
  void RGB(uint8_t b, uint8_t g, uint8_t r) { Byte(b), Byte(g), Byte(r); }
  void Str(const std::string& t) { IEWriteStrToStream(S, t); }
  // Elements present in every version up to 5, with recognisable values.
  std::vector<uint8_t> Build() {
    Str("old.pcx");
    // The file type took one byte before version 2 and four bytes since. A wrong width here would
    // shift everything that follows.
    if (V >= 2) Int(4); else Byte(4);
    for (int32_t v : {8, 1, 100, 50, 72, 96}) Int(v);
    Int(1), RGB(9, 8, 7);  // one palette entry
    Byte(5), Int(2), Byte(1), Int(2), Int(3), Int(4);  // TIFF compression .. positions
    Str("doc"), Str("desc"), Str("page"), Int(1), Int(3);
    if (V >= 4) Int(6);  // TIFF_IMAGECOUNT
    Str("GIF87a"), Int(1), Int(2), Int(3), Int(4), Byte(1), RGB(1, 2, 3), Byte(1), Int(5), Int(6), RGB(4, 5, 6), Int(7);
    if (V >= 4) Int(8);  // GIF_IMAGECOUNT
    Byte(1), Int(55), Byte(2), Byte(1), Int(10), Byte(1);
    if (V >= 1) Byte(3);  // JPEG_SCALE
    if (V >= 4) TIEMarkerList().SaveToStream(S);
    Int(10), Byte(0), Byte(2), Byte(1);  // PCX and BMP
    // Version 0 has two numbers here and two more below, where later versions have the icon index
    // and then three others. The values 77 and 88 are easy to spot if a loader takes them for real
    // fields.
    if (V >= 1) Int(2); else Int(77), Int(88);  // icon index, or two numbers of version 0
    if (V >= 3) RGB(1, 1, 1);
    if (V >= 1) Int(3), Int(4), Int(5); else Int(77), Int(88);
    if (V >= 3) RGB(2, 2, 2);
    Byte(1), RGB(3, 3, 3), Byte(2), Int(9);  // PNG
    // The literals with a decimal point are written as eight-byte doubles. The last of them, 1.8,
    // is what the test expects in TGA_GAMMA.
    if (V >= 3) Int(1), Int(2), Byte(0), Str("d"), Str("a"), S.WriteValue(2.0), Str("n"), RGB(4, 4, 4),
        S.WriteValue(1.5), S.WriteValue(1.8), Byte(1);
    if (V >= 4) TIEIPTCInfoList().SaveToStream(S);
    if (V >= 5) IEWriteStringsToStream(S, {"P3 comment"});
    return S.TakeBytes();
  }

private:
  int32_t V;
  TMemoryStream S;
};

}  // namespace

TEST(ParamsStream, RoundTripIntoAFreshRecord) {
  TIOParamsVals p;
  FillRecord(p);
  auto bytes = Save(p);
  TIOParamsVals q;
  TMemoryStream s(bytes);
  // Four foreign bytes are added behind the record. Loading must stop exactly at the old end, so
  // that a record can sit inside a larger stream.
  s.Seek(0, soEnd);
  s.WriteValue<uint32_t>(0xDEADBEEF);  // what follows stays unread
  s.Position(0);
  q.LoadFromStream(s);
  EXPECT_EQ(s.Position(), static_cast<int64_t>(bytes.size()));

  const auto before = AllKeys(p), after = AllKeys(q);
  TIOParamsVals fresh;
  const auto freshKeys = AllKeys(fresh);
  for (const TKeyRow& r : kKeyRows) {
    if (std::string(r.key).rfind("EXIF_", 0) == 0) continue;
    // Streamed keys must match the source, and the others must match a record that was never
    // loaded. This also catches a key that is loaded although it should not be.
    EXPECT_EQ(after.at(r.key), Streamed(r.key) ? before.at(r.key) : freshKeys.at(r.key)) << r.key;
  }
  // The stream sets the six indexes each alone (no coupling).
  EXPECT_EQ(q.TIFF_IMAGEINDEX, 21);
  EXPECT_EQ(q.ICO_IMAGEINDEX, 24);
  // This index was not overwritten in FillRecord and holds what the key setters left, so it is
  // compared with the source and not with a number.
  EXPECT_EQ(q.CUR_IMAGEINDEX, p.CUR_IMAGEINDEX);
  ExpectSameLists(p, q);
  ASSERT_TRUE(q.ICC_DEFAULT && q.ICC_OUTPUT && q.ICC_INPUT);
  EXPECT_TRUE(q.ICC_DEFAULT->IsValid());
  EXPECT_EQ(q.FILENAME, "/tmp/caf\xc3\xa9.tif");

  // Saving again gives the same bytes.
  EXPECT_EQ(Save(q), bytes);
}

TEST(ParamsStream, SavingMakesTheProfilesAndTheAnnotationObject) {
  TIOParamsVals p;
  // The profiles and the annotation object are made on demand, so a new record has none of them.
  EXPECT_FALSE(p.ICC_INPUT || p.ICC_OUTPUT || p.ICC_DEFAULT || p.IMAGINGANNOTATIONS);
  const auto bytes = Save(p);
  ASSERT_TRUE(p.ICC_INPUT && p.ICC_OUTPUT && p.ICC_DEFAULT && p.IMAGINGANNOTATIONS);
  EXPECT_TRUE(p.ICC_OUTPUT->IsValid());
  // The input profile is created by saving but has no valid content, unlike the output profile.
  EXPECT_FALSE(p.ICC_INPUT->IsValid());

  // The output profile is stored as sRGB: a record loaded from the stream converts to sRGB.
  TIOParamsVals q;
  TMemoryStream s(bytes);
  q.LoadFromStream(s);
  ASSERT_TRUE(q.ICC_OUTPUT);
  EXPECT_TRUE(q.ICC_OUTPUT->IsValid());
  EXPECT_EQ(q.ICC_OUTPUT->GetRawLength(), p.ICC_OUTPUT->GetRawLength());
  EXPECT_TRUE(q.IMAGINGANNOTATIONS);
  // Version, the EXIF block (a TIFF of one directory), then FILENAME.
  int32_t head[2];
  // The first eight bytes are two 32-bit numbers, the version and the length of the EXIF block.
  // The block itself starts at offset 8 with the TIFF mark for little-endian order.
  std::memcpy(head, bytes.data(), sizeof head);
  EXPECT_EQ(head[0], 44);
  ASSERT_GT(head[1], 8);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "II*\0", 4), 0);
  int32_t fileNameLength;
  // The file name's length follows the EXIF block directly, at 8 + head[1]. That offset need not
  // be aligned, so it is copied out and not read through a cast pointer. An empty name is stored
  // as length 0.
  std::memcpy(&fileNameLength, bytes.data() + 8 + head[1], 4);
  EXPECT_EQ(fileNameLength, 0);
}

TEST(ParamsStream, OlderVersionsReadTheirElementsOnly) {
  // These are the two ends of the range that Build can write: 0 takes each old branch, 5 each
  // newer one.
  for (int32_t version : {0, 5}) {
    SCOPED_TRACE(version);
    TIOParamsVals p;
    // The presets differ from what the streams hold, so a kept value can be told from a loaded
    // one.
    p.PS_TITLE = "kept", p.DCX_IMAGEINDEX = 9, p.RAW_GAMMA = 0.7, p.PXM_COMMENTTEXTS = {"old"};
    p.ICO_IMAGEINDEX = 5, p.CUR_XHOTSPOT = 6, p.ICO_BACKGROUND = TRGB{0, 0, 0};
    TMemoryStream s(OldStream(version).Build());
    p.LoadFromStream(s);
    // Ending exactly at the end shows that each element was read with the width it had in that
    // version.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(p.FILENAME, "old.pcx");
    EXPECT_EQ(p.FILETYPE, 4);
    EXPECT_EQ(p.DPIY, 96);
    ASSERT_EQ(p.COLORMAPCOUNT(), 1);
    EXPECT_EQ(p.COLORMAP[0], (TRGB{9, 8, 7}));
    EXPECT_EQ(p.TIFF_PAGENAME, "page");
    EXPECT_EQ(p.GIF_VERSION, "GIF87a");
    EXPECT_EQ(p.JPEG_QUALITY, 55);
    EXPECT_EQ(p.PNG_COMPRESSION, 9);
    // Elements of later versions keep the record's values.
    EXPECT_EQ(p.PS_TITLE, "kept");
    EXPECT_EQ(p.DCX_IMAGEINDEX, 9);
    EXPECT_EQ(p.RAW_GAMMA, 0.7);
    EXPECT_FALSE(p.ICC_INPUT);
    if (version == 0) {
      // The 77 and 88 of version 0 are read and dropped, and the presets 5 and 6 are reset to 0.
      EXPECT_EQ(p.ICO_IMAGEINDEX, 0);
      EXPECT_EQ(p.CUR_IMAGEINDEX, 0);
      EXPECT_EQ(p.CUR_XHOTSPOT, 0);
      EXPECT_EQ(p.CUR_YHOTSPOT, 0);
      EXPECT_EQ(p.ICO_BACKGROUND, (TRGB{0, 0, 0}));
      EXPECT_EQ(p.PXM_COMMENTTEXTS, std::vector<std::string>{"old"});
      EXPECT_EQ(p.JPEG_SCALE, 1);
    } else {
      EXPECT_EQ(p.ICO_IMAGEINDEX, 2);
      // The three numbers after the icon colour are 3, 4 and 5, and the horizontal hotspot is the
      // second.
      EXPECT_EQ(p.CUR_XHOTSPOT, 4);
      EXPECT_EQ(p.ICO_BACKGROUND, (TRGB{1, 1, 1}));
      EXPECT_EQ(p.TGA_GAMMA, 1.8);
      EXPECT_EQ(p.TIFF_IMAGECOUNT, 6);
      // Loading replaces the list: the preset "old" is gone and not merely followed by the new
      // comment.
      EXPECT_EQ(p.PXM_COMMENTTEXTS, std::vector<std::string>{"P3 comment"});
      EXPECT_EQ(p.JPEG_SCALE, 3);
    }
  }
}

TEST(ParamsStream, DamagedStreamsFailAndLeaveTheRecord) {
  TIOParamsVals source;
  FillRecord(source);
  const auto bytes = Save(source);

  TIOParamsVals p;
  p.JPEG_QUALITY = 33, p.COLORMAP = {TRGB{7, 7, 7}}, p.PXM_COMMENTTEXTS = {"mine"};
  p.GetInputICCProfile()->LoadSRGB();
  const auto keys = AllKeys(p);
  // The same record takes every damaged stream in turn, so anything a failed load leaves behind
  // also shows in the later checks. The input profile is checked because loading must not drop or
  // replace owned objects before it is sure to succeed.
  auto expectUnchanged = [&](const std::vector<uint8_t>& stream, const std::string& what) {
    TMemoryStream s(stream);
    EXPECT_THROW(p.LoadFromStream(s), EStreamError) << what;
    EXPECT_EQ(AllKeys(p), keys) << what;
    EXPECT_EQ(p.COLORMAPCOUNT(), 1) << what;
    EXPECT_EQ(p.PXM_COMMENTTEXTS, std::vector<std::string>{"mine"}) << what;
    EXPECT_TRUE(p.ICC_INPUT && p.ICC_INPUT->IsValid()) << what;
  };
  // Tries every length up to 200 bytes, where the header fields lie close together, then every
  // 97th to keep the run short. The full length is never reached, so each piece is really
  // incomplete.
  for (size_t cut = 0; cut < bytes.size(); cut += (cut < 200 ? 1 : 97))
    expectUnchanged(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)),
                    "cut at " + std::to_string(cut));

  // Counts and lengths that the stream cannot back.
  int32_t exifLength;
  std::memcpy(&exifLength, bytes.data() + 4, 4);
  // The offset skips the version and the EXIF length, four bytes each, and then the block itself.
  const size_t fileNameAt = 8 + static_cast<size_t>(exifLength);
  const size_t afterFileName = fileNameAt + 4 + source.FILENAME.size();
  // Between the name and the palette count lie the file type and six more numbers, 4 + 24 bytes.
  // The name here has 14 bytes, so the count is at fileNameAt + 4 + 14 + 28, or fileNameAt + 46. A
  // new element before the palette would move this offset.
  const size_t colorMapCount = afterFileName + 4 + 6 * 4;
  struct {
    size_t at;
    int32_t value;
  } patches[] = {
      {4, -1},                       // EXIF block length
      {4, 0x7FFFFFFF},
      {fileNameAt, -2},              // FILENAME length
      {fileNameAt, 0x7FFFFFF0},
      {colorMapCount, 0x7FFFFFFF},  // palette entries
  };
  for (const auto& patch : patches) {
    // Each patch starts from a clean copy, so one damaged value is tested at a time.
    auto damaged = bytes;
    std::memcpy(&damaged[patch.at], &patch.value, 4);
    expectUnchanged(damaged, "value " + std::to_string(patch.value) + " at " + std::to_string(patch.at));
  }
  auto negativeVersion = bytes;
  const int32_t minusOne = -1;
  std::memcpy(negativeVersion.data(), &minusOne, 4);
  expectUnchanged(negativeVersion, "version -1");
}

TEST(ParamsStream, FileForm) {
  const std::string name = testing::TempDir() + "swgif.ini";
  TIOParamsVals p;
  p.GIF_INTERLACED = true, p.GIF_VERSION = "GIF87a";
  p.SaveToFile(name);
  TIOParamsVals q;
  q.LoadFromFile(name);
  EXPECT_TRUE(q.GIF_INTERLACED);
  EXPECT_EQ(q.GIF_VERSION, "GIF87a");
  EXPECT_THROW(q.LoadFromFile(name + ".missing"), EFOpenError);
  EXPECT_THROW(p.SaveToFile(testing::TempDir() + "no/such/folder/p.ini"), Exception);

  // A damaged preset file fails and keeps what the record had; the file on disk stays.
  const auto good = ReadFileBytes(name);
  // Keeps just the first 40 bytes, so the file opens normally and the failure comes while reading.
  // The interlace flag checked below is still the one from the earlier load.
  WriteFileBytesAtomic(name, good.data(), 40);
  EXPECT_THROW(q.LoadFromFile(name), EReadError);
  EXPECT_TRUE(q.GIF_INTERLACED);
}

TEST(ParamsStream, AssignFollowsTheSetters) {
  TIOParamsVals source;
  source.COLORMAP.assign(16, TRGB{1, 2, 3});
  source.COLORMAP[15] = TRGB{9, 9, 9};
  // The two indexes disagree on purpose. Assign goes through the coupled setters, each of which
  // writes all six, so the last one run, the cursor's 0, wins over the 2.
  source.TIFF_IMAGEINDEX = 2;
  source.CUR_IMAGEINDEX = 0;
  // The pairs here disagree too. The TIFF orientation 6 must replace the EXIF 3, and the EXIF
  // thumbnail flag must turn GETTHUMBNAIL on in the copy.
  source.TIFF_ORIENTATION = 6, source.EXIF_ORIENTATION = 3;
  source.JPEG_GETEXIFTHUMBNAIL = true, source.GETTHUMBNAIL = false;
  source.SetDpiX(200);
  // Set after SetDpiX so that it stays at 200.5 beside a DPI of 200. The copy must keep both, not
  // a resolution derived from the DPI.
  source.EXIF_XRESOLUTION = 200.5;
  source.MEDIAFILE_FRAMECOUNT = 50, source.JPEG_WARNINGCODE = 3;
  source.SetEXIF_FNumber(4);
  source.JPEG_MARKERS.AddMarker(0xE2, "icc", 3);
  source.GetDefaultICCProfile()->LoadSRGB();
  source.PDF_TITLE = "t";

  TIOParamsVals dest;
  // The destination starts with objects that the source lacks. Assign treats them differently: the
  // thumbnail stays, while the annotations and the input profile are removed.
  dest.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
  dest.GetImagingAnnot()->AddObject();
  dest.GetInputICCProfile()->LoadSRGB();
  dest.MEDIAFILE_FRAMECOUNT = 7;
  dest.Assign(source);

  EXPECT_EQ(dest.COLORMAPCOUNT(), 16);
  EXPECT_EQ(dest.COLORMAP[15], (TRGB{9, 9, 9}));
  for (int32_t v : {dest.IMAGEINDEX, dest.TIFF_IMAGEINDEX, dest.DCX_IMAGEINDEX, dest.GIF_IMAGEINDEX,
                    dest.ICO_IMAGEINDEX, dest.CUR_IMAGEINDEX})
    EXPECT_EQ(v, 0);  // all six end as the source's cursor index
  EXPECT_EQ(dest.EXIF_ORIENTATION, 6);
  EXPECT_TRUE(dest.GETTHUMBNAIL);
  EXPECT_EQ(dest.DPIX, 200);
  EXPECT_EQ(dest.EXIF_XRESOLUTION, 200.5);
  EXPECT_EQ(dest.MEDIAFILE_FRAMECOUNT, 7);  // not copied
  EXPECT_EQ(dest.JPEG_WARNINGCODE, 0);
  EXPECT_EQ(dest.EXIF_TAGLIST, source.EXIF_TAGLIST);
  EXPECT_EQ(dest.JPEG_MARKERS.Count(), 1);
  EXPECT_EQ(dest.PDF_TITLE, "t");
  EXPECT_TRUE(dest.EXIF_THUMBNAIL);  // the source has none: the destination's stays
  EXPECT_FALSE(dest.IMAGINGANNOTATIONS);
  EXPECT_FALSE(dest.ICC_INPUT);
  ASSERT_TRUE(dest.ICC_DEFAULT);
  // Each record owns its profile, so the pointers must differ. A shared one would be freed twice.
  EXPECT_NE(dest.ICC_DEFAULT.get(), source.ICC_DEFAULT.get());
  EXPECT_TRUE(dest.ICC_DEFAULT->IsValid());

  // Copies are separate from the source.
  source.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(3, 1, ie24RGB);
  source.GetImagingAnnot()->AddObject().Text = "note";
  // Now the source has both objects, so the old 2 by 2 thumbnail is replaced by a copy 3 wide.
  dest.Assign(source);
  ASSERT_TRUE(dest.EXIF_THUMBNAIL && dest.IMAGINGANNOTATIONS);
  EXPECT_NE(dest.EXIF_THUMBNAIL.get(), source.EXIF_THUMBNAIL.get());
  EXPECT_EQ(dest.EXIF_THUMBNAIL->GetWidth(), 3);
  source.IMAGINGANNOTATIONS->GetObject(0).Text = "changed";
  EXPECT_EQ(dest.IMAGINGANNOTATIONS->GetObject(0).Text, "note");
}

TEST(ParamsStream, AssignSaveOptionsCopiesOnlyTheSavingOptions) {
  TIOParamsVals source, dest;
  // These fields describe the image or document and must keep the destination's values. The next
  // line has options that must be copied.
  source.WIDTH = 10, source.DPIX = 10, source.PDF_TITLE = "src", source.PS_PAPERWIDTH = 100;
  source.PDF_COMPRESSION = 4, source.JPEG_QUALITY = 95, source.TIFF_COMPRESSION = 9, source.J2000_RATE = 0.125;
  source.TIFF_ORIENTATION = 3, source.TGA_COMPRESSED = false, source.GIF_TRANSPARENT = true;
  source.TIFF_LZWCOMPRESS = TIFFLZWCompress, source.GIF_LZWDECOMPRESS = GIFLZWDecompress;
  dest.WIDTH = 20, dest.DPIX = 20, dest.PDF_TITLE = "dst", dest.PS_PAPERWIDTH = 200;
  // Cleared first, because otherwise the checks below would pass even if the coders were not
  // copied.
  dest.TIFF_LZWCOMPRESS = nullptr, dest.GIF_LZWDECOMPRESS = nullptr;  // new records hold the library's coders
  dest.AssignSaveOptions(source);
  EXPECT_EQ(dest.TIFF_LZWCOMPRESS, &TIFFLZWCompress);
  EXPECT_EQ(dest.GIF_LZWDECOMPRESS, &GIFLZWDecompress);
  EXPECT_EQ(dest.WIDTH, 20);
  EXPECT_EQ(dest.DPIX, 20);
  EXPECT_EQ(dest.PDF_TITLE, "dst");
  EXPECT_EQ(dest.PS_PAPERWIDTH, 200);
  EXPECT_FALSE(dest.GIF_TRANSPARENT);
  EXPECT_EQ(dest.PDF_COMPRESSION, 4);
  EXPECT_EQ(dest.JPEG_QUALITY, 95);
  EXPECT_EQ(dest.TIFF_COMPRESSION, 9);
  EXPECT_EQ(dest.J2000_RATE, 0.125);
  EXPECT_FALSE(dest.TGA_COMPRESSED);
  EXPECT_EQ(dest.EXIF_ORIENTATION, 3);  // through the orientation setter
}

TEST(ParamsStream, FileTypeDescription) {
  auto* const saved = IEFileTypeCaption;
  IEFileTypeCaption = [](int32_t type) -> std::string {
    switch (type) {
      case 1: return "TIFF Bitmap (TIF)";
      case 3: return "JPEG Bitmap (JPG)";
      case 20: return "Camera RAW (CRW)";
      default: return "";
    }
  };
  TIOParamsVals p;
  // The setters are plain function pointers, so the lambdas in the table cannot capture anything.
  struct {
    int32_t type;
    void (*set)(TIOParamsVals&);
    const char* text;
  } cases[] = {
      {1, [](TIOParamsVals& q) { q.TIFF_COMPRESSION = 5; }, "TIFF Bitmap (TIF) LZW"},
      {1, [](TIOParamsVals& q) { q.TIFF_COMPRESSION = 11; }, "TIFF Bitmap (TIF)"},
      {3, [](TIOParamsVals& q) { q.JPEG_COLORSPACE = 2; }, "JPEG Bitmap (JPG) YCbCr"},
      {3, [](TIOParamsVals& q) { q.JPEG_COLORSPACE = 0; }, "JPEG Bitmap (JPG)"},
      {20, [](TIOParamsVals& q) { q.RAW_CAMERA = ""; }, "Camera RAW (CRW) ()"},
      {0, [](TIOParamsVals&) {}, ""},
      {2, [](TIOParamsVals& q) { q.GIF_INTERLACED = true; }, " Interlaced"},
      {4, [](TIOParamsVals& q) { q.PCX_COMPRESSION = 0; }, " Uncompressed"},
      {5, [](TIOParamsVals& q) { q.BMP_VERSION = 3; }, " OS/2 v.2"},
      {5, [](TIOParamsVals& q) { q.BMP_VERSION = 9; }, ""},
      {11, [](TIOParamsVals& q) { q.TGA_COMPRESSED = true; }, " Compressed"},
      {14, [](TIOParamsVals& q) { q.J2000_COLORSPACE = 0; }, " Gray level"},
  };
  // One record serves all cases, and fields set by earlier ones remain. FILETYPE picks which field
  // adds the suffix, so each case sets the field it depends on. A type without a caption gives the
  // suffix alone, with its leading space, and BMP version 9 adds nothing.
  for (const auto& c : cases) {
    p.FILETYPE = c.type;
    c.set(p);
    EXPECT_EQ(p.GetFileTypeStr(), c.text) << c.type;
    EXPECT_EQ(p.GetProperty("FILETYPESTR"), c.text);
  }
  IEFileTypeCaption = saved;
}

}  // namespace io_params_stream_test
