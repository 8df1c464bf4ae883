// EXIF and XMP blocks: building and loading EXIF payloads with thumbnails,
// raw-file TIFF headers and their EXIF, XMP payloads, and turning images
// upright by their EXIF orientation.
#include <gtest/gtest.h>

#include <cstring>

#include "../codecs/tiff/codecs_tiff_testkit.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/meta/exif.h"

namespace meta_exif_test {

using namespace tiff_kit;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A picture of two gradients, so that turns and mirrors show.
void Asymmetric(TIEBitmap& b, int w, int h) {
  // The divisors w - 1 and h - 1 need both sides to be at least 2. Red runs from 0 to 255 across,
  // green from 0 to 255 down.
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), 100});
}

}  // namespace

TEST(ExifBlock, MarkersAreRecognisedByTheirFirstBytes) {
  EXPECT_TRUE(IEIsEXIFMarker("Exif\0\0", 6));
  // The first zero after the four letters decides: five bytes are enough, while four letters
  // alone, or a letter in place of the zero, are not.
  EXPECT_TRUE(IEIsEXIFMarker("Exif\0", 5));
  EXPECT_FALSE(IEIsEXIFMarker("Exif", 4));
  EXPECT_FALSE(IEIsEXIFMarker("Exifx\0", 6));
  TIOParamsVals p;
  p.EXIF_MAKE = "kept";
  // The explicit length of 10 keeps the embedded zeros, which a plain C string would end at. The
  // TIFF start behind the wrong marker must not tempt the loader into touching the record.
  const auto other = Bytes(std::string("Exifx\0II*\0", 10));
  EXPECT_FALSE(IELoadEXIFFromMarker(other.data(), static_cast<int64_t>(other.size()), p));
  EXPECT_EQ(p.EXIF_MAKE, "kept");
}

TEST(ExifBlock, BuildAndLoadWithAThumbnail) {
  TIOParamsVals p;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Maker";
  p.SetEXIF_XResolution(240);
  p.SetEXIF_YResolution(240);
  p.SetTIFF_Orientation(1);
  // Without a thumbnail: "Exif", two zeros and a TIFF of one directory.
  const auto plain = IEBuildEXIFBlock(p, true);
  ASSERT_GT(plain.size(), 14u);
  EXPECT_EQ(std::memcmp(plain.data(), "Exif\0\0II*\0", 10), 0);
  // The second argument chooses whether the six marker bytes come first; the TIFF behind them has
  // the same size either way.
  EXPECT_EQ(IEBuildEXIFBlock(p, false).size(), plain.size() - 6);
  {
    // TIFF offsets count from the TIFF's own first byte, so the six marker bytes are cut off
    // before the directories are walked.
    TMemoryStream s(std::vector<uint8_t>(plain.begin() + 6, plain.end()));
    EXPECT_EQ(CountTIFFImages(s), 1);
  }
  TIOParamsVals q;
  ASSERT_TRUE(IELoadEXIFFromMarker(plain.data(), static_cast<int64_t>(plain.size()), q));
  EXPECT_TRUE(q.EXIF_HASEXIF);
  EXPECT_EQ(q.EXIF_MAKE, "Maker");
  EXPECT_EQ(q.DPIX, 240);
  // A load without a thumbnail still leaves a bitmap object, only an empty one, so callers test
  // IsEmpty and not just the pointer.
  ASSERT_TRUE(q.EXIF_THUMBNAIL);
  EXPECT_TRUE(q.EXIF_THUMBNAIL->IsEmpty());

  // With one: IFD1 holds it as JPEG files carry a thumbnail (compression,
  // resolution and unit beside the JPEG's place and length: no strips, no
  // size), stored the way the image is (Orientation 6: a quarter turn
  // counter-clockwise from upright), and a load turns it upright again.
  p.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  Asymmetric(*p.EXIF_THUMBNAIL, 160, 120);
  p.SetTIFF_Orientation(6);
  const auto block = IEBuildEXIFBlock(p, true);
  {
    TMemoryStream s(std::vector<uint8_t>(block.begin() + 6, block.end()));
    EXPECT_EQ(CountTIFFImages(s), 2);
    TIFFDirectory ifd1;
    ifd1.Init(s, true, 0);
    int32_t count = 0;
    // Bytes 4 to 7 of the TIFF hold the offset of the first directory, read as little-endian to
    // match the "II" header; the index 1 then follows the chain to the second directory.
    ASSERT_TRUE(ifd1.ReadTIFFIFD(1, IETIFFGet32(block.data() + 6 + 4, false), count));
    std::vector<uint16_t> tags;
    for (const TIFFDirEntry& e : ifd1.Entries) tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<uint16_t>{259, 282, 283, 296, 513, 514}));
    EXPECT_EQ(ifd1.GetTIFFTagInt(259, 0), 6);
    // Tags 513 and 514 give the JPEG's place and length. The place counts from the TIFF header, so
    // 6 is added to find it in the block.
    const auto at = static_cast<size_t>(ifd1.GetTIFFTagInt(513, 0));
    const auto length = static_cast<size_t>(ifd1.GetTIFFTagInt(514, 0));
    // Stops the test before the iterators below could run past the end of the block.
    ASSERT_LE(6 + at + length, block.size());
    TMemoryStream jpeg(std::vector<uint8_t>(block.begin() + 6 + static_cast<std::ptrdiff_t>(at),
                                            block.begin() + 6 + static_cast<std::ptrdiff_t>(at + length)));
    TIEImageIO io;
    io.LoadFromStreamJPEG(jpeg);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap upright;
    // The stored JPEG is 120 x 160; a quarter turn to the right brings it back to 160 x 120. The
    // tolerance of 16 allows for JPEG loss.
    IERotate90Right24(*io.WorkingBitmap(), upright);
    EXPECT_LE(MaxDiff(ToRGBA(upright), ToRGBA(*p.EXIF_THUMBNAIL)), 16);
  }
  TIOParamsVals r;
  ASSERT_TRUE(IELoadEXIFFromMarker(block.data(), static_cast<int64_t>(block.size()), r));
  EXPECT_EQ(r.TIFF_ORIENTATION, 6);
  ASSERT_TRUE(r.EXIF_THUMBNAIL);
  ASSERT_EQ(r.EXIF_THUMBNAIL->GetWidth(), 160);
  ASSERT_EQ(r.EXIF_THUMBNAIL->GetHeight(), 120);
  EXPECT_LE(MaxDiff(ToRGBA(*r.EXIF_THUMBNAIL), ToRGBA(*p.EXIF_THUMBNAIL)), 16);

  // Returns instead of skipping, since the checks above have already run without any outside tool.
  if (!HaveTool("exiftool")) return;
  // exiftool finds the thumbnail, a JPEG of the thumbnail's size.
  TempDir dir;
  WriteFile(dir.File("exif.tif"), std::vector<uint8_t>(block.begin() + 6, block.end()));
  ASSERT_TRUE(Shell("exiftool -b -ThumbnailImage '" + dir.File("exif.tif") + "' > '" + dir.File("t.jpg") + "'"));
  const auto jpeg = FileBytes(dir.File("t.jpg"));
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  if (HaveTool("identify")) {
    ASSERT_TRUE(Shell("identify -format %wx%h '" + dir.File("t.jpg") + "' > '" + dir.File("size.txt") + "'"));
    const auto size = FileBytes(dir.File("size.txt"));
    // The stored size, not the upright one: the 160 x 120 thumbnail lies turned in the file.
    EXPECT_EQ(std::string(size.begin(), size.end()), "120x160");
  }
}

TEST(ExifBlock, CopyFollowsTheSetters) {
  TIOParamsVals from, to;
  from.EXIF_HASEXIF = true;
  from.TIFF_IMAGEDESCRIPTION = "tiff text";
  from.EXIF_IMAGEDESCRIPTION = "exif text";
  from.EXIF_XRESOLUTION = 72.5;
  from.EXIF_ORIENTATION = 3;
  from.SetEXIF_FNumber(5.6);
  from.EXIF_GPSLATITUDEDEGREES = 12;
  from.EXIF_XPTITLE = "t";
  from.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
  IECopyEXIF(from, to);
  // The flag and the thumbnail stay behind although the source has both; only the field values
  // travel.
  EXPECT_FALSE(to.EXIF_HASEXIF);
  EXPECT_FALSE(to.EXIF_THUMBNAIL);
  // Where the TIFF and EXIF descriptions differ, the TIFF text ends up in the EXIF field.
  EXPECT_EQ(to.EXIF_IMAGEDESCRIPTION, "tiff text");
  // The whole-number resolution drops the fraction, 72.5 becoming 72, while the EXIF field keeps
  // the exact value.
  EXPECT_EQ(to.DPIX, 72);
  EXPECT_EQ(to.EXIF_XRESOLUTION, 72.5);
  // The source set only its EXIF orientation, yet the value arrives in the TIFF field, the one
  // that IELoadEXIFFromMarker fills too.
  EXPECT_EQ(to.TIFF_ORIENTATION, 3);
  EXPECT_EQ(to.EXIF_FNUMBER, 5.6);
  EXPECT_EQ(to.EXIF_TAGLIST, from.EXIF_TAGLIST);
  EXPECT_EQ(to.EXIF_GPSLATITUDEDEGREES, 12);
  EXPECT_EQ(to.EXIF_XPTITLE, "t");
}

TEST(ExifBlock, TiffHeadersInRawFiles) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int64_t Expected;
  } cases[] = {
      {"at the start", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"too short", {'I', 'I', 42, 0, 8, 0, 0}, -1},
      {"ORF version", {0, 0, 'I', 'I', 0x52, 0x4F, 8, 0, 0, 0, 0, 0}, 2},
      {"RW2 big-endian version", {'M', 'M', 0x53, 0x52, 0, 0, 0, 8, 0, 0}, 0},
  };
  // Besides the usual 42, the version bytes of two raw formats count as headers. A header may
  // start behind other bytes, as at 2 in the ORF case, and seven bytes are too few for one. The
  // search puts the stream back where it was.
  for (const Case& c : cases) {
    TMemoryStream s(c.Bytes);
    s.Position(0);
    EXPECT_EQ(IEFindTIFFHeader(s), c.Expected) << c.Name;
    EXPECT_EQ(s.Position(), 0) << c.Name;
  }
  // A big-endian header at 100 whose directory lies past the end is no header;
  // the real one behind it is.
  std::vector<uint8_t> bytes(100, 0);
  // Read big-endian, the directory offset is 0x7F000000, far past the 116 bytes here, so the
  // search goes on to the little-endian header at 108.
  bytes.insert(bytes.end(), {'M', 'M', 0, 42, 0x7F, 0, 0, 0});
  bytes.insert(bytes.end(), {'I', 'I', 42, 0, 8, 0, 0, 0});
  TMemoryStream s(bytes);
  s.Position(50);
  // The result counts from the stream's position, not its start: 108 - 50 = 58.
  EXPECT_EQ(IEFindTIFFHeader(s), 58);
  EXPECT_EQ(s.Position(), 50);
}

TEST(ExifBlock, RawExifTakesTheNarrowerUsableImage) {
  // Adds a directory with a gray picture one row high, all of one value. The pixels go in first
  // because the strip tag needs their offset.
  auto page = [](TiffBuilder& t, uint32_t width, uint8_t value) {
    const uint32_t at = t.Blob(std::vector<uint8_t>(width, value));
    t.Directory();
    t.Long(256, {width}), t.Long(257, {1}), t.Short(258, {8}), t.Short(262, {1}), t.Long(273, {at});
    t.Long(279, {width});
  };
  // The expected width is that of the narrower picture, whichever directory holds it. Equal widths
  // give no thumbnail, and neither does a narrower picture that is all zeros: in the last case the
  // wider one is not taken in its place.
  struct Case {
    uint32_t Width0, Width1;
    uint8_t Value0;
    int Expected;
  } cases[] = {{160, 120, 9, 120}, {120, 160, 9, 120}, {160, 160, 9, 0}, {160, 120, 0, 120}, {120, 160, 0, 0}};
  for (const Case& c : cases) {
    TiffBuilder t;
    page(t, c.Width0, c.Value0);
    page(t, c.Width1, 7);
    t.Ascii(271, "Camera");
    std::vector<uint8_t> bytes(32, 0xEE);  // a raw file's own header first
    const auto tiff = t.Build();
    bytes.insert(bytes.end(), tiff.begin(), tiff.end());
    TMemoryStream s(bytes);
    s.Position(0);
    const int64_t at = IEFindTIFFHeader(s);
    ASSERT_EQ(at, 32);
    // The search began at 0, so its result is also the absolute position. The loader expects the
    // stream at the TIFF header and leaves it there.
    s.Position(at);
    TIOParamsVals p;
    EXPECT_TRUE(IELoadRawEXIF(s, p));
    EXPECT_EQ(s.Position(), 32);
    EXPECT_TRUE(p.EXIF_HASEXIF);
    ASSERT_TRUE(p.EXIF_THUMBNAIL);
    EXPECT_EQ(p.EXIF_THUMBNAIL->IsEmpty() ? 0 : p.EXIF_THUMBNAIL->GetWidth(), c.Expected)
        << c.Width0 << " " << c.Width1;
  }
}

TEST(ExifBlock, XmpPayloads) {
  const std::string id = "http://ns.adobe.com/xap/1.0/";
  ASSERT_EQ(id.size(), 28u);
  TIOParamsVals p;
  const auto bare = Bytes(id + std::string(1, '\0'));
  // The 28 characters and their zero make a prefix of 29 bytes. With nothing behind it there is no
  // packet; one more byte is enough for one.
  EXPECT_EQ(IEGetXMPPacket(bare.data(), 29), nullptr);
  EXPECT_FALSE(IELoadXMPFromMarker(bare.data(), 29, p));
  const auto one = Bytes(id + std::string(1, '\0') + "x");
  EXPECT_TRUE(IELoadXMPFromMarker(one.data(), 30, p));
  EXPECT_EQ(p.XMP_INFO, "x");
  // Also 30 bytes long, but the byte after the identifier is 'x' and not zero, so the length alone
  // does not make it a packet.
  const auto noZero = Bytes(id + "xy");
  EXPECT_EQ(IEGetXMPPacket(noZero.data(), 30), nullptr);
  const auto other = Bytes("http://ns.adobe.com/xmp/extension/" + std::string(1, '\0') + "abc");
  EXPECT_EQ(IEGetXMPPacket(other.data(), static_cast<int64_t>(other.size())), nullptr);

  TIOParamsVals empty;
  // An empty record still gives the 29 prefix bytes, a payload that the loader above turns down as
  // having no packet.
  EXPECT_EQ(IEBuildXMPMarker(empty).size(), 29u);
  p.XMP_INFO = "<x/>";
  const auto built = IEBuildXMPMarker(p);
  EXPECT_EQ(std::string(built.begin(), built.end()), id + std::string(1, '\0') + "<x/>");
  TIOParamsVals back;
  EXPECT_TRUE(IELoadXMPFromMarker(built.data(), static_cast<int64_t>(built.size()), back));
  EXPECT_EQ(back.XMP_INFO, "<x/>");
}

// Every orientation as ImageMagick's -auto-orient turns it, 5 the transpose
// and 7 the transverse; other formats and the alpha channel alike.
TEST(ExifOrientation, TurnsAsImageMagickDoes) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  TIEBitmap source;
  Asymmetric(source, 5, 3);
  WritePPM(source, dir.File("src.ppm"));
  // Indexed by the orientation number; the empty first entry fills the unused 0.
  const char* names[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                         "LeftBottom"};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    TIEBitmap b;
    // A fresh copy for each orientation, because the adjustment changes the bitmap in place and
    // turns would otherwise add up.
    b.Assign(&source);
    // Each pixel's alpha is a function of its colour, which tells where it came from.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // Blue is 100 throughout, so alpha follows green and marks the source row: green 0, 127
        // and 255 give alpha 100, 27 and 155.
        const TRGB c = b.GetPixel_ie24RGB(x, y);
        b.GetAlphaChannel()->SetPixel_ie8(x, y, uint8_t(c.b ^ c.g));
      }
    IEAdjustOrientation(b, o);
    const std::string out = dir.File("o.rgb");
    // The rgb: output is bare pixels, three bytes each, row by row with no header, so it can be
    // compared directly with the bytes gathered below.
    ASSERT_TRUE(Shell("convert '" + dir.File("src.ppm") + "' -orient " + names[o] + " -auto-orient -depth 8 rgb:'" + out + "'"));
    const auto expected = FileBytes(out);
    std::vector<uint8_t> got;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) {
        const TRGB c = b.GetPixel_ie24RGB(x, y);
        got.insert(got.end(), {c.r, c.g, c.b});
      }
    EXPECT_EQ(got, expected);
    // The alpha channel went along: each pixel keeps its own alpha.
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) {
        const TRGB c = b.GetPixel_ie24RGB(x, y);
        EXPECT_EQ(b.GetAlpha(x, y), c.b ^ c.g);
      }
  }
  // A bilevel image: orientation 5 mirrors about the main diagonal.
  TIEBitmap bw;
  bw.Allocate(3, 2, ie1g);
  bw.Fill(0);
  bw.SetPixel_ie1g(2, 0, true);
  IEAdjustOrientation(bw, 5);
  ASSERT_EQ(bw.GetWidth(), 2);
  // The set pixel (2, 0) swaps its coordinates and lands at (0, 2) in a bitmap now 2 wide and 3
  // high.
  EXPECT_TRUE(bw.GetPixel_ie1g(0, 2));
  EXPECT_FALSE(bw.GetPixel_ie1g(1, 2));
  // 16-bit gray, orientation 7: (x, y) goes to (h - 1 - y, w - 1 - x).
  TIEBitmap g;
  g.Allocate(3, 2, ie16g);
  g.Fill(0);
  g.SetPixel_ie16g(0, 0, 1234);
  IEAdjustOrientation(g, 7);
  // With w = 3 and h = 2, the pixel (0, 0) goes to (2 - 1 - 0, 3 - 1 - 0) = (1, 2).
  EXPECT_EQ(g.GetPixel_ie16g(1, 2), 1234);
}

TEST(ExifBlock, ThumbnailFromTheOwnersImage) {
  TIOParamsVals alone;
  // A record that belongs to no image object has no picture to shrink, so the call leaves the
  // thumbnail unset.
  alone.UpdateEXIFThumbnail();
  EXPECT_FALSE(alone.EXIF_THUMBNAIL);
  TIEImageIO io;
  Asymmetric(*io.WorkingBitmap(), 320, 200);
  io.Params.UpdateEXIFThumbnail();
  ASSERT_TRUE(io.Params.EXIF_THUMBNAIL);
  // 320 x 200 is halved to 160 x 100, keeping its proportions, and the image itself stays at full
  // size.
  EXPECT_EQ(io.Params.EXIF_THUMBNAIL->GetWidth(), 160);
  EXPECT_EQ(io.Params.EXIF_THUMBNAIL->GetHeight(), 100);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 320);
  // It travels in the EXIF block as IFD1.
  io.Params.EXIF_HASEXIF = true;
  const auto block = IEBuildEXIFBlock(io.Params, true);
  TIOParamsVals back;
  ASSERT_TRUE(IELoadEXIFFromMarker(block.data(), static_cast<int64_t>(block.size()), back));
  ASSERT_TRUE(back.EXIF_THUMBNAIL);
  EXPECT_EQ(back.EXIF_THUMBNAIL->GetWidth(), 160);
}

}  // namespace meta_exif_test
