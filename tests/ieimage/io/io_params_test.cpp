/*
 * Checks the parameter record TIOParamsVals from three sides: text keys through GetProperty and
 * SetProperty, typed setters, and the resets. The first test walks the kKeyRows table, which gives
 * a default, a probe value, a read-only mark and a reset class for a key, so a change to the
 * record has to agree with that table. The later tests cover what a table cannot show: text
 * conversion, fields that change together, the EXIF_TAGLIST kept by setters, and the calls between
 * record and owner. Steps inside a test often share one record, so their order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ioparams.h"
#include "io_params_keys.h"

namespace io_params_test {

namespace {

// An I/O object as the record sees it: a bitmap size, an abort flag, a view.
class FakeOwner : public TIOParamsOwner {
public:
  // The size is written only when there is a bitmap; on false the caller's width and height keep
  // what they held.
  bool GetBitmapSize(int& width, int& height) override {
    if (!hasBitmap) return false;
    width = 640, height = 480;
    return true;
  }
  // Returns a reference, so that the record can write the owner's flag and not only read it.
  bool& AbortingFlag() override { return aborting; }
  void ViewDpiXChanged(int dpi) override { viewDpiX = dpi; }
  void ViewDpiYChanged(int dpi) override { viewDpiY = dpi; }
  bool hasBitmap = true;
  bool aborting = false;
  int viewDpiX = 0, viewDpiY = 0;
};

// Writes in table order, and read-only rows ignore the write. A later row may overwrite a field
// coupled to an earlier one, so the outcome is not simply the probe text of every row.
void SetAllKeys(TIOParamsVals& p) {
  for (const TKeyRow& r : kKeyRows) p.SetProperty(r.key, ProbeText(r));
}

// True for exactly one entry: a tag listed twice fails a positive check just as a missing one
// does.
bool HasTag(const TIOParamsVals& p, int32_t tag) {
  return std::count(p.EXIF_TAGLIST.begin(), p.EXIF_TAGLIST.end(), tag) == 1;
}

}  // namespace

TEST(Params, EveryKeyReadsAndWritesItsFieldWithTheDefaultsAndResetsOfTheTable) {
  // Guards the size of the table: 248 rows plus 4 keys outside it. A new key has to be added to
  // the table and counted here.
  ASSERT_EQ(std::size(kKeyRows) + 4, 252u);
  TIOParamsVals p;
  for (const TKeyRow& r : kKeyRows) EXPECT_EQ(p.GetProperty(r.key), DefaultText(r)) << r.key;

  int settable = 0;
  for (const TKeyRow& r : kKeyRows) {
    // Read just before the write and not once at the start, because an earlier row can change a
    // read-only field through a coupled key, as IMAGECOUNT does with TIFF_IMAGECOUNT.
    const std::string before = p.GetProperty(r.key);
    p.SetProperty(r.key, ProbeText(r));
    EXPECT_EQ(p.GetProperty(r.key), r.readOnly ? before : ProbeText(r)) << r.key;
    settable += !r.readOnly;
  }
  // 243 rows are writable, which leaves 5 of the 248 read-only.
  EXPECT_EQ(settable + 2, 245);  // ABORTING and COLORMAPITEMn are settable too

  // The resets nest: each one clears the classes of the one before and one more. A row with any
  // other class must survive all three.
  struct {
    const char* name;
    void (TIOParamsVals::*reset)();
    std::string cleared;  // reset classes the operation clears
  } resets[] = {
      {"ResetEXIF", &TIOParamsVals::ResetEXIF, "E"},
      {"ResetInfo", &TIOParamsVals::ResetInfo, "EI"},
      {"SetDefaultParams", &TIOParamsVals::SetDefaultParams, "EID"},
  };
  for (const auto& reset : resets) {
    TIOParamsVals q;
    SetAllKeys(q);
    // The snapshot holds what the record really contains after the coupled writes; comparing with
    // ProbeText would fail for fields that another row has overwritten.
    const auto before = AllKeys(q);
    (q.*reset.reset)();
    for (const TKeyRow& r : kKeyRows) {
      // The record q has no owner, so SetDefaultParams has no bitmap size or resolution to take
      // over, and the defaults of the table hold.
      const bool cleared = reset.cleared.find(r.reset) != std::string::npos;
      EXPECT_EQ(q.GetProperty(r.key), cleared ? DefaultText(r) : before.at(r.key)) << reset.name << " " << r.key;
    }
  }
}

TEST(Params, KeyMatchingAndTextForms) {
  TIOParamsVals p;
  // Keys match without regard to case. A trailing space makes a different key, while a trailing
  // tab is dropped as a control character.
  EXPECT_EQ(p.GetProperty("jpeg_quality"), "80");
  EXPECT_EQ(p.GetProperty("JPEG_QUALITY "), "INVALID PROPERTY");
  EXPECT_EQ(p.GetProperty("JPEG_QUALITY\t"), "80");
  EXPECT_EQ(p.GetProperty("JPEG_ORIGINALWIDTH"), p.GetProperty("ORIGINALWIDTH"));
  // The name of a field is not enough to make a key: lists such as JPEG_MARKERS have none, and
  // array elements need an index within range, so EXIF_WHITEPOINT1 is a key and EXIF_WHITEPOINT2
  // is not.
  for (const char* notKey : {"GIF_DISPOSAL", "JPEG_MARKERS", "EXIF_PRIMARYCHROMATICITIES0", "EXIF_WHITEPOINT",
                             "EXIF_WHITEPOINT2", "TIFF_LZWDECOMPRESS", "COLORMAP", "OWNERIO", ""})
    EXPECT_EQ(p.GetProperty(notKey), "INVALID PROPERTY") << notKey;
  p.SetProperty("NO_SUCH_KEY", "1");  // ignored

  // The rows run in order on one record. The date 2023-02-29 reads back as 2024-02-29 only because
  // the row before stored that, and the last TGA_DATE row leaves the 0 checked after the loop.
  // Parts of a colour wrap like byte fields: 300 - 256 = 44.
  struct {
    const char* key;
    const char* value;
    const char* read;
  } cases[] = {
      {"TIFF_COMPRESSION", "261", "5"},  // low 8 bits of a byte field
      {"GIF_TRANSPARENT", "yes", "0"},
      {"GIF_TRANSPARENT", "t", "1"},
      {"GIF_TRANSPARENT", "True", "1"},
      {"ICO_BACKGROUND", " 10 , 20 , 300 ", "10,20,44"},
      {"ICO_BACKGROUND", "10,x", "10,0,0"},  // missing or unreadable parts: 0
      {"J2000_RATE", "0,5", "0.5"},
      {"J2000_RATE", "2.25", "2.25"},
      {"J2000_RATE", "1e-7", "1e-07"},
      {"JPEG_QUALITY", "-12", "-12"},
      {"JPEG_QUALITY", "99999999999", "0"},  // not a 32-bit number: the fallback
      {"EXIF_XPTITLE", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"TGA_DATE", "2024-02-29", "2024-02-29"},
      {"TGA_DATE", "2023-02-29", "2024-02-29"},  // no such date: unchanged
      {"TGA_DATE", "1899-12-30", "1899-12-30"},
      // Fallbacks of numbers that are no numbers.
      {"BITSPERSAMPLE", "x", "8"},
      {"SAMPLESPERPIXEL", "x", "3"},
      {"WIDTH", "x", "1"},
      {"TIFF_BYTEORDER", "x", "1"},
      {"TIFF_GETTILE", "x", "-1"},
      {"PNG_COMPRESSION", "x", "1"},
      {"BMPRAW_ROWALIGN", "x", "8"},
      {"EXIF_EXPOSURETIME", "x", "0"},
      {"EXIF_BRIGHTNESSVALUE", "x", "-1000"},
      {"EXIF_YCBCRPOSITIONING", "x", "0"},
      {"EXIF_XPRATING", "x", "-1"},
      {"HDP_IMAGEQUALITY", "x", "0.9"},
      {"PS_PAPERWIDTH", "x", "595"},
      {"PDF_PAPERHEIGHT", "x", "842"},
      {"GIF_XPOS", "x", "0"},
  };
  for (const auto& c : cases) {
    p.SetProperty(c.key, c.value);
    EXPECT_EQ(p.GetProperty(c.key), c.read) << c.key << " = " << c.value;
  }
  EXPECT_EQ(p.TGA_DATE, 0);  // 30 December 1899 is day 0

  // Control characters leave keys and values alike.
  p.SetProperty("\x01JPEG_QU\x7F" "ALITY", "6\n1");
  // The newline inside the value is dropped, which joins 6 and 1 to 61. The key literal above is
  // split because a hex escape would otherwise take in the A that follows it.
  EXPECT_EQ(p.JPEG_QUALITY, 61);
  // Read-only keys.
  for (const char* key : {"FILETYPE", "TIFF_IMAGECOUNT", "GIF_IMAGECOUNT", "FILENAME", "PSD_HASPREMULTIPLIEDALPHA",
                          "COLORMAPCOUNT", "FILETYPESTR"}) {
    const std::string before = p.GetProperty(key);
    p.SetProperty(key, "3");
    EXPECT_EQ(p.GetProperty(key), before) << key;
  }
}

TEST(Params, CoupledKeysAndSetters) {
  TIOParamsVals p;
  // A write to one format's index reaches the common field and the other formats too.
  p.SetProperty("GIF_IMAGEINDEX", "3");
  for (int32_t v : {p.IMAGEINDEX, p.TIFF_IMAGEINDEX, p.DCX_IMAGEINDEX, p.GIF_IMAGEINDEX, p.ICO_IMAGEINDEX,
                    p.CUR_IMAGEINDEX})
    EXPECT_EQ(v, 3);
  // The common count spreads to the format counts, among them TIFF_IMAGECOUNT and GIF_IMAGECOUNT,
  // which cannot be written by their own keys.
  p.SetProperty("IMAGECOUNT", "9");
  for (int32_t v : {p.IMAGECOUNT, p.TIFF_IMAGECOUNT, p.AVI_FRAMECOUNT, p.GIF_IMAGECOUNT, p.MEDIAFILE_FRAMECOUNT})
    EXPECT_EQ(v, 9);
  p.SetProperty("AVI_FRAMECOUNT", "4");  // itself alone
  EXPECT_EQ(p.IMAGECOUNT, 9);
  EXPECT_EQ(p.AVI_FRAMECOUNT, 4);

  p.SetProperty("ENABLEADJUSTORIENTATION", "1");
  EXPECT_TRUE(p.TIFF_ENABLEADJUSTORIENTATION && p.JPEG_ENABLEADJUSTORIENTATION);
  // The coupling runs one way: the common switch sets both formats, but a format's own switch
  // changes nothing else.
  p.SetProperty("TIFF_ENABLEADJUSTORIENTATION", "0");
  EXPECT_TRUE(p.ENABLEADJUSTORIENTATION && p.JPEG_ENABLEADJUSTORIENTATION);

  p.SetProperty("GETTHUMBNAIL", "1");
  EXPECT_TRUE(p.JPEG_GETEXIFTHUMBNAIL && p.RAW_GETEXIFTHUMBNAIL);
  // Here the coupling also runs upwards: clearing the JPEG switch clears the common one but leaves
  // RAW alone.
  p.SetProperty("JPEG_GETEXIFTHUMBNAIL", "0");
  EXPECT_FALSE(p.GETTHUMBNAIL);
  EXPECT_TRUE(p.RAW_GETEXIFTHUMBNAIL);
  p.SetProperty("RAW_GETEXIFTHUMBNAIL", "0");
  p.SetProperty("ISRESOURCE", "1");
  EXPECT_FALSE(p.GETTHUMBNAIL);
  EXPECT_TRUE(p.ISRESOURCE);

  // The two orientations start out different, 1 and 0, and agree only once either of them has been
  // set.
  EXPECT_EQ(p.TIFF_ORIENTATION, 1);
  EXPECT_EQ(p.EXIF_ORIENTATION, 0);
  p.SetTIFF_Orientation(6);
  EXPECT_EQ(p.EXIF_ORIENTATION, 6);
  p.SetProperty("EXIF_ORIENTATION", "8");
  EXPECT_EQ(p.TIFF_ORIENTATION, 8);

  p.SetProperty("DPIX", "72");
  EXPECT_EQ(p.EXIF_XRESOLUTION, 72);
  // The whole-number DPI is cut towards zero while the EXIF value keeps its fraction. Passing 299
  // back from DPIX to the EXIF field would lose the .9.
  p.SetEXIF_XResolution(299.9);
  EXPECT_EQ(p.DPIX, 299);
  EXPECT_EQ(p.EXIF_XRESOLUTION, 299.9);
  p.SetProperty("EXIF_YRESOLUTION", "-2.5");
  EXPECT_EQ(p.DPIY, -2);
  // Converting a double beyond the int32_t range is undefined in C++, so the limit has to be
  // applied before the conversion.
  p.SetEXIF_YResolution(1e30);  // saturates, never wraps
  EXPECT_EQ(p.DPIY, INT32_MAX);
  // A resolution set as EXIF is listed (written back); one set as DPI is not.
  EXPECT_TRUE(HasTag(p, 282) && HasTag(p, 283));
  p.RemoveEXIFTag(282);
  p.RemoveEXIFTag(283);
  p.SetDpiX(96);
  EXPECT_FALSE(HasTag(p, 282));

  // EXIF values kept in EXIF_TAGLIST by their setters, never by a plain write.
  p.SetEXIF_FNumber(2.8);
  // The repeated call must not list the tag a second time; HasTag would then fail.
  p.SetEXIF_FNumber(2.8);
  EXPECT_TRUE(HasTag(p, 0x829D));
  // For this field -1 means absent, so the setter takes the tag off the list. The unreadable text
  // below ends the same way, because its fallback is -1.
  p.SetEXIF_FNumber(-1);
  EXPECT_FALSE(HasTag(p, 0x829D));
  p.SetProperty("EXIF_FNUMBER", "4");
  EXPECT_TRUE(HasTag(p, 0x829D));
  p.SetProperty("EXIF_FNUMBER", "x");
  EXPECT_EQ(p.EXIF_FNUMBER, -1);
  EXPECT_FALSE(HasTag(p, 0x829D));
  p.SetProperty("EXIF_EXPOSURETIME", "x");  // falls back to 0, a present value
  EXPECT_TRUE(HasTag(p, 0x829A));
  p.SetEXIF_CompressedBitsPerPixel(0);  // its absent value
  EXPECT_FALSE(HasTag(p, 0x9102));
  p.SetEXIF_MeteringMode(5);
  p.SetEXIF_ExifImageWidth(1);
  EXPECT_TRUE(HasTag(p, 0x9207) && HasTag(p, 0xA002));
  p.SetProperty("EXIF_EXPOSUREMODE", "2");  // no tag of its own
  p.EXIF_FLASH = 1;                          // a plain write leaves the list
  EXPECT_FALSE(HasTag(p, 0x9209));
  // The three are 0x829A, 0x9207 and 0xA002. The orientation set earlier added no entry.
  EXPECT_EQ(p.EXIF_TAGLIST.size(), 3u);
  p.AddEXIFTag(0x9209);
  p.AddEXIFTag(0x9209);
  // Together with the two additions above this shows that a new tag goes to the end, a repeated
  // one is ignored, and removal keeps the order of the rest.
  p.RemoveEXIFTag(0x829A);
  EXPECT_EQ(p.EXIF_TAGLIST, (std::vector<int32_t>{0x9207, 0xA002, 0x9209}));

  // Array elements: by key and by index; indexes outside the array read 0 and write nothing.
  p.SetProperty("EXIF_WHITEPOINT1", "0.3127");
  EXPECT_EQ(p.GetEXIF_WhitePoint(1), 0.3127);
  p.SetEXIF_ISOSpeedRatings(0, 400);
  EXPECT_EQ(p.GetProperty("EXIF_ISOSPEEDRATINGS0"), "400");
  p.SetEXIF_ReferenceBlackWhite(5, 255);
  EXPECT_EQ(p.EXIF_REFERENCEBLACKWHITE[5], 255);
  // Index 6 is the first past the six elements. Element 0 of the coefficients still reads its
  // default -1 below, so the write to index -1 was not moved to the nearest element.
  p.SetEXIF_PrimaryChromaticities(6, 1);
  p.SetEXIF_YCbCrCoefficients(-1, 1);
  EXPECT_EQ(p.GetEXIF_PrimaryChromaticities(6), 0);
  EXPECT_EQ(p.GetEXIF_YCbCrCoefficients(0), -1);
}

TEST(Params, OwnerPaletteAndAbortKeys) {
  // Declared before the record so that it outlives the pointer the record keeps.
  FakeOwner owner;
  TIOParamsVals p(&owner);
  EXPECT_EQ(p.WIDTH, 640);
  EXPECT_EQ(p.HEIGHT, 480);
  EXPECT_EQ(p.DPIX, IEDefaultDPIX);
  EXPECT_EQ(p.DPIY, 300);
  EXPECT_EQ(p.EXIF_XRESOLUTION, 0);  // the EXIF reset comes after the resolution
  EXPECT_EQ(owner.viewDpiX, 300);
  p.SetProperty("DPIY", "150");
  EXPECT_EQ(owner.viewDpiY, 150);

  // The record holds no abort flag of its own: this key reads and writes the owner's flag.
  EXPECT_EQ(p.GetProperty("ABORTING"), "0");
  p.SetProperty("ABORTING", "1");
  EXPECT_TRUE(owner.aborting);
  EXPECT_EQ(p.GetProperty("Aborting"), "1");

  owner.hasBitmap = false;
  // A value other than 640 shows whether the reset still writes a size.
  p.WIDTH = 5;
  p.SetDefaultParams();
  EXPECT_EQ(p.WIDTH, 5);  // no bitmap: the size stays

  TIOParamsVals alone;  // without an owner: size and resolution stay 0
  EXPECT_EQ(alone.DPIX, 0);
  EXPECT_EQ(alone.GetProperty("ABORTING"), "");
  // With no owner there is no flag to set; the write must simply do nothing.
  alone.SetProperty("ABORTING", "1");

  p.COLORMAP.assign(256, TRGB{});
  // TRGB lists blue, green, red, whereas the text form is red, green, blue, so {30, 20, 10} reads
  // as 10,20,30.
  p.COLORMAP[2] = TRGB{30, 20, 10};
  EXPECT_EQ(p.GetProperty("COLORMAPCOUNT"), "256");
  EXPECT_EQ(p.GetProperty("COLORMAPITEM2"), "10,20,30");
  EXPECT_EQ(p.GetProperty("COLORMAPITEMx"), "0,0,0");  // no number: entry 0
  p.SetProperty("colormapitem255", "1,2,3");
  EXPECT_EQ(p.COLORMAP[255], (TRGB{3, 2, 1}));
  EXPECT_EQ(p.GetProperty("COLORMAPITEM256"), "");
  EXPECT_EQ(p.GetProperty("COLORMAPITEM-1"), "");
  p.SetProperty("COLORMAPITEM256", "1,2,3");
  // Without a palette even entry 0 is out of range and reads as empty text.
  p.FreeColorMap();
  EXPECT_EQ(p.GetProperty("COLORMAPITEM0"), "");
}

// Runs the resets from the narrowest to the widest on one filled record, checking after each what
// went and what stayed.
TEST(Params, ResetsOfObjectsAndLists) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  p.CUR_XHOTSPOT = 5, p.CUR_YHOTSPOT = 7;
  p.JPEG_QUALITY = 55, p.TIFF_COMPRESSION = 5, p.PDF_TITLE = "title";
  p.XMP_INFO = "<x/>", p.TIFF_PAGENAME = "page", p.TGA_AUTHOR = "me";
  p.IPTC_RECORDS.AddBufferItem(2, 5, "t", 1);
  p.JPEG_MARKERS.AddMarker(0xFE, "comment", 7);
  // Lengths are passed because the data contain zero bytes: 4 letters, 2 zeros and 5 letters make
  // 11.
  p.JPEG_MARKERS.AddMarker(0xE1, "Exif\0\0first", 11);
  p.JPEG_MARKERS.AddMarker(0xE1, "Exif\0\0second", 12);
  p.GIF_COMMENTTEXTS = {"c"};
  p.PNG_TEXTKEYWORDS = {"k"}, p.PNG_TEXTSTRINGS = {"s"}, p.PXM_COMMENTTEXTS = {"p"};
  p.DICOM_TAGLIST.AddTag(8, 16, "CS", "x");
  p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(4, 4, ie24RGB);
  p.SetEXIF_Flash(1);
  // Neither value belongs to a reset; both are checked again after SetDefaultParams.
  p.MEDIAFILE_FRAMECOUNT = 12, p.JPEG_WARNINGTOT = 2;
  p.GetInputICCProfile()->LoadSRGB();
  p.GetImagingAnnot()->AddObject();

  p.ResetEXIF();  // only the first EXIF marker goes
  // An assertion that ends the test, since the reads by index below need both markers.
  ASSERT_EQ(p.JPEG_MARKERS.Count(), 2);
  EXPECT_EQ(p.JPEG_MARKERS.GetMarkerType(0), 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.JPEG_MARKERS.GetMarkerData(1)), 12),
            std::string("Exif\0\0second", 12));
  EXPECT_FALSE(p.EXIF_THUMBNAIL);
  EXPECT_TRUE(p.EXIF_TAGLIST.empty());
  EXPECT_EQ(p.IPTC_RECORDS.Count(), 1);

  p.ResetInfo();
  // Saving options and the PDF title outlast ResetInfo, which clears what describes the loaded
  // image.
  EXPECT_EQ(p.JPEG_QUALITY, 55);
  EXPECT_EQ(p.TIFF_COMPRESSION, 5);
  EXPECT_EQ(p.PDF_TITLE, "title");
  EXPECT_EQ(p.XMP_INFO, "");
  EXPECT_EQ(p.TIFF_PAGENAME, "");
  EXPECT_EQ(p.TGA_AUTHOR, "");
  EXPECT_EQ(p.IPTC_RECORDS.Count(), 0);
  EXPECT_EQ(p.JPEG_MARKERS.Count(), 0);
  EXPECT_TRUE(p.GIF_COMMENTTEXTS.empty() && p.PNG_TEXTKEYWORDS.empty() && p.PNG_TEXTSTRINGS.empty() &&
              p.PXM_COMMENTTEXTS.empty());
  EXPECT_EQ(p.DICOM_TAGLIST.Count(), 0);
  EXPECT_FALSE(p.ICC_INPUT);
  EXPECT_FALSE(p.IMAGINGANNOTATIONS);
  EXPECT_EQ(p.CUR_XHOTSPOT, 5);

  TIEICC* out = p.GetOutputICCProfile();
  EXPECT_TRUE(out->IsValid());  // made holding sRGB
  // The profile is made once and kept by the record. SetDefaultParams below drops it, so the
  // pointer must not be used after that.
  EXPECT_EQ(p.GetOutputICCProfile(), out);
  p.GetDefaultICCProfile();
  // Fills a slot that is empty by default, so that the reset has something to clear: only slot 0
  // keeps a size, 64 by 64 at 8 bits.
  p.ICO_IMAGESIZES[3] = {16, 16};
  p.SetDefaultParams();
  EXPECT_EQ(p.CUR_XHOTSPOT, 0);
  EXPECT_EQ(p.CUR_YHOTSPOT, 0);
  EXPECT_FALSE(p.ICC_OUTPUT || p.ICC_DEFAULT);
  EXPECT_EQ(p.MEDIAFILE_FRAMECOUNT, 12);
  EXPECT_EQ(p.JPEG_WARNINGTOT, 2);
  EXPECT_EQ(p.ICO_IMAGESIZES[0].Width, 64);
  EXPECT_EQ(p.ICO_IMAGESIZES[0].Height, 64);
  EXPECT_EQ(p.ICO_IMAGESIZES[3].Width, 0);
  EXPECT_EQ(p.ICO_IMAGEBITS[0], 8);
  EXPECT_EQ(p.ICO_IMAGEBITS[1], 0);
}

}  // namespace io_params_test
