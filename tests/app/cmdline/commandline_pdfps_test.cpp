// The command line's PDF, PostScript and EPS outputs with their "pdf=" and
// "eps=" options, for every coding and paper size of the options, checked by
// qpdf, poppler and Ghostscript.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/common/outputsave.h"
#include "ieimage/io/ieimageio.h"
#include "platform/process.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace commandline_pdfps_test {

namespace fs = std::filesystem;

namespace {

class CommandLinePDFPS : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dir.File("in"));
    for (const char* name : {"a"}) {
      TIEImageIO io;
      TIEBitmap& b = *io.WorkingBitmap();
      b.Allocate(60, 40, ie24RGB);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
          b.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), 90});
      io.SaveToFile(Dir.File(std::string("in/") + name + ".png"));
      ASSERT_FALSE(io.Aborting);
    }
  }

  TProcessResult Run(const std::vector<std::string>& args) {
    TProcessOptions options;
    options.WorkingDirectory = Dir.File("");
    options.TimeLimit = 600;  // a guard against a hang only
    return RunProcess(std::string(MORVANE_BIN_DIR) + "/mvn", args, options);
  }

  TempDir Dir;
};

TEST_F(CommandLinePDFPS, PDFForEveryCodingAndPaper) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdfimages"})
    if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  const char* const filters[] = {"image", "image", "image", "image", "jpeg"};  // colour pages
  for (int paper = 0; paper < BatchPaperCount; ++paper) {
    const int code = paper % 5;
    SCOPED_TRACE("paper " + std::to_string(paper) + " code " + std::to_string(code));
    fs::remove_all(Dir.File("out"));
    const std::string option = "-pdf=(" + std::to_string(code) + "," + std::to_string(paper) + ",me,mvn,k,p,s,t, 1)";
    const TProcessResult result = Run({"in/*.png", option, "--output=out/*.pdf"});
    ASSERT_EQ(result.ExitCode, 0) << result.Errors;
    const std::string path = Dir.File("out/a.pdf");
    if (paper < 5) {  // each coding once
      EXPECT_TRUE(Succeeds("qpdf --check '" + path + "'"));
    }
    const std::string info = RunOutput("pdfinfo '" + path + "'");
    const TPaperSize& size = BatchPaperSizes[paper];
    const std::string pageSize = std::to_string(size.Width) + " x " + std::to_string(size.Height) + " pts";
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +" + pageSize))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n")));
    EXPECT_TRUE(std::regex_search(info, std::regex("Title: +t, 1\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Author: +me\n")));
    EXPECT_TRUE(std::regex_search(info, std::regex("Creator: +mvn\n")));
    if (paper < 5) {
      EXPECT_TRUE(std::regex_search(RunOutput("pdfimages -list '" + path + "'"),
                                    std::regex(std::string("image +60 +40 +rgb +3 +8 +") + filters[code] + " ")));
    }
  }
}

// The paper table is the one the PDF test goes through in full: here each
// coding once, on four papers.
TEST_F(CommandLinePDFPS, PostScriptAndEPSForEveryCoding) {
  if (!HaveTool("gs")) GTEST_SKIP() << "no gs";
  const int papers[] = {4, 8, 10, 0};
  for (int code = 0; code < 4; ++code) {
    const int paper = papers[code];
    const char* extension = code % 2 ? ".eps" : ".ps";
    SCOPED_TRACE("paper " + std::to_string(paper) + " code " + std::to_string(code) + extension);
    fs::remove_all(Dir.File("out"));
    const std::string option = "-eps=(" + std::to_string(code) + "," + std::to_string(paper) + ",My title)";
    const TProcessResult result = Run({"in/a.png", option, std::string("--output=out/*") + extension});
    ASSERT_EQ(result.ExitCode, 0) << result.Errors;
    const std::string path = Dir.File(std::string("out/a") + extension);
    const std::string ps = ReadWholeFile(path);
    const TPaperSize& size = BatchPaperSizes[paper];
    EXPECT_NE(ps.find("%%Title: My title\r\n"), std::string::npos);
    EXPECT_NE(ps.find("%%Pages: 1     \r\n"), std::string::npos);
    EXPECT_NE(ps.find("%%BoundingBox: 0 0 " + std::to_string(size.Width - 1) + " " +
                      std::to_string(size.Height - 1) + "\r\n"),
              std::string::npos);
    // The image fills the paper's width at its top: 60 x 40 scaled to fit.
    const double scale = std::min(size.Width / 60.0, size.Height / 40.0);
    EXPECT_NE(ps.find(std::to_string(int(60 * scale)) + " -" + std::to_string(int(40 * scale)) + " scale\r\n"),
              std::string::npos);
    const std::string render = RunOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox -dDEVICEWIDTHPOINTS=" +
                                             std::to_string(size.Width) + " -dDEVICEHEIGHTPOINTS=" +
                                             std::to_string(size.Height) + " '" + path + "'",
                                         true);
    // The painted box lies inside the bounding box, against the top.
    std::smatch box;
    ASSERT_TRUE(std::regex_search(render, box, std::regex("%%BoundingBox: (-?\\d+) (-?\\d+) (\\d+) (\\d+)"))) << render;
    // (the bbox device rounds outwards by up to a point)
    EXPECT_NEAR(std::stoi(box[1]), 0, 1);
    EXPECT_NEAR(std::stoi(box[2]), size.Height - int(40 * scale), 1);
    EXPECT_NEAR(std::stoi(box[3]), int(60 * scale), 1);
    EXPECT_NEAR(std::stoi(box[4]), size.Height, 1);
    EXPECT_EQ(render.find("Error"), std::string::npos) << render;
  }
}

}  // namespace

}  // namespace commandline_pdfps_test
