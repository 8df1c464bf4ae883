// A walk of the window in German and Russian as a screen reader reads it:
// the menus, toolbars and status bar, and the dialogs, questions, messages
// and input boxes of the program's own commands. A text that reads as in
// English is a fault unless the language tables keep it so (names of
// formats and programs, numbers and the file's own data are not words to
// translate).
#include <QAccessible>
#include <QAccessibleInterface>
#include <QDialog>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <functional>
#include <map>
#include <set>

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
      if (where != "window") EXPECT_FALSE(texts.empty()) << language << ": " << where << " showed nothing";
      for (const std::string& text : texts)
        if (before.count(text) && HasWord(text) && !Kept(text, *kept) && text.find(file) == std::string::npos &&
            text != stem)
          ADD_FAILURE() << language << ": " << where << " reads \"" << text << "\" in English";
    }
  }
}

}  // namespace walk_window_test
