// The output types the image plug-ins write (JBIG, HDF, and MagickCore's
// through the decoder host) at the sizes of the writer table: each picture
// saved by file name, as the command line saves these types, and read back
// at its size by jbigkit, hdf4-tools and ImageMagick; once more at the
// largest size each writer takes, read back by netpbm, GraphicsMagick or
// ImageMagick, and by the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "hugeimages.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "pluginfolder.h"
#include "readfile.h"
#include "tempdir.h"
#include "writerchecks.h"

namespace plugin_writer_sizes_test {

namespace {

namespace fs = std::filesystem;
using namespace writerchecks;
using F = TForm;

struct TPluginRow {
  const char* Extension;  // without its dot
  TForm Form;
  TReader Reader;
  TCriteria Criteria = {};
  const char* Options = "";  // ImageMagick's for each file it reads
  // A picture of this width or more the format cannot hold: its save fails
  // and leaves no file (0: any width).
  int RefusedWidth = 0;
  // The least width ImageMagick reads back in this format, its own files too.
  int ReadWidth = 1;
  // The big table's peer ("{}" the file; a portable map on its standard
  // output) where ImageMagick is not it: netpbm's reader, a row at a time,
  // or GraphicsMagick's, several times quicker than ImageMagick's on such a
  // picture; both independent of the MagickCore coders that wrote it.
  const char* Peer = nullptr;
  // The width of the big table's picture: the widest row the writer takes,
  // at most 16000.
  int BigWidth = 16000;
};

// The test picture of each form as these formats keep it: VICAR and FITS
// files hold one plane (of gray pictures here), XBM black and white, and
// the Cineon writer's 10-bit log samples come back within one step.
// ImageMagick takes the samples of its DPX files as linear (they are ours as
// written); its PICT rows hold at most 8000 pixels or so, and it misreads
// PICT files narrower than 8 pixels, which hold their rows unpacked.
const TCriteria kNear{TAlphaKept::Exact, 40, 1};
const TPluginRow kRows[] = {
    // By form, so that the big table makes each of its pictures once.
    {.Extension = "jbg", .Form = F::BW, .Reader = TReader::Jbig, .Peer = "jbgtopbm {}"},
    {.Extension = "xbm", .Form = F::BW, .Reader = TReader::Magick, .Peer = "xbmtopbm {}"},
    {.Extension = "xpm", .Form = F::Palette, .Reader = TReader::Magick, .Peer = "gm convert {} ppm:-"},
    {.Extension = "vicar", .Form = F::Gray, .Reader = TReader::Magick, .Peer = "gm convert {} ppm:-"},
    // netpbm keeps a FITS file's rows top first, ImageMagick bottom first.
    {.Extension = "fits", .Form = F::Gray, .Reader = TReader::Magick, .Peer = "fitstopnm {} | pamflip -topbottom"},
    {.Extension = "sun", .Form = F::RGB, .Reader = TReader::Magick, .Peer = "rasttopnm {}"},
    {"pict", F::RGB, TReader::Magick, {}, "", 8191, 8, nullptr, 8127},
    {.Extension = "miff", .Form = F::RGB, .Reader = TReader::Magick, .Peer = "gm convert {} ppm:-"},
    {.Extension = "sgi", .Form = F::RGB, .Reader = TReader::Magick, .Peer = "sgitopnm {}"},
    {"viff", F::RGB, TReader::Magick},        // GraphicsMagick gives no picture of our VIFF files
    {"cin", F::RGB, TReader::Magick, kNear},  // and finds our Cineon files short
    {.Extension = "dpx",
     .Form = F::RGB,
     .Reader = TReader::Magick,
     .Options = " -set colorspace sRGB",
     .Peer = "gm convert {} ppm:-"},
    {"hdf", F::RGB, TReader::Hdf},
};

// An environment variable set while this lives (the outside tools inherit it).
struct TScopedEnv {
  std::string Name;
  TScopedEnv(const char* name, const std::string& value) : Name(name) { ::setenv(name, value.c_str(), 1); }
  ~TScopedEnv() { ::unsetenv(Name.c_str()); }
};

class PluginWriterSizes : public ::testing::Test {
protected:
  // The libraries beside a program folder of their own, registered by that path.
  void SetUp() override {
    IEInitialize();
    if (!fs::exists(PluginFolder().File("hdflib.so")))
      fs::copy_file(std::string(MORVANE_BIN_DIR) + "/hdflib.so", PluginFolder().File("hdflib.so"));
    for (const char* library : {"jbiglib.so", "imagemagick.so", "hdflib.so"})
      ASSERT_NE(IEAddHostedIOPlugin(PluginFolder().File(library)), 0) << library;
  }
  void TearDown() override {
    IEFreeExtIOPlugins();
    IEFinalize();
  }
  TempDir Dir;
};

TEST_F(PluginWriterSizes, EveryTypeAtTheTableSizesReadsBack) {
  const std::vector<TSize> sizes = {{1, 1}, {7, 3}, {4095, 17}, {17, 4095}, {8191, 9}};
  // Files by their reader and its options, read in one run each.
  using TKey = std::pair<TReader, std::string>;
  std::map<TKey, std::vector<std::string>> files;
  std::map<TKey, std::vector<TSize>> written;
  std::map<TKey, std::vector<const TPluginRow*>> rows;
  for (const TPluginRow& row : kRows)
    for (const TSize& size : sizes) {
      const std::string file = Dir.File(std::to_string(size.W) + "x" + std::to_string(size.H) + "." + row.Extension);
      TIEImageIO io;
      TSource(row.Form, size.W, size.H).Fill(*io.WorkingBitmap(), io.Params);
      io.SaveToFile(file);
      if (row.RefusedWidth && size.W >= row.RefusedWidth) {
        EXPECT_TRUE(io.Aborting) << file;
        EXPECT_FALSE(fs::exists(file));
        continue;
      }
      EXPECT_FALSE(io.Aborting) << file;
      if (io.Aborting || size.W < row.ReadWidth) continue;
      const TKey key{row.Reader, row.Options};
      files[key].push_back(file);
      written[key].push_back(size);
      rows[key].push_back(&row);
    }
  if (!ReadBackByOutsideTools()) return;
  for (const auto& [key, list] : files) {
    const std::string missing = MissingTool(key.first);
    if (!missing.empty()) GTEST_SKIP() << missing << " missing";
    const std::vector<TPicture> back = ReadPictures(key.first, list, written[key], Dir.File(""), "", key.second);
    for (size_t i = 0; i < back.size(); ++i) {
      const TPluginRow& row = *rows[key][i];
      TIEBitmap expected;
      TIOParamsVals params;
      TSource(row.Form, written[key][i].W, written[key][i].H).Fill(expected, params);
      EXPECT_EQ(Compare(back[i], expected, row.Criteria), "") << list[i];
    }
  }
}

// Each writer once at the largest size it takes, 16000 x 12000 (beyond a
// big camera's picture and 2^27 pixels) or its widest row at that height:
// writing our own picture is given what the picture needs, and a peer and
// the program itself read the file back (a case a writer: each file holds
// half a gigabyte of samples). A picture the reader would not take is
// refused by its writer, naming the reader's limit.
constexpr int kBigHeight = 12000;

// The big picture of a form, made once and shared by the cases that follow
// (one picture at a time: it holds up to 576 MB).
TIEBitmap& BigPicture(TForm form, int width) {
  static std::unique_ptr<TIEBitmap> picture;
  static TForm made;
  static int madeWidth = 0;
  if (!picture || made != form || madeWidth != width) {
    picture.reset();
    picture = std::make_unique<TIEBitmap>();
    TIOParamsVals params;
    TSource(form, width, kBigHeight).Fill(*picture, params);
    made = form;
    madeWidth = width;
  }
  return *picture;
}

// Reads a portable map's header from f: its kind (4 bits, 5 gray, 6
// colour) and size; false when f holds none.
bool MapHeader(FILE* f, int& kind, int& width, int& height) {
  auto number = [f](int& value) {
    int c;
    while ((c = std::fgetc(f)) != EOF && (std::isspace(c) || c == '#'))
      if (c == '#')
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    if (c == EOF || !std::isdigit(c)) return false;
    for (value = 0; c != EOF && std::isdigit(c); c = std::fgetc(f)) value = value * 10 + (c - '0');
    return c != EOF;  // the one white space after the number is read
  };
  int maxval = 255;
  if (std::fgetc(f) != 'P') return false;
  kind = std::fgetc(f) - '0';
  return (kind == 4 || kind == 5 || kind == 6) && number(width) && number(height) && (kind == 4 || number(maxval)) &&
         maxval == 255;
}

// What the portable map that f gives holds, compared with expected row by
// row as it comes, a row's bytes at a time: nothing of its picture is kept.
// "" when it matches by the criteria and f ends with it; who gave the map
// names it in the fault.
std::string CompareMap(FILE* f, TIEBitmap& expected, const TCriteria& criteria, const std::string& who) {
  int kind = 0, width = 0, height = 0;
  if (!MapHeader(f, kind, width, height)) return "no picture";
  std::string fault = writerchecks::detail::SizeFault(width, height, expected);
  if (!fault.empty()) return fault;
  const size_t rowBytes = kind == 4 ? size_t(width + 7) / 8 : size_t(width) * (kind == 6 ? 3 : 1);
  std::vector<uint8_t> bytes(rowBytes), gray(kind == 4 ? size_t(width) : 0);
  int ended = -1;  // the first row f did not give
  auto rowOf = [&](int y, std::vector<uint16_t>& out, bool quick) {
    if (ended < 0 && std::fread(bytes.data(), 1, rowBytes, f) != rowBytes) ended = y;
    if (ended >= 0) {
      out.assign(size_t(width) * 4, 0xFFFF);  // differs from every sample
      return false;
    }
    if (kind == 4)  // a set bit is black
      for (int x = 0; x < width; ++x) gray[size_t(x)] = (bytes[size_t(x) / 8] & (0x80 >> (x & 7))) ? 0 : 255;
    const uint8_t* samples = kind == 4 ? gray.data() : bytes.data();
    const int channels = kind == 6 ? 3 : 1;
    if (quick && writerchecks::detail::SameRow8(expected, y, samples, channels)) return true;
    out.assign(size_t(width) * 4, 255);
    for (int x = 0; x < width; ++x) {
      uint16_t* p = &out[size_t(x) * 4];
      const uint8_t* s = samples + size_t(x) * channels;
      p[0] = s[0], p[1] = s[channels / 2], p[2] = s[channels - 1];
    }
    return false;
  };
  fault = writerchecks::detail::CompareRows(rowOf, 8, expected, criteria);
  if (ended >= 0) return who + "'s picture ends at row " + std::to_string(ended) + "; " + fault;
  // The rest unread after a failed comparison: a peer ends on its closed pipe.
  if (fault.empty() && std::fgetc(f) != EOF) return who + " gives more than the picture";
  return fault;
}

// What the peer of row makes of file, compared with expected as its
// portable map comes through a pipe. "" when it matches by the row's criteria.
std::string PeerCompare(const TPluginRow& row, const std::string& file, TIEBitmap& expected, const std::string& folder) {
  const std::string errors = folder + "/peer-errors.txt", quoted = "'" + file + "'";
  std::string cmd;
  if (row.Peer) {
    cmd = std::string("OMP_NUM_THREADS=1 ") + row.Peer;
    cmd.replace(cmd.find("{}"), 2, quoted);
  } else if (row.Reader == TReader::Hdf) {  // a 24-bit raster image's size, then its samples
    cmd = "hdp dumprig -h " + quoted +
          " | sed -n 's/.*width=\\([0-9]*\\); *height=\\([0-9]*\\).*/P6 \\1 \\2 255/p' && hdp dumprig -d -b -o /dev/stdout " +
          quoted;
  } else {
    cmd = "OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 convert '" + file + "[0]'" + row.Options + " -depth 8 ppm:-";
  }
  FILE* pipe = ::popen(("(" + cmd + ") 2>'" + errors + "'").c_str(), "r");
  if (!pipe) return "no shell";
  std::string fault = CompareMap(pipe, expected, row.Criteria, "the peer");
  ::pclose(pipe);
  if (!fault.empty()) fault += " (" + ReadWholeFile(errors).substr(0, 300) + ")";
  return fault;
}

// The peers read with limits of their own: the machine's ImageMagick policy
// holds its pixel cache below such a picture.
void PutPeerPolicy(const std::string& folder) {
  std::ofstream(folder + "/policy.xml")
      << "<policymap><policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>"
         "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>"
         "<policy domain=\"resource\" name=\"area\" value=\"1GP\"/>"
         "<policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>"
         "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>"
         "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/></policymap>";
}

class PluginWriterBig : public PluginWriterSizes, public ::testing::WithParamInterface<TPluginRow> {};

// The reason a writer gives for a picture its reader would not take: the
// reader's own line for it.
std::string ReadersLimit(const TPluginRow& row, int width, int height) {
  if (std::strcmp(row.Extension, "jbg") == 0)
    return "a JBIG picture of more than 33554432 pixels needs a byte of data for every 128 pixels beyond them";
  return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is larger than this reader takes";
}

TEST_P(PluginWriterBig, WritesTheLargestPictureAndReadsItBack) {
  // The writers run in MagickCore, which the sanitizers do not see; the
  // program's side of a write is the same at the table's smaller sizes.
  if (std::getenv("MORVANE_SANITIZED")) GTEST_SKIP() << "big writes are checked in the optimised run";
  const TPluginRow& row = GetParam();
  const std::string file = Dir.File(std::string("big.") + row.Extension);
  // The shared picture is saved as it is: what is written is what the peer must give.
  TIEBitmap& expected = BigPicture(row.Form, row.BigWidth);
  {
    TIEImageIO io;
    TIEBitmap record;
    TSource(row.Form, 1, 1).Fill(record, io.Params);  // the record of a picture of the form
    io.SetAttachedBitmap(&expected);
    TChildFailureNote note;
    io.SaveToFile(file);
    if (io.Aborting) {  // only for the reader's limit, named
      EXPECT_FALSE(fs::exists(file));
      std::string format = std::strcmp(row.Extension, "jbg") == 0 ? "jbig" : row.Extension;
      std::transform(format.begin(), format.end(), format.begin(), ::toupper);
      EXPECT_EQ(note.Reason(),
                "the " + format + " writer refuses the picture (" + ReadersLimit(row, row.BigWidth, kBigHeight) + ")");
      return;
    }
  }
  {  // the program reads it back (with its own reader of the type, or the plug-in's), to a portable map
    const std::string back = Dir.File("back.ppm");
    const std::string said =
        RunOutput("'" + std::string(MORVANE_BIN_DIR) + "/mvn' '" + file + "' '--output=" + back + "' 2>&1");
    FILE* map = std::fopen(back.c_str(), "rb");
    ASSERT_TRUE(map) << said;
    EXPECT_EQ(CompareMap(map, expected, row.Criteria, "mvn"), "") << said;
    std::fclose(map);
    fs::remove(back);
  }
  if (!ReadBackByOutsideTools()) GTEST_SKIP() << "outside readers are checked in the optimised run";
  const std::string peer = row.Peer ? std::string(row.Peer).substr(0, std::string(row.Peer).find(' ')) : "";
  const std::string missing = row.Peer ? (HaveTool(peer) ? "" : peer) : MissingTool(row.Reader);
  if (!missing.empty()) GTEST_SKIP() << missing << " missing";
  PutPeerPolicy(Dir.File(""));
  const TScopedEnv policy("MAGICK_CONFIGURE_PATH", Dir.File(""));
  EXPECT_EQ(PeerCompare(row, file, expected, Dir.File("")), "");
}

// A JBIG picture past 2^25 pixels whose data are few (a checkerboard of 6000
// x 6000 codes in some 400 bytes) is one the reader does not take: its
// writer refuses it with the reader's reason, which the reader gives for
// such a file too; below that many pixels the same picture reads back.
TEST_F(PluginWriterSizes, AJBIGTheReaderWouldNotTakeIsRefusedByItsWriter) {
  const std::string limit =
      "a JBIG picture of more than 33554432 pixels needs a byte of data for every 128 pixels beyond them";
  for (const int side : {6000, 5000}) {
    SCOPED_TRACE(side);
    const std::string file = Dir.File("checkers" + std::to_string(side) + ".jbg");
    TIEImageIO io;
    TIEBitmap& picture = *io.WorkingBitmap();
    ASSERT_TRUE(picture.Allocate(side, side, ie1g));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) IESetBitAt(picture.GetScanline(y), x, (x + y) & 1);
    TChildFailureNote note;
    io.SaveToFile(file);
    if (side * side > (1 << 25)) {
      EXPECT_TRUE(io.Aborting);
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(note.Reason(), "the JBIG writer refuses the picture (" + limit + ")");
      continue;
    }
    ASSERT_FALSE(io.Aborting) << note.Reason();
    TIEImageIO back;
    TChildFailureNote readNote;
    back.LoadFromFile(file);
    ASSERT_FALSE(back.Aborting) << readNote.Reason();
    EXPECT_EQ(Compare(*back.WorkingBitmap(), picture, {}), "");
  }
  // A file of such a picture from elsewhere (blank, as jbigkit codes it) is
  // refused by the reader for that reason, not as damage.
  const std::vector<uint8_t> blank = hugeimages::MakeBlankJBIG(1, 6000, 6000);
  std::ofstream(Dir.File("blank.jbg"), std::ios::binary).write(reinterpret_cast<const char*>(blank.data()),
                                                               std::streamsize(blank.size()));
  TIEImageIO io;
  TChildFailureNote note;
  io.LoadFromFile(Dir.File("blank.jbg"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(note.Reason(), limit);
}

// A picture taller than MagickCore's own policy allows (64,000 rows) writes:
// the limits set for the write hold, and netpbm reads the file back.
TEST_F(PluginWriterSizes, APictureOf70000RowsWrites) {
  const TPluginRow& sun = kRows[5];
  ASSERT_STREQ(sun.Extension, "sun");
  const std::string file = Dir.File("tall.sun");
  TIEImageIO io;
  TSource(sun.Form, 5, 70000).Fill(*io.WorkingBitmap(), io.Params);
  TChildFailureNote note;
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting) << note.Reason();
  {  // the program reads it back too
    TIEImageIO back;
    TChildFailureNote readNote;
    back.LoadFromFile(file);
    ASSERT_FALSE(back.Aborting) << readNote.Reason();
    EXPECT_EQ(Compare(*back.WorkingBitmap(), *io.WorkingBitmap(), sun.Criteria), "");
  }
  if (!ReadBackByOutsideTools()) GTEST_SKIP() << "outside readers are checked in the optimised run";
  if (!HaveTool("rasttopnm")) GTEST_SKIP() << "netpbm missing";
  EXPECT_EQ(PeerCompare(sun, file, *io.WorkingBitmap(), Dir.File("")), "");
}

// A Photo CD holds pictures of its own sizes, made from ours: a picture of
// 16000 x 12000 makes one, which ImageMagick reads at its first size.
// A Photo CD of a single row or column is refused with the coder's own
// reason whichever way it lies; two of each write.
TEST_F(PluginWriterSizes, APhotoCDOfOneRowOrColumnSaysWhy) {
  for (const TSize size : {TSize{1, 1}, TSize{7, 1}, TSize{1, 7}, TSize{1, 300}, TSize{2, 2}}) {
    SCOPED_TRACE(std::to_string(size.W) + " x " + std::to_string(size.H));
    const std::string file = Dir.File(std::to_string(size.W) + "x" + std::to_string(size.H) + ".pcd");
    TIEImageIO io;
    TSource(TForm::RGB, size.W, size.H).Fill(*io.WorkingBitmap(), io.Params);
    TChildFailureNote note;
    io.SaveToFile(file);
    if (size.W > 1 && size.H > 1) {
      EXPECT_FALSE(io.Aborting) << note.Reason();
      continue;
    }
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(note.Reason(), "the PCD writer refuses the picture (negative or zero image size)");
  }
}

TEST_F(PluginWriterSizes, APhotoCDOfABigPictureReads) {
  const std::string file = Dir.File("big.pcd");
  {
    TIEImageIO io;
    TIEBitmap record;
    TSource(TForm::RGB, 1, 1).Fill(record, io.Params);
    io.SetAttachedBitmap(&BigPicture(TForm::RGB, 16000));
    TChildFailureNote note;
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting) << note.Reason();
  }
  if (!ReadBackByOutsideTools()) return;
  if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
  EXPECT_EQ(RunOutput("identify -format '%w %h\\n' '" + file + "[0]'"), "192 128\n");
}

INSTANTIATE_TEST_SUITE_P(EveryType, PluginWriterBig, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<TPluginRow>& info) {
                           return std::string(info.param.Extension);
                         });

}  // namespace

}  // namespace plugin_writer_sizes_test
