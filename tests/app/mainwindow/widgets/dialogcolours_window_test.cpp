// The main window's dialogs in the Options' window colours: the form in the
// top colour, the button panel and the frames of the dialog's groups in the
// bottom one, read when a dialog first shows and again only after the
// Options stored new colours. And the wait for a worker behind a progress
// dialog with its Stop.
#include <QGroupBox>
#include <QProgressDialog>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <thread>

#include "app/batch/window/formwidgets.h"
#include "app/mainwindow/dialogs/aboutdialog.h"
#include "app/mainwindow/dialogs/addimagedialog.h"
#include "app/mainwindow/dialogs/addtextdialog.h"
#include "app/mainwindow/dialogs/associationsdialog.h"
#include "app/mainwindow/dialogs/canvasdialog.h"
#include "app/mainwindow/dialogs/customselectiondialog.h"
#include "app/mainwindow/dialogs/describedialog.h"
#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/dialogs/exifdialog.h"
#include "app/mainwindow/dialogs/histogramdialog.h"
#include "app/mainwindow/dialogs/newimagedialog.h"
#include "app/mainwindow/dialogs/openwithdialog.h"
#include "app/mainwindow/dialogs/renamefiledialog.h"
#include "app/mainwindow/dialogs/resizedialog.h"
#include "app/mainwindow/dialogs/resloaderdialog.h"
#include "app/mainwindow/dialogs/resolutiondialog.h"
#include "app/mainwindow/dialogs/rotatedialog.h"
#include "app/mainwindow/dialogs/scannerdialog.h"
#include "app/mainwindow/dialogs/urldialog.h"
#include "app/mainwindow/dialogs/webcolorsdialog.h"
#include "app/mainwindow/widgets/favoritesdialog.h"
#include "ieimage/io/ieimageio.h"
#include "sanetest.h"
#include "windowfixture.h"

namespace dialogcolours_window_test {

using namespace window_test;

// Colours have red in the low byte.
void StoreColours(const std::string& settings, int top, int bottom) {
  std::ofstream(settings) << "[options]\nSplash_Checked=False\nwtop_SelectedColor=" << top
                          << "\nwbottom_SelectedColor=" << bottom << "\n";
}

QColor At(QWidget* widget, QPoint p) { return widget->grab().toImage().pixelColor(p); }

// The colour of a widget's frame: its left edge, half-way down.
QColor FrameOf(QWidget* framed) { return At(framed, QPoint(0, framed->height() / 2)); }

class DialogColours : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    StoreColours(Dir.File("home/settings.ini"), 0x00FF00, 0x0000FF);  // green on top, red below
    Form = Start();
    Image.Allocate(8, 8, ie24RGB);
  }
  std::unique_ptr<TMainForm> Form;
  TIEImageIO Io;
  TIEBitmap Image;
};

// What of a dialog takes the top colour.
enum TTop { None, Whole, Toolbar };

TEST_F(DialogColours, EachDialogShowsTheOptionsColours) {
  const QColor top(0, 255, 0), bottom(255, 0, 0);
  const struct {
    std::function<QDialog*(QWidget*)> Make;
    const char* Panel;  // the bottom panel
    TTop Top;           // in the top colour
    std::vector<const char*> Frames;  // framed in the bottom colour
  } dialogs[] = {
      {[](QWidget* p) { return new TDescribeDialog(p, "a.png", "text"); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TUrlDialog(p); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TRenameFileDialog(p, "a.png"); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TAssociationsDialog(p); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TOpenWithDialog(p, {}); }, "RzPanel1", Whole, {}},
      {[this](QWidget* p) { return new TExifDialog(p, Io, Image, ""); }, "Panel1", None, {}},
      {[](QWidget* p) { return new TAddImageDialog(p); }, "RzPanel1", Whole, {"XPGroupBox1"}},
      {[](QWidget* p) { return new TAddTextDialog(p); }, "RzPanel1", Whole, {"GroupBox1", "GroupBox2", "XPGroupBox1"}},
      {[](QWidget* p) { return new TNewImageDialog(p); }, "RzPanel1", Whole, {"GroupBox1", "GroupBox4", "GroupBox2"}},
      {[](QWidget* p) { return new TResizeDialog(p, 640, 480); }, "RzPanel1", Whole, {"GroupBox3", "XPGroupBox1"}},
      {[](QWidget* p) { return new TRotateDialog(p); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TCanvasDialog(p, 640, 480); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TResolutionDialog(p, 72, 72); }, "RzPanel1", Whole, {"GroupBox2"}},
      {[](QWidget* p) { return TResolutionDialog::MakeTile(p).release(); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TCustomSelectionDialog(p); }, "RzPanel1", Whole, {"GroupBox1"}},
      {[this](QWidget* p) { return new THistogramDialog(p, Form->View()); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TWebColorsDialog(p); }, "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TAboutDialog(p); }, "RzPanel1", Whole, {"GroupBox1"}},
      {[](QWidget* p) {
         SaneTestConfigDir();  // SANE's test devices only: a quick search
         return new TScannerDialog(p, "");
       },
       "RzPanel1", Whole, {}},
      {[](QWidget* p) { return new TFavoritesDialog(p, {"/a.png"}); }, "RzPanel2", Toolbar,
       {"topline", "GroupBox3", "ListView1"}},
  };
  for (const auto& d : dialogs) {
    std::unique_ptr<QDialog> dialog(d.Make(Form.get()));
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->show();
    QApplication::processEvents();
    QWidget* panel = dialog->findChild<QWidget*>(d.Panel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(At(panel, QPoint(1, 1)), bottom);
    if (d.Top != None) {
      QWidget* shown = d.Top == Whole ? static_cast<QWidget*>(dialog.get()) : dialog->findChild<QToolBar*>();
      EXPECT_EQ(At(shown, QPoint(shown->width() - 2, 1)), top);
    }
    for (const char* name : d.Frames) {
      auto* framed = dialog->findChild<QWidget*>(name);
      ASSERT_NE(framed, nullptr) << name;
      EXPECT_EQ(FrameOf(framed), bottom) << name;
    }
    dialog->hide();
  }
  // The resource loader's toolbar takes the top colour.
  TResLoader loader(Form.get());
  loader.show();
  QApplication::processEvents();
  QToolBar* toolbar = loader.findChild<QToolBar*>("ToolBar1");
  EXPECT_EQ(At(toolbar, QPoint(toolbar->width() - 2, 1)), top);
}

// A dialog shown again keeps the colours it took, though the settings
// changed, until the Options store theirs; a new dialog reads them anew.
TEST_F(DialogColours, ReadOnceAndAgainAfterTheOptionsStoredTheirs) {
  TRotateDialog shown(Form.get());
  const auto showAgain = [](QDialog& dialog) {
    dialog.hide();
    dialog.show();
    QApplication::processEvents();
    return At(&dialog, QPoint(1, 1));
  };
  EXPECT_EQ(showAgain(shown), QColor(0, 255, 0));
  StoreColours(Dir.File("home/settings.ini"), 0xFF0000, 0x0000FF);  // blue on top
  EXPECT_EQ(showAgain(shown), QColor(0, 255, 0));
  TRotateDialog next(Form.get());
  EXPECT_EQ(showAgain(next), QColor(0, 0, 255));
  WindowColoursStored();
  EXPECT_EQ(showAgain(shown), QColor(0, 0, 255));
}

// The Options' OK is what stores the colours.
TEST_F(DialogColours, TheOptionsOkRepaintsDialogsShownBefore) {
  TRotateDialog shown(Form.get());
  shown.show();
  QApplication::processEvents();
  Dialogs->RunAnswer = [](QDialog& options) {
    options.findChild<TColorPanel*>("wtop")->SetColor(0x00FFFF);  // yellow
    options.accept();
    return int(QDialog::Accepted);
  };
  Form->RunCommand("TBXItem14");
  shown.hide();
  shown.show();
  QApplication::processEvents();
  EXPECT_EQ(At(&shown, QPoint(1, 1)), QColor(255, 255, 0));
}

// The wait shows the work's progress, and Stop asks the worker once to
// stop; the wait lasts until the worker ended.
TEST_F(DialogColours, WaitWithProgressShowsProgressAndStops) {
  std::atomic<int> percent{0}, stops{0};
  std::atomic<bool> stop{false}, done{false};
  std::thread worker([&] {
    while (!stop) {
      percent = std::min(100, percent + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // winding down
    done = true;
  });
  int shownValue = -1;
  bool wasVisible = false;
  QTimer::singleShot(700, [&] {
    auto* progress = Form->findChild<QProgressDialog*>("WorkProgress");
    if (!progress) return;
    wasVisible = progress->isVisible();
    shownValue = progress->value();
    progress->cancel();
  });
  WaitWithProgress(Form.get(), "WorkProgress", "Working", "Stop", [&] { return done.load(); },
                [&] { return percent.load(); }, [&] { ++stops, stop = true; });
  EXPECT_TRUE(done);
  worker.join();
  EXPECT_TRUE(wasVisible);
  EXPECT_GT(shownValue, 0);
  EXPECT_LE(shownValue, 99);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Form->findChild<QProgressDialog*>("WorkProgress"), nullptr);
}

}  // namespace dialogcolours_window_test
