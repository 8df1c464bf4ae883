// Icon and cursor reader, icon writer.
#include <gtest/gtest.h>

#include "codecs_tgapcx_fixture.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/ico.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ioparams.h"

namespace codecs_ico_test {

using namespace tgapcx_fixture;

namespace {

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  TProgress Progress;
  std::unique_ptr<TIEMask> Mask;
  void Read(const Bytes& b, bool cursor = false, bool parametersOnly = false) {
    TMemoryStream s(b);
    if (cursor) ReadCURStream(s, Bitmap, Params, parametersOnly, Progress.Record, Mask, false);
    else ReadICOStream(s, Bitmap, Params, parametersOnly, Progress.Record, Mask, false);
  }
  // RGBA with the mask (or a PNG entry's alpha channel) as alpha.
  Bytes RGBA() {
    Bytes out;
    TIEBitmap* alpha = Bitmap.HasAlphaChannel() ? Bitmap.GetAlphaChannel() : nullptr;
    for (int y = 0; y < Bitmap.GetHeight(); ++y)
      for (int x = 0; x < Bitmap.GetWidth(); ++x) {
        const TRGB c = Bitmap.GetPixelAsRGB(x, y);
        const uint8_t a = Mask ? static_cast<uint8_t>(Mask->GetPixel(x, y)) : alpha ? alpha->GetPixel_ie8(x, y) : 255;
        out.insert(out.end(), {c.r, c.g, c.b, a});
      }
    return out;
  }
};

Bytes WriteIcon(TIEBitmap& b, std::vector<TIOIconSize> sizes, std::vector<int32_t> bits, TIOParamsVals* with = nullptr) {
  TIOParamsVals params;
  TProgress progress;
  TMemoryStream s;
  WriteICOStream(s, b, with ? *with : params, progress.Record, sizes.data(), bits.data(), static_cast<int>(sizes.size()));
  EXPECT_FALSE(progress.Aborting);
  return StreamBytes(s);
}

// A picture with binary transparency: pixels of x + y divisible by 5 are clear.
TIEBitmap& Holes(TIEBitmap& b, int w, int h, int colours) {
  Pattern(b, w, h, colours);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.GetAlphaChannel()->SetPixel_ie8(x, y, (x + y) % 5 ? 255 : 0);
  return b;
}

// RGBA where transparent pixels all read 0, 0, 0, 0: how a colour under a
// clear pixel is kept differs between readers.
Bytes Visible(Bytes rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
  return rgba;
}

TEST(ICOWriter, DefaultEntryAndFields) {
  // The default list: one 64 x 64 image of 8 bits.
  TIEBitmap image;
  Holes(image, 64, 64, 40);
  TIOParamsVals params;
  const Bytes file = WriteIcon(image, {params.ICO_IMAGESIZES[0]}, {params.ICO_IMAGEBITS[0]});
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0, 0, 1, 0, 1, 0}));
  const size_t e = 6;
  EXPECT_EQ(file[e], 64);
  EXPECT_EQ(file[e + 2], 255);                    // colour count of 8 bits
  EXPECT_EQ(IEGetLE32Bytes(file, e + 4), 0u);     // planes and bit count 0
  const uint32_t offset = IEGetLE32Bytes(file, e + 12);
  EXPECT_EQ(offset, 22u);
  EXPECT_EQ(IEGetLE32Bytes(file, e + 8), file.size() - offset);
  EXPECT_EQ(IEGetLE32Bytes(file, offset + 8), 128u);                  // twice the height
  EXPECT_EQ(IEGetLE32Bytes(file, offset + 20), 64u * (64 + 8));       // XOR and AND rows
  EXPECT_EQ(IEGetLE32Bytes(file, offset + 40), 0u);                   // palette entry 0 black
  // Bottom row first: pixel (0, 63) is clear: index 0 and AND bit 1.
  const size_t pixels = offset + 40 + 1024;
  EXPECT_EQ(file[pixels + 2], 0);  // (2 + 63) % 5 == 0: clear
  EXPECT_NE(file[pixels], 0);
  EXPECT_NE(file[pixels + 1], 0);
  const size_t andRows = pixels + 64 * 64;
  EXPECT_EQ(file[andRows], 0x20 | 0x01);  // x = 2 and x = 7
  TRead r;
  r.Read(file);
  ASSERT_FALSE(r.Progress.Aborting);
  EXPECT_EQ(Visible(r.RGBA()), Visible(BitmapRGBA(image)));
}

TEST(ICOWriter, DepthsAndSizes) {
  struct TCase {
    int Bits, Colours;
    bool Alpha;
    uint8_t CountByte, BitsWord;
  } cases[] = {{32, 1000, true, 0, 32}, {24, 1000, false, 0, 24}, {8, 200, false, 255, 0},
               {4, 15, false, 16, 0},   {1, 2, false, 2, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bits);
    TIEBitmap image;
    Pattern(image, 21, 13, c.Colours);
    if (c.Alpha) WithAlpha(image);
    const Bytes file = WriteIcon(image, {{21, 13}}, {c.Bits});
    EXPECT_EQ(file[8], c.CountByte);
    EXPECT_EQ(file[12], c.BitsWord);
    TRead r;
    r.Read(file);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.ICO_IMAGESIZES[0].Width, 21);
    EXPECT_EQ(r.Params.ICO_IMAGEBITS[0], c.Bits);  // palette entries: by their colour count
    if (c.Bits == 1) {
      EXPECT_EQ(r.Bitmap.GetPixelFormat(), ie1g);
      continue;
    }
    EXPECT_EQ(r.RGBA(), BitmapRGBA(image));
  }

  // Three sizes; the entry of 256 pixels, which ICO_IMAGEINDEX can choose, is
  // a bitmap entry at the depth asked for like the others.
  TIEBitmap image;
  Holes(image, 40, 40, 100);
  const Bytes file = WriteIcon(image, {{48, 48}, {256, 256}, {16, 16}}, {8, 8, 32});
  EXPECT_EQ(file[4], 3);
  EXPECT_EQ(file[6 + 16], 0);  // 256 as 0
  EXPECT_EQ(file[6 + 16 + 2], 255);  // 8 bits
  const size_t at256 = IEGetLE32Bytes(file, 6 + 16 + 12);
  EXPECT_EQ(IEGetLE32Bytes(file, at256), 40u);
  EXPECT_EQ(file[at256 + 14], 8);
  TRead sizes;
  sizes.Read(file, false, true);
  EXPECT_EQ(sizes.Params.ICO_IMAGESIZES[0].Width, 48);
  EXPECT_EQ(sizes.Params.ICO_IMAGESIZES[1].Width, 0);  // the 256-pixel slot stays empty
  EXPECT_EQ(sizes.Params.ICO_IMAGESIZES[2].Width, 16);
  TRead large;
  large.Params.ICO_IMAGEINDEX = 1;
  large.Read(file);
  ASSERT_FALSE(large.Progress.Aborting);
  EXPECT_EQ(large.Bitmap.GetWidth(), 256);
  EXPECT_EQ(large.Params.BITSPERSAMPLE, 8);
  // An index past the entries reads nothing.
  TRead none;
  none.Params.ICO_IMAGEINDEX = 3;
  none.Read(file);
  EXPECT_FALSE(none.Progress.Aborting);
  EXPECT_TRUE(none.Bitmap.IsEmpty());
  // Sizes above 256 cannot be written.
  TIOParamsVals params;
  TProgress progress;
  TMemoryStream s;
  const TIOIconSize big[] = {{300, 300}};
  const int32_t bits[] = {32};
  WriteICOStream(s, image, params, progress.Record, big, bits, 1);
  EXPECT_TRUE(progress.Aborting);
}

// PNG entries (as the icon tool writes them) are read whole, also when only
// the parameters are asked for; a cursor's entry is always a bitmap entry.
TEST(ICOReader, PNGEntriesOfIconsOnly) {
  TIEBitmap image;
  Holes(image, 64, 64, 100);
  TMemoryStream s;
  TProgress progress;
  WriteIconImages(s, {{&image, 32, true, false}}, 96, 96, progress.Record);
  ASSERT_FALSE(progress.Aborting);
  Bytes file = StreamBytes(s);
  ASSERT_EQ(Bytes(file.begin() + 22, file.begin() + 26), (Bytes{0x89, 'P', 'N', 'G'}));
  for (const bool parametersOnly : {false, true}) {
    TRead png;
    png.Read(file, false, parametersOnly);
    ASSERT_FALSE(png.Progress.Aborting);
    EXPECT_EQ(png.Params.WIDTH, 64);
    EXPECT_EQ(png.Bitmap.GetWidth(), 64);
    EXPECT_EQ(Visible(png.RGBA()), Visible(BitmapRGBA(image)));
  }
  file[2] = 2;  // the same file as a cursor
  TRead cursor;
  cursor.Read(file, true);
  EXPECT_TRUE(cursor.Progress.Aborting);
  EXPECT_NE(cursor.Bitmap.GetWidth(), 64);
}

// A hand-made directory of one bitmap entry.
Bytes Entry(uint16_t type, uint8_t w, uint8_t h, uint8_t colours, uint16_t word4, uint16_t word6, const Bytes& data) {
  Bytes b = {0, 0, static_cast<uint8_t>(type), 0, 1, 0, w, h, colours, 0};
  Put16(b, word4);
  Put16(b, word6);
  Put16(b, static_cast<uint32_t>(data.size()));
  Put16(b, 0);
  Put16(b, 22);
  Put16(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Info(int w, int h, int bits) {
  Bytes b(40, 0);
  b[0] = 40;
  b[4] = static_cast<uint8_t>(w);
  b[8] = static_cast<uint8_t>(2 * h);
  b[12] = 1;
  b[14] = static_cast<uint8_t>(bits);
  return b;
}

TEST(ICOReader, MasksBackgroundsAndCursors) {
  // A 2 x 1 icon of 1 bit: pixel 0 transparent (XOR 0), pixel 1 inverting (XOR 1).
  Bytes one = Info(2, 1, 1);
  one.insert(one.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  one.insert(one.end(), {0x40, 0, 0, 0, 0xC0, 0, 0, 0});
  TRead white;
  white.Read(Entry(1, 2, 1, 2, 0, 0, one));
  ASSERT_FALSE(white.Progress.Aborting);
  EXPECT_EQ(white.RGBA(), (Bytes{255, 255, 255, 0, 0, 0, 0, 0}));
  TRead black;
  black.Params.ICO_BACKGROUND = TRGB{0, 0, 255};
  black.Read(Entry(1, 2, 1, 2, 0, 0, one));
  EXPECT_EQ(black.RGBA(), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));

  // 4 bits: transparent pixels take the background; native keeps the indexes.
  Bytes four = Info(2, 1, 4);
  for (int i = 0; i < 16; ++i) four.insert(four.end(), {uint8_t(i * 10), 0, 0, 0});
  four.insert(four.end(), {0x35, 0, 0, 0, 0x40, 0, 0, 0});
  TRead colour;
  colour.Params.ICO_BACKGROUND = TRGB{9, 8, 7};
  colour.Read(Entry(1, 2, 1, 16, 0, 0, four));
  EXPECT_EQ(colour.RGBA(), (Bytes{0, 0, 30, 255, 7, 8, 9, 0}));
  TRead native;
  native.Params.ISNATIVEPIXELFORMAT = true;
  native.Read(Entry(1, 2, 1, 16, 0, 0, four));
  EXPECT_EQ(native.Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(native.Bitmap.GetPixel_ie8(0, 0), 3);
  EXPECT_EQ(native.Bitmap.GetPixel_ie8(1, 0), 5);
  TMemoryStream s(Entry(1, 2, 1, 16, 0, 0, four));
  std::unique_ptr<TIEMask> noMask;
  TIEBitmap plain;
  TIOParamsVals nativeParams;
  nativeParams.ISNATIVEPIXELFORMAT = true;
  TProgress progress;
  ReadICOStream(s, plain, nativeParams, false, progress.Record, noMask, true);
  EXPECT_EQ(plain.GetPixel_ie8(1, 0), 5);
  EXPECT_FALSE(noMask);

  // 32 bits with all fourth bytes 0 take the AND mask.
  Bytes thirty = Info(2, 1, 32);
  thirty.insert(thirty.end(), {1, 2, 3, 0, 4, 5, 6, 0});
  thirty.insert(thirty.end(), {0x80, 0, 0, 0});
  TRead andMask;
  andMask.Read(Entry(1, 2, 1, 0, 1, 32, thirty));
  EXPECT_EQ(andMask.RGBA(), (Bytes{3, 2, 1, 0, 6, 5, 4, 255}));

  // Cursors: the hot spot from the entry, a size byte of 0 is 256, the
  // background of transparent 4-bit pixels on both of a byte's pixels.
  TRead cursor;
  cursor.Params.CUR_BACKGROUND = TRGB{1, 1, 1};
  Bytes cur4 = four;
  cur4[cur4.size() - 4] = 0xC0;
  cursor.Read(Entry(2, 2, 1, 16, 7, 9, cur4), true);
  ASSERT_FALSE(cursor.Progress.Aborting);
  EXPECT_EQ(cursor.Params.CUR_XHOTSPOT, 7);
  EXPECT_EQ(cursor.Params.CUR_YHOTSPOT, 9);
  EXPECT_EQ(cursor.RGBA(), (Bytes{1, 1, 1, 0, 1, 1, 1, 0}));
  TRead big;
  big.Read(Entry(2, 0, 0, 0, 0, 0, Info(2, 1, 24)), true, true);
  EXPECT_EQ(big.Params.WIDTH, 256);

  // Refused and damaged: no bit count anywhere, a cut entry, "Unsupported pixel format".
  TRead noBits;
  noBits.Read(Entry(1, 2, 1, 0, 0, 0, Info(2, 1, 0)));
  EXPECT_TRUE(noBits.Progress.Aborting);
  TRead cut;
  cut.Read(Entry(1, 2, 1, 0, 0, 0, Bytes(10, 0)));
  EXPECT_TRUE(cut.Progress.Aborting);
  TRead sixteen;
  sixteen.Params.ISNATIVEPIXELFORMAT = true;
  EXPECT_THROW(sixteen.Read(Entry(1, 2, 1, 0, 1, 16, Info(2, 1, 16))), EInvalidGraphic);
  TRead huge;
  Bytes wide = Info(2, 1, 24);
  wide[4] = 0xFF;
  wide[5] = 0xFF;
  wide[6] = 0xFF;
  wide[7] = 0x7F;
  huge.Read(Entry(1, 0, 1, 0, 1, 24, wide));
  EXPECT_TRUE(huge.Progress.Aborting);
}

TEST(ICOReader, BitmapFileAndIOMembers) {
  TempDir dir;
  TIEImageIO io;
  Holes(*io.WorkingBitmap(), 20, 10, 30);
  const Bytes expected = BitmapRGBA(*io.WorkingBitmap());
  io.Params.ICO_IMAGESIZES[0] = {20, 10};
  io.Params.ICO_IMAGEBITS[0] = 32;
  io.Params.ICO_IMAGESIZES[1] = {16, 16};
  io.Params.ICO_IMAGEBITS[1] = 8;
  io.SaveToFile(dir.File("a.ico"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(IEGetICOImageCount(dir.File("a.ico")), 2);
  TIEImageIO back;
  back.LoadFromFile(dir.File("a.ico"));
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.Params.FILETYPE, 6);
  EXPECT_EQ(BitmapRGBA(*back.WorkingBitmap()), expected);
  // A "BM" file opened as an icon is read as a bitmap file.
  io.SaveToFile(dir.File("b.bmp"));
  TIEImageIO bmp;
  bmp.LoadFromFileFormat(dir.File("b.bmp"), 6);
  EXPECT_FALSE(bmp.Aborting);
  EXPECT_EQ(bmp.WorkingBitmap()->GetWidth(), 20);
}

// ---- cross-checks

class ICOCrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveOracles() || !HaveTool("icotool")) GTEST_SKIP() << "PIL, ImageMagick or icoutils missing";
  }
  // The PNG file of a picture (with its alpha channel).
  std::string PNG(TIEBitmap& b, const std::string& name) {
    TIOParamsVals params;
    params.BITSPERSAMPLE = 8;
    params.SAMPLESPERPIXEL = 3;
    TProgress progress;
    std::unique_ptr<TIEMask> mask;
    if (b.HasAlphaChannel()) {
      mask = std::make_unique<TIEMask>();
      b.GetAlphaChannel()->CopyToTIEMask(*mask);
    }
    TMemoryStream s;
    WritePNGStream(s, b, params, progress.Record, mask.get());
    const std::string path = Dir.File(name);
    WriteBytes(path, StreamBytes(s));
    return path;
  }
  TempDir Dir;
};

TEST_F(ICOCrossCheck, WhatWeWriteListsAndDecodesElsewhere) {
  TIEBitmap image;
  Holes(image, 32, 32, 12);
  const std::vector<TIOIconSize> sizes = {{32, 32}, {32, 32}, {32, 32}, {32, 32}, {16, 16}, {256, 256}};
  const std::vector<int32_t> bits = {32, 24, 8, 4, 1, 8};
  const std::string path = Dir.File("ours.ico");
  WriteBytes(path, WriteIcon(image, sizes, bits));
  const std::string list = RunOutput("icotool -l '" + path + "'");
  for (const char* line : {"--index=1 --width=32 --height=32 --bit-depth=32", "--index=2 --width=32 --height=32 --bit-depth=24",
                           "--index=3 --width=32 --height=32 --bit-depth=8", "--index=4 --width=32 --height=32 --bit-depth=4",
                           "--index=5 --width=16 --height=16 --bit-depth=1", "--index=6 --width=256 --height=256 --bit-depth=8"})
    EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
  ASSERT_TRUE(Succeeds("cd '" + Dir.File("") + "' && icotool -x ours.ico"));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    TRead r;
    r.Params.ICO_IMAGEINDEX = i;
    r.Read(ReadBytes(path));
    ASSERT_FALSE(r.Progress.Aborting);
    const std::string png = Dir.File("ours_" + std::to_string(i + 1) + "_" + std::to_string(sizes[i].Width) + "x" +
                                     std::to_string(sizes[i].Height) + "x" + std::to_string(bits[i]) + ".png");
    EXPECT_EQ(Visible(PILRGBA(png)), Visible(r.RGBA())) << "icotool";
    if (i < 4) { EXPECT_EQ(Visible(r.RGBA()), Visible(BitmapRGBA(image))); }
  }
  // PIL opens the file at its largest entry.
  EXPECT_EQ(PILRGBA(path).size(), 256u * 256 * 4);
}

TEST_F(ICOCrossCheck, IconsMadeByIcotoolRead) {
  struct TCase {
    int Size, Bits, Colours;
    bool Raw;
  } cases[] = {{16, 1, 2, false},  {16, 4, 12, false},  {32, 8, 200, false},
               {48, 24, 1000, false}, {32, 32, 1000, false}, {256, 32, 1000, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + "x" + std::to_string(c.Bits));
    TIEBitmap image;
    Holes(image, c.Size, c.Size, c.Colours);
    if (c.Bits == 32) WithAlpha(image);
    const std::string png = PNG(image, "in.png");
    const std::string ico = Dir.File("icotool.ico");
    // icotool keeps fewer bits when the picture's colours fit them.
    ASSERT_TRUE(Succeeds("icotool -c -o '" + ico + "' " + (c.Raw ? "-r '" + png + "'" : "-b " + std::to_string(c.Bits) + " '" + png + "'")));
    TRead r;
    r.Read(ReadBytes(ico));
    ASSERT_FALSE(r.Progress.Aborting);
    ASSERT_TRUE(Succeeds("rm -f '" + Dir.File("icotool_") + "'*; cd '" + Dir.File("") + "' && icotool -x icotool.ico"));
    std::string out = RunOutput("ls '" + Dir.File("icotool_1_") + "'*.png");
    out = out.substr(0, out.find('\n'));
    EXPECT_EQ(Visible(r.RGBA()), Visible(PILRGBA(out))) << out;
  }
  // A cursor with its hot spot.
  TIEBitmap image;
  Holes(image, 32, 32, 2);
  const std::string png = PNG(image, "cur.png");
  const std::string cur = Dir.File("a.cur");
  ASSERT_TRUE(Succeeds("icotool -c --cursor -X 5 -Y 6 -b 1 -o '" + cur + "' '" + png + "'"));
  TRead r;
  r.Read(ReadBytes(cur), true);
  ASSERT_FALSE(r.Progress.Aborting);
  EXPECT_EQ(r.Params.CUR_XHOTSPOT, 5);
  EXPECT_EQ(r.Params.CUR_YHOTSPOT, 6);
  EXPECT_EQ(r.Bitmap.GetWidth(), 32);
}

// A stream that ends early is read as far as it goes: the rows there (the
// file's first rows are the image's last) are icotool's.
TEST_F(ICOCrossCheck, StreamsThatEndEarlyReadAsFarAsTheyGo) {
  TIEBitmap image;
  Pattern(image, 32, 32, 200);
  const std::string ico = Dir.File("full.ico");
  ASSERT_TRUE(Succeeds("icotool -c -b 8 -o '" + ico + "' '" + PNG(image, "in.png") + "'"));
  ASSERT_TRUE(Succeeds("cd '" + Dir.File("") + "' && icotool -x full.ico"));
  std::string out = RunOutput("ls '" + Dir.File("full_1_") + "'*.png");
  const Bytes reference = PILRGBA(out.substr(0, out.find('\n')));
  const Bytes full = ReadBytes(ico);
  const size_t pixels = 6 + 16 + 40 + 4 * 256;  // where the colour rows begin
  for (const int rows : {0, 1, 20}) {
    SCOPED_TRACE(rows);
    TRead r;
    r.Read(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(pixels + 32 * rows)));
    ASSERT_FALSE(r.Progress.Aborting);
    ASSERT_EQ(r.Bitmap.GetHeight(), 32);
    const Bytes got = r.RGBA();
    for (int y = 32 - rows; y < 32; ++y)
      EXPECT_EQ(RGBOf(Bytes(got.begin() + 128 * y, got.begin() + 128 * (y + 1))),
                RGBOf(Bytes(reference.begin() + 128 * y, reference.begin() + 128 * (y + 1)))) << y;
  }
}

}  // namespace

}  // namespace codecs_ico_test
