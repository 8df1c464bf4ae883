// MNG and JNG through libmng, and the JNG writer, checked against ImageMagick
// (its own MNG/JNG code) and pngcheck.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <cstring>

#include <zlib.h>

#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "readers/jpegimage.h"
#include "readers/formatlist.h"
#include "readers/mngimage.h"
#include "peakmemory.h"
#include "tempdir.h"
#include "toolrun.h"
#include "processortime.h"

namespace readers_mngimage_test {

namespace {

using Bytes = std::vector<uint8_t>;

struct TChunk {
  std::string Type;
  uint32_t Length;
};

// The chunks of a PNG-family file after its 8-byte signature.
std::vector<TChunk> Chunks(const Bytes& file) {
  std::vector<TChunk> chunks;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    chunks.push_back({std::string(reinterpret_cast<const char*>(&file[at + 4]), 4), length});
    at += 12 + length;
  }
  return chunks;
}

// A 24-bit picture with smooth colours and, with noise, detail JPEG keeps badly.
TBitmap Picture(int width, int height, bool noise = false) {
  TBitmap b(width, height, pf24bit);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b.Scanline(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>(128 + (x - y) / 4);
      if (noise) {
        seed = seed * 1103515245 + 12345;
        p[0] = static_cast<uint8_t>(seed >> 16);
        p[1] = static_cast<uint8_t>(seed >> 8);
      }
    }
  return b;
}

// Pixels of a file as ImageMagick decodes them: rows of red, green, blue.
Bytes MagickRGB(const std::string& file, const std::string& extra = "") {
  const std::string out = RunOutput("convert " + extra + " '" + file + "[0]' -depth 8 rgb:-");
  return Bytes(out.begin(), out.end());
}

int MaxDifference(const TBitmap& b, const Bytes& rgb) {
  int worst = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.Scanline(y) + 3 * x;
      const uint8_t* q = rgb.data() + 3 * (size_t(y) * b.Width() + x);
      worst = std::max({worst, std::abs(p[2] - q[0]), std::abs(p[1] - q[1]), std::abs(p[0] - q[2])});
    }
  return worst;
}

TEST(JNGWriter, ChunkOrderWithoutAlpha) {
  TempDir dir;
  const std::string file = dir.File("out.jng");
  TNGImage image;
  image.Assign(Picture(40, 30));
  image.SaveAsJNG(file);
  const Bytes bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0x8B, 'J', 'N', 'G', 13, 10, 26, 10}));
  const auto chunks = Chunks(bytes);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].Type, "JHDR");
  EXPECT_EQ(chunks[1].Type, "sRGB");
  EXPECT_EQ(chunks[2].Type, "JDAT");
  EXPECT_EQ(chunks[3].Type, "IEND");
  EXPECT_EQ(bytes[16 + 8], 10);  // colour type: colour without alpha
  EXPECT_EQ(bytes[16 + 12], 0);  // alpha sample depth
  if (HaveTool("pngcheck")) {
    EXPECT_TRUE(Succeeds("pngcheck -q '" + file + "'"));
  }
}

TEST(JNGWriter, OpensInImageMagickWithTheSamePixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string file = dir.File("out.jng");
  const TBitmap picture = Picture(64, 48);
  TNGImage image;
  image.Assign(picture);
  image.SaveAsJNG(file);
  const Bytes rgb = MagickRGB(file);
  ASSERT_EQ(rgb.size(), size_t(64) * 48 * 3);
  EXPECT_LE(MaxDifference(picture, rgb), 12);  // JPEG at quality 90
  // Our own reader gives the same picture back.
  TNGBitmap back;
  back.LoadFromFile(file);
  ASSERT_EQ(back.Width(), 64);
  ASSERT_EQ(back.Height(), 48);
  EXPECT_LE(MaxDifference(back, rgb), 3);
}

TEST(JNGWriter, LargeJPEGDataIsCutInto65536BytePieces) {
  TempDir dir;
  const std::string file = dir.File("big.jng");
  TNGImage image;
  image.Assign(Picture(300, 300, true));
  image.SaveAsJNG(file);
  const auto chunks = Chunks(ReadFileBytes(file));
  std::vector<uint32_t> jdat;
  for (const TChunk& c : chunks)
    if (c.Type == "JDAT") jdat.push_back(c.Length);
  ASSERT_GE(jdat.size(), 2u);
  for (size_t i = 0; i + 1 < jdat.size(); ++i) EXPECT_EQ(jdat[i], 65536u);
  EXPECT_GT(jdat.back(), 0u);
  EXPECT_LE(jdat.back(), 65536u);
}

// Our JNGs of many JDAT pieces read back whole, as ImageMagick reads them:
// at a camera's width (rows of several pieces) and at a height of many. The
// library's content test takes none for a JPEG file behind a header (its
// reader would decode the first piece alone): the JNG reader gets them.
TEST(JNGWriter, FilesOfManyPiecesReadBackWhole) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing: it is the reader to match";
  TempDir dir;
  struct TCase {
    int Width, Height;
  };
  for (const TCase& c : {TCase{2400, 100}, TCase{200, 1200}}) {
    const std::string file = dir.File(std::to_string(c.Width) + ".jng");
    TNGImage image;
    image.Assign(Picture(c.Width, c.Height, true));
    image.SaveAsJNG(file);
    size_t pieces = 0;
    for (const TChunk& chunk : Chunks(ReadFileBytes(file))) pieces += chunk.Type == "JDAT";
    ASSERT_GE(pieces, 3u) << file;
    EXPECT_NE(IEDetectFileFormat(file, false), 3) << file;  // 3: JPEG
    const Bytes rgb = MagickRGB(file);
    ASSERT_EQ(rgb.size(), size_t(c.Width) * c.Height * 3) << file;
    TNGBitmap back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.Width(), c.Width);
    ASSERT_EQ(back.Height(), c.Height);
    EXPECT_LE(MaxDifference(back, rgb), 3) << file;
  }
}

TEST(JNGWriter, TransparentColourGivesAnAlphaChannel) {
  TempDir dir;
  const std::string file = dir.File("alpha.jng");
  TNGImage image;
  TBitmap picture = Picture(16, 8);
  // Pixel (3, 2) red 10 green 20 blue 30; (4, 2) differs in blue only.
  uint8_t* p = picture.Scanline(2) + 9;
  p[0] = 30, p[1] = 20, p[2] = 10;
  p[3] = 31, p[4] = 20, p[5] = 10;
  image.Assign(picture);
  image.Bitmap().TransparentColor = 10 | 20 << 8 | 30 << 16;
  image.SaveAsJNG(file);
  const Bytes bytes = ReadFileBytes(file);
  const auto chunks = Chunks(bytes);
  ASSERT_GE(chunks.size(), 5u);
  EXPECT_EQ(chunks[2].Type, "IDAT");
  EXPECT_EQ(bytes[16 + 8], 14);
  EXPECT_EQ(bytes[16 + 12], 8);
  if (!HaveTool("convert")) return;
  const std::string alpha = RunOutput("convert '" + file + "' -alpha extract -depth 8 gray:-");
  ASSERT_EQ(alpha.size(), 16u * 8);
  EXPECT_EQ(static_cast<uint8_t>(alpha[2 * 16 + 3]), 0);
  EXPECT_EQ(static_cast<uint8_t>(alpha[2 * 16 + 4]), 255);
  EXPECT_EQ(static_cast<uint8_t>(alpha[0]), 255);
}

TEST(JNGWriter, EmptyBitmapRaisesAndWritesNothing) {
  TempDir dir;
  const std::string file = dir.File("empty.jng");
  TNGImage image;
  EXPECT_THROW(image.SaveAsJNG(file), EMNGImageError);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(NGBitmap, ReadsImageMagickMNGAndJNG) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string a = dir.File("a.png"), b = dir.File("b.png");
  ASSERT_TRUE(Succeeds("convert -size 37x21 gradient:red-blue '" + a + "'"));
  ASSERT_TRUE(Succeeds("convert -size 37x21 xc:green '" + b + "'"));
  const std::string mng = dir.File("x.mng"), jng = dir.File("x.jng");
  ASSERT_TRUE(Succeeds("convert -delay 10 '" + a + "' '" + b + "' '" + mng + "'"));
  ASSERT_TRUE(Succeeds("convert '" + a + "' -quality 95 '" + jng + "'"));

  TNGBitmap first;
  first.LoadFromFile(mng);  // an animation: its first frame, its timer armed for the next
  ASSERT_EQ(first.Width(), 37);
  ASSERT_EQ(first.Height(), 21);
  EXPECT_LE(MaxDifference(first, MagickRGB(a)), 1);
  EXPECT_TRUE(first.AnimationTimer().Enabled());

  TNGImage image;
  image.LoadFromFile(jng);
  ASSERT_EQ(image.Width(), 37);
  EXPECT_LE(MaxDifference(image.Bitmap(), MagickRGB(jng)), 3);
}

// An animation advances on the bitmap's own timer while the thread serves
// its timers: ImageMagick's two-frame MNG comes to its second frame.
TEST(NGBitmap, AnimationsAdvanceOnTheirTimer) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string a = dir.File("a.png"), b = dir.File("b.png"), mng = dir.File("x.mng");
  ASSERT_TRUE(Succeeds("convert -size 8x6 xc:red '" + a + "'"));
  ASSERT_TRUE(Succeeds("convert -size 8x6 xc:'#00ff00' '" + b + "'"));
  ASSERT_TRUE(Succeeds("convert -delay 5 '" + a + "' '" + b + "' '" + mng + "'"));
  {
    TNGBitmap bitmap;
    bitmap.LoadFromFile(mng);
    EXPECT_EQ(MaxDifference(bitmap, MagickRGB(a)), 0);
    ASSERT_TRUE(bitmap.AnimationTimer().Enabled());
    const int64_t wait = TTimer::MillisecondsToNextTimer();
    EXPECT_GE(wait, 0);
    EXPECT_LE(wait, 100);
    // Without the timers served nothing moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait + 10));
    EXPECT_EQ(MaxDifference(bitmap, MagickRGB(a)), 0);
    int ticks = 0;
    while (ticks < 10 && MaxDifference(bitmap, MagickRGB(b)) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(TTimer::MillisecondsToNextTimer(), 1)));
      ticks += TTimer::ProcessTimers();
    }
    EXPECT_EQ(MaxDifference(bitmap, MagickRGB(b)), 0);
    EXPECT_LE(ticks, 3);
  }
  EXPECT_EQ(TTimer::MillisecondsToNextTimer(), -1);  // the bitmap's timer went with it
}

TEST(NGBitmap, DamagedInputRaisesTheLibraryMessage) {
  Bytes bytes{0x8A, 'M', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 28, 'M', 'H', 'D', 'R', 1, 2, 3};
  TMemoryStream s(bytes);
  TNGBitmap bitmap;
  try {
    bitmap.LoadFromStream(s);
    FAIL() << "no exception";
  } catch (const EMNGImageError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("PNG/JNG/MNG error: ", 0), 0u) << e.what();
  }
  TMemoryStream garbage(Bytes(100, 0x55));
  EXPECT_THROW(bitmap.LoadFromStream(garbage), EMNGImageError);
}

// ---- streams built chunk by chunk

Bytes Chunk(const char* type, const Bytes& data = {}) {
  Bytes c;
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(uint8_t(data.size() >> shift));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  uLong sum = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) sum = crc32(sum, data.data(), uInt(data.size()));  // crc32 of no buffer is 0
  const uint32_t crc = uint32_t(sum);
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(uint8_t(crc >> shift));
  return c;
}

Bytes BE(std::initializer_list<std::pair<uint32_t, int>> fields) {  // (value, bytes)
  Bytes b;
  for (const auto& [v, n] : fields)
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

const Bytes kMNGSignature{0x8A, 'M', 'N', 'G', 13, 10, 26, 10};
Bytes MHDR(uint32_t w, uint32_t h, uint32_t ticksPerSecond = 1000) {
  return Chunk("MHDR", BE({{w, 4}, {h, 4}, {ticksPerSecond, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 4}}));
}
// A w x h image of one colour (red, green, blue), its header claiming headerW x headerH.
Bytes Image(uint32_t w, uint32_t h, Bytes rgb, uint32_t headerW = 0, uint32_t headerH = 0) {
  Bytes raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), rgb.begin(), rgb.end());
  }
  Bytes packed(compressBound(uLong(raw.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  return Join({Chunk("IHDR", BE({{headerW ? headerW : w, 4}, {headerH ? headerH : h, 4}, {8, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}})),
               Chunk("IDAT", packed), Chunk("IEND")});
}
Bytes Loop(uint8_t level, uint32_t iterations) { return Chunk("LOOP", BE({{level, 1}, {iterations, 4}})); }
Bytes Endl(uint8_t level) { return Chunk("ENDL", {level}); }
const Bytes kRed{255, 0, 0}, kGreen{0, 255, 0};

// The yardstick of loads that end at once (one hung for a minute once):
// an honest MNG of one side x side image, shown, whose processor time is
// taken in turns with theirs (in a child process as MeasurePeakMemory's, or
// in this one). Such a load costs a few hundredths of a second, under a
// third of 1024 x 1024; one that ran on, hundreds of times it.
double HonestLoadSeconds(bool inChild = true, uint32_t side = 1024) {
  static std::map<uint32_t, Bytes> files;
  Bytes& honest = files[side];
  if (honest.empty()) honest = Join({kMNGSignature, MHDR(side, side), Image(side, side, kRed), Chunk("MEND")});
  const auto load = [&] {
    TNGBitmap bitmap;
    TMemoryStream stream(honest);
    bitmap.LoadFromStream(stream);
    return std::to_string(bitmap.Width());
  };
  if (!inChild) return SecondsOf([&] { load(); });
  std::string width;
  const TPeakMemory run = MeasurePeakMemory(load, &width, 60);
  EXPECT_EQ(width, std::to_string(side));
  return run.Seconds;
}

// Control flow that shows no image, however often it would repeat, costs
// nothing: 2^31 iterations of an empty loop, a TERM that repeats a stream
// without images, 1000 nested loops, loops nested deeper than is sensible,
// and a loop before the first image. The first frame (or a blank canvas)
// comes at once, with or without the animation's timer.
TEST(NGBitmap, LoopsAndRepeatsEndWithTheFirstFrameAtOnce) {
  Bytes nested, closed, deep, deepClosed;
  for (int i = 0; i < 1000; ++i) nested = Join({nested, Loop(uint8_t(i % 256), 2)});
  for (int i = 999; i >= 0; --i) closed = Join({closed, Endl(uint8_t(i % 256))});
  for (int i = 0; i < 24; ++i) deep = Join({deep, Loop(uint8_t(i), 2)});
  for (int i = 23; i >= 0; --i) deepClosed = Join({deepClosed, Endl(uint8_t(i))});
  const Bytes mend = Chunk("MEND");
  const Bytes term = Chunk("TERM", BE({{3, 1}, {0, 1}, {0, 4}, {0x7FFFFFFF, 4}}));
  struct Case {
    const char* Name;
    Bytes File;
    bool Red;  // the first frame is red, else the canvas stays blank
  } cases[] = {
      {"empty loop", Join({kMNGSignature, MHDR(16, 16), Loop(0, 0x7FFFFFFF), Endl(0), mend}), false},
      {"repeat without images", Join({kMNGSignature, MHDR(16, 16), term, mend}), false},
      {"1000 nested loops", Join({kMNGSignature, MHDR(16, 16), nested, closed, mend}), false},
      {"loop before the image", Join({kMNGSignature, MHDR(16, 16), Loop(0, 0x7FFFFFFF), Endl(0), Image(16, 16, kRed), mend}), true},
      {"deep loops round an image", Join({kMNGSignature, MHDR(16, 16), deep, Image(16, 16, kRed), deepClosed, mend}), true},
      {"unclosed loop", Join({kMNGSignature, MHDR(16, 16), Loop(0, 0x7FFFFFFF), Image(16, 16, kRed), term, mend}), true},
      {"repeat of one image", Join({kMNGSignature, MHDR(16, 16), term, Image(16, 16, kRed), mend}), true},
      {"animation", Join({kMNGSignature, MHDR(16, 16), Loop(0, 0x7FFFFFFF), Image(16, 16, kRed), Image(16, 16, kGreen), Endl(0), term, mend}), true},
  };
  for (const Case& c : cases)
    for (const bool animated : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (animated ? ", animated" : ""));
      std::string pixel;
      TPeakMemory run;
      const TCosts costs = InterleavedCosts(
          [&] {
            run = MeasurePeakMemory(
                [&] {
                  TNGBitmap bitmap;
                  bitmap.FirstFrameOnly = !animated;
                  TMemoryStream stream(c.File);
                  bitmap.LoadFromStream(stream);
                  if (bitmap.Width() != 16 || bitmap.Height() != 16) return std::string("size");
                  const uint8_t* p = bitmap.Scanline(8) + 3 * 8;
                  return std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
                },
                &pixel, 60);
            return run.Seconds;
          },
          [] { return HonestLoadSeconds(); });
      ASSERT_TRUE(run.Ran);
      EXPECT_LT(costs.Work, costs.Reference) << costs;
      if (c.Red) EXPECT_EQ(pixel, "255,0,0");
      else EXPECT_NE(pixel, "size");
    }
}

// Loops that libmng would play through while it reads the stream, without
// calling us (33 million passes, nested loops whose counts multiply, large
// images repeated), have their counts lowered and cost a few loads of a
// picture of 2048 x 2048; an endless loop of frames of no delay, shown or off
// the canvas, is ended once by the display's processor time, and costs that
// time and no more than two such loads besides. Each loads as an animation.
TEST(NGBitmap, LongLoopsLoadAtOnce) {
  const Bytes mend = Chunk("MEND");
  // Framing mode 1, every later frame without delay.
  const Bytes noDelay = Chunk("FRAM", BE({{1, 1}, {0, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 4}}));
  const Bytes offCanvas = Chunk("DEFI", BE({{0, 2}, {0, 1}, {0, 1}, {100000, 4}, {100000, 4}}));
  const Bytes redGreen = Join({Image(16, 16, kRed), Image(16, 16, kGreen)});
  const struct {
    const char* Name;
    Bytes File;
    bool Endless;
  } cases[] = {
      {"33 million passes",
       Join({kMNGSignature, MHDR(16, 16), Loop(0, 33554462), Image(16, 16, kRed), Chunk("FRAM", {1}),
             Image(16, 16, kGreen), Endl(0), mend}),
       false},
      {"nested loops", Join({kMNGSignature, MHDR(16, 16), Loop(0, 100000), Loop(1, 100000), redGreen, Endl(1), Endl(0), mend}),
       false},
      {"large images",
       Join({kMNGSignature, MHDR(16, 16), Loop(0, 1000000), Image(512, 512, kRed), Image(512, 512, kGreen), Endl(0), mend}),
       false},
      {"endless, no delay", Join({kMNGSignature, MHDR(16, 16), noDelay, Loop(0, 0x7FFFFFFF), redGreen, Endl(0), mend}), true},
      {"endless, off the canvas",
       Join({kMNGSignature, MHDR(16, 16), noDelay, Loop(0, 0x7FFFFFFF), offCanvas, redGreen, Endl(0), mend}), true},
  };
  constexpr double kDisplaySeconds = TNGBitmap::DisplayNanoseconds / 1e9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string loaded;
    TPeakMemory run;
    const TCosts costs = InterleavedCosts(
        [&] {
          run = MeasurePeakMemory(
              [&] {
                TNGBitmap bitmap;
                TMemoryStream stream(c.File);
                bitmap.LoadFromStream(stream);
                return std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) +
                       (bitmap.DisplayCut() ? " cut" : "");
              },
              &loaded, 60);
          return run.Seconds;
        },
        [] { return HonestLoadSeconds(true, 2048); });
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(loaded, c.Endless ? "16x16 cut" : "16x16");
    if (c.Endless) EXPECT_LT(costs.Work, kDisplaySeconds + 2 * costs.Reference) << costs;
    else EXPECT_LT(costs.Work, 5 * costs.Reference) << costs;
  }
}

// Rows of red, green and blue of a 24-bit bitmap.
Bytes RGBOf(const TBitmap& b) {
  Bytes rgb;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.Scanline(y) + 3 * x;
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  return rgb;
}

// A loop whose count is small keeps every pass, nested loops too: the frames
// shown on the timer are ImageMagick's frames, in number and pixels.
TEST(NGBitmap, SmallLoopsShowEveryFrame) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  // Frames of 60 ms, in ticks of 10 ms (at 1000 ticks a second ImageMagick gave one frame).
  const Bytes delay = Chunk("FRAM", BE({{1, 1}, {0, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}, {6, 4}}));
  const Bytes red = Image(8, 6, kRed), green = Image(8, 6, kGreen), blue = Image(8, 6, {0, 0, 255});
  const Bytes mend = Chunk("MEND");
  const struct {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"three passes", Join({kMNGSignature, MHDR(8, 6, 100), delay, Loop(0, 3), red, green, Endl(0), blue, mend})},
      {"nested", Join({kMNGSignature, MHDR(8, 6, 100), delay, Loop(0, 2), Loop(1, 3), red, Endl(1), green, Endl(0), blue, mend})},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(std::string(c.Name) + ".mng");
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.File.data()), std::streamsize(c.File.size()));
    }
    // Every frame, one after the other.
    const std::string all = RunOutput("convert '" + file + "' -depth 8 rgb:-");
    const size_t frameBytes = 8 * 6 * 3;
    ASSERT_EQ(all.size() % frameBytes, 0u);
    std::vector<Bytes> expected;
    for (size_t at = 0; at < all.size(); at += frameBytes)
      expected.emplace_back(all.begin() + long(at), all.begin() + long(at + frameBytes));
    TNGBitmap bitmap;
    TMemoryStream stream(c.File);
    bitmap.LoadFromStream(stream);
    std::vector<Bytes> shown{RGBOf(bitmap)};
    while (bitmap.AnimationTimer().Enabled() && shown.size() < 2 * expected.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(TTimer::MillisecondsToNextTimer(), 0)));
      // The tick after the last frame's delay ends the animation and shows nothing new.
      if (TTimer::ProcessTimers() > 0 && bitmap.IsRunning()) shown.push_back(RGBOf(bitmap));
    }
    // The first pixel of each frame, for the message.
    const auto firsts = [](const std::vector<Bytes>& frames) {
      std::string text;
      for (const Bytes& f : frames) text += " " + std::to_string(f[0]) + "," + std::to_string(f[1]) + "," + std::to_string(f[2]);
      return text;
    };
    ASSERT_EQ(shown.size(), expected.size()) << "shown" << firsts(shown) << "; ImageMagick" << firsts(expected);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << i;
  }
}

// A loop whose count was lowered, and an endless one, go on playing on the
// timer: red and green alternate for several passes.
TEST(NGBitmap, LoweredAndEndlessLoopsGoOnPlaying) {
  const Bytes delay = Chunk("FRAM", BE({{1, 1}, {0, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}, {3, 4}}));  // 30 ms
  for (const uint32_t count : {33554462u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(count);
    TNGBitmap bitmap;
    TMemoryStream stream(Join({kMNGSignature, MHDR(8, 6, 100), delay, Loop(0, count), Image(8, 6, kRed),
                               Image(8, 6, kGreen), Endl(0), Chunk("MEND")}));
    bitmap.LoadFromStream(stream);
    int reds = 0, greens = 0;
    for (int ticks = 0; ticks < 10 && bitmap.AnimationTimer().Enabled();) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(TTimer::MillisecondsToNextTimer(), 0)));
      if (TTimer::ProcessTimers() == 0) continue;
      ++ticks;
      const uint8_t* p = bitmap.Scanline(0);
      reds += p[2] == 255 && p[1] == 0;
      greens += p[1] == 255 && p[2] == 0;
    }
    EXPECT_GE(reds, 3);
    EXPECT_GE(greens, 3);
    EXPECT_TRUE(bitmap.AnimationTimer().Enabled());
  }
}

// Loading the stream raises EMNGImageError with the text in its message.
void ExpectRefused(const Bytes& file, const std::string& text) {
  TNGBitmap bitmap;
  TMemoryStream stream(file);
  try {
    bitmap.LoadFromStream(stream);
    ADD_FAILURE() << "loaded";
  } catch (const EMNGImageError& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

// An image of zero width or height is refused at once (libmng would reserve
// rows of 251,723,776 pixels for the first one).
TEST(NGBitmap, ImagesWithoutPixelsAreRefused) {
  const Bytes idat = Chunk("IDAT", BE({{0x789C0300, 4}, {0x00000001, 4}}));
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{251723776, 0}, {0, 8}})
    for (const bool mng : {true, false}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (mng ? " in MNG" : " in PNG"));
      const Bytes header = Chunk("IHDR", BE({{w, 4}, {h, 4}, {8, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}}));
      const Bytes file = mng ? Join({kMNGSignature, MHDR(8, 8), header, idat, Chunk("IEND"), Chunk("MEND")})
                             : Join({Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, header, idat, Chunk("IEND")});
      const TCosts costs = InterleavedCosts([&] { return SecondsOf([&] { ExpectRefused(file, "zero width or height"); }); },
                                            [] { return HonestLoadSeconds(false); });
      EXPECT_LT(costs.Work, costs.Reference) << costs;
    }
}

// An image larger than the largest picture inside a small canvas, also by
// magnification, is refused before libmng reserves anything for it; so are an
// image of 8 x 16777224 pixels in 18 bytes of data, and a frame of that size
// round an image of 8 x 8 (libmng would visit each of their pixels), and one
// of 2^31 x 2^31, whose byte count does not fit in 64 bits.
TEST(NGBitmap, ImagesTooLargeForTheirHeaderAreRefused) {
  const Bytes magn = Chunk("MAGN", BE({{0, 2}, {0, 2}, {1, 1}, {30000, 2}, {30000, 2}}));
  for (const Bytes& file : {Join({kMNGSignature, MHDR(16, 16), Image(16, 16, kRed, 1000000, 1000000), Chunk("MEND")}),
                            Join({kMNGSignature, MHDR(16, 16), magn, Image(16, 16, kRed), Chunk("MEND")}),
                            Join({kMNGSignature, MHDR(8, 8), Image(8, 8, kRed, 8, 16777224), Chunk("MEND")}),
                            Join({kMNGSignature, MHDR(8, 16777224), Image(8, 8, kRed), Chunk("MEND")}),
                            Join({kMNGSignature, MHDR(0x80000000u, 0x80000000u), Image(8, 8, kRed), Chunk("MEND")})}) {
    ASSERT_LT(file.size(), 200u);
    TPeakMemory run;
    const TCosts costs = InterleavedCosts(
        [&] {
          run = MeasurePeakMemory(
              [&] {
                TNGBitmap bitmap;
                TMemoryStream stream(file);
                try {
                  bitmap.LoadFromStream(stream);
                } catch (const EMNGImageError& e) {
                  return std::string(e.what());
                }
                return std::string("loaded");
              },
              nullptr, 60);
          return run.Seconds;
        },
        [] { return HonestLoadSeconds(); });
    ASSERT_TRUE(run.Ran);
    EXPECT_LT(costs.Work, costs.Reference) << costs;
    if (!SanitizedBuild()) { EXPECT_LT(run.Growth, int64_t(16) << 20); }
    ExpectRefused(file, "The picture is too large");
  }
}

// Chunks libmng would misread are left out, and the image shows at its own
// size: a MAGN whose bottom rows (MB) outnumber its left columns (ML), here
// the factors' defaults, MB = MT = MY = 4 against ML = MX = 1 (libmng sizes
// the magnified image with ML where MB belongs and would write the rows
// beyond), and a FRAM whose flags announce a delay or a timeout that is not
// there, and sync ids (libmng would size the ids from a length below zero
// and read past the chunk).
TEST(NGBitmap, ChunksLibmngWouldMisreadAreLeftOut) {
  for (const Bytes& chunk : {Chunk("MAGN", BE({{0, 2}, {0, 2}, {1, 1}, {1, 2}, {4, 2}})), Chunk("FRAM", {1, 0, 1, 0, 0, 1}),
                             Chunk("FRAM", {1, 'a', 0, 2, 2, 0, 2, 0xFF, 0xFF, 0xFF, 0xA3})})
    for (const bool animated : {false, true}) {
      SCOPED_TRACE(std::string(chunk.begin() + 4, chunk.begin() + 8) + (animated ? ", animated" : ""));
      TNGBitmap bitmap;
      bitmap.FirstFrameOnly = !animated;
      TMemoryStream stream(Join({kMNGSignature, MHDR(16, 16), chunk, Image(4, 4, kRed), Chunk("MEND")}));
      bitmap.LoadFromStream(stream);
      ASSERT_EQ(bitmap.Height(), 16);
      EXPECT_EQ(bitmap.Scanline(3)[2], 255);
      EXPECT_NE(bitmap.Scanline(4)[2], 255);
    }
}

// Magnifications as libmng reserves them: with replicated rows it sizes the
// image MT + (h - 2) MY + ML high (ML, not MB), so MX 24578 and MY 2 make
// 98,312 x 24,584 of a 4 x 4 image, refused; so is one past the free size
// and twice its frame, also when the MAGN comes after the image (it weighs
// the images seen before it). Rows magnified alone are magnified; a MAGN
// libmng would write past its image with (rows alone whose MB outnumbers ML,
// a factor of 0) is left out, and the image shows at its own size.
TEST(NGBitmap, MagnificationsAreWeighedAsLibmngReservesThem) {
  const auto magn = [](Bytes fields) { return Chunk("MAGN", Join({BE({{0, 2}, {0, 2}}), fields})); };
  struct TCase {
    const char* What;
    Bytes Magn;
    uint32_t Side;   // of the image
    int RedWidth;    // of the red the frame shows; 0: refused
    int RedHeight;
  } cases[] = {
      {"24578 x 2, replicated", magn(BE({{1, 1}, {24578, 2}, {2, 2}})), 4, 0, 0},
      {"4000 x 4000 in a 16 x 16 frame", magn(BE({{1, 1}, {4000, 2}, {4000, 2}})), 4, 0, 0},
      {"4 x 4, replicated", magn(BE({{1, 1}, {4, 2}, {4, 2}})), 4, 16, 16},
      {"rows only, 4 each", magn(BE({{0, 1}, {1, 2}, {4, 2}, {4, 2}, {1, 2}, {4, 2}, {4, 2}, {1, 1}})), 4, 4, 16},
      {"rows only, MB past ML", magn(BE({{0, 1}, {1, 2}, {40, 2}, {1, 2}, {1, 2}, {40, 2}, {40, 2}, {1, 1}})), 4, 4, 4},
      {"a left factor of 0", magn(BE({{1, 1}, {5, 2}, {5, 2}, {0, 2}, {0, 2}, {5, 2}, {5, 2}})), 2, 2, 2},
      {"all factors 0, interpolated", magn(BE({{2, 1}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}})), 4, 4, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes file = Join({kMNGSignature, MHDR(16, 16), c.Magn, Image(c.Side, c.Side, kRed), Chunk("MEND")});
    if (c.RedWidth == 0) {
      ExpectRefused(file, "The picture is too large");
      SCOPED_TRACE("the MAGN after the image");
      ExpectRefused(Join({kMNGSignature, MHDR(16, 16), Image(c.Side, c.Side, kRed), c.Magn, Chunk("MEND")}),
                    "The picture is too large");
      continue;
    }
    TNGBitmap bitmap;
    bitmap.FirstFrameOnly = true;
    TMemoryStream stream(file);
    bitmap.LoadFromStream(stream);
    ASSERT_EQ(bitmap.Height(), 16);
    ASSERT_EQ(bitmap.Width(), 16);
    const auto red = [&](int x, int y) { return bitmap.Scanline(y)[3 * x + 2] == 255 && bitmap.Scanline(y)[3 * x] == 0; };
    EXPECT_TRUE(red(c.RedWidth - 1, c.RedHeight - 1));
    if (c.RedWidth < 16) { EXPECT_FALSE(red(c.RedWidth, 0)); }
    if (c.RedHeight < 16) { EXPECT_FALSE(red(0, c.RedHeight)); }
  }
}

// Damaged JNGs (a JPEG cut short or garbled in places, chunks cut off):
// whatever libmng took through our allocator is given back with the bitmap,
// also the row buffers it leaves behind on a failure.
TEST(NGBitmap, DamagedJNGsLeaveNoMemoryBehind) {
  TempDir dir;
  TNGImage writer;
  writer.Assign(Picture(80, 60, true));
  writer.SaveAsJNG(dir.File("good.jng"));
  const Bytes good = ReadFileBytes(dir.File("good.jng"));
  // Where the JDAT chunk starts (after JHDR and sRGB).
  size_t jdat = 8;
  for (const TChunk& c : Chunks(good)) {
    if (c.Type == "JDAT") break;
    jdat += 12 + c.Length;
  }
  ASSERT_EQ(std::string(good.begin() + long(jdat) + 4, good.begin() + long(jdat) + 8), "JDAT");
  const uint32_t jpegLength = uint32_t(good[jdat]) << 24 | good[jdat + 1] << 16 | good[jdat + 2] << 8 | good[jdat + 3];
  std::vector<Bytes> damaged;
  for (const size_t keep : {size_t(60), size_t(300), size_t(jpegLength / 2), size_t(jpegLength - 2)}) {
    // The JPEG data cut short, in a chunk of its own length with a correct CRC.
    const Bytes jpeg(good.begin() + long(jdat) + 8, good.begin() + long(jdat + 8 + keep));
    damaged.push_back(Join({Bytes(good.begin(), good.begin() + long(jdat)), Chunk("JDAT", jpeg), Chunk("IEND")}));
  }
  for (const size_t at : {size_t(200), size_t(jpegLength / 3), size_t(jpegLength * 2 / 3)}) {
    Bytes jpeg(good.begin() + long(jdat) + 8, good.begin() + long(jdat + 8 + jpegLength));
    for (size_t i = at; i < at + 40 && i < jpeg.size(); ++i) jpeg[i] = uint8_t(i * 37);
    damaged.push_back(Join({Bytes(good.begin(), good.begin() + long(jdat)), Chunk("JDAT", jpeg), Chunk("IEND")}));
  }
  for (const size_t cut : {jdat + 8 + jpegLength / 2, good.size() - 12}) damaged.push_back(Bytes(good.begin(), good.begin() + long(cut)));
  const int64_t before = NGLiveBlocks();
  for (size_t i = 0; i < damaged.size(); ++i) {
    {
      TNGBitmap bitmap;
      TMemoryStream stream(damaged[i]);
      try {
        bitmap.LoadFromStream(stream);
      } catch (const EMNGImageError&) {
      }
    }
    EXPECT_EQ(NGLiveBlocks(), before) << i;
  }
}

// A first frame that is one opaque image filling the frame is handed over as
// a PNG of its own (decoded straight into the image, without libmng's copy
// of the image beside the frame), with libmng's pixels; any other is not.
TEST(NGBitmap, FirstFrameOfOneOpaqueImageAsPNG) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string a = dir.File("a.png"), b = dir.File("b.png"), mng = dir.File("x.mng");
  ASSERT_TRUE(Succeeds("convert -size 37x21 gradient:red-blue '" + a + "'"));
  ASSERT_TRUE(Succeeds("convert -size 37x21 xc:green '" + b + "'"));
  ASSERT_TRUE(Succeeds("convert -delay 10 '" + a + "' '" + b + "' '" + mng + "'"));
  const Bytes file = ReadFileBytes(mng);
  Bytes png = NGFirstFrameAsPNG(file);
  ASSERT_FALSE(png.empty());
  TIEImageIO io;
  TMemoryStream stream(png);
  io.LoadFromStreamPNG(stream);
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& image = *io.WorkingBitmap();
  ASSERT_TRUE(image.SetPixelFormat(ie24RGB));
  TNGBitmap frame;
  TMemoryStream whole(file);
  frame.LoadFromStream(whole);
  ASSERT_EQ(image.GetWidth(), frame.Width());
  int worst = 0;
  for (int y = 0; y < frame.Height(); ++y)
    for (int x = 0; x < frame.Width(); ++x) {
      const TRGB p = image.GetPixel_ie24RGB(x, y);
      const uint8_t* q = frame.Scanline(y) + 3 * x;
      worst = std::max({worst, std::abs(p.b - q[0]), std::abs(p.g - q[1]), std::abs(p.r - q[2])});
    }
  EXPECT_LE(worst, 1);

  const Bytes mend = Chunk("MEND");
  const Bytes alpha = Join({Chunk("IHDR", BE({{16, 4}, {16, 4}, {8, 1}, {6, 1}, {0, 1}, {0, 1}, {0, 1}})),
                            Chunk("IDAT", {}), Chunk("IEND")});
  for (const Bytes& other :
       {Join({kMNGSignature, MHDR(16, 16), Image(8, 16, kRed), mend}),                             // narrower than the frame
        Join({kMNGSignature, MHDR(16, 16), alpha, mend}),                                          // an alpha channel
        Join({kMNGSignature, MHDR(16, 16), Chunk("DEFI", BE({{0, 2}, {0, 1}, {0, 1}, {3, 4}, {0, 4}})), Image(16, 16, kRed), mend}),
        Join({kMNGSignature, MHDR(16, 16), Chunk("gAMA", BE({{100000, 4}})), Image(16, 16, kRed), mend}),
        Join({Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, Image(16, 16, kRed)})})
    EXPECT_TRUE(NGFirstFrameAsPNG(other).empty());
  EXPECT_FALSE(NGFirstFrameAsPNG(Join({kMNGSignature, MHDR(16, 16), Loop(0, 5), Image(16, 16, kRed), mend})).empty());
}

TEST(NGImage, SharingAndPrivateLoads) {
  TNGImage a, b;
  a.Assign(Picture(5, 4));
  b.Assign(a);
  EXPECT_EQ(a.SharedBitmap(), b.SharedBitmap());
  EXPECT_EQ(a.Bitmap().Clients().size(), 2u);
  TMemoryStream junk(Bytes(20, 0));
  EXPECT_THROW(b.LoadFromStream(junk), EMNGImageError);
  EXPECT_NE(a.SharedBitmap(), b.SharedBitmap());  // the load made b's bitmap private first
  EXPECT_EQ(a.Width(), 5);
  EXPECT_FALSE(a.GetEmpty());
  EXPECT_THROW(a.SaveToClipboardFormat(), EMNGImageError);
}

TEST(NGImage, RegisteredForMNGAndJNG) {
  ReadersStartup();
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("mng"), GraphicClassOf<TMNGImage>());
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("JNG"), GraphicClassOf<TJNGImage>());
  EXPECT_NE(TPictureRegistry::Instance().FindClass("png"), GraphicClassOf<TMNGImage>());
}

TEST(JPEGImage, SizeIsFixedAndEncodingRoundTrips) {
  TJPEGImage jpeg;
  EXPECT_THROW(jpeg.SetWidth(3), EInvalidGraphicOperation);
  EXPECT_THROW(jpeg.SetHeight(3), EInvalidGraphicOperation);
  jpeg.Assign(Picture(33, 17));
  TMemoryStream s;
  jpeg.SaveToStream(s);
  s.Position(0);
  TJPEGImage back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.GetWidth(), 33);
  EXPECT_EQ(back.GetHeight(), 17);
  back.ScaleShift = 1;
  EXPECT_EQ(back.GetWidth(), 17);
  EXPECT_EQ(back.DecodedBitmap().Width(), 17);
  TJPEGImage bad;
  TMemoryStream junk(Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 3});
  EXPECT_THROW(bad.LoadFromStream(junk), EJPEG);
}

}  // namespace

}  // namespace readers_mngimage_test
