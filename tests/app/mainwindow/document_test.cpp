// Opening, browsing, pages and conversion of the main window's image,
// without a window, on files made by Debian's tools.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/batch/batchsettings.h"
#include "app/mainwindow/conversion.h"
#include "app/mainwindow/imagedocument.h"
#include "app/mainwindow/postscriptpages.h"
#include "app/mainwindow/prefetch.h"
#include "app/mainwindow/preview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/meta/ieicc.h"
#include "ieimage/proc/iecolordepth.h"
#include "anigen.h"
#include "metafilegen.h"
#include "platform/stream.h"
#include "spoilfile.h"
#include "tempdir.h"
#include "toolrun.h"
#include "waitfor.h"

namespace document_test {

namespace fs = std::filesystem;

namespace {

class MainDocument : public ::testing::Test {
protected:
  void SetUp() override {
    IEInitialize();
    setenv("MORVANE_HOME", Dir.File("home").c_str(), 1);
    if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
  }
  void TearDown() override { unsetenv("MORVANE_HOME"); }

  // A 1600 x 1200 JPEG gradient at path, opened into document for a 300 x 150 view (1/4 holds it).
  void OpenLargeJPEG(const std::string& path, TImageDocument& document) {
    ASSERT_TRUE(Succeeds("convert -size 1600x1200 gradient:red-blue '" + path + "'"));
    Options.FitWidth = 300, Options.FitHeight = 150;
    ASSERT_TRUE(document.OpenImageFile(path, Options));
  }

  // A 40 x 30 picture (red left half, blue right half) in the form of name's extension.
  std::string Make(const std::string& name, const std::string& extra = "") {
    const std::string path = Dir.File(name);
    EXPECT_TRUE(Succeeds("convert -size 20x30 xc:red -size 20x30 xc:blue +append " + extra + " '" + path + "'"))
        << name;
    return path;
  }
  // Three pages of 40 x 30, 30 x 20 and 20 x 10.
  std::string MakePages(const std::string& name) {
    const std::string path = Dir.File(name);
    if (path.size() > 4 && path.substr(path.size() - 4) == ".pdf") {  // ImageMagick's policy refuses PDF
      const std::string pages =
          "<</PageSize [40 30]>> setpagedevice 1 0 0 setrgbcolor 0 0 40 30 rectfill showpage "
          "<</PageSize [30 20]>> setpagedevice 0 1 0 setrgbcolor 0 0 30 20 rectfill showpage "
          "<</PageSize [20 10]>> setpagedevice 0 0 1 setrgbcolor 0 0 20 10 rectfill showpage";
      EXPECT_TRUE(Succeeds("gs -q -dSAFER -sDEVICE=pdfwrite -o '" + path + "' -c '" + pages + "'")) << name;
      return path;
    }
    EXPECT_TRUE(Succeeds("convert -size 40x30 xc:red -size 30x20 xc:lime -size 20x10 xc:blue '" + path + "'")) << name;
    return path;
  }
  std::string Identify(const std::string& path, const std::string& format = "%m %w %h") {
    return RunOutput("identify -format '" + format + "\\n' '" + path + "' 2>/dev/null");
  }

  TempDir Dir;
  TOpenOptions Options;
};

TEST_F(MainDocument, OpensEachReadableTypeAndFillsThePanes) {
  for (const char* name : {"a.png", "b.jpg", "c.bmp", "d.gif", "e.tif", "f.pcx", "g.tga", "h.ppm", "i.pgm", "j.jp2",
                           "k.ico", "l.psd"}) {
    const std::string path = Make(name);
    TImageDocument document;
    ASSERT_TRUE(document.OpenImageFile(path, Options)) << name << ": " << document.LastError();
    const TStatusPanes panes = document.Panes(100);
    EXPECT_EQ(panes.Size, "40 x 30") << name;
    EXPECT_EQ(panes.Name, name);
    EXPECT_EQ(panes.Zoom, "100%");
    EXPECT_EQ(panes.LoadedIn.rfind("Loaded in: ", 0), 0u);
    EXPECT_EQ(panes.LoadedIn.substr(panes.LoadedIn.size() - 2), " s");
    EXPECT_FALSE(document.IsMultiPage()) << name;
    EXPECT_EQ(document.PageKind(), pkSingle);
  }
}

TEST_F(MainDocument, BrowsesTheFolder) {
  for (const char* name : {"1.png", "2.PNG", "3.png"}) Make(name);
  std::ofstream(Dir.File("readme.txt")) << "x";
  TImageDocument document;
  const struct {
    const char* Name;
    const char* Position;
    TBrowseStates States;  // next, previous, first, last
  } cases[] = {
      {"1.png", "1/3", {true, false, false, true}},
      {"2.PNG", "2/3", {true, true, true, true}},
      {"3.png", "3/3", {false, true, true, false}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(document.OpenImageFile(Dir.File(c.Name), Options));
    EXPECT_EQ(document.Panes(100).Position, c.Position);
    const TBrowseStates s = document.BrowseStates();
    EXPECT_EQ(s.Next, c.States.Next) << c.Name;
    EXPECT_EQ(s.Previous, c.States.Previous) << c.Name;
    EXPECT_EQ(s.First, c.States.First) << c.Name;
    EXPECT_EQ(s.Last, c.States.Last) << c.Name;
  }
  EXPECT_EQ(document.FolderTarget(TFolderStep::First), Dir.File("1.png"));
  EXPECT_EQ(document.FolderTarget(TFolderStep::Next), "");
  document.Close();
  EXPECT_EQ(document.FolderTarget(TFolderStep::First), "");
  EXPECT_FALSE(document.BrowseStates().First);
}

// The program's own data folder (the start picture's) is not browsed: no
// step leads from its picture to its other files, while other folders
// browse as ever.
TEST_F(MainDocument, TheUnbrowsedFolderHasNoSteps) {
  fs::create_directories(Dir.File("data"));
  for (const char* name : {"data/a.png", "data/b.png", "1.png", "2.png"}) Make(name);
  TImageDocument document;
  document.SetUnbrowsedFolder(Dir.File("data"));
  ASSERT_TRUE(document.OpenImageFile(Dir.File("data/a.png"), Options));
  const TBrowseStates s = document.BrowseStates();
  EXPECT_FALSE(s.Next || s.Previous || s.First || s.Last);
  for (TFolderStep step : {TFolderStep::Next, TFolderStep::Previous, TFolderStep::First, TFolderStep::Last})
    EXPECT_EQ(document.FolderTarget(step), "");
  ASSERT_TRUE(document.OpenImageFile(Dir.File("1.png"), Options));
  EXPECT_TRUE(document.BrowseStates().Next);
  EXPECT_EQ(document.FolderTarget(TFolderStep::Next), Dir.File("2.png"));
}

TEST_F(MainDocument, StepsThroughPagesOfTIFFGIFAndPDF) {
  struct Case {
    const char* Name;
    TPageKind Kind;
  };
  std::vector<Case> cases = {{"pages.tif", pkTIFF}, {"pages.gif", pkGIF}};
  if (HaveTool("gs")) cases.push_back({"pages.pdf", pkPostScript});
  for (const Case& c : cases) {
    const std::string path = MakePages(c.Name);
    TImageDocument document;
    ASSERT_TRUE(document.OpenImageFile(path, Options)) << c.Name << ": " << document.LastError();
    EXPECT_EQ(document.PageKind(), c.Kind) << c.Name;
    ASSERT_EQ(document.PageCount(), 3) << c.Name;
    EXPECT_EQ(document.NamePane(), std::string(c.Name) + " (frame: 1/3)");
    TPageStates s = document.PageStates();
    EXPECT_TRUE(s.Next && s.Last && !s.Previous && !s.First) << c.Name;
    const int firstWidth = document.Bitmap().GetWidth();
    ASSERT_TRUE(document.StepPage(TPageStep::Next, Options)) << c.Name << document.LastError();
    EXPECT_EQ(document.NamePane(), std::string(c.Name) + " (frame: 2/3)");
    s = document.PageStates();
    EXPECT_TRUE(s.Next && s.Last && s.Previous && s.First);
    if (c.Kind != pkGIF) {  // GIF frames share the screen
      EXPECT_LT(document.Bitmap().GetWidth(), firstWidth) << c.Name;
    }
    ASSERT_TRUE(document.StepPage(TPageStep::Next, Options));
    s = document.PageStates();
    EXPECT_TRUE(!s.Next && !s.Last && s.Previous && s.First) << c.Name;
    EXPECT_FALSE(document.StepPage(TPageStep::Next, Options));  // past the last page
    ASSERT_TRUE(document.StepPage(TPageStep::First, Options));
    EXPECT_EQ(document.PageIndex(), 0);
    ASSERT_TRUE(document.StepPage(TPageStep::Jump, Options, 3));
    EXPECT_EQ(document.PageIndex(), 2);
    if (c.Kind == pkPostScript) continue;  // each page is rendered anew: the table below runs on the quick kinds
    // A jump holds the number within the pages; previous and first follow the page, next and last stay on.
    const struct {
      int Typed, Page;
      bool Previous;
    } jumps[] = {{3, 2, true}, {1, 0, false}, {2, 1, true}, {99, 2, true}, {0, 0, false}, {-5, 0, false}};
    for (const auto& j : jumps) {
      ASSERT_TRUE(document.StepPage(TPageStep::Jump, Options, j.Typed)) << c.Name << " " << j.Typed;
      EXPECT_EQ(document.PageIndex(), j.Page) << c.Name << " " << j.Typed;
      s = document.PageStates();
      EXPECT_EQ(s.Previous, j.Previous) << c.Name << " " << j.Typed;
      EXPECT_EQ(s.First, j.Previous) << c.Name << " " << j.Typed;
      EXPECT_TRUE(s.Next && s.Last) << c.Name << " " << j.Typed;
    }
  }
  // One frame is no page mode.
  TImageDocument single;
  ASSERT_TRUE(single.OpenImageFile(Make("one.gif"), Options));
  EXPECT_EQ(single.PageKind(), pkSingle);
}

// A video's frames are its pages: frame 0 first, the others through the page steps.
TEST_F(MainDocument, VideoFramesArePages) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const auto gray = [](int frame) { return (20 + 30 * frame - 16) * 255 / 219; };  // limited-range luma
  for (const char* name : {"clip.avi", "clip.mkv"}) {
    const std::string path = Dir.File(name);
    ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=black:s=8x6:r=10:d=0.6' -vf "
                         "'geq=lum=20+30*N:cb=128:cr=128' -c:v ffv1 -pix_fmt yuv444p '" + path + "'"));
    TImageDocument document;
    ASSERT_TRUE(document.OpenImageFile(path, Options)) << name << ": " << document.LastError();
    EXPECT_EQ(document.PageKind(), pkVideo) << name;
    EXPECT_EQ(document.PageCount(), 6) << name;
    EXPECT_EQ(document.Panes(100).Size, "8 x 6");
    EXPECT_EQ(document.NamePane(), std::string(name) + " (frame: 1/6)");
    EXPECT_NEAR(document.Bitmap().GetScanline(2)[3], gray(0), 2) << name;
    ASSERT_TRUE(document.StepPage(TPageStep::Last, Options)) << document.LastError();
    EXPECT_NEAR(document.Bitmap().GetScanline(2)[3], gray(5), 2) << name;
    ASSERT_TRUE(document.StepPage(TPageStep::Jump, Options, 3));
    EXPECT_NEAR(document.Bitmap().GetScanline(2)[3], gray(2), 2) << name;
    EXPECT_EQ(document.NamePane(), std::string(name) + " (frame: 3/6)");
  }
  // A clip of one frame shows it without page mode.
  const std::string one = Dir.File("one.avi");
  ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=white:s=8x6:r=10:d=0.1' -c:v ffv1 '" + one + "'"));
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(one, Options)) << document.LastError();
  EXPECT_EQ(document.PageKind(), pkSingle);
  EXPECT_FALSE(document.IsMultiPage());
}

TEST_F(MainDocument, AFailedOpenKeepsTheShownImageAndFile) {
  const std::string good = Make("good.jpg");
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(good, Options));
  const std::string broken = Dir.File("broken.png");
  std::ofstream(broken) << "\x89PNG\r\n\x1a\n this is no picture";
  EXPECT_FALSE(document.OpenImageFile(broken, Options));
  EXPECT_FALSE(document.LastError().empty());
  EXPECT_EQ(document.FileName(), good);
  EXPECT_EQ(document.Bitmap().GetWidth(), 40);
  // The panes describe the file that failed, and no picture's size or zoom
  // (the picture still shown is another file's).
  const TStatusPanes panes = document.Panes(100);
  EXPECT_EQ(panes.Name, "broken.png");
  EXPECT_EQ(panes.Size, "");
  EXPECT_EQ(panes.Zoom, "");
  EXPECT_EQ(panes.FileSize, FileSizeText(int64_t(fs::file_size(broken)), document.BytesText));
  EXPECT_EQ(panes.LoadedIn, "");  // no picture came, so none took time to come
  EXPECT_FALSE(document.OpenImageFile(Dir.File("missing.png"), Options));
  EXPECT_EQ(document.FileName(), good);
}

// An open in the background (a folder step) moves the folder position at
// once and keeps the picture shown until it ends as an open does; a
// cancelled one leaves the position on the picture shown, and an open of
// another file drops it.
TEST_F(MainDocument, OpensInTheBackground) {
  for (const char* name : {"1.png", "2.png", "3.png"}) Make(name);
  const std::string broken = Dir.File("4.png");
  std::ofstream(broken) << "\x89PNG\r\n\x1a\n this is no picture";
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Dir.File("1.png"), Options));
  const auto finished = [&document] {
    std::optional<bool> opened;
    EXPECT_TRUE(WaitFor([&] { return (opened = document.PollOpen()).has_value(); }));
    return opened;
  };
  document.StartOpen(Dir.File("2.png"), Options);
  EXPECT_EQ(document.Opening(), Dir.File("2.png"));
  EXPECT_EQ(document.FileName(), Dir.File("1.png"));
  EXPECT_EQ(document.PositionPane(), "2/4");
  EXPECT_EQ(document.FolderTarget(TFolderStep::Next), Dir.File("3.png"));  // the steps go on from it
  // Its panes speak of it alone: no picture's size, zoom or time yet.
  const TStatusPanes reading = document.OpeningPanes();
  EXPECT_EQ(reading.Position, "2/4");
  EXPECT_EQ(reading.Name, "2.png");
  EXPECT_EQ(reading.FileSize, FileSizeText(int64_t(fs::file_size(Dir.File("2.png"))), document.BytesText));
  EXPECT_EQ(reading.Size + reading.Zoom + reading.LoadedIn, "");
  EXPECT_EQ(finished(), std::optional<bool>(true));
  EXPECT_EQ(document.Opening(), "");
  EXPECT_EQ(document.FileName(), Dir.File("2.png"));
  EXPECT_EQ(document.Panes(100).Size, "40 x 30");

  document.StartOpen(Dir.File("3.png"), Options);
  document.CancelOpen();
  EXPECT_EQ(document.Opening(), "");
  EXPECT_EQ(document.PositionPane(), "2/4");
  EXPECT_FALSE(document.PollOpen().has_value());
  EXPECT_TRUE(document.Prefetcher().Names().empty());

  document.StartOpen(broken, Options);
  EXPECT_EQ(finished(), std::optional<bool>(false));
  EXPECT_FALSE(document.LastError().empty());
  EXPECT_EQ(document.FileName(), Dir.File("2.png"));
  EXPECT_EQ(document.Panes(100).Name, "4.png");
  EXPECT_EQ(document.Panes(100).LoadedIn, "");

  document.StartOpen(Dir.File("1.png"), Options);
  ASSERT_TRUE(document.OpenImageFile(Dir.File("3.png"), Options));
  EXPECT_EQ(document.Opening(), "");
  EXPECT_FALSE(document.PollOpen().has_value());
  EXPECT_EQ(document.FileName(), Dir.File("3.png"));
  EXPECT_EQ(document.PositionPane(), "3/4");
}

TEST_F(MainDocument, ALargeJPEGIsDecodedAtTheViewsScaleUntilTheFullImageIsNeeded) {
  TImageDocument document;
  ASSERT_NO_FATAL_FAILURE(OpenLargeJPEG(Dir.File("big.jpg"), document));
  EXPECT_TRUE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 400);  // 1/4 still holds the view, 1/8 would not
  EXPECT_EQ(document.Panes(100).Size, "1600 x 1200");
  ASSERT_TRUE(document.EnsureFullImage());
  EXPECT_FALSE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 1600);
}

// A view that outgrows a reduced decode gets the photo decoded again at the
// scale that holds it, in full only when no reduced scale does; a failed
// decode keeps the image.
TEST_F(MainDocument, AReducedPhotoIsDecodedAgainAtTheScaleThatHoldsALargerView) {
  const std::string path = Dir.File("big.jpg");
  TImageDocument document;
  ASSERT_NO_FATAL_FAILURE(OpenLargeJPEG(path, document));
  ASSERT_EQ(document.Bitmap().GetWidth(), 400);
  TOpenOptions larger = Options;
  larger.FitWidth = 700, larger.FitHeight = 500;
  ASSERT_TRUE(document.DecodeForView(larger));
  EXPECT_TRUE(document.IsReduced());
  ASSERT_EQ(document.Bitmap().GetWidth(), 800);  // 1/2, not the whole image
  ASSERT_EQ(document.Bitmap().GetHeight(), 600);
  TImageDocument fresh;
  ASSERT_TRUE(fresh.OpenImageFile(path, larger));
  for (int y = 0; y < 600; y += 13)
    for (int x = 0; x < 800; x += 13) ASSERT_EQ(document.Bitmap().GetPixelAsRGB(x, y), fresh.Bitmap().GetPixelAsRGB(x, y));
  EXPECT_EQ(document.Panes(100).Size, "1600 x 1200");

  fs::remove(path);  // the file went: the reduced image stays
  larger.FitWidth = 1000;
  EXPECT_FALSE(document.DecodeForView(larger));
  EXPECT_TRUE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 800);
  EXPECT_FALSE(document.LastError().empty());

  ASSERT_TRUE(Succeeds("convert -size 1600x1200 gradient:red-blue '" + path + "'"));
  ASSERT_TRUE(document.DecodeForView(larger));  // no reduced scale holds 1000 x 500
  EXPECT_FALSE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 1600);
  EXPECT_TRUE(document.DecodeForView(Options));  // a whole image stays whole
  EXPECT_EQ(document.Bitmap().GetWidth(), 1600);
}

// A drawing far larger than the view (an SVG of 16000 x 12000, 576 MB in
// full) is drawn ahead as the folder's neighbour at the view's size, which a
// neighbour may cost, and the step takes that drawing; a larger view draws
// it again for itself, the full drawing comes when asked for, and the panes
// tell the drawing's own size throughout.
TEST_F(MainDocument, AHugeDrawingIsDrawnAheadAtTheViewsSize) {
  ASSERT_TRUE(Succeeds("convert -size 40x30 xc:red '" + Dir.File("1.png") + "'"));
  const std::string svg = Dir.File("2.svg");
  const std::string drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='16000' height='12000'>"
                              "<rect x='0' y='0' width='8000' height='12000' fill='#ff0000'/></svg>";
  std::ofstream(svg) << drawing;
  Options.FitWidth = 300, Options.FitHeight = 150;
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Dir.File("1.png"), Options));
  document.PrefetchNeighbours(Options);
  WaitFor([&] { return !document.Prefetcher().Pending(svg); });
  ASSERT_FALSE(document.Prefetcher().Pending(svg));
  SpoilKeepingStamp(svg);  // only the drawing made ahead shows it
  ASSERT_TRUE(document.OpenImageFile(svg, Options)) << document.LastError();
  EXPECT_TRUE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 200);  // 12000 rows in 150
  EXPECT_EQ(document.Bitmap().GetHeight(), 150);
  EXPECT_EQ(document.Panes(100).Size, "16000 x 12000");
  const TRGB left = document.Bitmap().GetPixelAsRGB(50, 75), right = document.Bitmap().GetPixelAsRGB(150, 75);
  EXPECT_EQ(left, (TRGB{0, 0, 255}));  // the red half (TRGB is blue, green, red)
  EXPECT_EQ(right, (TRGB{255, 255, 255}));
  std::ofstream(svg) << drawing;
  EXPECT_TRUE(document.HoldsView(250, 150));
  EXPECT_FALSE(document.HoldsView(400, 300));
  TOpenOptions larger = Options;
  larger.FitWidth = 400, larger.FitHeight = 300;
  ASSERT_TRUE(document.DecodeForView(larger));
  EXPECT_TRUE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 400);
  EXPECT_EQ(document.Panes(100).Size, "16000 x 12000");
}

// A metafile whose header tells its size (3000 x 1500 pixels) is drawn to
// fit the view and in full when the full image is needed; one the view
// holds is drawn at its own size.
TEST_F(MainDocument, AMetafileIsDrawnForTheViewUntilTheFullImageIsNeeded) {
  std::vector<uint8_t> wmf = MakeWMF();  // 1000 x 500 units
  wmf[14] = 32, wmf[15] = 0;              // at 32 units per inch
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= wmf[i] | wmf[i + 1] << 8;
  wmf[20] = uint8_t(sum), wmf[21] = uint8_t(sum >> 8);
  const std::string path = Dir.File("large.wmf");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), std::streamsize(wmf.size()));
  Options.FitWidth = 300, Options.FitHeight = 300;
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(path, Options)) << document.LastError();
  EXPECT_TRUE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 300);
  EXPECT_EQ(document.Bitmap().GetHeight(), 150);
  EXPECT_EQ(document.Panes(100).Size, "3000 x 1500");
  ASSERT_TRUE(document.EnsureFullImage());
  EXPECT_FALSE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 3000);
  EXPECT_EQ(document.Bitmap().GetHeight(), 1500);
  Options.FitWidth = 4000, Options.FitHeight = 2000;
  ASSERT_TRUE(document.OpenImageFile(path, Options));
  EXPECT_FALSE(document.IsReduced());
  EXPECT_EQ(document.Bitmap().GetWidth(), 3000);
}

// The neighbours of the file shown are decoded in the background at the
// view's scale: a step takes the one decoded (the same image and state as a
// load of its own), keeps the decode it still needs and cancels the other;
// at most two are held. A neighbour changed since its decode and a changed
// view size load as usual.
TEST_F(MainDocument, TheFoldersNeighboursArePrefetchedAtTheViewsScale) {
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(Succeeds("convert -size 1600x1200 gradient:red-blue -fill white -draw 'rectangle 0,0 " +
                         std::to_string(100 * i) + ",100' '" + Dir.File(std::to_string(i) + ".jpg") + "'"));
  const std::string other = Dir.File("5.wbmp");  // no signature: read by its extension
  ASSERT_TRUE(Succeeds("convert -size 40x30 xc:white '" + other + "'"));
  Options.FitWidth = 300, Options.FitHeight = 150;
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Dir.File("2.jpg"), Options));
  EXPECT_TRUE(document.Prefetcher().Names().empty());  // until the view asks
  document.PrefetchNeighbours(Options);
  EXPECT_EQ(document.Prefetcher().Names(), (std::vector<std::string>{Dir.File("3.jpg"), Dir.File("1.jpg")}));
  ASSERT_TRUE(document.OpenImageFile(Dir.File("3.jpg"), Options));  // taken from the background
  EXPECT_TRUE(document.Prefetcher().Names().empty());  // 1.jpg cancelled
  document.PrefetchNeighbours(Options);
  EXPECT_EQ(document.Prefetcher().Names(), (std::vector<std::string>{Dir.File("4.jpg"), Dir.File("2.jpg")}));
  TImageDocument fresh;
  ASSERT_TRUE(fresh.OpenImageFile(Dir.File("3.jpg"), Options));
  EXPECT_TRUE(document.IsReduced());
  ASSERT_EQ(document.Bitmap().GetWidth(), 400);
  ASSERT_EQ(document.Bitmap().GetHeight(), 300);
  for (int y = 0; y < 300; y += 7)
    for (int x = 0; x < 400; x += 7) ASSERT_EQ(document.Bitmap().GetPixelAsRGB(x, y), fresh.Bitmap().GetPixelAsRGB(x, y));
  EXPECT_EQ(document.Panes(100).Size, "1600 x 1200");
  EXPECT_EQ(document.Panes(100).Position, "3/5");

  // 4.jpg changes after its decode: the step loads the new content.
  ASSERT_TRUE(Succeeds("convert -size 1600x1200 xc:lime '" + Dir.File("4.jpg") + "'"));
  ASSERT_TRUE(document.OpenImageFile(Dir.File("4.jpg"), Options));
  const TRGB lime = document.Bitmap().GetPixelAsRGB(200, 150);
  EXPECT_GT(lime.g, 200);
  EXPECT_LT(lime.r, 50);
  EXPECT_TRUE(document.Prefetcher().Names().empty());  // 2.jpg cancelled
  document.PrefetchNeighbours(Options);
  EXPECT_EQ(document.Prefetcher().Names(), (std::vector<std::string>{other, Dir.File("3.jpg")}));
  ASSERT_TRUE(document.OpenImageFile(other, Options));  // read by its extension, also in the background
  EXPECT_EQ(document.Bitmap().GetWidth(), 40);
  document.PrefetchNeighbours(Options);
  Options.FitWidth = 600;  // another view size: the decodes are made again
  ASSERT_TRUE(document.OpenImageFile(Dir.File("4.jpg"), Options));
  EXPECT_EQ(document.Bitmap().GetWidth(), 800);
  document.Close();
  EXPECT_TRUE(document.Prefetcher().Names().empty());
}

// A decode made for another view size serves a view it holds: the step
// after the window got its final size (a window manager's frame, a resize)
// shows the neighbour decoded before, as long as the reduced image is at
// least the view's size. Decodes start again for a larger view they may not
// hold; a whole image serves any view. (Each file is spoiled after its
// decode, its size and time kept: only a decode made before shows it.)
TEST_F(MainDocument, ADecodeForAnotherViewSizeServesTheViewsItHolds) {
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(Succeeds("convert -size 1600x1200 gradient:red-blue '" + Dir.File(std::to_string(i) + ".jpg") + "'"));
  ASSERT_TRUE(Succeeds("convert -size 200x100 gradient:red-blue '" + Dir.File("4.png") + "'"));
  TImageDocument document;
  const auto decode = [&](const std::string& path, const TOpenOptions& options) {
    document.PrefetchFiles({path}, options);
    WaitFor([&] { return !document.Prefetcher().Pending(path); });
    ASSERT_FALSE(document.Prefetcher().Pending(path));
    SpoilKeepingStamp(path);
  };
  TOpenOptions opened = Options, framed = Options;
  opened.FitWidth = 300, opened.FitHeight = 150;  // the estimate before the window manager framed the window
  framed.FitWidth = 320, framed.FitHeight = 140;  // 1/4 (400 x 300) still holds it
  ASSERT_TRUE(document.OpenImageFile(Dir.File("1.jpg"), opened));
  decode(Dir.File("2.jpg"), opened);
  document.PrefetchFiles({Dir.File("2.jpg")}, framed);  // kept, not decoded again from the spoiled file
  ASSERT_TRUE(document.OpenImageFile(Dir.File("2.jpg"), framed)) << document.LastError();
  EXPECT_EQ(document.Bitmap().GetWidth(), 400);
  EXPECT_TRUE(document.IsReduced());

  // A larger view than 1/4 holds: the decode starts again, for the new size.
  TOpenOptions larger = Options;
  larger.FitWidth = 600, larger.FitHeight = 150;
  decode(Dir.File("3.jpg"), framed);
  ASSERT_TRUE(Succeeds("convert -size 1600x1200 gradient:red-blue '" + Dir.File("3.jpg") + "'"));
  decode(Dir.File("3.jpg"), larger);
  ASSERT_TRUE(document.OpenImageFile(Dir.File("3.jpg"), larger)) << document.LastError();
  EXPECT_EQ(document.Bitmap().GetWidth(), 800);

  // A whole image serves any view size.
  decode(Dir.File("4.png"), framed);
  ASSERT_TRUE(document.OpenImageFile(Dir.File("4.png"), larger)) << document.LastError();
  EXPECT_EQ(document.Bitmap().GetWidth(), 200);

  // Without the decode a spoiled file fails as usual.
  EXPECT_FALSE(TImageDocument().OpenImageFile(Dir.File("2.jpg"), framed));
}

// Every kind the view opens is decoded in the background as well:
// metafiles, PostScript pages, video frames and files read by their
// extension. The step shows the decode, with its pages, even when the file
// was spoiled after it (size and time kept). A damaged file's decode gives
// the failure a load of its own gives; other Options for the readers decode
// again.
TEST_F(MainDocument, EveryKindIsDecodedInTheBackground) {
  const std::vector<uint8_t> wmf = MakeWMF(), emf = MakeEMF();
  WriteFileBytesAtomic(Dir.File("b.wmf"), wmf.data(), wmf.size());
  WriteFileBytesAtomic(Dir.File("c.emf"), emf.data(), emf.size());
  Make("d.wbmp");  // no signature: read by its extension
  std::vector<std::string> names = {"b.wmf", "c.emf", "d.wbmp"};
  if (HaveTool("gs")) names.push_back(fs::path(MakePages("e.pdf")).filename().string());
  if (HaveTool("ffmpeg")) {
    ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=lime:s=8x6:r=10:d=0.3' -c:v ffv1 '" +
                         Dir.File("f.avi") + "'"));
    names.push_back("f.avi");
  }
  const std::string damaged = Dir.File("g.wmf");
  std::ofstream(damaged) << "not a metafile at all, nor any other picture";
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Make("a.png"), Options));
  const auto decode = [&](const std::string& path) {
    document.PrefetchFiles({path}, Options);
    WaitFor([&] { return !document.Prefetcher().Pending(path); });
    ASSERT_FALSE(document.Prefetcher().Pending(path));
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = Dir.File(name);
    TImageDocument own;
    ASSERT_TRUE(own.OpenImageFile(path, Options)) << own.LastError();
    decode(path);
    SpoilKeepingStamp(path);
    ASSERT_TRUE(document.OpenImageFile(path, Options)) << document.LastError();
    EXPECT_EQ(document.PageKind(), own.PageKind());
    EXPECT_EQ(document.PageCount(), own.PageCount());
    ASSERT_EQ(document.Bitmap().GetWidth(), own.Bitmap().GetWidth());
    ASSERT_EQ(document.Bitmap().GetHeight(), own.Bitmap().GetHeight());
    for (int y = 0; y < own.Bitmap().GetHeight(); ++y)
      for (int x = 0; x < own.Bitmap().GetWidth(); ++x)
        ASSERT_EQ(document.Bitmap().GetPixelAsRGB(x, y), own.Bitmap().GetPixelAsRGB(x, y)) << x << "," << y;
    EXPECT_FALSE(TImageDocument().OpenImageFile(path, Options));  // spoiled indeed
  }
  TImageDocument own;
  ASSERT_FALSE(own.OpenImageFile(damaged, Options));
  decode(damaged);
  EXPECT_FALSE(document.OpenImageFile(damaged, Options));
  EXPECT_EQ(document.LastError(), own.LastError());
  EXPECT_EQ(document.FileName(), Dir.File(names.back()));  // what was shown stays

  // A metafile decoded with other Options than the step's is drawn again.
  WriteFileBytesAtomic(Dir.File("b.wmf"), wmf.data(), wmf.size());
  decode(Dir.File("b.wmf"));
  Options.Input.SetBool("CheckBox5_Checked", true);
  Options.Input.SetText("Edit7_Text", "200");
  ASSERT_TRUE(document.OpenImageFile(Dir.File("b.wmf"), Options));
  EXPECT_EQ(document.Bitmap().GetWidth(), 200);
}

TEST_F(MainDocument, PreviewLeavesThePageStateAlone) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript missing";
  const std::string pdf = MakePages("ten.pdf");
  TIEBitmap picture;
  TPreviewInfo info;
  ASSERT_TRUE(LoadPreview(true, pdf, picture, info));
  EXPECT_EQ(info.Extension, ".pdf");
  EXPECT_GT(picture.GetWidth(), 0);
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Make("shown.png"), Options));
  ASSERT_TRUE(LoadPreview(false, pdf, picture, info));
  EXPECT_EQ(document.PageCount(), 0);  // a preview never sets the window's pages
  int32_t pages = 0;
  std::string error;
  EXPECT_FALSE(LoadPostScriptPage(pdf, false, 70000, 0, picture, pages, error));  // resolution out of range
  EXPECT_TRUE(ProbePostScriptSupport(pdf));
  EXPECT_FALSE(ProbePostScriptSupport(Dir.File("none.pdf")));
}

// Conversion to the output types, read back by ImageMagick.
TEST_F(MainDocument, ConvertsToEachOutputType) {
  const std::string source = Make("source.png");
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(source, Options));
  const TBatchSettings settings = ConversionSettings();
  const struct {
    int Position;
    const char* Format;  // identify's %m
  } cases[] = {// ".pbm" is written by the portable-map writer, whose kind follows the pixels
               {1, "BMP3"},  {4, "GIF"},  {5, "JPEG"}, {7, "TIFF"}, {9, "PNG"},  {10, "PCX"}, {12, "DCX"},
               {13, "TGA"}, {16, "ICO"}, {17, "PPM"}, {19, "JP2"}, {20, "J2K"}, {24, "WBMP"}, {25, "PSD"},
               // the image plug-ins beside the program: Photo CD has sizes of its own
               {28, "PCD"}, {29, "CIN"}, {31, "DPX"}, {32, "FITS"}, {35, "MIFF"}, {36, "PICT"}, {37, "SGI"},
               {38, "SUN"}, {39, "VICAR"}, {40, "VIFF"}, {41, "XBM"}, {42, "XPM"}};
  for (const auto& c : cases) {
    TConvertRequest request;
    request.SavePosition = c.Position;
    request.Target = ConvertTargetName(Dir.File("out/target.any"), c.Position);
    fs::create_directories(Dir.File("out"));
    std::string error;
    ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << c.Position << ": " << error;
    const std::string identified = Identify(request.Target);
    EXPECT_EQ(identified.substr(0, identified.find(' ')), c.Format) << request.Target << ": " << identified;
    if (c.Position != 16 && c.Position != 28) {  // the icon has the icon options' size
      EXPECT_NE(identified.find(" 40 30"), std::string::npos) << request.Target << identified;
    }
  }
  // HD Photo (".hdp", ".wdp"), read back through jxrlib.
  for (const int position : {43, 44}) {
    TConvertRequest request;
    request.SavePosition = position;
    request.Target = ConvertTargetName(Dir.File("out/target.any"), position);
    std::string error;
    ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << position << ": " << error;
    TIEImageIO back;
    back.LoadFromFile(request.Target);
    EXPECT_FALSE(back.Aborting) << request.Target;
    EXPECT_EQ(back.WorkingBitmap()->GetWidth(), 40) << request.Target;
  }
  if (HaveTool("pdfinfo")) {
    TConvertRequest request;
    request.SavePosition = 23;
    request.Target = Dir.File("out/target.pdf");
    std::string error;
    ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << error;
    EXPECT_EQ(RunOutput("pdfinfo '" + request.Target + "' | awk '/^Pages:/{print $2}'"), "1\n");
  }
}

TEST_F(MainDocument, ConversionTakesTheFormatOptionsAndKeepsTheDate) {
  const std::string source = Make("opts.png");
  ::utimensat(AT_FDCWD, source.c_str(), std::array<timespec, 2>{timespec{1000000000, 0}, timespec{1000000000, 0}}.data(), 0);
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(source, Options));
  TBatchSettings settings = ConversionSettings();
  settings.Format.SetInt("TIFFPho_ItemIndex", 5);  // CMYK: 8 bits x 4 samples
  settings.Format.SetInt("TIFFCom_ItemIndex", 5);  // LZW
  TConvertRequest request;
  request.SavePosition = 7;
  request.Target = Dir.File("cmyk.tif");
  request.KeepDate = true;
  std::string error;
  ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << error;
  const std::string info = RunOutput("tiffinfo '" + request.Target + "'");
  EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("LZW"), std::string::npos) << info;
  struct stat st {};
  ASSERT_EQ(::stat(request.Target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  settings.Format.SetInt("RadioGroup6_ItemIndex", 0);  // GIF: 1 bit
  request.SavePosition = 4;
  request.Target = Dir.File("bw.gif");
  ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << error;
  EXPECT_EQ(Identify(request.Target, "%m %k"), "GIF 2\n");
}

TEST_F(MainDocument, MultiPageOutputRereadsEveryPageAlsoOverItsOwnSource) {
  const std::string source = MakePages("three.tif");
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(source, Options));
  ASSERT_EQ(document.PageCount(), 3);
  const TBatchSettings settings = ConversionSettings();
  TConvertRequest request;
  request.MultiPage = true;
  request.SavePosition = 4;
  request.Target = Dir.File("three.gif");
  std::string error;
  ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << error;
  EXPECT_EQ(Identify(request.Target, "%w"), "40\n30\n20\n");
  request.MultiPage = false;  // only the shown page
  request.Target = Dir.File("one.gif");
  ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << error;
  EXPECT_EQ(Identify(request.Target, "%w"), "40\n");
  request.MultiPage = true;  // over its own source: the pages stay
  request.SavePosition = 7;
  request.Target = source;
  ASSERT_TRUE(ConvertImage(document, request, settings, Options, error)) << error;
  EXPECT_EQ(Identify(source, "%w"), "40\n30\n20\n");
  EXPECT_EQ(Dir.Entries().size(), 3u) << "no temporary file is left";
}

// The Options' reader settings reach the readers: metafiles at the chosen
// size and background, animated cursors stacked on the chosen colour, Photo
// CD at the chosen size.
TEST_F(MainDocument, OpeningTakesTheOptionsOfTheReaders) {
  const std::vector<uint8_t> wmf = MakeWMF(), emf = MakeEMF();  // 96 x 48 and 100 x 50 of their own
  WriteFileBytesAtomic(Dir.File("d.wmf"), wmf.data(), wmf.size());
  WriteFileBytesAtomic(Dir.File("d.emf"), emf.data(), emf.size());
  Options.Input.SetBool("CheckBox5_Checked", true);
  Options.Input.SetText("Edit7_Text", "200");
  Options.Input.SetBool("CheckBox31_Checked", true);
  Options.Input.SetInt("ElColorCombo2_SelectedColor", 0x00FF00);  // green
  for (const char* name : {"d.wmf", "d.emf"}) {
    TImageDocument document;
    ASSERT_TRUE(document.OpenImageFile(Dir.File(name), Options)) << name << ": " << document.LastError();
    EXPECT_EQ(document.Bitmap().GetWidth(), 200) << name;
    EXPECT_EQ(document.Bitmap().GetHeight(), 100) << name;
    EXPECT_EQ(document.Bitmap().GetPixelAsRGB(3, 3), (TRGB{0, 255, 0})) << name;
    EXPECT_EQ(document.Bitmap().GetPixelAsRGB(100, 50), (TRGB{0, 0, 255})) << name;  // the red rectangle
  }
  {
    using namespace ani_test;
    Bytes body;
    Chunk(body, "anih", Anih(2, 2, 10));
    Chunk(body, "LIST", List("fram", {{"icon", IconFile(8, 8, {255, 0, 0}, 2)}, {"icon", IconFile(8, 8, {0, 0, 255}, 2)}}));
    const Bytes file = Riff(body);
    WriteFileBytesAtomic(Dir.File("c.ani"), file.data(), file.size());
  }
  Options.Input.SetBool("CheckBox30_Checked", true);  // frames stacked
  Options.Input.SetInt("ElColorCombo3_SelectedColor", 0x1EC80A);
  TImageDocument cursor;
  ASSERT_TRUE(cursor.OpenImageFile(Dir.File("c.ani"), Options)) << cursor.LastError();
  EXPECT_EQ(cursor.Bitmap().GetWidth(), 8);
  EXPECT_EQ(cursor.Bitmap().GetHeight(), 16);
  EXPECT_EQ(cursor.Bitmap().GetPixelAsRGB(0, 0), (TRGB{30, 200, 10}));  // the transparent corner
  if (HaveTool("convert")) {
    ASSERT_TRUE(Succeeds("convert -size 768x512 xc:gray '" + Dir.File("p.pcd") + "'"));
    Options.Input.SetInt("PCDGroup_ItemIndex", 0);  // Base/16
    TImageDocument pcd;
    ASSERT_TRUE(pcd.OpenImageFile(Dir.File("p.pcd"), Options)) << pcd.LastError();
    EXPECT_EQ(pcd.Panes(100).Size, "192 x 128");
  }
}

// Convert follows its own option rules (not the batch's), checked in the
// files with Debian's tools.
class MainConvert : public MainDocument {
protected:
  // Converts the open document to the type at position with the format options.
  std::string Convert(TImageDocument& document, int position, const TBatchSettings& settings,
                      const std::string& name = "out/converted") {
    TConvertRequest request;
    request.SavePosition = position;
    request.Target = ConvertTargetName(Dir.File(name), position);
    fs::create_directories(fs::path(request.Target).parent_path());
    std::string error;
    EXPECT_TRUE(ConvertImage(document, request, settings, Options, error)) << position << ": " << error;
    return request.Target;
  }
  std::string Tags(const std::string& path) {
    return RunOutput("exiftool -s -s -s -EXIF:ImageDescription -EXIF:Copyright -IPTC:Keywords '" + path + "'");
  }
};

TEST_F(MainConvert, KeepExifOffWritesNeitherExifNorIPTC) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string source = Make("tagged.jpg");
  ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original -ImageDescription=described -Copyright=owner "
                       "-IPTC:Keywords=word '" + source + "'"));
  ASSERT_EQ(Tags(source), "described\nowner\nword\n");
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(source, Options)) << document.LastError();
  TBatchSettings settings = ConversionSettings();
  EXPECT_EQ(Tags(Convert(document, 5, settings, "kept")), "described\nowner\nword\n");
  settings.Format.SetBool("exif_Checked", false);
  settings.Format.SetBool("exif2_Checked", false);
  for (int position : {5, 7}) {  // JPEG and TIFF
    ASSERT_TRUE(document.OpenImageFile(source, Options));
    EXPECT_EQ(Tags(Convert(document, position, settings, "plain")), "") << position;
  }
  // Nor the XMP packet or the colour profile: no metadata of the source at all.
  TIEICC srgb;
  srgb.LoadSRGB();
  const std::string icc = Dir.File("srgb.icc");
  std::ofstream(icc, std::ios::binary).write(reinterpret_cast<const char*>(srgb.GetRaw()), srgb.GetRawLength());
  ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original -XMP:Title=lake '-ICC_Profile<=" + icc + "' '" + source + "'"));
  const auto xmpAndProfile = [](const std::string& path) {
    return RunOutput("exiftool -s -s -s -XMP:Title -ICC_Profile:ProfileDescription '" + path + "'");
  };
  ASSERT_EQ(xmpAndProfile(source).substr(0, 5), "lake\n");
  settings.Format.SetBool("exif_Checked", true);
  settings.Format.SetBool("exif2_Checked", true);
  for (int position : {5, 7}) {
    ASSERT_TRUE(document.OpenImageFile(source, Options));
    EXPECT_EQ(xmpAndProfile(Convert(document, position, settings, "kept")), xmpAndProfile(source)) << position;
  }
  settings.Format.SetBool("exif_Checked", false);
  settings.Format.SetBool("exif2_Checked", false);
  for (int position : {5, 7}) {
    ASSERT_TRUE(document.OpenImageFile(source, Options));
    EXPECT_EQ(xmpAndProfile(Convert(document, position, settings, "plain")), "") << position;
  }
}

TEST_F(MainConvert, PDFTakesEveryDocumentText) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Make("page.png"), Options));
  TBatchSettings settings = ConversionSettings();
  const std::pair<const char*, const char*> texts[] = {{"pdf_author_Text", "Author:"},     {"pdf_creator_Text", "Creator:"},
                                                       {"pdf_keywords_Text", "Keywords:"}, {"pdf_producer_Text", "Producer:"},
                                                       {"pdf_subject_Text", "Subject:"},   {"pdf_title_Text", "Title:"}};
  for (const auto& [key, field] : texts) settings.Format.SetText(key, std::string("the ") + key);
  const std::string info = "\n" + RunOutput("pdfinfo '" + Convert(document, 23, settings) + "'");
  for (const auto& [key, field] : texts) {
    const size_t at = info.find(std::string("\n") + field);
    ASSERT_NE(at, std::string::npos) << field << " in " << info;
    const std::string line = info.substr(at + 1, info.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(std::string("the ") + key), std::string::npos) << line;
  }
}

// The options of every page of the format options reach Convert's files,
// read back by Debian's tools.
TEST_F(MainConvert, FormatOptionsReachTheFiles) {
  if (!HaveTool("tiffinfo") || !HaveTool("pngcheck")) GTEST_SKIP() << "libtiff-tools or pngcheck missing";
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Make("page.png"), Options));
  const struct {
    int Position;
    const char* Key;
    int Value;
    const char* Command;  // {} is the file
    const char* Expected;
  } cases[] = {
      {1, "RadioGroup4_ItemIndex", 2, "identify -format '%[type]' {}", "Palette"},
      {4, "RadioGroup7_ItemIndex", 0, "head -c 6 {}", "GIF87a"},
      {5, "CheckBox10_Checked", 1, "identify -format '%[colorspace]' {}", "Gray"},
      {5, "CheckBox3_Checked", 1, "identify -format '%[interlace]' {}", "JPEG"},
      {7, "TIFFCom_ItemIndex", 7, "tiffinfo {} | grep -c PackBits", "1\n"},
      {9, "RadioGroup12_ItemIndex", 0, "pngcheck {} | grep -c '40x30, 1-bit palette'", "1\n"},
      {9, "CheckBox6_Checked", 1, "identify -format '%[interlace]' {}", "PNG"},
      {10, "RadioGroup14_ItemIndex", 0, "identify -format '%[type]' {}", "Bilevel"},
      {13, "RadioGroup16_ItemIndex", 1, "identify -format '%C' {}", "RLE"},
      {16, "ICO_size_ItemIndex", 2, "identify -format '%w ' {}", "48 "},
      {19, "jp2metric_ItemIndex", 0, "identify -format '%[colorspace]' {}", "Gray"},
  };
  for (const auto& c : cases) {
    TBatchSettings settings = ConversionSettings();
    if (std::string(c.Key).find("_Checked") != std::string::npos) settings.Format.SetBool(c.Key, c.Value != 0);
    else settings.Format.SetInt(c.Key, c.Value);
    std::string command = c.Command;
    command.replace(command.find("{}"), 2, "'" + Convert(document, c.Position, settings) + "'");
    EXPECT_EQ(RunOutput(command + " 2>/dev/null"), c.Expected) << c.Position << " " << c.Key;
  }
}

// PostScript: "Use actual size" gives the image's page, else the paper list;
// "Use custom size" does not matter.
TEST_F(MainConvert, PostScriptPageByActualSizeOnly) {
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(Make("page.png"), Options));
  const struct {
    bool Actual, Custom;
    const char* Box;
  } cases[] = {{false, false, "0 0 594 841"}, {true, false, "0 0 39 29"}, {false, true, "0 0 594 841"},
               {true, true, "0 0 39 29"}};
  for (const auto& c : cases) {
    TBatchSettings settings = ConversionSettings();
    settings.Format.SetBool("pdf_actsize_Checked", c.Actual);
    settings.Format.SetBool("pdf_customsize_Checked", c.Custom);
    const std::string ps = Convert(document, 21, settings);
    EXPECT_EQ(RunOutput("grep -a '^%%BoundingBox' '" + ps + "' | tr -d '\\r'"), std::string("%%BoundingBox: ") + c.Box + "\n")
        << c.Actual << c.Custom;
  }
}

// WBMP: ordered dithering, and the window's image is the dithered one afterwards.
TEST_F(MainConvert, WirelessBitmapIsDitheredInOrderAndKept) {
  const std::string source = Dir.File("ramp.png");
  ASSERT_TRUE(Succeeds("convert -size 16x64 gradient:black-white -rotate 90 '" + source + "'"));
  for (int position : {24, 26}) {
    TImageDocument document;
    ASSERT_TRUE(document.OpenImageFile(source, Options));
    TIEBitmap expected;
    expected.Assign(&document.Bitmap());
    IEConvertToBWOrdered(expected);
    const std::string out = Convert(document, position, ConversionSettings());
    ASSERT_EQ(document.Bitmap().GetPixelFormat(), ie1g) << position;
    TIEImageIO written;
    written.LoadFromFileWBMP(out);
    ASSERT_FALSE(written.Aborting);
    int differences = 0, black = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool want = expected.GetPixel_ie1g(x, y);
        differences += document.Bitmap().GetPixel_ie1g(x, y) != want;
        differences += written.WorkingBitmap()->GetPixelAsRGB(x, y).r != (want ? 255 : 0);
        black += !want;
      }
    EXPECT_EQ(differences, 0) << position;
    EXPECT_GT(black, 64 * 16 / 4);  // a ramp, not a threshold
    EXPECT_LT(black, 64 * 16 * 3 / 4);
  }
}

// WMF and EMF: one bitmap in a metafile of the image's size, read back by
// libwmf (wmf2svg, wmf2gd) and by libemf2svg (emf2svg-conv).
TEST_F(MainConvert, MetafilesHoldTheImage) {
  for (const char* tool : {"wmf2svg", "wmf2gd", "emf2svg-conv", "compare"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  const std::string source = Make("page.png");
  TImageDocument document;
  ASSERT_TRUE(document.OpenImageFile(source, Options));
  const std::string wmf = Convert(document, 14, ConversionSettings(), "drawing");
  const std::string emf = Convert(document, 15, ConversionSettings(), "drawing");
  const auto same = [&](const std::string& png) {
    return RunOutput("compare -metric AE '" + source + "' '" + png + "' null: 2>&1");
  };
  // The bitmap each reader takes out, the place it draws it at, and libwmf's drawing at 72 dpi.
  ASSERT_TRUE(Succeeds("cd '" + Dir.File("") + "' && wmf2svg -o wmf.svg '" + wmf + "'"));
  EXPECT_EQ(same(Dir.File("drawing-1.png")), "0");
  EXPECT_NE(RunOutput("cat '" + Dir.File("wmf.svg") + "'").find("<image x=\"0.000000\" y=\"0.000000\" width=\"40.000000\" height=\"30.000000\""),
            std::string::npos);
  ASSERT_TRUE(Succeeds("wmf2gd -t png -o '" + Dir.File("wmf.png") + "' '" + wmf + "'"));
  EXPECT_EQ(RunOutput("convert '" + Dir.File("wmf.png") + "' -format '%w %h %[fx:p{7,11}.r>0.99&&p{7,11}.b<0.01] "
                      "%[fx:p{22,11}.b>0.99&&p{22,11}.r<0.01]' info:"),
            "30 22 1 1");  // red and blue within libwmf's palette
  ASSERT_TRUE(Succeeds("emf2svg-conv -i '" + emf + "' -o '" + Dir.File("emf.svg") + "'"));
  const std::string svg = RunOutput("cat '" + Dir.File("emf.svg") + "'");
  EXPECT_NE(svg.find("<image width=\"40.0000\" height=\"30.0000\" x=\"0.0000\" y=\"0.0000\""), std::string::npos) << svg;
  ASSERT_TRUE(Succeeds("sed -n 's/.*base64,\\([^\"]*\\)\".*/\\1/p' '" + Dir.File("emf.svg") + "' | base64 -d > '" +
                       Dir.File("emf.png") + "'"));
  EXPECT_EQ(same(Dir.File("emf.png")), "0");
}

}  // namespace

}  // namespace document_test
