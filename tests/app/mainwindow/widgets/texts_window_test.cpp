// The window's texts as a person reads them through the accessibility tree,
// in English, German and Russian: the Effects submenus and their letters,
// "Rotate..." inside Image > Rotate, the hidden "Show tips...", the status
// bar's folder button, the Organize Favorites buttons, the print preview,
// the Options' window colours, and the messages of a file that cannot be
// read or renamed.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <set>

#include "app/mainwindow/dialogs/renamefiledialog.h"
#include "display/printpreview.h"
#include "ieimage/io/ieimageio.h"
#include "windowfixture.h"

using namespace window_test;

namespace texts_window_test {

namespace {

// The accessible item of the menu bar's tree whose object (a menu item, a
// submenu's item or a menu) is named name.
QAccessibleInterface* MenuItem(TMainForm& form, const std::string& name) {
  const QString wanted = QString::fromStdString(name), submenu = wanted + "_action";
  std::function<QAccessibleInterface*(QAccessibleInterface*)> find = [&](QAccessibleInterface* node) {
    if (!node) return static_cast<QAccessibleInterface*>(nullptr);
    if (const QObject* object = node->object(); object && (object->objectName() == wanted || object->objectName() == submenu))
      return node;
    for (int i = 0; i < node->childCount(); ++i)
      if (QAccessibleInterface* found = find(node->child(i))) return found;
    return static_cast<QAccessibleInterface*>(nullptr);
  };
  return find(QAccessible::queryAccessibleInterface(form.menuBar()));
}

// Every name and value a person can read in a window, through its
// accessibility tree.
std::set<std::string> Texts(QWidget& window) {
  std::set<std::string> texts;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node) return;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
      if (const QString text = node->text(kind); !text.isEmpty()) texts.insert(text.toStdString());
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(&window));
  return texts;
}

// Each of words is among texts (in), or none is (out).
void ExpectAmong(const std::set<std::string>& texts, std::initializer_list<const char*> words, bool in) {
  for (const char* word : words) EXPECT_EQ(texts.count(word) != 0, in) << word;
}

}  // namespace

TEST_F(MainWindow, MenusNameTheirItemsAsDesignedInEachLanguage) {
  auto form = Start(Picture);
  struct TCase {
    const char* Item;
    const char* Menu;         // where it is
    const char* Accelerator;  // in English: its letter or its key
    const char* English;
    const char* German;
    const char* Russian;
  };
  const TCase cases[] = {
      {"TBXSubmenuItem20", "TBXSubmenuItem8", "Alt+F", "Filters", "Filter", "Фильтры"},
      {"TBXSubmenuItem21", "TBXSubmenuItem8", "Alt+M", "Morphing", "Morphologie", "Морфология"},
      {"TBXSubmenuItem22", "TBXSubmenuItem8", "Alt+D", "Distort", "Verzerren", "Искажение"},
      {"TBXSubmenuItem28", "TBXSubmenuItem8", "Alt+B", "Black/White", "Schwarzweiß", "Чёрно-белое"},
      {"TBXSubmenuItem24", "TBXSubmenuItem19", "", "Change color depth", "Farbtiefe ändern", "Изменить глубину цвета"},
      {"TBXSubmenuItem25", "TBXSubmenuItem19", "", "Swap colors", "Farben tauschen", "Поменять цвета"},
      {"morph", "TBXSubmenuItem21", "", "Morph filters...", "Morph filters...", "Morph filters..."},
      {"TBXItem34", "TBXSubmenuItem22", "", "Drawgames", "Drawgames", "Drawgames"},
      {"TBXItem22", "TBXSubmenuItem17", "Ctrl+R", "Rotate...", "Drehen", "На любой угол..."},
      {"Histogram", "TBXSubmenuItem3", "Shift+H", "Histogram", "Histogramm", "Гистограмма"},
  };
  for (const char* language : {"English", "Deutsch", "Russian"}) {
    if (std::string(language) != "English") form->SetLanguage(language);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.Item);
      QAccessibleInterface* item = MenuItem(*form, c.Item);
      ASSERT_NE(item, nullptr);
      ASSERT_NE(item->parent(), nullptr);
      EXPECT_EQ(item->parent()->object()->objectName().toStdString(), c.Menu);
      const std::string name = item->text(QAccessible::Name).toStdString();
      EXPECT_EQ(name, language == std::string("English") ? c.English
                      : language == std::string("Deutsch") ? c.German
                                                            : c.Russian);
      if (language == std::string("English")) { EXPECT_EQ(item->text(QAccessible::Accelerator).toStdString(), c.Accelerator); }
    }
    // "Show tips..." is there, hidden.
    QAccessibleInterface* tips = MenuItem(*form, "TBXItem1");
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->state().invisible);
  }
}

TEST_F(MainWindow, StatusBarFolderButtonOpensTheFolderOfTheShownImage) {
  auto form = Start(Picture);
  QToolButton* button = nullptr;
  for (QToolButton* b : form->statusBar()->findChildren<QToolButton*>())
    if (b->defaultAction() && b->defaultAction()->objectName() == "o2") button = b;
  ASSERT_NE(button, nullptr);
  const struct {
    const char* Language;
    const char* Name;
    const char* Hint;
  } cases[] = {{"English", "Open folder", "Open folder (shell)"},
               {"Deutsch", "Ordner öffnen", "Ordner öffnen (Shell)"},
               {"Russian", "Открыть папку", "Открыть папку (шелл)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    if (std::string(c.Language) != "English") form->SetLanguage(c.Language);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(shown->text(QAccessible::Name).toStdString(), c.Name);
    EXPECT_EQ(shown->text(QAccessible::Description).toStdString(), c.Hint);
  }
  ASSERT_TRUE(button->isEnabled());
  button->click();
  ASSERT_EQ(Dialogs->Documents.size(), 1u);
  EXPECT_EQ(Dialogs->Documents[0], fs::path(Picture).parent_path().string());
  form->RunCommand("TBXItem10");  // closed: no file, no folder
  EXPECT_FALSE(button->isEnabled());
}

TEST_F(MainWindow, DialogsAndPreviewsReadInTheChosenLanguage) {
  IERegisterQtIODialogs();
  auto form = Start(Picture);
  form->SetLanguage("Deutsch");
  std::set<std::string> favourites, options;
  Dialogs->RunAnswer = [&](QDialog& dialog) {
    dialog.show();
    (dialog.objectName() == "Form17" ? favourites : options) = Texts(dialog);
    return int(QDialog::Rejected);
  };
  form->RunCommand("TBXItem25");
  ExpectAmong(favourites, {"Nach oben", "Nach unten", "Löschen", "Favoriten löschen"}, true);
  ExpectAmong(favourites, {"Move up", "Move down", "Delete"}, false);
  form->RunCommand("TBXItem14");
  ExpectAmong(options, {"Fenster oben:", "Fenster unten:"}, true);
  ExpectAmong(options, {"Window top:", "Window bottom:"}, false);

  // The print preview, our own form: every text in Russian.
  form->SetLanguage("Russian");
  std::set<std::string> preview;
  form->Document().IO().OnIOPreview = [&preview](TObject*, void* dialog) {
    auto* shown = static_cast<QDialog*>(dialog);
    shown->show();
    preview = Texts(*shown);
    QTimer::singleShot(0, shown, [shown] { shown->reject(); });
  };
  form->RunCommand("TBXItem12");
  ExpectAmong(preview, {"Предварительный просмотр", "Поля (дюймы)", "Слева", "Положение", "Сверху слева", "Размер",
                        "По размеру страницы", "Ширина", "Гамма", "Печать", "Отмена"},
              true);
  ExpectAmong(preview, {"Print preview", "Margins (inches)", "Left", "Position", "Size", "Fit to page", "Width",
                        "Gamma", "Print", "Cancel"},
              false);
  EXPECT_TRUE(Dialogs->Messages.empty());  // cancelled: nothing to say
}

// Buttons that show only a picture, and controls without a caption, read
// in the language too.
TEST_F(MainWindow, PictureButtonsAndUncaptionedControlsReadInTheLanguage) {
  auto form = Start(Picture);
  form->SetLanguage("Deutsch");
  const std::set<std::string> main = Texts(*form->findChild<QToolBar*>("mtoolbar"));
  const std::set<std::string> edit = Texts(*form->findChild<QToolBar*>("btoolbar"));
  ExpectAmong(main, {"Symbolleiste", "Öffnen", "Vorheriges Bild", "Verkleinern"}, true);
  ExpectAmong(main, {"mtoolbar", "Toolbar", "Open", "Previous", "Zoom out"}, false);
  ExpectAmong(edit, {"Bearbeitungsleiste", "Rechteckige Auswahl", "Zeichenfarbe", "R: "}, true);
  ExpectAmong(edit, {"btoolbar", "Edit bar", "Rectangular Marquee", "Drawing color", "r"}, false);
  form->SetLanguage("Russian");
  std::set<std::string> rotate;
  Dialogs->RunAnswer = [&rotate](QDialog& dialog) {
    dialog.show();
    rotate = Texts(dialog);
    return int(QDialog::Rejected);
  };
  form->RunCommand("TBXItem22");
  ExpectAmong(rotate, {"Вверх", "Вниз", "Произвольный угол"}, true);
  ExpectAmong(rotate, {"Up", "Down", "Free angle"}, false);
}

TEST_F(MainWindow, AFileThatCannotBeReadOrRenamedIsToldInRussian) {
  auto form = Start(Picture);
  form->SetLanguage("Russian");
  const std::string bad = Dir.File("pictures/notes.xyz");
  std::ofstream(bad) << "no picture";
  EXPECT_FALSE(form->OpenImageFile(bad));
  EXPECT_EQ(form->StatusMessage(), "Файл не читается: notes.xyz: это не файл изображения, известный программе");
  EXPECT_EQ(form->Document().FileName(), fs::absolute(Picture).string());  // the image stays

  std::ofstream(Dir.File("pictures/other.png")) << "x";
  Dialogs->RunAnswer = [](QDialog& d) {
    auto* dialog = qobject_cast<TRenameFileDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    dialog->NameEdit()->setText("other");
    return int(QDialog::Accepted);
  };
  form->RunCommand("Rename2");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "Файл с таким именем уже существует: other.png");
  EXPECT_TRUE(fs::exists(Picture));
}

}  // namespace texts_window_test
