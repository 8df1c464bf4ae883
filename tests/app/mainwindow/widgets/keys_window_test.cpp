// Every key of the main window's commands, pressed on the window as a person
// presses it: each runs its command once, whichever of the items that carry
// the key Qt picks, and the popup's keys work while the popup is closed.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "app/mainwindow/commandtable.h"
#include "display/printpreview.h"
#include "fakewallpaper.h"
#include "ieimage/io/ieimageio.h"
#include "windowfixture.h"
#include "xdgfolders.h"

using namespace window_test;

namespace keys_window_test {

namespace {

// What must hold before a key is pressed.
enum class TBefore {
  Photo,      // the photo with EXIF data shown, nothing selected
  Selected,   // the photo, all of it selected
  Edited,     // the photo, flipped once (Undo offered)
  Copied,     // the photo, with a picture on the clipboard
  First,      // the first file of the folder
  Second,     // the second (last) file of the folder
  FirstPage,  // the first page of the two-page TIFF
  LastPage,   // its last page
  NoFit,      // the photo in "Do not fit" (Lock zoom offered)
  Wallpaper,  // the photo, after a wallpaper was set (Restore offered)
  Victim,     // a copy of the photo that may go to the trash
};

struct TKeyCase {
  const char* Key;   // as the command's item gives it
  const char* Item;  // the item the key belongs to
  TBefore Before;
};

// The keys, in an order in which each case leaves the window usable for the
// next; Exit comes last.
const TKeyCase kKeys[] = {
    {"S", "SelectAll", TBefore::Photo},
    {"Ctrl+C", "Copy1", TBefore::Photo},
    {"Ctrl+Y", "Crop1", TBefore::Selected},
    {"Ctrl+X", "Cut1", TBefore::Selected},
    {"Ctrl+V", "Paste1", TBefore::Copied},
    {"Ctrl+Z", "Undo1", TBefore::Edited},
    {"Ctrl+F", "Flip1", TBefore::Photo},
    {"Ctrl+M", "Mirror1", TBefore::Photo},
    {"Ctrl+6", "TBXItem52", TBefore::Photo},
    {"Ctrl+7", "TBXItem53", TBefore::Photo},
    {"Ctrl+8", "TBXItem24", TBefore::Photo},
    {"Ctrl+R", "TBXItem22", TBefore::Photo},
    {"Shift+R", "TBXItem23", TBefore::Photo},
    {"Alt+C", "TBXItem49", TBefore::Photo},
    {"Shift+Q", "Resolution", TBefore::Photo},
    {"Alt+X", "exifdata1", TBefore::Photo},
    {"Shift+C", "TBXItem54", TBefore::Photo},
    {"Ctrl+N", "Negative1", TBefore::Photo},
    {"Ctrl+G", "Grayscale1", TBefore::Photo},
    {"Shift+H", "Histogram", TBefore::Photo},
    {"Ins", "TBXItem8", TBefore::Photo},
    {"Ctrl+S", "TBXItem9", TBefore::Photo},
    {"Ctrl+B", "TBXItem7", TBefore::Photo},
    {"Ctrl+A", "TBXItem50", TBefore::Photo},
    {"Ctrl+P", "TBXItem12", TBefore::Photo},
    {"Ctrl+Q", "TBXItem10", TBefore::Photo},
    {"F2", "Rename2", TBefore::Photo},
    {"Ctrl+D", "Describe2", TBefore::Photo},
    {"PgDown", "Next1", TBefore::First},
    {"PgUp", "Previous1", TBefore::Second},
    {"End", "Last1", TBefore::First},
    {"Home", "First1", TBefore::Second},
    {"Shift+PgDown", "pNext", TBefore::FirstPage},
    {"Shift+End", "pLast", TBefore::FirstPage},
    {"Shift+PgUp", "pPrev", TBefore::LastPage},
    {"Shift+Home", "pFirst", TBefore::LastPage},
    {"F5", "reload2", TBefore::Photo},
    {"Esc", "fullscreen", TBefore::Photo},
    {"Esc", "fullscreen", TBefore::Photo},
    {"F9", "slideshow2", TBefore::First},
    {"F9", "slideshow2", TBefore::First},
    {"+", "Zoomin1", TBefore::Photo},
    {"-", "Zoomout1", TBefore::Photo},
    {"Alt+A", "ActualPixels1", TBefore::Photo},
    {"Alt+I", "Zoomin2", TBefore::Photo},
    {"Alt+O", "Zoomout2", TBefore::Photo},
    {"Shift+9", "fit3", TBefore::Photo},
    {"Ctrl+Alt+L", "lockzoom", TBefore::NoFit},
    {"Shift+8", "fit2", TBefore::Photo},
    {"Shift+7", "fit1", TBefore::Photo},
    {"Ctrl+F2", "Addtofavorites1", TBefore::Photo},
    {"Ctrl+F3", "TBXItem25", TBefore::Photo},
    {"Ctrl+9", "TBXItem5", TBefore::Photo},
    {"Ctrl+L", "sopen", TBefore::Photo},
    {"Shift+Ctrl+L", "swopen", TBefore::Photo},
    {"Ctrl+0", "TBXItem14", TBefore::Photo},
    {"Ctrl+O", "Options2", TBefore::Photo},
    {"F1", "TBXItem15", TBefore::Photo},
    {"Alt+F1", "TBXItem17", TBefore::Photo},
    {"Shift+W", "wc", TBefore::Photo},
    {"Shift+T", "wt", TBefore::Photo},
    {"Shift+S", "ws", TBefore::Photo},
    {"Shift+Z", "wc1", TBefore::Photo},
    {"Shift+X", "wt1", TBefore::Photo},
    {"Alt+W", "wr", TBefore::Wallpaper},
    {"Ctrl+Del", "delete2", TBefore::Victim},
    {"Alt+F4", "TBXItem13", TBefore::Photo},
};

// Counts the triggers of every item that runs a command.
class TRunCount {
public:
  TRunCount(TMainForm& form, const std::string& runs) {
    for (const TCommand& c : MainCommands())
      if (c.Kind == TCommandKind::Item && c.Runs == runs)
        FConnections.push_back(QObject::connect(form.Action(c.Name), &QAction::triggered, [this] { ++Count; }));
  }
  ~TRunCount() {
    for (const QMetaObject::Connection& c : FConnections) QObject::disconnect(c);
  }
  int Count = 0;

private:
  std::vector<QMetaObject::Connection> FConnections;
};

class WindowKeys : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    Xdg = std::make_unique<XdgFolders>(Dir);
    // A folder of two files: a photo with EXIF data and a TIFF of two pages.
    Photo = Dir.File("folder/a-photo.jpg");
    Pages = Dir.File("folder/b-pages.tif");
    fs::create_directories(Dir.File("folder"));
    ASSERT_TRUE(Succeeds("convert -size 60x40 xc:red -quality 90 '" + Photo + "' && exiftool -q -overwrite_original "
                         "-Make=Maker '" + Photo + "' && convert -size 30x20 xc:blue xc:green '" + Pages + "'"));
    IERegisterQtIODialogs();  // the print preview opens (and is cancelled)
    // Scanning stops at once at a resolution that is no number.
    std::ofstream(Dir.File("home/settings.ini"), std::ios::app) << "dpixv_Text=none\n";
  }
  void TearDown() override {
    Xdg.reset();
    MainWindow::TearDown();
  }

  void Show(const std::string& file) {
    if (Form->Document().FileName() != file || Form->View().GetSelected()) { ASSERT_TRUE(Form->OpenImageFile(file)); }
  }
  void Prepare(TBefore before) {
    if (before != TBefore::NoFit && Form->Action("fit3")->isChecked()) Form->RunCommand("fit1");
    switch (before) {
      case TBefore::Photo: return Show(Photo);
      case TBefore::Selected: Show(Photo); return Form->RunCommand("SelectAll");
      case TBefore::Edited: Show(Photo); return Form->RunCommand("Flip1");
      case TBefore::Copied:
        Show(Photo);
        QApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
        return Form->RefreshCommandStates();
      case TBefore::First: return Show(Photo);
      case TBefore::Second: return Show(Pages);
      case TBefore::FirstPage: Show(Pages); return Form->RunCommand("pFirst");
      case TBefore::LastPage: Show(Pages); return Form->RunCommand("pLast");
      case TBefore::NoFit: Show(Photo); return Form->RunCommand("fit3");
      case TBefore::Wallpaper: Show(Photo); return Form->RunCommand("wc1");
      case TBefore::Victim: {
        const std::string victim = Dir.File("folder/c-victim.jpg");
        fs::copy_file(Photo, victim, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(Form->OpenImageFile(victim));
        return;
      }
    }
  }

  std::unique_ptr<XdgFolders> Xdg;
  std::unique_ptr<TMainForm> Form;
  std::string Photo, Pages;
};

}  // namespace

TEST_F(WindowKeys, EveryKeyOfTheCommandsRunsItsCommandOnce) {
  Form = Start(Photo);
  auto desktop = std::make_unique<TFakeWallpaper>();
  desktop->Shown = {Photo, wsCentered};
  Form->SetWallpaperBackend(std::move(desktop));
  Form->activateWindow();
  ASSERT_TRUE(WaitUntilActive(Form.get()));
  for (const TKeyCase& key : kKeys) {
    SCOPED_TRACE(std::string(key.Key) + " " + key.Item);
    Prepare(key.Before);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Form->Action(key.Item)->isEnabled());
    // The print preview (of the image's own I/O object, made at each open) is cancelled.
    Form->Document().IO().OnIOPreview = [](TObject*, void* dialog) {
      QTimer::singleShot(0, [dialog] { static_cast<QDialog*>(dialog)->reject(); });
    };
    if (!Form->isVisible()) Form->show();
    Form->activateWindow();  // again after a dialog
    ASSERT_TRUE(WaitUntilActive(Form.get()));
    Form->View().setFocus();
    const QKeyCombination combination = QKeySequence(QString::fromUtf8(key.Key))[0];
    TRunCount runs(*Form, FindCommand(key.Item)->Runs);
    QTest::keyClick(&Form->View(), combination.key(), combination.keyboardModifiers());
    WaitForWorker(*Form);
    EXPECT_EQ(runs.Count, 1);
  }
  // What the last keys did: the copy went to the trash, the window closed.
  EXPECT_FALSE(fs::exists(Dir.File("folder/c-victim.jpg")));
  EXPECT_TRUE(fs::exists(Dir.File("data/Trash/files/c-victim.jpg")));
  EXPECT_FALSE(Form->isVisible());
}

// The keys above are the only ones the window answers to: no other item
// carries a key that works while its menu is closed, and each key is bound
// once (Qt runs no key that two items hold).
TEST_F(WindowKeys, NoKeyIsBoundButTheListedOnes) {
  Form = Start(Photo);
  std::map<QKeySequence, std::string> listed;  // the key and the command it runs
  for (const TKeyCase& key : kKeys) listed[QKeySequence(QString::fromUtf8(key.Key))] = FindCommand(key.Item)->Runs;
  std::map<QKeySequence, int> bound;
  for (QAction* action : Form->findChildren<QAction*>()) {
    if (action->shortcut().isEmpty() || action->shortcutContext() == Qt::WidgetShortcut) continue;
    SCOPED_TRACE(action->objectName().toStdString() + " " + action->shortcut().toString().toStdString());
    ++bound[action->shortcut()];
    const TCommand* command = FindCommand(action->objectName().toStdString());
    ASSERT_NE(command, nullptr);
    const auto it = listed.find(action->shortcut());
    ASSERT_NE(it, listed.end()) << "a key no list names";
    EXPECT_EQ(command->Runs, it->second);
  }
  for (const auto& [key, count] : bound) EXPECT_EQ(count, 1) << key.toString().toStdString();
  EXPECT_EQ(bound.size(), listed.size());
}

}  // namespace keys_window_test
