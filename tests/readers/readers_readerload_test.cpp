// The loaders' road into the readers: by extension, 24 bits a pixel, the
// Photo CD retries; and the registry's road by extension.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieimageio.h"
#include "readers/formatlist.h"
#include "readers/readerload.h"
#include "readers/sgi.h"
#include "readers_fixtures.h"
#include "readfile.h"
#include "tempdir.h"

namespace readers_readerload_test {

namespace {

using namespace readers_test;

TEST(ReaderLoad, ExtensionsAndTwentyFourBits) {
  TReaderLoadOptions batch;
  batch.Photoshop = true;
  const TReaderLoadOptions commandLine{3, false, false};
  EXPECT_TRUE(IsReaderExtension(".iris", commandLine));
  EXPECT_TRUE(IsReaderExtension(".411", commandLine));
  EXPECT_FALSE(IsReaderExtension(".psd", commandLine));
  EXPECT_TRUE(IsReaderExtension(".pdd", batch));
  EXPECT_FALSE(IsReaderExtension(".png", batch));

  TempDir dir;
  // A 1-bit Photoshop bitmap-mode file (0 white) arrives as 24 bits.
  Bytes psd{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 1, 0, 0};
  psd.resize(psd.size() + 12, 0);
  psd.insert(psd.end(), {0, 0, 0x80, 0x80});  // raw; row: pixels 0 and 8 black
  WriteBytes(dir.File("b.psd"), psd);
  TIEBitmap bitmap;
  std::string error;
  ASSERT_TRUE(LoadReaderFile(dir.File("b.psd"), bitmap, batch, error)) << error;
  EXPECT_EQ(bitmap.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(bitmap.GetWidth(), 9);
  EXPECT_EQ(bitmap.GetScanline(0)[0], 0);
  EXPECT_EQ(bitmap.GetScanline(0)[3], 255);
  EXPECT_FALSE(LoadReaderFile(dir.File("b.psd"), bitmap, commandLine, error));
  // Failures carry the reader's message.
  WriteBytes(dir.File("x.sgi"), Bytes(600, 1));
  EXPECT_FALSE(LoadReaderFile(dir.File("x.sgi"), bitmap, batch, error));
  EXPECT_EQ(error, "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format.");
}

// SGI files of ImageMagick cut at half their bytes load as far as they go,
// and the loader passes on what each kept: the rows from the bottom when
// the file's rows are whole there (a whole file's rows), else the picture as
// far as it was read (channels one after the other).
TEST(ReaderLoad, CutFilesSayWhatTheyKept) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const struct {
    const char* Options;
    const char* Note;  // after "the file ends before its picture does; "
  } cases[] = {
      {"-depth 8 -compress RLE", "rows "},
      {"-depth 8 -compress None -colorspace gray", "rows "},
      {"-depth 8 -compress None", "the picture is kept as far as it was read, the rest is blank"},
      {"-depth 16 -compress None -colorspace gray", "rows "},
  };
  const std::string prefix = "the file ends before its picture does; ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string whole = dir.File("whole.sgi"), cut = dir.File("cut.sgi");
    ASSERT_TRUE(Succeeds("convert -seed 5 -size 90x60 plasma:fractal " + std::string(c.Options) + " '" + whole + "'"));
    const std::string bytes = ReadWholeFile(whole);
    WriteBytes(cut, Bytes(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
    TIEBitmap all, kept;
    std::string error, wholeDamage = "x", damage;
    ASSERT_TRUE(LoadReaderFile(whole, all, TReaderLoadOptions{}, error, &wholeDamage)) << error;
    ASSERT_TRUE(LoadReaderFile(cut, kept, TReaderLoadOptions{}, error, &damage)) << error;
    EXPECT_EQ(wholeDamage, "");
    ASSERT_EQ(damage.rfind(prefix + c.Note, 0), 0u) << damage;
    int first = 0, last = 0, rows = 0;
    if (std::sscanf(damage.c_str() + prefix.size(), "rows %d to %d of %d", &first, &last, &rows) != 3) continue;
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(last, 60);
    EXPECT_GT(first, 1);
    for (int y = first - 1; y < last; ++y)
      ASSERT_EQ(std::memcmp(all.GetScanline(y), kept.GetScanline(y), 90 * 3), 0) << "row " << y + 1;
  }
}

// An SGI file's alpha channel (RGBA of ImageMagick, 8 and 16 bits, raw and
// run-length coded, and of PIL) arrives as the image's alpha channel, the
// colours as stored, as the library's PNG reader gives the same picture and
// as ImageMagick reads the file; RGB files have none.
TEST(ReaderLoad, SGIAlphaIsKeptAsTheLibrarysReadersKeepTheirs) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const Picture rgba = Pattern(11, 6, 4);
  WriteNetpbm(dir.File("s.pam"), rgba);
  ASSERT_TRUE(Succeeds("convert '" + dir.File("s.pam") + "' PNG32:'" + dir.File("s.png") + "'"));
  TIEImageIO png;
  png.LoadFromFileAuto(dir.File("s.png"));
  ASSERT_FALSE(png.Aborting);
  ASSERT_TRUE(png.WorkingBitmap()->HasAlphaChannel());
  const std::string pil = PythonWithPIL().empty() ? "" :
      PythonWithPIL() + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'SGI')\" ";
  const struct {
    const char* Name;
    std::string Command;  // from s.pam (PIL: s.png) to the file
    bool Alpha;
  } cases[] = {
      {"rgba_rle", "convert {src} -compress RLE {out}", true},
      {"rgba_raw", "convert {src} -compress None {out}", true},
      {"rgba16_rle", "convert {src} -depth 16 -compress RLE {out}", true},
      {"rgba_pil", pil.empty() ? "" : pil + "{png} {out}", true},
      {"rgb", "convert {src} -alpha off {out}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Command.empty()) {
      ADD_FAILURE() << "PIL missing: its RGBA file is not checked";
      continue;
    }
    const std::string sgi = dir.File(std::string(c.Name) + ".sgi");
    std::string command = c.Command;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{src}", "'" + dir.File("s.pam") + "'"},
                                   {"{png}", "'" + dir.File("s.png") + "'"}, {"{out}", "'" + sgi + "'"}})
      if (const size_t at = command.find(from); at != std::string::npos) command.replace(at, from.size(), to);
    ASSERT_TRUE(Succeeds(command)) << command;
    TIEBitmap bitmap;
    std::string error;
    ASSERT_TRUE(LoadReaderFile(sgi, bitmap, TReaderLoadOptions{}, error)) << error;
    ASSERT_EQ(bitmap.HasAlphaChannel(), c.Alpha);
    Bytes ours;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
      for (int x = 0; x < bitmap.GetWidth(); ++x) {
        const TRGB p = bitmap.GetPixelAsRGB(x, y);
        ours.insert(ours.end(), {p.r, p.g, p.b});
        if (c.Alpha) ours.push_back(bitmap.GetAlpha(x, y));
      }
    EXPECT_EQ(ours, PictureRGB(rgba, c.Alpha));
    if (!std::strstr(c.Name, "16")) {
      EXPECT_EQ(ours, OracleRGB(sgi, c.Alpha));  // 16 bits: see the SGI reader's tests
    }
    if (c.Alpha) {
      EXPECT_TRUE(IESameBitmaps(bitmap, *png.WorkingBitmap()));  // colours and alpha
    }
  }
}

TEST(ReaderLoad, PhotoCDTriesLowerSizes) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  WriteNetpbm(dir.File("s.ppm"), Pattern(24, 16, 3));
  ASSERT_TRUE(Succeeds("convert '" + dir.File("s.ppm") + "' -resize 768x512! '" + dir.File("a.pcd") + "'"));
  // The file holds Base and lower only: 16Base and 4Base fail, Base loads.
  TIEBitmap bitmap;
  std::string error;
  ASSERT_TRUE(LoadReaderFile(dir.File("a.pcd"), bitmap, TReaderLoadOptions{4, true, false}, error)) << error;
  EXPECT_EQ(bitmap.GetWidth(), 768);
  EXPECT_FALSE(LoadReaderFile(dir.File("a.pcd"), bitmap, TReaderLoadOptions{3, false, false}, error));
  EXPECT_EQ(error, "Stream read error");
  ASSERT_TRUE(LoadReaderFile(dir.File("a.pcd"), bitmap, TReaderLoadOptions{1, false, false}, error));
  EXPECT_EQ(bitmap.GetWidth(), 384);
}

TEST(ReaderLoad, TheRegistryOpensTheFormatsByExtension) {
  ReadersStartup();
  TempDir dir;
  Bytes sgi(512, 0);
  sgi[0] = 0x01, sgi[1] = 0xDA, sgi[3] = 1, sgi[5] = 1, sgi[7] = 2, sgi[9] = 1, sgi[11] = 1;
  sgi.insert(sgi.end(), {7, 9});
  WriteBytes(dir.File("p.bw"), sgi);
  const auto picture = TPictureRegistry::Instance().LoadPicture(dir.File("p.bw"));
  EXPECT_NE(dynamic_cast<TSGIGraphic*>(picture.get()), nullptr);
  EXPECT_EQ(picture->Width(), 2);
  // Assign copies the properties with the pixels.
  TSGIGraphic copy;
  copy.Assign(*dynamic_cast<TSGIGraphic*>(picture.get()));
  EXPECT_EQ(copy.ImageProperties().ImageWidth, 2u);
  EXPECT_EQ(copy.ImageProperties().Scheme, csIndexed);
  EXPECT_EQ(copy.Bitmap().Scanline(0)[1], 9);
  // A picture of the imaging library's own codecs through the same road.
  WriteNetpbm(dir.File("p.ppm"), Pattern(3, 2, 3));
  if (HaveTool("convert") && Succeeds("convert '" + dir.File("p.ppm") + "' '" + dir.File("p.bmp") + "'")) {
    const auto bmp = TPictureRegistry::Instance().LoadPicture(dir.File("p.bmp"));
    TBitmap b;
    bmp->AssignTo(b);
    EXPECT_EQ(BitmapRGB(b), PictureRGB(Pattern(3, 2, 3)));
  }
}

}  // namespace

}  // namespace readers_readerload_test
