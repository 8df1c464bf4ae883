#pragma once
// The settings store: what the program keeps between runs, in one INI file
// per user, settings.ini in $MORVANE_HOME (tests), else
// $XDG_CONFIG_HOME/morvane, else ~/.config/morvane. Each section of the file
// is a key below the program's root key "Software\Kestrin\Morvane\7.0"
// ("advanced_options", "main_window", ...); other keys keep their whole path
// as the section name.
#include <functional>
#include <string>

#include "platform/inifile.h"

// The folder of the user's settings files, ending in "/" (not created here).
std::string SettingsFolder();
// SettingsFolder() + "settings.ini".
std::string SettingsFilePath();

// The section of the settings file that holds a registry key path: the part
// below the root key, or the whole path for any other key.
std::string SettingsSectionOfKey(const std::string& keyPath);

// The settings file as it is now (empty when it is missing or unreadable).
TIniFile ReadSettings();
// Reads the file afresh, lets change alter it and writes it back in one
// step, creating the folder when needed; false when it cannot be written.
bool UpdateSettings(const std::function<void(TIniFile&)>& change);
