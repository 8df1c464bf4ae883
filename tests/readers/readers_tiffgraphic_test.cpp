// The TIFF and EPS graphics and the JPEG-in-TIFF decoder against files made
// by libtiff's tools and ImageMagick, read back by ImageMagick; hand-made
// files for the forms no tool writes and for damaged ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <filesystem>

#include "ieimage/io/ielog.h"
#include "readers/formatlist.h"
#include "readers/jpegtiffdecoder.h"
#include "readers/tiffgraphic.h"
#include "graphicpixels.h"
#include "readers_fixtures.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_tiffgraphic_test {

namespace {

using Bytes = std::vector<uint8_t>;
using readers_test::MaxDifference;
using readers_test::OracleRGB;
using readers_test::WriteBytes;

// Gives the text of the Exception that f raises, or "" when f raises none, so comparing it with an
// expected message also fails when nothing was raised. Exceptions of other types pass through to
// the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

// A TIFF file built entry by entry: header, directory, the values that do
// not fit their field, then the image data (StripOffsets count from there).
struct TiffBuilder {
  // Values are held as 32 bits whatever the type; Build cuts each to the type's size, 2 bytes for
  // type 3, 4 for types 4 and 5, and 1 for the others.
  struct Entry {
    uint16_t Tag, Type;
    std::vector<uint32_t> Values;  // rationals: numerator, denominator pairs
  };
  // Chooses the byte order of the header, the directory and its values. Data is appended as it
  // stands, so samples wider than a byte must already be in the right order.
  bool MM = false;
  Bytes Data;
  // Written in the order added. TIFF wants ascending tags and Build does not sort, so a test that
  // adds a tag has to keep the order itself.
  std::vector<Entry> Entries;

  void Add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) { Entries.push_back({tag, type, values}); }
  // Appends the low size bytes of v in the file's order: 42 in 2 bytes is 42, 0 for "II" and 0, 42
  // for "MM".
  void Put(Bytes& b, uint32_t v, int size) const {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * (MM ? size - 1 - i : i))));
  }
  // Works in two passes. The first turns the values into bytes and adds up the space of those that
  // do not fit in an entry, which fixes where the image data start; the second writes the entries
  // with the offsets now known.
  Bytes Build() const {
    Bytes file = {static_cast<uint8_t>(MM ? 'M' : 'I'), static_cast<uint8_t>(MM ? 'M' : 'I')};
    Put(file, 42, 2);
    Put(file, 8, 4);
    // Header 8, entry count 2, 12 for each entry, next-directory offset 4. The nine entries of
    // AddStripImage give 8 + 2 + 108 + 4 = 122.
    const uint32_t extraAt = 8 + 2 + 12 * static_cast<uint32_t>(Entries.size()) + 4;
    // The values first, to know where the data begin.
    std::vector<Bytes> values;
    size_t extraSize = 0;
    for (const Entry& e : Entries) {
      Bytes v;
      for (uint32_t x : e.Values) Put(v, x, e.Type == 3 ? 2 : e.Type == 4 || e.Type == 5 ? 4 : 1);
      // An odd length is rounded up so that the next value starts on an even offset. The second
      // pass pads in the same way; if the two differed, dataAt would point beside the data.
      if (v.size() > 4) extraSize += v.size() + v.size() % 2;
      values.push_back(v);
    }
    const uint32_t dataAt = extraAt + static_cast<uint32_t>(extraSize);
    Bytes extra;
    Put(file, static_cast<uint32_t>(Entries.size()), 2);
    for (size_t i = 0; i < Entries.size(); ++i) {
      const Entry& e = Entries[i];
      Bytes v = values[i];
      // Strip offsets are given relative to Data and are moved here by dataAt. Their byte length
      // stays the same for types 3 and 4, so the sizes summed in the first pass still hold.
      if (e.Tag == 273) {
        v.clear();
        for (uint32_t x : e.Values) Put(v, x + dataAt, e.Type == 3 ? 2 : 4);
      }
      Put(file, e.Tag, 2);
      Put(file, e.Type, 2);
      // A rational takes two of the 32-bit values but counts as one, so {300, 1} is written with
      // count 1.
      Put(file, static_cast<uint32_t>(e.Type == 5 ? e.Values.size() / 2 : e.Values.size()), 4);
      // Up to 4 bytes stand in the entry itself; anything longer goes to the extra area, and the
      // entry holds its offset.
      if (v.size() > 4) {
        Put(file, extraAt + static_cast<uint32_t>(extra.size()), 4);
        extra.insert(extra.end(), v.begin(), v.end());
        if (extra.size() % 2) extra.push_back(0);
      } else {
        // Short values sit at the start of the field in both byte orders, with zeros after them.
        v.resize(4, 0);
        file.insert(file.end(), v.begin(), v.end());
      }
    }
    // A next-directory offset of 0 ends the chain.
    Put(file, 0, 4);
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), Data.begin(), Data.end());
    return file;
  }
};

// A w x h picture of one strip: the whole of b.Data.
void AddStripImage(TiffBuilder& b, uint32_t w, uint32_t h, uint32_t bits, uint32_t samples, uint32_t photometric) {
  // Tags are added in ascending order. Data must be filled before the call, because the byte count
  // (279) is taken from its size here. Tests with several strips replace 273, 278 and 279 through
  // SetTag afterwards.
  b.Add(256, 4, {w});
  b.Add(257, 4, {h});
  // One value for each sample: with three samples these are 6 bytes, so Build puts them in the
  // extra area.
  b.Add(258, 3, std::vector<uint32_t>(samples, bits));
  b.Add(259, 3, {1});
  b.Add(262, 3, {photometric});
  b.Add(273, 4, {0});
  b.Add(277, 3, {samples});
  b.Add(278, 4, {h});
  b.Add(279, 4, {static_cast<uint32_t>(b.Data.size())});
}

// Replaces the tag where it stands, which keeps the order of the directory, or appends it at the
// end when it is not there yet.
void SetTag(TiffBuilder& b, uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
  for (auto& e : b.Entries)
    if (e.Tag == tag) {
      e.Type = type;
      e.Values = std::move(values);
      return;
    }
  b.Add(tag, type, std::move(values));
}

// Patches the value field of a tag in the first directory of an "II" file.
void PatchTag(Bytes& file, uint16_t tag, uint32_t value) {
  // The last byte is widened to unsigned first, so a value of 80h or more is not shifted into the
  // sign bit of an int.
  const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | uint32_t{file[7]} << 24;
  const int count = file[ifd] | file[ifd + 1] << 8;
  for (int i = 0; i < count; ++i) {
    uint8_t* e = file.data() + ifd + 2 + 12 * i;
    if ((e[0] | e[1] << 8) != tag) continue;
    const int type = e[2] | e[3] << 8;
    // The field is overwritten as the value itself, so the tag must hold a single value. With
    // several values that do not fit in 4 bytes the field is an offset, and this would change the
    // offset instead.
    e[8] = static_cast<uint8_t>(value), e[9] = static_cast<uint8_t>(value >> 8);
    // A type 3 value has just the two bytes already written; the upper half matters for type 4.
    if (type == 4) e[10] = static_cast<uint8_t>(value >> 16), e[11] = static_cast<uint8_t>(value >> 24);
    return;
  }
  // FAIL returns from this function alone. The test is marked as failed but goes on with the
  // unpatched file.
  FAIL() << "tag " << tag << " not found";
}

// Loads from a stream made for this call, so no read position carries over from an earlier load. G
// is deduced from the argument, which lets the EPS tests use it too, and what the graphic raises
// goes on to the caller.
template <class G = TTIFFGraphic> void LoadBytes(G& graphic, const Bytes& bytes) {
  TMemoryStream s(bytes);
  graphic.LoadFromStream(s);
}

// The forms made by the tools, each with the oracle's tolerance.
struct FormCase {
  const char* Name;
  std::string Command;  // writes x.tif
  // The largest difference allowed in one colour byte: 0 for the lossless 8-bit forms, 1 where 16
  // bits or CMYK are brought to 8-bit RGB and for gray JPEG, 2 for colour JPEG.
  int Tolerance;
};

const std::vector<FormCase>& FormCases() {
  // Built at the first call, so MadeFiles can use the list while building its own. The position of
  // a case in the list is the number in its file name.
  static const std::vector<FormCase> cases = {
      {"RGB uncompressed", "cp rgb.tif x.tif", 0},
      {"RGB high byte first", "convert c.ppm -endian MSB -compress none x.tif", 0},
      {"RGB PackBits, strips of 3 rows", "tiffcp -c packbits -r 3 rgb.tif x.tif", 0},
      {"RGB deflate", "tiffcp -c zip rgb.tif x.tif", 0},
      {"RGB deflate with differencing, strips of 4 rows", "tiffcp -c zip:2 -r 4 rgb.tif x.tif", 0},
      {"RGB separate planes", "tiffcp -p separate rgb.tif x.tif", 0},
      {"RGB separate planes, deflate with differencing", "tiffcp -p separate -c zip:2 -r 5 rgb.tif x.tif", 0},
      {"RGB 16 bits", "cp rgb16.tif x.tif", 1},
      {"RGB 16 bits deflate with differencing", "tiffcp -c zip:2 rgb16.tif x.tif", 1},
      {"RGB 16 bits high byte first, differencing", "tiffcp -c zip:2 rgb16mm.tif x.tif", 1},
      {"RGB 16 bits separate planes, differencing",
       "convert rgb16mm.tif -interlace plane -compress zip -define tiff:predictor=2 x.tif", 1},
      {"RGBA", "cp rgba.tif x.tif", 0},
      {"RGBA deflate with differencing", "convert c.ppm -alpha set -channel A -fx 'j/h' +channel -compress zip "
                                         "-define tiff:predictor=2 x.tif", 0},
      {"gray", "cp gray.tif x.tif", 0},
      {"gray deflate with differencing", "tiffcp -c zip:2 gray.tif x.tif", 0},
      {"gray 16 bits high byte first, PackBits", "tiffcp -c packbits gray16mm.tif x.tif", 1},
      {"gray with alpha, differencing", "convert g.pgm -alpha set -channel A -fx 'i/w' +channel -compress zip "
                                        "-define tiff:predictor=2 x.tif", 0},
      {"gray 4 bits", "convert g.pgm -depth 4 -compress none x.tif", 0},
      {"gray 2 bits", "convert g.pgm -depth 2 -compress none x.tif", 0},
      {"palette 8 bits", "convert c.ppm -colors 40 -type palette -compress none x.tif", 0},
      {"palette 4 bits", "convert c.ppm -colors 9 -type palette -depth 4 -compress none x.tif", 0},
      {"CMYK", "convert c.ppm -colorspace CMYK -compress none x.tif", 1},
      {"YCbCr JPEG", "tiffcp -c jpeg -r 16 rgb.tif x.tif", 2},
      {"RGB JPEG", "tiffcp -c jpeg:r rgb.tif x.tif", 2},
      {"gray JPEG, strips of 8 rows", "tiffcp -c jpeg -r 8 gray.tif x.tif", 1},
      {"bilevel min-is-black", "cp mb.tif x.tif", 0},
      {"bilevel min-is-white PackBits", "tiffcp -c packbits mw.tif x.tif", 0},
      {"fax G3 min-is-black", "tiffcp -c g3:1d mb.tif x.tif", 0},
      {"fax G3 min-is-white", "tiffcp -c g3:1d mw.tif x.tif", 0},
      {"fax G3 bits reversed", "tiffcp -c g3:1d -f lsb2msb mw.tif x.tif", 0},
      {"fax G3 with end-of-line padding", "tiffcp -c g3:1d:fill -r 3 mw.tif x.tif", 0},
  };
  return cases;
}

// The files the tests make, each with the files it is made from; "x.tif"
// in a command is the file's own name.
struct MadeFile {
  std::string Name, Command;
  // Must name each made file the command reads, since Commands schedules nothing else; a missing
  // name shows up as a command that cannot find its input.
  std::vector<std::string> Sources;
};

const std::vector<MadeFile>& MadeFiles() {
  static const std::vector<MadeFile> files = [] {
    std::vector<MadeFile> f = {
        {"c.ppm", "convert -size 37x11 gradient:'#ff8000'-'#0040c0' -depth 8 x.tif", {}},
        {"g.pgm", "convert c.ppm -colorspace gray x.tif", {"c.ppm"}},
        {"m.pbm", "convert c.ppm -monochrome x.tif", {"c.ppm"}},
        {"rgb.tif", "convert c.ppm -compress none x.tif", {"c.ppm"}},
        {"gray.tif", "convert g.pgm -compress none x.tif", {"g.pgm"}},
        {"mb.tif", "convert m.pbm -compress none x.tif", {"m.pbm"}},
        {"mw.tif", "convert m.pbm -define quantum:polarity=min-is-white -compress none x.tif", {"m.pbm"}},
        {"rgb16.tif", "convert c.ppm -depth 16 -compress none x.tif", {"c.ppm"}},
        {"rgb16mm.tif", "convert c.ppm -depth 16 -endian MSB -compress none x.tif", {"c.ppm"}},
        {"gray16mm.tif", "convert g.pgm -depth 16 -endian MSB -compress none x.tif", {"g.pgm"}},
        {"rgba.tif", "convert c.ppm -alpha set -channel A -fx 'i/w' +channel -compress none x.tif", {"c.ppm"}},
        {"jpeg.tif", "tiffcp -c jpeg rgb.tif x.tif", {"rgb.tif"}},
        {"grayjpeg.tif", "tiffcp -c jpeg gray.tif x.tif", {"gray.tif"}},
        {"lzw.tif", "tiffcp -c lzw rgb.tif x.tif", {"rgb.tif"}},
        {"g4.tif", "tiffcp -c g4 mb.tif x.tif", {"mb.tif"}},
        {"g32d.tif", "tiffcp -c g3:2d mb.tif x.tif", {"mb.tif"}},
        {"tiled.tif", "tiffcp -t -w 16 -l 16 rgb.tif x.tif", {"rgb.tif"}},
        {"zip16.tif", "tiffcp -c zip:2 -r 3 rgb16mm.tif x.tif", {"rgb16mm.tif"}},
        {"jpeg16.tif", "tiffcp -c jpeg -r 16 rgb.tif x.tif", {"rgb.tif"}},
        {"g3r2.tif", "tiffcp -c g3:1d -r 2 mw.tif x.tif", {"mw.tif"}},
        {"zip2.tif", "tiffcp -c zip:2 rgb.tif x.tif", {"rgb.tif"}},
        {"rgb.rgb", "convert rgb.tif -depth 8 rgb:x.tif", {"rgb.tif"}},
    };
    // The forms: made from every base file.
    std::vector<std::string> bases;
    // Positions 3 to 10 are rgb.tif to rgba.tif, the uncompressed TIFF files. A row inserted or
    // moved above jpeg.tif shifts this range, and the bounds have to follow.
    for (size_t i = 3; i <= 10; ++i) bases.push_back(f[i].Name);
    // Some forms are converted straight from these two. m.pbm need not be listed, as it comes in
    // as a source of mb.tif and mw.tif.
    bases.insert(bases.end(), {"c.ppm", "g.pgm"});
    for (size_t i = 0; i < FormCases().size(); ++i)
      f.push_back({"form" + std::to_string(i) + ".tif", FormCases()[i].Command, bases});
    return f;
  }();
  return files;
}

// Has to give the same name that MadeFiles builds for case i, or Commands takes it for a file the
// test writes itself.
std::string FormFile(size_t i) { return "form" + std::to_string(i) + ".tif"; }

// Files are made when a test first asks for them, in the suite's folder.
class TIFFGraphicTools : public ::testing::Test {
protected:
  // Runs once before the first test of the suite, so files made by one test serve the later ones.
  static void SetUpTestSuite() {
    Folder = new TempDir;
    Planned.clear();  // a new folder holds none of them
  }
  static void TearDownTestSuite() {
    delete Folder;
    Folder = nullptr;
  }
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the bodies can rely on both
    // tools.
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  }
  // The commands that make the file and what it is made from (none when it
  // is there or is not one of MadeFiles).
  static std::string Commands(const std::string& name) {
    // A name is noted as planned when its command is handed out, before anything has run. This
    // keeps a source shared by many files, such as c.ppm, from being made twice in one script. The
    // caller must therefore pass the result to Make: if it is dropped, later calls return nothing
    // and the file is never made.
    if (std::filesystem::exists(Folder->File(name)) || !Planned.insert(name).second) return "";
    for (const MadeFile& f : MadeFiles()) {
      if (f.Name != name) continue;
      std::string script;
      // Sources come first, each with its own sources before it. For rgb.tif on a new folder the
      // result is the command for c.ppm, then the one for rgb.tif.
      for (const std::string& source : f.Sources) script += Commands(source);
      std::string command = f.Command;
      // Replaces the first "x.tif", 5 characters, with the real name. A command without it would
      // make replace throw, since find then returns npos.
      command.replace(command.find("x.tif"), 5, name);
      // Each command is led by " && ", so pieces can be joined in any number, and a failing
      // command stops those after it.
      return script + " && " + command;
    }
    return "";  // a file the test writes itself
  }
  static void Make(const std::string& script) {
    if (script.empty()) return;
    // The commands use bare file names, hence the cd; "true" gives the leading " && " of the
    // script something to follow. A failed ASSERT leaves Make alone, so File still returns its
    // path and the test goes on to fail at the load.
    ASSERT_TRUE(Succeeds("cd '" + Folder->File("") + "' && true" + script)) << script;
  }
  // Returns the path of a file, making it first if it is one of MadeFiles. For other names, such
  // as log.txt, it gives the path and runs nothing.
  static std::string File(const std::string& name) {
    Make(Commands(name));
    return Folder->File(name);
  }
  static inline TempDir* Folder = nullptr;
  // Names whose commands were handed out since the folder was made, whether or not they have run
  // yet.
  static inline std::set<std::string> Planned;
};

TEST_F(TIFFGraphicTools, FormsReadAsImageMagickReadsThem) {
  // All forms made, then read by ImageMagick in one run ("formN.rgb").
  std::string script, oracle = " && convert";
  for (size_t i = 0; i < FormCases().size(); ++i) {
    script += Commands(FormFile(i));
    // Each form is read, written as raw RGB and then dropped by +delete, so the next one is alone
    // in the image list when it is written.
    oracle += " " + FormFile(i) + " -depth 8 -write rgb:form" + std::to_string(i) + ".rgb +delete";
  }
  // After the last +delete the list is empty; xc:none with null: gives convert an image to end on
  // and writes no file.
  Make(script + oracle + " xc:none null:");
  for (size_t i = 0; i < FormCases().size(); ++i) {
    const FormCase& c = FormCases()[i];
    SCOPED_TRACE(c.Name);
    TTIFFGraphic graphic;
    // The forms are there by now, so File only returns the path. If a command failed, the load
    // raises here under the name of the case.
    ASSERT_NO_THROW(graphic.LoadFromFile(File(FormFile(i))));
    // All forms go back to c.ppm, which is 37 x 11.
    EXPECT_EQ(graphic.Width(), 37);
    EXPECT_EQ(graphic.Height(), 11);
    EXPECT_LE(MaxDifference(RGBOf(graphic), ReadWholeFile<Bytes>(Folder->File("form" + std::to_string(i) + ".rgb"))),
              c.Tolerance);
  }
}

TEST_F(TIFFGraphicTools, GrayJPEGStaysGrayAndAlphaIsKept) {
  TTIFFGraphic gray;
  gray.LoadFromFile(File("grayjpeg.tif"));
  // One-component JPEG data must stay at one byte a pixel and not be widened to colour.
  EXPECT_EQ(gray.Bitmap().PixelFormat(), pf8bit);
  TTIFFGraphic rgba;
  rgba.LoadFromFile(File("rgba.tif"));
  // An ASSERT, because the loop below steps through the row by 4 bytes a pixel and would read
  // wrong places in any other format.
  ASSERT_EQ(rgba.Bitmap().PixelFormat(), pf32bit);
  const std::string alpha = RunOutput("convert '" + File("rgba.tif") + "' -alpha extract -depth 8 gray:-");
  // The gray: output is one byte a pixel without padding, so row 5 starts at 5 * 37 = 185. Alpha
  // was made as i/w and changes along the row, so one row is enough to show a shift.
  for (int x = 0; x < 37; ++x) EXPECT_EQ(rgba.Bitmap().Scanline(5)[4 * x + 3], static_cast<uint8_t>(alpha[5 * 37 + x]));
}

TEST_F(TIFFGraphicTools, RefusedForms) {
  const std::string compression = "Cannot load image. The compression scheme is not supported for TIF/TIFF files.";
  struct Case {
    const char* Name;
    std::string File, Message;
  } cases[] = {
      {"LZW", "lzw.tif", compression},
      {"fax G4", "g4.tif", compression},
      {"two-dimensional fax G3", "g32d.tif", compression},
      {"tiled", "tiled.tif", "Cannot load image. Tiled images are not supported for TIF/TIFF files."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTIFFGraphic graphic;
    // The whole text is compared, so being refused for a different reason fails too, as does a
    // load that succeeds.
    EXPECT_EQ(Message([&] { graphic.LoadFromFile(File(c.File)); }), c.Message);
  }
}

TEST_F(TIFFGraphicTools, TruncatedJPEGStripIsCompletedAndLogged) {
  Bytes file = ReadWholeFile<Bytes>(File("jpeg.tif"));
  TTIFFGraphic graphic;
  // The strip cut to its first 60 bytes.
  PatchTag(file, 279, 60);
  // A global setting, so it is emptied right after the load; otherwise later tests would go on
  // logging into this folder.
  IELogFileName = File("log.txt");
  EXPECT_NO_THROW(LoadBytes(graphic, file));
  IELogFileName.clear();
  EXPECT_NE(RunOutput("cat '" + File("log.txt") + "'").find("JPEG decompression error. Unexpected end of input."),
            std::string::npos);
  EXPECT_EQ(graphic.Width(), 37);

  // A strip whose size differs from the image's.
  Bytes wider = ReadWholeFile<Bytes>(File("jpeg.tif"));
  // The directory now says 38 columns while the JPEG frame still says 37.
  PatchTag(wider, 256, 38);
  EXPECT_EQ(Message([&] { LoadBytes(graphic, wider); }), "Improper JPEG strip/tile size.");
}

// A JPEG strip whose frame disagrees with the directory is refused with the
// disagreement: its sample precision (the directory of the gray file says
// 16 bits, the strip holds 8), or its size.
TEST_F(TIFFGraphicTools, StripsThatDisagreeWithTheDirectoryAreRefused) {
  const struct {
    const char* File;
    uint16_t Tag;
    uint32_t Value;
    const char* Message;
  } cases[] = {
      {"grayjpeg.tif", 258, 16, "Improper JPEG data precision."},
      {"grayjpeg.tif", 256, 36, "Improper JPEG strip/tile size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Tag) + " " + std::to_string(c.Value));
    // Read afresh for each case, so one patch does not add to another.
    Bytes file = ReadWholeFile<Bytes>(File(c.File));
    PatchTag(file, c.Tag, c.Value);
    TTIFFGraphic graphic;
    EXPECT_EQ(Message([&] { LoadBytes(graphic, file); }), c.Message);
  }
}

// Every prefix and a spread of single-byte changes of three files: each
// raises a message that says why, or shows a picture; a cut copy shows the
// whole picture (what it lost was not needed) or none, never a part of it
// or another one.
TEST_F(TIFFGraphicTools, DamagedCopiesShowThePictureOrSayWhy) {
  for (const char* name : {"zip16.tif", "jpeg16.tif", "g3r2.tif"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadWholeFile<Bytes>(File(name));
    TTIFFGraphic whole;
    LoadBytes(whole, file);
    const Bytes pixels = RGBOf(whole);
    // Makes sure the reference itself is a full picture before the cut copies are measured against
    // it.
    ASSERT_EQ(pixels.size(), size_t(whole.Width()) * whole.Height() * 3);
    // Starts with the empty file and tries each length up to 16, then in growing steps: 2 at 16,
    // 11 at 160. This keeps the number of loads small for a long file.
    for (size_t n = 0; n < file.size(); n += 1 + n / 16) {
      TTIFFGraphic graphic;
      bool raised = false;
      try {
        LoadBytes(graphic, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
      } catch (const Exception& e) {
        // Only Exception is caught; anything else that escapes from the reader fails the test.
        raised = true;
        EXPECT_NE(std::string(e.what()), "") << "cut at " << n;
      }
      if (!raised) {
        ASSERT_EQ(graphic.Width(), whole.Width()) << "cut at " << n;
        ASSERT_EQ(graphic.Height(), whole.Height()) << "cut at " << n;
        EXPECT_EQ(RGBOf(graphic), pixels) << "cut at " << n;
      }
    }
    // The first 32 bytes are each changed, then the steps widen. The pictures are not compared,
    // since a changed sample byte may rightly give another picture; only an empty message or a
    // foreign exception fails.
    for (size_t i = 0; i < file.size(); i += 1 + i / 32)
      for (uint8_t v : {0x00, 0xFF, 0x7F}) {
        Bytes changed = file;
        changed[i] = v;
        TTIFFGraphic graphic;
        try {
          LoadBytes(graphic, changed);
        } catch (const Exception& e) {
          EXPECT_NE(std::string(e.what()), "") << "byte " << i;
        }
      }
  }
}

TEST(TIFFGraphic, SubsampledYCbCrIsUpsampled) {
  // ImageMagick does not upsample such files: libtiff's RGBA reading is the oracle.
  if (!HaveTool("convert") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "ImageMagick or libtiff-tools missing";
  TempDir dir;
  // 5 x 3 pixels in units of 2 x 2 and 2 x 1: 3 units a row.
  for (const bool mm : {false, true})
    for (const uint32_t v : {2u, 1u}) {
      SCOPED_TRACE(std::to_string(v) + (mm ? " MM" : " II"));
      TiffBuilder b;
      b.MM = mm;
      // Both counts round up: 5 columns need 3 units of 2, and 3 rows need 2 rows of units when v
      // is 2, or 3 when v is 1.
      const uint32_t w = 5, h = 3, units = 3, unitRows = (h + v - 1) / v;
      for (uint32_t u = 0; u < units * unitRows; ++u) {
        // A unit is its 2 * v luma bytes followed by one byte of each chroma. Both forms come to
        // 36 bytes: 6 units of 6, or 9 units of 4. The largest values, 185 for luma and 204 for
        // chroma, stay within a byte.
        for (uint32_t k = 0; k < 2 * v; ++k) b.Data.push_back(static_cast<uint8_t>(40 + 17 * u + 9 * k));
        b.Data.push_back(static_cast<uint8_t>(100 + 13 * u));
        b.Data.push_back(static_cast<uint8_t>(170 - 11 * u));
      }
      AddStripImage(b, w, h, 8, 3, 6);
      // They fill the 4 bytes exactly, so they are stored in the entry in either byte order and
      // are not reached through an offset.
      b.Add(530, 3, {2, v});  // two 16-bit values in the value field
      const Bytes file = b.Build();
      TTIFFGraphic graphic;
      LoadBytes(graphic, file);
      EXPECT_EQ(graphic.ImageProperties().ChromaSubsampling, (Bytes{2, static_cast<uint8_t>(v)}));
      WriteBytes(dir.File("y.tif"), file);
      // With -n the output has no alpha channel, so only colours are left to compare.
      ASSERT_TRUE(Succeeds("tiff2rgba -n '" + dir.File("y.tif") + "' '" + dir.File("z.tif") + "'"));
      EXPECT_LE(MaxDifference(RGBOf(graphic), OracleRGB(dir.File("z.tif"))), 2);
    }
}

TEST(TIFFGraphic, HeaderValues) {
  TiffBuilder b;
  b.Data = Bytes(6 * 4, 0x55);
  AddStripImage(b, 6, 4, 8, 1, 1);
  // 300/1 and 600/2 are both 300, and unit 3 is the centimetre: 300 * 2.54 = 762 dots an inch.
  // Using the numerator alone would give 1524 for the second.
  b.Add(282, 5, {300, 1});
  b.Add(283, 5, {600, 2});
  b.Add(296, 3, {3});
  // More strips than rows-per-strip values: the last value serves the rest.
  SetTag(b, 273, 4, {0, 12, 18});
  // The strips hold 2, 1 and 1 rows of 6 bytes, which adds up to the height of 4; the third strip
  // has no value of its own and takes the 1 before it.
  SetTag(b, 278, 4, {2, 1});
  SetTag(b, 279, 4, {12, 6, 6});
  TTIFFGraphic graphic;
  LoadBytes(graphic, b.Build());
  EXPECT_NEAR(graphic.ImageProperties().DpiX, 762.0, 0.01);
  EXPECT_NEAR(graphic.ImageProperties().DpiY, 762.0, 0.01);
  EXPECT_EQ(graphic.Height(), 4);
  EXPECT_EQ(RGBOf(graphic), Bytes(6 * 4 * 3, 0x55));

  // Photometric 0 with 1 bit: 0 is white. A short last strip is read at its
  // byte count where it ends the file.
  TiffBuilder m;
  // One byte a row: 0Fh and F0h make the first strip, 3Ch the second, which has 1 row although the
  // rows-per-strip value is 2.
  m.Data = {0x0F, 0xF0, 0x3C};
  AddStripImage(m, 8, 3, 1, 1, 0);
  SetTag(m, 278, 4, {2});
  SetTag(m, 273, 4, {0, 2});
  SetTag(m, 279, 4, {2, 1});
  LoadBytes(graphic, m.Build());
  const Bytes rgb = RGBOf(graphic);
  EXPECT_EQ(rgb[0], 255);        // row 0, pixel 0: bit 0
  EXPECT_EQ(rgb[3 * 7], 0);      // row 0, pixel 7: bit 1
  // Index 17 is row 2, pixel 1. 3Ch is 00111100 in bits, so pixel 1 is 0 and white, and pixel 2 is
  // 1 and black.
  EXPECT_EQ(rgb[3 * 17], 255);   // row 2, from the last strip: 0x3C
  EXPECT_EQ(rgb[3 * 18], 0);
}

TEST(TIFFGraphic, ThunderScanStrips) {
  // No tool writes ThunderScan: a raw pixel 5 and three deltas of +1 give
  // 5, 6, 7, 8, which libtiff's own decoding (tiffcp -c none) confirms.
  TiffBuilder b;
  // The top two bits of a byte are the code. C5h is 11 and 000101, a raw 5; 55h is 01 and then
  // three 2-bit deltas of 01, each +1. In row 2, 57h ends in 11, which is -1, so the row is 1, 2,
  // 3, 2.
  b.Data = {0xC5, 0x55, 0xC1, 0x57};  // row 2: raw 1, deltas +1, +1, -1
  AddStripImage(b, 4, 2, 4, 1, 1);
  SetTag(b, 259, 3, {32809});
  const Bytes file = b.Build();
  TTIFFGraphic graphic;
  LoadBytes(graphic, file);
  // A 4-bit gray value becomes 8 bits by multiplying by 17: 5 gives 85 and 8 gives 136.
  const Bytes expected = {85, 102, 119, 136, 17, 34, 51, 34};
  Bytes gray;
  const Bytes rgb = RGBOf(graphic);
  for (size_t i = 0; i < rgb.size(); i += 3) gray.push_back(rgb[i]);
  EXPECT_EQ(gray, expected);
  if (HaveTool("tiffcp") && HaveTool("convert")) {
    TempDir dir;
    WriteBytes(dir.File("t.tif"), file);
    // tiffcp decodes the strips and stores them plain, so convert only has to read an uncompressed
    // file.
    ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && tiffcp -c none t.tif u.tif"));
    const std::string oracle = RunOutput("convert '" + dir.File("u.tif") + "' -depth 8 gray:-");
    EXPECT_EQ(Bytes(oracle.begin(), oracle.end()), expected);
  }
}

TEST(TIFFGraphic, DirectoryWalkIsBounded) {
  TiffBuilder b;
  b.Data = Bytes(4, 9);
  AddStripImage(b, 2, 2, 8, 1, 1);
  Bytes file = b.Build();
  // The next-directory offset pointing at the directory itself.
  const size_t next = 8 + 2 + 12 * b.Entries.size();
  file[next] = 8;
  TTIFFGraphic graphic;
  TMemoryStream s(file);
  EXPECT_TRUE(graphic.ReadImageProperties(s, 0));
  s.Position(0);
  // Directory 1 would be directory 0 over again, so it is refused; asking for number 5 must also
  // come back with false and not go round for ever.
  EXPECT_FALSE(graphic.ReadImageProperties(s, 1));
  s.Position(0);
  EXPECT_FALSE(graphic.ReadImageProperties(s, 5));
  s.Position(0);
  // The looped chain does not stop the first picture from being recognised.
  EXPECT_TRUE(graphic.CanLoadStream(s));
}

TEST(TIFFGraphic, DamagedStructuresRaise) {
  // An intact 4 x 4 RGB file with 48 bytes of data. Each case gets a new copy and changes it
  // before Build, so offsets and counts outside the damage stay consistent.
  const auto base = [] {
    TiffBuilder b;
    b.Data = Bytes(4 * 4 * 3, 7);
    AddStripImage(b, 4, 4, 8, 3, 2);
    return b;
  };
  struct Case {
    const char* Name;
    std::function<void(TiffBuilder&)> Damage;
  } cases[] = {
      {"strip offset beyond the file", [](TiffBuilder& b) { SetTag(b, 273, 4, {100000}); }},
      {"compressed strip beyond the file", [](TiffBuilder& b) { SetTag(b, 259, 3, {8}), SetTag(b, 279, 4, {100000}); }},
      {"no strip offsets", [](TiffBuilder& b) { std::erase_if(b.Entries, [](auto& e) { return e.Tag == 273; }); }},
      {"a huge width", [](TiffBuilder& b) { SetTag(b, 256, 4, {1u << 30}); }},
      {"a huge size within the pixel limit", [](TiffBuilder& b) { SetTag(b, 256, 4, {16000}), SetTag(b, 257, 4, {16000}); }},
      {"width 0", [](TiffBuilder& b) { SetTag(b, 256, 4, {0}); }},
      {"seven samples", [](TiffBuilder& b) { SetTag(b, 277, 3, {7}); }},
      {"12 bits a sample", [](TiffBuilder& b) { SetTag(b, 258, 3, {12, 12, 12}); }},
      {"palette without a colour map", [](TiffBuilder& b) { SetTag(b, 262, 3, {3}), SetTag(b, 277, 3, {1}); }},
      {"unknown photometric", [](TiffBuilder& b) { SetTag(b, 262, 3, {4}); }},
      {"deflate without byte counts",
       [](TiffBuilder& b) {
         SetTag(b, 259, 3, {8});
         // An uncompressed strip's length follows from its rows and width, but a deflated one's
         // does not, so the missing count has to be an error here.
         std::erase_if(b.Entries, [](auto& e) { return e.Tag == 279; });
       }},
      {"floating point differencing", [](TiffBuilder& b) { SetTag(b, 259, 3, {8}), SetTag(b, 317, 3, {3}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TiffBuilder b = base();
    c.Damage(b);
    TTIFFGraphic graphic;
    // The cases fail in different places, so only the common base class is asked for.
    EXPECT_THROW(LoadBytes(graphic, b.Build()), Exception);
  }
  // PackBits data that cannot fill the size (a byte repeats at most 128
  // times in two) are refused before anything is made: 16000 x 16000 gray
  // from 300 KB.
  TiffBuilder packed;
  // As PackBits, 81h means repeat the next byte 128 times, the most a pair can give. 150,000 pairs
  // make 19.2 million bytes, far short of the 256 million that the size needs.
  packed.Data = Bytes(300000, 0x81);
  AddStripImage(packed, 16000, 16000, 8, 1, 1);
  SetTag(packed, 259, 3, {32773});
  {
    TTIFFGraphic graphic;
    EXPECT_THROW(LoadBytes(graphic, packed.Build()), EInvalidGraphic);
  }
  // Counts far beyond the file are refused before anything is read.
  TiffBuilder huge = base();
  Bytes file = huge.Build();
  // Looks for the strip offsets entry by its bytes: tag 0111h and type 4, low byte first. The
  // count is at bytes 4 to 7 of the entry, so setting byte 7 to 40h turns 1 into 40000001h.
  // PatchTag cannot do this, as it changes the value field. The bound i + 8 keeps that write
  // inside the file.
  for (size_t i = 0; i + 8 <= file.size(); ++i)
    if (file[i] == 0x11 && file[i + 1] == 0x01 && file[i + 2] == 4) file[i + 7] = 0x40;  // count 0x40000001
  TTIFFGraphic graphic;
  EXPECT_THROW(LoadBytes(graphic, file), EInvalidGraphic);
  // The number after "II" must be 42, and 43 is refused as not a TIFF file.
  EXPECT_EQ(Message([&] { LoadBytes(graphic, Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0}); }),
            "Cannot load image. Invalid or unexpected TIF/TIFF image format.");
}

TEST(TIFFJPEGDecoder, TablesHoldingAnImageAreBogus) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  ASSERT_TRUE(Succeeds("convert -size 8x8 xc:red '" + dir.File("a.jpg") + "'"));
  TImageProperties properties;
  // The tables field may hold quantisation and Huffman tables but no picture. A complete JPEG file
  // stands there instead, put straight into the properties, so no TIFF file is needed.
  properties.JpegTableData = ReadWholeFile<Bytes>(dir.File("a.jpg"));
  TTIFFJPEGDecoder decoder(properties);
  EXPECT_EQ(Message([&] { decoder.DecodeInit(); }), "Bogus JPEG tables field.");
}

// EPS files with a binary header around a TIFF preview.
Bytes EPSWith(const Bytes& tiff, uint32_t tiffLength) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 37 11\nshowpage\n";
  Bytes h = {0xC5, 0xD0, 0xD3, 0xC6};
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The header is 4 bytes of signature, six 32-bit numbers and a 2-byte checksum, 30 in all, so
  // the PostScript starts at 30. The two zeros are the start and length of a metafile preview,
  // which is absent.
  put32(30), put32(static_cast<uint32_t>(ps.size())), put32(0), put32(0);
  // The TIFF follows the PostScript directly. With length 0 its start is written as 0 too, which
  // means there is no preview.
  put32(tiffLength ? 30 + static_cast<uint32_t>(ps.size()) : 0), put32(tiffLength);
  // FFFFh in the checksum field tells readers to ignore it.
  h.push_back(0xFF), h.push_back(0xFF);
  h.insert(h.end(), ps.begin(), ps.end());
  h.insert(h.end(), tiff.begin(), tiff.end());
  return h;
}

TEST_F(TIFFGraphicTools, EPSPreview) {
  const Bytes tiff = ReadWholeFile<Bytes>(File("zip2.tif"));
  TEPSGraphic eps;
  const Bytes file = EPSWith(tiff, static_cast<uint32_t>(tiff.size()));
  TMemoryStream s(file);
  EXPECT_TRUE(eps.CanLoadStream(s));
  LoadBytes(eps, file);
  // zip2.tif is a lossless copy of rgb.tif, from which rgb.rgb was written, so the preview must
  // match it exactly.
  EXPECT_EQ(RGBOf(eps), ReadWholeFile<Bytes>(File("rgb.rgb")));

  // Without a preview, and as plain PostScript: the EPS message.
  const std::string invalid = "Cannot load image. Invalid or unexpected EPS image format.";
  EXPECT_EQ(Message([&] { LoadBytes(eps, EPSWith({}, 0)); }), invalid);
  if (HaveTool("gs")) {
    // Ghostscript writes an EPS file that is PostScript from its first byte, without the binary
    // header. The doubled %% is for printf, which turns it into a single one.
    ASSERT_TRUE(Succeeds("cd '" + File("") + "' && printf '%%!PS\\n0 0 moveto 10 10 lineto stroke showpage\\n' > a.ps"
                         " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write -sOutputFile=a.eps a.ps"));
    TEPSGraphic plain;
    EXPECT_EQ(Message([&] { plain.LoadFromFile(File("a.eps")); }), invalid);
  }
  // An LZW-compressed preview raises the compression message.
  const Bytes lzw = ReadWholeFile<Bytes>(File("lzw.tif"));
  // The refusal of the preview reaches the caller with its own text and is not replaced by the EPS
  // message.
  EXPECT_EQ(Message([&] { LoadBytes(eps, EPSWith(lzw, static_cast<uint32_t>(lzw.size()))); }),
            "Cannot load image. The compression scheme is not supported for TIF/TIFF files.");
}

TEST_F(TIFFGraphicTools, RegisteredForItsExtensions) {
  ReadersStartup();
  for (const char* ext : {"tif", "tiff", "fax"})
    EXPECT_EQ(TPictureRegistry::Instance().FindClass(ext), GraphicClassOf<TTIFFGraphic>()) << ext;
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("eps"), GraphicClassOf<TEPSGraphic>());
  EXPECT_EQ(TPictureRegistry::Instance().FindDescription("tif"), "PC TIF images");
  // The copy has the same bytes under another extension, so the registry must find the TIFF class
  // through "fax" and load ordinary RGB data with it.
  ASSERT_TRUE(Succeeds("cp '" + File("rgb.tif") + "' '" + File("rgb.fax") + "'"));
  const auto picture = TPictureRegistry::Instance().LoadPicture(File("rgb.fax"));
  EXPECT_EQ(RGBOf(*picture), ReadWholeFile<Bytes>(File("rgb.rgb")));
}

}  // namespace

}  // namespace readers_tiffgraphic_test
