// Animated cursors (RIFF "ACON" with icon frames) and the colour reduction of
// their frame strip.
#include <gtest/gtest.h>

#include <cstring>

#include "anigen.h"
#include "readers/anifile.h"
#include "readers/curgraph.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_anifile_test {

namespace {

using namespace ani_test;

TAnimatedCursorImage Load(const Bytes& file) {
  TAnimatedCursorImage image;
  TMemoryStream s(file);
  image.LoadFromStream(s);
  return image;
}

Rgb PixelAt(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.Scanline(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// An animated cursor of two frames showing the same icon or cursor file.
Bytes TwoFrames(const Bytes& icon) {
  Bytes body;
  Chunk(body, "anih", Anih(2, 2, 1));
  Chunk(body, "LIST", List("fram", {{"icon", icon}, {"icon", icon}}));
  return Riff(body);
}

TEST(AnimatedCursor, FramesRatesSequenceAndExtraIcons) {
  Bytes body;
  Chunk(body, "anih", Anih(2, 2, 7));
  Bytes rate;
  Put32(rate, 11), Put32(rate, 12);
  Chunk(body, "rate", rate);  // sets only the first entry
  Chunk(body, "LIST", List("INFO", {{"INAM", Bytes(300, 'T')}, {"IART", Bytes{'m', 'e'}}}));
  Chunk(body, "LIST", List("fram", {{"icon", IconFile(4, 3, {255, 0, 0})},
                                     {"icon", IconFile(4, 3, {0, 255, 0}, 2, 1, 2)},
                                     {"icon", IconFile(4, 3, {0, 0, 255})}}));
  const TAnimatedCursorImage image = Load(Riff(body));
  ASSERT_EQ(image.FrameCount(), 3);
  EXPECT_EQ(image.Header.cSteps, 3u);
  EXPECT_EQ(image.Frame(0).Rate, 11);
  EXPECT_EQ(image.Frame(1).Rate, 7);
  EXPECT_EQ(image.Frame(2).Number, -1);  // more icons than frames: appended
  EXPECT_TRUE(image.Frame(0).IsIcon);
  EXPECT_EQ(image.Frame(0).HotSpotX, 2);  // an icon's centre
  EXPECT_FALSE(image.Frame(1).IsIcon);
  EXPECT_EQ(image.Frame(1).HotSpotX, 1);  // a cursor's own hot spot
  EXPECT_EQ(image.Frame(1).HotSpotY, 2);
  EXPECT_EQ(image.Title, std::string(255, 'T'));
  EXPECT_EQ(image.Author, "me");
  EXPECT_EQ(image.SourceColorCount, 0);

  TBitmap strip;
  image.DrawFramesToBitmap(strip, 0x00FFFF, false, false);  // yellow background
  ASSERT_EQ(strip.Width(), 12);
  ASSERT_EQ(strip.Height(), 3);
  EXPECT_TRUE(PixelAt(strip, 0, 0) == (Rgb{255, 255, 0}));  // the transparent pixel
  EXPECT_TRUE(PixelAt(strip, 1, 0) == (Rgb{255, 0, 0}));
  EXPECT_TRUE(PixelAt(strip, 5, 1) == (Rgb{0, 255, 0}));
  EXPECT_TRUE(PixelAt(strip, 11, 2) == (Rgb{0, 0, 255}));
  image.DrawFramesToBitmap(strip, 0xFFFFFF, false, true);
  EXPECT_EQ(strip.Width(), 4);
  EXPECT_EQ(strip.Height(), 9);
  EXPECT_TRUE(PixelAt(strip, 0, 6) == (Rgb{255, 255, 255}));
  EXPECT_TRUE(PixelAt(strip, 1, 6) == (Rgb{0, 0, 255}));
}

TEST(AnimatedCursor, SequenceAndMissingIcons) {
  Bytes body;
  Chunk(body, "anih", Anih(3, 3, 5));
  Bytes seq;
  Put32(seq, 1);
  Chunk(body, "seq ", seq);  // entry 0 shows icon 1
  Chunk(body, "LIST", List("fram", {{"icon", IconFile(2, 2, {10, 20, 30})}, {"icon", IconFile(2, 2, {40, 50, 60})}}));
  const TAnimatedCursorImage image = Load(Riff(body));
  // Entries 0 and 1 (both number 1) get icon 1; icon 0 finds no entry of its
  // number and is appended; entry 2 gets none and is removed.
  ASSERT_EQ(image.FrameCount(), 3);
  EXPECT_EQ(image.Header.cSteps, 3u);
  EXPECT_EQ(image.Frame(2).Number, -1);
  TBitmap strip;
  image.DrawFramesToBitmap(strip, 0, false, false);
  EXPECT_TRUE(PixelAt(strip, 1, 1) == (Rgb{40, 50, 60}));
  EXPECT_TRUE(PixelAt(strip, 3, 1) == (Rgb{40, 50, 60}));
  EXPECT_TRUE(PixelAt(strip, 5, 1) == (Rgb{10, 20, 30}));
}

TEST(AnimatedCursor, RefusedFiles) {
  const Bytes icons = List("fram", {{"icon", IconFile(2, 2, {1, 2, 3})}});
  struct Case {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'A', 'C', 'O', 'N'}},
      {"not ACON", [] { Bytes b = Riff({}); b[8] = 'X'; return b; }()},
      {"flag bit 0 clear", [&] { Bytes b; Chunk(b, "anih", Anih(1, 1, 1, 0)); Chunk(b, "LIST", icons); return Riff(b); }()},
      {"no steps", [&] { Bytes b; Chunk(b, "anih", Anih(1, 0, 1)); Chunk(b, "LIST", icons); return Riff(b); }()},
      {"no icon", [] { Bytes b; Chunk(b, "anih", Anih(1, 1, 1)); return Riff(b); }()},
      {"huge frame count", [] { Bytes b; Chunk(b, "anih", Anih(0xFFFFFFFF, 1, 1)); return Riff(b); }()},
      {"icon of another type", [] {
         Bytes icon = IconFile(2, 2, {1, 2, 3});
         icon[2] = 3;
         Bytes b;
         Chunk(b, "anih", Anih(1, 1, 1));
         Chunk(b, "LIST", List("fram", {{"icon", icon}}));
         return Riff(b);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      Load(c.File);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
  // A truncated icon chunk ends reading quietly; what came before stays.
  Bytes body;
  Chunk(body, "anih", Anih(2, 2, 1));
  Chunk(body, "LIST", List("fram", {{"icon", IconFile(2, 2, {1, 2, 3})}, {"icon", IconFile(2, 2, {4, 5, 6})}}));
  Bytes file = Riff(body);
  file.resize(file.size() - 20);
  EXPECT_EQ(Load(file).FrameCount(), 1);
}

// An icon file of one 1-bit image 2 pixels wide whose header claims rows
// rows with no data for them: the icon reader makes such a picture (it fits
// the codecs' allowance for pictures without data) and the cursor holds it
// as rows * 2 pixels and alpha.
Bytes EmptyTallIcon(uint32_t rows) {
  Bytes b;
  Put16(b, 0), Put16(b, 1), Put16(b, 1);
  b.insert(b.end(), {2, 0, 2, 0});  // height 0: the header's
  Put16(b, 1), Put16(b, 1), Put32(b, 48), Put32(b, 22);
  Put32(b, 40), Put32(b, 2), Put32(b, 2 * rows), Put16(b, 1), Put16(b, 1);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  Put32(b, 0), Put32(b, 0xFFFFFF);
  return b;
}

// The frames together hold at most the codecs' allowance for pictures
// without data (64 MB) or 256 bytes for each byte of the file: a few
// kilobytes of icons claiming large empty pictures, or a sequence showing
// one in many frames, took gigabytes. Real cursors stay far below.
TEST(AnimatedCursor, FramesHoldNoMoreThanTheFileCanBack) {
  const Bytes tall = EmptyTallIcon(1000000);  // 8 MB held a frame
  // frames frames of the icons in turn, or all of the first by the sequence.
  const auto cursor = [](uint32_t frames, const std::vector<Bytes>& icons, bool sequence) {
    Bytes b;
    Chunk(b, "anih", Anih(frames, frames, 1));
    for (uint32_t i = 0; sequence && i < frames; ++i) Chunk(b, "seq ", Bytes(4, 0));
    std::vector<std::pair<const char*, Bytes>> list;
    for (const Bytes& icon : icons) list.emplace_back("icon", icon);
    Chunk(b, "LIST", List("fram", list));
    return Riff(b);
  };
  struct Case {
    const char* Name;
    Bytes File;
    int Frames;  // 0: refused
  } cases[] = {
      {"two tall icons", cursor(2, {tall, tall}, false), 2},
      {"twenty tall icons", cursor(20, std::vector<Bytes>(20, tall), false), 0},
      {"one tall icon in twenty frames", cursor(20, {tall}, true), 0},
      {"a 256 x 256 icon in two hundred frames", cursor(200, {IconFile(256, 256, {9, 8, 7})}, true), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Frames > 0) {
      EXPECT_EQ(Load(c.File).FrameCount(), c.Frames);
      continue;
    }
    try {
      Load(c.File);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Cannot load image. The frames are too large.");
    }
  }
}

TEST(AnimatedCursor, DecreaseColorsTakesTheSourcePaletteSize) {
  Bytes body;
  Chunk(body, "anih", Anih(1, 1, 1));
  Chunk(body, "LIST", List("fram", {{"icon", IconFile(3, 3, {200, 100, 50}, 1, 0, 0, 8)}}));
  const TAnimatedCursorImage image = Load(Riff(body));
  EXPECT_EQ(image.SourceColorCount, 256);
  TBitmap strip;
  image.DrawFramesToBitmap(strip, 0xFFFFFF, true, false);
  EXPECT_EQ(strip.PixelFormat(), pf8bit);
  // 256 colours: the two colours of the strip are kept exactly.
  EXPECT_EQ(strip.ColorTable()[strip.Scanline(1)[1]].rgbRed, 200);
  EXPECT_EQ(strip.ColorTable()[strip.Scanline(0)[0]].rgbBlue, 255);
}

TEST(AnimatedCursor, IcotoolFramesAndTheCommandLineLoader) {
  if (!HaveTool("icotool") || !HaveTool("convert")) GTEST_SKIP() << "icoutils or ImageMagick missing";
  TempDir dir;
  ASSERT_TRUE(Succeeds("convert -size 16x16 xc:'#204080' -alpha set -region 1x1+0+0 -alpha transparent PNG32:'" +
                       dir.File("a.png") + "'"));
  ASSERT_TRUE(Succeeds("icotool -c -b 32 --cursor --hotspot-x=3 --hotspot-y=5 -o '" + dir.File("a.cur") + "' '" +
                       dir.File("a.png") + "'"));
  const Bytes file = TwoFrames(ReadFileBytes(dir.File("a.cur")));
  WriteFileBytesAtomic(dir.File("x.ani"), file.data(), file.size());
  const TAnimatedCursorImage image = Load(file);
  ASSERT_EQ(image.FrameCount(), 2);
  EXPECT_EQ(image.Frame(0).HotSpotX, 3);
  EXPECT_EQ(image.Frame(0).HotSpotY, 5);
  const TBitmap strip = LoadAnimatedCursorStrip(dir.File("x.ani"));
  ASSERT_EQ(strip.Width(), 32);
  ASSERT_EQ(strip.Height(), 16);
  EXPECT_TRUE(PixelAt(strip, 16, 0) == (Rgb{255, 255, 255}));
  EXPECT_TRUE(PixelAt(strip, 17, 0) == (Rgb{0x20, 0x40, 0x80}));
}

// A frame is the image of its icon nearest to 32 x 32 pixels (the size the
// platform's icon class takes), drawn at its own size: cursors of 48 x 48
// alone give 48-pixel frames, cursors holding 32 x 32 beside them 32-pixel ones.
TEST(AnimatedCursor, FrameSizeIsTheIconImageNearestThirtyTwo) {
  if (!HaveTool("icotool") || !HaveTool("convert")) GTEST_SKIP() << "icoutils or ImageMagick missing";
  TempDir dir;
  ASSERT_TRUE(Succeeds("convert -size 48x48 xc:'#204080' PNG32:'" + dir.File("48.png") + "'"));
  ASSERT_TRUE(Succeeds("convert -size 32x32 xc:'#802040' PNG32:'" + dir.File("32.png") + "'"));
  const struct {
    const char* Pictures;
    int Side;
    Rgb Colour;
  } cases[] = {{"48.png", 48, {0x20, 0x40, 0x80}}, {"48.png 32.png", 32, {0x80, 0x20, 0x40}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pictures);
    ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && icotool -c -b 32 --cursor -o c.cur " + c.Pictures));
    const Bytes file = TwoFrames(ReadFileBytes(dir.File("c.cur")));
    WriteFileBytesAtomic(dir.File("x.ani"), file.data(), file.size());
    const TBitmap strip = LoadAnimatedCursorStrip(dir.File("x.ani"));
    ASSERT_EQ(strip.Width(), 2 * c.Side);
    ASSERT_EQ(strip.Height(), c.Side);
    EXPECT_TRUE(PixelAt(strip, 2 * c.Side - 1, c.Side - 1) == c.Colour);
  }
}

// ---- colour reduction

TBitmap Pixels(int w, int h, const std::function<Rgb(int, int)>& f) {
  TBitmap b(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = f(x, y);
      uint8_t* p = b.Scanline(y) + 3 * x;
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
  return b;
}

TEST(ColorReduction, FewColoursAreKeptExactlyByFrequency) {
  // 3 colours: red in 6 pixels, green in 2, blue in 4.
  TBitmap b = Pixels(4, 3, [](int x, int y) {
    if (y == 0 && x < 2) return Rgb{0, 255, 0};
    if (y == 2) return Rgb{0, 0, 255};
    return Rgb{255, 0, 0};
  });
  ReduceBitmapColors(&b, 256);
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  const auto& t = b.ColorTable();
  EXPECT_EQ(t[0].rgbRed, 255);
  EXPECT_EQ(t[1].rgbBlue, 255);
  EXPECT_EQ(t[2].rgbGreen, 255);
  EXPECT_EQ(t[3].rgbRed, 128);  // the rest is gray
  EXPECT_EQ(b.Scanline(0)[0], 2);
  EXPECT_EQ(b.Scanline(1)[3], 0);
  EXPECT_EQ(b.Scanline(2)[1], 1);
}

TEST(ColorReduction, ManyColoursNarrowBlueThenRedThenGreen) {
  // 64 x 64 distinct colours: 4096 > 2049 entries.
  const TBitmap b = Pixels(64, 64, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>((x + y) * 2)};
  });
  std::vector<const uint8_t*> rows;
  for (int y = 63; y >= 0; --y) rows.push_back(b.Scanline(y));
  const THistogramResult q = QuantizeHistogram(rows, 64, 256);
  // Blue first, then red, then green, one bit each round, until it fits.
  const int narrowed = (q.Masks[0] != 255) + (q.Masks[1] != 255) + (q.Masks[2] != 255);
  EXPECT_GE(narrowed, 1);
  EXPECT_LE(q.Masks[2], q.Masks[0]);
  EXPECT_LE(q.Masks[0], q.Masks[1]);
  EXPECT_EQ(q.Indices.size(), 64u * 64);
}

TEST(ColorReduction, DepthsAndTheBMPStream) {
  const TBitmap b = Pixels(5, 2, [](int x, int) { return x < 3 ? Rgb{250, 10, 10} : Rgb{10, 10, 240}; });
  auto s = ColorsToDIBStream(b, 16);
  EXPECT_EQ(s->Size(), 14 + 40 + 4 * 16 + 4 * 2);
  TBitmap four;
  s->Position(0);
  LoadBitmapFromDIBStream(*s, four);
  ASSERT_EQ(four.PixelFormat(), pf4bit);
  EXPECT_EQ(four.Scanline(0)[0] >> 4, 9);    // red
  EXPECT_EQ(four.Scanline(0)[1] & 0x0F, 12);  // blue
  TBitmap one = b;
  ReduceBitmapColors(&one, 2);
  EXPECT_EQ(one.PixelFormat(), pf1bit);
  // Already at the depth: unchanged.
  TBitmap again = four;
  ReduceBitmapColors(&again, 16);
  EXPECT_EQ(again.Scanline(1)[0], four.Scanline(1)[0]);
  EXPECT_THROW(ColorsToDIBStream(TBitmap(), 16), EInvalidGraphic);
  if (!HaveTool("identify")) return;
  TempDir dir;
  auto eight = ColorsToDIBStream(b, 256);
  WriteFileBytesAtomic(dir.File("x.bmp"), eight->Memory(), static_cast<size_t>(eight->Size()));
  EXPECT_EQ(RunOutput("identify -format '%w %h %z' '" + dir.File("x.bmp") + "'"), "5 2 8");
}

}  // namespace

}  // namespace readers_anifile_test
