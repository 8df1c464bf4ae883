// The program's image plug-ins (jbiglib.so, dcrawlib.so, imagemagick.so),
// loaded through the plug-in bridge from a temporary program folder, and HD
// Photo: registration, reading, a round trip per written format checked by
// the independent tools, hostile inputs, and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <map>
#include <thread>

#include "../ieimage/codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "platform/process.h"
#include "fullfolder.h"
#include "hugeimages.h"
#include "pluginfolder.h"
#include "pnmread.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

extern char** environ;

namespace imageplugins_test {

namespace fs = std::filesystem;

namespace {

const std::string kBin = MORVANE_BIN_DIR;
const char* const kLibraries[] = {"jbiglib.so", "dcrawlib.so", "imagemagick.so"};

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteText(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// The test picture: six colour bars over two muted ones.
TRGB Colour(int x, int y) {
  static const TRGB top[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}};
  if (y < 4) return top[x / 8];
  return x < 24 ? TRGB{50, 100, 200} : TRGB{30, 20, 10};  // blue, green, red order
}
constexpr int kW = 48, kH = 8;

void FillPicture(TIEBitmap& b) {
  b.Allocate(kW, kH, ie24RGB);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) b.SetPixel_ie24RGB(x, y, Colour(x, y));
}

int Luma(const TRGB& c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }

// Rows of a binary PPM (P6, maxval 255) as the tools write them.
struct Ppm {
  int W = 0, H = 0;
  std::vector<uint8_t> Rgb;
  TRGB At(int x, int y) const {
    const uint8_t* p = Rgb.data() + 3 * (size_t(y) * W + x);
    return TRGB{p[2], p[1], p[0]};
  }
};

Ppm ReadPpm(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Ppm p;
  f >> magic >> p.W >> p.H >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || p.W <= 0 || p.H <= 0) return {};
  p.Rgb.resize(size_t(p.W) * p.H * 3);
  f.read(reinterpret_cast<char*>(p.Rgb.data()), std::streamsize(p.Rgb.size()));
  return p;
}

class ImagePluginsTest : public ::testing::Test {
protected:
  // The libraries beside a program of their own, registered by that path.
  void SetUp() override {
    IEInitialize();
    IERemoveFileFormat(20);  // as the program does when the camera-raw library is there
    for (const char* library : kLibraries) ASSERT_NE(IEAddHostedIOPlugin(PluginFolder().File(library)), 0) << library;
  }
  void TearDown() override {
    IEFreeExtIOPlugins();
    IEFinalize();
  }
  const TIEFileFormatInfo* ByExtension(const std::string& e) { return IEFindFileFormatInfoByExt(e); }
  TempDir Dir;
};

TEST_F(ImagePluginsTest, RegistersEachLibrarysFormatsWithNamesAndExtensions) {
  struct Row {
    const char* Extension;
    const char* Description;
    bool Read, Write;
  };
  for (const Row& row : {Row{"bie", "JBIG Bi-level Image", true, true}, Row{"nef", "Camera RAW", true, false},
                         Row{"dng", "Camera RAW", true, false}, Row{"webp", "WebP", true, false},
                         Row{"xcf", "GIMP image", true, false}, Row{"svg", "Scalable Vector Graphics", true, false},
                         Row{"sun", "SUN Rasterfile", true, true}, Row{"vicar", "VICAR rasterfile", true, true},
                         Row{"pcd", "Kodak Photo CD", false, true}, Row{"sgi", "Irix RGB", false, true}}) {
    SCOPED_TRACE(row.Extension);
    const TIEFileFormatInfo* info = ByExtension(row.Extension);
    ASSERT_NE(info, nullptr);
    EXPECT_GE(info->FileType, 4096);
    EXPECT_FALSE(info->IsBuiltIn);
    EXPECT_EQ(info->Description, row.Description);
    EXPECT_EQ(static_cast<bool>(info->ReadProc), row.Read);
    EXPECT_EQ(static_cast<bool>(info->WriteProc), row.Write);
  }
  // One code per format, in order: JBIG first, then camera RAW, then the
  // many formats of MagickCore (info 261).
  EXPECT_EQ(ByExtension("jbg")->FileType, 4096);
  EXPECT_EQ(ByExtension("cr2")->FileType, 4097);
  EXPECT_EQ(ByExtension("aai")->FileType, 4098);
  EXPECT_GT(ByExtension("xwd")->FileType, 4140);
  EXPECT_EQ(ByExtension("jbig")->ExtensionList, "JBG;JBIG;JBI;BIE");
  // Formats that nothing here writes, and formats the program reads itself.
  for (const char* e : {"dot", "fpx", "hdf", "pnm", "rgb", "pix"}) EXPECT_EQ(ByExtension(e) && !ByExtension(e)->IsBuiltIn, false) << e;
  // HD Photo is built in.
  EXPECT_EQ(IEExtensionToFileType("wdp"), 29);
  // The camera-raw library declares a TIFF structure; the others do not.
  EXPECT_TRUE(IEFindExtIOPlugin(4097)->TiffExif);
  EXPECT_FALSE(IEFindExtIOPlugin(4096)->TiffExif);
  EXPECT_FALSE(IEFindExtIOPlugin(4098)->TiffExif);
  // Each exports the ten entry points and nothing else.
  if (HaveTool("nm")) {
    for (const char* library : kLibraries) {
      const std::string exports =
          RunOutput("nm -D --defined-only " + kBin + "/" + library + " | awk '$2 == \"T\" {print $3}' | sort | tr '\\n' ' '");
      EXPECT_EQ(exports,
                "IEX_AddParameter IEX_ExecuteRead IEX_ExecuteTry IEX_ExecuteWrite IEX_Finalize IEX_GetInfo "
                "IEX_Initialize IEX_SetCallBacks IEX_SetInfo IEX_UseCDECL ")
          << library;
    }
  }
}

// Every plug-in output type MagickCore writes, JBIG and HD Photo, written
// here and read by the independent tools (one ImageMagick run for the table).
TEST_F(ImagePluginsTest, RoundTripPerWrittenFormatThroughTheTools) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  struct Row {
    const char* Extension;
    // "exact", "near" (within 1), "gray" (luminance within 2), "red" (its first
    // plane: the red samples), "bilevel", "pcd"
    const char* Check;
  };
  const Row rows[] = {{"sun", "exact"},  {"pict", "exact"}, {"xpm", "exact"},   {"miff", "exact"},
                      {"sgi", "exact"},  {"viff", "exact"}, {"dpx", "exact"},   {"cin", "near"},
                      {"vicar", "gray"}, {"fits", "red"},  {"xbm", "bilevel"}, {"pcd", "pcd"}};
  // ImageMagick takes the samples of its DPX files as linear: they are ours as written.
  TIEImageIO io;
  FillPicture(*io.WorkingBitmap());
  std::string inputs;
  for (const Row& row : rows) {
    const std::string name = Dir.File(std::string("out.") + row.Extension);
    FillPicture(*io.WorkingBitmap());
    io.SaveToFile(name);
    ASSERT_FALSE(io.Aborting) << row.Extension;
    inputs += std::string(" \\( '") + name + "[0]'" + (row.Extension == std::string("dpx") ? " -set colorspace sRGB" : "") + " \\)";
  }
  ASSERT_TRUE(Succeeds("convert" + inputs + " -depth 8 '" + Dir.File("back_%d.ppm") + "'"));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.Extension);
    const Ppm p = ReadPpm(Dir.File("back_" + std::to_string(i) + ".ppm"));
    const std::string check = row.Check;
    if (check == "pcd") {  // its first image: the 192 x 128 one of the Photo CD sizes
      EXPECT_EQ(p.W, 192);
      EXPECT_EQ(p.H, 128);
      continue;
    }
    ASSERT_EQ(p.W, kW);
    ASSERT_EQ(p.H, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TRGB want = Colour(x, y), got = p.At(x, y);
        if (check == "exact") ASSERT_EQ(got, want) << x << "," << y;
        else if (check == "near") ASSERT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1) << x << "," << y;
        else if (check == "gray") ASSERT_NEAR(Luma(got), Luma(want), 2) << x << "," << y;
        else if (check == "red") ASSERT_EQ(got, (TRGB{want.r, want.r, want.r})) << x << "," << y;
        else ASSERT_EQ(Luma(got) > 127, Luma(want) >= 128) << x << "," << y;
      }
  }
}

TEST_F(ImagePluginsTest, JBIGBothWaysWithJbigkit) {
  if (!HaveTool("jbgtopbm") || !HaveTool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin missing";
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  b.Allocate(37, 5, ie1g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 37; ++x) b.SetPixel_ie1g(x, y, (x * 7 + y * 3) % 5 < 2);
  io.SaveToFile(Dir.File("a.jbg"));
  ASSERT_FALSE(io.Aborting);
  // jbigkit decodes ours; ours decodes what jbigkit made of that.
  ASSERT_TRUE(Succeeds("jbgtopbm " + Dir.File("a.jbg") + " " + Dir.File("a.pbm") + " && pbmtojbg " + Dir.File("a.pbm") +
                       " " + Dir.File("b.bie")));
  TIEImageIO back;
  back.SetNativePixelFormat(true);
  back.LoadFromFile(Dir.File("b.bie"));
  ASSERT_FALSE(back.Aborting);
  TIEBitmap& r = *back.WorkingBitmap();
  ASSERT_EQ(r.GetPixelFormat(), ie1g);
  ASSERT_EQ(r.GetWidth(), 37);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(r.GetPixel_ie1g(x, y), b.GetPixel_ie1g(x, y)) << x << "," << y;
  // By content too, whatever the name.
  fs::copy_file(Dir.File("b.bie"), Dir.File("b.bin"));
  EXPECT_EQ(IEDetectFileFormat(Dir.File("b.bin"), false), 4096);
}

// Gray pictures of several planes, made by jbigkit from a PGM, decode to
// what jbigkit's own decoder gives (the planes' values over the full range);
// blank pictures as pbmtojbg writes them decode while their work is small,
// and are refused before decoding beyond that (the issue's 4 KB file of 8
// planes of 32768 x 32768 and 1 KB file of 65535 x 65535).
TEST_F(ImagePluginsTest, JBIGGrayPlanesAndBlankPictures) {
  if (!HaveTool("jbgtopbm") || !HaveTool("pbmtojbg")) GTEST_SKIP() << "jbigkit-bin missing";
  for (const int depth : {255, 15}) {
    SCOPED_TRACE(depth);
    const int w = 61, h = 23;
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(depth) + "\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pgm.push_back(char((x * 11 + y * 29) % (depth + 1)));
    WriteText(Dir.File("g.pgm"), pgm);
    ASSERT_TRUE(Succeeds("pbmtojbg " + Dir.File("g.pgm") + " " + Dir.File("g.jbg") + " && jbgtopbm " +
                         Dir.File("g.jbg") + " " + Dir.File("back.pgm")));
    TPnm back;
    ASSERT_TRUE(ReadPnm(ReadWholeFile(Dir.File("back.pgm")), back));
    ASSERT_EQ(back.Kind, 5);
    ASSERT_EQ(back.MaxVal, depth);
    ASSERT_EQ(back.Data.size(), size_t(w) * h);
    TIEImageIO io;
    io.SetNativePixelFormat(true);
    io.LoadFromFile(Dir.File("g.jbg"));
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& b = *io.WorkingBitmap();
    ASSERT_EQ(b.GetPixelFormat(), ie8g);
    ASSERT_EQ(b.GetWidth(), w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(b.GetScanline(y)[x], back.Data[size_t(y) * w + x] * 255 / depth) << x << "," << y;
  }

  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    bool Loads;
  };
  const Case cases[] = {
      {"8 planes of 32768 x 32768", hugeimages::MakeBlankJBIG(8, 32768, 32768), false},
      {"65535 x 65535", hugeimages::MakeBlankJBIG(1, 65535, 65535), false},
      {"2000 x 1500", hugeimages::MakeBlankJBIG(1, 2000, 1500), true},
      {"3 planes of 300 x 200, no typical prediction", hugeimages::MakeBlankJBIG(3, 300, 200, 128, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Dir.File("blank.jbg"), c.File);
    TIEImageIO io;
    io.LoadFromFile(Dir.File("blank.jbg"));
    ASSERT_EQ(io.Aborting, !c.Loads);
    if (!c.Loads) continue;
    // Planes of zeros: white on one plane, black (gray 0) on several.
    const TRGB blank = c.File[2] == 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    TIEBitmap& b = *io.WorkingBitmap();
    EXPECT_EQ(b.GetPixelAsRGB(0, 0), blank);
    EXPECT_EQ(b.GetPixelAsRGB(b.GetWidth() - 1, b.GetHeight() - 1), blank);
  }
}

// The camera-raw library with the project's DNG: full size, half size (the
// full size stays known), 16-bit samples in the interface's big-endian
// order, the embedded preview on "-e", and the EXIF of the TIFF structure.
TEST_F(ImagePluginsTest, CameraRawFullHalfSixteenBitAndPreview) {
  const std::string dng = Dir.File("t.dng");
  WriteBytes(dng, raw_fixture::MakeDNG());
  EXPECT_EQ(IEDetectFileFormat(dng, false), 4097);

  TIEImageIO full;
  full.LoadFromFile(dng);
  ASSERT_FALSE(full.Aborting);
  EXPECT_EQ(full.WorkingBitmap()->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(full.WorkingBitmap()->GetWidth(), raw_fixture::kRawSize);
  EXPECT_EQ(full.Params.EXIF_MODEL, "Test DNG");
  EXPECT_EQ(full.Params.FILETYPE, 4097);

  TIEImageIO half;
  half.Params.RAW_HALFSIZE = true;
  half.LoadFromFile(dng);
  ASSERT_FALSE(half.Aborting);
  EXPECT_EQ(half.WorkingBitmap()->GetWidth(), raw_fixture::kRawSize / 2);
  EXPECT_EQ(half.Params.ORIGINALWIDTH, raw_fixture::kRawSize);

  TIEImageIO sixteen;
  sixteen.SetNativePixelFormat(true);
  sixteen.LoadFromFile(dng);
  ASSERT_FALSE(sixteen.Aborting);
  ASSERT_EQ(sixteen.WorkingBitmap()->GetPixelFormat(), ieRGB48);
  for (int x = 0; x < raw_fixture::kRawSize; x += 9) {
    const TRGB48 w = sixteen.WorkingBitmap()->GetPixel_ieRGB48(x, 30);
    const TRGB e = full.WorkingBitmap()->GetPixel_ie24RGB(x, 30);
    EXPECT_NEAR(w.r >> 8, e.r, 1) << x;
    EXPECT_NEAR(w.b >> 8, e.b, 1) << x;
  }

  TIEImageIO preview;
  preview.Params.RAW_EXTRAPARAMS = "-e";
  preview.LoadFromFile(dng);
  ASSERT_FALSE(preview.Aborting);
  ASSERT_EQ(preview.WorkingBitmap()->GetWidth(), raw_fixture::kPreviewW);
  const TRGB p = preview.WorkingBitmap()->GetPixel_ie24RGB(3, 2);
  EXPECT_EQ(p.r, raw_fixture::PreviewSample(3, 2, 0));
  EXPECT_EQ(p.b, raw_fixture::PreviewSample(3, 2, 2));
  // A damaged file fails cleanly.
  std::vector<uint8_t> cut = raw_fixture::MakeDNG();
  cut.resize(300);
  WriteBytes(Dir.File("cut.dng"), cut);
  TIEImageIO bad;
  bad.LoadFromFile(Dir.File("cut.dng"));
  EXPECT_TRUE(bad.Aborting);
}

// A DNG whose 2 KB of data cannot fill the 16000 x 12000 samples it declares
// is refused before LibRaw unpacks it (LibRaw would develop a black picture),
// whatever the compression; its size is still reported without pixels.
TEST_F(ImagePluginsTest, CameraRawPicturesTheDataCannotFillAreRefused) {
  for (const uint16_t compression : {7, 1, 8, 34892}) {
    SCOPED_TRACE(compression);
    WriteBytes(Dir.File("noise.dng"), hugeimages::MakeNoiseDNG(16000, 12000, compression));
    TIEImageIO io;
    io.LoadFromFile(Dir.File("noise.dng"));
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(io.WorkingBitmap()->IsEmpty());
    TIEImageIO params;
    params.ReadParamsFromFile(Dir.File("noise.dng"));
    EXPECT_EQ(params.Params.WIDTH, 16000);
  }
}

// Formats only MagickCore reads here, made by ImageMagick itself.
TEST_F(ImagePluginsTest, ReadsMagickFormatsByContent) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string src = Dir.File("src.png");
  ASSERT_TRUE(Succeeds("convert -size 6x3 xc:'rgb(200,30,40)' '" + src + "' && convert '" + src + "' '" +
                       Dir.File("a.webp") + "' && convert '" + src + "' -define webp:lossless=true '" +
                       Dir.File("b.webp") + "' && convert '" + src + "' '" + Dir.File("c.xwd") + "'"));
  for (const char* name : {"b.webp", "c.xwd"}) {
    SCOPED_TRACE(name);
    fs::copy_file(Dir.File(name), Dir.File(std::string(name) + ".bin"));
    TIEImageIO io;
    io.LoadFromFileAuto(Dir.File(std::string(name) + ".bin"));  // by content
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(io.WorkingBitmap()->GetWidth(), 6);
    EXPECT_EQ(io.WorkingBitmap()->GetPixel_ie24RGB(2, 1), (TRGB{40, 30, 200}));
  }
}

// Hostile inputs cost no more than the limits: a huge declared size, an SVG
// that reaches for a file, a script in the guise of an SVG.
TEST_F(ImagePluginsTest, HostileInputsAreRefusedWithinTheLimits) {
  // A SUN rasterfile declaring 1,000,000 x 1,000,000 pixels.
  const std::vector<uint8_t> sun = {0x59, 0xA6, 0x6A, 0x95, 0, 0x0F, 0x42, 0x40, 0, 0x0F, 0x42, 0x40, 0, 0, 0, 24,
                                    0,    0,    0,    0,    0, 0,    0,    1,    0, 0,    0,    0,    0, 0, 0, 0, 1, 2, 3};
  WriteBytes(Dir.File("huge.ras"), sun);
  TIEImageIO io;
  io.LoadFromFile(Dir.File("huge.ras"));
  EXPECT_TRUE(io.Aborting);

  // A picture of a colour the SVG does not have, and an SVG that shows it.
  if (HaveTool("convert")) {
    ASSERT_TRUE(Succeeds("convert -size 8x8 xc:'rgb(0,255,0)' '" + Dir.File("secret.png") + "'"));
    WriteText(Dir.File("a.svg"), "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                                 "width='8' height='8'><rect width='8' height='8' fill='red'/><image width='8' "
                                 "height='8' xlink:href='" + Dir.File("secret.png") + "'/></svg>");
    TIEImageIO svg;
    svg.LoadFromFile(Dir.File("a.svg"));
    if (!svg.Aborting) { EXPECT_NE(svg.WorkingBitmap()->GetPixel_ie24RGB(4, 4), (TRGB{0, 255, 0})); }
  }
  // An MSL script that would write a file runs neither as SVG nor by content.
  const std::string pwned = Dir.File("pwned.png");
  WriteText(Dir.File("s.svg"), "<?xml version='1.0'?><image><read filename='" + Dir.File("secret.png") +
                                   "'/><write filename='" + pwned + "'/></image>");
  fs::copy_file(Dir.File("s.svg"), Dir.File("s.msl"));
  for (const char* name : {"s.svg", "s.msl"}) {
    TIEImageIO msl;
    msl.LoadFromFile(Dir.File(name));
    EXPECT_TRUE(msl.Aborting) << name;
  }
  EXPECT_FALSE(fs::exists(pwned));
}

// HD Photo: built in over jxrlib; ours decodes with JxrDecApp, theirs here.
TEST_F(ImagePluginsTest, HDPhotoBothWaysWithJxrlibsTools) {
  TIEImageIO io;
  FillPicture(*io.WorkingBitmap());
  io.Params.HDP_LOSSLESS = true;
  io.SaveToFile(Dir.File("a.wdp"));
  ASSERT_FALSE(io.Aborting);
  TIEImageIO back;
  back.LoadFromFile(Dir.File("a.wdp"));
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.Params.FILETYPE, 29);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(back.WorkingBitmap()->GetPixel_ie24RGB(x, y), Colour(x, y)) << x << "," << y;
  // Lossy at a quality: smaller, and close.
  FillPicture(*io.WorkingBitmap());
  io.Params.HDP_LOSSLESS = false;
  io.Params.HDP_IMAGEQUALITY = 0.5;
  io.SaveToFile(Dir.File("b.hdp"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_LT(fs::file_size(Dir.File("b.hdp")), fs::file_size(Dir.File("a.wdp")));
  if (!HaveTool("JxrDecApp") || !HaveTool("JxrEncApp") || !HaveTool("convert")) GTEST_SKIP() << "libjxr-tools missing";
  ASSERT_TRUE(Succeeds("cd '" + Dir.File("") + "' && JxrDecApp -i a.wdp -o a.bmp && convert a.bmp a.ppm && "
                       "convert -size 20x10 gradient:red-blue c.bmp && JxrEncApp -i c.bmp -o c.wdp -q 1 && "
                       "convert c.bmp c.ppm"));
  const Ppm theirs = ReadPpm(Dir.File("a.ppm"));
  ASSERT_EQ(theirs.W, kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(theirs.At(x, y), Colour(x, y)) << x << "," << y;
  TIEImageIO c;
  c.LoadFromFile(Dir.File("c.wdp"));
  ASSERT_FALSE(c.Aborting);
  const Ppm original = ReadPpm(Dir.File("c.ppm"));
  ASSERT_EQ(c.WorkingBitmap()->GetWidth(), original.W);
  for (int x = 0; x < original.W; x += 3) EXPECT_EQ(c.WorkingBitmap()->GetPixel_ie24RGB(x, 5), original.At(x, 5)) << x;
}

// SVG text through MagickCore's fonts (listed before its policy holds), as
// ImageMagick itself draws it: the default font and a named family.
TEST_F(ImagePluginsTest, SVGTextIsDrawnAsImageMagickDrawsIt) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  for (const char* family : {"", " font-family='serif'"}) {
    SCOPED_TRACE(family);
    WriteText(Dir.File("t.svg"), std::string("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'><rect "
                                             "width='120' height='40' fill='white'/><text x='5' y='30' font-size='24'") +
                                     family + ">Hello</text></svg>");
    ASSERT_TRUE(Succeeds("convert MSVG:'" + Dir.File("t.svg") + "' -background white -alpha remove -depth 8 '" +
                         Dir.File("t.ppm") + "'"));
    const Ppm theirs = ReadPpm(Dir.File("t.ppm"));
    TIEImageIO io;
    io.LoadFromFile(Dir.File("t.svg"));
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(io.WorkingBitmap()->GetWidth(), theirs.W);
    ASSERT_EQ(io.WorkingBitmap()->GetHeight(), theirs.H);
    int ink = 0, differing = 0;
    for (int y = 0; y < theirs.H; ++y)
      for (int x = 0; x < theirs.W; ++x) {
        const TRGB ours = io.WorkingBitmap()->GetPixel_ie24RGB(x, y), want = theirs.At(x, y);
        ink += Luma(want) < 128;
        differing += std::abs(Luma(ours) - Luma(want)) > 2;
      }
    EXPECT_GT(ink, 100);  // the text is there
    EXPECT_EQ(differing, 0);
  }
}

// HD Photo files that crash jxrlib (bit flips of one JxrEncApp file, kept
// in tests/data) fail as damaged files. (The one that faults does so with
// the C library's heap; under the sanitizers' allocator it may decode.)
TEST_F(ImagePluginsTest, HDPhotoThatCrashesJxrlibFailsCleanly) {
  const bool sanitized = std::getenv("MORVANE_SANITIZED") != nullptr;
  for (const char* name : {"segv_in_jxrlib", "abort_in_jxrlib"}) {
    SCOPED_TRACE(name);
    const std::string file = Dir.File(std::string(name) + ".wdp");
    fs::copy_file(std::string(MORVANE_TEST_DATA) + "/hdphoto/" + name + ".jxr", file);
    TIEImageIO io;
    io.LoadFromFile(file);
    if (!sanitized || std::string(name) == "abort_in_jxrlib") { EXPECT_TRUE(io.Aborting); }
  }
  TIEImageIO io;
  FillPicture(*io.WorkingBitmap());
  io.SaveToFile(Dir.File("after.wdp"));
  TIEImageIO back;
  back.LoadFromFile(Dir.File("after.wdp"));
  EXPECT_FALSE(back.Aborting);
}

// The formats of the program's own decoders never go to the decoder host:
// their detection, loads and saves start no job there.
TEST_F(ImagePluginsTest, OwnFormatsAreNeverSentToAChild) {
  const int64_t before = ChildJobCount();
  for (const char* e : {"png", "jpg", "bmp", "gif", "tif", "pcx", "tga", "psd", "ico", "ppm", "jp2", "j2k", "dcx"}) {
    SCOPED_TRACE(e);
    const std::string name = Dir.File(std::string("own.") + e);
    TIEImageIO io;
    FillPicture(*io.WorkingBitmap());
    io.SaveToFile(name);
    ASSERT_FALSE(io.Aborting);
    TIEImageIO back;
    back.LoadFromFile(name);
    EXPECT_FALSE(back.Aborting);
    EXPECT_EQ(IEDetectFileFormat(name, false), IEExtensionToFileType(e));
  }
  EXPECT_EQ(ChildJobCount(), before);
  // What goes there: a plug-in format, and HD Photo over jxrlib.
  TIEImageIO io;
  io.LoadFromFile(Dir.File("own.png"));
  io.SaveToFile(Dir.File("own.xpm"));
  io.SaveToFile(Dir.File("own.wdp"));
  TIEImageIO back;
  back.LoadFromFile(Dir.File("own.wdp"));
  EXPECT_EQ(ChildJobCount(), before + 2);
}

// A program folder of its own: mvn, the plug-ins and the decoder host.
class ImagePluginsCommandLine : public ::testing::Test {
protected:
  // Our environment with name=value set.
  static std::vector<std::string> EnvironmentWith(const std::string& name, const std::string& value) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind(name + "=", 0) != 0) env.push_back(*e);
    env.push_back(name + "=" + value);
    return env;
  }
  void SetUp() override {
    fs::create_directories(Dir.File("bin"));
    fs::create_directories(Dir.File("in"));
    for (const char* file : {"mvn", "jbiglib.so", "dcrawlib.so", "imagemagick.so", "mvndecode", "mvndecodecodecs.so"})
      fs::copy_file(kBin + "/" + file, Dir.File(std::string("bin/") + file));
    Options.WorkingDirectory = Dir.File("");
    Options.TimeLimit = 600;  // a guard against a hang only
  }
  TProcessResult Run(const std::vector<std::string>& args) { return RunProcess(Dir.File("bin/mvn"), args, Options); }
  // A picture of our own decoders, which converts whatever the host does.
  void WritePicture(const std::string& name) {
    IEInitialize();
    TIEImageIO io;
    FillPicture(*io.WorkingBitmap());
    io.SaveToFile(Dir.File(name));
    IEFinalize();
  }
  TempDir Dir;
  TProcessOptions Options;
};

// An SVG of many points: minutes of MagickCore's processor time.
std::string RunawaySVG() {
  std::string points;
  for (int i = 0; i < 5000; ++i) points += std::to_string(i * 7919 % 1000) + "," + std::to_string(i * 104729 % 1000) + " ";
  return "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'><polygon points='" + points +
         "' fill='red' stroke='blue'/></svg>";
}

// A folder run over files that crash, abort or run away in an outside
// decoder converts every other file and names each of those in its line.
TEST_F(ImagePluginsCommandLine, AFolderRunSurvivesFilesThatCrashTheirDecoders) {
  {
    IEInitialize();
    TIEImageIO io;
    FillPicture(*io.WorkingBitmap());
    for (const char* name : {"in/a.png", "in/c.png", "in/e.png", "in/g.png"}) io.SaveToFile(Dir.File(name));
    IEFinalize();
  }
  // libxml2 recurses once per group: 1000 of them in 7 KB overflow its stack.
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "<g>";
  nested += "<rect width='5' height='5'/>";
  for (int i = 0; i < 1000; ++i) nested += "</g>";
  WriteText(Dir.File("in/b.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + nested + "</svg>");
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/hdphoto/abort_in_jxrlib.jxr", Dir.File("in/d.wdp"));
  WriteText(Dir.File("in/f.svg"), RunawaySVG());
  // LibRaw crashes on these: by name, and the DNG by content too.
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/cameraraw/segv_in_libraw.dng", Dir.File("in/h.dng"));
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/cameraraw/segv_in_libraw.dng", Dir.File("in/h"));
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/cameraraw/abort_in_libraw.3fr", Dir.File("in/i.3fr"));
  Options.Environment = EnvironmentWith("MORVANE_DECODE_CPU_SECONDS", "1");
  const TProcessResult r = Run({"in/*", "--output=out/*.bmp"});
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  const std::vector<const char*> failed = {"in/b.svg", "in/d.wdp", "in/f.svg", "in/h.dng", "in/h", "in/i.3fr"};
  for (const char* name : failed)
    EXPECT_NE(r.Errors.find(std::string("mvn: ") + name + ": File not readable: "), std::string::npos) << r.Errors;
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(failed.size())) << r.Errors;
  for (const char* converted : {"out/a.bmp", "out/c.bmp", "out/e.bmp", "out/g.bmp"})
    EXPECT_TRUE(fs::exists(Dir.File(converted))) << converted;
}

// An SVG document the weigher refuses fails its line with the limit it
// passed, not as a damaged file.
TEST_F(ImagePluginsCommandLine, RefusedSVGsNameTheLimitTheyPass) {
  const auto svg = [](const std::string& body, const std::string& doctype = {}) {
    return doctype + "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + body + "</svg>";
  };
  std::string stops, numbers;
  for (int i = 0; i < 257; ++i) stops += "<stop offset='0'/>";
  for (int i = 0; i < 50001; ++i) numbers += "1,2 ";
  const struct {
    const char* Name;
    std::string Document;
    const char* Reason;
  } cases[] = {
      {"stops", svg("<linearGradient>" + stops + "</linearGradient>"), "the SVG has more than 256 gradient stops"},
      {"text", svg("<text>" + std::string(65537, 'a') + "</text>"), "the SVG has more than 64 KB of text"},
      {"points", svg("<polygon points='" + numbers + "'/>"),
       "the SVG has more than 100000 numbers in one element's points or path"},
      {"stroke", svg("<path d='M0 0L9 9' stroke-width='1e7'/>"), "the SVG has a stroke wider than 100000"},
      {"parameter", svg("<text>x</text>", "<!DOCTYPE svg [<!ENTITY % p '<!ENTITY f \"x\">'> %p;]>"),
       "the SVG declares an entity of another kind than an internal one"},
      {"entities", svg("<text>&a;</text>", "<!DOCTYPE svg [<!ENTITY a 'x&a;'>]>"),
       "the SVG's entities expand past 64 KB or nest deeper than 8"},
  };
  for (const auto& c : cases) WriteText(Dir.File(std::string("in/") + c.Name + ".svg"), c.Document);
  // An outside entity is no refusal: it is left out, and said.
  WriteText(Dir.File("in/outside.svg"),
            svg("<text>&f;</text>", "<!DOCTYPE svg [<!ENTITY f SYSTEM 'file:///etc/passwd'>]>"));
  const TProcessResult r = Run({"in/*.svg", "--output=out/*.bmp"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  for (const auto& c : cases) {
    const std::string line = std::string("mvn: in/") + c.Name + ".svg: File not readable: " + c.Reason + "\n";
    EXPECT_NE(r.Errors.find(line), std::string::npos) << line << r.Errors;
  }
  EXPECT_NE(r.Errors.find("mvn: in/outside.svg: the drawing's outside entity file:///etc/passwd was left out: a "
                          "picture file opens only itself\n"),
            std::string::npos)
      << r.Errors;
  EXPECT_TRUE(fs::exists(Dir.File("out/outside.bmp")));
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(std::size(cases)) + 1) << r.Errors;
}

// A temporary folder with no room left for MagickCore's files says so in
// the line of the file that needed them; the others convert.
TEST_F(ImagePluginsCommandLine, AFullTemporaryFolderIsNamed) {
  TFullFolder full;
  if (!full.Mounted()) return;  // run in a namespace of its own, or skipped
  WritePicture("in/a.png");
  WriteText(Dir.File("in/s.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  Options.Environment = EnvironmentWith("TMPDIR", full.Path());
  const TProcessResult r = Run({"in/*", "--output=out/*.bmp"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(r.Errors, "mvn: in/s.svg: File not readable: no space for the decoder's temporary files in TMPDIR\n");
  EXPECT_TRUE(fs::exists(Dir.File("out/a.bmp")));
}

// What stops the decoder host from reading a file reaches that file's line
// with the true reason: a decoder that crashed, no private temporary folder
// (a temporary folder no one may make folders in), no host beside the
// program. Files of the program's own decoders convert all the same.
TEST_F(ImagePluginsCommandLine, FailuresTellTheHostsReason) {
  WritePicture("in/a.png");
  WriteText(Dir.File("in/s.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/hdphoto/abort_in_jxrlib.jxr", Dir.File("in/d.wdp"));
  struct TCase {
    const char* What;
    const char* TemporaryFolder;
    bool WithoutHost;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"a decoder that crashes", nullptr, false,
       {"mvn: in/d.wdp: File not readable: the decoder crashed or was killed at a limit\n"}},
      {"no private folder", "/proc", false,
       {"mvn: in/d.wdp: File not readable: no private temporary folder for the decoder host (",
        "mvn: in/s.svg: File not readable: no private temporary folder for the decoder host ("}},
      {"no host", nullptr, true,
       {"mvn: in/d.wdp: File not readable: the decoder host is missing beside the program\n",
        "mvn: in/s.svg: File not readable: the decoder host is missing beside the program\n"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Options.Environment = c.TemporaryFolder ? EnvironmentWith("TMPDIR", c.TemporaryFolder) : std::vector<std::string>{};
    if (c.WithoutHost) fs::remove(Dir.File("bin/mvndecode"));
    fs::remove_all(Dir.File("out"));
    const TProcessResult r = Run({"in/*", "--output=out/*.bmp"});
    EXPECT_EQ(r.ExitCode, 1) << r.Errors;
    for (const std::string& line : c.Lines) EXPECT_NE(r.Errors.find(line), std::string::npos) << r.Errors;
    EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(c.Lines.size())) << r.Errors;
    EXPECT_TRUE(fs::exists(Dir.File("out/a.bmp")));
  }
}

// Under a small address-space limit a folder run ends with status 0 or 1
// and a line for each file it could not convert: no thread it cannot have
// ends it, no decoder that fails for memory holds it up, and it leaves no
// private folder behind. The same run again gives the same files and lines.
TEST_F(ImagePluginsCommandLine, RunsUnderASmallAddressSpaceEndWithALine) {
  if (std::getenv("MORVANE_SANITIZED")) GTEST_SKIP() << "the sanitizers' shadow memory needs terabytes of address space";
  {
    IEInitialize();
    TIEImageIO io;
    FillPicture(*io.WorkingBitmap());
    for (const char* name : {"in/a.png", "in/b.png", "in/c.png"}) io.SaveToFile(Dir.File(name));
    IEFinalize();
  }
  const std::vector<uint8_t> jbig = hugeimages::MakeBlankJBIG(1, 16, 16);
  WriteText(Dir.File("in/j.jbg"), std::string(jbig.begin(), jbig.end()));
  WriteText(Dir.File("in/s.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
  const std::string temp = Dir.File("temp");
  std::map<std::string, std::string> firstOutputs;
  std::string firstErrors;
  for (const int64_t limit : {int64_t(50000000), int64_t(50000000), int64_t(60000000), int64_t(60000000),
                              int64_t(100000000), int64_t(100000000)}) {
    SCOPED_TRACE(limit);
    fs::remove_all(Dir.File("out"));
    fs::create_directories(temp);
    Options.Environment = EnvironmentWith("TMPDIR", temp);
    const bool again = Options.MemoryLimit == limit;
    Options.MemoryLimit = limit;
    const TProcessResult r = Run({"in/*", "--output=out/*.bmp"});
    std::map<std::string, std::string> outputs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Dir.File("out"), ec))
      outputs[e.path().filename().string()] = ReadWholeFile(e.path().string());
    if (again) {
      EXPECT_EQ(r.Errors, firstErrors);
      EXPECT_TRUE(outputs == firstOutputs) << outputs.size() << " files, " << firstOutputs.size() << " before";
    }
    firstErrors = r.Errors;
    firstOutputs = outputs;
    // A decoder that failed for memory says so.
    EXPECT_EQ(r.Errors.find("damaged"), std::string::npos) << r.Errors;
    EXPECT_EQ(r.Signal, 0) << r.Errors;
    EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << r.ExitCode << r.Errors;
    for (const char* name : {"a", "b", "c", "j", "s"}) {
      const bool converted = fs::exists(Dir.File(std::string("out/") + name + ".bmp"));
      const bool told = r.Errors.find(std::string("mvn: in/") + name + ".") != std::string::npos;
      EXPECT_NE(converted, told) << name << ": " << r.Errors;
    }
    EXPECT_EQ(r.ExitCode == 1, !r.Errors.empty()) << r.Errors;
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

// A picture the decoder cannot hold under the address-space limit fails
// for that reason, at once (a worker left standing in MagickCore's fatal
// path would be taken for a stalled one), and the run goes on.
TEST_F(ImagePluginsCommandLine, ADecoderOutOfMemoryNamesIt) {
  if (std::getenv("MORVANE_SANITIZED")) GTEST_SKIP() << "the sanitizers' shadow memory needs terabytes of address space";
  WritePicture("in/a.png");
  WriteText(Dir.File("in/big.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='8000' height='8000'>"
                                    "<circle cx='2500' cy='2500' r='2000' fill='red'/></svg>");
  // (At 120 MB the worker's heap now draws it, its pixel cache in a file.)
  // MagickCore starts a thread a core, each with its stack in the address
  // space: on two cores the picture fits 64 MB, on eight not 80. Eight
  // threads, whatever the machine, make the run the same everywhere.
  Options.MemoryLimit = int64_t(80) << 20;
  Options.Environment = EnvironmentWith("OMP_NUM_THREADS", "8");
  const TProcessResult r = Run({"in/*", "--output=out/*.bmp"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(r.Errors, "mvn: in/big.svg: File not readable: not enough memory\n");
  EXPECT_TRUE(fs::exists(Dir.File("out/a.bmp")));
}

// Ended by a signal while MagickCore reads, mvn leaves nothing in the
// temporary folder: the decoder host and its workers go first, then their
// folders (with MagickCore's temporary files).
TEST_F(ImagePluginsCommandLine, ASignalDuringAReadLeavesNoTemporaryFolder) {
  WriteText(Dir.File("in/f.svg"), RunawaySVG());
  const std::string temp = Dir.File("temp");
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    fs::create_directories(temp);
    Options.Environment = EnvironmentWith("TMPDIR", temp);
    // MagickCore has written the SVG to its temporary file when it reads.
    auto reading = [&] {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(temp, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->path().filename().string().rfind("magick-", 0) == 0) return true;
      return false;
    };
    std::atomic<int> pid{0};
    Options.OnStarted = [&](int started) { pid = started; };
    std::thread signaller([&] {
      while (pid == 0 || !reading()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::kill(pid, sig);
    });
    const TProcessResult r = Run({"in/f.svg", "--output=out/*.bmp"});
    signaller.join();
    EXPECT_EQ(r.Signal, sig);
    EXPECT_TRUE(fs::is_empty(temp));
  }
}

// The command line finds the libraries beside itself and writes every
// plug-in output type and FlashPIX (".dot", which README names as not
// written, fails).
TEST_F(ImagePluginsCommandLine, WritesEveryPluginOutputType) {
  TempDir& dir = Dir;
  {
    IEInitialize();
    TIEImageIO io;
    FillPicture(*io.WorkingBitmap());
    io.SaveToFile(dir.File("in/a.png"));
    WriteBytes(dir.File("in/r.dng"), raw_fixture::MakeDNG());
    IEFinalize();
  }
  fs::copy_file(kBin + "/hdflib.so", dir.File("bin/hdflib.so"));
  const TProcessOptions& options = Options;
  const std::string mvn = dir.File("bin/mvn");
  for (const char* e : {"pcd", "cin", "dpx", "fits", "miff", "pict", "sgi", "sun", "vicar", "viff", "xbm", "xpm",
                        "hdp", "wdp", "jbg", "fpx", "hdf"}) {
    SCOPED_TRACE(e);
    const TProcessResult r = RunProcess(mvn, {"in/a.png", std::string("--output=out/*.") + e}, options);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_GT(fs::file_size(dir.File(std::string("out/a.") + e)), 0u);
  }
  for (const char* e : {"dot"}) {
    const TProcessResult r = RunProcess(mvn, {"in/a.png", std::string("--output=out/*.") + e}, options);
    EXPECT_EQ(r.ExitCode, 1) << e;
    EXPECT_NE(r.Errors.find(std::string("no writer for .") + e), std::string::npos) << r.Errors;
  }
  // Camera files go through the camera-raw library, with the built-in type gone.
  const TProcessResult r = RunProcess(mvn, {"in/r.dng", "--output=out/*.ppm"}, options);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_TRUE(fs::exists(dir.File("out/r.ppm")));
}

// A Photo CD we write (ImageMagick's writer holds Base/16 to Base, 768 x 512)
// reads back on the command line, which asks for 4Base and steps down to the
// largest size the file holds, with the pixels ImageMagick reads from it.
TEST_F(ImagePluginsCommandLine, PhotoCDWeWriteReadsBack) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir& dir = Dir;
  {
    IEInitialize();
    TIEImageIO io;
    FillPicture(*io.WorkingBitmap());
    io.SaveToFile(dir.File("in/a.png"));
    IEFinalize();
  }
  const TProcessOptions& options = Options;
  const std::string mvn = dir.File("bin/mvn");
  TProcessResult r = RunProcess(mvn, {"in/a.png", "--output=out/*.pcd"}, options);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  r = RunProcess(mvn, {"out/a.pcd", "--output=back/*.ppm"}, options);
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  const Ppm ours = ReadPpm(dir.File("back/a.ppm"));
  ASSERT_EQ(ours.W, 768);
  ASSERT_EQ(ours.H, 512);
  ASSERT_TRUE(Succeeds("convert '" + dir.File("out/a.pcd") + "' -depth 8 '" + dir.File("oracle.ppm") + "'"));
  const Ppm oracle = ReadPpm(dir.File("oracle.ppm"));
  ASSERT_EQ(oracle.Rgb.size(), ours.Rgb.size());
  // ImageMagick's own colour conversion of Photo YCC differs a little.
  double total = 0;
  for (size_t i = 0; i < ours.Rgb.size(); ++i) total += std::abs(ours.Rgb[i] - oracle.Rgb[i]);
  EXPECT_LT(total / static_cast<double>(ours.Rgb.size()), 8.0);
}

}  // namespace

}  // namespace imageplugins_test
