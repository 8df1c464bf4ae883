// Convert through the window: the save dialog's first folder by the
// Options' choice, the image the window keeps after a wireless bitmap, and
// a conversion that cannot be written.
#include <QApplication>

#include "app/mainwindow/filetables.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "windowfixture.h"

namespace {

using namespace window_test;

// "Last open directory": the folder of the newest recent file; "Last save
// directory" (the default): the folder the last conversion wrote to.
TEST_F(MainWindow, SaveDialogStartsWhereTheOptionsSay) {
  fs::create_directories(Dir.File("saved"));
  for (const bool lastOpen : {true, false}) {
    std::ofstream(Dir.File("home/settings.ini"))
        << "[options]\nSplash_Checked=False\nRadioButton14_Checked=" << (lastOpen ? "True" : "False")
        << "\nRadioButton15_Checked=" << (lastOpen ? "False" : "True") << "\n[main_window]\nFormVersion=1\n"
        << "ApSaveDialog1_InitialDir=" << Dir.File("saved") << "\n";
    auto form = Start(Picture);
    form->RunCommand("TBXItem9");  // cancelled
    EXPECT_EQ(Dialogs->SaveFolder, lastOpen ? Dir.File("pictures") : Dir.File("saved")) << lastOpen;
    form->close();
  }
}

TEST_F(MainWindow, WirelessBitmapOutputLeavesTheDitheredImageShown) {
  const std::string ramp = Dir.File("pictures/ramp.png");
  ASSERT_TRUE(Succeeds("convert -size 32x64 gradient:black-white -rotate 90 '" + ramp + "'"));
  auto form = Start(ramp);
  ASSERT_EQ(form->View().GetIEBitmap()->GetPixelFormat(), ie24RGB);
  form->View().Select(2, 2, 20, 10);
  Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{Dir.File("ramp"), 24, false, false};
  form->RunCommand("TBXItem9");
  EXPECT_TRUE(fs::exists(Dir.File("ramp.wbmp")));
  EXPECT_EQ(form->View().GetIEBitmap()->GetPixelFormat(), ie1g);
  EXPECT_EQ(form->Document().Bitmap().GetPixelFormat(), ie1g);
  EXPECT_TRUE(form->View().GetSelected()) << "writing a file keeps the selection";
  const QImage shot = form->grab().toImage();
  for (int x = 0; x < 64; x += 3) {
    const QColor shown = ShownAt(*form, shot, x, 20);
    EXPECT_TRUE(shown == Qt::black || shown == Qt::white) << x << ": " << shown.name().toStdString();
  }
}

// A conversion that cannot be written says why in the interface language,
// and writes nothing.
TEST_F(MainWindow, AConversionThatCannotBeWrittenSaysWhyInTheLanguage) {
  int graph = 0;
  for (int position = 1; position <= SaveTypeCount; ++position)
    if (std::string(SaveTypeAt(position).Extension) == ".dot") graph = position;
  ASSERT_GT(graph, 0);
  auto form = Start(Picture);
  const struct {
    const char* Language;
    const char* Message;
  } cases[] = {{"Deutsch", "kein Schreibmodul für .dot-Dateien"},
               {"Russian", "нет модуля записи для файлов .dot"},
               {"English", "no writer for .dot files"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    form->SetLanguage(c.Language);
    Dialogs->Messages.clear();
    Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{Dir.File("out/halves"), graph, false, false};
    form->RunCommand("TBXItem9");
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0], c.Message);
    EXPECT_FALSE(fs::exists(Dir.File("out/halves.dot")));
  }
}

}  // namespace
