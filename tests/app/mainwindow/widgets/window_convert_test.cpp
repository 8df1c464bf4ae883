// Convert through the window: the save dialog's first folder by the
// Options' choice, the image the window keeps after a wireless bitmap, the
// colours an edit added, and a conversion that cannot be written.
#include <QApplication>
#include <QPlainTextEdit>

#include "app/mainwindow/dialogs/addtextdialog.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "hugeimages.h"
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

// A palette picture of two colours, one bit a pixel, that an edit gave more
// colours (Add text's box) keeps them all in a PNG the window writes: its
// file's one bit a pixel would turn the picture black and white.
TEST_F(MainWindow, AnEditedTwoColourPictureKeepsItsColoursInTheSave) {
  using namespace hugeimages;
  const std::string picture = Dir.File("pictures/two.png");
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header;
  Put(header, 200, 4, true), Put(header, 80, 4, true);
  header.insert(header.end(), {1, 3, 0, 0, 0});  // 1 bit, palette
  const Bytes palette = {255, 0, 0, 0, 0, 255};  // red, blue
  const Bytes rows = Deflate(80 * 26, [](uint8_t* out, size_t n, uint64_t at) {
    for (size_t i = 0; i < n; ++i) {
      const uint64_t x = (at + i) % 26;  // byte 0: the row's filter
      out[i] = x == 0 || x < 13 ? 0 : x == 13 ? 0x0F : 0xFF;
    }
  });
  for (const Bytes& chunk : {PngChunk("IHDR", header), PngChunk("PLTE", palette), PngChunk("IDAT", rows),
                             PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  int position = 0;
  for (int p = 1; p <= SaveTypeCount; ++p)
    if (std::string(SaveTypeAt(p).Extension) == ".png") position = p;
  auto form = Start(picture);
  ASSERT_EQ(form->Document().IO().Params.BITSPERSAMPLE, 1);
  Dialogs->RunAnswer = [](QDialog& d) {
    auto* text = dynamic_cast<TAddTextDialog*>(&d);
    if (!text) return int(QDialog::Rejected);
    text->findChild<QPlainTextEdit*>("Memo1")->setPlainText("Hello");
    text->findChild<TColorButton*>("Panel1")->SetColor(0x00FF00);  // a green box at the top
    return int(QDialog::Accepted);
  };
  form->RunCommand("addtext");
  WaitForWorker(*form);
  Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{Dir.File("edited"), position, false, false};
  form->RunCommand("TBXItem9");
  const std::string colours = RunOutput("convert '" + Dir.File("edited.png") +
                                        "' -format '%[pixel:p{5,75}] %[pixel:p{195,75}] %[pixel:p{1,1}]' info:");
  EXPECT_EQ(colours, "srgb(255,0,0) srgb(0,0,255) srgb(0,255,0)");
}
