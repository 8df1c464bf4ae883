// DICOM reader: files written here (every layout and syntax the reader
// handles, damaged ones) and their conversions by dcmtk (dcmconv, dcmcrle,
// dcmcjpeg), read against dcm2pnm's pixels and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "codecs_dicom_fixture.h"
#include "../codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/codecs/dicom/dicomdict.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "peakmemory.h"
#include "processortime.h"

namespace codecs_dicom_test {

namespace {

using namespace j2kdcm_fixture;
using namespace dicom_fixture;

bool HaveDcmtk() { return HaveTool("dcmj2pnm") && HaveTool("dcmconv"); }

struct DicomRead : Loaded {
  DicomRead(const Bytes& file, int index = 0, bool parametersOnly = false, bool withBitmap = true) {
    params.IMAGEINDEX = index;
    TMemoryStream s(file);
    TIEProgressRecord p = Progress();
    ReadDICOMStream(s, params, withBitmap ? &bitmap : nullptr, parametersOnly, p);
  }
};

// The 8-bit levels dcmtk's dcm2pnm gives (its JPEG-capable form, dcmj2pnm),
// with the options given (a window, a frame).
Pnm Dcm2Pnm(const std::string& file, const std::string& options, const TempDir& dir) {
  const std::string out = dir.File("ref.pnm");
  std::remove(out.c_str());
  RunTool("dcmj2pnm " + options + " " + file + " " + out);
  return ReadPnm(out);
}

// Gray bitmaps at 8 bits (ie16g by its high byte) against a PGM.
int CountGrayDifferences(TIEBitmap& bmp, const Pnm& ref, int tolerance) {
  if (bmp.GetWidth() != ref.width || bmp.GetHeight() != ref.height || ref.depth != 1) return -1;
  int bad = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      const int v = bmp.GetPixelFormat() == ie16g ? bmp.GetPixel_ie16g(x, y) >> 8 : bmp.GetPixel_ie8(x, y);
      if (std::abs(v - int(ref.At(x, y, 0))) > tolerance) ++bad;
    }
  return bad;
}

// ---- probe, dictionary ------------------------------------------------------

TEST(DICOMProbe, PreambleAndMagicAtThePosition) {
  DcmWriter w(Encoding::ExplicitLE);
  Bytes file = w.File();
  file.insert(file.begin(), {1, 2, 3});
  TMemoryStream s(file);
  s.Position(3);
  EXPECT_TRUE(IsDICOMStream(s));
  EXPECT_EQ(s.Position(), 3);
  s.Position(0);
  EXPECT_FALSE(IsDICOMStream(s));
  TMemoryStream shortStream(Bytes(file.begin() + 3, file.begin() + 134));
  EXPECT_FALSE(IsDICOMStream(shortStream));
}

// A preamble that begins as a TIFF (a dual-format file, as pydicom's test
// files have one: a whole directory, or a header whose directory lies past
// the file's end) leaves the file DICOM: "DICM" after it decides. Each
// syntax reads by content, through the I/O object, as the file without that
// preamble reads and as dcmtk reads it.
TEST(DICOMProbe, TIFFPreamblesLeaveTheFileDICOM) {
  if (!HaveDcmtk() || !HaveTool("dcmcrle")) GTEST_SKIP() << "dcmtk missing";
  TempDir dir;
  const ImageSpec spec = CTSpec();
  const std::vector<uint16_t> samples = CTSamples(spec);
  const Bytes le = NativeFile(spec, Encoding::ExplicitLE, samples);
  WriteFile(dir.File("le.dcm"), le);
  ASSERT_TRUE(RunTool("dcmcrle " + dir.File("le.dcm") + " " + dir.File("rle.dcm")));
  const struct {
    const char* name;
    Bytes file;
  } syntaxes[] = {
      {"explicit little endian", le},
      {"explicit big endian", NativeFile(spec, Encoding::ExplicitBE, samples)},
      {"implicit little endian", NativeFile(spec, Encoding::ImplicitLE, samples)},
      {"RLE", ReadFile(dir.File("rle.dcm"))},
  };
  // A directory at 8 giving a 1 x 1 page its size, and a big-endian header
  // pointing far past the end.
  const Bytes preambles[] = {
      {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
      {'M', 'M', 0, 42, 0, 8, 0x18, 0x54},
  };
  const Pnm want = Dcm2Pnm(dir.File("le.dcm"), "+Ww 40 400", dir);
  for (const auto& syntax : syntaxes)
    for (const Bytes& preamble : preambles) {
      SCOPED_TRACE(std::string(syntax.name) + (preamble[0] == 'I' ? ", whole directory" : ", directory past the end"));
      Bytes file = syntax.file;
      std::copy(preamble.begin(), preamble.end(), file.begin());
      {
        TMemoryStream s(file);
        ASSERT_TRUE(IsTIFFStream(s)) << "the preamble no longer reads as a TIFF";
      }
      const std::string path = dir.File("dual.dcm");
      WriteFile(path, file);
      EXPECT_EQ(IEDetectFileFormat(path, false), 28);
      TIEImageIO io;
      io.LoadFromFileAuto(path);
      ASSERT_FALSE(io.Aborting) << io.Params.LOAD_FAILREASON;
      DicomRead clean(syntax.file);
      ASSERT_FALSE(clean.aborted);
      EXPECT_TRUE(IESameBitmaps(*io.WorkingBitmap(), clean.bitmap));
      EXPECT_EQ(CountGrayDifferences(*io.WorkingBitmap(), want, 1), 0);
      EXPECT_EQ(CountGrayDifferences(*io.WorkingBitmap(), Dcm2Pnm(path, "+Ww 40 400", dir), 1), 0);
    }
}

TEST(DICOMDictionary, RepresentationsOfDcmtksDictionary) {
  const struct {
    uint16_t group, element;
    const char* vr;
  } pinned[] = {
      {0x0028, 0x0010, "US"}, {0x0028, 0x1050, "DS"}, {0x0002, 0x0010, "UI"}, {0x7FE0, 0x0010, "OW"},
      {0xFFFE, 0xE000, "!!"}, {0xFFFE, 0xE0DD, "!!"}, {0x0028, 0x1101, "xs"}, {0x0028, 0x1201, "OW"},
      {0x6002, 0x3000, "OW"}, {0x6004, 0x0010, "US"}, {0x0009, 0x0010, "LO"}, {0x0011, 0x1234, "xs"},
      {0x0008, 0x0000, "UL"}, {0x0088, 0x0200, "SQ"}, {0x0020, 0x3102, "CS"},
  };
  for (const auto& p : pinned)
    EXPECT_STREQ(IEDICOMLookupVR(p.group, p.element), p.vr) << std::hex << p.group << "," << p.element;
  EXPECT_TRUE(std::is_sorted(IEDICOMDictionary, IEDICOMDictionary + IEDICOMDictionaryCount,
                             [](const TDICOMDictEntry& a, const TDICOMDictEntry& b) { return a.Tag < b.Tag; }));
  EXPECT_GT(IEDICOMDictionaryCount, 2525u);

  // Every plain entry of the installed dictionary has its representation
  // here (the pseudo ones as the reader names them).
  const std::string dic = RunOutput("ls /usr/share/libdcmtk*/dicom.dic 2>/dev/null | tail -1");
  if (dic.empty()) GTEST_SKIP() << "dcmtk's dictionary missing";
  std::ifstream in(dic.substr(0, dic.size() - 1));
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned g, e;
    char vr[3] = {};
    if (line.size() < 15 || line[0] != '(' || line[5] != ',' || line[10] != ')' ||
        std::sscanf(line.c_str(), "(%4x,%4x)\t%2c", &g, &e, vr) != 3)
      continue;
    std::string want = vr;
    if (want == "na") want = "!!";
    else if (want == "ox" || want == "px" || want == "lt") want = "OW";
    else if (want == "up") want = "UL";
    ASSERT_EQ(IEDICOMLookupVR(uint16_t(g), uint16_t(e)), want) << line;
    ++checked;
  }
  EXPECT_GT(checked, 4000);
}

// ---- native data -----------------------------------------------------------

// The same CT frame in every uncompressed form reads to the same bitmap, and
// that bitmap is dcm2pnm's windowed image (the window clips at both ends, so
// the stretch changes nothing).
TEST(DICOMNative, CTFrameInEverySyntaxMatchesDcmtk) {
  const ImageSpec spec = CTSpec();
  const std::vector<uint16_t> samples = CTSamples(spec);
  const Bytes file = NativeFile(spec, Encoding::ExplicitLE, samples);
  DicomRead ref(file);
  ASSERT_FALSE(ref.aborted);
  ASSERT_EQ(ref.bitmap.GetPixelFormat(), ie16g);
  EXPECT_EQ(ref.params.BITSPERSAMPLE, 12);
  EXPECT_EQ(ref.params.SAMPLESPERPIXEL, 1);
  EXPECT_EQ(ref.params.WIDTH, 23);
  EXPECT_EQ(ref.params.ORIGINALHEIGHT, 17);
  EXPECT_EQ(ref.params.IMAGECOUNT, 1);
  EXPECT_EQ(ref.params.DPIX, 0);  // no resolution of its own
  EXPECT_EQ(ref.bitmap.GetPixel_ie16g(0, 0), 0);      // -160: the lower bound
  EXPECT_EQ(ref.bitmap.GetPixel_ie16g(1, 0), 65535);  // 239: the upper bound
  EXPECT_GT(ref.params.DICOM_TAGLIST.Count(), 15);

  const Bytes variants[] = {
      NativeFile(spec, Encoding::ImplicitLE, samples), NativeFile(spec, Encoding::ExplicitBE, samples),
      NativeFile(spec, Encoding::ImplicitLE, samples, false), NativeFile(spec, Encoding::ExplicitLE, samples, false)};
  for (const Bytes& v : variants) {
    DicomRead other(v);
    ASSERT_FALSE(other.aborted);
    EXPECT_TRUE(IESameBitmaps(other.bitmap, ref.bitmap));
  }
  // The bounds are rounded halves to even: width 401 gives -160.5 -> -160
  // and 239.5 -> 240, so -160 is already black and 240 white.
  ImageSpec odd = spec;
  odd.width = "401";
  std::vector<uint16_t> oddSamples = samples;
  oddSamples[1] = uint16_t(240 + 1024);
  oddSamples[2] = uint16_t(239 + 1024);
  DicomRead tie(NativeFile(odd, Encoding::ExplicitLE, oddSamples));
  EXPECT_EQ(tie.bitmap.GetPixel_ie16g(0, 0), 0);
  EXPECT_EQ(tie.bitmap.GetPixel_ie16g(1, 0), 65535);
  EXPECT_EQ(tie.bitmap.GetPixel_ie16g(2, 0), int(std::nearbyint(((239 - 39.5) / 400 + 0.5) * 65535)));

  if (!HaveDcmtk()) GTEST_SKIP() << "dcmtk missing";
  TempDir dir;
  WriteFile(dir.File("ct.dcm"), file);
  EXPECT_EQ(CountGrayDifferences(ref.bitmap, Dcm2Pnm(dir.File("ct.dcm"), "+Ww 40 400", dir), 1), 0);
  // dcmtk's own conversions of the file read the same.
  for (const char* option : {"+ti", "+tb", "-F +ti", "-F +te", "+td"}) {
    ASSERT_TRUE(RunTool(std::string("dcmconv ") + option + " " + dir.File("ct.dcm") + " " + dir.File("c.dcm")));
    DicomRead other(ReadFile(dir.File("c.dcm")));
    ASSERT_FALSE(other.aborted) << option;
    EXPECT_TRUE(IESameBitmaps(other.bitmap, ref.bitmap)) << option;
  }
}

TEST(DICOMNative, GrayMappingTable) {
  // 8-bit and 16-bit gray with and without window, MONOCHROME1, slope, a
  // window centre of 0 (no window): each against dcm2pnm where it windows
  // (even widths put the bounds on whole values, where both round alike),
  // else against the min-max stretch computed here.
  struct Case {
    const char* name;
    int allocated, stored, pixelRepresentation;
    const char* photometric;
    const char* centre;
    const char* width;
    const char* slope;
  } cases[] = {
      {"8-bit window", 8, 8, 0, "MONOCHROME2", "120", "100", ""},
      {"8-bit monochrome1", 8, 8, 0, "MONOCHROME1", "100", "80", ""},
      {"8-bit stretched", 8, 8, 0, "MONOCHROME2", "", "", ""},
      {"16-bit monochrome1", 16, 16, 0, "MONOCHROME1", "30000", "20000", "1"},
      {"16-bit slope", 16, 10, 0, "MONOCHROME2", "700", "500", "2"},  // with intercept 0
      {"16-bit centre 0", 16, 16, 1, "MONOCHROME2", "0", "100", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSpec s;
    s.cols = 31;
    s.rows = 9;
    s.allocated = c.allocated;
    s.stored = c.stored;
    s.pixelRepresentation = c.pixelRepresentation;
    s.photometric = c.photometric;
    s.centre = c.centre;
    s.width = c.width;
    s.slope = c.slope;
    if (*c.slope) s.intercept = "0";
    const int range = 1 << c.stored;
    std::vector<uint16_t> samples;
    for (int i = 0; i < s.cols * s.rows; ++i) samples.push_back(uint16_t((i * 37 + 11) % range));
    samples[0] = 0;
    samples[1] = uint16_t(range - 1);
    const Bytes file = NativeFile(s, Encoding::ExplicitLE, samples);
    DicomRead r(file);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), c.allocated == 8 ? ie8g : ie16g);
    const bool inverted = std::string(c.photometric) == "MONOCHROME1";
    if (*c.centre && std::string(c.centre) != "0") {
      if (!HaveDcmtk()) continue;
      WriteFile(dir.File("g.dcm"), file);
      const Pnm want = Dcm2Pnm(dir.File("g.dcm"), std::string("+Ww ") + c.centre + " " + c.width, dir);
      EXPECT_EQ(CountGrayDifferences(r.bitmap, want, 1), 0);
    } else {
      // No window: the stored values stretched from their smallest to their largest.
      const int M = c.allocated == 8 ? 255 : 65535;
      std::vector<int64_t> values;
      for (uint16_t v : samples) values.push_back(c.pixelRepresentation && v >= range / 2 ? v - range : v);
      const int64_t lo = *std::min_element(values.begin(), values.end());
      const int64_t hi = *std::max_element(values.begin(), values.end());
      for (int i = 0; i < s.cols * s.rows; ++i) {
        const int64_t v = values[size_t(i)];
        int want = int(std::nearbyint(double(v - lo) / double(hi - lo) * M));
        if (inverted) want = M - want;
        const int got = c.allocated == 8 ? r.bitmap.GetPixel_ie8(i % s.cols, i / s.cols)
                                         : r.bitmap.GetPixel_ie16g(i % s.cols, i / s.cols);
        ASSERT_EQ(got, want) << i;
      }
    }
  }
}

TEST(DICOMNative, ColourFramesAreRedGreenBlue) {
  ImageSpec s = RGBSpec(7, 5, 0);
  std::vector<uint16_t> interleaved, planar;
  for (int i = 0; i < 35; ++i)
    for (int c = 0; c < 3; ++c) interleaved.push_back(uint16_t((i * 7 + c * 80) % 256));
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 35; ++i) planar.push_back(interleaved[size_t(i * 3 + c)]);
  TempDir dir;
  for (int config : {0, 1}) {
    s.planar = config;
    const Bytes file = NativeFile(s, Encoding::ExplicitLE, config ? planar : interleaved);
    DicomRead r(file);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), ie24RGB);
    for (int i = 0; i < 35; ++i) {
      const TRGB px = r.bitmap.GetPixel_ie24RGB(i % 7, i / 7);
      ASSERT_EQ((std::vector<int>{px.r, px.g, px.b}),
                (std::vector<int>{interleaved[size_t(3 * i)], interleaved[size_t(3 * i + 1)], interleaved[size_t(3 * i + 2)]}))
          << "planar " << config << " pixel " << i;
    }
    if (!HaveDcmtk()) continue;
    WriteFile(dir.File("rgb.dcm"), file);
    EXPECT_EQ(CountDifferences(r.bitmap, Dcm2Pnm(dir.File("rgb.dcm"), "", dir)), 0);
  }
}

TEST(DICOMNative, PaletteColourThroughItsTables) {
  ImageSpec s;
  s.cols = 16;
  s.rows = 4;
  s.photometric = "PALETTE COLOR";
  s.allocated = s.stored = 8;
  s.descriptor = {48, 8, 16};  // 48 entries mapped from index 8
  for (int i = 0; i < 48; ++i) {
    s.lut[0].push_back(uint16_t(i * 1300));
    s.lut[1].push_back(uint16_t(65535 - i * 1000));
    s.lut[2].push_back(uint16_t((i % 5) * 16000));
  }
  std::vector<uint16_t> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(uint16_t(i));  // 0..7 and 56..63 lie outside the table
  const Bytes file = NativeFile(s, Encoding::ExplicitLE, samples);
  DicomRead r(file);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.bitmap.GetPixelFormat(), ie24RGB);
  for (int i = 0; i < 64; ++i) {
    const size_t e = size_t(std::clamp(i - 8, 0, 47));
    EXPECT_EQ(r.bitmap.GetPixel_ie24RGB(i % 16, i / 16),
              (TRGB{uint8_t(s.lut[2][e] / 257), uint8_t(s.lut[1][e] / 257), uint8_t(s.lut[0][e] / 257)}))
        << i;
  }
  if (!HaveDcmtk()) return;
  TempDir dir;
  WriteFile(dir.File("pal.dcm"), file);
  EXPECT_EQ(CountDifferences(r.bitmap, Dcm2Pnm(dir.File("pal.dcm"), "", dir), 1), 0);
}

TEST(DICOMNative, FramesAndTheirCount) {
  ImageSpec s = CTSpec();
  s.cols = 6;
  s.rows = 4;
  s.frames = "10 ";
  std::vector<uint16_t> all;
  for (int f = 0; f < 10; ++f) {
    std::vector<uint16_t> one = CTSamples(s, f);
    one[2] = uint16_t(f * 100);  // tells the frames apart
    all.insert(all.end(), one.begin(), one.end());
  }
  const Bytes file = NativeFile(s, Encoding::ExplicitLE, all);
  TMemoryStream stream(file);
  EXPECT_EQ(CountDICOMFramesStream(stream), 10);
  EXPECT_EQ(stream.Position(), 0);
  for (int index : {0, 3, 9, 99, -5}) {
    DicomRead r(file, index);
    ASSERT_FALSE(r.aborted) << index;
    const int frame = std::clamp(index, 0, 9);
    EXPECT_EQ(r.params.IMAGEINDEX, frame);
    EXPECT_EQ(r.params.IMAGECOUNT, 10);
    ImageSpec single = s;
    single.frames.clear();
    std::vector<uint16_t> one(all.begin() + frame * 24, all.begin() + frame * 24 + 24);
    DicomRead alone(NativeFile(single, Encoding::ExplicitLE, one));
    EXPECT_TRUE(IESameBitmaps(r.bitmap, alone.bitmap)) << index;
  }
  // Without NumberOfFrames: one frame.
  ImageSpec single = s;
  single.frames.clear();
  TMemoryStream one(NativeFile(single, Encoding::ExplicitLE, CTSamples(single)));
  EXPECT_EQ(CountDICOMFramesStream(one), 1);
  TMemoryStream junk(Bytes(300, 0x41));
  EXPECT_EQ(CountDICOMFramesStream(junk), 0);
}

// A file whose pixel data hold fewer frames than it counts, or that ends
// inside its pixel data, shows the frame it holds whole and says what it
// lacks.
TEST(DICOMNative, MissingFramesAreTold) {
  ImageSpec s = CTSpec();
  s.cols = 6;
  s.rows = 4;
  const std::vector<uint16_t> frame = CTSamples(s);
  std::vector<uint16_t> twoAndAHalf;
  for (int f = 0; f < 3; ++f) twoAndAHalf.insert(twoAndAHalf.end(), frame.begin(), frame.end());
  twoAndAHalf.resize(twoAndAHalf.size() - frame.size() / 2);
  Bytes cutValue = NativeFile(s, Encoding::ExplicitLE, twoAndAHalf);
  cutValue.resize(cutValue.size() - (twoAndAHalf.size() - frame.size()) * 2);  // the first frame's data left
  std::vector<uint16_t> two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  const auto counted = [&](const char* frames, const std::vector<uint16_t>& samples) {
    ImageSpec c = s;
    c.frames = frames;
    return NativeFile(c, Encoding::ExplicitLE, samples);
  };
  const struct {
    const char* Name;
    Bytes File;
    std::string Note;
  } cases[] = {
      {"1000 counted, 1 held", counted("1000", frame), "the file holds the data of 1 of its 1000 frames"},
      {"3 counted, 2 held", counted("3", two), "the file holds the data of 2 of its 3 frames"},
      {"a value of 2.5 frames cut after 1", cutValue, "the file ends before its pixel data does; the frame shown is whole"},
      {"2.5 counted, 1 held", counted("2.5", frame),
       "the file's frame count \"2.5\" is no number of frames; its first frame is shown"},
      {"0 counted, 1 held", counted("0", frame), "the file's frame count \"0\" is no number of frames; its first frame is shown"},
      {"whole", counted("2", two), ""},
  };
  DicomRead alone(NativeFile(s, Encoding::ExplicitLE, frame));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DicomRead r(c.File);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.params.LOAD_DAMAGE, c.Note);
    EXPECT_TRUE(IESameBitmaps(r.bitmap, alone.bitmap));
  }
}

// ---- encapsulated data ---------------------------------------------------------

// RLE and lossless JPEG made by dcmtk, multi-frame with and without an
// offset table, gray of 8 and 12 bits and RGB of 8 and 16, read like the
// source frames and like dcmtk's own decoding of each file.
TEST(DICOMEncapsulated, DcmtkCompressionsReadLikeTheSource) {
  if (!HaveDcmtk() || !HaveTool("dcmcrle") || !HaveTool("dcmcjpeg") || !HaveTool("dcmdrle") || !HaveTool("dcmdjpeg"))
    GTEST_SKIP() << "dcmtk missing";
  TempDir dir;
  struct Source {
    const char* name;
    ImageSpec spec;
  };
  ImageSpec ct = CTSpec();
  ct.frames = "3";
  ImageSpec rgb = RGBSpec(23, 17, 0);
  rgb.frames = "2";
  ImageSpec gray8;
  gray8.allocated = gray8.stored = 8;
  gray8.centre = "100";
  gray8.width = "120";
  ImageSpec rgb16 = RGBSpec(23, 17, 0);
  rgb16.allocated = rgb16.stored = 16;
  for (const Source& src : {Source{"ct", ct}, Source{"rgb", rgb}, Source{"gray8", gray8}, Source{"rgb16", rgb16}}) {
    const ImageSpec& s = src.spec;
    const int frames = s.frames.empty() ? 1 : std::stoi(s.frames);
    std::vector<uint16_t> samples;
    for (int f = 0; f < frames; ++f) {
      if (s.allocated == 16 && s.samples == 3) {
        // Every bit of the words in use, neighbours far apart.
        for (int i = 0; i < s.cols * s.rows * 3; ++i) samples.push_back(uint16_t(uint32_t(i) * 2654435761u >> 16));
      } else if (s.allocated == 16) {
        std::vector<uint16_t> one = CTSamples(s, f);
        samples.insert(samples.end(), one.begin(), one.end());
      } else {
        for (int i = 0; i < s.cols * s.rows * s.samples; ++i) samples.push_back(uint16_t((i * 29 + f * 70) % 256));
      }
    }
    const std::string source = dir.File(std::string(src.name) + ".dcm");
    WriteFile(source, NativeFile(s, Encoding::ExplicitLE, samples));
    const std::string conversions[] = {"dcmcrle", "dcmcrle -ot", "dcmcjpeg +e1", "dcmcjpeg +el +sv 4 -ot",
                                       "dcmcjpeg +el +sv 7", "dcmcjpeg +el +sv 2 +fs 1"};
    for (const std::string& tool : conversions) {
      SCOPED_TRACE(std::string(src.name) + " " + tool);
      const std::string out = dir.File("x.dcm");
      ASSERT_TRUE(RunTool(tool + " " + source + " " + out));
      const std::string decoded = dir.File("d.dcm");
      ASSERT_TRUE(RunTool((tool.rfind("dcmcrle", 0) == 0 ? "dcmdrle " : "dcmdjpeg ") + out + " " + decoded));
      for (int f = 0; f < frames; ++f) {
        DicomRead a(ReadFile(source), f), b(ReadFile(out), f), theirs(ReadFile(decoded), f);
        ASSERT_FALSE(a.aborted);
        ASSERT_FALSE(b.aborted);
        ASSERT_FALSE(theirs.aborted);
        EXPECT_TRUE(IESameBitmaps(a.bitmap, b.bitmap)) << "frame " << f;
        EXPECT_TRUE(IESameBitmaps(theirs.bitmap, b.bitmap)) << "frame " << f;
        // Windowed gray frames are dcm2pnm's (the window clips both ends).
        if (s.samples == 1 && !s.centre.empty()) {
          const Pnm want = Dcm2Pnm(out, "+F " + std::to_string(f + 1) + " +Ww " + s.centre + " " + s.width, dir);
          EXPECT_EQ(CountGrayDifferences(b.bitmap, want, 1), 0) << "frame " << f;
        }
      }
    }
  }
}

TEST(DICOMEncapsulated, JPEG2000Frames) {
  // A 16-bit CT frame and an RGB frame as lossless JPEG 2000 code streams.
  ImageSpec ct = CTSpec();
  const std::vector<uint16_t> samples = CTSamples(ct);
  if (!HaveTool("opj_compress")) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  Bytes raw;
  for (uint16_t v : samples) raw.insert(raw.end(), {uint8_t(v >> 8), uint8_t(v)});
  WriteFile(dir.File("ct.raw"), raw);
  ASSERT_TRUE(RunTool("opj_compress -i " + dir.File("ct.raw") + " -o " + dir.File("ct.j2k") + " -n 3 -F " +
                      std::to_string(ct.cols) + "," + std::to_string(ct.rows) + ",1,16,s"));
  const Bytes cs = ReadFile(dir.File("ct.j2k"));
  ct.stored = 16;
  DicomRead native(NativeFile(ct, Encoding::ExplicitLE, samples));
  for (const char* uid : {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"}) {
    DicomRead j(EncapsulatedFile(ct, uid, {cs}));
    ASSERT_FALSE(j.aborted) << uid;
    ASSERT_EQ(j.bitmap.GetPixelFormat(), ie16g);
    EXPECT_TRUE(IESameBitmaps(j.bitmap, native.bitmap)) << uid;
  }

  const ImageSpec rgb = RGBSpec(12, 8, 0);
  TIEBitmap colour(12, 8, ie24RGB);
  std::vector<uint16_t> interleaved;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const TRGB px{uint8_t(x * 20), uint8_t(y * 30), uint8_t(x * y)};
      colour.SetPixel_ie24RGB(x, y, px);
      interleaved.insert(interleaved.end(), {px.r, px.g, px.b});
    }
  TIOParamsVals p;
  DicomRead j(EncapsulatedFile(rgb, "1.2.840.10008.1.2.4.90", {WriteJ2000(colour, p, 1).bytes}));
  ASSERT_FALSE(j.aborted);
  EXPECT_TRUE(IESameBitmaps(j.bitmap, colour));
  DicomRead n(NativeFile(rgb, Encoding::ExplicitLE, interleaved));
  EXPECT_TRUE(IESameBitmaps(j.bitmap, n.bitmap));
}

// A JPEG 2000 frame whose width field was flipped to 2,097,248 is refused
// before OpenJPEG decodes it.
TEST(DICOMEncapsulated, JPEG2000FrameClaimingMoreThanItHoldsIsRefused) {
  TIEBitmap colour(96, 64, ie24RGB);
  colour.Fill(0x336699);
  TIOParamsVals p;
  Bytes cs = WriteJ2000(colour, p, 1).bytes;
  const uint32_t width = 2097248;
  for (int i = 0; i < 4; ++i) cs[8 + i] = uint8_t(width >> (24 - 8 * i));  // Xsiz of the SIZ segment
  const Bytes flipped = EncapsulatedFile(RGBSpec(96, 64, 0), "1.2.840.10008.1.2.4.90", {cs});
  DicomRead j(flipped);
  EXPECT_TRUE(j.aborted);
  // No more than twice the sound frame's read (taken in turns with it);
  // decoding what it claims, a thousand times.
  const Bytes sound = EncapsulatedFile(RGBSpec(96, 64, 0), "1.2.840.10008.1.2.4.90", {WriteJ2000(colour, p, 1).bytes});
  EXPECT_FALSE(DicomRead(sound).aborted);
  const TCosts costs = InterleavedCosts([&] { return SecondsOf([&] { DicomRead again(flipped); }); },
                                        [&] { return SecondsOf([&] { DicomRead again(sound); }); });
  EXPECT_LT(costs.Work, 2 * costs.Reference) << costs;
}

// JPEG frames: img2dcm wraps a gray and a colour JPEG; the gray one is
// windowed like dcm2pnm windows it, the colour one decodes like dcmtk's. The
// same JPEG written straight into the pixel data value reads alike.
TEST(DICOMEncapsulated, JPEGFramesFromImg2dcm) {
  if (!HaveDcmtk() || !HaveTool("img2dcm") || !HaveTool("cjpeg")) GTEST_SKIP() << "dcmtk or cjpeg missing";
  TempDir dir;
  const int w = 40, h = 24;
  for (int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    Pnm src{w, h, depth, 255, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < depth; ++c) src.samples.push_back(uint32_t((x * 6 + y * 3 + c * 70) % 256));
    const std::string pnm = dir.File("src.pnm"), jpg = dir.File("src.jpg"), dcm = dir.File("jpeg.dcm");
    WritePnm(pnm, src);
    ASSERT_TRUE(RunTool("cjpeg -quality 90 -outfile " + jpg + " " + pnm));
    const std::string window = depth == 1 ? " -k WindowCenter=128 -k WindowWidth=100" : "";
    ASSERT_TRUE(RunTool("img2dcm -i JPEG" + window + " " + jpg + " " + dcm));
    DicomRead r(ReadFile(dcm));
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), depth == 1 ? ie8g : ie24RGB);
    const Pnm want = Dcm2Pnm(dcm, depth == 1 ? "+Ww 128 100" : "", dir);
    if (depth == 1) EXPECT_EQ(CountGrayDifferences(r.bitmap, want, 1), 0);
    else EXPECT_EQ(CountDifferences(r.bitmap, want, 1), 0);

    // The JPEG as the whole (defined-length) value of the pixel data.
    ImageSpec spec = depth == 1 ? ImageSpec{} : RGBSpec(w, h, 0);
    spec.cols = w;
    spec.rows = h;
    spec.allocated = spec.stored = 8;
    if (depth == 1) {
      spec.centre = "128";
      spec.width = "100";
    }
    DcmWriter bare("1.2.840.10008.1.2.4.50", Encoding::ExplicitLE);
    WriteImageElements(bare, spec);
    Bytes jpeg = ReadFile(jpg);
    if (jpeg.size() % 2) jpeg.push_back(0);
    bare.PixelBytes(jpeg);
    DicomRead b(bare.File());
    ASSERT_FALSE(b.aborted);
    EXPECT_TRUE(IESameBitmaps(b.bitmap, r.bitmap));
  }
  // A JPEG that is not the frame's size, and damaged data.
  ImageSpec other;
  other.cols = 7;
  other.rows = 5;
  other.allocated = other.stored = 8;
  DicomRead wrongSize(EncapsulatedFile(other, "1.2.840.10008.1.2.4.50", {ReadFile(dir.File("src.jpg"))}));
  EXPECT_TRUE(wrongSize.aborted);
  DicomRead damaged(EncapsulatedFile(other, "1.2.840.10008.1.2.4.50", {Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 3, 9, 9}}));
  EXPECT_TRUE(damaged.aborted);
}

TEST(DICOMEncapsulated, RLESegmentsAndFragmentChoice) {
  // Two frames of 4 x 2 8-bit gray, RLE coded by hand: literal runs,
  // repeats and the no-op code; fragments found with and without a table.
  ImageSpec s;
  s.cols = 4;
  s.rows = 2;
  s.allocated = s.stored = 8;
  s.frames = "2";
  auto rle = [](const Bytes& segment) {
    Bytes f(64, 0);
    f[0] = 1;
    f[4] = 64;
    f.insert(f.end(), segment.begin(), segment.end());
    return f;
  };
  const Bytes frame0 = rle({2, 10, 20, 30, 0xFD, 40, 0x80, 0xFF, 50});  // 10 20 30 40 40 40 40 50 50
  const Bytes frame1 = rle({7, 1, 2, 3, 4, 5, 6, 7, 8});
  for (bool table : {true, false}) {
    for (int f : {0, 1}) {
      DicomRead r(EncapsulatedFile(s, "1.2.840.10008.1.2.5", {frame0, frame1}, table), f);
      ASSERT_FALSE(r.aborted);
      ASSERT_EQ(r.bitmap.GetPixelFormat(), ie8g);
      // No window: stretched from the frame's own range.
      const std::vector<int> values = f == 0 ? std::vector<int>{10, 20, 30, 40, 40, 40, 40, 50}
                                             : std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8};
      const int lo = values.front(), hi = values.back();
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.bitmap.GetPixel_ie8(i % 4, i / 4), int(std::nearbyint(double(values[size_t(i)] - lo) / (hi - lo) * 255)));
    }
  }
  // Damaged: a segment offset past the fragment, too few segments, a missing
  // item tag, a frame of another size in a lossless fragment.
  Bytes badOffset = frame0;
  badOffset[4] = 200;
  Bytes noSegments = frame0;
  noSegments[0] = 0;
  for (const Bytes& bad : {badOffset, noSegments}) {
    DicomRead r(EncapsulatedFile(s, "1.2.840.10008.1.2.5", {bad, frame1}));
    EXPECT_TRUE(r.aborted);
  }
}

// ---- damaged, unusual and refused files ------------------------------------------

// A deflated data set whose image is followed by 256 MB of zeros (a quarter
// of a megabyte once deflated): only what the image needs is inflated, so the
// read takes little more memory than the image, and the image is right.
TEST(DICOMDeflated, OnlyWhatTheImageNeedsIsInflated) {
  ImageSpec spec;
  spec.cols = 64, spec.rows = 48, spec.allocated = 8, spec.stored = 8;
  std::vector<uint16_t> samples(size_t(spec.cols * spec.rows));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i % 251);
  DcmWriter w("1.2.840.10008.1.2.1.99", Encoding::ExplicitLE);
  WriteImageElements(w, spec);
  w.PixelBytes(Bytes(samples.begin(), samples.end()));
  constexpr uint32_t kTrailing = 256u << 20;
  Bytes trailer;
  DcmWriter::Put16(trailer, 0x7FE1, false), DcmWriter::Put16(trailer, 0x0010, false);
  trailer.insert(trailer.end(), {'O', 'B', 0, 0});
  DcmWriter::Put32(trailer, kTrailing, false);
  w.Append(trailer);
  Bytes file = w.File();
  // The meta group stays as it is; the data set after it is deflated (raw).
  const size_t metaLength = file[140] | file[141] << 8 | file[142] << 16 | size_t(file[143]) << 24;
  const size_t dataSet = 144 + metaLength;
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes deflated(1 << 20), zeros(1 << 20, 0);
  auto feed = [&](const uint8_t* data, size_t size, int flush) {
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    do {
      if (z.total_out + 65536 > deflated.size()) deflated.resize(deflated.size() * 2);
      z.next_out = deflated.data() + z.total_out;
      z.avail_out = uInt(deflated.size() - z.total_out);
      deflate(&z, flush);
    } while (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0));
  };
  feed(file.data() + dataSet, file.size() - dataSet, Z_NO_FLUSH);
  for (uint32_t n = 0; n < kTrailing; n += uint32_t(zeros.size())) feed(zeros.data(), zeros.size(), Z_NO_FLUSH);
  feed(nullptr, 0, Z_FINISH);
  deflated.resize(z.total_out);
  deflateEnd(&z);
  file.resize(dataSet);
  file.insert(file.end(), deflated.begin(), deflated.end());
  ASSERT_LT(file.size(), size_t(1) << 20);

  // The image as the same data set gives it uncompressed.
  DicomRead plain(NativeFile(spec, Encoding::ExplicitLE, samples));
  ASSERT_FALSE(plain.aborted);
  const auto pixelsOf = [](TIEBitmap& b) {
    return std::to_string(b.GetPixel_ie8(5, 0)) + "," + std::to_string(b.GetPixel_ie8(63, 47));
  };
  std::string pixels;
  const TPeakMemory peak = MeasurePeakMemory(
      [&] {
        DicomRead r(file);
        if (r.aborted || r.bitmap.GetWidth() != 64) return std::string("failed");
        return pixelsOf(r.bitmap);
      },
      &pixels);
  ASSERT_TRUE(peak.Ran);
  EXPECT_EQ(pixels, pixelsOf(plain.bitmap));
  if (!SanitizedBuild()) { EXPECT_LT(peak.Growth, int64_t(48) << 20); }

  // The same data set cut inside the image: refused, without inflating more.
  Bytes cut(file.begin(), file.begin() + long(dataSet + 200));
  DicomRead damaged(cut);
  EXPECT_TRUE(damaged.aborted);
}

TEST(DICOMDamaged, RefusedAndTruncatedFiles) {
  const ImageSpec spec = CTSpec();
  const Bytes good = NativeFile(spec, Encoding::ExplicitLE, CTSamples(spec));
  // Compressions not decoded, and encapsulated data under an uncompressed syntax.
  for (const char* uid : {"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.1"}) {
    DicomRead r(EncapsulatedFile(spec, uid, {Bytes(100, 7)}));
    EXPECT_TRUE(r.aborted) << uid;
    EXPECT_EQ(r.params.WIDTH, spec.cols);  // the tags are still read
  }
  // A deflated syntax over data that is not deflated.
  DicomRead notDeflated(EncapsulatedFile(spec, "1.2.840.10008.1.2.1.99", {Bytes(100, 7)}));
  EXPECT_TRUE(notDeflated.aborted);
  // A frame larger than the data, an element longer than the file, an
  // unhandled layout (24 bits allocated), 4:2:2 colour of an odd number of
  // columns (its last pixel would have half a pair).
  DicomRead shortFrame(Bytes(good.begin(), good.end() - 10));
  EXPECT_TRUE(shortFrame.aborted);
  ImageSpec wide = spec;
  wide.allocated = wide.stored = 24;
  DicomRead layout(NativeFile(wide, Encoding::ExplicitLE, std::vector<uint16_t>(spec.cols * spec.rows * 3)));
  EXPECT_TRUE(layout.aborted);
  DcmWriter odd(Encoding::ExplicitLE);
  odd.US(0x0028, 0x0002, 3);
  odd.Text(0x0028, 0x0004, "CS", "YBR_FULL_422");
  odd.US(0x0028, 0x0010, 2);
  odd.US(0x0028, 0x0011, 3);
  odd.US(0x0028, 0x0100, 8);
  odd.PixelBytes(Bytes(64, 128));
  DicomRead oddColumns(odd.File());
  EXPECT_TRUE(oddColumns.aborted);
  // Rows and columns given as text far beyond what their elements hold: the
  // frame size would overflow.
  DcmWriter huge(Encoding::ExplicitLE);
  huge.US(0x0028, 0x0002, 3);
  huge.Text(0x0028, 0x0004, "CS", "RGB");
  huge.Text(0x0028, 0x0010, "IS", "2147483647");
  huge.Text(0x0028, 0x0011, "IS", "2147483647");
  huge.US(0x0028, 0x0100, 8);
  huge.PixelBytes(Bytes(300, 1));
  DicomRead hugeFrame(huge.File());
  EXPECT_TRUE(hugeFrame.aborted);
  DcmWriter w(Encoding::ExplicitLE);
  w.Text(0x0010, 0x0010, "PN", "Test^Name");
  w.Append({0x10, 0x00, 0x20, 0x00, 'L', 'O', 0xF0, 0xFF});  // 65520 bytes announced
  DicomRead longElement(w.File());
  EXPECT_TRUE(longElement.aborted);
  // Cut anywhere: never a crash, never a read outside the data.
  for (size_t len = 0; len < good.size(); len += 7) {
    DicomRead r(Bytes(good.begin(), good.begin() + long(len)));
    (void)r;
  }
}

TEST(DICOMDamaged, NestedImagesDoNotTakeOverTheFrame) {
  // An icon sequence of undefined length holding its own rows, columns and
  // pixel data comes before the real image elements end.
  ImageSpec spec = CTSpec();
  spec.cols = 5;
  spec.rows = 3;
  const std::vector<uint16_t> samples = CTSamples(spec);
  DcmWriter w(Encoding::ExplicitLE);
  WriteImageElements(w, spec);
  w.Open(0x0088, 0x0200, "SQ");
  w.Open(0xFFFE, 0xE000, "");
  w.US(0x0028, 0x0010, 64);
  w.US(0x0028, 0x0011, 64);
  w.US(0x0028, 0x0100, 8);
  w.PixelBytes(Bytes(64 * 64, 9));
  w.Close(0xE00D);
  w.Close(0xE0DD);
  w.PixelWords(samples);
  DicomRead nested(w.File());
  DicomRead plain(NativeFile(spec, Encoding::ExplicitLE, samples));
  ASSERT_FALSE(nested.aborted);
  EXPECT_EQ(nested.params.WIDTH, 5);
  EXPECT_TRUE(IESameBitmaps(nested.bitmap, plain.bitmap));
  EXPECT_GT(nested.params.DICOM_TAGLIST.Count(), plain.params.DICOM_TAGLIST.Count());
}

TEST(DICOMRead, ParametersOnlyTagsAndTBitmapTargets) {
  const ImageSpec spec = CTSpec();
  const Bytes file = NativeFile(spec, Encoding::ExplicitLE, CTSamples(spec));
  DicomRead counted(file, 0, false, false);  // no bitmap
  DicomRead paramsOnly(file, 0, true);
  for (DicomRead* r : {&counted, &paramsOnly}) {
    EXPECT_FALSE(r->aborted);
    EXPECT_TRUE(r->bitmap.IsEmpty());
    EXPECT_EQ(r->params.WIDTH, spec.cols);
    EXPECT_EQ(r->params.BITSPERSAMPLE, 12);
  }
  // The tag list holds every element with its VR and value.
  const TIEDICOMTags& tags = paramsOnly.params.DICOM_TAGLIST;
  bool sawRows = false, sawSyntax = false;
  for (int32_t i = 0; i < tags.Count(); ++i) {
    const TIEDICOMTag& t = tags.GetTag(i);
    if (t.Group == 0x0028 && t.Element == 0x0010) {
      sawRows = true;
      EXPECT_EQ(std::string(t.VR, 2), "US");
      EXPECT_EQ(uint8_t(t.Data[0]) | uint8_t(t.Data[1]) << 8, spec.rows);
    }
    if (t.Group == 0x0002 && t.Element == 0x0010) sawSyntax = t.Data == std::string("1.2.840.10008.1.2.1\0", 20);
  }
  EXPECT_TRUE(sawRows);
  EXPECT_TRUE(sawSyntax);

  // A TBitmap destination receives a 24-bit image.
  TIEBitmap target;
  target.SetLocation(ieTBitmap);
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord p;
  p.AbortFlag = &aborted;
  TMemoryStream s(file);
  ReadDICOMStream(s, params, &target, false, p);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(target.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(target.GetWidth(), spec.cols);
}

// A baseline JPEG of RGB components with neither a JFIF nor an Adobe marker
// and the component numbers 1, 2, 3 (so the stream alone reads as YCbCr).
Bytes BareRGBJPEG(int width, int height, const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_RGB);
  jpeg_set_quality(&c, 95, TRUE);
  c.write_JFIF_header = FALSE;
  c.write_Adobe_marker = FALSE;
  for (int i = 0; i < 3; ++i) c.comp_info[i].component_id = i + 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * width * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  free(buffer);
  if (out.size() % 2) out.push_back(0);
  return out;
}

// The data set's photometric interpretation RGB tells the JPEG decoder the
// colour space the stream itself does not name.
TEST(DICOMEncapsulated, JPEGFramesOfDeclaredRGB) {
  const int w = 24, h = 16;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(200 - x * 4), uint8_t(40 + y * 8), uint8_t(90)});
  ImageSpec spec = RGBSpec(w, h, 0);
  DicomRead r(EncapsulatedFile(spec, "1.2.840.10008.1.2.4.50", {BareRGBJPEG(w, h, rgb)}));
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.bitmap.GetPixelFormat(), ie24RGB);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB p = r.bitmap.GetPixel_ie24RGB(x, y);
      const uint8_t* want = rgb.data() + (size_t(y) * w + x) * 3;
      worst = std::max({worst, std::abs(p.r - want[0]), std::abs(p.g - want[1]), std::abs(p.b - want[2])});
    }
  EXPECT_LE(worst, 6);
}

}  // namespace

}  // namespace codecs_dicom_test
