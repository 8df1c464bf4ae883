// The output types the image plug-ins write (JBIG, and MagickCore's through
// the decoder host) at the sizes of the writer table: each picture saved by
// file name, as the command line saves these types, and read back at its
// size by jbigkit and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "pluginfolder.h"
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
};

// The test picture of each form as these formats keep it: VICAR and FITS
// files hold one plane (of gray pictures here), XBM black and white, and
// the Cineon writer's 10-bit log samples come back within one step.
// ImageMagick takes the samples of its DPX files as linear (they are ours as
// written); its PICT rows hold at most 8000 pixels or so, and it misreads
// PICT files narrower than 8 pixels, which hold their rows unpacked.
const TCriteria kNear{TAlphaKept::Exact, 40, 1};
const TPluginRow kRows[] = {
    {"jbg", F::BW, TReader::Jbig},
    {"sun", F::RGB, TReader::Magick},
    {"pict", F::RGB, TReader::Magick, {}, "", 8191, 8},
    {"xpm", F::Palette, TReader::Magick},
    {"miff", F::RGB, TReader::Magick},
    {"sgi", F::RGB, TReader::Magick},
    {"viff", F::RGB, TReader::Magick},
    {"vicar", F::Gray, TReader::Magick},
    {"fits", F::Gray, TReader::Magick},
    {"xbm", F::BW, TReader::Magick},
    {"cin", F::RGB, TReader::Magick, kNear},
    {"dpx", F::RGB, TReader::Magick, {}, " -set colorspace sRGB"},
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
    for (const char* library : {"jbiglib.so", "imagemagick.so"})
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

// Each writer once at 12000 x 9000, a big camera's picture: writing our own
// picture is given what the picture needs, and a peer reads the file back
// (a case a writer: each file holds a third of a gigabyte of samples). A
// format that cannot hold such rows refuses it.
class PluginWriterBig : public PluginWriterSizes, public ::testing::WithParamInterface<TPluginRow> {};

TEST_P(PluginWriterBig, WritesAPictureOf12000x9000APeerReadsBack) {
  // The writers run in MagickCore, which the sanitizers do not see; the
  // program's side of a write is the same at the table's smaller sizes.
  if (std::getenv("MORVANE_SANITIZED")) GTEST_SKIP() << "big writes are checked in the optimised run";
  const TPluginRow& row = GetParam();
  const TSize big{12000, 9000};
  const std::string file = Dir.File(std::string("big.") + row.Extension);
  // The picture is made once: what is written is what the peer must give.
  TIEBitmap expected;
  {
    TIEImageIO io;
    TSource(row.Form, big.W, big.H).Fill(expected, io.Params);
    io.WorkingBitmap()->Assign(&expected);
    TChildFailureNote note;
    io.SaveToFile(file);
    if (row.RefusedWidth && big.W >= row.RefusedWidth) {
      EXPECT_TRUE(io.Aborting);
      EXPECT_FALSE(fs::exists(file));
      std::string writer = std::string("the ") + row.Extension + " writer refuses";  // says which, and why
      std::transform(writer.begin() + 4, writer.begin() + 4 + std::strlen(row.Extension), writer.begin() + 4, ::toupper);
      EXPECT_EQ(note.Reason().rfind(writer, 0), 0u) << note.Reason();
      return;
    }
    ASSERT_FALSE(io.Aborting) << note.Reason();
  }
  if (!ReadBackByOutsideTools()) return;
  const std::string missing = MissingTool(row.Reader);
  if (!missing.empty()) GTEST_SKIP() << missing << " missing";
  // The peer reads with limits of its own: the machine's policy file holds
  // ImageMagick's pixel cache below such a picture.
  std::ofstream(Dir.File("policy.xml"))
      << "<policymap><policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>"
         "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>"
         "<policy domain=\"resource\" name=\"area\" value=\"1GP\"/>"
         "<policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>"
         "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>"
         "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/></policymap>";
  const TScopedEnv policy("MAGICK_CONFIGURE_PATH", Dir.File(""));
  const std::vector<TPicture> back = ReadPictures(row.Reader, {file}, {big}, Dir.File(""), "", row.Options);
  fs::remove(file);
  EXPECT_EQ(Compare(back[0], expected, row.Criteria), "");
}

// A Photo CD holds pictures of its own sizes, made from ours: a picture of
// 12000 x 9000 makes one, which ImageMagick reads at its first size.
TEST_F(PluginWriterSizes, APhotoCDOfABigPictureReads) {
  const std::string file = Dir.File("big.pcd");
  {
    TIEImageIO io;
    TSource(TForm::RGB, 12000, 9000).Fill(*io.WorkingBitmap(), io.Params);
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
