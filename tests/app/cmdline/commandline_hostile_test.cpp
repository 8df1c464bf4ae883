// Small files that claim far more than they hold, converted by mvn as the
// user runs it: each ends with status 0 or 1 (and a line when 1) within a
// few times the processor time of an honest file of the same result and 1.5
// times the bitmap of its result (512 MB at least), as the kernel counted
// the process. A file-size limit below the output fails that output with a
// line, never the program.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "peakmemory.h"
#include "processortime.h"
#include "readfile.h"
#include "tempdir.h"

namespace commandline_hostile_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

Bytes Chunk(const char* type, const Bytes& data) {
  Bytes c;
  Put(c, uint32_t(data.size()), 4);
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));
  Put(c, uint32_t(crc), 4);
  return c;
}

// An MNG of one w x h red image in a frame of frameW x frameH, after a MAGN
// chunk of the given fields (first and last id 0, then the X method and on).
Bytes MagnifiedMNG(uint32_t frameW, uint32_t frameH, uint32_t w, uint32_t h, const Bytes& magnFields) {
  Bytes b = {0x8A, 'M', 'N', 'G', 13, 10, 26, 10}, mhdr, magn = {0, 0, 0, 0}, ihdr, raw;
  for (uint32_t v : {frameW, frameH, 1000u, 0u, 0u, 0u, 0u}) Put(mhdr, v, 4);
  magn.insert(magn.end(), magnFields.begin(), magnFields.end());
  Put(ihdr, w, 4);
  Put(ihdr, h, 4);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), {255, 0, 0});
  }
  Bytes packed(compressBound(uLong(raw.size())));
  uLongf size = uLongf(packed.size());
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  for (const Bytes& c : {Chunk("MHDR", mhdr), Chunk("MAGN", magn), Chunk("IHDR", ihdr), Chunk("IDAT", packed),
                         Chunk("IEND", {}), Chunk("MEND", {})})
    b.insert(b.end(), c.begin(), c.end());
  return b;
}

// The MAGN fields from the X method on: method, MX, MY (and more when given).
Bytes Magn(uint8_t methodX, std::initializer_list<uint16_t> factors, int methodY = -1) {
  Bytes f = {methodX};
  for (const uint16_t v : factors) Put(f, v, 2);
  if (methodY >= 0) {
    f.resize(13, 0);
    f.push_back(uint8_t(methodY));
  }
  return f;
}

// A JPEG 2000 code stream of a 64 x 64 gray picture whose header declares
// components more (copies of the first; their data are not there).
Bytes ManyComponentJ2K(const TempDir& dir, uint16_t components) {
  TIEImageIO io;
  EXPECT_TRUE(io.WorkingBitmap()->Allocate(64, 64, ie24RGB));
  io.Params.J2000_COLORSPACE = 0;
  io.SaveToFile(dir.File("gray.j2k"));
  Bytes b = ReadWholeFile<Bytes>(dir.File("gray.j2k"));
  // SOC, then SIZ: marker, Lsiz, Rsiz, 8 sizes of 4 bytes, Csiz, the components.
  EXPECT_TRUE(b.size() > 45 && b[2] == 0xFF && b[3] == 0x51 && b[40] == 0 && b[41] == 1);
  if (b.size() <= 45) return {};
  const Bytes component(b.begin() + 42, b.begin() + 45);
  Bytes more;
  for (int i = 1; i < components; ++i) more.insert(more.end(), component.begin(), component.end());
  b.insert(b.begin() + 45, more.begin(), more.end());
  const uint32_t length = 38 + 3u * components;
  b[4] = uint8_t(length >> 8), b[5] = uint8_t(length);
  b[40] = uint8_t(components >> 8), b[41] = uint8_t(components);
  return b;
}

// A GIF of a w x h screen and frames frames of its size whose data hold no
// pixel (a clear code and the end); honest, frames of one pixel that hold it.
Bytes FramesGIF(uint16_t w, uint16_t h, int frames, bool honest = false) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  PutLE16(b, w);
  PutLE16(b, h);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a global table of two colours
  for (int i = 0; i < frames; ++i) {
    b.insert(b.end(), {0x2C, 0, 0, 0, 0});
    PutLE16(b, honest ? 1 : w);
    PutLE16(b, honest ? 1 : h);
    if (honest) b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0});  // code size 2: clear (4), 0, end (5)
    else b.insert(b.end(), {0, 2, 1, 0x2C, 0});                // clear (4), end (5)
  }
  b.push_back(0x3B);
  return b;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Mvn() { return std::string(MORVANE_BIN_DIR) + "/mvn"; }

int64_t BitmapBytes(const std::string& path) {
  TIEImageIO io;
  io.LoadFromFile(path);
  return io.Aborting ? 0 : int64_t(io.WorkingBitmap()->GetWidth()) * io.WorkingBitmap()->GetHeight() * 3;
}

}  // namespace

TEST(HostileInputs, EndWithinTheCostOfTheirResult) {
  struct TCase {
    const char* What;
    const char* Name;
    std::function<Bytes(const TempDir&)> Make;
    // An honest file of the same kind and records whose conversion has the
    // same result (the picture shown, or none): the yardstick of the hostile
    // one's processor time, taken in turns with it, so that both pay what a
    // crowded machine adds (a hostile file made whole would cost it
    // thousands of times over).
    std::function<Bytes(const TempDir&)> Honest;
  };
  const auto honestMNG = [](const TempDir&) { return MagnifiedMNG(16, 16, 16, 16, Magn(1, {1, 1})); };
  const TCase cases[] = {
      // libmng sizes a replicated image ML + (w - 2) MX + MR wide and
      // MT + (h - 2) MY + ML high: 98,312 x 24,584 here, not 98,312 x 8.
      {"MAGN of 24578 x 2 on 4 x 4", "magnified.mng",
       [](const TempDir&) { return MagnifiedMNG(16, 16, 4, 4, Magn(1, {24578, 2})); }, honestMNG},
      {"MAGN of 8000 x 2 on 4 x 4, interpolated", "interpolated.mng",
       [](const TempDir&) { return MagnifiedMNG(16, 16, 4, 4, Magn(2, {8000, 2})); }, honestMNG},
      {"MAGN of rows only, MB past ML", "rows.mng",
       [](const TempDir&) { return MagnifiedMNG(16, 16, 4, 4, Magn(0, {1, 40, 1, 1, 40, 40}, 1)); }, honestMNG},
      {"MAGN with a factor of 0", "zero.mng",
       [](const TempDir&) { return MagnifiedMNG(16, 16, 2, 2, Magn(1, {5, 5, 0, 0, 5, 5})); }, honestMNG},
      {"MAGN to 16000 x 16000 in a 16 x 16 frame", "frame.mng",
       [](const TempDir&) { return MagnifiedMNG(16, 16, 4, 4, Magn(1, {4000, 4000})); }, honestMNG},
      {"JPEG 2000 of 16384 components", "components.j2k",
       [](const TempDir& dir) { return ManyComponentJ2K(dir, 16384); },
       [](const TempDir& dir) { return ManyComponentJ2K(dir, 1); }},
      {"GIF of 10,000 empty 4000 x 4000 frames", "frames.gif",
       [](const TempDir&) { return FramesGIF(4000, 4000, 10000); },
       [](const TempDir&) { return FramesGIF(4000, 4000, 10000, true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    fs::create_directories(dir.File("in"));
    fs::create_directories(dir.File("honest"));
    const Bytes file = c.Make(dir);
    ASSERT_FALSE(file.empty());
    ASSERT_LT(file.size(), size_t(1) << 20);
    Write(dir.File("in/") + c.Name, file);
    const auto convert = [&] { return RunProgramCost({Mvn(), "in/" + std::string(c.Name), "--output=out/*.bmp"}, dir.File("")); };
    TProgramCost run = convert();
    ASSERT_TRUE(run.Exited) << "signal " << run.Signal << "\n" << run.Errors;
    EXPECT_TRUE(run.Status == 0 || run.Status == 1) << run.Status;
    if (run.Status == 1) { EXPECT_FALSE(run.Errors.empty()); }
    const std::string output = dir.File("out/") + fs::path(c.Name).stem().string() + ".bmp";
    EXPECT_EQ(fs::exists(output), run.Status == 0) << run.Errors;
    if (SanitizedBuild()) continue;  // its processor time and memory say nothing
    Write(dir.File("honest/") + c.Name, c.Honest(dir));
    TProgramCost honest;
    TCosts costs = InterleavedCosts(
        [&] {
          const TProgramCost again = convert();
          if (again.PeakResident > run.PeakResident) run = again;
          return again.CpuSeconds;
        },
        [&] {
          honest = RunProgramCost({Mvn(), "honest/" + std::string(c.Name), "--output=honest-out/*.bmp"}, dir.File(""));
          return honest.CpuSeconds;
        },
        2);
    costs.Work = std::min(costs.Work, run.CpuSeconds);  // the first run's too
    ASSERT_TRUE(honest.Exited && honest.Status == 0) << "the honest file: " << honest.Errors;
    const int64_t bitmap = run.Status == 0 ? BitmapBytes(output) : 0;
    // The hostile file's own records are read as the honest one's are;
    // what it claims is never made.
    EXPECT_LE(costs.Work, 3 * costs.Reference) << costs << "\n" << run.Errors;
    EXPECT_LE(run.PeakResident, std::max<int64_t>(bitmap * 3 / 2, int64_t(512) << 20)) << run.Errors;
  }
}

// Past the file-size limit (ulimit -f) the write fails as any other: a line
// that says why, status 1, and the output that was there stays.
TEST(HostileInputs, AFileSizeLimitFailsTheOutputWithALine) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  fs::create_directories(dir.File("out"));
  {
    TIEImageIO io;
    TIEBitmap& b = *io.WorkingBitmap();
    ASSERT_TRUE(b.Allocate(1000, 900, ie24RGB));
    for (int y = 0; y < 900; ++y)
      for (int x = 0; x < 1000; ++x) *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
    io.SaveToFile(dir.File("in/big.ppm"));
    ASSERT_FALSE(io.Aborting);
  }
  Write(dir.File("out/big.bmp"), {'o', 'l', 'd'});
  const TProgramCost run = RunProgramCost({Mvn(), "in/big.ppm", "--output=out/*.bmp"}, dir.File(""),
                                          {{RLIMIT_FSIZE, rlim_t(1000) * 1024}});
  ASSERT_TRUE(run.Exited) << "signal " << run.Signal;
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Errors.find("File too large"), std::string::npos) << run.Errors;
  EXPECT_EQ(fs::file_size(dir.File("out/big.bmp")), 3u);
}

}  // namespace commandline_hostile_test
