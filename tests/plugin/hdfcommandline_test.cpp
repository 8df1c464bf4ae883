// HDF files converted by `mvn` through the decoder host: a file whose data
// stand in another file, whose dimension records claim more than their data
// hold, or whose data are damaged ends with status 1 and its own line, and
// nothing of another file reaches an output; claims are refused within a
// small budget of processor time and memory; a full temporary folder is
// named; a large honest picture converts within 1.5 times its bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fullfolder.h"
#include "hdffixtures.h"
#include "peakmemory.h"
#include "platform/process.h"
#include "pnmread.h"
#include "processortime.h"
#include "readfile.h"
#include "tempdir.h"

extern char** environ;

namespace hdfcommandline_test {

namespace fs = std::filesystem;
using namespace hdffixtures;

namespace {

const std::string kBin = MORVANE_BIN_DIR;
constexpr const char* kExternal = "the HDF file keeps its picture in another file";

// Samples that run-length coding cannot shorten, or that it codes as runs.
std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> s(n);
  uint32_t x = 12345;
  for (uint8_t& v : s) v = uint8_t((x = x * 1103515245 + 12345) >> 16);
  return s;
}
std::vector<uint8_t> Palette() {
  std::vector<uint8_t> p(768);
  for (int i = 0; i < 256; ++i) p[3 * i] = uint8_t(i), p[3 * i + 1] = uint8_t(255 - i), p[3 * i + 2] = uint8_t(i / 2);
  return p;
}

class HDFCommandLine : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dir.File("bin"));
    fs::create_directories(Dir.File("in"));
    for (const char* file : {"mvn", "hdflib.so", "mvndecode", "mvndecodecodecs.so"})
      fs::copy_file(kBin + "/" + file, Dir.File(std::string("bin/") + file));
    Options.WorkingDirectory = Dir.File("");
    Options.TimeLimit = 600;  // a guard against a hang only
  }
  TProcessResult Run(const std::vector<std::string>& args) { return RunProcess(Dir.File("bin/mvn"), args, Options); }
  std::string In(const std::string& name) { return Dir.File("in/" + name + ".hdf"); }
  // "mvn: in/NAME.hdf: File not readable: REASON\n"
  static std::string Line(const std::string& name, const std::string& reason) {
    return "mvn: in/" + name + ".hdf: File not readable: " + reason + "\n";
  }
  TempDir Dir;
  TProcessOptions Options;
};

// Every kind of element kept in another file is refused before libhdf4
// opens anything: a raster naming a file that holds secrets, a device, a
// missing file, an offset past the end of a file that is there; a palette;
// an annotation beside a sound image. No output is written, and the bytes
// of the other file are in none.
TEST_F(HDFCommandLine, DataInAnotherFileIsRefused) {
  const std::string secret = "SECRET-" + std::string(4089, 's');
  const struct TCase {
    const char* Name;
    uint16_t Tag;
    std::string Other;  // the name the file keeps
    int32 Offset, Length;
  } cases[] = {
      {"passwd", DFTAG_RI, "/etc/passwd", 0, 1024},
      {"device", DFTAG_RI, "/dev/zero", 0, 1024},
      {"missing", DFTAG_RI, "/nonexistent/hdf/data", 0, 1024},
      {"pastend", DFTAG_RI, Dir.File("short"), 1 << 20, 1024},
      {"readable", DFTAG_RI, Dir.File("secret"), 0, 1024},
      {"palette", DFTAG_LUT, "/etc/passwd", 0, 768},
      {"label", DFTAG_DIL, "/etc/passwd", 0, 16},
  };
  const std::vector<uint8_t> palette = Palette();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = In(c.Name);
    WriteR8(file, 32, 32, Noise(1024), palette.data(), 0);
    if (c.Tag == DFTAG_DIL) {
      ASSERT_EQ(DFANputlabel(file.c_str(), DFTAG_RIG, RefOf(file, DFTAG_RIG), const_cast<char*>("a label")), SUCCEED);
    }
    const bool absolute = c.Other.rfind(Dir.File(""), 0) == 0;
    // Made by the library under a stand-in name of the same length, which
    // the file then names instead (the library would write to the file).
    MoveOut(file, c.Tag, absolute ? c.Other : std::string(c.Other.size(), 'x'), c.Offset, c.Length);
    if (!absolute) {
      ASSERT_NO_FATAL_FAILURE(RenameOther(file, c.Other));
    }
  }
  WriteBytes(Dir.File("secret"), secret);
  WriteBytes(Dir.File("short"), secret.substr(0, 100));
  const TProcessResult r = Run({"in/*.hdf", "--output=out/*.ppm"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(std::size(cases))) << r.Errors;
  for (const TCase& c : cases) EXPECT_NE(r.Errors.find(Line(c.Name, kExternal)), std::string::npos) << r.Errors;
  EXPECT_TRUE(!fs::exists(Dir.File("out")) || fs::is_empty(Dir.File("out"))) << "a refused file wrote an output";
}

// Dimension records that claim far more than their data hold, in each kind
// of image, are refused at once: the whole run within twice the processor
// time of a run over as many small honest files, and each within 64 MB more
// than a small honest file takes.
TEST_F(HDFCommandLine, ClaimsBeyondTheDataAreRefusedAtOnce) {
  const std::vector<uint8_t> gray = Noise(64 * 48), rgb = Noise(64 * 48 * 3);
  const struct TCase {
    const char* Name;
    int Kind;  // 0: 8-bit plain, 1: 8-bit run-length, 2: 24-bit, 3: 24-bit JPEG, 4: GR deflate, 5: GR chunks
    uint32_t Width, Height;
  } cases[] = {
      {"plain8", 0, 20000, 20000}, {"rle8", 1, 30000, 30000},    {"rgb24", 2, 25000, 25000},
      {"jpeg24", 3, 20000, 20000}, {"deflate", 4, 20000, 30000}, {"chunks", 5, 30000, 20000},
      {"side65535", 1, 65535, 65535}, {"wide", 2, 2147483647, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = In(c.Name);
    if (c.Kind <= 1) WriteR8(file, 64, 48, gray, nullptr, c.Kind == 1 ? DFTAG_RLE : 0);
    else if (c.Kind <= 3) WriteR24(file, 64, 48, rgb, c.Kind == 3);
    else WriteGR(file, 64, 48, 1, gray, nullptr, c.Kind == 4 ? TGeneralForm::Deflate : TGeneralForm::DeflateChunks);
    if (HasFatalFailure()) return;
    SetDimensions(file, c.Width, c.Height);
  }
  WriteR8(Dir.File("honest.hdf"), 64, 48, gray, nullptr, DFTAG_RLE);
  fs::create_directories(Dir.File("honest"));
  for (const TCase& c : cases) fs::copy_file(Dir.File("honest.hdf"), Dir.File("honest/") + c.Name + ".hdf");
  TProcessResult r;
  const TCosts costs = InterleavedCosts([&] { return SecondsOf([&] { r = Run({"in/*.hdf", "--output=out/*.ppm"}); }); },
                                        [&] {
                                          return SecondsOf([&] {
                                            EXPECT_EQ(Run({"honest/*.hdf", "--output=honest-out/*.ppm"}).ExitCode, 0);
                                          });
                                        });
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  for (const TCase& c : cases) {
    const std::string reason = "the HDF image claims " + std::to_string(c.Width) + " x " + std::to_string(c.Height) +
                               " pixels, more than its data can hold";
    EXPECT_NE(r.Errors.find(Line(c.Name, reason)), std::string::npos) << c.Name << "\n" << r.Errors;
  }
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(std::size(cases))) << r.Errors;
  // The run costs no more than twice a run over as many honest files
  // (taken in turns with it); one that made what they claim, thousands of
  // times that.
  EXPECT_LT(costs.Work, 2 * costs.Reference) << costs;
  if (SanitizedBuild()) return;  // the quarantine keeps what was freed: no measure of memory there
  std::vector<TTreePeak> peaks;
  int processes = 0;
  for (const TCase& c : cases) {
    peaks.push_back(MeasureProcessTree(Dir.File("bin/mvn"), {In(c.Name), "--output=" + Dir.File("x.ppm")}));
    processes = std::max(processes, peaks.back().Processes);
  }
  const TTreePeak base =
      MeasureSmallRunBase(Dir.File("bin/mvn"), {Dir.File("honest.hdf"), "--output=" + Dir.File("h.ppm")}, processes);
  ASSERT_EQ(base.ExitCode, 0);
  for (size_t i = 0; i < peaks.size(); ++i) {
    EXPECT_EQ(peaks[i].ExitCode, 1) << cases[i].Name;
    EXPECT_LE(peaks[i].SumOfPeaks - base.SumOfPeaks, int64_t(64) << 20) << cases[i].Name;
  }
}

// Damaged data each give their line: run-length data far too short for
// their picture, a literal that runs past the data, runs past the picture,
// a palette of one colour's bytes.
TEST_F(HDFCommandLine, DamagedDataNameTheirFault) {
  const std::vector<uint8_t> noise = Noise(64 * 48), flat(64 * 48, 77);
  const std::vector<uint8_t> palette = Palette();
  const struct TCase {
    const char* Name;
    const std::vector<uint8_t>& Samples;
    std::function<void(const std::string&)> Spoil;
    std::string Reason;
  } cases[] = {
      {"short", noise, [](const std::string& f) { SetLength(f, DFTAG_CI, 10), SetLength(f, DFTAG_CI8, 10); },
       "the HDF image claims 64 x 48 pixels, more than its data can hold"},
      // noise is coded as literals (3120 bytes): the last one loses its end
      {"literal", noise,
       [](const std::string& f) { SetLength(f, DFTAG_CI, 3000), SetLength(f, DFTAG_CI8, 3000); },
       "the HDF image's data end before its picture does"},
      // a flat picture is coded as runs, two bytes each: the last one grows
      {"runs", flat, [](const std::string& f) { SetDataByte(f, DFTAG_CI, -2, 0xff); },
       "the HDF image's run-length codes run past its picture"},
      {"palette", noise, [](const std::string& f) { SetLength(f, DFTAG_LUT, 3), SetLength(f, DFTAG_IP8, 3); },
       "the HDF palette holds 3 of its 768 bytes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteR8(In(c.Name), 64, 48, c.Samples, palette.data(), DFTAG_RLE);
    if (HasFatalFailure()) return;
    c.Spoil(In(c.Name));
  }
  const TProcessResult r = Run({"in/*.hdf", "--output=out/*.ppm"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  for (const TCase& c : cases) EXPECT_NE(r.Errors.find(Line(c.Name, c.Reason)), std::string::npos) << r.Errors;
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(std::size(cases))) << r.Errors;
  EXPECT_TRUE(!fs::exists(Dir.File("out")) || fs::is_empty(Dir.File("out")));
}

// Descriptors that point thousands of elements at the same megabyte are
// refused as damaged at once, not read a thousand times.
TEST_F(HDFCommandLine, DescriptorsRepeatingTheSameBytesAreRefusedAtOnce) {
  WriteR8(In("repeats"), 64, 48, Noise(64 * 48), nullptr, DFTAG_RLE);
  if (HasFatalFailure()) return;
  std::string b = ReadWholeFile(In("repeats"));
  const std::string sound = b;  // the honest file, below of the same size
  size_t last = 4;  // the last block of descriptors, which links to the new one
  while (Be(b, last + 2, 4) != 0) last = Be(b, last + 2, 4);
  const uint32_t region = uint32_t(b.size()), count = 20000;
  b.append(size_t(1) << 20, '\0');
  PutBe(b, last + 2, uint32_t(b.size()), 4);
  std::string block(6 + 12 * size_t(count), '\0');
  PutBe(block, 0, count, 2);
  for (uint32_t i = 0; i < count; ++i) {  // vgroups 1 to count, each the whole megabyte
    PutBe(block, 6 + 12 * i, DFTAG_VG, 2), PutBe(block, 8 + 12 * i, i + 1, 2);
    PutBe(block, 10 + 12 * i, region, 4), PutBe(block, 14 + 12 * i, 1 << 20, 4);
  }
  WriteBytes(In("repeats"), b + block);
  WriteBytes(Dir.File("honest.hdf"), sound + std::string(b.size() + block.size() - sound.size(), '\0'));
  TProcessResult r;
  const TCosts costs = InterleavedCosts(
      [&] { return SecondsOf([&] { r = Run({"in/repeats.hdf", "--output=out/*.ppm"}); }); },
      [&] {
        return SecondsOf([&] {
          const TProcessResult h = Run({"./honest.hdf", "--output=honest-out/*.ppm"});
          EXPECT_EQ(h.ExitCode, 0) << h.Errors;
        });
      });
  // No more than three times the run of the honest file as large (taken in
  // turns with it): the megabyte is not read twenty thousand times.
  EXPECT_LT(costs.Work, 3 * costs.Reference) << costs;
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(r.Errors, Line("repeats", "the HDF file's data descriptors are damaged"));
}

// Special elements are taken as files keep them: a compressed image whose
// coder is not read, or whose data are not there, or a kind of special
// element no file keeps, fail with their lines; so do general raster
// images of other samples than one or three bytes a pixel, and a dimension
// record kept in linked blocks.
TEST_F(HDFCommandLine, SpecialElementsAndSamplesNameWhatIsNotRead) {
  constexpr uint16_t kSpecialRI = DFTAG_RI | 0x4000;
  const std::vector<uint8_t> samples = Noise(40 * 30 * 4);
  const struct TCase {
    const char* Name;
    int Components;
    int32 Type;
    int64_t At;  // a byte of the compressed image's header (code 2, version 2, length 4, data's ref 2, model 2, coder 2)
    uint8_t Value;
    const char* Reason;
  } cases[] = {
      {"szip", 1, DFNT_UINT8, 13, 5, "HDF raster image with szip compression is not read"},
      {"nodata", 1, DFNT_UINT8, 9, 99, "the HDF file's data descriptors are damaged"},
      {"kind", 1, DFNT_UINT8, 1, 9, "the HDF file's data descriptors are damaged"},
      {"two", 2, DFNT_UINT8, -1, 0, "HDF raster image of 2 samples of number type 21 a pixel is not read"},
      {"wide", 1, DFNT_UINT16, -1, 0, "HDF raster image of 1 samples of number type 23 a pixel is not read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32 f = Hopen(In(c.Name).c_str(), DFACC_CREATE, 0);
    const int32 gr = GRstart(f);
    int32 dims[2] = {40, 30}, start[2] = {0, 0};
    const int32 ri = GRcreate(gr, const_cast<char*>("image"), c.Components, c.Type, MFGR_INTERLACE_PIXEL, dims);
    comp_info deflate{};
    deflate.deflate.level = 6;
    ASSERT_EQ(GRsetcompress(ri, COMP_CODE_DEFLATE, &deflate), SUCCEED);
    ASSERT_EQ(GRwriteimage(ri, start, nullptr, dims, const_cast<uint8_t*>(samples.data())), SUCCEED);
    GRendaccess(ri);
    GRend(gr);
    Hclose(f);
    if (c.At >= 0) SetDataByte(In(c.Name), kSpecialRI, c.At, c.Value);
  }
  // A dimension record the library moved into linked blocks, which it reads
  // through them and our checks would not: no file keeps one so.
  WriteR8(In("linked"), 40, 30, samples, nullptr, DFTAG_RLE);
  const int32 f = Hopen(In("linked").c_str(), DFACC_RDWR, 0);
  const int32 linked = HLcreate(f, DFTAG_ID, RefOf(In("linked"), DFTAG_ID), 8, 4);
  ASSERT_NE(linked, FAIL);
  Hendaccess(linked);
  Hclose(f);
  const TProcessResult r = Run({"in/*.hdf", "--output=out/*.ppm"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  for (const TCase& c : cases) EXPECT_NE(r.Errors.find(Line(c.Name, c.Reason)), std::string::npos) << r.Errors;
  EXPECT_NE(r.Errors.find(Line("linked", "the HDF file's data descriptors are damaged")), std::string::npos) << r.Errors;
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), int(std::size(cases)) + 1) << r.Errors;
}

// A temporary folder with no room for the copy libhdf4 reads (of a deflated
// image), or for the file it writes, says so.
TEST_F(HDFCommandLine, AFullTemporaryFolderIsNamed) {
  TFullFolder full;
  if (!full.Mounted()) return;  // run in a namespace of its own, or skipped
  WriteGR(In("rgb"), 64, 48, 3, Noise(64 * 48 * 3), nullptr, TGeneralForm::Deflate);  // read by the library
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
  env.push_back("TMPDIR=" + full.Path());
  Options.Environment = env;
  const std::string reason = "no space for the decoder's temporary files in TMPDIR";
  TProcessResult r = Run({"in/*.hdf", "--output=out/*.ppm"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(r.Errors, Line("rgb", reason));
  WriteBytes(Dir.File("in/a.pgm"), "P5 64 48 255\n" + std::string(64 * 48, '\x40'));
  r = Run({"in/a.pgm", "--output=out/*.hdf"});
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(r.Errors, "mvn: out/a.hdf: not written: " + reason + "\n");
}

// An honest run-length picture of 6000 x 6000 converts with every process
// of the run together within 1.5 times its 24-bit bitmap above what a small
// one takes, with its samples as written.
TEST_F(HDFCommandLine, ALargePictureConvertsWithinOneAndAHalfBitmaps) {
  const int side = SanitizedBuild() ? 1500 : 6000;
  std::vector<uint8_t> samples(size_t(side) * side);
  for (size_t y = 0; y < size_t(side); ++y)
    for (size_t x = 0; x < size_t(side); ++x) samples[y * side + x] = uint8_t(x / 128 + y);
  WriteR8(In("large"), side, side, samples, nullptr, DFTAG_RLE);
  WriteR8(Dir.File("small.hdf"), 64, 64, std::vector<uint8_t>(samples.begin(), samples.begin() + 4096), nullptr, DFTAG_RLE);
  const TTreePeak peak = MeasureProcessTree(Dir.File("bin/mvn"), {In("large"), "--output=" + Dir.File("large.ppm")});
  ASSERT_EQ(peak.ExitCode, 0);
  const int64_t bitmap = int64_t(side) * side * 3;
  if (!SanitizedBuild()) {  // the quarantine keeps what was freed
    const TTreePeak base = MeasureSmallRunBase(
        Dir.File("bin/mvn"), {Dir.File("small.hdf"), "--output=" + Dir.File("small.ppm")}, peak.Processes);
    ASSERT_EQ(base.ExitCode, 0);
    EXPECT_LE(peak.SumOfPeaks - base.SumOfPeaks, bitmap * 3 / 2)
        << "all processes' peaks " << peak.SumOfPeaks / 1048576 << " MB, bitmap " << bitmap / 1048576 << " MB";
  }
  TPnm ppm;  // gray, as the picture is
  ASSERT_TRUE(ReadPnm(ReadWholeFile(Dir.File("large.ppm")), ppm));
  ASSERT_EQ(ppm.Kind, 5);
  ASSERT_EQ(ppm.Width, side);
  ASSERT_EQ(ppm.Height, side);
  ASSERT_TRUE(ppm.Data == samples);
}

}  // namespace

}  // namespace hdfcommandline_test
