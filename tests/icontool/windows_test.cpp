// The icon tool's windows, offscreen: opening, removing, collecting and
// exporting items, the export dialog's layout, checks and settings, the
// shadow window, and screenshots of both windows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "display/thumbgrid.h"
#include "icontool/formshadow.h"
#include "icontool/frmexport.h"
#include "icontool/frmicon.h"
#include "icontool/perdixdialogs.h"
#include "icontool_support.h"
#include "platform/inifile.h"
#include "waituntil.h"

namespace windows_test {

namespace {

// The path ends in a slash, so a file name can be appended directly.
std::string LanguageFolder() { return std::string(MORVANE_BIN_DIR) + "/data/perdix/Languages/"; }

// Scripted answers of the system dialogs, restored afterwards.
struct ScriptedDialogs {
  // The dialogs are one set shared by the whole process, so a copy is taken before a test replaces
  // any of its functions.
  ScriptedDialogs() : Saved(TPerdixDialogs::Current()) {}
  // The scripted functions hold references to a test's local variables. Left in place, they would
  // be called in a later test after those variables are gone. Declared before the window, this
  // object restores them only once the window has been destroyed.
  ~ScriptedDialogs() { TPerdixDialogs::Current() = Saved; }
  TPerdixDialogs Saved;
};

// Shows window and makes it the active one, as a user's first look at it.
bool ShownActive(QWidget& window) {
  window.show();
  window.activateWindow();
  // Activation arrives through the event loop, so it is waited for. Until the window is active,
  // the application has no focus widget in it to send keys to.
  return WaitUntil([&] { return window.isActiveWindow(); });
}

// A key pressed and let go on the widget that has the keyboard focus.
void PressOnFocus(Qt::Key key, const QString& text = {}) {
  // The widget is read once, before the press, so the release goes to the same widget even when
  // the press moves the focus, as Tab does.
  QWidget* focus = QApplication::focusWidget();
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_NE(focus, nullptr);
  // Both halves are needed, because a Qt button clicks on the release of Space and not on the
  // press.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text), release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(focus, &press);
  QApplication::sendEvent(focus, &release);
  // sendEvent delivers at once; this runs whatever the key left in the event queue.
  QApplication::processEvents();
}

TEST(PerdixWindow, OpensIconsAndPicturesAndRemovesThem) {
  REQUIRE_ICON_FIXTURES(f);
  TestApp();
  TempDir dir;
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  // A child of a hidden window is never visible, so the window is shown before the checks that
  // Label28 and PanelState are hidden; otherwise they would prove nothing.
  window.show();
  EXPECT_EQ(window.windowTitle(), "Perdix");
  EXPECT_FALSE(window.findChild<QLabel*>("Label28")->isVisible());
  EXPECT_EQ(window.findChild<QPushButton*>("BtnOpenFiles")->text(), "打开文件");
  EXPECT_EQ(window.findChild<QLabel*>("Label1")->text(), window.Messages().Get("MS_Ready_1"));
  WriteText(dir.File("notes.txt"), "text");
  // Five paths give four items: two icons from the module and one each from b.ico and p32.png. The
  // missing file and the text file add nothing and do not stop the rest.
  window.OpenFileList({f->File("x86_64.dll"), f->File("b.ico"), f->File("p32.png"), dir.File("gone.png"), dir.File("notes.txt")});
  TIEImageMView* grid = window.Grid();
  ASSERT_EQ(grid->ImageCount(), 4);
  // The tag of a module's icon counts from 1, as does the number in its text; an icon file or a
  // picture has tag 0 and its bare name.
  EXPECT_EQ(grid->ImageTag(0), 1);
  EXPECT_EQ(grid->ImageText(1), "2 - x86_64.dll");
  EXPECT_EQ(grid->ImageTag(2), 0);
  EXPECT_EQ(grid->ImageText(2), "b.ico");
  EXPECT_EQ(grid->ImagePicture(2).size(), QSize(32, 32));
  EXPECT_EQ(grid->ImageText(3), "p32.png");
  EXPECT_EQ(window.findChild<QLabel*>("Label1")->text(), ReplaceText(window.Messages().Get("MS_Ready_2"), "%1", "4"));
  EXPECT_FALSE(window.findChild<QWidget*>("PanelState")->isVisible());

  // Item 3 is selected before item 1, and CollectExport lists them in that order too, not in the
  // order of the grid.
  grid->item(3)->setSelected(true);
  grid->item(1)->setSelected(true);
  // The enabled states are brought up to date by this call, which the test makes itself because it
  // opens no menu.
  window.UpdatePopupStates();
  EXPECT_TRUE(window.findChild<QAction*>("PM_ExportSel")->isEnabled());
  std::vector<std::string> files;
  std::vector<int> indexes;
  window.CollectExport(true, files, indexes);
  EXPECT_EQ(files, (std::vector<std::string>{f->File("p32.png"), f->File("x86_64.dll")}));
  // The indexes count from 0, unlike the number in the text: the item shown as "2 - x86_64.dll" is
  // index 1, and the picture is index 0.
  EXPECT_EQ(indexes, (std::vector<int>{0, 1}));
  window.RemoveSelected();
  EXPECT_EQ(grid->ImageCount(), 2);
  // The selected items are gone, so exporting a selection is off while exporting all stays on for
  // the two that remain.
  window.UpdatePopupStates();
  EXPECT_FALSE(window.findChild<QAction*>("PM_ExportSel2")->isEnabled());
  EXPECT_TRUE(window.findChild<QAction*>("PM_ExportAll2")->isEnabled());
  window.RemoveAll();
  EXPECT_EQ(grid->ImageCount(), 0);
  window.UpdatePopupStates();
  EXPECT_FALSE(window.findChild<QAction*>("PM_RemoveAll")->isEnabled());
}

TEST(PerdixWindow, OpenFilesPutsTheFocusedFileLastAndOpenFolderLists) {
  REQUIRE_ICON_FIXTURES(f);
  TestApp();
  ScriptedDialogs scripted;
  TempDir dir;
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  // The dialog returns a, b, p32 and the list must show b, p32, a: the first name returned is
  // moved to the end and the others keep their order.
  TPerdixDialogs::Current().OpenFiles = [&](QWidget*) {
    return QStringList{QString::fromStdString(f->File("a.ico")), QString::fromStdString(f->File("b.ico")),
                       QString::fromStdString(f->File("p32.png"))};
  };
  window.OpenFiles();
  ASSERT_EQ(window.Grid()->ImageCount(), 3);
  EXPECT_EQ(window.Grid()->ImageCaption(0), "b.ico");
  EXPECT_EQ(window.Grid()->ImageCaption(1), "p32.png");
  EXPECT_EQ(window.Grid()->ImageCaption(2), "a.ico");
  // A start value no dialog would pass, so a browser that was never asked cannot be mistaken for
  // one given a folder.
  QString start = "unset";
  TPerdixDialogs::Current().BrowseForFolder = [&](QWidget*, const QString& title, const QString& from) {
    start = from;
    EXPECT_EQ(title, window.Messages().Get("MS_SelDir"));
    return QString::fromStdString(f->File(""));
  };
  window.OpenFolder();
  // The browser starts in the folder of the files already listed, passed without its closing
  // slash.
  EXPECT_EQ(start.toStdString() + "/", f->File(""));
  EXPECT_GE(window.Grid()->ImageCount(), 8);  // both modules' icons, the icon files and pictures
  window.RemoveAll();
  window.OpenFolder();
  EXPECT_EQ(start, "");
}

TEST(PerdixWindow, ExportsThroughTheDialogAndReportsWhatItSkipped) {
  REQUIRE_ICON_FIXTURES(f);
  TestApp();
  ScriptedDialogs scripted;
  TempDir dir, out;
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  // The test deletes this file later, so it works on a copy and leaves the shared fixture alone.
  std::filesystem::copy_file(f->File("q24.bmp"), dir.File("copy.bmp"));
  window.OpenFileList({f->File("i686.dll"), dir.File("copy.bmp")});
  ASSERT_EQ(window.Grid()->ImageCount(), 3);
  QString title;
  // Stands in for the export dialog: it receives the first item and fills in the choices, and true
  // means the user accepted them. Three items are exported, but only the first one's file and its
  // index, counted from 0, are passed.
  window.ExportDialog = [&](const QString& t, const std::string& first, int icon, TExportChoices& c) {
    title = t;
    EXPECT_EQ(first, f->File("i686.dll"));
    EXPECT_EQ(icon, 0);
    // Size has one character for each row of the size list, so "1" ticks the first row alone. Each
    // item then gives a single file.
    c.Format = 0, c.Size = "1", c.SavePath = out.File("");
    return true;
  };
  QString confirmText, info;
  // The export asks before it writes, naming the target folder; returning true lets it go on.
  TPerdixDialogs::Current().Confirm = [&](QWidget*, const QString&, const QString& text) {
    confirmText = text;
    return true;
  };
  TPerdixDialogs::Current().Info = [&](QWidget*, const QString&, const QString& text) { info = text; };
  window.ExportAll();
  EXPECT_EQ(title, ReplaceText(window.Messages().Get("MS_Export_1"), "%1", "3"));
  EXPECT_TRUE(confirmText.contains(QString::fromStdString(out.File(""))));
  EXPECT_TRUE(info.isEmpty());
  auto names = out.Entries();
  // A folder is listed in no fixed order, so the names are sorted first. The five-digit number
  // starts again for each source file: i686 gets 1 and 2, copy gets 1.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy_00001.ico", "i686_00001.ico", "i686_00002.ico"}));
  // Every listed file deleted: nothing happens but a notice.
  std::filesystem::remove(dir.File("copy.bmp"));
  // Item 2 is the copied picture, after the module's two icons. It is the whole selection and its
  // file is now gone, so nothing is left to export.
  window.Grid()->item(2)->setSelected(true);
  // Cleared so that a title from the first export cannot hide a dialog opened by the second.
  title.clear();
  window.ExportSelected();
  EXPECT_TRUE(title.isEmpty());
  EXPECT_EQ(info, window.Messages().Get("MS_Export_0"));
}

TEST(ExportDialog, LayoutChecksAndSettings) {
  TestApp();
  ScriptedDialogs scripted;
  TempDir dir;
  const std::string options = dir.File("Options.ini");
  // Fourteen flags for a list of nine rows: the ones at positions 2, 7 and 8 tick those rows, and
  // the flags after the ninth are ignored.
  WriteText(options, "[EXPORT]\nFormat=0\nSize=00100001111111\nSavePath=" + dir.File("") + "\n");
  TPerdixMessages messages;
  messages.Set("MS_Check_1", "one");
  messages.Set("MS_Check_2", "two");
  messages.Set("MS_Check_3", "three");
  {
    TFrmExport dialog(messages, options);
    auto* sizes = dialog.findChild<QListWidget*>("RzCheckList1");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sizes->item(i)->checkState() == Qt::Checked, i == 2 || i >= 7) << i;
    auto* path = dialog.findChild<QLineEdit*>("RzButtonEdit1");
    EXPECT_EQ(path->y(), 266);
    EXPECT_TRUE(dialog.CheckOk().isEmpty());
    // With no size ticked the first check fails. The checks name one problem at a time, by its
    // message.
    for (int i = 0; i < 9; ++i) sizes->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dialog.CheckOk(), "one");
    // Format 4 needs no size list: the panel is hidden and the path row moves up from 266 to 138.
    // The rows are still unticked here, yet CheckOk no longer complains about them.
    dialog.findChild<QComboBox*>("RzComboBox1")->setCurrentIndex(4);
    EXPECT_EQ(path->y(), 138);
    EXPECT_EQ(dialog.findChild<QLabel*>("Label6")->y(), 142);
    // The dialog is never shown in this test, so visibility is asked relative to it; isVisible
    // would be false for every child.
    EXPECT_FALSE(dialog.findChild<QWidget*>("RzPanel1")->isVisibleTo(&dialog));
    // This is the height field, saved as Height below; zero is refused.
    dialog.findChild<QSpinBox*>("RzSpinEdit2")->setValue(0);
    EXPECT_EQ(dialog.CheckOk(), "two");
    // The height is made valid again so that the check can get as far as the folder, whose message
    // is preceded by the quoted path.
    dialog.findChild<QSpinBox*>("RzSpinEdit2")->setValue(50);
    path->setText(QString::fromStdString(dir.File("nowhere")));
    EXPECT_EQ(dialog.CheckOk(), "\"" + path->text() + "\"\nthree");
    dialog.reject();  // settings are written however the dialog ends
  }
  // The file is read only after the block has destroyed the dialog.
  TIniFile ini(options);
  EXPECT_EQ(ini.ReadInteger("EXPORT", "Format", -1), 4);
  // Size is written back with one flag per row, so the fourteen characters read at the start
  // become nine.
  EXPECT_EQ(ini.ReadString("EXPORT", "Size", ""), "000000000");
  EXPECT_EQ(ini.ReadInteger("EXPORT", "Height", 0), 50);
}

TEST(ExportDialog, PreviewOfAnIconAndOfAPictureWithTransparency) {
  REQUIRE_ICON_FIXTURES(f);
  TestApp();
  TempDir dir;
  TPerdixMessages messages;
  TFrmExport dialog(messages, dir.File("Options.ini"));
  dialog.SetFirstItem(f->File("x86_64.dll"), 1);
  // Row 3 of the sizes is 48 x 48. The second argument forces a new preview even when the size has
  // not changed.
  dialog.ShowPreview(3, false);
  EXPECT_EQ(dialog.PreviewImage().size(), QSize(48, 48));
  dialog.SetFirstItem(f->File("q24.bmp"), 0);
  dialog.ShowPreview(3, false);  // the same size again: nothing
  EXPECT_EQ(dialog.PreviewImage().size(), QSize(48, 48));
  // Setting the property emits the check box's signal just as a click would, so the dialog's own
  // handler runs and the new picture gets drawn.
  dialog.findChild<QWidget*>("RzCheckBox1")->setProperty("checked", true);  // previews again, forced
  const QImage preview = dialog.PreviewImage();
  ASSERT_EQ(preview.size(), QSize(48, 48));
  // Row 47 is the last of 48, so this is the bottom left corner, which must now be fully
  // transparent.
  EXPECT_EQ(qAlpha(preview.pixel(0, 47)), 0);
  EXPECT_TRUE(dialog.findChild<QWidget*>("PanelColor")->isVisibleTo(&dialog));
}

TEST(PerdixShadow, FollowsMovesAndRebuildsOnResize) {
  TestApp();
  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  form.resize(200, 100);
  form.move(300, 200);
  TFormShadow shadow;
  shadow.SetShadowColor(10582346);
  shadow.SetForm(&form);
  // The test never shows the shadow itself: once SetForm has tied it to the form, it appears,
  // moves and hides with it.
  form.show();
  ASSERT_TRUE(shadow.isVisible());
  // The margin is 16 on each side, so 200 x 100 becomes 232 x 132, and the shadow's corner lies 16
  // left of and above the form's.
  EXPECT_EQ(shadow.Picture().size(), QSize(232, 132));
  EXPECT_EQ(shadow.pos(), form.pos() - QPoint(16, 16));
  // Counted after the first show, so the checks below measure only what a move or a resize adds.
  const int built = shadow.RebuildCount();
  form.move(400, 260);
  EXPECT_EQ(shadow.pos(), form.pos() - QPoint(16, 16));
  // A move only shifts the window, and the picture is kept. A resize needs a new picture, built
  // exactly once.
  EXPECT_EQ(shadow.RebuildCount(), built);
  form.resize(260, 120);
  EXPECT_EQ(shadow.Picture().size(), QSize(292, 152));
  EXPECT_EQ(shadow.RebuildCount(), built + 1);
  // The shadow reaches beyond the form, and clicks on it must go through to whatever lies below.
  EXPECT_TRUE(shadow.testAttribute(Qt::WA_TransparentForMouseEvents));
  form.showMinimized();
  EXPECT_FALSE(shadow.isVisible());
  form.showNormal();
  EXPECT_TRUE(shadow.isVisible());
  form.hide();
  EXPECT_FALSE(shadow.isVisible());
}

// Screenshots for people to look at (kept in the test's temporary folder
// unless PERDIX_SCREENSHOTS names a folder), checked only on the skin.
TEST(PerdixScreenshots, MainWindowAndExportDialog) {
  REQUIRE_ICON_FIXTURES(f);
  TestApp();
  TempDir dir;
  const char* keep = std::getenv("PERDIX_SCREENSHOTS");
  // A folder named in the variable is not created here, so it must exist or the saves below fail.
  const std::string folder = keep ? std::string(keep) + "/" : dir.File("");
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  window.OpenFileList({f->File("x86_64.dll"), f->File("p32.png"), f->File("q24.bmp")});
  window.show();
  const QImage main = window.grab().toImage();
  // Asserted because the next check reads a pixel at a fixed place in the picture.
  ASSERT_EQ(main.size(), QSize(640, 480));
  EXPECT_TRUE(main.save(QString::fromStdString(folder + "perdix-main.png")));
  const QColor header = main.pixelColor(450, 110);
  EXPECT_GT(header.blue(), header.red() + 60);  // the skin's blue header band
  TPerdixMessages messages;
  // Texts and messages come from the file the main window is using, so both pictures are in the
  // same language.
  messages.Load(window.LanguageFile());
  TFrmExport dialog(messages, dir.File("Options.ini"));
  ApplyLanguageFile(&dialog, window.LanguageFile());
  dialog.show();
  const QImage exportImage = dialog.grab().toImage();
  EXPECT_EQ(exportImage.size(), QSize(420, 350));
  EXPECT_TRUE(exportImage.save(QString::fromStdString(folder + "perdix-export.png")));
  // The ampersand marks the shortcut letter and is part of the text Qt stores.
  EXPECT_EQ(dialog.findChild<QPushButton*>("RzButton2")->text(), "取消(&C)");
}

}  // namespace

// The export dialog's choices are kept from the first session on: the
// settings folder is made when the file is first written, and a file that
// cannot be written is reported.
TEST(ExportDialog, ChoicesAreKeptInAFolderMadeOnFirstWrite) {
  TestApp();
  ScriptedDialogs scripted;
  QString reported;
  TPerdixDialogs::Current().Info = [&](QWidget*, const QString&, const QString& text) { reported = text; };
  TempDir dir;
  TPerdixMessages messages;
  messages.Set("MS_Options_Failed", "not written: %1");
  // Neither config nor config/perdix exists in the temporary folder yet, so both levels have to be
  // made when the settings are written.
  const std::string options = dir.File("config/perdix/Options.ini");
  {
    TFrmExport dialog(messages, options);
    dialog.findChild<QComboBox*>("RzComboBox1")->setCurrentIndex(3);
    dialog.reject();
  }
  EXPECT_EQ(TIniFile(options).ReadInteger("EXPORT", "Format", -1), 3);
  EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
  // A plain file where a folder is needed makes creating it fail for every user, even one whom
  // file permissions would not stop.
  WriteText(dir.File("blocked"), "a file where the folder should be");
  {
    TFrmExport dialog(messages, dir.File("blocked/perdix/Options.ini"));
    dialog.reject();
  }
  // The message template's %1 takes the full path of the settings file.
  EXPECT_EQ(reported.toStdString(), "not written: " + dir.File("blocked/perdix/Options.ini"));
}

// Qt's own texts (standard buttons, file dialogs) follow the tool's Chinese.
TEST(PerdixWindow, QtsOwnTextsAreChinese) {
  TestApp();
  TempDir dir;
  // Made before the button box, since a standard button takes its text when it is created.
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  // The shortcut mark is removed first, because whether and where it appears depends on the style
  // and the translation.
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(), "取消");
}


// The tool starts with the keys on its icon list: the first Space or Enter
// selects there and does not end the tool. Its close and minimise buttons
// and the list are named in the tool's language for a screen reader.
TEST(PerdixWindow, StartsWithTheFocusOnTheIconListAndNamesItsControls) {
  REQUIRE_ICON_FIXTURES(f);
  TestApp();
  TempDir dir;
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  // The focus check needs an active window, so the test stops here if it never becomes one.
  ASSERT_TRUE(ShownActive(window));
  window.OpenFileList({f->File("b.ico"), f->File("p32.png")});
  EXPECT_EQ(QApplication::focusWidget(), window.Grid());
  // Return and the keypad's Enter are different keys in Qt but carry the same text, so both are
  // tried.
  for (const auto& [key, text] : {std::pair{Qt::Key_Space, QString(" ")}, {Qt::Key_Return, QString("\r")},
                                  {Qt::Key_Enter, QString("\r")}}) {
    PressOnFocus(key, text);
    // Had a key reached the close button instead of the list, the window would be gone by now.
    EXPECT_TRUE(window.isVisible()) << key;
  }
  EXPECT_EQ(window.Grid()->ImageCount(), 2);
  const struct {
    const char* Name;
    const char* Accessible;
  } named[] = {{"BtnSysClose", "关闭"}, {"BtnSysMinSize", "最小化"}, {"IEImageMView", "图标列表"}};
  for (const auto& n : named) {
    const QWidget* widget = window.findChild<QWidget*>(n.Name);
    ASSERT_NE(widget, nullptr) << n.Name;
    EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(n.Accessible)) << n.Name;
  }
  window.close();
}

// The export dialog, its path field and its folder button are named; Tab
// goes from the path to the folder button, whose Space opens the folder
// browser.
TEST(ExportDialog, NamesItsFieldsAndTabReachesTheFolderButton) {
  TestApp();
  ScriptedDialogs scripted;
  TempDir dir;
  int browsed = 0;
  // Counts its calls, so the test can tell one opening of the browser from none or two.
  TPerdixDialogs::Current().BrowseForFolder = [&](QWidget*, const QString&, const QString&) {
    ++browsed;
    return QString::fromStdString(dir.File(""));
  };
  TPerdixMessages messages;
  TFrmExport dialog(messages, dir.File("Options.ini"));
  // The file is applied before the names are read, since the expected names are the English ones.
  ApplyLanguageFile(&dialog, LanguageFolder() + "English.isl");
  EXPECT_EQ(dialog.accessibleName(), "Export");
  EXPECT_EQ(dialog.findChild<QWidget*>("BtnSysClose")->accessibleName(), "Close");
  auto* path = dialog.findChild<QLineEdit*>("RzButtonEdit1");
  auto* folder = dialog.findChild<QToolButton*>("RzButtonEdit1Button");
  ASSERT_NE(path, nullptr);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(path->accessibleName(), "Save path");
  EXPECT_EQ(folder->accessibleName(), "Choose folder");
  ASSERT_TRUE(ShownActive(dialog));
  // Puts the focus at a known place, so that a single Tab tests the step from the path to its
  // folder button and nothing else.
  path->setFocus();
  PressOnFocus(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), folder);
  PressOnFocus(Qt::Key_Space, " ");
  EXPECT_EQ(browsed, 1);
  // The chosen folder goes into the path field exactly as the browser returned it, closing slash
  // included.
  EXPECT_EQ(path->text().toStdString(), dir.File(""));
  dialog.reject();
}

// The export dialog opens on the first thing chosen, the format, not on OK;
// over the accessibility tree every control is named by its label in the
// language (the format list, whose name is its value, by its label
// relation).
TEST(ExportDialog, OpensOnTheFormatAndNamesEveryControlByItsLabel) {
  TestApp();
  TempDir dir;
  TPerdixMessages messages;
  const struct {
    const char* Control;
    const char* Label;
  } controls[] = {{"RzComboBox1", "Label1"}, {"RzCheckList1", "Label2"}, {"RzSpinEdit1", "Label3"},
                  {"RzSpinEdit2", "Label4"}, {"PanelColor", "Label8"},   {"RzButtonEdit1", "Label6"}};
  // A fresh dialog is made for each language, so its opening focus is tested each time and no text
  // of the one before can remain.
  for (const char* language : {"English.isl", "German.isl", "Chinese.isl"}) {
    SCOPED_TRACE(language);
    TFrmExport dialog(messages, dir.File("Options.ini"));
    ApplyLanguageFile(&dialog, LanguageFolder() + language);
    ASSERT_TRUE(ShownActive(dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QComboBox*>("RzComboBox1"));
    for (const auto& c : controls) {
      SCOPED_TRACE(c.Control);
      QWidget* control = dialog.findChild<QWidget*>(c.Control);
      const QLabel* label = dialog.findChild<QLabel*>(c.Label);
      ASSERT_NE(control, nullptr);
      ASSERT_NE(label, nullptr);
      // An empty label would make the comparison of names below pass for a control without any
      // name.
      ASSERT_FALSE(label->text().isEmpty());
      // The buddy link is what lets Qt name a control after its label, so a new field needs it as
      // well.
      EXPECT_EQ(label->buddy(), control);
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(spoken, nullptr);
      // For the combo box the test looks through the label relations for the label itself instead
      // of comparing names.
      if (qobject_cast<QComboBox*>(control)) {
        bool labelled = false;
        for (const auto& [other, relation] : spoken->relations(QAccessible::Label))
          labelled |= other->object() == label;
        EXPECT_TRUE(labelled);
      } else {
        EXPECT_EQ(spoken->text(QAccessible::Name), label->text());
      }
    }
    dialog.reject();
  }
}

// The Export button's menu is the button's own: a screen reader sees a menu
// button, and its action opens the menu with its items.
TEST(PerdixWindow, TheExportButtonsMenuIsReachable) {
  TestApp();
  TempDir dir;
  TFrmIcon window(LanguageFolder(), dir.File("Options.ini"));
  ASSERT_TRUE(ShownActive(window));
  auto* button = window.findChild<QPushButton*>("BtnExport");
  auto* menu = window.findChild<QMenu*>("PopupMenu2");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(menu, nullptr);
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->role(), QAccessible::ButtonMenu);
  EXPECT_TRUE(spoken->state().hasPopup);
  ASSERT_NE(spoken->actionInterface(), nullptr);
  ASSERT_TRUE(spoken->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  QStringList items, expected;
  // Separators have no text and are left out of the expected names.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) expected << a->text();
  // The menu runs until it is read and closed.
  QTimer look;
  // Opening the menu runs an event loop of its own and does not return until the menu closes, so
  // the items are read from a timer that fires inside that loop.
  QObject::connect(&look, &QTimer::timeout, [&] {
    // The timer may fire before the menu is up; it then simply tries again 10 ms later.
    if (!menu->isVisible()) return;
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; shown && i < shown->childCount(); ++i) items << shown->child(i)->text(QAccessible::Name);
    // Closing the menu ends its loop and lets doAction return to the test.
    menu->close();
  });
  look.start(10);
  QTimer::singleShot(30000, menu, &QMenu::close);  // a hang guard
  spoken->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  // The count is checked by itself because two empty lists would also be equal.
  EXPECT_EQ(items.size(), 2);
  EXPECT_EQ(items, expected);
  window.close();
}

}  // namespace windows_test
