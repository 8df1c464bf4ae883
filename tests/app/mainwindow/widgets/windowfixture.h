#pragma once
// The main window's test fixture: a window with scripted dialogs over a
// settings folder of its own, and a picture of a red and a blue half.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/bitmap/iebitmap.h"
#include "display/imageview.h"
#include "ieimage/core/iesetup.h"
#include "tempdir.h"
#include "toolrun.h"
#include "xvfb.h"

namespace window_test {

namespace fs = std::filesystem;

// Answers of the dialogs, set by each test.
struct TScriptedDialogs : TMainDialogs {
  std::string OpenAnswer, OpenFolder;
  std::optional<TSaveChoice> SaveAnswer;
  std::string SaveFolder;
  bool ConfirmAnswer = true;
  std::vector<std::string> Questions, Messages;
  int Asked = 0;  // calls of every kind
  std::string OpenImage(TMainForm&, std::string& folder, int&) override {
    ++Asked;
    OpenFolder = folder;
    return OpenAnswer;
  }
  std::optional<TSaveChoice> SaveImage(TMainForm&, const std::string&, const std::string& folder, int) override {
    ++Asked;
    SaveFolder = folder;
    return SaveAnswer;
  }
  bool Confirm(TMainForm&, const std::string& text) override {
    ++Asked;
    Questions.push_back(text);
    return ConfirmAnswer;
  }
  void Message(TMainForm&, const std::string& text) override {
    ++Asked;
    Messages.push_back(text);
  }
  std::vector<std::string> Documents;  // handed to the desktop
  void OpenDocument(TMainForm&, const std::string& path) override {
    ++Asked;
    Documents.push_back(path);
  }
  std::vector<std::string> Urls;  // handed to the browser
  void OpenUrl(TMainForm&, const std::string& url) override {
    ++Asked;
    Urls.push_back(url);
  }
  std::function<int(QDialog&)> RunAnswer = [](QDialog&) { return int(QDialog::Rejected); };
  int Run(QDialog& dialog) override {
    ++Asked;
    return RunAnswer(dialog);
  }
  // The input box: answers in turn (nothing: Cancel); the prompts asked.
  std::vector<std::optional<std::string>> InputAnswers;
  std::vector<std::string> Prompts;
  std::optional<std::string> Input(TMainForm&, const std::string& caption, const std::string& prompt,
                                   const std::string& text) override {
    ++Asked;
    Prompts.push_back(caption + "|" + prompt + "|" + text);
    if (InputAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = InputAnswers.front();
    InputAnswers.erase(InputAnswers.begin());
    return answer;
  }
};

inline QApplication& App() {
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
  // Waits until a worker the form started (an effect, a mask) has put its
  // result in place.
  static void WaitForWorker(TMainForm& form) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (form.EffectRunning() && std::chrono::steady_clock::now() < end)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(form.EffectRunning());
  }

  TempDir Dir;
  std::string Picture;
  TScriptedDialogs* Dialogs = nullptr;
};

// The window showing the picture at 100 %, for the commands that edit it.
class EditingWindow : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    Form = Start(Picture);
    Form->RunCommand("fit3");  // 100 %: view pixels are image pixels
    QApplication::processEvents();
  }
  TIEBitmap& Image() { return Form->Document().Bitmap(); }
  // Triggers a command and waits until a worker it started has put its
  // result in place.
  void Trigger(const char* name) {
    QAction* action = Form->Action(name);
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
    WaitForWorker(*Form);
  }
  // Runs a dialog's scripted answer: set it up with prepare, then OK.
  template <class Dialog> void Answer(std::function<void(Dialog&)> prepare, int result = QDialog::Accepted) {
    Dialogs->RunAnswer = [prepare, result](QDialog& d) {
      d.show();
      auto* dialog = dynamic_cast<Dialog*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      prepare(*dialog);
      return result;
    };
  }
  std::unique_ptr<TMainForm> Form;
};

// Runs the tests of this program that filter names as a child under Xvfb
// with openbox (MORVANE_X_HOME set to home, its files in dir): "" when they
// passed, else the child's output.
inline std::string FailureUnderOpenbox(const TempDir& dir, const std::string& home, const std::string& filter,
                                       int seconds) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The tests start once openbox manages the screen (its start-up command
  // writes to the pipe the script waits on).
  const std::string ready = dir.File("wm-ready");
  std::ofstream(dir.File("run.sh")) << "mkfifo '" << ready << "'\nopenbox --sm-disable --startup \"sh -c 'echo > "
                                    << ready << "'\" >/dev/null 2>&1 &\nwm=$!\nread started < '" << ready << "'\n"
                                    << "MORVANE_X_HOME='" << home << "' QT_QPA_PLATFORM=xcb '" << self
                                    << "' --gtest_filter=" << filter << " > '" << dir.File("child.log")
                                    << "' 2>&1\nstatus=$?\nkill $wm\nexit $status\n";
  const int status = RunOnXvfb(dir.File("run.sh"), "1280x1024x24", seconds);
  return status == 0 ? std::string() : RunOutput("cat '" + dir.File("child.log") + "'");
}

// The colour the window shows at an image pixel of its view.
inline QColor ShownAt(TMainForm& form, const QImage& shot, int x, int y) {
  TIEImageView& view = form.View();
  const QPoint origin = view.viewport()->mapTo(&form, QPoint(0, 0));
  return shot.pixelColor(origin.x() + view.XBmp2Scr(x), origin.y() + view.YBmp2Scr(y));
}

}  // namespace window_test
