#pragma once
// The texts of the batch forms and of the Options form in English, German
// and Russian: one table per form, each row a component's property (its
// caption, hint, a dialog's title, item i of a choice list, column i of a
// list, a folder browser's label, or a named text of the form's code) with
// its three texts. English is the forms' design text, so the widgets are
// built from the English column; a few rows of the Options form show
// another text until the English texts are applied from the Language menu.
// Copies give a row the text another row has just received. Nothing here
// needs a widget (see formwidgets.h for putting the texts on widgets).
#include <cstdint>
#include <string>
#include <vector>

enum class TFormTextKind : uint8_t { Caption, Hint, Title, Item, Column, FolderLabel, Text };

struct TFormText {
  std::string Component;
  TFormTextKind Kind = TFormTextKind::Caption;
  int Index = -1;  // item or column
  std::string English, German, Russian;
  bool HasGerman = true, HasRussian = true;  // false: that language leaves the row as it is

  // The text in language ("English", "Deutsch", "Russian"); nullptr when the
  // language sets no text for the row.
  const std::string* In(const std::string& language) const;
};

struct TFormTextCopy {
  std::string Component;
  TFormTextKind Kind;
  int Index;
  std::string From;
  TFormTextKind FromKind;
  int FromIndex;
};

struct TFormTexts {
  std::vector<TFormText> Rows;
  std::vector<TFormTextCopy> Copies;
  // Design texts that differ from the English row.
  std::vector<TFormText> Design;

  // The row of a component's property, nullptr when there is none.
  const TFormText* Find(const std::string& component, TFormTextKind kind = TFormTextKind::Caption,
                        int index = -1) const;
  // The design text (what a form shows before any language is applied):
  // the English row unless a design text differs. "" when there is none.
  std::string DesignText(const std::string& component, TFormTextKind kind = TFormTextKind::Caption,
                         int index = -1) const;
  // The text of a row in language, copies applied; for a row the language
  // leaves alone, and for an unknown language, the design text.
  std::string Text(const std::string& component, const std::string& language,
                   TFormTextKind kind = TFormTextKind::Caption, int index = -1) const;
};

const TFormTexts& InputListTexts();        // "Form19" and the folder-scan strings
const TFormTexts& OutputPanelTexts();      // "Form11"
const TFormTexts& RunFormTexts();          // "Form12" and the batch message strings it sets
const TFormTexts& RenameSettingsTexts();   // "Form28"
const TFormTexts& AdvancedOptionsTexts();  // "Form13" and "WatermarkVariablesHelp"
const TFormTexts& FormatOptionsTexts();    // "Form7"
const TFormTexts& OptionsFormTexts();      // "Form2"

// Parses a table: one row a line, "component|kind|index|English|German|Russian"
// with kind c caption, h hint, t title, i item, k column, f folder label,
// x text; "{n}" is a line break, "{bar}" a "|", "-" in a language column
// means no text. Copies: "component|kind|index|from|kind|index". Design
// texts: "component|kind|index|text".
TFormTexts ParseFormTexts(const char* rows, const char* copies = "", const char* design = "");
