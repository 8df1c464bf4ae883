// GIF members of the I/O object: frames composed as the animation shows them,
// one-frame files, frames inserted into files, the frame count.
#include <gtest/gtest.h>

#include "../codecs/codecs_gifbmp_fixture.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "processortime.h"

namespace io_gif_test {

using namespace gifbmp_fixture;

namespace {

const Bytes kPalette = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};  // black, white, red, blue

TFrameSpec Frame(int x, int y, int w, int h, uint8_t index, uint8_t disposal, int transparent = -1) {
  TFrameSpec f;
  f.X = x, f.Y = y, f.W = w, f.H = h;
  f.Indexes.assign(static_cast<size_t>(w) * h, index);
  f.Control = true;
  f.Packed = static_cast<uint8_t>(disposal << 2 | (transparent >= 0 ? 1 : 0));
  f.Transparent = static_cast<uint8_t>(transparent >= 0 ? transparent : 0);
  f.Delay = 5;
  return f;
}

// An 8 x 6 animation: a red frame over everything (disposal 2), a blue block
// with a transparent hole (disposal 1), an interlaced frame of its own table
// with stripes, and a white strip.
Bytes Animation() {
  Bytes gif = GIFHead(8, 6, kPalette, 1);
  AppendFrame(gif, Frame(0, 0, 8, 6, 2, 2));
  TFrameSpec hole = Frame(1, 1, 4, 3, 3, 1, 0);
  hole.Indexes[5] = 0;  // transparent: what is under it shows
  AppendFrame(gif, hole);
  TFrameSpec striped = Frame(4, 2, 3, 4, 0, 1);
  striped.LocalTable = {10, 200, 30, 40, 50, 60};
  striped.Interlaced = true;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) striped.Indexes[y * 3 + x] = static_cast<uint8_t>((x + y) % 2);
  AppendFrame(gif, striped);
  AppendFrame(gif, Frame(0, 5, 8, 1, 1, 0));
  gif.push_back(0x3B);
  return gif;
}

int32_t LoadGIF(TIEImageIO& io, const Bytes& gif, int32_t index) {
  TMemoryStream s(gif);
  io.Params.GIF_IMAGEINDEX = index;
  return io.LoadFromStreamGIF(s);
}

TEST(GIFImageIO, FramesComposeAsImageMagickCoalescesThem) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const Bytes gif = Animation();
  const std::string path = dir.File("anim.gif");
  WriteBytes(path, gif);
  ASSERT_TRUE(Succeeds("convert '" + path + "' -coalesce -depth 8 'rgba:" + path + ".rgba'"));
  const Bytes all = ReadBytes(path + ".rgba");
  ASSERT_EQ(all.size(), 4u * 8 * 6 * 4);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TIEImageIO io;
    EXPECT_EQ(LoadGIF(io, gif, i), 4);
    ASSERT_FALSE(io.Aborting);
    const Bytes ours = BitmapRGBA(*io.WorkingBitmap());
    const Bytes theirs(all.begin() + i * 192, all.begin() + (i + 1) * 192);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t p = 0; p < ours.size(); p += 4) {
      EXPECT_EQ(ours[p + 3], theirs[p + 3]) << "alpha of pixel " << p / 4;
      if (theirs[p + 3]) {
        EXPECT_EQ(Bytes(ours.begin() + p, ours.begin() + p + 3), Bytes(theirs.begin() + p, theirs.begin() + p + 3))
            << "pixel " << p / 4;
      }
    }
  }
}

TEST(GIFImageIO, DisposalAndTheRecordAfterComposing) {
  const Bytes gif = Animation();
  TIEImageIO io;
  LoadGIF(io, gif, 1);
  TIEBitmap& b = *io.WorkingBitmap();
  // Frame 0 was disposed to the background: where frame 1 does not cover it
  // the canvas is the background colour (white), transparent.
  EXPECT_EQ(b.GetPixelAsRGB(7, 5), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetAlpha(7, 5), 0);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), (TRGB{255, 0, 0}));  // frame 1 is blue (index 3 of the table: 0, 0, 255)
  EXPECT_EQ(b.GetAlpha(1, 1), 255);
  EXPECT_EQ(b.GetAlpha(2, 2), 0);  // its transparent hole over the disposed frame
  EXPECT_EQ(io.Params.GIF_IMAGEINDEX, 1);
  EXPECT_EQ(io.Params.GIF_XPOS, 0);
  EXPECT_EQ(io.Params.GIF_YPOS, 0);
  EXPECT_EQ(io.Params.GIF_DISPOSAL, 2);
  EXPECT_EQ(io.Params.FILETYPE, 2);
  // The background follows the transparent colour of the last frame read.
  EXPECT_EQ(io.GetBackground(), 0x000000u);

  // Frame 1 was kept (disposal 1): it shows under frame 2.
  LoadGIF(io, gif, 2);
  EXPECT_EQ(b.GetPixelAsRGB(1, 1), (TRGB{255, 0, 0}));
  EXPECT_EQ(b.GetPixelAsRGB(4, 2), (TRGB{30, 200, 10}));

  // Beyond the last frame: the picture at the last frame, the index kept.
  EXPECT_EQ(LoadGIF(io, gif, 9), 4);
  EXPECT_EQ(io.Params.GIF_IMAGEINDEX, 9);
  EXPECT_EQ(b.GetPixelAsRGB(0, 5), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetAlpha(0, 5), 255);
  TIEImageIO all;
  LoadGIF(all, gif, -1);
  EXPECT_TRUE(IESameBitmaps(*all.WorkingBitmap(), b));
}

// A logical screen far larger than its frames: 3 frames of 96 x 64 pixels on
// a screen claiming 16384 x 32768 compose on the rectangle that holds the
// frames, at their places within it. A screen not much larger than the
// frames is kept whole.
TEST(GIFImageIO, HugeScreenIsClippedToTheFrames) {
  Bytes gif = GIFHead(16384, 32768, kPalette, 1);
  AppendFrame(gif, Frame(1000, 2000, 96, 64, 2, 1));
  AppendFrame(gif, Frame(1010, 2010, 32, 16, 3, 1));
  AppendFrame(gif, Frame(1050, 2040, 46, 24, 1, 1));
  gif.push_back(0x3B);
  TIEImageIO io;
  EXPECT_EQ(LoadGIF(io, gif, 2), 3);
  ASSERT_FALSE(io.Aborting);
  // It costs less than a picture of 2048 x 2048 (read in turns with it),
  // the screen made whole 128 times that.
  Bytes whole = GIFHead(2048, 2048, kPalette, 1);
  AppendFrame(whole, Frame(0, 0, 2048, 2048, 2, 1));
  whole.push_back(0x3B);
  const TCosts costs = InterleavedCosts([&] { return SecondsOf([&] { TIEImageIO again; LoadGIF(again, gif, 2); }); },
                                        [&] { return SecondsOf([&] { TIEImageIO picture; LoadGIF(picture, whole, 0); }); });
  EXPECT_LT(costs.Work, costs.Reference) << costs;
  TIEBitmap& b = *io.WorkingBitmap();
  EXPECT_EQ(b.GetWidth(), 96);
  EXPECT_EQ(b.GetHeight(), 64);
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), (TRGB{0, 0, 255}));    // frame 0: red
  EXPECT_EQ(b.GetPixelAsRGB(10, 10), (TRGB{255, 0, 0}));  // frame 1: blue
  EXPECT_EQ(b.GetPixelAsRGB(50, 40), (TRGB{255, 255, 255}));  // frame 2: white

  Bytes small = GIFHead(300, 200, kPalette, 1);
  AppendFrame(small, Frame(100, 100, 96, 64, 2, 1));
  AppendFrame(small, Frame(110, 110, 8, 8, 3, 1));
  small.push_back(0x3B);
  LoadGIF(io, small, 1);
  EXPECT_EQ(b.GetWidth(), 300);
  EXPECT_EQ(b.GetHeight(), 200);
  EXPECT_EQ(b.GetPixelAsRGB(110, 110), (TRGB{255, 0, 0}));
}

// Frames far apart make a large canvas of background: beyond 64 MiB (with
// its alpha channel) it must be at most four times the pixels the frames'
// data can fill, else the file is refused before the canvas is made (8 times
// is refused, 2 times loads).
TEST(GIFImageIO, CanvasWeighedAgainstWhatTheFramesFill) {
  // A frame of w x h whose data fill it (one colour), or only its first pixel.
  const auto frame = [](Bytes& gif, int x, int y, int w, int h, bool filled) {
    TFrameSpec f = Frame(x, y, filled ? w : 1, filled ? h : 1, 2, 1);
    const size_t at = gif.size() + 8 + 5;  // the descriptor's width behind the control block
    AppendFrame(gif, f);
    for (int i = 0; i < 2; ++i) gif[at + i] = uint8_t(w >> (8 * i)), gif[at + 2 + i] = uint8_t(h >> (8 * i));
  };
  struct Case {
    const char* Name;
    int Screen;      // width and height of the logical screen
    int X, Y, Side;  // the second frame's place and both frames' side
    bool Filled;
    bool Loads;
  };
  const Case cases[] = {
      {"two pixels 17736 x 19784 apart on a screen of 65535", 65535, 17736, 19784, 1, true, false},
      {"two pixels across most of a screen of 65535", 65535, 40000, 40000, 1, true, false},
      {"frames of 2048 with one pixel of data each, side by side", 65535, 2100, 2048, 2048, false, false},
      {"frames of 2048 that their data fill, side by side", 65535, 2100, 2048, 2048, true, true},
      // 4124 x 4124 (17 million pixels) over at most 2 x 1024 x 1024 filled: 8 times.
      {"frames of 1024 that their data fill, 8 times their pixels apart", 65535, 3100, 3100, 1024, true, false},
      {"two pixels 2000 apart: 16 MiB of canvas at most", 2000, 1999, 1999, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes gif = GIFHead(c.Screen, c.Screen, kPalette, 1);
    frame(gif, 0, 0, c.Side, c.Side, c.Filled);
    frame(gif, c.X, c.Y, c.Side, c.Side, c.Filled);
    gif.push_back(0x3B);
    TIEImageIO io;
    LoadGIF(io, gif, 1);
    ASSERT_EQ(io.Aborting, !c.Loads);
    TIEBitmap& b = *io.WorkingBitmap();
    if (!c.Loads) {
      EXPECT_EQ(b.GetWidth() * int64_t(b.GetHeight()), 0);
      continue;
    }
    EXPECT_EQ(b.GetWidth(), c.Screen == 65535 ? c.X + c.Side : c.Screen);
    EXPECT_EQ(b.GetPixelAsRGB(0, 0), (TRGB{0, 0, 255}));  // red, both frames
    EXPECT_EQ(b.GetPixelAsRGB(c.X + c.Side - 1, c.Y + c.Side - 1), (TRGB{0, 0, 255}));
  }
}

TEST(GIFImageIO, CommentsComeOnceWhateverFrameIsComposed) {
  Bytes gif = Animation();
  const Bytes comment = {0x21, 0xFE, 4, 'n', 'o', 't', 'e', 0};
  gif.insert(gif.end() - 1, comment.begin(), comment.end());
  for (const int32_t index : {0, 2, 9}) {
    SCOPED_TRACE(index);
    TIEImageIO io;
    LoadGIF(io, gif, index);
    EXPECT_EQ(io.Params.GIF_COMMENTTEXTS, (std::vector<std::string>{"note"}));
  }
}

TEST(GIFImageIO, OneFrameFilesAndBlackAndWhiteFrames) {
  // One frame with a transparent colour: the frame itself with an alpha channel.
  Bytes single = GIFHead(20, 20, kPalette);
  TFrameSpec f = Frame(3, 3, 2, 2, 2, 0, 0);
  f.Indexes[1] = 0;
  AppendFrame(single, f);
  single.push_back(0x3B);
  TIEImageIO io;
  EXPECT_EQ(LoadGIF(io, single, 0), 1);
  TIEBitmap& b = *io.WorkingBitmap();
  EXPECT_EQ(b.GetWidth(), 2);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(1, 0), 0);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  EXPECT_EQ(io.Params.GIF_XPOS, 3);

  // A black-and-white frame over colour keeps the composed colours.
  Bytes mixed = GIFHead(4, 1, kPalette);
  AppendFrame(mixed, Frame(0, 0, 4, 1, 2, 1));
  TFrameSpec bw = Frame(0, 0, 2, 1, 1, 1);
  bw.LocalTable = {0, 0, 0, 255, 255, 255};
  AppendFrame(mixed, bw);
  mixed.push_back(0x3B);
  EXPECT_EQ(LoadGIF(io, mixed, 1), 2);
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(BitmapRGB(b), (Bytes{255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0}));
  // Black and white over black and white comes back in one bit.
  Bytes bwOnly = GIFHead(4, 1, {0, 0, 0, 255, 255, 255});
  AppendFrame(bwOnly, Frame(0, 0, 4, 1, 0, 1));
  AppendFrame(bwOnly, Frame(1, 0, 2, 1, 1, 1));
  bwOnly.push_back(0x3B);
  EXPECT_EQ(LoadGIF(io, bwOnly, 1), 2);
  EXPECT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_EQ(BitmapRGB(b), (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
}

TEST(GIFImageIO, SaveLoadInsertAndCount) {
  TempDir dir;
  const std::string path = dir.File("a.gif");
  TIEImageIO io;
  FillRGB(*io.WorkingBitmap(), 200, 40, [](int x, int y) {
    return TRGB{static_cast<uint8_t>(x % 8 * 30), static_cast<uint8_t>(y % 4 * 60), 7};
  });
  io.Params.GIF_DELAYTIME = 12;
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, 2);
  EXPECT_EQ(IEGetGIFImageCount(path), 1);
  EXPECT_EQ(IEGetGIFImageCount(dir.File("missing.gif")), 0);
  EXPECT_EQ(IEDetectFileFormat(path, true), 2);

  // The screen grows to cover the inserted frame.
  io.Params.GIF_WINWIDTH = 100;
  io.Params.GIF_XPOS = 50;
  io.Params.GIF_IMAGEINDEX = 1;
  EXPECT_EQ(io.InsertIntoFileGIF(path), 2);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.GIF_WINWIDTH, 250);
  const Bytes file = ReadBytes(path);
  EXPECT_GE(file[6] | (file[7] << 8), 250);
  EXPECT_EQ(IEGetGIFImageCount(path), 2);

  TIEImageIO back;
  back.Params.GIF_IMAGEINDEX = 1;
  EXPECT_EQ(back.LoadFromFileGIF(path), 2);
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.Params.FILENAME, path);
  EXPECT_EQ(back.WorkingBitmap()->GetWidth(), 250);
  EXPECT_EQ(back.WorkingBitmap()->GetPixelAsRGB(60, 3), io.WorkingBitmap()->GetPixelAsRGB(10, 3));

  // By extension and by content.
  TIEImageIO byName;
  byName.LoadFromFile(path);
  EXPECT_FALSE(byName.Aborting);
  EXPECT_EQ(byName.Params.GIF_DELAYTIME, 12);
  TMemoryStream s;
  io.SaveToStream(s, 2);
  s.Position(0);
  TIEImageIO byContent;
  byContent.LoadFromStream(s);
  EXPECT_FALSE(byContent.Aborting);
  EXPECT_EQ(byContent.Params.FILETYPE, 2);
  EXPECT_EQ(BitmapRGB(*byContent.WorkingBitmap()), BitmapRGB(*io.WorkingBitmap()));

  TIEImageIO params;
  params.ReadParamsFromFile(path);
  EXPECT_EQ(params.Params.FILETYPE, 2);
  EXPECT_EQ(params.Params.GIF_IMAGECOUNT, 2);
  EXPECT_TRUE(params.WorkingBitmap()->IsEmpty());

  // A damaged file: the reader's failure is the loader's.
  WriteBytes(dir.File("bad.gif"), Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
  TIEImageIO bad;
  bad.LoadFromFileGIF(dir.File("bad.gif"));
  EXPECT_TRUE(bad.Aborting);
}

}  // namespace

}  // namespace io_gif_test
