// Metafiles: the size rules, the limit and the transparency with a drawing of
// our own; real WMF and EMF files written here, drawn as libwmf's wmf2svg and
// emf2svg-conv with rsvg-convert draw them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include "ieimage/codecs/metafilewriter.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "platform/exception.h"
#include "platform/metafile.h"
#include "metafilegen.h"
#include "peakmemory.h"
#include "tempdir.h"
#include "toolrun.h"

namespace io_metafile_test {

namespace {

// A drawing of a given size that paints the middle half of the picture in
// one colour and leaves the rest alone.
class FakeMetafile : public TMetafile {
public:
  FakeMetafile(int64_t width, int64_t height, TColor paint = 0x0000FF) : W(width), H(height), Paint(paint) {}
  bool Enhanced() const override { return true; }
  int64_t Width() const override { return W; }
  int64_t Height() const override { return H; }
  bool Draw(int width, int height, uint32_t background, const TRowSink& sink) const override {
    ++Draws;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool inside = x >= width / 4 && x < width * 3 / 4 && y >= height / 4 && y < height * 3 / 4;
        const TColor c = inside ? Paint : background;
        row[3 * x] = c >> 16 & 0xFF, row[3 * x + 1] = c >> 8 & 0xFF, row[3 * x + 2] = c & 0xFF;
      }
      sink(y, row.data());
    }
    return true;
  }
  int64_t W, H;
  TColor Paint;
  mutable int Draws = 0;
};

TEST(MetafileSize, Rules) {
  struct Case {
    int64_t ownW, ownH;
    int w, h, outW, outH;
  };
  const Case cases[] = {
      {100, 50, -1, 200, 400, 200},     {100, 50, 300, -1, 300, 150},      {100, 50, 30, 20, 30, 20},
      {100, 50, -1, -1, 100, 50},       {20000, 10000, -1, -1, 8000, 4000}, {5000, 9000, -1, -1, 4444, 8000},
      {100, 100, 9000, 9000, 8000, 8000}, {100, 50, 20000, 10000, 8000, 4000}, {30000, 1, -1, -1, 8000, 1},
      {1, 1, -1, 2000000000, 8000, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ownW << "x" << c.ownH << " at " << c.w << "x" << c.h);
    int w = 0, h = 0;
    ASSERT_TRUE(IEMetafileRenderSize(c.ownW, c.ownH, c.w, c.h, 8000, w, h));
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
  }
  int w, h;
  EXPECT_FALSE(IEMetafileRenderSize(100, 50, 0, 10, 8000, w, h));
  EXPECT_FALSE(IEMetafileRenderSize(100, 50, 10, 0, 8000, w, h));
  EXPECT_FALSE(IEMetafileRenderSize(0, 50, -1, -1, 8000, w, h));
}

TEST(MetafileRender, BackgroundAndTransparency) {
  TIEImageIO io;
  io.SetBackground(0x00FF00);  // green
  // A previous alpha channel never survives.
  io.WorkingBitmap()->Allocate(4, 4, ie24RGB);
  io.WorkingBitmap()->GetAlphaChannel();
  FakeMetafile drawing(100, 50);
  io.RenderMetafile(drawing, -1, 20, false);
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& bitmap = *io.WorkingBitmap();
  EXPECT_EQ(bitmap.GetWidth(), 40);
  EXPECT_EQ(bitmap.GetHeight(), 20);
  EXPECT_FALSE(bitmap.HasAlphaChannel());
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(0, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(20, 10), (TRGB{0, 0, 255}));
  EXPECT_EQ(io.Params.FILETYPE, 10);
  EXPECT_EQ(io.Params.ORIGINALWIDTH, 40);
  EXPECT_EQ(io.Params.BITSPERSAMPLE, 8);
  EXPECT_EQ(io.Params.SAMPLESPERPIXEL, 3);

  io.RenderMetafile(drawing, 40, 20, true);
  ASSERT_TRUE(bitmap.HasAlphaChannel());
  EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(0)[0], 0);
  EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(10)[20], 255);
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(0, 0), (TRGB{0, 255, 0}));

  // A drawing in the key colour itself becomes transparent too.
  FakeMetafile key(100, 50, 0x010203);
  io.RenderMetafile(key, 40, 20, true);
  EXPECT_TRUE(bitmap.GetAlphaChannel()->IsAllZero());
}

TEST(MetafileRender, NothingToDrawFails) {
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(3, 3, ie24RGB);
  FakeMetafile empty(0, 50), drawing(100, 50);
  io.RenderMetafile(empty, -1, -1, false);
  EXPECT_TRUE(io.Aborting);
  io.Aborting = false;
  io.RenderMetafile(drawing, 0, 10, false);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(drawing.Draws, 0);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 3);
}

// ---- real metafiles

class Metafiles : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Dir.File(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Dir.File(name);
  }
  // The oracle's drawing at width x height on white, as PPM pixels.
  std::unique_ptr<TIEBitmap> Oracle(const std::string& svgCommand, int width, int height) {
    const std::string png = Dir.File("oracle.png");
    EXPECT_TRUE(Succeeds(svgCommand + " && rsvg-convert --keep-aspect-ratio=false -b white -w " +
                         std::to_string(width) + " -h " + std::to_string(height) + " -o " + png + " " +
                         Dir.File("oracle.svg")));
    TIEImageIO io;
    io.LoadFromFile(png);
    EXPECT_FALSE(io.Aborting);
    auto bitmap = std::make_unique<TIEBitmap>();
    bitmap->Assign(io.WorkingBitmap());
    bitmap->RemoveAlphaChannel(false, 0);
    if (bitmap->GetPixelFormat() != ie24RGB) bitmap->SetPixelFormat(ie24RGB);
    return bitmap;
  }
  static int Differing(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
    int count = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x) {
        const TRGB p = a.GetPixel_ie24RGB(x, y), q = b.GetPixel_ie24RGB(x, y);
        if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) ++count;
      }
    return count;
  }
  TempDir Dir;
};

TEST_F(Metafiles, WmfDrawsAsLibwmfSvgDoes) {
  const std::string wmf = Write("drawing.wmf", MakeWMF());
  TIEImageIO io;
  io.SetBackground(0xFFFFFF);
  io.LoadFromFile(wmf);  // by extension: own size, with transparency
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& bitmap = *io.WorkingBitmap();
  EXPECT_EQ(io.Params.FILETYPE, 9);
  EXPECT_EQ(io.Params.FILENAME, wmf);
  ASSERT_EQ(bitmap.GetWidth(), 96);
  ASSERT_EQ(bitmap.GetHeight(), 48);
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(48, 24), (TRGB{0, 0, 255}));
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(5, 5), (TRGB{255, 255, 255}));
  ASSERT_TRUE(bitmap.HasAlphaChannel());
  EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(5)[5], 0);
  EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(24)[48], 255);
  if (!HaveTool("wmf2svg") || !HaveTool("rsvg-convert")) GTEST_SKIP() << "wmf2svg or rsvg-convert missing";
  io.LoadFromFileMetafile(wmf, 200, 150, false);
  ASSERT_FALSE(io.Aborting);
  auto oracle = Oracle("wmf2svg -o " + Dir.File("oracle.svg") + " " + wmf, 200, 150);
  EXPECT_LE(Differing(*io.WorkingBitmap(), *oracle), 200 * 2 + 150 * 2);  // edges may round apart
}

TEST_F(Metafiles, EmfDrawsAsEmf2svgDoes) {
  const std::string emf = Write("drawing.emf", MakeEMF());
  TIEImageIO io;
  io.SetBackground(0xFFFFFF);
  io.LoadFromFileAuto(emf);
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& bitmap = *io.WorkingBitmap();
  EXPECT_EQ(io.Params.FILETYPE, 10);
  ASSERT_EQ(bitmap.GetWidth(), 100);
  ASSERT_EQ(bitmap.GetHeight(), 50);
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(50, 25), (TRGB{0, 0, 255}));
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(3, 3), (TRGB{255, 255, 255}));
  EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(3)[3], 0);
  if (!HaveTool("emf2svg-conv") || !HaveTool("rsvg-convert")) GTEST_SKIP() << "emf2svg-conv or rsvg-convert missing";
  io.LoadFromFileMetafile(emf, 300, -1, false);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 150);
  auto oracle = Oracle("emf2svg-conv -i " + emf + " -o " + Dir.File("oracle.svg"), 300, 150);
  EXPECT_LE(Differing(*io.WorkingBitmap(), *oracle), 300 * 2 + 150 * 2);
}

// The frame is the picture, not the box of what is drawn: bounds that hold
// only the rectangle change nothing.
TEST_F(Metafiles, FrameNotDrawingBox) {
  std::vector<uint8_t> emf = MakeEMF();
  const uint32_t bounds[] = {25, 12, 74, 36};
  std::memcpy(emf.data() + 8, bounds, sizeof bounds);
  std::vector<uint8_t> wmf = MakeWMF();
  for (const auto& [name, bytes] : {std::pair{"box.emf", emf}, std::pair{"box.wmf", wmf}}) {
    SCOPED_TRACE(name);
    TIEImageIO io;
    io.SetBackground(0xFFFFFF);
    io.LoadFromFileMetafile(Write(name, bytes), 100, 50, false);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& bitmap = *io.WorkingBitmap();
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(50, 25), (TRGB{0, 0, 255}));
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(10, 5), (TRGB{255, 255, 255}));
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(90, 45), (TRGB{255, 255, 255}));
  }
}

// A bitmap inside a WMF that claims 4,294,967,295 colours: libwmf would
// reserve 12.9 GB of address space for their table. The count is cut to what
// the bitmap's depth has before libwmf sees it, and the picture (its red
// rectangle) draws as with the true count.
TEST_F(Metafiles, BitmapColourCountIsCappedBeforeLibwmf) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizer reserves its own address space";
  for (const uint32_t colors : {256u, 0xFFFFFFFFu}) {
    const std::string wmf = Write("bitmap.wmf", MakeWMFWithBitmap(colors));
    std::string pixel;
    const TPeakMemory run = MeasurePeakMemory(
        [&] {
          TIEImageIO io;
          io.LoadFromFileMetafile(wmf, 96, 48, false);
          if (io.Aborting) return std::string("aborted");
          const TRGB p = io.WorkingBitmap()->GetPixel_ie24RGB(48, 24);
          return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
        },
        &pixel);
    ASSERT_TRUE(run.Ran) << colors;
    EXPECT_EQ(pixel, "255,0,0") << colors;
    EXPECT_LT(run.AddressGrowth, int64_t(2) << 30) << colors;
  }
}

// Streams: by content the metafile loads and the stream ends behind it; by
// stated type nothing happens; parameters give the own size.
TEST_F(Metafiles, StreamsAndParameters) {
  std::vector<uint8_t> bytes = MakeEMF();
  const size_t length = bytes.size();
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  TMemoryStream stream(bytes);
  TIEImageIO io;
  io.LoadFromStream(stream);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 100);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(length));
  stream.Position(0);
  io.LoadFromStreamFormat(stream, 9);
  EXPECT_TRUE(io.Aborting);

  // A metafile bigger than the limit reports its own size and is drawn
  // within the limit.
  const int limit = IEMetafileSizeLimit;
  IEMetafileSizeLimit = 300;
  std::vector<uint8_t> big = MakeWMF();
  big[14] = 10, big[15] = 0;  // 10 units per inch: 9600 x 4800 pixels
  TMemoryStream bigStream(big);
  io.ReadParamsFromStream(bigStream);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, 9);
  EXPECT_EQ(io.Params.WIDTH, 9600);
  EXPECT_EQ(io.Params.HEIGHT, 4800);
  bigStream.Position(0);
  io.LoadFromStream(bigStream);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 300);
  EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 150);
  IEMetafileSizeLimit = limit;
}

// A picture whose neighbouring pixels all differ, so that any resampling shows.
void Speckle(TIEBitmap& image, int width, int height) {
  image.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.SetPixel_ie24RGB(x, y, TRGB{uint8_t(y * 29 + 7), uint8_t(x * 11 + 5), uint8_t(x * 37 + y * 101)});
}

// The first pixel, from the top-left, where the two pictures differ within
// width x height, or "" when they agree there.
std::string FirstDifference(TIEBitmap& a, TIEBitmap& b, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!(a.GetPixel_ie24RGB(x, y) == b.GetPixel_ie24RGB(x, y))) return std::to_string(x) + "," + std::to_string(y);
  return "";
}

// How a metafile written of image reads back at its own size (drawn once):
// "" when every pixel comes back, else what differs.
std::string WrittenAndReadBack(TIEBitmap& image, bool enhanced) {
  TMemoryStream stream;
  WriteMetafileStream(stream, image, enhanced);
  stream.Position(0);
  TIEImageIO io;
  io.LoadFromStreamMetafile(stream, -1, -1, false);
  if (io.Aborting) return "not read";
  TIEBitmap& back = *io.WorkingBitmap();
  if (back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight())
    return "read at " + std::to_string(back.GetWidth()) + " x " + std::to_string(back.GetHeight());
  return FirstDifference(image, back, image.GetWidth(), image.GetHeight());
}

// What we write reads back at its own size with the same pixels, at every
// width and height: the frame of an enhanced metafile, in hundredths of a
// millimetre, cannot hold most pixel sizes exactly (203 pixels are 5370.8).
// Every width and height up to 400 as an EMF; a placeable WMF holds pixels
// as they are, a few sizes show that. Each read is a drawing by the decoder
// host: the sizes in four cases, every fourth size each.
class MetafileSizes : public Metafiles, public ::testing::WithParamInterface<int> {};

TEST_P(MetafileSizes, ReadBackPixelForPixel) {
  std::vector<std::tuple<bool, int, int>> cases;
  for (int n = 1; n <= 400; ++n) cases.push_back({true, n, 1}), cases.push_back({true, 1, n});
  for (int n : {1, 2, 190, 203, 400}) cases.push_back({false, n, 3}), cases.push_back({false, 3, n});
  for (size_t i = size_t(GetParam()); i < cases.size(); i += 4) {
    const auto& [enhanced, width, height] = cases[i];
    SCOPED_TRACE(testing::Message() << (enhanced ? "EMF " : "WMF ") << width << " x " << height);
    TIEBitmap image;
    Speckle(image, width, height);
    ASSERT_EQ(WrittenAndReadBack(image, enhanced), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Quarters, MetafileSizes, ::testing::Range(0, 4));

// A photo's worth of noise, which no compressor shrinks: the costliest
// bitmap for the readers' conversions.
void Noise(TIEBitmap& image, int width, int height) {
  image.Allocate(width, height, ie24RGB);
  uint32_t state = 2463534242u;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int i = 0; i < width * 3; ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      row[i] = uint8_t(state);
    }
  }
}

// The metafiles the program writes of photos, one large bitmap each, read
// back whole: a reader's processor time follows the records the file holds,
// not only the size of the drawing (a case a photo: the largest take the
// decoder host some twenty seconds each).
struct TPhoto {
  bool Enhanced;
  int Width, Height;
};
class MetafilePhotos : public Metafiles, public ::testing::WithParamInterface<TPhoto> {};

TEST_P(MetafilePhotos, ReadBack) {
  // The sanitizers' checks make the same drawing cost the worker several
  // times the processor time its records are worth.
  if (SanitizedBuild()) GTEST_SKIP() << "a processor-time budget sized for the optimised program";
  const TPhoto& photo = GetParam();
  TIEBitmap image;
  Noise(image, photo.Width, photo.Height);
  EXPECT_EQ(WrittenAndReadBack(image, photo.Enhanced), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, MetafilePhotos,
                         ::testing::Values(TPhoto{true, 2048, 1536}, TPhoto{false, 2048, 1536},
                                           TPhoto{true, 4000, 3000}, TPhoto{false, 4000, 3000}),
                         [](const ::testing::TestParamInfo<TPhoto>& info) {
                           return std::string(info.param.Enhanced ? "EMF" : "WMF") +
                                  std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
                         });

// The work a metafile's records are worth: each whole record's bytes and a
// little more, nothing for bytes past the last whole record or for no metafile.
TEST(MetafileWork, CountsTheWholeRecords) {
  TIEBitmap image;
  Noise(image, 100, 50);
  for (bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "EMF" : "WMF");
    TMemoryStream stream;
    WriteMetafileStream(stream, image, enhanced);
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.Position(0);
    stream.Read(bytes.data(), int64_t(bytes.size()));
    const int64_t whole = MetafileRecordWork(bytes.data(), bytes.size());
    EXPECT_GE(whole, 100 * 50 * 3);
    EXPECT_LE(whole, int64_t(bytes.size()) + 64 * 16);
    // A record cut short counts for nothing.
    const int64_t cut = MetafileRecordWork(bytes.data(), bytes.size() - 40);
    EXPECT_LT(cut, 1000);
    EXPECT_EQ(MetafileRecordWork(bytes.data(), 7), 0);
    std::vector<uint8_t> junk(bytes.size(), 0xEE);
    EXPECT_EQ(MetafileRecordWork(junk.data(), junk.size()), 0);
  }
}

// Other programs draw what we write with the same pixels: emf2svg-conv (which
// takes the inclusive bounds for the size, one pixel short, so the part both
// show is compared) and ImageMagick's WMF reader at 96 pixels per inch.
TEST_F(Metafiles, WrittenMetafilesDrawElsewhereWithTheSamePixels) {
  if (!HaveTool("emf2svg-conv") || !HaveTool("rsvg-convert") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  for (const auto& [width, height] : {std::pair{203, 5}, std::pair{7, 190}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    TIEBitmap image;
    Speckle(image, width, height);
    for (const bool enhanced : {true, false}) {
      TMemoryStream stream;
      WriteMetafileStream(stream, image, enhanced);
      const std::string file = Write(enhanced ? "out.emf" : "out.wmf", stream.Bytes());
      const std::string png = Dir.File("drawn.png");
      const std::string command = enhanced ? "emf2svg-conv -i " + file + " -o " + Dir.File("drawn.svg") +
                                                 " && rsvg-convert -b white -o " + png + " " + Dir.File("drawn.svg")
                                           : "convert -density 96 " + file + " -define png:color-type=2 " + png;
      ASSERT_TRUE(Succeeds(command)) << command;
      TIEImageIO io;
      io.LoadFromFile(png);
      ASSERT_FALSE(io.Aborting);
      TIEBitmap& drawn = *io.WorkingBitmap();
      drawn.RemoveAlphaChannel(false, 0);
      if (drawn.GetPixelFormat() != ie24RGB) drawn.SetPixelFormat(ie24RGB);
      const int cut = enhanced ? 1 : 0;  // the row and column emf2svg-conv leaves off
      ASSERT_EQ(drawn.GetWidth(), width - cut);
      ASSERT_EQ(drawn.GetHeight(), height - cut);
      EXPECT_EQ(FirstDifference(image, drawn, width - cut, height - cut), "") << (enhanced ? "EMF" : "WMF");
    }
  }
}

TEST_F(Metafiles, DamagedMetafilesRaise) {
  std::vector<uint8_t> wmf = MakeWMF();
  wmf.resize(40);  // the header only
  std::vector<uint8_t> emf = MakeEMF();
  std::memset(emf.data() + 108, 0xEE, 24);  // a record of a wild size
  for (const auto& [name, bytes] : {std::pair{"cut.wmf", wmf}, std::pair{"wild.emf", emf}}) {
    SCOPED_TRACE(name);
    TIEImageIO io;
    io.WorkingBitmap()->Allocate(2, 2, ie24RGB);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    try {
      io.LoadFromFileMetafile(Write(name, bytes), -1, -1, true);
    } catch (const EInvalidGraphic&) {
    }
    EXPECT_TRUE(io.Aborting || io.WorkingBitmap()->GetWidth() > 2);
    EXPECT_EQ(finished, 1);
  }
}

}  // namespace

}  // namespace io_metafile_test
