// Rotation: exact right angles for every format and path with the alpha
// channel alongside, whole turns and tiny angles, canvas sizes, blending of
// flat areas, backgrounds of 1-bit images, and arbitrary angles against
// ImageMagick on a smooth image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ierotate.h"
#include "ieimage/proc/ieresample.h"
#include "proc_testing.h"
#include "toolrun.h"

namespace proc_rotate_test {

namespace {

// Where pixel (x, y) of a w x h picture lands after quarter turns (0..3)
// counter-clockwise.
void TurnedPlace(int turns, int w, int h, int x, int y, int& tx, int& ty) {
  // Covers zero turns; the lines below overwrite it for the others. In an 11 x 6 picture one turn
  // takes the top right pixel (10, 0) to tx = 0, ty = 11 - 1 - 10 = 0, the top left corner.
  tx = x, ty = y;
  if (turns == 1) tx = y, ty = w - 1 - x;
  if (turns == 2) tx = w - 1 - x, ty = h - 1 - y;
  if (turns == 3) tx = h - 1 - y, ty = x;
}

// rotated must be original turned counter-clockwise by quarter turns (0..3).
void ExpectTurned(TIEBitmap& rotated, TIEBitmap& original, int turns) {
  const int w = original.GetWidth(), h = original.GetHeight();
  const bool swap = turns % 2 == 1;
  // The sizes are asserted before the pixel loop, which would otherwise read outside a bitmap of
  // the wrong shape.
  ASSERT_EQ(rotated.GetWidth(), swap ? h : w);
  ASSERT_EQ(rotated.GetHeight(), swap ? w : h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int tx, ty;
      TurnedPlace(turns, w, h, x, y, tx, ty);
      // A fatal assertion in a helper leaves only the helper: the first wrong pixel ends this
      // comparison, but the calling test goes on.
      ASSERT_EQ(PixelBytes(rotated, tx, ty), PixelBytes(original, x, y)) << x << "," << y;
    }
}

// original (in memory) turned pixel by pixel into turned.
void TurnByHand(TIEBitmap& original, int turns, TIEBitmap& turned) {
  // n comes out as 0 for a 1-bit format (1 / 8), and the copy loop below uses that as its sign to
  // move single bits instead of bytes.
  const int w = original.GetWidth(), h = original.GetHeight(), n = original.GetBitCount() / 8;
  turned.Allocate(turns % 2 ? h : w, turns % 2 ? w : h, original.GetPixelFormat());
  turned.Fill(0);
  // The target's row pointers are taken once and kept, since a quarter turn spreads one source row
  // over every target row. That needs turned to be held in memory: in file storage only the row
  // last asked for stays valid.
  std::vector<uint8_t*> rows(size_t(turned.GetHeight()));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = turned.GetScanline(int(y));
  for (int y = 0; y < h; ++y) {
    const uint8_t* source = original.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      int tx, ty;
      TurnedPlace(turns, w, h, x, y, tx, ty);
      if (n == 0) IESetBitAt(rows[size_t(ty)], tx, IEGetBitAt(source, x));
      else std::memcpy(rows[size_t(ty)] + int64_t{tx} * n, source + int64_t{x} * n, n);
    }
  }
}

}  // namespace

TEST(Rotate, RightAnglesAreExactForEveryFormatPathAndAlpha) {
  // The mode is varied only together with antialiasing; the path without it runs once, with mode
  // 0.
  struct Path {
    bool antiAlias;
    int mode;
  } paths[] = {{false, 0}, {true, 0}, {true, 1}, {true, 2}};
  // Positive angles turn counter-clockwise, and turns is the angle reduced to 0..3 quarters: -90
  // is the same as 270, so 3, and 450 is 360 + 90, so 1.
  struct Turn {
    double angle;
    int turns;
  } angles[] = {{90, 1}, {180, 2}, {270, 3}, {-90, 3}, {-270, 1}, {450, 1}, {-180, 2}};
  for (int f = ie1g; f < IEPixelFormatCount; ++f)
    for (const Path& path : paths)
      for (const Turn& turn : angles) {
        SCOPED_TRACE("format " + std::to_string(f) + " antialias " + std::to_string(path.antiAlias) + " mode " +
                     std::to_string(path.mode) + " angle " + std::to_string(turn.angle));
        // A new processor and image for each combination, because Rotate changes the attached
        // bitmap in place.
        TProcOn p;
        ASSERT_TRUE(p.Bitmap.Allocate(11, 6, static_cast<TIEPixelFormat>(f)));  // odd width: 1-bit bit offsets
        FillPattern(p.Bitmap, static_cast<uint32_t>(f));
        // The alpha channel gets a pattern from a seed of its own, so turning it wrongly shows
        // separately from the colour pixels.
        FillPattern(*p.Bitmap.GetAlphaChannel(), 99);
        TIEBitmap original, originalAlpha;
        original.Assign(&p.Bitmap);
        originalAlpha.Assign(p.Bitmap.GetAlphaChannel());
        p.Proc.Rotate(turn.angle, path.antiAlias, path.mode, 0);
        EXPECT_EQ(p.Bitmap.GetPixelFormat(), f);
        ExpectTurned(p.Bitmap, original, turn.turns);
        ASSERT_TRUE(p.Bitmap.HasAlphaChannel());
        ExpectTurned(*p.Bitmap.GetAlphaChannel(), originalAlpha, turn.turns);
        // PixelBytes compares only the indexes of a palette image, so one palette entry is checked
        // here to see that the colours came along.
        if (f == ie8p) {
          EXPECT_EQ(p.Bitmap.GetPaletteColor(5), original.GetPaletteColor(5));
        }
      }
}

TEST(Rotate, WholeTurnsZeroAndTinyAnglesKeepThePixels) {
  for (bool antiAlias : {true, false})
    for (double angle : {360.0, -360.0, 720.0}) {
      TProcOn p;
      p.Bitmap.Allocate(9, 7, ie24RGB);
      FillPattern(p.Bitmap, 3);
      TIEBitmap original;
      original.Assign(&p.Bitmap);
      int finished = 0;
      // This replaces the handler that TProcOn installed, so the local counter is the one to look
      // at and p.Finished stays 0.
      p.Proc.OnFinishWork = [&](TObject*) { ++finished; };
      p.Proc.Rotate(angle, antiAlias, 0, 0);
      EXPECT_TRUE(IESameBitmaps(p.Bitmap, original)) << angle;
      EXPECT_EQ(finished, 1);
      // A whole turn leaves the pixels alone but still counts as an operation: it reports its end
      // once and records an undo step, unlike the angle 0 further down.
      EXPECT_EQ(p.Proc.GetUndoCaption(0), "Rotate " + IEFloatToStr(angle));
    }
  // 0 does nothing at all; 0.0004 is 0 thousandths for the shears.
  TProcOn p;
  p.Bitmap.Allocate(9, 7, ie24RGB);
  FillPattern(p.Bitmap, 4);
  TIEBitmap original;
  original.Assign(&p.Bitmap);
  p.Proc.Rotate(0, true, 0, 0);
  EXPECT_EQ(p.Proc.UndoCount(), 0);
  p.Proc.Rotate(0.0004, true, 0, 0);
  EXPECT_TRUE(IESameBitmaps(p.Bitmap, original));
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Rotate 0.0004");
  // Without antialiasing only the canvas size is checked for the tiny angle, not the pixels.
  p.Proc.Rotate(0.0004, false, 0, 0);
  EXPECT_EQ(p.Bitmap.GetWidth(), 9);
  EXPECT_EQ(p.Bitmap.GetHeight(), 7);
}

TEST(Rotate, CanvasSizesCornersAndAlpha) {
  const int W = 40, H = 30;
  const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
  // For 40 x 30 at 30 degrees the smooth modes give 0.866 * 45 + 0.5 * 35 = 56.47, rounded to 56,
  // less 6 = 50 wide, and 53 - 6 = 47 high. The 45 is the width with 3 pixels of border on each
  // side, less one. The path without antialiasing gives 49.64 and 45.98, so 50 x 46.
  struct Case {
    bool antiAlias;
    int mode;
    int width, height;  // 0: only checked to hold the turned image
  } cases[] = {
      {true, 1, int(std::nearbyint(c * (W + 5) + s * (H + 5))) - 6, int(std::nearbyint(s * (W + 5) + c * (H + 5))) - 6},
      {true, 2, int(std::nearbyint(c * (W + 5) + s * (H + 5))) - 6, int(std::nearbyint(s * (W + 5) + c * (H + 5))) - 6},
      {false, 0, int(std::nearbyint(s * H + c * W)), int(std::nearbyint(c * H + s * W))},
      {true, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.antiAlias) + " mode " + std::to_string(k.mode));
    TProcOn p;
    p.Bitmap.Allocate(W, H, ie24RGB);
    // Gray opaque content against a blue background lets one pixel tell whether it came from the
    // picture or from the canvas around it.
    p.Bitmap.Fill(IERGB2TColor(200, 200, 200));
    p.Bitmap.GetAlphaChannel()->Fill(255);
    p.Proc.SetBackground(IERGB2TColor(0, 0, 255));
    // No background is passed here, unlike in the other tests: the corners are expected in the
    // colour given to SetBackground.
    p.Proc.Rotate(30, k.antiAlias, k.mode);
    if (k.width) {
      EXPECT_EQ(p.Bitmap.GetWidth(), k.width);
      EXPECT_EQ(p.Bitmap.GetHeight(), k.height);
    } else {
      // The exact width is 49.64, so the shears may return 49 to 53 pixels.
      EXPECT_GE(p.Bitmap.GetWidth(), int(c * W + s * H));
      EXPECT_LE(p.Bitmap.GetWidth(), int(c * W + s * H) + 4);
    }
    const int w = p.Bitmap.GetWidth(), h = p.Bitmap.GetHeight();
    ASSERT_EQ(p.Bitmap.GetAlphaChannel()->GetWidth(), w);
    ASSERT_EQ(p.Bitmap.GetAlphaChannel()->GetHeight(), h);
    // At 30 degrees the four corners of the canvas lie outside the turned picture, so they must
    // hold the background and be fully transparent, while the centre keeps its colour and opacity.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}}) {
      EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(x, y), IECreateRGB(0, 0, 255)) << x << "," << y;
      EXPECT_EQ(p.Bitmap.GetAlpha(x, y), 0);
    }
    EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(w / 2, h / 2), IECreateRGB(200, 200, 200));
    EXPECT_EQ(p.Bitmap.GetAlpha(w / 2, h / 2), 255);
    // The alpha channel started at 255 everywhere; with transparent corners it must no longer be
    // marked as full.
    EXPECT_FALSE(p.Bitmap.GetAlphaChannel()->GetFull());
  }
}

TEST(Rotate, BlendedShearsKeepFlatAreasOfEveryLevel) {
  // Blending interpolates between neighbours: flat areas stay flat, odd
  // levels included, and no pixel leaves the range of its neighbours.
  for (uint8_t v : {1, 77, 128, 201, 254, 255}) {
    TIEBitmap b(30, 20, ie24RGB);
    b.Fill(IERGB2TColor(v, v, v));
    IERotateFast(b, true, nullptr, nullptr, 0, 23.5);
    EXPECT_EQ(b.GetPixel_ie24RGB(b.GetWidth() / 2, b.GetHeight() / 2), IECreateRGB(v, v, v));
    // The background is 0, so blending an edge can only give levels from 0 to v; anything above v
    // would be an overshoot or a wrapped byte. Checking red is enough for the gray content.
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) ASSERT_LE(b.GetPixel_ie24RGB(x, y).r, v);
  }
  TIEBitmap g(30, 20, ie8g);
  g.Fill(99);
  IERotateFast8(g, true, 0, nullptr, nullptr, -37);
  EXPECT_EQ(g.GetPixel_ie8(g.GetWidth() / 2, g.GetHeight() / 2), 99);
}

TEST(Rotate, OneBitCornersTakeTheBackgroundOnEveryPath) {
  for (bool antiAlias : {true, false})
    for (TColor background : {TColor(0xFFFFFF), TColor(0)}) {
      SCOPED_TRACE(std::to_string(antiAlias) + " " + std::to_string(background));
      TProcOn p;
      p.Bitmap.Allocate(21, 13, ie1g);
      p.Bitmap.Fill(0);  // black content
      p.Proc.Rotate(30, antiAlias, 0, background);
      ASSERT_EQ(p.Bitmap.GetPixelFormat(), ie1g);
      // With the black background the corners and the content look alike, so that pass only shows
      // that no white gets in; the white pass tells them apart.
      const bool white = background != 0;
      EXPECT_EQ(p.Bitmap.GetPixel_ie1g(0, 0), white);
      EXPECT_EQ(p.Bitmap.GetPixel_ie1g(p.Bitmap.GetWidth() - 1, p.Bitmap.GetHeight() - 1), white);
      EXPECT_FALSE(p.Bitmap.GetPixel_ie1g(p.Bitmap.GetWidth() / 2, p.Bitmap.GetHeight() / 2));
    }
  // A bit at whole turns lands where it should on the 1-bit and byte rotators.
  TIEBitmap bits(10, 3, ie1g);
  bits.Fill(0);
  // Bit 9 lies in the second byte of its row, so a rotator that handled only the first byte would
  // lose it.
  bits.SetPixel_ie1g(9, 0, true);
  IERotate1Bit(bits, false, TIEProgressRecord{}, 360);
  EXPECT_TRUE(bits.GetPixel_ie1g(9, 0));
  EXPECT_EQ(bits.GetWidth(), 10);
  TIEBitmap bytes(10, 3, ie8g);
  bytes.Fill(0);
  bytes.SetPixel_ie8(9, 0, 5);
  // One quarter turn takes (9, 0) of the 10 x 3 image to (0, 10 - 1 - 9), which is (0, 0).
  IERotate8(bytes, 0, 90);
  EXPECT_EQ(bytes.GetPixel_ie8(0, 0), 5);
}

// Loose cross-check: ImageMagick (which turns clockwise for a positive angle)
// on a smooth image, compared where the turned image has content.
TEST(RotateCrossCheck, ArbitraryAnglesAgreeWithImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const int W = 96, H = 64;
  TIEBitmap source(W, H, ie24RGB);
  // Red runs from 20 to 210, green from 30 to 219 and blue stays within 38 to 218, so nothing
  // clips. Neighbours differ by only a few levels, which keeps the cost of a displacement by part
  // of a pixel small.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      source.SetPixel_ie24RGB(x, y, IECreateRGB(static_cast<uint8_t>(2 * x + 20), static_cast<uint8_t>(3 * y + 30),
                                                static_cast<uint8_t>(128 + 90 * std::sin(x / 12.0) * std::cos(y / 9.0))));
  const std::string in = testing::TempDir() + "rotate_in.ppm", out = testing::TempDir() + "rotate_out.ppm";
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fprintf(f, "P6\n%d %d\n255\n", W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TRGB p = source.GetPixel_ie24RGB(x, y);
        // The channels are named one by one because PPM wants red, green, blue, whatever the order
        // of the fields in TRGB.
        const uint8_t rgb[3] = {p.r, p.g, p.b};
        std::fwrite(rgb, 1, 3, f);
      }
    // The file has to be closed before the tool runs, or the last buffered pixels might not be on
    // disk yet.
    std::fclose(f);
  }
  // meanLimit is the largest mean difference allowed, in levels of 0..255 per channel; the path
  // without antialiasing gets the widest one.
  struct Case {
    double angle;
    bool antiAlias;
    int mode;
    double meanLimit;
  } cases[] = {{30, true, 1, 0.5}, {-17, true, 2, 2.0}, {52, true, 0, 2.0}, {-71.5, true, 0, 1.5}, {30, false, 0, 3.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.angle) + " mode " + std::to_string(k.mode) + " aa " + std::to_string(k.antiAlias));
    // The depth of 8 makes each sample one byte, which the reader below relies on when it takes
    // three bytes a pixel.
    ASSERT_EQ(RunQuiet("convert " + in + " -background black -rotate " + std::to_string(-k.angle) + " -depth 8 " + out), 0);
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    int tw = 0, th = 0, maxv = 0;
    ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &tw, &th, &maxv), 3);
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace with
    // the scan format instead could swallow first pixels whose bytes happen to equal a space or a
    // newline.
    std::fgetc(f);
    std::vector<uint8_t> theirs(static_cast<size_t>(tw) * th * 3);
    ASSERT_EQ(std::fread(theirs.data(), 1, theirs.size(), f), theirs.size());
    std::fclose(f);

    TIEBitmap ours;
    ours.Assign(&source);
    auto proc = TIEImageProc::CreateFromBitmap(&ours);
    proc->Rotate(k.angle, k.antiAlias, k.mode, 0);
    const int ow = ours.GetWidth(), oh = ours.GetHeight();
    EXPECT_LE(std::abs(ow - tw), 3);
    EXPECT_LE(std::abs(oh - th), 3);
    // Compare where our pixel maps well inside the source, at the offset of
    // the centres give or take two pixels (the canvases round differently).
    const double cs = std::cos(k.angle * M_PI / 180), sn = std::sin(k.angle * M_PI / 180);
    // If no pixel can be compared at any offset, best keeps this huge value and the test fails
    // instead of passing on nothing.
    double best = 1e9;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        // The integer division drops half a pixel when the canvases differ by an odd number, which
        // the shifts of up to two pixels make up for.
        const int ox = (tw - ow) / 2 + dx, oy = (th - oh) / 2 + dy;
        double total = 0;
        int count = 0;
        for (int j = 0; j < oh; ++j)
          for (int i = 0; i < ow; ++i) {
            // u and d are measured from the centre of our canvas; the next line turns them back
            // into the source. At 90 degrees the target's top left pixel gives sx = W - 1 and sy =
            // 0, the source's top right, in agreement with TurnedPlace.
            const double u = i - (ow - 1) / 2.0, d = j - (oh - 1) / 2.0;
            const double sx = u * cs - d * sn + (W - 1) / 2.0, sy = u * sn + d * cs + (H - 1) / 2.0;
            // A margin of four pixels keeps out the edges, where the two programs blend the
            // picture with the background in their own ways.
            if (sx < 4 || sy < 4 || sx > W - 5 || sy > H - 5) continue;
            const int ti = i + ox, tj = j + oy;
            if (ti < 0 || tj < 0 || ti >= tw || tj >= th) continue;
            const TRGB p = ours.GetPixel_ie24RGB(i, j);
            const uint8_t* t = &theirs[(static_cast<size_t>(tj) * tw + ti) * 3];
            total += std::abs(p.r - t[0]) + std::abs(p.g - t[1]) + std::abs(p.b - t[2]);
            count += 3;
          }
        // The mean is per channel, and the best of the 25 offsets counts.
        if (count > 0) best = std::min(best, total / count);
      }
    EXPECT_LT(best, k.meanLimit);
  }
}

// Sources kept in a temporary file turn to the same pixels on every path.
TEST(Rotate, FileStoredImagesGiveTheSamePixels) {
  struct Path {
    bool antiAlias;
    int mode;
    double angle;
  } paths[] = {{false, 0, 33}, {true, 0, 33}, {true, 1, 33}, {true, 2, -12}, {true, 0, 90}, {false, 0, 180}};
  for (const Path& path : paths) {
    SCOPED_TRACE(std::to_string(path.antiAlias) + " " + std::to_string(path.mode) + " " + std::to_string(path.angle));
    TIEBitmap memory(23, 17, ie24RGB);
    FillPattern(memory, 5);
    FillPattern(*memory.GetAlphaChannel(), 6);
    TIEBitmap file;
    // The helper sets the minimum file size to 0, so that even this small image goes to a file;
    // the assertion after it makes sure the test does not compare memory with memory.
    CopyToFileStorage(memory, file);
    ASSERT_EQ(file.GetLocation(), ieFile);
    for (TIEBitmap* b : {&memory, &file}) {
      auto proc = TIEImageProc::CreateFromBitmap(b);
      proc->Rotate(path.angle, path.antiAlias, path.mode, 0x808080);
    }
    EXPECT_TRUE(IESameBitmaps(memory, file));
  }
}

// The shears and the smooth rotations run in bands over worker threads: the
// bytes do not depend on their number, and progress rises on the calling thread.
TEST(Rotate, OutputIsTheSameForOneTwoAndEightWorkers) {
  TIEBitmap src(173, 91, ie24RGB);
  // The products wrap round at 256 and the xor jumps, so the picture has many sharp edges and a
  // seam between two bands would show in the bytes.
  for (int y = 0; y < src.GetHeight(); ++y)
    for (int x = 0; x < src.GetWidth(); ++x)
      src.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3)});
  for (int mode : {0, 1, 2}) {
    for (double angle : {33.0, -71.5, 140.0}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " angle " + std::to_string(angle));
      std::vector<uint8_t> first;
      for (int workers : {1, 2, 8}) {
        IESetResampleWorkers(workers);
        TIEBitmap b;
        b.Assign(&src);
        std::vector<int> values;
        const auto caller = std::this_thread::get_id();
        bool otherThread = false;
        const TIEProgressEvent progress = [&](TObject*, int per) {
          // The flag is gathered here and tested after the rotation, so one report from another
          // thread is enough to fail.
          otherThread |= std::this_thread::get_id() != caller;
          values.push_back(per);
        };
        // Mode 0 stands for the shears here; modes 1 and 2 go to the smooth rotation.
        if (mode == 0) IERotateFast(b, true, nullptr, progress, 0x102030, angle);
        else IERotateSmooth24(b, 0x102030, mode, nullptr, progress, angle);
        EXPECT_FALSE(otherThread);
        ASSERT_FALSE(values.empty());
        // Equal neighbours are allowed: progress may repeat a value but not fall back.
        for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
        EXPECT_GE(values.back(), 90);
        std::vector<uint8_t> bytes;
        for (int y = 0; y < b.GetHeight(); ++y)
          bytes.insert(bytes.end(), b.GetScanline(y), b.GetScanline(y) + int64_t{b.GetWidth()} * 3);  // not the padding
        // The run with one worker comes first and becomes the reference for those with two and
        // eight.
        if (first.empty()) first = bytes;
        else EXPECT_EQ(bytes, first) << workers << " workers";
      }
    }
  }
  // The number of workers is a setting that outlives the test, so it is put back to 0 for the
  // tests that follow.
  IESetResampleWorkers(0);
}

namespace {

// The smooth rotation written directly: every target pixel maps back into the
// source bordered by 3 pixels of background, reading background outside; n
// bytes a pixel, bg its bytes.
std::vector<uint8_t> DirectSmoothRotation(TIEBitmap& src, int n, const uint8_t* bg, bool bicubic, double angle, int& wo,
                                          int& ho) {
  const int w = src.GetWidth(), h = src.GetHeight();
  const double theta = angle * std::numbers::pi / 180, cs = std::cos(theta), sn = std::sin(theta);
  const int wg = w + 6, hg = h + 6;
  // The size is that of the box around the turned, bordered source, measured between the centres
  // of its outer pixels. The absolute values make one formula serve all four quadrants.
  const int wt = static_cast<int>(std::nearbyint(std::fabs(cs * (wg - 1)) + std::fabs(sn * (hg - 1))));
  const int ht = static_cast<int>(std::nearbyint(std::fabs(sn * (wg - 1)) + std::fabs(cs * (hg - 1))));
  // The border comes off again, but a side never falls below 1: a 1 x 1 source at 0.7 degrees has
  // wg = hg = 7 and wt = round(6.07) = 6, which would leave 0.
  wo = std::max(wt - 6, 1), ho = std::max(ht - 6, 1);
  const double cx = (wg - 1) / 2.0, cy = (hg - 1) / 2.0, tx = (wt - 1) / 2.0, ty = (ht - 1) / 2.0;
  // Coordinates here include the border, so 3 is the first source pixel. Everything outside the
  // source reads as background, however far out, and the callers need no range checks.
  auto at = [&](int gx, int gy, int c) -> int {
    const int x = gx - 3, y = gy - 3;
    if (x < 0 || y < 0 || x >= w || y >= h) return bg[c];
    return src.GetScanline(y)[int64_t{x} * n + c];
  };
  std::vector<uint8_t> out(static_cast<size_t>(wo) * ho * n);
  for (int j = 0; j < ho; ++j)
    for (int i = 0; i < wo; ++i) {
      // The 3 skips the target's own border: output column 0 is column 3 of the wt wide grid that
      // the centre tx belongs to.
      const double u = i + 3 - tx, d = j + 3 - ty;
      const double x = u * cs + cx - d * sn, y = u * sn + cy + d * cs;
      // The cast cuts towards zero, so -0.5 gives 0 and not -1. This does not change the result,
      // because the columns or rows read around it, up to 2, are still border and hold the
      // background.
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      uint8_t* o = &out[(static_cast<size_t>(j) * wo + i) * n];
      for (int c = 0; c < n; ++c) {
        if (!bicubic) {
          const double fx = x - std::floor(x), fy = y - std::floor(y);
          // Written as a start value plus a share of the difference, so equal neighbours give
          // exactly their own level. The cast below drops the fraction: 10 and 20 a quarter of the
          // way along give 12.5, stored as 12.
          const double top = (at(ix + 1, iy, c) - at(ix, iy, c)) * fx + at(ix, iy, c);
          const double bottom = fx * (at(ix + 1, iy + 1, c) - at(ix, iy + 1, c)) + at(ix, iy + 1, c);
          o[c] = static_cast<uint8_t>(top + (bottom - top) * fy);
          continue;
        }
        // Weights of the four neighbours at -1, 0, 1 and 2 for a fraction f. They add up to 1, so
        // flat areas keep their level. At f = 0 they are 0, 1, 0, 0, and at f = 0.5 they are
        // -0.125, 0.625, 0.625, -0.125.
        auto weights = [](double f, double wk[4]) {
          wk[0] = -f * (1 - f) * (1 - f);
          wk[1] = 1 - 2 * f * f + f * f * f;
          wk[2] = f * (1 + f - f * f);
          wk[3] = -f * f * (1 - f);
        };
        double wx[4], wy[4];
        weights(x - ix, wx);
        weights(y - iy, wy);
        double sum = 0;
        for (int r = 0; r < 4; ++r)
          for (int k = 0; k < 4; ++k) sum += wy[r] * wx[k] * at(ix - 1 + k, iy - 1 + r, c);
        // The small addition keeps a sum that rounding left just under a whole number, such as
        // 99.99999999, from being cut to 99. The clamp is needed because the outer weights are
        // negative: 0, 255, 255, 0 at f = 0.5 gives 318.75.
        o[c] = static_cast<uint8_t>(std::clamp(std::trunc(sum + 1e-7), 0.0, 255.0));
      }
    }
  return out;
}

}  // namespace

// The smooth rotations take their fast paths inside the image and at its
// background: the bytes are those of the direct inverse mapping, for both
// modes, one and three bytes a pixel, tiny and odd sizes, sizes whose target
// spans several blocks of rows and tiles of columns, and angles near the
// quarter turns.
TEST(Rotate, SmoothRotationGivesTheBytesOfTheDirectMapping) {
  const struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {2, 3}, {7, 5}, {61, 37}, {40, 90}, {300, 170}};
  const double angles[] = {33, -12.5, 0.7, 45, 89.9, 90.0001, 135, -170, 271.3, 359.99};
  for (const Size& size : sizes)
    for (int format : {3, 1})
      for (int mode : {1, 2})
        for (double angle : angles) {
          SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " bytes " + std::to_string(format) +
                       " mode " + std::to_string(mode) + " angle " + std::to_string(angle));
          TIEBitmap b(size.w, size.h, format == 3 ? ie24RGB : ie8g);
          FillPattern(b, static_cast<uint32_t>(size.w * 31 + size.h));
          const uint8_t bg[3] = {format == 3 ? uint8_t(0x10) : uint8_t(0x30), 0x20, 0x30};  // 0x102030 as blue, green, red
          int wo = 0, ho = 0;
          // The expected bytes are worked out first, since the rotation below overwrites b with
          // its result.
          const std::vector<uint8_t> expected = DirectSmoothRotation(b, format, bg, mode == 2, angle, wo, ho);
          if (format == 3) IERotateSmooth24(b, 0x102030, mode, nullptr, nullptr, angle);
          else IERotateSmooth8(b, 0x30, mode, angle);
          // The sizes must match before the rows are compared, because the loop walks both buffers
          // with wo and ho; the padding at the end of a scanline is left out.
          ASSERT_EQ(b.GetWidth(), wo);
          ASSERT_EQ(b.GetHeight(), ho);
          for (int y = 0; y < ho; ++y)
            ASSERT_TRUE(std::equal(b.GetScanline(y), b.GetScanline(y) + int64_t{wo} * format,
                                   expected.begin() + static_cast<std::ptrdiff_t>(y) * wo * format))
                << "row " << y;
        }
}


// Right angles are copied in tiles of the target on the workers: sizes on
// both sides of the tiles' edges (64 pixels) and of a byte's bits, in every
// format, on one worker and three, held in memory and in a file, give the
// turn made pixel by pixel; so do photographs' sizes.
TEST(Rotate, RightAnglesInTilesGiveEveryPixelAtEverySize) {
  struct Case {
    int w, h;
    TIEPixelFormat format;  // ieNull: every format
    bool file;
  } cases[] = {{1, 1, ieNull, false},      {1, 130, ieNull, false},    {64, 64, ieNull, false},
               {63, 65, ieNull, false},    {129, 200, ieNull, false},  {300, 7, ieNull, false},
               {65, 129, ieNull, true},    {4032, 3024, ie24RGB, false}, {3024, 4032, ie1g, false},
               {4032, 3024, ie16g, false}};
  for (const Case& c : cases)
    for (int f = ie1g; f < IEPixelFormatCount; ++f) {
      // A case that names a format passes this line for that format only; ieNull lets the whole
      // range through.
      if (c.format != ieNull && f != c.format) continue;
      const bool large = c.w * c.h > 1000000;
      for (int workers : {1, 3}) {
        if (large && workers == 1) continue;  // the photographs on the workers only
        // A large picture runs once, in the pass for three workers, but with the setting 0 in
        // place of that number.
        IESetResampleWorkers(large ? 0 : workers);
        for (int turns = 1; turns <= 3; ++turns) {
          SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " format " + std::to_string(f) +
                       " workers " + std::to_string(workers) + " turns " + std::to_string(turns) +
                       (c.file ? " in a file" : ""));
          TIEBitmap original(c.w, c.h, static_cast<TIEPixelFormat>(f)), expected;
          FillPattern(original, static_cast<uint32_t>(f * 7 + turns));
          TurnByHand(original, turns, expected);
          TIEBitmap turned;
          if (c.file) CopyToFileStorage(original, turned);
          else turned.Assign(&original);
          IERotateNearest(turned, 0, nullptr, nullptr, 90.0 * turns);
          // The turn must also leave the image in the kind of storage it came from.
          EXPECT_EQ(turned.GetLocation(), c.file ? ieFile : ieMemory);
          EXPECT_TRUE(IESameBitmaps(turned, expected));
        }
      }
    }
  IESetResampleWorkers(0);
}

}  // namespace proc_rotate_test
