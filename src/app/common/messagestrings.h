#pragma once
// The shared message strings from which the main window and the batch run
// build their messages, prompts and status texts, in the interface
// languages, and the interface language the main window stores.
#include <map>
#include <string>

inline constexpr const char* LangEnglish = "English";
inline constexpr const char* LangGerman = "Deutsch";
inline constexpr const char* LangRussian = "Russian";

// The strings by name ("MsgReplaceFile", "MsgDoneDot", ...).
class TMessageStrings {
public:
  // The English texts of every string.
  void SetDefaults();
  // The texts of a language ("English", "Deutsch", "Russian"); any other
  // value changes nothing.
  void SetLanguage(const std::string& language);
  const std::string& Get(const std::string& name) const;
  void Set(const std::string& name, const std::string& text) { FTexts[name] = text; }

private:
  std::map<std::string, std::string> FTexts;
};

// The stored language (main_window/AppLang_Caption); "English" when the
// store cannot be read, "" when the value is missing.
std::string ReadUiLanguage();
