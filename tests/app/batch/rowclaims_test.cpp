// The files two batch rows share, however their paths are written: the same
// name, another spelling, a folder reached through a symbolic link, a hard
// link, and the pages a row may write.
#include "app/batch/rowclaims.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tempdir.h"

namespace rowclaims_test {

namespace fs = std::filesystem;

TEST(RowClaims, OverlapWhereTwoRowsMeetOnAFile) {
  TempDir dir;
  fs::create_directories(dir.File("out"));
  fs::create_directories(dir.File("in"));
  std::ofstream(dir.File("in/h1.png")) << "x";
  fs::create_hard_link(dir.File("in/h1.png"), dir.File("in/h2.png"));
  fs::create_directory_symlink(dir.File("out"), dir.File("link"));
  const auto d = [&dir](const std::string& name) { return dir.File(name); };
  struct Case {
    std::vector<std::string> FilesA, PrefixesA, FilesB, PrefixesB;
    bool Overlap;
  } cases[] = {
      {{d("in/a.bmp"), d("out/x.png")}, {}, {d("in/b.bmp"), d("out/x.png")}, {}, true},
      {{d("out/x.png")}, {}, {d("out/./sub/../x.png")}, {}, true},
      {{d("out/x.png")}, {}, {d("link/x.png")}, {}, true},      // the folder through a link
      {{d("in/h1.png")}, {}, {d("in/h2.png")}, {}, true},       // another name of the file
      {{d("in/a.bmp"), d("out/x.png")}, {}, {d("in/b.bmp"), d("out/y.png")}, {}, false},
      {{d("out/x.png")}, {}, {d("out/x.png.png")}, {}, false},
      {{d("in/scan.tif")}, {d("out/scan_page_")}, {d("out/scan_page_2.png")}, {}, true},
      {{d("in/scan.tif")}, {d("link/scan_page_")}, {d("out/scan_page_2.png")}, {}, true},
      {{d("in/scan.tif")}, {d("out/scan_page_")}, {d("out/scan.png")}, {}, false},
      {{}, {d("out/scan_page_")}, {}, {d("out/scan_page_1_page_")}, true},  // pages of a page
      {{}, {d("out/a_page_")}, {}, {d("out/b_page_")}, false},
  };
  for (const Case& c : cases) {
    const TRowClaims a = TRowClaims::Of(c.FilesA, c.PrefixesA), b = TRowClaims::Of(c.FilesB, c.PrefixesB);
    const std::string what = (c.FilesA.empty() ? c.PrefixesA[0] : c.FilesA.back()) + " / " +
                             (c.FilesB.empty() ? c.PrefixesB[0] : c.FilesB.back());
    EXPECT_EQ(a.Overlaps(b), c.Overlap) << what;
    EXPECT_EQ(b.Overlaps(a), c.Overlap) << what;
  }
  TRowClaims everything;
  everything.Everything = true;
  EXPECT_TRUE(everything.Overlaps(TRowClaims::Of({d("in/a.bmp")}, {})));
  EXPECT_TRUE(TRowClaims::Of({}, {}).Overlaps(everything));
  EXPECT_FALSE(TRowClaims::Of({}, {}).Overlaps(TRowClaims::Of({d("in/a.bmp")}, {d("out/a_")})));
}

}  // namespace rowclaims_test
