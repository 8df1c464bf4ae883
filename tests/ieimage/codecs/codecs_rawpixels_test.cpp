// Headerless raw pixel reader and writer.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs_tgapcx_fixture.h"
#include "ieimage/codecs/rawpixels.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ioparams.h"

namespace codecs_rawpixels_test {

using namespace tgapcx_fixture;

namespace {

// Checks the raw pixel codec by writing bitmaps to memory or disk, comparing the exact bytes, and
// reading them back. A raw file carries no description of itself, so the reader depends on a
// bitmap that already has its size and format, or on the size and sample fields of the parameters,
// and on the same layout settings the writer had. The two stream helpers expect a run without
// abort, so cases that must be refused call the codec directly. The last test trades files with
// ImageMagick, and is skipped where that is missing.
Bytes Write(TIEBitmap& b, TIOParamsVals& params) {
  TProgress progress;
  TMemoryStream s;
  WriteRawPixelsStream(s, b, params, progress.Record);
  EXPECT_FALSE(progress.Aborting);
  return StreamBytes(s);
}

// The caller sizes and formats the bitmap first, since nothing in the bytes tells the reader
// either.
void Read(const Bytes& file, TIEBitmap& b, TIOParamsVals& params) {
  TProgress progress;
  TMemoryStream s(file);
  ReadRawPixelsStream(s, b, params, progress.Record);
  EXPECT_FALSE(progress.Aborting);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(RawPixels, FormatOfBitsAndSamples) {
  const struct {
    // Bits counts one sample, not a whole pixel: 8 bits by 3 samples is the 24-bit format.
    // Combinations without a format give ieNull.
    int Bits, Samples;
    TIEPixelFormat Format;
  } cases[] = {{1, 1, ie1g},     {8, 1, ie8g},      {16, 1, ie16g}, {32, 1, ie32f}, {8, 3, ie24RGB},
               {16, 3, ieRGB48}, {8, 4, ieCMYK},    {4, 1, ieNull}, {8, 2, ieNull}, {5, 3, ieNull}};
  for (const auto& c : cases) EXPECT_EQ(IERawPixelFormat(c.Bits, c.Samples), c.Format) << c.Bits << "x" << c.Samples;
}

TEST(RawPixels, LayoutsRoundTrip) {
  struct TCase {
    const char* Name;
    TIEPixelFormat Format;
    int Order, Planes, Align, DataFormat;
    // 0 marks the text forms, whose length is not checked. With 32-bit alignment a row of 9 bytes
    // grows to 12, so two rows take 24; in planar form each 3-byte plane row grows to 4, and 4 x 3
    // planes x 2 rows is 24 again.
    size_t Size;  // of a 3 x 2 picture
  } cases[] = {
      {"24 defaults", ie24RGB, 0, 0, 8, 0, 18},   {"24 memory order", ie24RGB, 1, 0, 8, 0, 18},
      {"24 rows of 4 bytes", ie24RGB, 0, 0, 32, 0, 24}, {"24 planar", ie24RGB, 0, 1, 8, 0, 18},
      {"24 planar padded", ie24RGB, 1, 1, 32, 0, 24},   {"48 planar", ieRGB48, 0, 1, 8, 0, 36},
      {"48", ieRGB48, 0, 0, 8, 0, 36},            {"cmyk planar", ieCMYK, 0, 1, 8, 0, 24},
      {"gray", ie8g, 0, 0, 8, 0, 6},              {"gray 16", ie16g, 0, 0, 8, 0, 12},
      {"float", ie32f, 0, 0, 8, 0, 24},           {"1 bit", ie1g, 0, 0, 8, 0, 2},
      {"decimal", ie24RGB, 0, 0, 8, 1, 0},        {"hex words", ieRGB48, 0, 1, 8, 2, 0},
      {"decimal floats", ie32f, 0, 0, 8, 1, 0},   {"decimal gray 16", ie16g, 0, 0, 8, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image(3, 2, c.Format);
    for (int y = 0; y < 2; ++y) {
      uint8_t* row = image.GetScanline(y);
      for (int64_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 11);
      // Floats replace the byte pattern, which could form values that do not survive comparison
      // through text. Text cases use whole numbers, which decimal digits hold exactly; binary
      // cases use sevenths to exercise the fraction bits.
      if (c.Format == ie32f)
        for (int x = 0; x < 3; ++x) image.SetPixel_ie32f(x, y, c.DataFormat ? float(x + y) : float(x + y) / 7);
      // Three pixels use the top three bits. The other five are cleared because the comparison
      // below covers the whole byte.
      if (c.Format == ie1g) row[0] &= 0xE0;
    }
    TIOParamsVals params;
    params.BMPRAW_CHANNELORDER = static_cast<uint8_t>(c.Order);
    params.BMPRAW_PLANES = static_cast<uint8_t>(c.Planes);
    params.BMPRAW_ROWALIGN = c.Align;
    params.BMPRAW_DATAFORMAT = static_cast<uint8_t>(c.DataFormat);
    const Bytes file = Write(image, params);
    if (c.Size) {
      EXPECT_EQ(file.size(), c.Size);
    }
    TIEBitmap back(3, 2, c.Format);
    // Starts from a known state, so pixels the reader skips show up as differences.
    back.Fill(0);
    Read(file, back, params);
    // Compares only the bytes that hold pixels, rounded up to a whole byte: 9 for 24 bits, 1 for 1
    // bit. Any row padding in memory is left out.
    for (int y = 0; y < 2; ++y)
      EXPECT_EQ(std::memcmp(back.GetScanline(y), image.GetScanline(y), static_cast<size_t>((3 * IEPixelFormatBits[c.Format] + 7) / 8)), 0);
  }
}

TEST(RawPixels, BytesOfTheLayouts) {
  TIEBitmap rgb(3, 1, ie24RGB);
  // The braces list blue first, so pixel 0 has red 1, green 2, blue 3, and red-first output simply
  // counts from 1 to 9.
  for (int x = 0; x < 3; ++x) rgb.SetPixel_ie24RGB(x, 0, TRGB{uint8_t(3 * x + 3), uint8_t(3 * x + 2), uint8_t(3 * x + 1)});
  TIOParamsVals params;
  EXPECT_EQ(Write(rgb, params), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));  // red first
  params.BMPRAW_ROWALIGN = 32;
  EXPECT_EQ(Write(rgb, params), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));  // zero padding
  // Back to byte alignment, or each 3-byte plane row would be padded to 4.
  params.BMPRAW_ROWALIGN = 8;
  params.BMPRAW_PLANES = 1;
  EXPECT_EQ(Write(rgb, params), (Bytes{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  params.BMPRAW_PLANES = 0;
  params.BMPRAW_DATAFORMAT = 2;
  // Each sample takes four hex digits and its own line, even when it is only 8 bits wide.
  EXPECT_EQ(Write(rgb, params), Text("0001\n0002\n0003\n0004\n0005\n0006\n0007\n0008\n0009\n"));
  // The caller's bitmap keeps its order.
  EXPECT_EQ(rgb.GetPixel_ie24RGB(0, 0), (TRGB{3, 2, 1}));

  // A planar ieRGB48 file of channel order 0 holds the blue plane first.
  TIEBitmap rgb48(1, 1, ieRGB48);
  // Here the braces list red first. Blue 0x0506 leads the file, low byte first, as 6, 5.
  rgb48.SetPixel_ieRGB48(0, 0, TRGB48{0x0102, 0x0304, 0x0506});
  TIOParamsVals planes;
  planes.BMPRAW_PLANES = 1;
  EXPECT_EQ(Write(rgb48, planes), (Bytes{6, 5, 4, 3, 2, 1}));

  // Text tokens: separators of any kind, 34 characters at most.
  TIOParamsVals text;
  text.BMPRAW_DATAFORMAT = 1;
  TIEBitmap gray(3, 1, ie8g);
  Read(Text("12 34,56"), gray, text);
  EXPECT_EQ((Bytes{gray.GetPixel_ie8(0, 0), gray.GetPixel_ie8(1, 0), gray.GetPixel_ie8(2, 0)}), (Bytes{12, 34, 56}));
  TIEBitmap two(2, 1, ie8g);
  // The first token stops after 34 zeros and the 9 is consumed with it. Were the 9 kept, the
  // second token would be 900007 instead of 7.
  Read(Text(std::string(34, '0') + "9" + "00007"), two, text);
  EXPECT_EQ(two.GetPixel_ie8(0, 0), 0);
  EXPECT_EQ(two.GetPixel_ie8(1, 0), 7);  // the 35th digit is lost
  text.BMPRAW_DATAFORMAT = 2;
  // 0x10A does not fit 8 bits and keeps its low byte, 0x0A. Only two tokens remain for three
  // pixels, yet running out does not abort.
  Read(Text("ff 1F 10A"), gray, text);  // lower case is no digit: "1F", "10A"
  EXPECT_EQ((Bytes{gray.GetPixel_ie8(0, 0), gray.GetPixel_ie8(1, 0)}), (Bytes{0x1F, 0x0A}));
  // Hexadecimal floats do not exist; 1-bit text is refused.
  TIEBitmap floats(1, 1, ie32f);
  TProgress progress;
  TMemoryStream s;
  // The two refusals differ: float hex throws, while 1-bit text sets Aborting. Both use the same
  // stream, so its final size of 0 shows that neither wrote anything.
  EXPECT_THROW(WriteRawPixelsStream(s, floats, text, progress.Record), EInvalidGraphic);
  TIEBitmap bits(8, 1, ie1g);
  WriteRawPixelsStream(s, bits, text, progress.Record);
  EXPECT_TRUE(progress.Aborting);
  EXPECT_EQ(s.Size(), 0);
}

TEST(RawPixels, IOMembers) {
  TempDir dir;
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 5, 3, 15);
  io.SaveToFileBMPRAW(dir.File("a.raw"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ReadBytes(dir.File("a.raw")), BitmapRGB(*io.WorkingBitmap()));
  TIEImageIO back;
  // These four fields must be set before loading, as they alone give the size and pixel format.
  back.Params.WIDTH = 5;
  back.Params.HEIGHT = 3;
  back.Params.BITSPERSAMPLE = 8;
  back.Params.SAMPLESPERPIXEL = 3;
  back.LoadFromFileBMPRAW(dir.File("a.raw"));
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(BitmapRGB(*back.WorkingBitmap()), BitmapRGB(*io.WorkingBitmap()));
  // No pixel format for the record's bits and samples, or no data for the size.
  back.Params.BITSPERSAMPLE = 5;
  back.LoadFromFileBMPRAW(dir.File("a.raw"));
  EXPECT_TRUE(back.Aborting);
  // A valid depth again, so that the next abort comes from the size: 30000 x 30000 x 3 bytes
  // against a file of 45.
  back.Params.BITSPERSAMPLE = 8;
  back.Params.WIDTH = back.Params.HEIGHT = 30000;
  back.LoadFromFileBMPRAW(dir.File("a.raw"));
  EXPECT_TRUE(back.Aborting);
  // An empty name does nothing at all.
  int finished = 0;
  // Attached only now, so the earlier loads are not counted.
  back.OnFinishWork = [&](TObject*) { ++finished; };
  back.LoadFromFileBMPRAW("");
  back.SaveToFileBMPRAW("");
  EXPECT_EQ(finished, 0);
}

TEST(RawPixels, ImageMagickReadsOursAndWeReadTheirs) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  TIEBitmap image;
  Pattern(image, 7, 5, 30);
  const struct {
    const char* Name;
    TIEPixelFormat Format;
    int Planes;
    const char* Magick;  // the raw form ImageMagick reads and writes
  } cases[] = {{"rgb", ie24RGB, 0, "-depth 8 rgb:"},
               {"rgb planes", ie24RGB, 1, "-depth 8 -interlace plane rgb:"},
               {"gray", ie8g, 0, "-depth 8 gray:"},
               {"gray 16", ie16g, 0, "-depth 16 -endian LSB gray:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap work;
    // Converts a copy, so every case starts from the same 24-bit picture.
    work.Assign(&image);
    work.SetPixelFormat(c.Format);
    TIOParamsVals params;
    params.BMPRAW_PLANES = static_cast<uint8_t>(c.Planes);
    const std::string ours = dir.File("ours.raw"), png = dir.File("ours.png"), theirs = dir.File("theirs.raw");
    WriteBytes(ours, Write(work, params));
    ASSERT_TRUE(Succeeds(std::string("convert -size 7x5 ") + c.Magick + "'" + ours + "' '" + png + "'"));
    // The 16-bit case is left out because MagickRGBA returns 8-bit samples; the byte comparison of
    // the files below covers it.
    if (c.Format != ie16g) { EXPECT_EQ(RGBOf(MagickRGBA(png)), BitmapRGB(work)) << "ImageMagick"; }
    // What ImageMagick read from ours it writes back byte for byte, and we read that.
    ASSERT_TRUE(Succeeds("convert '" + png + "' " + c.Magick + "'" + theirs + "'"));
    EXPECT_EQ(ReadBytes(theirs), ReadBytes(ours));
    TIEBitmap back(7, 5, c.Format);
    Read(ReadBytes(theirs), back, params);
    for (int y = 0; y < 5; ++y)
      EXPECT_EQ(std::memcmp(back.GetScanline(y), work.GetScanline(y), static_cast<size_t>(7 * IEPixelFormatBits[c.Format] / 8)), 0);
  }
}

}  // namespace

}  // namespace codecs_rawpixels_test
