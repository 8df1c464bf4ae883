// A scalable drawing (an SVG, a metafile whose header tells its size) opens
// in the window drawn at the size its view shows, the panes telling its own
// size; it is drawn in full only for what needs its pixels (a zoom past the
// drawing, a save, an edit), so that its first picture comes long before the
// command line's conversion of it ends, and its full picture no later.
#include <QApplication>
#include <QScreen>
#include <fstream>
#include <string>

#include "app/mainwindow/filetables.h"
#include "metafilegen.h"
#include "platform/childdecoder.h"
#include "processortime.h"
#include "windowfixture.h"

using namespace window_test;

namespace drawing_window_test {

namespace {

// A blurred disc over width x height (MagickCore's own renderer leaves the
// blur out; its cost follows the pixels drawn).
void WriteBlurredSVG(const std::string& path, int width, int height) {
  std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "' height='" << height
                      << "'><defs><filter id='b'><feGaussianBlur stdDeviation='" << width / 40
                      << "'/></filter></defs><circle cx='" << width / 2 << "' cy='" << height / 2 << "' r='"
                      << height * 2 / 5 << "' fill='#4080c0' filter='url(#b)'/></svg>";
}

// MakeWMF's picture (a red rectangle over the middle of a white one) at
// 3000 x 1500 pixels: 1000 x 500 units at 32 units per inch.
void WriteLargeWMF(const std::string& path) {
  std::vector<uint8_t> wmf = MakeWMF();
  wmf[14] = 32, wmf[15] = 0;
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= wmf[i] | wmf[i + 1] << 8;
  wmf[20] = uint8_t(sum), wmf[21] = uint8_t(sum >> 8);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), std::streamsize(wmf.size()));
}

std::string Mvn() { return std::string(MORVANE_BIN_DIR) + "/mvn"; }

int SavePosition(const char* extension) {
  for (int position = 1; position <= SaveTypeCount; ++position)
    if (std::string(SaveTypeAt(position).Extension) == extension) return position;
  return 0;
}

class WindowDrawing : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    if (ChildHostPath().empty()) GTEST_SKIP() << "the decoder host is not built";
    fs::create_directories(Dir.File("drawing"));
  }
  // The window on file, its picture drawn for the view (the file of the
  // command line for the screen's area, which holds any view the window
  // gets): smaller than the drawing's own width x height, the size pane
  // telling the drawing's own size.
  std::unique_ptr<TMainForm> ShownSmaller(const std::string& file, int width, int height) {
    auto form = Start(file);
    const TIEBitmap& image = form->Document().Bitmap();
    const QSize screen = QApplication::primaryScreen()->availableSize();
    EXPECT_TRUE(form->Document().IsReduced()) << file;
    EXPECT_LE(image.GetWidth(), std::max(screen.width(), form->View().viewport()->width()));
    EXPECT_LE(image.GetHeight(), std::max(screen.height(), form->View().viewport()->height()));
    EXPECT_GT(image.GetWidth(), form->View().viewport()->width() / 4);
    EXPECT_EQ(form->Pane(5)->text().toStdString(), std::to_string(width) + " x " + std::to_string(height));
    return form;
  }
};

}  // namespace

// The blurred SVG that took the window longer than the command line (scaled
// down for the test's sake): the window shows it at its view's size for a
// small part of what the command line spends on its conversion, and in full
// (after Actual pixels) for about what the conversion costs, every
// process's processor time counted (the decoder host and its workers).
TEST_F(WindowDrawing, ABlurredDrawingShowsLongBeforeTheCommandLineConvertsIt) {
  const std::string svg = Dir.File("drawing/blur.svg"), out = Dir.File("out/");
  constexpr int kWidth = 6000, kHeight = 4500;
  WriteBlurredSVG(svg, kWidth, kHeight);
  double first = 1e9;  // the least processor time until the first picture
  const TCosts c = InterleavedCosts(
      [&] {
        const double start = ProcessorSecondsOfTree();
        auto form = ShownSmaller(svg, kWidth, kHeight);
        first = std::min(first, ProcessorSecondsOfTree() - start);
        form->RunCommand("ActualPixels1");
        const double full = ProcessorSecondsOfTree() - start;
        EXPECT_FALSE(form->Document().IsReduced());
        EXPECT_EQ(form->Document().Bitmap().GetWidth(), kWidth);
        EXPECT_EQ(form->Document().Bitmap().GetHeight(), kHeight);
        EXPECT_EQ(form->Pane(5)->text().toStdString(), "6000 x 4500");
        return full;
      },
      [&] {
        fs::remove_all(out);
        const double start = ProcessorSecondsOfTree();
        EXPECT_TRUE(Succeeds("'" + Mvn() + "' '" + svg + "' '--output=" + out + "*.png'"));
        return ProcessorSecondsOfTree() - start;
      },
      2);
  EXPECT_EQ(RunOutput("identify -format '%w x %h' '" + out + "blur.png'"), "6000 x 4500");
  // The window's picture came for a small part of the conversion (a tenth
  // here; a drawing made in full, as before, took nine tenths). Its full
  // picture, the view's drawing included, costs what the conversion's
  // drawing does (their ratio stays near one): the bound, which a crowded
  // machine's sway keeps, fails a drawing made twice in full, or the
  // window's work on the picture growing past the drawing's.
  EXPECT_LT(first, c.Reference / 4) << "the first picture took " << first << " s; " << c;
  EXPECT_LT(c.Work, 1.5 * c.Reference) << c;
}

// Whatever needs the drawing's own pixels reads it in full first: a zoom
// past the drawing shown, Actual pixels, an edit, and a save, whose file has
// the drawing's own size (never the smaller picture shown).
TEST_F(WindowDrawing, WhatNeedsTheRealPixelsGetsTheFullDrawing) {
  const std::string svg = Dir.File("drawing/a.svg"), wmf = Dir.File("drawing/b.wmf");
  WriteBlurredSVG(svg, 2400, 1800);
  WriteLargeWMF(wmf);
  const int png = SavePosition(".png");
  ASSERT_GT(png, 0);
  const struct {
    const std::string& File;
    int Width, Height;
  } drawings[] = {{svg, 2400, 1800}, {wmf, 3000, 1500}};
  const char* actions[] = {"Zoomin1", "ActualPixels1", "Flip1", "save"};
  fs::create_directories(Dir.File("saved"));
  for (const auto& d : drawings) {
    for (const char* action : actions) {
      SCOPED_TRACE(d.File + " " + action);
      auto form = ShownSmaller(d.File, d.Width, d.Height);
      const std::string saved = Dir.File("saved/" + std::string(action));
      if (std::string(action) == "save") {
        Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{saved, png, false, false};
        form->RunCommand("TBXItem9");
        EXPECT_EQ(RunOutput("identify -format '%w x %h' '" + saved + ".png'"),
                  std::to_string(d.Width) + " x " + std::to_string(d.Height));
      } else {
        form->RunCommand(action);
        WaitForWorker(*form);
      }
      EXPECT_FALSE(form->Document().IsReduced());
      EXPECT_EQ(form->Document().Bitmap().GetWidth(), d.Width);
      EXPECT_EQ(form->Document().Bitmap().GetHeight(), d.Height);
    }
  }
}

// A larger view draws the drawing again for it, not in full; the command
// line draws it in full.
TEST_F(WindowDrawing, ALargerViewDrawsTheDrawingAgainForIt) {
  const std::string svg = Dir.File("drawing/a.svg");
  WriteBlurredSVG(svg, 4000, 2000);
  auto form = ShownSmaller(svg, 4000, 2000);
  const int before = form->Document().Bitmap().GetWidth();
  form->resize(1400, 1000);
  QApplication::processEvents();
  EXPECT_TRUE(form->Document().IsReduced());
  EXPECT_GT(form->Document().Bitmap().GetWidth(), before);
  EXPECT_LE(form->Document().Bitmap().GetWidth(), form->View().viewport()->width());
  EXPECT_EQ(form->Pane(5)->text().toStdString(), "4000 x 2000");
  ASSERT_TRUE(Succeeds("'" + Mvn() + "' '" + svg + "' '--output=" + Dir.File("out/") + "*.png'"));
  EXPECT_EQ(RunOutput("identify -format '%w x %h' '" + Dir.File("out/a.png") + "'"), "4000 x 2000");
}

}  // namespace drawing_window_test
