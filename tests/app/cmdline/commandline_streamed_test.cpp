// PNG to JPEG on the command line streams the rows from the reader to the
// encoder and makes no picture: held against the same conversion through a
// whole picture (streaming turned off), for every PNG form, with and without
// metadata, at sizes that cross the bands and wrap their ring, for the
// coding options, with colour management, and for damaged files, it gives
// the same status, the same lines, the same files in the output folder and
// the same bytes; it holds far less memory than the picture; Debian's tools
// read its metadata and pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "ieimage/io/iecolorrow.h"
#include "libpngwrite.h"
#include "peakmemory.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"
#include "widegamut.h"

namespace commandline_streamed_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t Hash(int x, int y, int c) {
  uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(c) * 0xC2B2AE3Du;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
  return h;
}

// A photograph-like 8-bit level: ramps that turn back, under a grain.
int Level(int x, int y, int c) {
  const int t = (2 * x + y + 60 * c) % 512;
  return std::clamp((t < 256 ? t : 511 - t) + int(Hash(x, y, c) % 9) - 4, 0, 255);
}

struct TForm {
  const char* Name;
  int ColorType, Depth;
  bool Transparency;  // tRNS: opacities of the palette, or the colour of pixel (0, 0)
};

const TForm kForms[] = {
    {"gray8", PNG_COLOR_TYPE_GRAY, 8, false},          {"gray1", PNG_COLOR_TYPE_GRAY, 1, false},
    {"gray16", PNG_COLOR_TYPE_GRAY, 16, false},        {"gray_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false},            {"rgb8_key", PNG_COLOR_TYPE_RGB, 8, true},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},     {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},   {"palette8", PNG_COLOR_TYPE_PALETTE, 8, true},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false},
};

const TForm& Form(const char* name) {
  for (const TForm& f : kForms)
    if (std::strcmp(f.Name, name) == 0) return f;
  return kForms[0];
}

// The TIFF block of an EXIF chunk: the camera's make and 300 dpi.
Bytes ExifBlock() {
  Bytes b = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 5};
  const auto put = [&b](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t data = 8 + 2 + 5 * 12 + 4;
  const char make[] = "Streamtest";  // 11 bytes with its end
  const uint32_t rational = data + sizeof make;
  put(0x010F, 2), put(2, 2), put(sizeof make, 4), put(data, 4);  // Make
  put(0x0112, 2), put(3, 2), put(1, 4), put(1 << 16, 4);         // Orientation 1
  put(0x011A, 2), put(5, 2), put(1, 4), put(rational, 4);        // XResolution
  put(0x011B, 2), put(5, 2), put(1, 4), put(rational, 4);        // YResolution
  put(0x0128, 2), put(3, 2), put(1, 4), put(2 << 16, 4);         // inches
  put(0, 4);
  b.insert(b.end(), make, make + sizeof make);
  put(300, 4), put(1, 4);
  return b;
}

const char kXMP[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>streamed "
    "lake</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// A gray profile (gamma 2.2) for gray files, which take no colour profile.
Bytes GrayProfileBytes() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const Bytes bytes = LCMSProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  return bytes;
}

// A w x h PNG of form through libpng (zlib level 1); with metadata a
// wide-gamut profile (gray files a gray one), EXIF, texts (tEXt, zTXt, and the XMP packet as iTXt),
// 72 dpi and a background, all before the image data.
bool WritePNG(const std::string& path, const TForm& form, int w, int h, bool metadata, bool interlaced = false) {
  const int channels = form.ColorType == PNG_COLOR_TYPE_RGB_ALPHA   ? 4
                       : form.ColorType == PNG_COLOR_TYPE_RGB       ? 3
                       : form.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
  const size_t rowBytes = (size_t(w) * channels * form.Depth + 7) / 8;
  const int top = (1 << form.Depth) - 1;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = false;
  {
    libpngwrite::TWriteRecords r;
    std::vector<png_color> palette;
    std::vector<png_byte> opacities;
    std::vector<png_text> texts;
    const bool gray = !(form.ColorType & PNG_COLOR_MASK_COLOR);
    const Bytes exif = ExifBlock(), profile = gray ? GrayProfileBytes() : WideGamutProfileBytes();
    if (setjmp(png_jmpbuf(r.Png)) == 0) {
      png_init_io(r.Png, file);
      png_set_compression_level(r.Png, 1);
      png_set_IHDR(r.Png, r.Info, png_uint_32(w), png_uint_32(h), form.Depth, form.ColorType,
                   interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      if (form.ColorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i <= top; ++i) {
          palette.push_back({png_byte(i * 37), png_byte(255 - i * 91), png_byte(i * 13 + 40)});
          opacities.push_back(png_byte(i * 29));
        }
        png_set_PLTE(r.Png, r.Info, palette.data(), int(palette.size()));
        if (form.Transparency) png_set_tRNS(r.Png, r.Info, opacities.data(), int(opacities.size()), nullptr);
      } else if (form.Transparency) {
        png_color_16 key{};
        key.red = key.gray = png_uint_16(Level(0, 0, 0)), key.green = png_uint_16(Level(0, 0, 1));
        key.blue = png_uint_16(Level(0, 0, 2));
        png_set_tRNS(r.Png, r.Info, nullptr, 0, &key);
      }
      if (metadata) {
        png_set_iCCP(r.Png, r.Info, "wide", PNG_COMPRESSION_TYPE_BASE, profile.data(), png_uint_32(profile.size()));
        png_set_eXIf_1(r.Png, r.Info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
        png_set_pHYs(r.Png, r.Info, 2835, 2835, PNG_RESOLUTION_METER);
        png_color_16 background{};
        background.index = 1, background.red = background.gray = png_uint_16(top / 2);
        png_set_bKGD(r.Png, r.Info, &background);
        const struct {
          int Compression;
          const char *Key, *Text;
        } items[] = {{PNG_TEXT_COMPRESSION_NONE, "Title", "A lake"},
                     {PNG_TEXT_COMPRESSION_zTXt, "Comment", "streamed, not held"},
                     {PNG_ITXT_COMPRESSION_NONE, "XML:com.adobe.xmp", kXMP}};
        for (const auto& item : items) {
          png_text t{};
          t.compression = item.Compression;
          t.key = const_cast<char*>(item.Key);
          t.text = const_cast<char*>(item.Text);
          texts.push_back(t);
        }
        png_set_text(r.Png, r.Info, texts.data(), int(texts.size()));
      }
      png_write_info(r.Png, r.Info);
      const int passes = png_set_interlace_handling(r.Png);
      Bytes row(rowBytes);
      for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
          std::fill(row.begin(), row.end(), 0);
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
              const bool alpha = c == channels - 1 && (channels == 2 || channels == 4);
              const int level = alpha ? (x + 2 * y) & 255 : Level(x, y, c);
              const int v = form.ColorType == PNG_COLOR_TYPE_PALETTE ? (x / 3 + y / 2) % (top + 1)
                            : form.Depth == 16                      ? level * 257 + int(Hash(x, y, c + 7) % 256)
                                                                    : level >> (8 - form.Depth);
              const size_t bit = (size_t(x) * channels + size_t(c)) * size_t(form.Depth);
              if (form.Depth == 16) row[bit / 8] = uint8_t(v >> 8), row[bit / 8 + 1] = uint8_t(v);
              else row[bit / 8] |= uint8_t(v << (8 - form.Depth - bit % 8));
            }
          png_write_row(r.Png, row.data());
        }
      png_write_end(r.Png, r.Info);
      ok = true;
    }
  }
  return std::fclose(file) == 0 && ok;
}

// What a run left: its status, its lines, the output folder's entries and
// the output's bytes.
struct TOutcome {
  int Status = -1;
  std::string Lines;
  std::vector<std::string> Entries;
  Bytes Output;
  bool operator==(const TOutcome& o) const {
    return Status == o.Status && Lines == o.Lines && Entries == o.Entries && Output == o.Output;
  }
};

std::ostream& operator<<(std::ostream& out, const TOutcome& o) {
  out << "status " << o.Status << ", " << o.Output.size() << " bytes, entries";
  for (const std::string& e : o.Entries) out << " " << e;
  return out << ", lines: " << o.Lines;
}

std::vector<std::string> ConversionParams(const TempDir& dir, const std::string& input,
                                          const std::vector<std::string>& options) {
  std::vector<std::string> params{input};
  params.insert(params.end(), options.begin(), options.end());
  params.push_back("--output=" + dir.File("out/*.jpg"));
  return params;
}

// input converted into dir/out (emptied first), streamed or through a whole picture.
TOutcome Convert(const TempDir& dir, const std::string& input, const std::vector<std::string>& options,
                 bool streaming) {
  std::error_code ec;
  fs::remove_all(dir.File("out"), ec);
  SetCommandLineStreaming(streaming);
  std::ostringstream lines;
  TOutcome o;
  o.Status = RunCommandLine(ConversionParams(dir, input, options), lines);
  SetCommandLineStreaming(true);
  o.Lines = lines.str();
  for (const auto& e : fs::directory_iterator(dir.File("out"), ec)) o.Entries.push_back(e.path().filename().string());
  std::sort(o.Entries.begin(), o.Entries.end());
  const std::string name = fs::path(input).stem().string() + ".jpg";
  if (std::find(o.Entries.begin(), o.Entries.end(), name) != o.Entries.end())
    o.Output = ReadWholeFile<Bytes>(dir.File("out/" + name));
  return o;
}

const std::vector<std::string> kQuality85 = {"-jpeg=(85,0,1,1,1,0)"};

struct TSize {
  int Width, Height;
};

// A tiny picture in one band; a single row of MCUs (not coded ahead: the
// usual way); 58-row bands that wrap the ring of four; the least band, 16
// rows, at odd sizes.
const TSize kSizes[] = {{37, 33}, {300, 16}, {3001, 250}, {11001, 37}};

}  // namespace

TEST(CommandLineStreamed, GivesTheBytesOfTheWholePictureConversionForEveryForm) {
  TempDir dir;
  for (const TForm& form : kForms)
    for (const TSize size : kSizes)
      for (const bool metadata : {false, true}) {
        SCOPED_TRACE(std::string(form.Name) + " " + std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                     (metadata ? " with metadata" : ""));
        const std::string input = dir.File("in.png");
        ASSERT_TRUE(WritePNG(input, form, size.Width, size.Height, metadata));
        const TOutcome whole = Convert(dir, input, kQuality85, false);
        EXPECT_EQ(whole.Status, 0) << whole;
        EXPECT_GT(whole.Output.size(), 100u);
        EXPECT_EQ(Convert(dir, input, kQuality85, true), whole);
      }
}

// The coding options (those the encoder cannot code ahead go the usual way),
// options that change only the record, an interlaced file (the usual way),
// and colour management, which converts the rows as they pass.
TEST(CommandLineStreamed, GivesTheBytesOfTheWholePictureConversionForEveryOption) {
  TempDir dir;
  const struct {
    const char* Name;
    std::vector<std::string> Options;
  } options[] = {
      {"defaults", {}},
      {"q85", kQuality85},
      {"smoothed_fast_dct", {"-jpeg=(90,20,1,1,1,1)"}},
      {"gray_float_dct", {"-jpeg=(75,0,0,1,1,2)"}},
      {"optimal_huffman", {"-jpeg=(85,0,1,0,1,0)"}},
      {"progressive", {"-jpeg=(85,0,1,1,0,0)"}},
      {"dpi_keep_png", {"-dpi=(150,100)", "-keep", "-png=(6,2,1,0)", kQuality85[0]}},
  };
  const std::string input = dir.File("in.png"), interlaced = dir.File("adam7.png");
  ASSERT_TRUE(WritePNG(input, Form("rgba8"), 3001, 250, true));
  ASSERT_TRUE(WritePNG(interlaced, Form("palette8"), 3001, 250, true, true));
  for (const bool managed : {false, true})
    for (const auto& o : options)
      for (const std::string& file : {input, interlaced}) {
        SCOPED_TRACE(std::string(o.Name) + (managed ? " managed " : " ") + file);
        IEColorManagementOn = managed;
        const TOutcome whole = Convert(dir, file, o.Options, false);
        const TOutcome streamed = Convert(dir, file, o.Options, true);
        IEColorManagementOn = false;
        EXPECT_EQ(whole.Status, 0) << whole;
        EXPECT_EQ(streamed, whole);
      }
}

// Damaged files fail, or keep what was read, exactly as the conversion
// through a whole picture does: the same status and line, and after a
// failure an empty output folder (no partial file, no scratch).
TEST(CommandLineStreamed, ADamagedFileEndsAsTheWholePictureConversionEnds) {
  TempDir dir;
  for (const char* formName : {"rgb8", "rgb16"}) {  // ISA-L's inflate; libpng's own
    const std::string good = dir.File("good.png");
    ASSERT_TRUE(WritePNG(good, Form(formName), 3001, 250, true));
    const Bytes png = ReadWholeFile<Bytes>(good);
    // The first IDAT chunk's data and the end of the last one's CRC.
    const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, png.end());
    const size_t data = size_t(idat - png.begin()) + 4, iend = png.size() - 12;
    const auto crcFixed = [](Bytes b, size_t from, size_t length) {
      const uint32_t crc = uint32_t(::crc32(::crc32(0, nullptr, 0), b.data() + from - 4, uInt(length + 4)));
      for (int i = 0; i < 4; ++i) b[from + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
      return b;
    };
    const size_t chunk = size_t(png[data - 8]) << 24 | size_t(png[data - 7]) << 16 | size_t(png[data - 6]) << 8 |
                         png[data - 5];
    Bytes flipped = png, garbage = png;
    flipped[data + chunk / 2] ^= 0x55;
    for (size_t i = data + 2; i < data + std::min<size_t>(chunk, 4000); ++i) garbage[i] = uint8_t(Hash(int(i), 1, 2));
    garbage = crcFixed(garbage, data, chunk);
    const struct {
      const char* Name;
      Bytes File;
      int Status;  // 1: not converted; 0: converted with a line of what was kept
    } cases[] = {
        {"cut_in_the_image_data", Bytes(png.begin(), png.begin() + long(data + (iend - data) * 3 / 5)), 0},
        {"cut_before_the_end", Bytes(png.begin(), png.begin() + long(iend)), 0},
        {"crc_of_the_image_data", flipped, 1},
        {"inflate_fails", garbage, 1},
        {"cut_in_the_header", Bytes(png.begin(), png.begin() + 40), 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(formName) + " " + c.Name);
      const std::string input = dir.File("damaged.png");
      WriteBytes(input, c.File);
      const TOutcome whole = Convert(dir, input, kQuality85, false);
      EXPECT_EQ(whole.Status, c.Status) << whole;
      EXPECT_NE(whole.Lines, "");
      if (c.Status == 1) {
        EXPECT_TRUE(whole.Entries.empty()) << whole;
      }
      EXPECT_EQ(Convert(dir, input, kQuality85, true), whole);
    }
  }
}

// The memory at the peak, counted by the kernel (the growth of the peak
// resident size in a child process that converts one picture, after a
// small picture of the same form, converted first, brought in the code and
// the threads' own memory): streamed, a few bands beside the coders' own
// state, far below the 24-bit picture that the conversion through a whole
// picture holds.
TEST(CommandLineStreamed, HoldsFarLessMemoryThanThePicture) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers' quarantine keeps freed memory: peaks say nothing";
  TempDir dir;
  const int w = 4000, h = 4000;
  const int64_t bitmap = int64_t{w} * h * 3;
  for (const char* formName : {"rgb8", "rgba16", "palette8", "gray_alpha8"}) {
    SCOPED_TRACE(formName);
    const std::string input = dir.File("big.png"), small = dir.File("small.png");
    ASSERT_TRUE(WritePNG(input, Form(formName), w, h, true));
    ASSERT_TRUE(WritePNG(small, Form(formName), 300, 40, true));
    const auto peak = [&](bool streaming) {
      const auto convert = [&](const std::string& file) {
        std::error_code ec;
        fs::remove_all(dir.File("out"), ec);
        SetCommandLineStreaming(streaming);
        std::ostringstream lines;
        if (RunCommandLine(ConversionParams(dir, file, kQuality85), lines) != 0) throw std::runtime_error(lines.str());
        return std::string();
      };
      return MeasurePeakMemory([&] { return convert(input); }, nullptr, 0, [&] { convert(small); });
    };
    const TPeakMemory whole = peak(false), streamed = peak(true);
    ASSERT_TRUE(whole.Ran && streamed.Ran);
    // The small conversion's freed memory may serve a little of the whole
    // picture's without growing the peak.
    EXPECT_GE(whole.Growth, bitmap * 9 / 10) << "the measure misses the picture: " << whole.Growth / 1048576.0
                                             << " MB";
    EXPECT_LE(streamed.Growth, bitmap / 8) << "streamed " << streamed.Growth / 1048576.0 << " MB, whole "
                                           << whole.Growth / 1048576.0 << " MB";
  }
}

// Debian's tools read what the streamed conversion wrote: exiftool the
// EXIF make, the XMP title, the profile and the resolution; ImageMagick a
// picture of the size whose pixels lie near the PNG file's.
TEST(CommandLineStreamed, DebianToolsReadItsMetadataAndPixels) {
  if (!ReadBackByOutsideTools()) GTEST_SKIP() << "the optimised run reads the files back with Debian's tools";
  if (!HaveTool("exiftool") || !HaveTool("identify")) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  const int w = 3001, h = 250;
  const std::string input = dir.File("lake.png"), output = dir.File("out/lake.jpg");
  ASSERT_TRUE(WritePNG(input, Form("rgb8"), w, h, true));
  const TOutcome streamed = Convert(dir, input, kQuality85, true);
  ASSERT_EQ(streamed.Status, 0) << streamed;
  EXPECT_EQ(RunOutput("exiftool -s -s -s -EXIF:Make -XMP:Title -ICC_Profile:ProfileDescription -JFIF:XResolution '" +
                      output + "'"),
            "Streamtest\nstreamed lake\nWide test RGB\n72\n");
  EXPECT_EQ(RunOutput("/usr/bin/identify -format '%w %h %m' '" + output + "'"), "3001 250 JPEG");
  const std::string raw = dir.File("lake.rgb");
  ASSERT_TRUE(Succeeds("/usr/bin/convert '" + output + "' -depth 8 'rgb:" + raw + "'"));
  const Bytes pixels = ReadWholeFile<Bytes>(raw);
  ASSERT_EQ(pixels.size(), size_t(w) * h * 3);
  double difference = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) difference += std::abs(pixels[(size_t(y) * w + x) * 3 + c] - Level(x, y, c));
  EXPECT_LT(difference / (double(w) * h * 3), 4.0);
}

}  // namespace commandline_streamed_test
