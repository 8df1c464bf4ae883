// Content detection of GIF, BMP and PBM/PGM/PPM files as real writers make
// them: ours, netpbm's, ImageMagick's and the Go test files. WBMP has no
// content test and is found by its extension.
#include <gtest/gtest.h>

#include "../codecs/codecs_gifbmp_fixture.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

namespace io_detect_gifbmppxm_test {

using namespace gifbmp_fixture;

namespace {

// A file to be recognised and the type code detection must return for it: 2 for GIF, 5 for BMP, 12
// for the PBM, PGM and PPM family.
struct TSample {
  std::string Name;  // file name, its extension telling the format
  Bytes Content;
  int32_t Type;
};

// The type found in content that starts at position 7 of a stream (seven
// unrelated bytes in front); the position is checked to stay there.
int32_t DetectAfterPrefix(const Bytes& content) {
  // The junk contains G, B and P, the first letters of the signatures looked for, but forms none
  // of them, so a test that reads from position 0 finds nothing.
  Bytes bytes{'x', 0, 0xFF, 'G', 'B', 'P', '\n'};
  bytes.insert(bytes.end(), content.begin(), content.end());
  TMemoryStream s(bytes);
  s.Position(7);
  const int32_t type = IEDetectStreamFormat(s);
  EXPECT_EQ(s.Position(), 7);
  return type;
}

// A picture with a gradient and a few flat areas, saved by the I/O object.
Bytes Saved(int32_t fileType, const std::function<void(TIOParamsVals&)>& setup) {
  TIEImageIO io;
  // The factors keep the gradient inside a byte: the last column gives 20 x 12 = 240 and the last
  // row 8 x 28 = 224.
  FillRGB(*io.WorkingBitmap(), 21, 9, [](int x, int y) {
    return x < 5 ? TRGB{0, 0, 0} : TRGB{static_cast<uint8_t>(x * 12), static_cast<uint8_t>(y * 28), 90};
  });
  setup(io.Params);
  TMemoryStream s;
  io.SaveToStream(s, fileType);
  EXPECT_FALSE(io.Aborting) << fileType;
  return StreamBytes(s);
}

std::vector<TSample> OwnFiles() {
  std::vector<TSample> files;
  // The extension in each name has to fit the type, because ExpectDetected writes the content
  // under that name and expects the checked detection to accept it.
  const auto add = [&](const char* name, int32_t type, const std::function<void(TIOParamsVals&)>& setup) {
    files.push_back({name, Saved(type, setup), type});
  };
  add("own.gif", 2, [](TIOParamsVals&) {});
  add("own-1bit.gif", 2, [](TIOParamsVals& p) { p.BITSPERSAMPLE = 1; });
  add("own-87a.gif", 2, [](TIOParamsVals& p) { p.GIF_VERSION = "GIF87a"; });
  add("own.bmp", 5, [](TIOParamsVals&) {});
  add("own-core.bmp", 5, [](TIOParamsVals& p) { p.BMP_VERSION = 2; });
  add("own-v3.bmp", 5, [](TIOParamsVals& p) { p.BMP_VERSION = 3; });
  add("own-rle8.bmp", 5, [](TIOParamsVals& p) {
    // Run-length coding of this kind works on 8-bit palette indices, so depth and sample count are
    // set together with the compression.
    p.BITSPERSAMPLE = 8;
    p.SAMPLESPERPIXEL = 1;
    p.BMP_COMPRESSION = 1;
  });
  add("own.pbm", 12, [](TIOParamsVals& p) { p.BITSPERSAMPLE = 1; });
  add("own.pgm", 12, [](TIOParamsVals& p) {
    p.BITSPERSAMPLE = 8;
    p.SAMPLESPERPIXEL = 1;
    // One text comes without a leading # and one with it, so the file has comment lines that
    // detection must get past without taking them for numbers.
    p.PXM_COMMENTTEXTS = {"made here", "# and a second line"};
  });
  add("own.ppm", 12, [](TIOParamsVals& p) {
    p.BITSPERSAMPLE = 16;
    p.SAMPLESPERPIXEL = 3;
  });
  return files;
}

// Every form netpbm writes: plain and raw bit-, gray- and pixmaps, 8 and 16 bits.
std::vector<TSample> NetpbmFiles(const TempDir& dir) {
  const std::string pgm = "pgmramp -lr 9 4", ppm = "ppmpat -g2 -color=rgb:ff/00/00,rgb:00/00/ff 9 4";
  const std::pair<const char*, std::string> commands[] = {
      {"nb-raw.pbm", "pbmmake -g 9 4"},
      {"nb-plain.pbm", "pbmmake -g 9 4 | pnmtoplainpnm"},
      {"nb-raw.pgm", pgm},
      {"nb-plain.pgm", pgm + " | pnmtoplainpnm"},
      {"nb-wide.pgm", "pgmramp -lr -maxval 65535 9 4"},
      {"nb-low.pgm", pgm + " | pamdepth 15"},
      {"nb-raw.ppm", ppm},
      {"nb-plain.ppm", ppm + " | pnmtoplainpnm"},
      {"nb-wide.ppm", ppm + " | pamdepth 65535"},
  };
  std::vector<TSample> files;
  for (const auto& [name, command] : commands) {
    const std::string path = dir.File(name);
    // A command that fails is reported and left out, so the remaining forms are still tested and
    // no half-written file reaches the detection.
    if (!Succeeds(command + " > " + path)) {
      ADD_FAILURE() << command;
      continue;
    }
    files.push_back({name, ReadBytes(path), 12});
  }
  return files;
}

std::vector<TSample> ImageMagickFiles(const TempDir& dir) {
  // The second text is put directly in front of the path, so an option must end in a space while a
  // format prefix must not: BMP2: and the path join to one argument that forces the OS/2 form.
  const std::pair<const char*, const char*> outputs[] = {
      {"im.gif", ""}, {"im-interlaced.gif", "-interlace GIF "}, {"im-os2.bmp", "BMP2:"},
      {"im-rle.bmp", "-type Palette -compress RLE BMP3:"},
  };
  std::vector<TSample> files;
  for (const auto& [name, options] : outputs) {
    const std::string path = dir.File(name);
    if (!Succeeds(std::string("convert -size 9x4 gradient:red-blue ") + options + path)) {
      ADD_FAILURE() << name;
      continue;
    }
    files.push_back({name, ReadBytes(path), std::string(name).find(".gif") != std::string::npos ? 2 : 5});
  }
  return files;
}

std::vector<TSample> GoFiles() {
  std::vector<TSample> files;
  const std::pair<const char*, int32_t> dirs[] = {{"/usr/share/go-1.19/src/image/testdata", 2},
                                                  {"/usr/share/gocode/src/golang.org/x/image/testdata", 5}};
  for (const auto& [dir, type] : dirs) {
    // A folder that is not installed is passed over. With neither present the list stays empty,
    // and the caller takes that as the sign to skip.
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if ((type == 2 && ext == ".gif") || (type == 5 && ext == ".bmp"))
        files.push_back({e.path().filename().string(), ReadBytes(e.path()), type});
    }
  }
  return files;
}

// Runs each sample through detection four ways: at the start of a stream, behind seven junk bytes,
// under a fitting file name and under a contradicting one. The checks do not stop at a failure, so
// one run shows each sample that goes wrong.
void ExpectDetected(const std::vector<TSample>& files, const TempDir& dir) {
  for (const TSample& f : files) {
    SCOPED_TRACE(f.Name);
    TMemoryStream s(f.Content);
    EXPECT_EQ(IEDetectStreamFormat(s), f.Type);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(DetectAfterPrefix(f.Content), f.Type);
    if (f.Type == 12) {
      // The position check above lets the test go on after a failure, so the stream is put back to
      // the start here whatever detection left behind.
      s.Position(0);
      EXPECT_TRUE(IsPXMStream(s));
    }
    // By file: the right extension agrees; a wrong one is refused only when checked.
    const std::string right = dir.File(f.Name), wrong = dir.File(f.Name + (f.Type == 5 ? ".gif" : ".bmp"));
    // The wrong name keeps the right extension inside it: own.gif becomes own.gif.bmp and own.bmp
    // becomes own.bmp.gif. The last extension is the one that must count.
    WriteBytes(right, f.Content);
    WriteBytes(wrong, f.Content);
    EXPECT_EQ(IEDetectFileFormat(right, true), f.Type);
    EXPECT_EQ(IEDetectFileFormat(wrong, false), f.Type);
    EXPECT_EQ(IEDetectFileFormat(wrong, true), 0);
  }
}

TEST(GIFBMPPXMDetection, OwnFilesByContent) {
  TempDir dir;
  ExpectDetected(OwnFiles(), dir);
}

// The Go files come last because GTEST_SKIP leaves the test at once; by then the netpbm and
// ImageMagick files have already been checked.
TEST(GIFBMPPXMDetection, FilesOfOtherWritersByContent) {
  if (!HaveTool("pgmramp") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  TempDir dir;
  ExpectDetected(NetpbmFiles(dir), dir);
  ExpectDetected(ImageMagickFiles(dir), dir);
  const std::vector<TSample> go = GoFiles();
  if (go.empty()) GTEST_SKIP() << "Go test files missing";
  ExpectDetected(go, dir);
}

// Content that only looks like these formats, and the few bytes each test needs.
TEST(GIFBMPPXMDetection, NearMisses) {
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  // Files from our own writers serve as raw material for the cuts below. A GIF's signature and
  // screen descriptor take 13 bytes and a BMP's file header 14; a stream of just that length is
  // refused, and for the BMP a single further byte is enough.
  const Bytes gif = Saved(2, [](TIOParamsVals&) {}), bmp = Saved(5, [](TIOParamsVals&) {});
  const struct {
    const char* What;
    Bytes Content;
    int32_t Type;
  } cases[] = {
      {"GIF signature, any version bytes", Bytes{'G', 'I', 'F', '0', '0', 'z', 16, 0, 16, 0, 0, 0, 0, 0}, 2},
      {"gif in lower case", Bytes{'g', 'i', 'f', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, 0}, 0},
      {"GIF header cut to 13 bytes", Bytes(gif.begin(), gif.begin() + 13), 0},
      {"BMP cut to its 14-byte file header", Bytes(bmp.begin(), bmp.begin() + 14), 0},
      {"BMP file header and one byte", Bytes(bmp.begin(), bmp.begin() + 15), 5},
      {"MB instead of BM", [&] { Bytes b = bmp; std::swap(b[0], b[1]); return b; }(), 0},
      {"comments before and between every header token", text("# one\nP5 #two\n3\n#three\n2 # four\n255\nabcdef"), 12},
      {"bit map needs no maximum", text("P1\n3 2\n"), 12},
      {"P6 followed at once by a digit", text("P63 2 255\n"), 0},
      {"P7 (PAM)", text("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), 0},
      {"zero height", text("P5 3 0 255\n"), 0},
      {"width not a number", text("P5 three 2 255\n"), 0},
      {"lower-case magic", text("p5 3 2 255\n"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryStream s(c.Content);
    EXPECT_EQ(IEDetectStreamFormat(s), c.Type);
    EXPECT_EQ(s.Position(), 0);
  }
}

// A wireless bitmap has no content test: it loads by its extension only.
TEST(GIFBMPPXMDetection, WBMPGoesByExtension) {
  TempDir dir;
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(16, 3, ie1g);
  io.WorkingBitmap()->Fill(1);
  const std::string path = dir.File("picture.wbmp"), renamed = dir.File("picture.bin");
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
  const Bytes content = ReadBytes(path);
  TMemoryStream s(content);
  EXPECT_EQ(IEDetectStreamFormat(s), 0);
  // Even with the fitting extension the checked detection answers 0, since there is no content
  // match for the extension to agree with.
  EXPECT_EQ(IEDetectFileFormat(path, true), 0);
  TIEImageIO byExtension;
  // The automatic load gets past that 0 by falling back on the extension. The same bytes named
  // picture.bin offer neither content nor extension to go by, so that load has to abort.
  byExtension.LoadFromFileAuto(path);
  EXPECT_FALSE(byExtension.Aborting);
  EXPECT_EQ(byExtension.Params.FILETYPE, 16);
  EXPECT_EQ(byExtension.WorkingBitmap()->GetWidth(), 16);
  WriteBytes(renamed, content);
  TIEImageIO unknown;
  unknown.LoadFromFileAuto(renamed);
  EXPECT_TRUE(unknown.Aborting);
}

}  // namespace

}  // namespace io_detect_gifbmppxm_test
