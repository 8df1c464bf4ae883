#pragma once
// The interface languages of the main window: the language value
// ("English", "Deutsch", "Russian"), the texts of each language by
// component and property, the rows that copy another row's text, and the
// shared message strings. The texts are applied to widgets by name (see
// languageapplier.h); nothing here needs a widget.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/common/messagestrings.h"

// The property of a component that a row sets.
enum class TTextProperty { Caption, Hint, Title, Text, ChevronHint };

struct TTextRow {
  std::string Component;
  TTextProperty Property;
  std::string English, German, Russian;

  // The row's text in language (English, Deutsch or Russian); nullptr for
  // any other value.
  const std::string* In(const std::string& language) const;
};

// The rows of a text table in the form of languages.cpp's tables
// ("component|property|English|German|Russian" a line; property c caption,
// h hint, t title, x text, v chevron hint; "=" the design text,
// "{bar}" a "|", "{nl}" a line break), parsed once per table.
const std::vector<TTextRow>& TextRowsOf(const char* table);
// The text of component in a table in language (English for another
// language value); the name itself when the table has no such row.
std::string TableText(const char* table, const std::string& component, const std::string& language);

// The main window's rows, in the order of the design.
const std::vector<TTextRow>& MainWindowTexts();

// The open dialog's preview panel, the save dialog's options panel and the
// favourites dialog. These dialogs are made for each use and take the stored
// language when shown, so they always show the current one.
const std::vector<TTextRow>& PreviewPanelTexts();
const std::vector<TTextRow>& SaveOptionsPanelTexts();
const std::vector<TTextRow>& FavoritesDialogTexts();

// A row that takes the text just given to another row.
struct TTextCopy {
  std::string Component;
  TTextProperty Property;
  std::string FromComponent;
  TTextProperty FromProperty;
};
const std::vector<TTextCopy>& MainWindowTextCopies();

// The design text of a row (what a first start in English shows).
std::string DesignText(const std::string& component, TTextProperty property);

// The shared message strings of a language, with the main window's rows
// that set some of them.
void ApplyMainWindowMessages(TMessageStrings& messages, const std::string& language);

// The name a control with no caption of its own gives the accessibility
// tree ("Up", "Free angle"), in the stored language; the English name when
// the table has no row for it.
std::string AccessibleText(const std::string& english);
std::string AccessibleText(const std::string& english, const std::string& language);

// The locale of Qt's own texts in a language ("de", "ru"; "" for English).
std::string QtLocaleOf(const std::string& language);

// The language of a first run: the installer's value ("German" becomes
// "Deutsch"; any other value stays), else the locale's language.
std::string FirstRunLanguage(const std::string& installerValue, const std::string& localeLanguage = LangEnglish);
// The language the locale asks for: "Deutsch" or "Russian" for a German or
// Russian one, else "English". The messages' locale is that of LC_ALL, else
// LC_MESSAGES, else LANG ("C", "POSIX" or none: English); the languages of
// LANGUAGE ("ru:en") go before it, as gettext takes them. env reads a
// variable (std::getenv, or a table in tests).
std::string LocaleLanguage(const std::function<const char*(const char*)>& env);
// The installer's value: "InstLang" of section "Install" in
// /etc/xdg/morvane/install.ini, else in the user's settings file.
std::string ReadInstallLanguage(const std::string& systemFile = "/etc/xdg/morvane/install.ini");
