/*
 * Keeps recent texts in memory, newest first, and moves them to and from numbered ini keys.
 * Loading replaces each list by way of Add, so stored entries obey the same rules as new ones.
 */
#include "app/mainwindow/mrulists.h"

#include <algorithm>
#include <filesystem>

#include "ieimage/core/ieutils.h"
#include "platform/inifile.h"
#include "platform/settings.h"

void TMruList::Add(const std::string& text) {
  if (text.empty()) return;
  const std::string lower = IELowerCase(text);
  const auto it =
      std::find_if(FItems.begin(), FItems.end(), [&](const std::string& item) { return IELowerCase(item) == lower; });
  if (it != FItems.end()) {
    std::rotate(FItems.begin(), it, it + 1);
    return;
  }
  FItems.insert(FItems.begin(), text);
  if (static_cast<int>(FItems.size()) > FMax) FItems.resize(FMax);
}

std::string TMruList::Caption(size_t index) const {
  return "&" + std::to_string(index + 1) + " " + FItems.at(index);
}

void TMruList::Load(const TIniFile& ini) {
  FItems.clear();
  // Goes from the oldest key down to "1" because Add puts each value on top. Empty keys leave no
  // gap; values differing only in case merge.
  for (int k = FMax; k >= 1; --k) {
    const std::string value = ini.ReadString(FSection, std::to_string(k), "");
    if (!value.empty()) Add(value);
  }
}

void TMruList::Save(TIniFile& ini) const {
  for (int k = 1; k <= FMax; ++k) {
    if (static_cast<int>(FItems.size()) >= k)
      ini.WriteString(FSection, std::to_string(k), FItems[k - 1]);
    else
      ini.DeleteKey(FSection, std::to_string(k));
  }
}

std::string MruFilePath() { return SettingsFolder() + "MVN_mru.ini"; }

void TMruLists::Load(const std::string& path) {
  const TIniFile ini(path);
  Resize.Load(ini);
  Open.Load(ini);
  Favorites.Load(ini);
}

bool TMruLists::Save(const std::string& path) const {
  // Starts from the existing file, since only these lists' keys are rewritten.
  TIniFile ini(path);
  Resize.Save(ini);
  Open.Save(ini);
  Favorites.Save(ini);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return ini.SaveToFile(path);
}
