/*
 * Turns an item name and a language into a web address. The name is first mapped to a table key,
 * then the settings are asked for that key with the built-in address as default. A key must be in
 * the built-in table, so an entry found only in the settings file opens nothing.
 */
#include "app/mainwindow/links.h"

#include <map>

#include "app/mainwindow/languages.h"
#include "platform/inifile.h"
#include "platform/settings.h"

namespace {
// The built-in addresses (under the example domain until the maker's
// pages are set for a build).
const std::map<std::string, std::string>& BuiltInLinks() {
  static const std::map<std::string, std::string> links = {
      {"TBXItem6", "https://kestrin.example/support/technical/"},
      {"TBXItem19", "https://kestrin.example/support/"},
      {"TBXItem29", "https://kestrin.example/feedback/"},
      {"TBXItem30", "https://kestrin.example/contact/"},
      {"TBXItem31", "https://kestrin.example/morvane/"},
      {"TBXItem31_Deutsch", "https://kestrin.example/de/morvane/"},
      {"TBXItem31_Russian", "https://kestrin.example/ru/morvane/"},
      {"TBXItem32", "https://kestrin.example/"},
      {"TBXItem33", "https://portal.example/"},
  };
  return links;
}

std::string LinkSetting(const std::string& key) {
  const auto it = BuiltInLinks().find(key);
  return ReadSettings().ReadString("links", key, it == BuiltInLinks().end() ? std::string() : it->second);
}
}  // namespace

std::string LinkAddress(const std::string& item, const std::string& language) {
  std::string key = item == "Label13" ? "TBXItem31" : item == "Label7" ? "TBXItem19" : item;
  // The language value itself is the suffix: "Label13" in "Deutsch" becomes "TBXItem31", then
  // "TBXItem31_Deutsch". Other languages keep the plain key.
  if (key == "TBXItem31" && (language == LangGerman || language == LangRussian)) key += "_" + language;
  return BuiltInLinks().count(key) ? LinkSetting(key) : std::string();
}

bool IsLinkItem(const std::string& item) {
  // The edition keys are in the table too, but their underscore keeps them from counting as items.
  return item.find('_') == std::string::npos && BuiltInLinks().count(item) > 0;
}
