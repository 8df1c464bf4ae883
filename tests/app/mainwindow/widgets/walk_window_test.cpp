// A walk of the window in German and Russian as a screen reader reads it:
// the menus, toolbars and status bar, and the dialogs, questions, messages
// and input boxes of the program's own commands. A text that reads as in
// English is a fault unless the language tables keep it so (names of
// formats and programs, numbers and the file's own data are not words to
// translate).
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <functional>
#include <map>
#include <set>

#include "app/batch/window/batchdialog.h"
#include "app/batch/window/outputpanel.h"
#include "windowfixture.h"

using namespace window_test;

namespace walk_window_test {

namespace {

// Commands whose dialogs, questions, messages or input boxes are the main
// window's own (not the scanner's, which would ask the machine's scanners).
const char* const kCommands[] = {
    "Describe2", "Download",  "Rename2",   "CustomSelect", "TBXItem18", "maketile", "TBXItem22",
    "TBXItem23", "TBXItem49", "Resolution", "Histogram",   "TBXItem14", "TBXItem17", "TBXItem25",
    "addtext",   "addimage",  "webcolor",  "TBXItem5",     "SpTBXItem8",
    "How2Convert", "TBXItem54", "TBXItem39", "TBXItem70",  "delete2",   "exifdata1"};

// Texts the language tables keep in English (or that read the same in the
// language); in the texts of both, N stands for a number.
const std::set<std::string> kKeptInBoth = {
    // no row in the tables
    "Drawgames", "Morph filters...", "Resolution...", "DPI-X:", "DPI-Y:", "Make Tile...", "Columns:", "Rows:",
    "Paint mark", "Frequency:", "Fast", "Bilinear", "Bicubic", "X=", "Y=", "Close", "N bytes", "Morvane",
    "Visit our website."};
const std::set<std::string> kKeptGerman = {
    // the German rows say so, or the word is German too
    "Zoom", "Open file (shell)", "Filter", "Gamma", "Position", "Text", "Scanner", "Support", "Website",
    "Antialiasing", "Update", "Load splash image on startup", "Center", "Custom", "Name", "1280 x 960 pixels",
    "1600 x 1200 pixels",
    // the PostScript help, English in German
    "How to convert PostScript (PDF, PS, EPS, EPI and AI) files?",
    "To convert PostScript (PDF, EPS, PS, EPI and AI) files using Morvane, do the following",
    "Step 1. Download and install GhostScript driver.", "Step 2. Restart Morvane.",
    "GhostScript available for free at ", "the Debian package \"ghostscript\" (apt install ghostscript)"};
const std::set<std::string> kKeptRussian = {};

// Every name, value and description a screen reader finds under node
// (hidden parts left out, and a grid's cells: they hold the file's own data
// and its tags' names).
void Read(QAccessibleInterface* node, std::set<std::string>& texts) {
  if (!node || node->state().invisible || node->role() == QAccessible::Cell) return;
  for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
    if (const QString text = node->text(kind); !text.isEmpty()) texts.insert(text.toStdString());
  for (int i = 0; i < node->childCount(); ++i) Read(node->child(i), texts);
}

// A text that holds a word to translate: three letters or more, not all
// capitals (JPEG, RGB); a colour, an extension or a URL's scheme is none.
bool HasWord(const std::string& text) {
  static const QRegularExpression data("^(#[0-9a-fA-F]{6}|\\.[a-z0-9]+|[a-z]+://)$");
  static const QRegularExpression word("[A-Za-z]*[a-z][A-Za-z]*");
  const QString shown = QString::fromStdString(text);
  if (data.match(shown).hasMatch()) return false;
  auto it = word.globalMatch(shown);
  while (it.hasNext())
    if (it.next().capturedLength() >= 3) return true;
  return false;
}

// The controls under dialog, on every page of its tabs, that a screen
// reader reads by no name or by their component name (as "Edit7",
// "color2" or "a1"), as "class objectName".
std::vector<std::string> Unnamed(QDialog& dialog) {
  std::set<std::string> found;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    auto* w = qobject_cast<QWidget*>(node->object());
    if (w && ((w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(w)) && node->role() != QAccessible::Client) {
      const QString name = node->text(QAccessible::Name);
      if (name.isEmpty() || name == w->objectName())
        found.insert(std::string(w->metaObject()->className()) + " " + w->objectName().toStdString());
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  const QList<QTabWidget*> tabs = dialog.findChildren<QTabWidget*>();
  std::function<void(qsizetype)> pages = [&](qsizetype t) {
    if (t == tabs.size()) return walk(QAccessible::queryAccessibleInterface(&dialog));
    for (int i = 0; i < tabs[t]->count(); ++i)
      if (tabs[t]->isTabVisible(i)) {
        tabs[t]->setCurrentIndex(i);
        pages(t + 1);
      }
  };
  pages(0);
  return {found.begin(), found.end()};
}

// The captions of dialog's labels, buttons and group boxes as read in
// language (the accelerators' "&" left out; a caption without a letter, as
// "...", left out), by "parent/component": the captions a person reads side
// by side share a parent.
void ReadCaptions(QDialog& dialog, size_t language, std::map<std::string, std::vector<std::string>>& captions) {
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    QString caption;
    if (auto* label = qobject_cast<QLabel*>(w)) caption = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) caption = button->text();
    else if (auto* box = qobject_cast<QGroupBox*>(w)) caption = box->title();
    caption = caption.remove('&').trimmed();
    if (w->objectName().isEmpty() || !caption.contains(QRegularExpression("\\p{L}"))) continue;
    const QWidget* parent = w->parentWidget();
    std::vector<std::string>& read =
        captions[(parent ? parent->objectName().toStdString() : std::string()) + "/" + w->objectName().toStdString()];
    read.resize(std::max(read.size(), language + 1));
    if (read[language].empty()) read[language] = caption.toStdString();
  }
}

bool Kept(const std::string& text, const std::set<std::string>& kept) {
  const std::string numbered = QString::fromStdString(text).replace(QRegularExpression("[0-9]+"), "N").toStdString();
  return kKeptInBoth.count(numbered) || kept.count(text);
}

}  // namespace

class LanguageWalk : public MainWindow {
protected:
  // What a person reads in the window and in what each command shows.
  std::map<std::string, std::set<std::string>> ReadAll(TMainForm& form) {
    std::map<std::string, std::set<std::string>> seen;
    for (QWidget* part : std::initializer_list<QWidget*>{form.menuBar(), form.statusBar()})
      Read(QAccessible::queryAccessibleInterface(part), seen["window"]);
    for (QToolBar* bar : form.findChildren<QToolBar*>())
      Read(QAccessible::queryAccessibleInterface(bar), seen["window"]);
    for (const char* command : kCommands) {
      std::set<std::string>& texts = seen[command];
      Dialogs->RunAnswer = [&texts](QDialog& dialog) {
        dialog.show();
        Read(QAccessible::queryAccessibleInterface(&dialog), texts);
        return int(QDialog::Rejected);
      };
      Dialogs->ConfirmAnswer = false;
      Dialogs->Questions.clear(), Dialogs->Messages.clear(), Dialogs->Prompts.clear();
      form.RunCommand(command);
      for (const auto* said : {&Dialogs->Questions, &Dialogs->Messages, &Dialogs->Prompts})
        for (const std::string& text : *said)
          for (const QString& part : QString::fromStdString(text).split('|', Qt::SkipEmptyParts))
            texts.insert(part.toStdString());
    }
    return seen;
  }

  // Shows every dialog of the window's commands, the batch's option forms
  // and the resource loader, each handed to look first.
  void ShowEveryDialog(TMainForm& form, const std::function<void(QDialog&)>& look) {
    Dialogs->RunAnswer = [&look](QDialog& dialog) {
      dialog.show();
      look(dialog);
      if (auto* batch = qobject_cast<TBatchDialog*>(&dialog)) {  // the batch's option forms
        batch->OutputPanel().FormatOptions();
        batch->OutputPanel().AdvancedOptions();
        batch->OutputPanel().RenameSettings();
      }
      return int(QDialog::Rejected);
    };
    Dialogs->ConfirmAnswer = false;  // the picture stays for each command
    for (const char* command : kCommands) form.RunCommand(command);
    form.RunCommand("TBXItem7");     // batch mode
    form.RunCommand("SpTBXItem18");  // the resource loader
  }
};

TEST_F(LanguageWalk, NothingReadsInEnglishThatTheLanguageTranslates) {
  auto form = Start(Picture);
  const auto english = ReadAll(*form);
  ASSERT_GT(english.size(), 10u);
  const std::string file = fs::path(Picture).filename().string(), stem = fs::path(Picture).stem().string();
  for (const auto& [language, kept] : {std::pair{"Deutsch", &kKeptGerman}, std::pair{"Russian", &kKeptRussian}}) {
    form->SetLanguage(language);
    const auto shown = ReadAll(*form);
    for (const auto& [where, texts] : shown) {
      const std::set<std::string>& before = english.at(where);
      if (where != "window") { EXPECT_FALSE(texts.empty()) << language << ": " << where << " showed nothing"; }
      for (const std::string& text : texts)
        if (before.count(text) && HasWord(text) && !Kept(text, *kept) && text.find(file) == std::string::npos &&
            text != stem)
          ADD_FAILURE() << language << ": " << where << " reads \"" << text << "\" in English";
    }
  }
}

// Every control a person reaches reads by a name, never by its component
// name: the number edits, colour panels, position buttons, picture buttons
// and lists of the window's dialogs and of the batch forms, on every page.
TEST_F(LanguageWalk, EveryControlReadsByANameNotItsComponentName) {
  auto form = Start(Picture);
  for (const char* language : {"Deutsch", "Russian"}) {
    SCOPED_TRACE(language);
    form->SetLanguage(language);
    std::map<std::string, std::vector<std::string>> unnamed;  // by dialog
    ShowEveryDialog(*form, [&unnamed](QDialog& dialog) { unnamed[dialog.objectName().toStdString()] = Unnamed(dialog); });
    for (const char* dialog : {"Form2", "Form24", "Form16", "Form8", "ApOpenDialog2", "Form7", "Form13", "Form28",
                               "ResLoader", "Form17"})
      EXPECT_TRUE(unnamed.count(dialog)) << dialog << " was not walked";
    for (const auto& [dialog, controls] : unnamed)
      for (const std::string& control : controls)
        ADD_FAILURE() << dialog << ": " << control << " reads by no name or its component name";
  }
  form->SetLanguage("English");
}

// Two captions of a dialog that read alike in one language read alike in
// every language, and two that differ in one differ in all: a person tells
// each field by its caption ("Width:" and "Height:" are "Breite:" and
// "Höhe:", never a second "Breite:"). The dialogs of the window's commands
// and the batch forms, in the three languages.
TEST_F(LanguageWalk, CaptionsAlikeInOneLanguageAreAlikeInAll) {
  auto form = Start(Picture);
  const std::vector<std::string> languages = {"English", "Deutsch", "Russian"};
  std::map<std::string, std::map<std::string, std::vector<std::string>>> shown;  // dialog -> component -> captions
  for (size_t language = 0; language < languages.size(); ++language) {
    form->SetLanguage(languages[language]);
    ShowEveryDialog(*form, [&shown, language](QDialog& dialog) {
      ReadCaptions(dialog, language, shown[dialog.objectName().toStdString()]);
    });
  }
  form->SetLanguage("English");
  for (const char* dialog : {"Form2", "Form24", "Form16", "Form8", "Form7", "Form13", "Form28", "ResLoader"})
    EXPECT_TRUE(shown.count(dialog)) << dialog << " was not shown";
  for (const auto& [dialog, captions] : shown)
    for (auto a = captions.begin(); a != captions.end(); ++a)
      for (auto b = std::next(a); b != captions.end(); ++b) {
        if (a->second.size() < languages.size() || b->second.size() < languages.size() ||
            a->first.substr(0, a->first.find('/')) != b->first.substr(0, b->first.find('/')))
          continue;
        std::string alike, differ;
        for (size_t l = 0; l < languages.size(); ++l)
          if (!a->second[l].empty() && !b->second[l].empty())
              (a->second[l] == b->second[l] ? alike : differ) +=
                " " + languages[l] + " (\"" + a->second[l] + "\", \"" + b->second[l] + "\")";
        if (!alike.empty() && !differ.empty())
          ADD_FAILURE() << dialog << ": " << a->first.substr(a->first.find('/') + 1) << " and "
                        << b->first.substr(b->first.find('/') + 1) << " read alike in" << alike
                        << " but not in" << differ;
      }
}

}  // namespace walk_window_test
