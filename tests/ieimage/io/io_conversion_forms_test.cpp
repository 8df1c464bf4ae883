// Conversions keep colours and transparency: PNG files of every colour type,
// bit depth and transparency form (gray 1 to 16 bits with and without a
// transparent colour, palettes with binary and graded tRNS, a two-colour
// palette, one-colour palettes, gray with alpha, RGBA, 16-bit RGB) are loaded
// and saved by file name to each writer, as the command line does, and PIL
// (netpbm for PCX, psd-tools for PSD) reads the result with the pixels and
// alpha the format can hold.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ieimage/io/ieimageio.h"
#include "tempdir.h"
#include "toolrun.h"

namespace io_conversion_forms_test {

namespace {

struct TWriterCase {
  const char* Extension;
  const char* AlphaMode;  // exact: alpha kept; binary: transparent or opaque; none
  std::string Unchecked = "";  // forms PIL reads its own way, each followed by a space
};

const std::string kForms = std::string(MORVANE_TEST_DATA) + "/imageforms.py";

class ConversionForms : public ::testing::TestWithParam<TWriterCase> {};

TEST_P(ConversionForms, EveryFormKeepsItsPixels) {
  const std::string& python = PythonWithPIL();
  if (python.empty()) GTEST_SKIP() << "python3 with PIL missing";
  TempDir dir;
  const std::string folder = dir.File("");
  std::istringstream names(RunOutput(python + " " + kForms + " make " + folder));
  const TWriterCase& c = GetParam();
  std::string list, name;
  int count = 0;
  while (names >> name) {
    SCOPED_TRACE(name);
    TIEImageIO io;
    io.LoadFromFile(dir.File(name + ".png"));
    ASSERT_FALSE(io.Aborting);
    io.SaveToFile(dir.File(name + "." + c.Extension));
    ASSERT_FALSE(io.Aborting);
    if (c.Unchecked.find(name + " ") == std::string::npos) list += " " + name;
    ++count;
  }
  EXPECT_EQ(count, 19);
  EXPECT_EQ(RunOutput(python + " " + kForms + " check " + folder + " " + c.Extension + " " + c.AlphaMode + " 0" + list,
                      true),
            "");
}

INSTANTIATE_TEST_SUITE_P(Writers, ConversionForms,
                         ::testing::Values(TWriterCase{"png", "exact"}, TWriterCase{"tif", "exact"},
                                           TWriterCase{"ppm", "none"}, TWriterCase{"gif", "binary"},
                                           TWriterCase{"bmp", "none"}, TWriterCase{"pcx", "none"},
                                           TWriterCase{"dcx", "none"}, TWriterCase{"tga", "exact"},
                                           // psd-tools takes the merged image's colours as matted on white
                                           TWriterCase{"psd", "binary"},
                                           // PIL puts a 1-bit sample at 128 and
                                           // wraps 16-bit white round to black
                                           TWriterCase{"jp2", "exact", "gray1 gray16 gray16t rgb16 "}),
                         [](const ::testing::TestParamInfo<TWriterCase>& info) { return std::string(info.param.Extension); });

}  // namespace

}  // namespace io_conversion_forms_test
