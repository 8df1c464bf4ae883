#pragma once
// What the batch window's tests share: the application offscreen, a
// settings folder of their own, scripted answers of the desktop's dialogs
// and small pictures written by the library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/batch/window/windowservices.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "platform/settings.h"
#include "readfile.h"
#include "tempdir.h"

inline QApplication& BatchApp() {
  static int argc = 1;
  static char name[] = "batchwindow_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The desktop's answers, set by each test; what was asked is recorded.
struct TScriptedServices : TWindowServices {
  std::string Folder, OpenName, SaveName;
  std::optional<TColor> Color;
  std::optional<QFont> Font;
  std::vector<std::string> Messages, Opened, Titles;
  int Beeps = 0;
  // How a modal dialog runs: by default it is rejected at once.
  std::function<int(QDialog&)> RunAnswer = [](QDialog&) { return int(QDialog::Rejected); };

  std::string ChooseFolder(QWidget*, const std::string& title, const std::string&, const std::string&) override {
    Titles.push_back(title);
    return Folder;
  }
  std::string OpenFileName(QWidget*, const std::string& title, const std::string&) override {
    Titles.push_back(title);
    return OpenName;
  }
  std::string SaveFileName(QWidget*, const std::string& title, const std::string&) override {
    Titles.push_back(title);
    return SaveName;
  }
  std::optional<TColor> ChooseColor(QWidget*, TColor) override { return Color; }
  bool ChooseFont(QWidget*, QFont& font) override {
    if (Font) font = *Font;
    return Font.has_value();
  }
  void Message(QWidget*, const std::string& text) override { Messages.push_back(text); }
  void OpenInShell(const std::string& path) override { Opened.push_back(path); }
  void Beep() override { ++Beeps; }
  int Run(QDialog& dialog) override { return RunAnswer(dialog); }
};

// A settings folder of the test's own (MORVANE_HOME) and the application.
class BatchWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    BatchApp();
    IEInitialize();
    std::filesystem::create_directories(Dir.File("home"));
    setenv("MORVANE_HOME", Dir.File("home").c_str(), 1);
  }
  void TearDown() override { unsetenv("MORVANE_HOME"); }
  static void SetLanguage(const std::string& language) {
    UpdateSettings([&](TIniFile& ini) { ini.WriteString("main_window", "AppLang_Caption", language); });
  }

  TempDir Dir;
  TScriptedServices Services;
};

// A 24-bit picture of w x h whose pixel (x, y) is red x, green y, blue seed,
// written by the library in the type of the extension.
inline bool WritePicture(const std::string& path, int w, int h, int seed = 100) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  if (!b.Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(seed), uint8_t(y % 256), uint8_t(x % 256)};
  io.SaveToFile(path);
  return !io.Aborting;
}
