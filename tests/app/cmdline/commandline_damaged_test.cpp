// Files whose claims their data cannot pay for, junk, and files cut short, as
// the command line meets them: each ends with status 0 or 1 within a bounded
// processor time and peak memory of the whole run (the program and any
// process it starts), and a picture that was kept although its data ended
// gets a line that says what was kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "peakmemory.h"
#include "processortime.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace commandline_damaged_test {

namespace {

namespace fs = std::filesystem;
using TBytes = std::string;

void WriteBytes(const std::string& path, const TBytes& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void PutLE(TBytes& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void PutBE(TBytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

TBytes Junk(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  TBytes b(size, '\0');
  for (char& c : b) c = static_cast<char>(random());
  return b;
}

uint32_t CRC32(const TBytes& data, size_t from, size_t to) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < to; ++i) {
    crc ^= static_cast<uint8_t>(data[i]);
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A picture of changing colours saved by the program's own writers.
TBytes SavedPicture(const TempDir& dir, const std::string& name, int w, int h) {
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(x * 7 + y), uint8_t(255 - y * 3), uint8_t((x ^ y) * 5)};
  io.SaveToFile(dir.File(name));
  return io.Aborting ? TBytes() : ReadWholeFile<TBytes>(dir.File(name));
}

// A 64 x 64 PNG whose header claims width x height (its CRC made good).
TBytes PNGClaiming(const TempDir& dir, uint32_t width, uint32_t height) {
  TBytes png = SavedPicture(dir, "claim.png", 64, 64);
  if (png.size() < 33) return {};
  TBytes sides;
  PutBE(sides, width, 4);
  PutBE(sides, height, 4);
  png.replace(16, 8, sides);
  TBytes crc;
  PutBE(crc, CRC32(png, 12, 29), 4);
  png.replace(29, 4, crc);
  return png;
}

// A 64 x 64 JPEG whose frame header claims width x height, cut after its first
// keep bytes.
TBytes JPEGClaiming(const TempDir& dir, uint16_t width, uint16_t height, size_t keep) {
  TBytes jpeg = SavedPicture(dir, "claim.jpg", 64, 64);
  const size_t sof = jpeg.find("\xFF\xC0");
  if (sof == TBytes::npos) return {};
  TBytes sides;
  PutBE(sides, height, 2);
  PutBE(sides, width, 2);
  jpeg.replace(sof + 5, 4, sides);
  return jpeg.substr(0, std::min(keep, jpeg.size()));
}

// A BMP file of the 40-byte header whose pixel data are data.
TBytes BMP(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const TBytes& data) {
  TBytes b = "BM";
  PutLE(b, 54 + data.size(), 4);
  PutLE(b, 0, 4);
  PutLE(b, 54, 4);
  PutLE(b, 40, 4);
  PutLE(b, static_cast<uint32_t>(width), 4);
  PutLE(b, static_cast<uint32_t>(height), 4);
  PutLE(b, 1, 2);
  PutLE(b, bits, 2);
  PutLE(b, compression, 4);
  PutLE(b, data.size(), 4);
  PutLE(b, 2835, 4);
  PutLE(b, 2835, 4);
  PutLE(b, 0, 4);
  PutLE(b, 0, 4);
  return b + data;
}

// A little-endian TIFF of one page and one strip: the directory first, then
// the strip (declared stripBytes long, which may run past the file's end),
// then any EXIF directory. Entries are SHORT or LONG values held in the
// entry itself.
struct TTIFFEntry {
  uint16_t Tag, Type;
  uint32_t Value;
};
TBytes TIFF(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t compression,
            uint16_t photometric, const TBytes& strip, uint32_t stripBytes, std::vector<TTIFFEntry> more = {},
            const std::vector<TTIFFEntry>& exif = {}) {
  std::vector<TTIFFEntry> entries = {{256, 4, width},       {257, 4, height},    {258, 3, bits},
                                     {259, 3, compression}, {262, 3, photometric}, {273, 4, 0},
                                     {277, 3, samples},     {278, 4, height},    {279, 4, stripBytes}};
  entries.insert(entries.end(), more.begin(), more.end());
  if (!exif.empty()) entries.push_back({34665, 4, 0});
  std::sort(entries.begin(), entries.end(), [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; });
  const uint32_t ifdSize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  const uint32_t stripAt = 8 + ifdSize;
  const uint32_t exifAt = stripAt + static_cast<uint32_t>(strip.size());
  TBytes b = "II";
  PutLE(b, 42, 2);
  PutLE(b, 8, 4);
  const auto directory = [&](const std::vector<TTIFFEntry>& list) {
    PutLE(b, list.size(), 2);
    for (TTIFFEntry e : list) {
      if (e.Tag == 273) e.Value = stripAt;
      if (e.Tag == 34665) e.Value = exifAt;
      PutLE(b, e.Tag, 2);
      PutLE(b, e.Type, 2);
      PutLE(b, 1, 4);
      PutLE(b, e.Value, e.Type == 3 || e.Type == 8 ? 2 : 4);
      if (e.Type == 3 || e.Type == 8) PutLE(b, 0, 2);
    }
    PutLE(b, 0, 4);
  };
  directory(entries);
  b += strip;
  if (!exif.empty()) directory(exif);
  return b;
}

// Runs mvn on input into output in a child process; the child's processor
// time and peak memory as the kernel counts them.
TProgramCost RunMvn(const TempDir& dir, const std::string& input, const std::string& output) {
  return RunProgramCost({std::string(MORVANE_BIN_DIR) + "/mvn", input, "--output=" + output}, dir.File(""));
}

constexpr int64_t kMB = int64_t{1} << 20;

}  // namespace

// Each kind of file ends within three times the processor time of an honest
// picture of the bitmap it makes and 1.5 times that bitmap (512 MB at least); refused ones with status 1 and the
// reason, kept ones with status 0 and the line that tells what was kept.
TEST(CommandLineHostile, EveryFilePaysForWhatItClaims) {
  TempDir dir;
  const TBytes bmp = SavedPicture(dir, "whole.bmp", 300, 200);
  const TBytes gif = SavedPicture(dir, "whole.gif", 300, 200);
  const TBytes rawRows(200 * 300 * 3, '\x50');
  TBytes packedRows;  // PackBits: each row as literal runs of at most 128 bytes
  for (int y = 0; y < 200; ++y)
    for (int left = 300 * 3; left > 0; left -= 128) {
      packedRows.push_back(static_cast<char>(std::min(left, 128) - 1));
      packedRows.append(static_cast<size_t>(std::min(left, 128)), '\x50');
    }
  ASSERT_FALSE(bmp.empty());
  ASSERT_FALSE(gif.empty());
  ASSERT_EQ(gif.back(), ';');
  const TBytes tinyPNG = SavedPicture(dir, "tiny.png", 1, 1);
  const TBytes claimingPNG = PNGClaiming(dir, 30000, 30000);
  const TBytes claimingJPEG = JPEGClaiming(dir, 30000, 30000, 2400);
  ASSERT_FALSE(claimingPNG.empty());
  ASSERT_FALSE(claimingJPEG.empty());
  const struct {
    const char* name;
    TBytes bytes;
    int status;             // 0 converted, 1 refused
    const char* line;       // the start of the line after "mvn: FILE: " ("" none)
    int64_t bitmapBytes;    // of the picture made, for the memory bound
  } cases[] = {
      // Pictures inside a bitmap file weighed as in a file of their own.
      {"bmp-png-claim.bmp", BMP(30000, 30000, 0, 5, claimingPNG), 1, "File not readable: ", 0},
      {"bmp-png-other-size.bmp", BMP(30000, 30000, 0, 5, tinyPNG), 1, "File not readable: ", 0},
      {"bmp-jpeg-claim.bmp", BMP(30000, 30000, 0, 4, claimingJPEG), 1, "File not readable: ", 0},
      {"bmp-jpeg-junk.bmp", BMP(16000, 16000, 0, 4, Junk(2000, 1)), 1, "File not readable: ", 0},
      // A layout that gives no pixels makes no large picture.
      {"bmp-no-bits.bmp", BMP(30000, 30000, 0, 0, ""), 1, "File not readable: ", 0},
      // Fax codes of junk for a page of 60000 x 60000 pixels.
      {"g4-junk.tif", TIFF(60000, 60000, 1, 1, 4, 0, Junk(20000, 2), 20000), -1, nullptr, 60000LL * 60000 / 8},
      // Cut short: kept with their line.
      {"bmp-cut.bmp", bmp.substr(0, bmp.size() * 6 / 10), 0,
       "damaged: the file ends before its picture does; rows ", 300 * 200 * 3},
      {"gif-cut.gif", gif.substr(0, gif.size() * 6 / 10), 0,
       "damaged: the file ends before its picture does; rows 1 to ", 300 * 200 * 3},
      {"gif-no-trailer.gif", gif.substr(0, gif.size() - 1), 0,
       "damaged: the file ends before the trailer that closes a GIF; the picture was read whole", 300 * 200 * 3},
      {"tiff-cut-strip.tif", TIFF(300, 200, 8, 3, 1, 2, rawRows.substr(0, rawRows.size() * 6 / 10),
                                  static_cast<uint32_t>(rawRows.size())),
       0, "damaged: the file ends before its picture does; rows 1 to 120 of 200 were read, the rest is blank",
       300 * 200 * 3},
      {"tiff-cut-packbits.tif", TIFF(300, 200, 8, 3, 32773, 2, packedRows.substr(0, packedRows.size() * 6 / 10),
                                     static_cast<uint32_t>(packedRows.size())),
       0, "damaged: the file ends before its picture does; the picture is kept as far as it was read",
       300 * 200 * 3},
      // EXIF bytes stored wider than their type: read like any damaged tag.
      {"exif-wide-bytes.tif", TIFF(8, 8, 8, 1, 1, 1, TBytes(64, '\x40'), 64, {},
                                   {{41728, 3, 256}, {41729, 9, 0xFFFFFFF0u}}),
       0, "", 8 * 8 * 3},
  };
  // The yardsticks of their processor time, converted in turns with them:
  // an honest picture of the bitmap each makes, the 300 x 200 one or, made
  // when a fax page is kept, a blank one of 60000 x 60000 (a row of one code
  // each).
  const std::string honestPicture = dir.File("whole.bmp"), honestPage = dir.File("blank-g4.tif");
  const auto yardstick = [&](bool page) {
    if (page && !fs::exists(honestPage)) {
      WriteBytes(honestPage, TIFF(60000, 60000, 1, 1, 4, 0, TBytes(7500, '\xff'), 7500));
      const TProgramCost h = RunMvn(dir, honestPage, dir.File("honest/*.bmp"));
      EXPECT_EQ(h.Status, 0) << h.Errors;
    }
    return page ? honestPage : honestPicture;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.File(c.name);
    WriteBytes(input, c.bytes);
    const TProgramCost r = RunMvn(dir, input, dir.File("out/*.bmp"));
    const int status = c.status >= 0 ? c.status : r.Status;  // -1: either
    EXPECT_TRUE(status == 0 || status == 1) << r.Errors;
    EXPECT_EQ(r.Status, status) << r.Errors;
    const std::string line = c.line ? c.line : status == 0 ? "damaged: " : "File not readable: ";
    if (line.empty()) {
      EXPECT_EQ(r.Errors, "");
    } else {
      EXPECT_EQ(r.Errors.rfind("mvn: " + input + ": " + line, 0), 0u) << r.Errors;
    }
    if (SanitizedBuild()) continue;  // the sanitizers' own cost is not the program's
    const std::string honest = yardstick(r.Status == 0 && c.bitmapBytes > 300 * 200 * 3);
    TCosts costs = InterleavedCosts([&] { return RunMvn(dir, input, dir.File("out/*.bmp")).CpuSeconds; },
                                    [&] { return RunMvn(dir, honest, dir.File("honest/*.bmp")).CpuSeconds; }, 2);
    costs.Work = std::min(costs.Work, r.CpuSeconds);
    EXPECT_LT(costs.Work, 3 * costs.Reference) << costs << "\n" << r.Errors;
    EXPECT_LT(r.PeakResident, std::max<int64_t>(512 * kMB, c.bitmapBytes * 3 / 2)) << r.PeakResident / kMB << " MB";
  }
}

// Floating-point, wide and signed integer TIFF samples read as values: a gray
// ramp of 0..1 (or of the full integer range, from the least signed value up)
// gives the ramp of 0..255 that ImageMagick reads from the same file, within
// one level; sample formats that stay unread are named.
TEST(CommandLineHostile, TIFFSampleFormatsReadAsValues) {
  TempDir dir;
  constexpr int kWidth = 256;
  const auto ramp = [&](int bits, int format) {
    TBytes data;
    for (int x = 0; x < kWidth; ++x) {
      const double v = x / double(kWidth - 1);
      if (format == 3 && bits == 16) {
        // Half precision of v (0..1): exponent and 10 bits of fraction.
        uint16_t h = 0;
        if (v > 0) {
          int e;
          const double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
          if (e - 1 >= -14) {
            const auto f = static_cast<uint16_t>(std::nearbyint((m * 2 - 1) * 1024));
            h = static_cast<uint16_t>(((e - 1 + 15) << 10) + f);
          } else {
            h = static_cast<uint16_t>(std::nearbyint(v * 16777216.0));
          }
        }
        PutLE(data, h, 2);
      } else if (format == 3 && bits == 32) {
        const float f = static_cast<float>(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        PutLE(data, u, 4);
      } else if (format == 3) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        PutLE(data, u, 8);
      } else {
        const uint64_t top = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
        // Signed: the same steps from the least value, in two's complement.
        const uint64_t least = format == 2 ? uint64_t{1} << (bits - 1) : 0;
        PutLE(data, static_cast<uint64_t>(std::nearbyint(static_cast<long double>(v) * top)) ^ least, bits / 8);
      }
    }
    return data;
  };
  const bool magick = HaveTool("convert");
  const struct {
    int bits, format;
    const char* refusal;     // "" read
    const char* compressed = "";  // tiffcp's compression for the file ("zip:3": Deflate, floating-point predictor; "zip:2": horizontal)
  } cases[] = {
      {16, 3, ""}, {32, 3, ""}, {64, 3, ""}, {24, 1, ""}, {32, 1, ""}, {64, 1, ""},
      {8, 2, ""}, {16, 2, ""}, {24, 2, ""}, {32, 2, ""}, {64, 2, ""},
      {32, 3, "", "zip:3"}, {16, 3, "", "lzw:3"}, {64, 3, "", "zip:3"}, {16, 2, "", "zip:2"},
      {32, 1, "", "lzw:2"}, {32, 2, "", "zip:2"}, {32, 3, "", "lzw:2"}, {64, 3, "", "lzw:2"},
      {24, 3, "unsupported TIFF sample format (24 bits, format 3)"},
      {32, 5, "unsupported TIFF sample format (32 bits, format 5)"},
      {64, 6, "unsupported TIFF sample format (64 bits, format 6)"},
  };
  for (const auto& c : cases) {
    const std::string name = "ramp" + std::to_string(c.bits) + "-" + std::to_string(c.format) +
                             (*c.compressed ? std::string("-predicted") + c.compressed[0] : "");
    SCOPED_TRACE(name);
    const std::string input = dir.File(name + ".tif");
    const TBytes strip = ramp(c.bits, c.format);
    WriteBytes(input, TIFF(kWidth, 1, static_cast<uint16_t>(c.bits), 1, 1, 1, strip,
                           static_cast<uint32_t>(strip.size()), {{339, 3, static_cast<uint32_t>(c.format)}}));
    if (*c.compressed) {
      ASSERT_TRUE(HaveTool("tiffcp")) << "libtiff's tiffcp is missing: the predictor's file cannot be made";
      ASSERT_EQ(RunQuiet("tiffcp -c " + std::string(c.compressed) + " '" + input + "' '" + input + ".c' && mv '" +
                         input + ".c' '" + input + "'"),
                0);
    }
    const std::string output = dir.File(name + ".pgm");
    const TProgramCost r = RunMvn(dir, input, output);
    if (*c.refusal) {
      EXPECT_EQ(r.Status, 1);
      EXPECT_EQ(r.Errors, "mvn: " + input + ": File not readable: " + c.refusal + "\n");
      continue;
    }
    ASSERT_EQ(r.Status, 0) << r.Errors;
    TIEImageIO io;
    io.LoadFromFile(output);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& b = *io.WorkingBitmap();
    ASSERT_EQ(b.GetWidth(), kWidth);
    b.SetPixelFormat(ie8g);
    const uint8_t* ours = b.GetScanline(0);
    for (int x = 0; x < kWidth; ++x) ASSERT_NEAR(ours[x], x, 1) << "x " << x;
    // ImageMagick 6 does not give 24-bit samples their values (a ramp comes
    // back 4/3 as steep and wraps), refuses 64-bit integers, and offsets
    // signed samples of 16 bits only (8 and 32 come back as their unsigned
    // bits, the least value at half gray): those are checked against the
    // ramp above.
    if (c.bits == 24 || (c.bits == 64 && c.format != 3) || (c.format == 2 && c.bits != 16)) continue;
    if (!magick) {
      ADD_FAILURE() << "ImageMagick's convert is missing: the reading is not checked against it";
      continue;
    }
    // ImageMagick 6 gives up on the floating-point predictor: libtiff undoes
    // it for ImageMagick then.
    const std::string theirs = dir.File(name + ".gray"), plain = dir.File(name + "-plain.tif");
    if (*c.compressed) {
      ASSERT_EQ(RunQuiet("tiffcp -c none '" + input + "' '" + plain + "'"), 0);
    }
    ASSERT_EQ(RunQuiet("convert '" + (*c.compressed ? plain : input) + "' -depth 8 'gray:" + theirs + "'"), 0);
    const TBytes levels = ReadWholeFile<TBytes>(theirs);
    ASSERT_EQ(levels.size(), size_t{kWidth});
    for (int x = 0; x < kWidth; ++x) EXPECT_NEAR(ours[x], static_cast<uint8_t>(levels[x]), 1) << "x " << x;
  }
}

}  // namespace commandline_damaged_test
