// The command-line converter through the real program. Each test gets a
// program folder of its own: mvn (linked, else copied) with the test plug-in
// beside it as "imagemagick.so", which gives the program the plug-in's raw
// pixel format (".trgb"): inputs are made and outputs read without any codec
// of ours in the way, and the writer reports the parameter record it got.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "../../ieimage/codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "app/cmdline/commandline.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/process.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace commandline_test {

namespace {

namespace fs = std::filesystem;

struct Pixel {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << ")";
}

// An image of the plug-in's format: rows from the top, 24-bit ones red first.
struct Image {
  int W = 0, H = 0, Quality = 0;
  std::vector<uint8_t> Rgb;
  std::map<std::string, std::string> Params;  // what the writer was given

  static Image Make(int w, int h, const std::function<Pixel(int, int)>& pixel) {
    Image image;
    image.W = w;
    image.H = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Pixel p = pixel(x, y);
        image.Rgb.insert(image.Rgb.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
      }
    return image;
  }
  Pixel At(int x, int y) const {
    const uint8_t* p = &Rgb[3 * (static_cast<size_t>(y) * W + x)];
    return {p[0], p[1], p[2]};
  }
  void Write(const std::string& name) const {
    std::vector<uint8_t> b = {'T', 'R', 'G', 'B'};
    for (int32_t v : {W, H, 5, Quality})
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    b.insert(b.end(), Rgb.begin(), Rgb.end());
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  static Image Read(const std::string& name) {
    const auto b = ReadWholeFile<std::vector<uint8_t>>(name);
    Image image;
    auto le32 = [&](size_t at) { return int(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    // Pixel formats 1 (1 bit, 1 white), 3 (8-bit gray) and 5 (24-bit) are
    // given back as 24-bit pixels.
    if (b.size() < 20) return image;
    const int format = le32(12);
    if (format != 1 && format != 3 && format != 5) return image;
    image.W = le32(4);
    image.H = le32(8);
    image.Quality = le32(16);
    const size_t rowBytes = format == 1 ? (size_t(image.W) + 7) / 8 : size_t(image.W) * (format == 3 ? 1 : 3);
    const size_t end = 20 + rowBytes * image.H;
    if (b.size() < end) return {};
    for (int y = 0; y < image.H; ++y) {
      const uint8_t* row = &b[20 + rowBytes * y];
      for (int x = 0; x < image.W; ++x) {
        if (format == 5) {
          image.Rgb.insert(image.Rgb.end(), row + 3 * x, row + 3 * x + 3);
        } else {
          const uint8_t v = format == 3 ? row[x] : (row[x / 8] >> (7 - x % 8) & 1) ? 255 : 0;
          image.Rgb.insert(image.Rgb.end(), {v, v, v});
        }
      }
    }
    std::string text(b.begin() + end, b.end());
    size_t line = text.find('\n') + 1;  // after "PARAMS"
    while (line > 0 && line < text.size()) {
      const size_t next = text.find('\n', line);
      const std::string entry = text.substr(line, next - line);
      const size_t eq = entry.find('=');
      image.Params[entry.substr(0, eq)] = entry.substr(eq + 1);
      line = next == std::string::npos ? 0 : next + 1;
    }
    return image;
  }
};

Image Gradient(int w, int h) {
  return Image::Make(w, h, [](int x, int y) { return Pixel{(x * 40) % 256, (y * 50) % 256, 100}; });
}

// One shrink-on-load case: the options before the output, the size they
// give and the reduction the reader reports (Used under the run's key).
struct ShrinkCase {
  std::vector<std::string> options;
  int w, h;
  std::string used;
};

class CommandLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dir.File("bin"));
    fs::create_directories(Dir.File("in"));
    Program = Dir.File("bin/mvn");
    for (const char* program : {"mvn", "mvndecode", "mvndecodecodecs.so"}) {  // the plug-ins run in the decoder host
      std::error_code ec;
      fs::create_hard_link(std::string(MORVANE_BIN_DIR) + "/" + program, Dir.File(std::string("bin/") + program), ec);
      if (ec) fs::copy_file(std::string(MORVANE_BIN_DIR) + "/" + program, Dir.File(std::string("bin/") + program));
    }
    fs::copy_file(std::string(MORVANE_PLUGIN_DIR) + "/testplugin.so", Dir.File("bin/imagemagick.so"));
    const std::string textModule = std::string(MORVANE_BIN_DIR) + "/mvntext.so";
    if (fs::exists(textModule)) fs::copy_file(textModule, Dir.File("bin/mvntext.so"));
  }

  // Runs the program in the test folder.
  TProcessResult Run(const std::vector<std::string>& args) {
    TProcessOptions options;
    options.WorkingDirectory = Dir.File("");
    options.TimeLimit = 600;  // a guard against a hang only
    return RunProcess(Program, args, options);
  }

  // The output of one input through the options ("in/a.trgb" to "out/a.trgb").
  Image Convert(const Image& input, const std::vector<std::string>& options, std::string* errors = nullptr) {
    fs::remove_all(Dir.File("out"));
    input.Write(Dir.File("in/a.trgb"));
    std::vector<std::string> args = {"in/a.trgb"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--output=out/*.trgb");
    const TProcessResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    if (errors) *errors = result.Errors;
    return Image::Read(Dir.File("out/a.trgb"));
  }

  void ExpectShrinkLikeFullDecode(const std::string& input, const std::string& fullDecode, const std::string& usedKey,
                                  const std::string& unreduced, const std::vector<ShrinkCase>& cases, double meanLimit,
                                  int worstLimit);

  TempDir Dir;
  std::string Program;
};

void ExpectSize(const Image& out, int w, int h) {
  EXPECT_EQ(out.W, w);
  EXPECT_EQ(out.H, h);
}

// Every image option in command-line order, on small images whose result is known.
TEST_F(CommandLineTest, ImageOptions) {
  const Image picture = Image::Make(2, 2, [](int x, int y) { return x + y == 0 ? Pixel{0, 255, 0} : Pixel{255, 0, 0}; });
  picture.Write(Dir.File("picture.trgb"));
  const Image framed = Image::Make(4, 4, [](int x, int y) {
    return x == 0 || y == 0 || x == 3 || y == 3 ? Pixel{0, 0, 255} : Pixel{10 * x, 20 * y, 0};
  });
  const Image flat = Image::Make(40, 20, [](int, int) { return Pixel{128, 128, 128}; });
  const Image checker = Image::Make(6, 6, [](int x, int y) { return (x + y) % 2 ? Pixel{255, 255, 255} : Pixel{}; });

  struct Case {
    const char* Name;
    Image Input;
    std::vector<std::string> Options;
    std::function<void(const Image& in, const Image& out)> Check;
  };
  auto each = [](const Image& out, const std::function<void(int, int)>& check) {
    for (int y = 0; y < out.H; ++y)
      for (int x = 0; x < out.W; ++x) check(x, y);
  };
  const Case cases[] = {
      {"flip", Gradient(4, 3), {"-flip"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 4, 3);
         each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), in.At(x, 2 - y)); });
       }},
      // Two different keys, so that ignoring either shows: a flip and a mirror
      // together turn the image half round.
      {"key in any case", Gradient(4, 3), {"-FLIP", "/mIrRoR"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 4, 3);
         each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), in.At(3 - x, 2 - y)); });
       }},
      {"mirror", Gradient(4, 3), {"-mirror"},
       [&](const Image& in, const Image& out) {
         each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), in.At(3 - x, y)); });
       }},
      {"negative", Gradient(4, 3), {"-negative"},
       [&](const Image& in, const Image& out) {
         each(out, [&](int x, int y) {
           const Pixel p = in.At(x, y);
           EXPECT_EQ(out.At(x, y), (Pixel{255 - p.r, 255 - p.g, 255 - p.b}));
         });
       }},
      // Each pixel becomes its gray level (21 R + 71 G + 8 B) div 100 in all
      // three channels, a level of its own and no black-and-white dither:
      // red 0, 40, 80, 120 over green 0, 50, 100 and blue 100 give 8 to 104.
      {"gray", Gradient(4, 3), {"-grayscale"},
       [&](const Image&, const Image& out) {
         ExpectSize(out, 4, 3);
         if (out.W != 4 || out.H != 3) return;
         const int levels[3][4] = {{8, 16, 24, 33}, {43, 51, 60, 68}, {79, 87, 95, 104}};
         each(out, [&](int x, int y) {
           const int v = levels[y][x];
           EXPECT_EQ(out.At(x, y), (Pixel{v, v, v})) << x << "," << y;
         });
       }},
      {"filter 5, and filters of other lengths ignored", checker, {"-filter=5", "-filter=55", "-filter"},
       [&](const Image&, const Image& out) {
         // A black pixel: its four white neighbours weigh 2 each, 2040 div 16.
         EXPECT_EQ(out.At(2, 2), (Pixel{127, 127, 127}));
       }},
      {"filter 0 does nothing", checker, {"-filter=0"},
       [&](const Image& in, const Image& out) { EXPECT_EQ(out.Rgb, in.Rgb); }},
      {"resize with the height from the aspect ratio", Gradient(16, 12), {"-resize=(8,0,5)"},
       [&](const Image&, const Image& out) { ExpectSize(out, 8, 6); }},
      {"reduce a larger image", Gradient(16, 12), {"-reduce=(8,6,5)"},
       [&](const Image&, const Image& out) { ExpectSize(out, 8, 6); }},
      {"reduce leaves a smaller image", Gradient(6, 4), {"-reduce=(8,6,5)"},
       [&](const Image& in, const Image& out) { EXPECT_EQ(out.Rgb, in.Rgb); }},
      {"reduce takes both sizes when one side is larger", Gradient(7, 9), {"-reduce=(8,6,5)"},
       [&](const Image&, const Image& out) { ExpectSize(out, 8, 6); }},
      {"rotate 90 turns clockwise", Gradient(4, 2), {"-rotate=(90,0)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 2, 4);
         each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), in.At(y, 1 - x)); });
       }},
      {"a repeated option runs twice", Gradient(4, 2), {"-rotate=(90,0)", "-rotate=(90,0)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 4, 2);
         each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), in.At(3 - x, 1 - y)); });
       }},
      {"crop", Gradient(4, 4), {"-crop=(1,1,2,$2)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 2, 2);
         each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), in.At(x + 1, y + 1)); });
       }},
      {"crop outside the image is black", Gradient(4, 2), {"-crop=(3,0,2,1)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 2, 1);
         EXPECT_EQ(out.At(0, 0), in.At(3, 0));
         EXPECT_EQ(out.At(1, 0), Pixel{});
       }},
      {"options in command-line order", Gradient(16, 12), {"-resize=(8,0,5)", "-crop=(0,0,4,3)"},
       [&](const Image&, const Image& out) { ExpectSize(out, 4, 3); }},
      {"canvas centred", Gradient(4, 2), {"-canvas=(8,6,5,255,255,255)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 8, 6);
         EXPECT_EQ(out.At(0, 0), (Pixel{255, 255, 255}));
         each(in, [&](int x, int y) { EXPECT_EQ(out.At(x + 2, y + 2), in.At(x, y)); });
       }},
      {"canvas at the bottom right, smaller than the image", Gradient(4, 4), {"-canvas=(2,2,9,0,0,0)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 2, 2);
         EXPECT_EQ(out.At(0, 0), in.At(2, 2));
       }},
      {"canvas position 0 is the plain canvas", Gradient(4, 2), {"-canvas=(3,3,0,255,0,0)"},
       [&](const Image&, const Image& out) { each(out, [&](int x, int y) { EXPECT_EQ(out.At(x, y), (Pixel{255, 0, 0})); }); }},
      {"canvas colour above 255 is refused", Gradient(4, 2), {"-canvas=(3,3,5,300,0,0)"},
       [&](const Image& in, const Image& out) { EXPECT_EQ(out.Rgb, in.Rgb); }},
      // 256 would be black in a byte: every colour option refuses it instead.
      {"text colour above 255 is refused", flat, {"-addtext=(2,1,DejaVu Sans,1,10,0,256,0,Hi)"},
       [&](const Image& in, const Image& out) { EXPECT_EQ(out.Rgb, in.Rgb); }},
      {"picture colour above 255 is refused", Gradient(4, 4),
       {"-addimage=(1,1," + Dir.File("picture.trgb") + ",255,0,0,256)"},
       [&](const Image& in, const Image& out) { EXPECT_EQ(out.Rgb, in.Rgb); }},
      {"automatic crop colour above 255 is refused", framed, {"-autocropcol=(0,0,511,0)"},
       [&](const Image& in, const Image& out) { EXPECT_EQ(out.Rgb, in.Rgb); }},
      {"automatic crop of a border colour", framed, {"-autocropcol=(0,0,255,0)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 2, 2);
         EXPECT_EQ(out.At(0, 0), in.At(1, 1));
       }},
      {"text", flat, {"-addtext=(2,1,DejaVu Sans,1,10,0,0,0,Hi, you)"},
       [&](const Image&, const Image& out) {
         int white = 0, dark = 0;
         each(out, [&](int x, int y) {
           if (out.At(x, y) == Pixel{255, 255, 255}) ++white;
           if (out.At(x, y).r < 64) ++dark;
         });
         EXPECT_GT(white, 20);
         EXPECT_GT(dark, 5);
         EXPECT_EQ(out.At(0, 0), (Pixel{128, 128, 128}));  // left of and above the cell
       }},
      {"picture laid over, transparent where it has the colour", Gradient(4, 4),
       {"-addimage=(1,1," + Dir.File("picture.trgb") + ",255,0,255,0)"},
       [&](const Image& in, const Image& out) {
         ExpectSize(out, 4, 4);
         EXPECT_EQ(out.At(0, 0), in.At(0, 0));  // the overlay's fill is the transparent colour
         EXPECT_EQ(out.At(1, 1), in.At(1, 1));  // so is the picture's first pixel
         EXPECT_EQ(out.At(2, 1), (Pixel{255, 0, 0}));
         EXPECT_EQ(out.At(2, 2), (Pixel{255, 0, 0}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Image out = Convert(c.Input, c.Options);
    ASSERT_FALSE(out.Rgb.empty());
    c.Check(c.Input, out);
  }
}

// Every format option: the parameter record the writer gets.
TEST_F(CommandLineTest, FormatOptions) {
  struct Case {
    std::vector<std::string> Options;
    std::map<std::string, std::string> Expected;
  };
  const Case cases[] = {
      {{"-jpeg=(90,0,1,0,1,0)"},
       {{"JPEG_QUALITY", "90"}, {"JPEG_SMOOTH", "0"}, {"JPEG_COLORSPACE", "2"}, {"JPEG_OPTIMALHUFFMAN", "1"},
        {"JPEG_PROGRESSIVE", "0"}, {"JPEG_DCTMETHOD", "0"}, {"BITSPERSAMPLE", "8"}, {"SAMPLESPERPIXEL", "3"}}},
      {{"-jpeg=(9x,0,1,0,1,0)"}, {{"JPEG_QUALITY", "33"}}},  // a letter in a field: ignored
      {{"-jpeg=(50,5,0,1,0,2)", "-jpeg=(60,5,0,1,0,2)"},
       {{"JPEG_QUALITY", "60"}, {"JPEG_COLORSPACE", "1"}, {"JPEG_PROGRESSIVE", "1"}, {"JPEG_DCTMETHOD", "2"}}},
      {{"-gif=(8,0,1)"},
       {{"BITSPERSAMPLE", "8"}, {"SAMPLESPERPIXEL", "1"}, {"GIF_INTERLACED", "1"}, {"GIF_VERSION", "GIF89a"}}},
      {{"-gif=(4,1,0)"}, {{"BITSPERSAMPLE", "4"}, {"GIF_INTERLACED", "0"}, {"GIF_VERSION", "GIF87a"}}},
      {{"-transparent=(1,2,3)"}, {{"GIF_TRANSPARENT", "1"}, {"GIF_TRANSPCOLOR", "1,2,3"}}},
      {{"-transparent=(1,2,300)"}, {{"GIF_TRANSPARENT", "1"}, {"GIF_TRANSPCOLOR", "0,0,0"}}},
      {{"-bmp=(1,3,258)"},
       {{"BMP_COMPRESSION", "1"}, {"BITSPERSAMPLE", "5"}, {"SAMPLESPERPIXEL", "3"}, {"BMP_VERSION", "2"}}},
      {{"-tiff=(6,5)"},
       {{"TIFF_COMPRESSION", "8"}, {"TIFF_PHOTOMETINTEPRET", "5"}, {"BITSPERSAMPLE", "8"}, {"SAMPLESPERPIXEL", "4"}}},
      {{"-tiff=(4,0)"}, {{"TIFF_COMPRESSION", "4"}, {"BITSPERSAMPLE", "1"}, {"SAMPLESPERPIXEL", "1"}}},
      {{"-png=(9,1,0,2)"},
       {{"PNG_COMPRESSION", "9"}, {"BITSPERSAMPLE", "8"}, {"SAMPLESPERPIXEL", "1"}, {"PNG_INTERLACED", "1"},
        {"PNG_FILTER", "2"}}},
      {{"-pcx=(0,1)"}, {{"PCX_COMPRESSION", "0"}, {"BITSPERSAMPLE", "4"}, {"SAMPLESPERPIXEL", "1"}}},
      {{"-tga=(0,2)"}, {{"TGA_COMPRESSED", "0"}, {"BITSPERSAMPLE", "8"}, {"SAMPLESPERPIXEL", "3"}}},
      {{"-dpi=(150,$4B)"}, {{"DPIX", "150"}, {"DPIY", "75"}}},
      {{"-pdf=(4,8,me,mvn,k,p,s,a, b)"},
       {{"PDF_COMPRESSION", "4"}, {"PDF_PAPERWIDTH", "612"}, {"PDF_PAPERHEIGHT", "792"}, {"PDF_AUTHOR", "me"},
        {"PDF_CREATOR", "mvn"}, {"PDF_KEYWORDS", "k"}, {"PDF_PRODUCER", "p"}, {"PDF_SUBJECT", "s"},
        {"PDF_TITLE", "a, b"}}},
      {{"-eps=(3,10,Title)"},
       {{"PS_COMPRESSION", "3"}, {"PS_PAPERWIDTH", "1224"}, {"PS_PAPERHEIGHT", "792"}, {"PS_TITLE", "Title"}}},
      {{"-eps=(0,12,T)"}, {{"PS_PAPERWIDTH", "595"}, {"PS_PAPERHEIGHT", "842"}, {"PS_TITLE", "T"}}},
      {{"-eps=(0,4,two\nlines)"}, {{"PS_TITLE", "twolines"}}},
  };
  Image input = Gradient(2, 2);
  input.Quality = 33;  // the reader gives it to JPEG_QUALITY
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options.front());
    const Image out = Convert(input, c.Options);
    for (const auto& [key, value] : c.Expected) EXPECT_EQ(out.Params.at(key), value) << key;
  }
}

// The output's extension chooses the library's own writer: layers files.
TEST_F(CommandLineTest, WritesByExtensionThroughTheLibrary) {
  const Image input = Gradient(3, 2);
  input.Write(Dir.File("in/a.trgb"));
  const TProcessResult result = Run({"in/a.trgb", "-mirror", "--output=out/*.LYR"});
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  TIEImageIO io;
  io.LoadFromFile(Dir.File("out/a.LYR"));
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& b = *io.WorkingBitmap();
  ASSERT_EQ(b.GetWidth(), 3);
  ASSERT_EQ(b.GetHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const TRGB p = b.GetPixelAsRGB(x, y);
      EXPECT_EQ((Pixel{p.r, p.g, p.b}), input.At(2 - x, y));
    }
}

// Every output type with a writer, chosen by the extension (in any case) and
// written with the command line's format options, as ImageMagick reads it.
TEST_F(CommandLineTest, WritesEveryCodecByExtensionWithItsFormatOptions) {
  const std::string identify = FindProgram("identify"), convert = FindProgram("convert");
  if (identify.empty() || convert.empty()) GTEST_SKIP() << "no ImageMagick";
  Image input = Gradient(8, 6);  // 48 colours: palettes hold it exactly
  input.Quality = 90;            // JPEG_QUALITY without the jpeg option
  input.Write(Dir.File("in/a.trgb"));
  constexpr double kAny = -1;  // no pixel comparison (1-bit, gray or transparent outputs)
  struct Case {
    const char* Extension;
    std::vector<std::string> Options;
    std::string Magic;     // the file's first bytes
    const char* Format;    // identify -format
    const char* Expected;  // what identify prints
    double MeanDiff;       // most mean sample difference from the input, or kAny
  };
  const Case cases[] = {
      {".jpg", {"-jpeg=(50,0,1,1,0,0)", "-dpi=(150,200)"}, "\xFF\xD8", "%m %Q %[interlace] %[colorspace] %x %y",
       "JPEG 50 JPEG sRGB 150 200", 30},
      {".JPEG", {"-jpeg=(90,0,0,0,1,1)"}, "\xFF\xD8", "%m %Q %[interlace] %[colorspace]", "JPEG 90 None Gray", kAny},
      {".jpe", {}, "\xFF\xD8", "%m %Q %w %h", "JPEG 90 8 6", 20},  // 2x2 chroma: as libjpeg
      {".png", {"-png=(9,2,0,2)"}, "\x89PNG", "%m %[interlace] %[png:IHDR.color-type-orig]", "PNG PNG 2", 0},
      {".png", {"-png=(1,0,1,0)"}, "\x89PNG", "%m %[interlace] %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]",
       "PNG None 0 1", kAny},
      {".tif", {"-tiff=(5,2)"}, "II*", "%m %C %[colorspace]", "TIFF LZW sRGB", 0},
      {".tiff", {"-tiff=(4,0)"}, "II*", "%m %C %[colorspace] %z", "TIFF Group4 Gray 1", kAny},
      {".TIF", {"-tiff=(6,2)"}, "II*", "%m %C", "TIFF RLE", 0},  // PackBits
      {".tif", {"-tiff=(0,5)"}, "II*", "%m %C %[colorspace]", "TIFF None CMYK", kAny},
      {".gif", {"-gif=(8,0,0)"}, "GIF87a", "%m %[interlace] %A", "GIF GIF False", 0},
      {".gif", {"-gif=(8,1,1)", "-transparent=(0,0,100)"}, "GIF89a", "%m %[interlace] %A", "GIF None True", kAny},
      {".bmp", {"-bmp=(1,2,0)"}, "BM", "%m %C %[type]", "BMP3 RLE Palette", 0},
      {".dib", {"-bmp=(0,4,2)"}, "BM", "%m %C", "BMP2 None", 0},
      {".rle", {"-bmp=(0,4,3)"}, "BM", "%m %C", "BMP None", 0},
      {".pbm", {"-png=(0,0,0,0)"}, "P4", "%m %w %h", "PBM 8 6", kAny},
      {".pgm", {"-png=(0,1,0,0)"}, "P5", "%m %w %h", "PGM 8 6", kAny},
      {".ppm", {}, "P6", "%m %w %h", "PPM 8 6", 0},
      {".pxm", {}, "P6", "%w %h", "8 6", 0},
      {".wbmp", {}, {"\0\0", 2}, "%m %w %h", "WBMP 8 6", kAny},
      {".wap", {}, {"\0\0", 2}, "%w %h", "8 6", kAny},
      {".jp2", {}, {"\0\0\0\x0CjP", 6}, "%m %w %h", "JP2 8 6", 0},
      {".j2k", {}, "\xFF\x4F\xFF\x51", "%m %w %h", "J2K 8 6", 0},
      {".psd", {}, "8BPS", "%m %w %h", "PSD 8 6", 0},
      {".pcx", {"-pcx=(1,3)"}, "\x0A\x05\x01\x08", "%m %w %h", "PCX 8 6", 0},
      {".pcc", {"-pcx=(0,2)"}, "\x0A\x05\x00\x08", "%w %h", "8 6", 0},
      {".dcx", {}, "\xB1\x68\xDE\x3A", "%w %h", "8 6", 0},
      {".tga", {"-tga=(0,2)"}, {"\x01\x00\x02", 3}, "%m %w %h", "TGA 8 6", 0},
      {".tga", {"-tga=(1,1)"}, {"\x01\x01\x09", 3}, "%m %w %h", "TGA 8 6", 0},
      {".ico", {"-ico=(2,1)"}, {"\0\0\1\0\1\0\x20\x20", 8}, "%m %w %h", "ICO 32 32", kAny},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("out/a") + c.Extension;
    SCOPED_TRACE(name + (c.Options.empty() ? "" : " " + c.Options.front()));
    fs::remove_all(Dir.File("out"));
    std::vector<std::string> args = {"in/*.trgb"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back("--output=out/*" + std::string(c.Extension));
    const TProcessResult result = Run(args);
    ASSERT_EQ(result.ExitCode, 0) << result.Errors;
    const std::string path = Dir.File(name);
    const std::string head = ReadWholeFile(path);
    EXPECT_EQ(head.substr(0, c.Magic.size()), c.Magic);
    // ImageMagick's coders go by the extension too: name the type for the odd ones.
    const std::string typed = std::string(c.Extension) == ".wap" ? "wbmp:" + path
                              : std::string(c.Extension) == ".pxm" ? "ppm:" + path
                              : std::string(c.Extension) == ".pcc" ? "pcx:" + path
                                                                   : path;
    EXPECT_EQ(RunProcess(identify, {"-format", c.Format, typed}).Output, c.Expected);
    if (c.MeanDiff == kAny) continue;
    const std::string rgb = RunProcess(convert, {typed, "-depth", "8", "rgb:-"}).Output;
    ASSERT_EQ(rgb.size(), input.Rgb.size());
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); ++i) sum += std::abs(int(uint8_t(rgb[i])) - int(input.Rgb[i]));
    EXPECT_LE(sum / rgb.size(), c.MeanDiff) << sum / rgb.size();
  }
  // Headerless pixels: rows of red, green, blue, as the input holds them.
  fs::remove_all(Dir.File("out"));
  ASSERT_EQ(Run({"in/*.trgb", "--output=out/*.raw"}).ExitCode, 0);
  EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(Dir.File("out/a.raw")), input.Rgb);
}

// Inputs of every type with a reader, as ImageMagick writes them, found by
// content (wireless bitmaps, which have no signature, by their extensions).
TEST_F(CommandLineTest, ReadsEveryCodecsInput) {
  const std::string convert = FindProgram("convert");
  if (convert.empty()) GTEST_SKIP() << "no ImageMagick";
  const Image input = Gradient(8, 6);
  const std::string rgb = Dir.File("in.rgb");
  std::ofstream(rgb, std::ios::binary).write(reinterpret_cast<const char*>(input.Rgb.data()), input.Rgb.size());
  enum Kind { Exact, Lossy, Gray, Bilevel };
  struct Case {
    const char* Name;   // in "in/"
    const char* Coder;  // ImageMagick's
    Kind Pixels;
  };
  const Case cases[] = {
      {"png.png", "png", Exact},      {"gif.gif", "gif", Exact},       {"bmp.bmp", "bmp", Exact},
      {"tif.tif", "tiff", Exact},     {"ppm.ppm", "ppm", Exact},       {"jp2.jp2", "jp2", Exact},
      {"j2k.j2k", "j2k", Exact},      {"jp2.unknown", "jp2", Exact},   {"jpg.jpg", "jpeg", Lossy},
      {"pgm.pgm", "pgm", Gray},       {"wbmp.wbmp", "wbmp", Bilevel},  {"wbm.wbm", "wbmp", Bilevel},
      {"wap.wap", "wbmp", Bilevel},   {"psd.psd", "psd", Exact},       {"pcx.pcx", "pcx", Exact},
      {"dcx.dcx", "dcx", Exact},      {"tga.tga", "tga", Exact},       {"ico.ico", "ico", Exact}};
  // ImageMagick's Targa rows follow the stated orientation only when one is set.
  for (const Case& c : cases)
    ASSERT_TRUE(RunProcess(convert, {"-size", "8x6", "-depth", "8", "rgb:" + rgb, "-orient", "TopLeft",
                                     std::string(c.Coder) + ":" + Dir.File("in/" + std::string(c.Name))})
                    .Succeeded());
  const TProcessResult result = Run({"in/*", "--output=out/*.trgb"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Kind kind = c.Pixels;
    const std::string base = std::string(c.Name).substr(0, std::string(c.Name).rfind('.'));
    const Image out = Image::Read(Dir.File("out/" + base + ".trgb"));
    ASSERT_EQ(out.Rgb.size(), input.Rgb.size());
    double sum = 0;
    for (size_t i = 0; i < out.Rgb.size(); ++i) sum += std::abs(int(out.Rgb[i]) - int(input.Rgb[i]));
    for (int y = 0; y < out.H; ++y)
      for (int x = 0; x < out.W; ++x) {
        const Pixel p = out.At(x, y);
        if (kind == Gray || kind == Bilevel) {
          EXPECT_TRUE(p.r == p.g && p.g == p.b) << p;
        }
        if (kind == Bilevel) {
          EXPECT_TRUE(p.r == 0 || p.r == 255) << p;
        }
      }
    if (kind == Exact) {
      EXPECT_EQ(sum, 0);
    } else if (kind == Lossy) {
      EXPECT_LE(sum / out.Rgb.size(), 20);
    }
  }
}

// Wireless bitmaps go through the WBMP picture: any type and size is read,
// and every pixel is written black or white, whichever is nearer.
TEST_F(CommandLineTest, WBMPThroughThePicture) {
  // Uniform grays: 100 is nearer black, 200 nearer white (no threshold of
  // the image's own mean).
  for (const int level : {100, 200}) {
    SCOPED_TRACE(level);
    fs::remove_all(Dir.File("out"));
    Image::Make(4, 2, [&](int, int) { return Pixel{level, level, level}; }).Write(Dir.File("in/a.trgb"));
    for (const char* extension : {".wbmp", ".wap"}) {
      const TProcessResult result = Run({"in/a.trgb", std::string("--output=out/*") + extension});
      ASSERT_EQ(result.ExitCode, 0) << result.Errors;
      const uint8_t row = level > 127 ? 0xF0 : 0x00;
      EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(Dir.File(std::string("out/a") + extension)),
                (std::vector<uint8_t>{0, 0, 4, 2, row, row}));
    }
  }
  // A type-0 file, and one wider than 255 pixels; a type-1 file is refused.
  fs::remove_all(Dir.File("in"));
  fs::create_directories(Dir.File("in"));
  const std::vector<uint8_t> typeOne = {1, 0, 8, 2, 0xFF, 0x00};
  std::ofstream(Dir.File("in/one.wbmp"), std::ios::binary).write(reinterpret_cast<const char*>(typeOne.data()), 6);
  const TProcessResult refused = Run({"in/one.wbmp", "--output=out/*.trgb"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Errors.find("mvn: in/one.wbmp: File not readable: "), std::string::npos) << refused.Errors;
  EXPECT_FALSE(fs::exists(Dir.File("out/one.trgb")));
  fs::remove(Dir.File("in/one.wbmp"));
  const std::vector<uint8_t> typeZero = {0, 0, 8, 2, 0xFF, 0x00};
  std::vector<uint8_t> wide = {0, 0, 0x82, 0x2C, 1};  // 300 x 1
  for (int i = 0; i < 38; ++i) wide.push_back(i % 2 ? 0xFF : 0x00);
  std::ofstream(Dir.File("in/t.wbmp"), std::ios::binary).write(reinterpret_cast<const char*>(typeZero.data()), typeZero.size());
  std::ofstream(Dir.File("in/w.wbm"), std::ios::binary).write(reinterpret_cast<const char*>(wide.data()), wide.size());
  const TProcessResult result = Run({"in/*", "--output=out/*.trgb"});
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  const Image t = Image::Read(Dir.File("out/t.trgb"));
  ASSERT_EQ(t.W, 8);
  ASSERT_EQ(t.H, 2);
  EXPECT_EQ(t.At(3, 0), (Pixel{255, 255, 255}));
  EXPECT_EQ(t.At(3, 1), (Pixel{0, 0, 0}));
  const Image w = Image::Read(Dir.File("out/w.trgb"));
  ASSERT_EQ(w.W, 300);
  EXPECT_EQ(w.At(0, 0), (Pixel{0, 0, 0}));
  EXPECT_EQ(w.At(299, 0), (Pixel{255, 255, 255}));
}

// A conversion starts without the libraries of text drawing, downloads and
// windows: the program itself needs none of them.
TEST_F(CommandLineTest, StartsWithoutQtCurlOrX11) {
  const std::string readelf = FindProgram("readelf");
  if (readelf.empty()) GTEST_SKIP() << "no readelf";
  const TProcessResult dynamic = RunProcess(readelf, {"-d", Program});
  ASSERT_TRUE(dynamic.Succeeded());
  for (const char* library : {"libQt", "libcurl", "libX11", "libicu", "libssl", "libgnutls"})
    EXPECT_EQ(dynamic.Output.find(library), std::string::npos) << library;
}

// Text is drawn by the module beside the program, opened on demand; without
// it the option fails on its own and the image is still converted.
TEST_F(CommandLineTest, AddTextThroughTheTextModuleBesideTheProgram) {
  if (!fs::exists(Dir.File("bin/mvntext.so"))) GTEST_SKIP() << "no text module in this build";
  const Image white = Image::Make(60, 24, [](int, int) { return Pixel{255, 255, 255}; });
  const Image drawn = Convert(white, {"-addtext=(2,2,DejaVu Sans,1,12,0,0,0,Hi)"});
  ASSERT_EQ(drawn.W, 60);
  int dark = 0;
  for (int y = 0; y < drawn.H; ++y)
    for (int x = 0; x < drawn.W; ++x) dark += drawn.At(x, y).r < 128;
  EXPECT_GT(dark, 5);

  fs::remove(Dir.File("bin/mvntext.so"));
  fs::remove_all(Dir.File("out"));
  const TProcessResult result = Run({"in/a.trgb", "-addtext=(2,2,DejaVu Sans,1,12,0,0,0,Hi)", "--output=out/*.trgb"});
  EXPECT_NE(result.Errors.find("mvntext.so"), std::string::npos) << result.Errors;
  EXPECT_EQ(Image::Read(Dir.File("out/a.trgb")).Rgb, white.Rgb);
}

// Output types without a writer in this program fail on their own, with
// the type named, and leave nothing.
TEST_F(CommandLineTest, TypesWithoutAWriterFail) {
  Gradient(2, 2).Write(Dir.File("in/a.trgb"));
  for (const char* extension : {".dot", ".xyz"}) {
    SCOPED_TRACE(extension);
    const TProcessResult result = Run({"in/a.trgb", "-tga=(1,2)", std::string("--output=out/a") + extension});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Errors.find(std::string("not written: no writer for ") + extension + " files"), std::string::npos)
        << result.Errors;
    EXPECT_FALSE(fs::exists(Dir.File(std::string("out/a") + extension)));
  }
}

// ".jng" goes through the JNG writer: a file other tools open with the same
// pixels (within JPEG's tolerance).
TEST_F(CommandLineTest, JNGOutputOpensElsewhere) {
  const Image picture = Image::Make(16, 8, [](int x, int y) { return Pixel{200 - 2 * x, 100 + 3 * y, 50}; });
  picture.Write(Dir.File("in/a.trgb"));
  ASSERT_EQ(Run({"in/a.trgb", "--output=out/*.jng"}).ExitCode, 0);
  ASSERT_TRUE(fs::exists(Dir.File("out/a.jng")));
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string rgb = RunOutput("convert '" + Dir.File("out/a.jng") + "' -depth 8 rgb:-");
  ASSERT_EQ(rgb.size(), picture.Rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(static_cast<uint8_t>(rgb[i]), picture.Rgb[i], 8) << i;
}

// An animated cursor comes in as its frame strip, horizontal on white.
TEST_F(CommandLineTest, AnimatedCursorGivesItsFrameStrip) {
  std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 24, 0, 64, 0, 0, 0, 22, 0, 0, 0};
  icon[14] = 40 + 2 * 8 + 2 * 4;  // data size: header, two colour rows, two mask rows
  const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24};
  icon.insert(icon.end(), header, header + 40);
  for (int row = 0; row < 2; ++row) icon.insert(icon.end(), {0, 0, 255, 0, 0, 255, 0, 0});  // red, bottom-up
  icon.insert(icon.end(), {0, 0, 0, 0, 0x40, 0, 0, 0});  // top row: the right pixel transparent
  auto put32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> body = {'a', 'n', 'i', 'h'};
  put32(body, 36);
  for (uint32_t v : {36u, 2u, 2u, 0u, 0u, 0u, 0u, 6u, 1u}) put32(body, v);
  body.insert(body.end(), {'L', 'I', 'S', 'T'});
  put32(body, static_cast<uint32_t>(4 + 2 * (8 + icon.size())));
  body.insert(body.end(), {'f', 'r', 'a', 'm'});
  for (int i = 0; i < 2; ++i) {
    body.insert(body.end(), {'i', 'c', 'o', 'n'});
    put32(body, static_cast<uint32_t>(icon.size()));
    body.insert(body.end(), icon.begin(), icon.end());
  }
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  put32(file, static_cast<uint32_t>(body.size() + 4));
  file.insert(file.end(), {'A', 'C', 'O', 'N'});
  file.insert(file.end(), body.begin(), body.end());
  std::ofstream(Dir.File("in/c.ani"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  ASSERT_EQ(Run({"in/c.ani", "--output=out/*.trgb"}).ExitCode, 0);
  const Image strip = Image::Read(Dir.File("out/c.trgb"));
  ASSERT_EQ(strip.W, 4);
  ASSERT_EQ(strip.H, 2);
  EXPECT_EQ(strip.At(0, 0).r, 255);
  EXPECT_EQ(strip.At(0, 0).g, 0);
  EXPECT_EQ(strip.At(1, 0).g, 255);  // transparent: the white background
  EXPECT_EQ(strip.At(3, 1).b, 0);
}

TEST_F(CommandLineTest, KeepGivesTheInputsDate) {
  Gradient(2, 2).Write(Dir.File("in/a.trgb"));
  const auto date = fs::last_write_time(Dir.File("in/a.trgb")) - std::chrono::hours(24 * 400);
  for (const bool keep : {false, true}) {
    fs::last_write_time(Dir.File("in/a.trgb"), date);
    std::vector<std::string> args = {"in/a.trgb", "--output=out/*.trgb"};
    if (keep) args.insert(args.begin() + 1, "-keep");
    ASSERT_EQ(Run(args).ExitCode, 0);
    EXPECT_EQ(fs::last_write_time(Dir.File("out/a.trgb")) == date, keep);
  }
}

TEST_F(CommandLineTest, MaskNamesAndFolders) {
  // Hidden files match; folders do not; "?" is one character.
  Gradient(1, 1).Write(Dir.File("in/a.trgb"));
  Gradient(2, 1).Write(Dir.File("in/.b.trgb"));
  Gradient(3, 1).Write(Dir.File("in/c.d.trgb"));
  Gradient(4, 1).Write(Dir.File("in/ab.trgb"));
  fs::create_directory(Dir.File("in/e.trgb"));

  // Exactly two parameters; "*" in the pattern is the name without its extension.
  TProcessResult result = Run({"in/?.trgb", "--output=out/*_small.trgb"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  EXPECT_EQ(Image::Read(Dir.File("out/a_small.trgb")).W, 1);
  EXPECT_FALSE(fs::exists(Dir.File("out/ab_small.trgb")));
  result = Run({"in/*.trgb", "/convert=out2/*_small.trgb"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  EXPECT_EQ(Image::Read(Dir.File("out2/.b_small.trgb")).W, 2);
  EXPECT_EQ(Image::Read(Dir.File("out2/c.d_small.trgb")).W, 3);
  EXPECT_EQ(Image::Read(Dir.File("out2/ab_small.trgb")).W, 4);
  EXPECT_FALSE(fs::exists(Dir.File("out2/e_small.trgb")));

  // A pattern without "*": every input has the same output, the last in name order wins.
  result = Run({"in/*.trgb", "--output=out3/same.trgb"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  EXPECT_EQ(Image::Read(Dir.File("out3/same.trgb")).W, 3);  // .b, a, ab, c.d

  // No match: the output folder is made all the same, and the run fails.
  result = Run({"in/*.png", "--output=out4/*.trgb"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Errors.find("no file matches"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(Dir.File("out4")));
}

TEST_F(CommandLineTest, FailuresAreReportedAndFailedFilesAreNotSaved) {
  Gradient(2, 2).Write(Dir.File("in/a.trgb"));
  std::ofstream(Dir.File("in/b.trgb")) << "TRGB?";
  std::ofstream(Dir.File("in/c.pcd")) << "not a photo CD";
  std::ofstream(Dir.File("in/d.unknown")) << "text";
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::vector<std::string> Lines;  // each in the error output
    std::vector<std::string> Written, NotWritten;
  };
  const Case cases[] = {
      {{"in/*", "--output=out/*.trgb"},
       1,
       {"mvn: in/b.trgb: File not readable: ", "mvn: in/c.pcd: File not readable: Stream read error",
        "mvn: in/d.unknown: File not readable: "},
       {"out/a.trgb"},
       {"out/b.trgb", "out/c.trgb", "out/d.trgb"}},
      {{"in/a.trgb", "--output=out/a"}, 1, {"no writer for a file name without an extension"}, {}, {"out/a"}},
      {{"in/a.trgb", "--output=out/a.xyz"}, 1, {"no writer for .xyz files"}, {}, {"out/a.xyz"}},
      {{"in/a.trgb", "--output=out/a.dot"}, 1, {"no writer for .dot files"}, {}, {"out/a.dot"}},
      {{"a.trgb", "--output=out/*.trgb"}, 1, {"needs a folder part"}, {}, {"out"}},
      {{"in/a.trgb", "--output=x.trgb"}, 1, {"nine characters"}, {}, {}},
      {{"in/a.trgb", "--output=in/a.trgb/out/*.trgb"}, 1, {"the output folder cannot be created"}, {}, {}},
      // Options that do nothing are reported and do not fail the run.
      {{"in/a.trgb", "-fl", "-what", "-rotate=(9x,0)", "-rotate=(90,7)", "--output=out/*.trgb"},
       0,
       {"option -fl: ignored: too short", "option -what: ignored: not an option",
        "option -rotate=(9x,0): ignored", "option -rotate=(90,7): ignored"},
       {"out/a.trgb"},
       {}},
      // An input mask the shell expanded: the files after the first are no
      // options and are not converted, so the run fails with a hint for each.
      {{"in/a.trgb", "in/b.trgb", "in/c.pcd", "-what", "--output=out/*.trgb"},
       1,
       {"mvn: option in/b.trgb: ignored: not an option (it names a file: quote the input mask",
        "mvn: option in/c.pcd: ignored: not an option (it names a file: quote the input mask",
        "option -what: ignored: not an option"},
       {"out/a.trgb"},
       {"out/b.trgb", "out/c.trgb"}},
      {{"in/a.trgb", "-addimage=(0,0,in/none.bmp,255,0,0,0)", "--output=out/*.trgb"},
       0,
       {"option -addimage=(0,0,in/none.bmp,255,0,0,0): failed: ", "none.bmp"},
       {"out/a.trgb"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    fs::remove_all(Dir.File("out"));
    const TProcessResult result = Run(c.Args);
    EXPECT_EQ(result.ExitCode, c.Status) << result.Errors;
    for (const std::string& line : c.Lines) EXPECT_NE(result.Errors.find(line), std::string::npos) << line;
    for (const std::string& name : c.Written) EXPECT_TRUE(fs::exists(Dir.File(name))) << name;
    for (const std::string& name : c.NotWritten) EXPECT_FALSE(fs::exists(Dir.File(name))) << name;
  }
}

// A PNG to JPEG conversion encodes the scan while the PNG loads: the file is
// the one the same pixels give from another input, whose rows come only
// after the load, also when an option changes the headers after the load.
// A PNG damaged in its image data, early or after most rows, fails with no
// output. 800 x 600: over a megabyte of rows, inflated on their own thread.
TEST_F(CommandLineTest, APNGConvertsToTheJPEGItsPixelsGive) {
  uint32_t noise = 1;
  const Image input = Image::Make(800, 600, [&](int x, int y) {
    noise = noise * 1103515245u + 12345u;
    return Pixel{(x / 3 + int(noise >> 28)) % 256, (y / 2) % 256, (x + y) % 256};
  });
  input.Write(Dir.File("in/a.trgb"));
  ASSERT_EQ(Run({"in/a.trgb", "--output=in/*.png"}).ExitCode, 0);
  const std::vector<std::vector<std::string>> optionSets = {
      {"-jpeg=(85,0,1,1,1,0)"}, {"-jpeg=(85,0,1,1,1,0)", "-dpi=(72,96)"}, {"-jpeg=(60,0,0,1,1,2)"}};
  const auto convert = [&](const std::string& from, const std::vector<std::string>& options) {
    fs::remove_all(Dir.File("out"));
    std::vector<std::string> args = {from};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--output=out/*.jpg");
    const TProcessResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    return ReadWholeFile(Dir.File("out/a.jpg"));
  };
  for (const auto& options : optionSets) {
    SCOPED_TRACE(options.back());
    const std::string viaPNG = convert("in/a.png", options), viaPlugin = convert("in/a.trgb", options);
    ASSERT_GT(viaPNG.size(), 1000u);
    EXPECT_TRUE(viaPNG == viaPlugin);
  }

  const std::string png = ReadWholeFile(Dir.File("in/a.png"));
  fs::remove(Dir.File("in/a.trgb"));
  for (const size_t at : {png.size() / 3, png.size() - 40}) {
    for (const bool cut : {true, false}) {
      std::string damaged = png;
      if (cut) damaged.resize(at);
      else damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      std::ofstream(Dir.File("in/a.png"), std::ios::binary) << damaged;
      fs::remove_all(Dir.File("out"));
      const TProcessResult result = Run({"in/a.png", "-jpeg=(85,0,1,1,1,0)", "--output=out/*.jpg"});
      // A cut file converts what it holds and says so; a damaged one fails.
      EXPECT_EQ(result.ExitCode, cut ? 0 : 1) << at << (cut ? " cut" : " flipped");
      EXPECT_EQ(result.Errors.rfind(cut ? "mvn: in/a.png: damaged: the file ends before "
                                        : "mvn: in/a.png: File not readable", 0), 0u) << result.Errors;
      EXPECT_EQ(fs::exists(Dir.File("out/a.jpg")), cut);
    }
  }
}

TEST_F(CommandLineTest, AFailedSaveKeepsTheOldOutput) {
  // The test format cannot store 13 columns.
  Gradient(13, 1).Write(Dir.File("in/a.trgb"));
  fs::create_directory(Dir.File("out"));
  std::ofstream(Dir.File("out/a.trgb")) << "old";
  const TProcessResult result = Run({"in/a.trgb", "--output=out/*.trgb"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Errors.find("mvn: out/a.trgb: not written: "), std::string::npos) << result.Errors;
  EXPECT_EQ(ReadWholeFile(Dir.File("out/a.trgb")), "old");
}

// A multi-page file converted onto itself would lose its other pages: refused,
// the file untouched. Converted elsewhere, or a one-page file onto itself, it
// is written.
TEST_F(CommandLineTest, MultiPageInputIsNotReplacedByOnePage) {
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(4, 3, ie24RGB);
  io.WorkingBitmap()->Fill(0x336699);
  const std::string three = Dir.File("in/a.tif"), one = Dir.File("in/b.tif");
  io.SaveToFile(one);
  io.SaveToFile(three);
  for (int i = 0; i < 2; ++i) io.InsertIntoFileTIFF(three);
  ASSERT_EQ(IEGetFileImageCount(three), 3);
  const auto before = fs::last_write_time(three);
  const uintmax_t size = fs::file_size(three);

  TProcessResult r = Run({"in/a.tif", "--output=./in/*.tif"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Errors.find("mvn: ./in/a.tif: not written: it is the input, and its 3 pages would be replaced by one"),
            std::string::npos)
      << r.Errors;
  EXPECT_EQ(IEGetFileImageCount(three), 3);
  EXPECT_EQ(fs::file_size(three), size);
  EXPECT_EQ(fs::last_write_time(three), before);

  r = Run({"in/b.tif", "--output=./in/*.tif"});
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  r = Run({"in/a.tif", "--output=out/*.tif"});
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(IEGetFileImageCount(Dir.File("out/a.tif")), 1);
}

// A folder run never replaces an input that is still to be read: the DCX's
// output would be the three-page TIFF converted after it. The DCX is refused,
// then the TIFF onto itself, and the three pages stay.
TEST_F(CommandLineTest, AFolderRunNeverReplacesAnUnreadInput) {
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(4, 3, ie24RGB);
  io.WorkingBitmap()->Fill(0x336699);
  io.SaveToFile(Dir.File("in/pages.dcx"));
  const std::string tiff = Dir.File("in/pages.tif");
  io.SaveToFile(tiff);
  for (int i = 0; i < 2; ++i) io.InsertIntoFileTIFF(tiff);
  ASSERT_EQ(IEGetFileImageCount(tiff), 3);
  const uintmax_t size = fs::file_size(tiff);

  const TProcessResult r = Run({"in/*", "--output=in/*.tif"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Errors, "mvn: in/pages.tif: not written: it is the input in/pages.tif, not yet converted "
                      "(choose another output name)\n"
                      "mvn: in/pages.tif: not written: it is the input, and its 3 pages would be replaced by one "
                      "(choose another output name)\n");
  EXPECT_EQ(IEGetFileImageCount(tiff), 3);
  EXPECT_EQ(fs::file_size(tiff), size);
}

// Failure lines give the system's reason where there is one.
TEST_F(CommandLineTest, FailuresNameTheSystemsReason) {
  Gradient(200, 200).Write(Dir.File("in/a.trgb"));
  // An output larger than the file size limit: the file system refuses it.
  TProcessOptions options;
  options.WorkingDirectory = Dir.File("");
  options.TimeLimit = 600;  // a guard against a hang only
  const TProcessResult big =
      RunProcess("sh", {"-c", "trap '' XFSZ; ulimit -f 20; exec bin/mvn in/a.trgb --output=out/*.bmp"}, options);
  EXPECT_EQ(big.ExitCode, 1);
  EXPECT_NE(big.Errors.find("mvn: out/a.bmp: not written: the image could not be written: File too large"),
            std::string::npos)
      << big.Errors;
  EXPECT_FALSE(fs::exists(Dir.File("out/a.bmp")));
  EXPECT_TRUE(fs::is_empty(Dir.File("out")));

  // An input that cannot be opened.
  TCommandLineRun run;
  std::ostringstream lines;
  run.Errors = &lines;
  TIEImageIO io;
  EXPECT_FALSE(LoadImageForCommandLine(io, Dir.File("in/none.png"), -1, run));
  EXPECT_NE(lines.str().find("File not readable: No such file or directory"), std::string::npos) << lines.str();
  // A file that may not be read. The super-user reads any file, so then the
  // program runs as "nobody" (setpriv), for whom the file's mode counts.
  ::chmod(Dir.File("in/a.trgb").c_str(), 0);
  const std::vector<std::string> args = {"in/a.trgb", "--output=out/*.bmp"};
  TProcessResult locked;
  if (::geteuid() == 0) {
    fs::permissions(Dir.File(""), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec,
                    fs::perm_options::add);
    std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups", Program};
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    locked = RunProcess("setpriv", asNobody, options);
  } else {
    locked = Run(args);
  }
  EXPECT_EQ(locked.ExitCode, 1);
  EXPECT_NE(locked.Errors.find("mvn: in/a.trgb: File not readable: Permission denied"), std::string::npos)
      << locked.Errors;
  EXPECT_TRUE(fs::is_empty(Dir.File("out")));
}

// The image plug-ins are registered only when an input or the output may
// need them: a PNG to BMP run leaves the ImageMagick library unloaded, an
// input whose extension no built-in type has registers them. They are
// registered once per process, so the runs go in a fresh process of this
// program, whatever tests ran here before.
TEST(CommandLinePlugins, RegisteredOnlyWhenAFileMayNeedThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool failed;
        {
          TempDir dir;
          fs::create_directories(dir.File("in"));
          TIEImageIO io;
          io.WorkingBitmap()->Allocate(3, 2, ie24RGB);
          io.WorkingBitmap()->Fill(0);
          io.SaveToFile(dir.File("in/a.png"));
          std::ostringstream errors;
          EXPECT_FALSE(IEIsExtIOPluginLoaded("imagemagick.so"));
          EXPECT_EQ(RunCommandLine({dir.File("in/*.png"), "--output=" + dir.File("out/*.bmp")}, errors), 0)
              << errors.str();
          EXPECT_TRUE(fs::exists(dir.File("out/a.bmp")));
          EXPECT_FALSE(IEIsExtIOPluginLoaded("imagemagick.so"));
          fs::copy_file(dir.File("in/a.png"), dir.File("in/b.unknownext"));
          EXPECT_EQ(RunCommandLine({dir.File("in/*.unknownext"), "--output=" + dir.File("out/*.bmp")}, errors), 0)
              << errors.str();
          EXPECT_TRUE(fs::exists(dir.File("out/b.bmp")));
          EXPECT_EQ(IEIsExtIOPluginLoaded("imagemagick.so"),
                    fs::exists(std::string(MORVANE_BIN_DIR) + "/imagemagick.so"));
          failed = ::testing::Test::HasFailure();
        }
        std::exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandLineTest, PostScriptPagesThroughGhostscript) {
  if (FindProgram("gs").empty()) GTEST_SKIP() << "no gs";
  std::ofstream(Dir.File("in/page.eps")) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n"
                                            "1 0 0 setrgbcolor 0 0 20 10 rectfill showpage\n";
  std::ofstream(Dir.File("in/broken.ps")) << "%!PS\nthis is not PostScript\n";
  const TProcessResult result = Run({"in/*s", "--output=out/*.trgb"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Errors.find("mvn: in/broken.ps: File not readable: "), std::string::npos) << result.Errors;
  const Image page = Image::Read(Dir.File("out/page.trgb"));
  ASSERT_GT(page.W, 0);
  EXPECT_EQ(page.At(page.W / 2, page.H / 2), (Pixel{255, 0, 0}));
}

}  // namespace

// A resize as the first change of the pixels decodes a JPEG at the smallest
// DCT scale that still holds the target size; the result has the size of a
// full decode and the same pixels within the filter's tolerance.
// Runs each case on input (decoded smaller when the options allow) and on
// fullDecode (the same file decoded whole, in the plug-in's format): the
// sizes are the same, the reader reports the reduction, and the pixels
// differ within the filter's tolerance (none when nothing was reduced).
void CommandLineTest::ExpectShrinkLikeFullDecode(const std::string& input, const std::string& fullDecode,
                                                 const std::string& usedKey, const std::string& unreduced,
                                                 const std::vector<ShrinkCase>& cases, double meanLimit,
                                                 int worstLimit) {
  const std::string stem = fs::path(input).stem().string();
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(input + ": " + c.options.back() + " after " + std::to_string(c.options.size() - 1));
    std::vector<std::string> args = {input}, fromFull = {fullDecode};
    for (const std::string& o : c.options) args.push_back(o), fromFull.push_back(o);
    args.push_back("--output=a/*.trgb");
    fromFull.push_back("--output=b/*.trgb");
    ASSERT_EQ(Run(args).ExitCode, 0);
    ASSERT_EQ(Run(fromFull).ExitCode, 0);
    const Image shrunk = Image::Read(Dir.File("a/" + stem + ".trgb"));
    const Image full = Image::Read(Dir.File("b/" + fs::path(fullDecode).stem().string() + ".trgb"));
    ExpectSize(shrunk, c.w, c.h);
    ExpectSize(full, c.w, c.h);
    EXPECT_EQ(shrunk.Params.at(usedKey), c.used);
    if (shrunk.Rgb.size() != full.Rgb.size()) continue;
    double total = 0;
    int worst = 0;
    for (size_t i = 0; i < full.Rgb.size(); ++i) {
      const int d = std::abs(int(shrunk.Rgb[i]) - int(full.Rgb[i]));
      total += d;
      worst = std::max(worst, d);
    }
    const double mean = total / full.Rgb.size();
    EXPECT_LT(mean, meanLimit) << "worst " << worst;
    EXPECT_LE(worst, worstLimit) << "mean " << mean;
    if (c.used == unreduced) { EXPECT_EQ(worst, 0); }
  }
}

Image Photo() {
  return Image::Make(1203, 905, [](int x, int y) {
    return Pixel{int(128 + 100 * std::sin(x / 90.0)), int(128 + 100 * std::cos(y / 70.0)), (x + y) / 9};
  });
}

TEST_F(CommandLineTest, ResizeDecodesJPEGAtAReducedScale) {
  Image photo = Photo();
  photo.Quality = 90;  // the JPEG's quality
  photo.Write(Dir.File("in/photo.trgb"));
  ASSERT_EQ(Run({"in/photo.trgb", "--output=jpeg/*.jpg"}).ExitCode, 0);
  ASSERT_EQ(Run({"jpeg/photo.jpg", "--output=full/*.trgb"}).ExitCode, 0);  // the full decode
  // The reduced decode holds the target twice over; its samples are placed
  // where they lie in the full picture.
  ExpectShrinkLikeFullDecode("jpeg/photo.jpg", "full/photo.trgb", "JPEG_SCALE_USED", "1",
                             {
                                 {{"-keep", "-reduce=(0,37,1)"}, 49, 37, "8"},
                                 {{"-resize=(75,56,6)"}, 75, 56, "8"},
                                 {{"-resize=(76,56,6)"}, 76, 56, "4"},
                                 {{"-resize=(75,57,6)"}, 75, 57, "4"},
                                 {{"-resize=(150,113,5)"}, 150, 113, "4"},
                                 {{"-resize=(151,113,5)"}, 151, 113, "2"},
                                 {{"-resize=(300,0,5)"}, 300, 226, "2"},
                                 {{"-resize=(301,226,5)"}, 301, 226, "1"},
                                 {{"-resize=(300,0,0)"}, 300, 226, "1"},  // nearest neighbour: a full decode
                                 {{"-resize=(300,0,9)"}, 300, 226, "1"},  // fast linear: a full decode
                                 {{"-flip", "-resize=(300,0,5)"}, 300, 226, "1"},  // not the first change
                             },
                             1, 3);
}

// JPEG 2000 files and code streams of opj_compress drop the resolution levels
// the target size allows three times over (more than JPEG's three when there
// are); a level's low-pass samples lie on every other sample of the level
// above.
TEST_F(CommandLineTest, ResizeDecodesJPEG2000AtAReducedResolution) {
  if (!HaveTool("opj_compress")) GTEST_SKIP() << "libopenjp2-tools missing";
  const Image photo = Photo();
  {
    std::ofstream ppm(Dir.File("in/photo.ppm"), std::ios::binary);  // the header on three lines, as opj_compress wants
    ppm << "P6\n" << photo.W << " " << photo.H << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(photo.Rgb.data()), std::streamsize(photo.Rgb.size()));
  }
  const std::vector<ShrinkCase> cases = {
      {{"-resize=(100,75,6)"}, 100, 75, "2"},
      {{"-resize=(101,75,6)"}, 101, 75, "1"},
      {{"-keep", "-reduce=(0,37,1)"}, 49, 37, "3"},
      {{"-resize=(25,18,5)"}, 25, 18, "4"},
      {{"-resize=(300,0,0)"}, 300, 226, "0"},
      {{"-flip", "-resize=(300,0,5)"}, 300, 226, "0"},
  };
  for (const char* kind : {"jp2", "j2k"}) {
    const std::string file = std::string(kind) + "/photo." + kind;
    fs::create_directories(Dir.File(kind));
    ASSERT_TRUE(Succeeds("opj_compress -i " + Dir.File("in/photo.ppm") + " -o " + Dir.File(file) +
                         " -n 6 -I -r 8 > /dev/null"));
    ASSERT_EQ(Run({file, "--output=full/*.trgb"}).ExitCode, 0);
    // The code stream alone at the boundary of two levels; the file through every rule.
    const bool all = std::string(kind) == "jp2";
    ExpectShrinkLikeFullDecode(file, "full/photo.trgb", "J2000_REDUCE", "0",
                               all ? cases : std::vector<ShrinkCase>(cases.begin(), cases.begin() + 2), 1, 3);
  }
}

// A camera file (the DNG of the RAW reader's tests, 62 x 62 developed) is
// developed at half size when the target is at most a sixth of its size.
// Half size takes each 2 x 2 block of the mosaic as one pixel where the full
// development interpolates it: near the hard edge of the scene's bright
// patch single pixels differ more, the image as a whole little.
TEST_F(CommandLineTest, ResizeDevelopsCameraRAWAtHalfSize) {
  const std::vector<uint8_t> dng = raw_fixture::MakeDNG();
  std::ofstream(Dir.File("in/shot.nef"), std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), dng.size());
  ASSERT_EQ(Run({"in/shot.nef", "--output=full/*.trgb"}).ExitCode, 0);
  ExpectShrinkLikeFullDecode("in/shot.nef", "full/shot.trgb", "RAW_HALFSIZE", "0",
                             {
                                 {{"-resize=(10,0,5)"}, 10, 10, "1"},
                                 {{"-resize=(8,4,6)"}, 8, 4, "1"},
                                 {{"-resize=(11,0,5)"}, 11, 11, "0"},
                             },
                             2, 24);
}

// Files are converted several at once; the outputs, the lines (in the order of
// the files, an option's failure once, for the first file) and the status are
// those of one file after the other.
TEST_F(CommandLineTest, AFolderConvertsLikeOneFileAfterTheOther) {
  std::vector<std::string> expected = {"mvn: option -what: ignored: not an option",
                                       "mvn: option -rotate=(90,7): ignored"};
  for (int i = 0; i < 16; ++i) {
    const std::string name = "in/f" + std::to_string(10 + i) + ".trgb";
    if (i % 3 == 2) {
      std::ofstream(Dir.File(name)) << "TRGB?";
      expected.push_back("mvn: " + name + ": File not readable: ");
    } else {
      Image::Make(3 + i, 2, [i](int x, int y) { return Pixel{i, x, y}; }).Write(Dir.File(name));
    }
    if (i == 10) expected.push_back("mvn: out/f20_b.trgb: not written: ");  // 13 columns cannot be written
  }
  const TProcessResult result = Run({"in/*.trgb", "-what", "-flip", "-rotate=(90,7)", "--output=out/*_b.trgb"});
  EXPECT_EQ(result.ExitCode, 1);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = result.Errors.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(result.Errors.substr(at, end - at));
  ASSERT_EQ(lines.size(), expected.size()) << result.Errors;
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
  for (int i = 0; i < 16; ++i) {
    const std::string name = "out/f" + std::to_string(10 + i) + "_b.trgb";
    if (i % 3 == 2 || i == 10) {
      EXPECT_FALSE(fs::exists(Dir.File(name))) << name;
      continue;
    }
    const Image out = Image::Read(Dir.File(name));
    ExpectSize(out, 3 + i, 2);
    if (out.W == 3 + i) { EXPECT_EQ(out.At(1, 0), (Pixel{i, 1, 1})) << name; }  // flipped
  }
}

}  // namespace commandline_test
