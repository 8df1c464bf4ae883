// The raw form: layout, round trips of every format with palette and alpha at
// every row alignment, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"

namespace bitmap_raw_test {

namespace {
// The round trip below runs over this list, so a format added to the library is covered there once
// it is listed here.
constexpr TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

std::vector<uint8_t> Save(TIEBitmap& b) {
  TMemoryStream s;
  b.SaveRawToStream(s);
  return s.Bytes();
}

// Makes a 7 x 3 image with non-default settings, so that a field lost on the way through the raw
// form shows up. The alignment is set before Allocate because the row length follows from it.
std::unique_ptr<TIEBitmap> Sample(TIEPixelFormat f, int align, bool alpha) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetRowAlign(align);
  EXPECT_TRUE(b->Allocate(7, 3, f));
  for (int y = 0; y < 3; ++y) {
    uint8_t* row = b->GetScanline(y);
    // The loop runs over the whole row length, padding included, since the form stores the padding
    // too and the saved bytes are compared as a whole.
    for (int64_t i = 0; i < b->GetRowLen(); ++i) row[i] = static_cast<uint8_t>(3 * i + 50 * y + f);
  }
  if (f == ie8p)
    for (int i = 0; i < 256; ++i) b->SetPaletteColor(i, static_cast<uint32_t>(i * 0x010203));
  // Alpha is written in the last row alone, from 0 to 180 in steps of 30; the rows above keep the
  // 255 of a new channel.
  if (alpha)
    for (int x = 0; x < 7; ++x) b->SetAlpha(x, 2, static_cast<uint8_t>(x * 30));
  b->SetQuantizeColors(64);
  b->SetRange(0.25, 0.75);
  b->SetChannelOffset(2, -5);
  b->SetChannelOffsetOn(true);
  b->SetContrast(12);
  return b;
}

// The copy is needed because fields may start at odd offsets such as 71, where reading through an
// int32_t pointer would be misaligned.
int32_t I32(const std::vector<uint8_t>& d, size_t at) {
  int32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
}  // namespace

// With no palette the row starts at byte 75. One 24-bit pixel pads to 4 bytes and the alpha flag
// takes one more: 75 + 4 + 1 = 80. An alpha channel adds its own 4-byte row and its full flag,
// hence 85.
TEST(BitmapRaw, LayoutAndSizes) {
  TIEBitmap one(1, 1, ie24RGB);
  one.SetPixel_ie24RGB(0, 0, TRGB{1, 2, 3});
  auto d = Save(one);
  EXPECT_EQ(d.size(), 80u);
  EXPECT_EQ(one.GetRawSize(), 80);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 12), "TIEBITMAPRAW");
  EXPECT_EQ(I32(d, 12), 0);     // version
  EXPECT_EQ(I32(d, 16), 0);     // P
  EXPECT_EQ(I32(d, 20), 1);     // W
  EXPECT_EQ(I32(d, 24), 1);     // H
  EXPECT_EQ(d[28], ie24RGB);
  EXPECT_EQ(I32(d, 71), 32);    // row alignment
  EXPECT_EQ(d[75], 1);          // the row: blue first
  EXPECT_EQ(d[77], 3);
  EXPECT_EQ(d[79], 0);          // no alpha
  one.GetAlphaChannel();
  EXPECT_EQ(one.GetRawSize(), 85);
  d = Save(one);
  ASSERT_EQ(d.size(), 85u);
  EXPECT_EQ(d[79], 1);
  EXPECT_EQ(d[80], 255);
  EXPECT_EQ(d[84], 1);  // the alpha channel is full
  // The palette follows its count at byte 20 with 3 bytes an entry, 256 * 3 = 768, and pushes all
  // later fields back by that much.
  TIEBitmap pal(2, 1, ie8p);
  d = Save(pal);
  EXPECT_EQ(I32(d, 16), 256);
  EXPECT_EQ(d.size(), 76u + 768 + 4);
  // Into a block of exactly GetRawSize bytes.
  std::vector<uint8_t> block(static_cast<size_t>(pal.GetRawSize()) + 1, 0xEE);
  pal.SaveRawToStream(block.data());
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end() - 1), d);
  EXPECT_EQ(block.back(), 0xEE);
}

TEST(BitmapRaw, RoundTripsEveryFormatAndAlignment) {
  for (TIEPixelFormat f : kFormats)
    for (int align : {8, 16, 32, 64})
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(std::to_string(f) + " align " + std::to_string(align) + (alpha ? " alpha" : ""));
        auto src = Sample(f, align, alpha);
        const auto bytes = Save(*src);
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), src->GetRawSize());
        TIEBitmap dst;
        dst.GetAlphaChannel();  // dropped when the form has none
        TMemoryStream in(bytes);
        ASSERT_TRUE(dst.LoadRawFromStream(in));
        EXPECT_EQ(dst.GetPixelFormat(), f);
        EXPECT_EQ(dst.GetRowAlign(), align);
        EXPECT_EQ(dst.GetRowLen(), src->GetRowLen());
        EXPECT_EQ(dst.HasAlphaChannel(), alpha);
        EXPECT_EQ(dst.GetQuantizeColors(), 64);
        EXPECT_EQ(dst.GetRangeMax(), 0.75);
        EXPECT_EQ(dst.GetChannelOffset()[2], -5);
        EXPECT_TRUE(dst.GetChannelOffsetOn());
        EXPECT_EQ(dst.GetContrast(), 12);
        // Saving again and comparing all bytes also covers the fields that have no check of their
        // own here.
        EXPECT_EQ(Save(dst), bytes);
        if (f == ie8p) {
          EXPECT_EQ(dst.GetPaletteColor(200), src->GetPaletteColor(200));
        }
        if (alpha) {
          EXPECT_EQ(dst.GetAlpha(6, 2), 180);
        }
        // The same from a memory block.
        TIEBitmap fromBlock;
        ASSERT_TRUE(fromBlock.LoadRawFromStream(bytes.data(), static_cast<int64_t>(bytes.size())));
        EXPECT_EQ(Save(fromBlock), bytes);
      }
}

TEST(BitmapRaw, DamagedFormsFailAndLeaveTheBitmapUntouched) {
  auto src = Sample(ie8p, 32, true);
  const auto good = Save(*src);
  // Start of the width field, which holds for this sample because its palette has 256 entries. The
  // height is 4 bytes on, the format 8, the row alignment 51 and the rows 55. Seven 8-bit pixels
  // pad to 8 bytes, so the alpha flag follows after 8 * 3 bytes.
  const size_t afterPalette = 20 + 768;
  struct Patch {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } patches[] = {
      {"magic last letter", 11, {'X'}},
      {"magic first letter", 0, {'t'}},
      {"negative version", 12, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"palette count 257", 16, {1, 1, 0, 0}},
      {"negative palette count", 16, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"width 0", afterPalette, {0, 0, 0, 0}},
      {"negative height", afterPalette + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"huge width", afterPalette, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"format 0", afterPalette + 8, {0}},
      {"format 11", afterPalette + 8, {11}},
      {"row alignment 0", afterPalette + 51, {0, 0, 0, 0}},
      {"row alignment 12", afterPalette + 51, {12, 0, 0, 0}},
      {"alpha flag 2", afterPalette + 55 + 8 * 3, {2}},
  };
  // Each patch spoils one field of a fresh copy. The small gray bitmap filled with 42 is the
  // witness: size, format and pixels must survive, so a load may not change the bitmap before the
  // form has proved complete.
  for (const auto& p : patches) {
    auto bad = good;
    std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(p.at));
    TIEBitmap b(2, 2, ie8g);
    b.Fill(42);
    EXPECT_FALSE(b.LoadRawFromStream(bad.data(), static_cast<int64_t>(bad.size()))) << p.what;
    EXPECT_EQ(b.GetWidth(), 2) << p.what;
    EXPECT_EQ(b.GetPixelFormat(), ie8g) << p.what;
    EXPECT_EQ(b.GetPixel_ie8(1, 1), 42) << p.what;
  }
  // Every truncation fails cleanly too.
  for (size_t n = 0; n < good.size(); ++n) {
    TIEBitmap b(2, 2, ie8g);
    b.Fill(42);
    TMemoryStream in(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_FALSE(b.LoadRawFromStream(in)) << n;
    ASSERT_EQ(b.GetPixel_ie8(1, 1), 42) << n;
  }
  // Any version of 0 or more reads with this layout.
  auto later = good;
  // Byte 12 is the low byte of the version, which turns 0 into 3.
  later[12] = 3;
  TIEBitmap b;
  EXPECT_TRUE(b.LoadRawFromStream(later.data(), static_cast<int64_t>(later.size())));
}

}  // namespace bitmap_raw_test
