#pragma once
// The main window's test fixture: scripted dialog answers, one application,
// a settings folder of the test's own and a 400 x 150 picture (red left
// half, blue right half).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/core/iesetup.h"
#include "tempdir.h"
#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

// Answers of the dialogs, set by each test.
struct TScriptedDialogs : TMainDialogs {
  std::string OpenAnswer, OpenFolder;
  std::optional<TSaveChoice> SaveAnswer;
  bool ConfirmAnswer = true;
  std::vector<std::string> Questions, Messages;
  std::string OpenImage(TMainForm&, std::string& folder, int&) override {
    OpenFolder = folder;
    return OpenAnswer;
  }
  std::optional<TSaveChoice> SaveImage(TMainForm&, const std::string&, const std::string&, int) override {
    return SaveAnswer;
  }
  bool Confirm(TMainForm&, const std::string& text) override {
    Questions.push_back(text);
    return ConfirmAnswer;
  }
  void Message(TMainForm&, const std::string& text) override { Messages.push_back(text); }
  std::function<int(QDialog&)> RunAnswer = [](QDialog&) { return int(QDialog::Rejected); };
  int Run(QDialog& dialog) override { return RunAnswer(dialog); }
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "mainwindow_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  return app ? *app : *static_cast<QApplication*>(QCoreApplication::instance());
}

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    IEInitialize();
    setenv("MORVANE_HOME", Dir.File("home").c_str(), 1);
    fs::create_directories(Dir.File("home"));
    std::ofstream(Dir.File("home/settings.ini")) << "[options]\nSplash_Checked=False\n";  // no start picture
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    Picture = Dir.File("pictures/halves.png");
    fs::create_directories(Dir.File("pictures"));
    ASSERT_TRUE(Succeeds("convert -size 200x150 xc:red -size 200x150 xc:blue +append '" + Picture + "'"));
  }
  void TearDown() override { unsetenv("MORVANE_HOME"); }

  std::unique_ptr<TMainForm> Start(const std::string& file = {}) {
    auto dialogs = std::make_unique<TScriptedDialogs>();
    Dialogs = dialogs.get();
    auto form = std::make_unique<TMainForm>(file, std::move(dialogs));
    form->resize(800, 600);
    form->show();
    QApplication::processEvents();
    return form;
  }
  static bool Enabled(TMainForm& form, const char* name) { return form.Action(name)->isEnabled(); }

  TempDir Dir;
  std::string Picture;
  TScriptedDialogs* Dialogs = nullptr;
};

}  // namespace
