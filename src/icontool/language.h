#pragma once
// The icon tool's language files and settings. A language file is an INI
// file (UTF-8) with one section per window, named like the window's object
// name ("FrmIcon", "FrmExport"), whose entries "Component.Property=value" set
// a property of the named child ("Property=value" or ".Property=value" the
// window's own), and a section "Messages" with the texts the tool shows.
// Properties keep their original names: Caption, Hint, Text, Items, Lines,
// Visible, Left, Top, Width, Height; any other name is a Qt property name.
// Options.ini keeps the language number ("LANGUAGE" / "Default") and the
// export dialog's choices ("EXPORT").
#include <functional>
#include <map>
#include <string>

#include <QString>
#include <QStringList>

class QObject;
class TIniFile;
class QWidget;

// Splits text at every separator ("a||b" -> "a", "b"; no separator: one piece).
QStringList SplitText(const QString& text, const QString& separator);
// The text with every placeholder replaced by value; unchanged when the value
// itself holds the placeholder.
QString ReplaceText(const QString& text, const QString& placeholder, const QString& value);

// Sets one property from its text: integers converted (false when the text is
// no number), texts as they are, lists split at "||". Unknown properties are
// left alone (true).
bool SetComponentProperty(QObject* component, const std::string& property, const QString& value);

// Applies the window's section of the file, entry by entry in file order; a
// value that cannot be converted ends it there. Always true.
bool ApplyLanguageFile(QWidget* form, const std::string& fileName);

// The messages of section "Messages" (absent ones empty): the 18 texts of
// the original and three of our own, "MS_Export_0" (nothing left to export),
// "MS_Export_Failed" (heads the list of items that were not exported) and
// "MS_Options_Failed" (Options.ini, "%1", could not be written).
class TPerdixMessages {
public:
  void Load(const std::string& fileName);
  QString Get(const std::string& key) const;  // "MS_Ready_1" ...
  void Set(const std::string& key, const QString& text) { FTexts[key] = text; }
  static const char* const Keys[21];

private:
  std::map<std::string, QString> FTexts;
};

// Language numbers: 0 English, 1 Spanish, 2 German, 3 Italian, 4 French, 5 Chinese.
constexpr int PerdixChinese = 5;
// The files of the languages 0..5 in the folder "Languages".
const char* LanguageFileName(int language);
// The locale of Qt's own texts in language 0..5 ("" for English).
QString QtLocaleOfLanguage(int language);

// Options.ini "LANGUAGE"/"Default" limited to 0..7 (default 7).
int LoadLanguageSetting(const std::string& optionsFile);
bool SaveLanguageSetting(const std::string& optionsFile, int language);
// Changes Options.ini, making its folder first; false when the file could
// not be written.
bool UpdateOptionsFile(const std::string& optionsFile, const std::function<void(TIniFile&)>& change);

// Where the tool keeps Options.ini (the user's settings folder) and finds its
// language files and skins (beside the program).
std::string PerdixOptionsFile();
std::string PerdixDataFolder();
