#pragma once
// The main window's test fixture: a window with scripted dialogs over a
// settings folder of its own, and a picture of a red and a blue half.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPrinter>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/bitmap/iebitmap.h"
#include "display/imageview.h"
#include "display/printer.h"
#include "display/qttranslations.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ieprint.h"
#include "ieimage/core/iesetup.h"
#include "tempdir.h"
#include "toolrun.h"
#include "xvfb.h"
#include "waituntil.h"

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

// The application, made once. (The process's home and XDG folders are its
// own, test_main.cpp: nothing a test does, the trash, Qt's file dialog
// history, reaches the home folder of whoever runs the tests.)
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "mainwindow_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qApp) return static_cast<QApplication*>(nullptr);
    return new QApplication(argc, argv);
  }();
  return app ? *app : *static_cast<QApplication*>(QCoreApplication::instance());
}

// What a test may change only while it runs: the process state each test
// leaves as it found it, so that the tests pass in any order (the language
// the fixture puts back itself). Qt's own texts are sampled in the language
// their translation speaks.
struct TProcessState {
  std::string WorkFolder;
  std::map<std::string, std::string> Environment;  // MORVANE_HOME is the fixture's own
  std::string QtTexts, Locale;
  bool ColorManagement = false;
  std::string TempFolder;
  int DefaultDPIX = 0, DefaultDPIY = 0;
  std::string PrinterFile, PrinterName, PrinterPage;  // PrinterPage: "" while there is no printer
  int PrinterFormat = -1;

  static TProcessState Now() {
    TProcessState s;
    std::error_code ec;
    s.WorkFolder = fs::current_path(ec).string();
    // MORVANE_HOME is the fixture's; SANE_CONFIG_DIR is set once for the
    // process, before SANE starts, by the scanner tests (tests/support/sanetest.h).
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e, name = entry.substr(0, entry.find('='));
      if (name != "MORVANE_HOME" && name != "SANE_CONFIG_DIR") s.Environment[name] = entry.substr(name.size() + 1);
    }
    s.QtTexts = QCoreApplication::translate("QTabBar", "Scroll Left").toStdString();
    s.Locale = QLocale().name().toStdString();
    s.ColorManagement = IEColorManagementOn;
    s.TempFolder = IETempFolder;
    s.DefaultDPIX = IEDefaultDPIX;
    s.DefaultDPIY = IEDefaultDPIY;
    if (auto* qt = dynamic_cast<TIEQtPrinter*>(IEGetPrinter())) {
      const QPrinter& printer = qt->Printer();
      s.PrinterFile = printer.outputFileName().toStdString();
      s.PrinterName = printer.printerName().toStdString();
      s.PrinterPage = printer.pageLayout().pageSize().key().toStdString() +
                      (printer.pageLayout().orientation() == QPageLayout::Landscape ? " landscape" : "");
      s.PrinterFormat = int(printer.outputFormat());
    }
    return s;
  }
  // What differs from before, one line each.
  std::string ChangedFrom(const TProcessState& before) const {
    std::string out;
    const auto differ = [&out](const std::string& what, const std::string& was, const std::string& is) {
      if (was != is) out += what + ": \"" + was + "\" became \"" + is + "\"\n";
    };
    differ("working folder", before.WorkFolder, WorkFolder);
    for (const auto& [name, value] : before.Environment) {
      const auto it = Environment.find(name);
      differ("$" + name, value, it == Environment.end() ? "(unset)" : it->second);
    }
    for (const auto& [name, value] : Environment)
      if (!before.Environment.count(name)) differ("$" + name, "(unset)", value);
    differ("Qt's texts", before.QtTexts, QtTexts);
    differ("locale", before.Locale, Locale);
    differ("colour management", before.ColorManagement ? "on" : "off", ColorManagement ? "on" : "off");
    differ("temporary folder", before.TempFolder, TempFolder);
    differ("default resolution", std::to_string(before.DefaultDPIX) + " x " + std::to_string(before.DefaultDPIY),
           std::to_string(DefaultDPIX) + " x " + std::to_string(DefaultDPIY));
    differ("printer file", before.PrinterFile, PrinterFile);
    if (!before.PrinterPage.empty()) {  // a printer made by the test starts as Qt makes it
      differ("printer", before.PrinterName, PrinterName);
      differ("printer page", before.PrinterPage, PrinterPage);
      differ("printer format", std::to_string(before.PrinterFormat), std::to_string(PrinterFormat));
    }
    return out;
  }
  // Puts the state back, so that one test's leak fails that test alone.
  void Restore() const {
    std::error_code ec;
    fs::current_path(WorkFolder, ec);
    const TProcessState now = Now();
    for (const auto& [name, value] : now.Environment)
      if (!Environment.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : Environment) setenv(name.c_str(), value.c_str(), 1);
    RestoreLanguage();
    IEColorManagementOn = ColorManagement;
    IETempFolder = TempFolder;
    IEDefaultDPIX = DefaultDPIX;
    IEDefaultDPIY = DefaultDPIY;
    if (auto* qt = dynamic_cast<TIEQtPrinter*>(IEGetPrinter())) {
      QPrinter& printer = qt->Printer();
      if (PrinterFormat >= 0) {
        printer.setOutputFormat(QPrinter::OutputFormat(PrinterFormat));
        if (!PrinterName.empty()) printer.setPrinterName(QString::fromStdString(PrinterName));
      }
      printer.setOutputFileName(QString::fromStdString(PrinterFile));
    }
  }
  // Qt's texts and the locale as they were: every window test may switch the
  // window's language, which installs Qt's translations for the process.
  void RestoreLanguage() const {
    if (QCoreApplication::translate("QTabBar", "Scroll Left").toStdString() != QtTexts) IEInstallQtTranslations({});
    if (QLocale().name().toStdString() != Locale) QLocale::setDefault(QLocale(QString::fromStdString(Locale)));
  }
};

// A test that changes the library's printer keeps its settings here and
// puts them back at its end.
class TKeptPrinter {
public:
  explicit TKeptPrinter(QPrinter& printer)
      : FPrinter(printer), FFormat(printer.outputFormat()), FFile(printer.outputFileName()),
        FName(printer.printerName()), FLayout(printer.pageLayout()) {}
  ~TKeptPrinter() {
    FPrinter.setOutputFormat(FFormat);
    if (FFormat == QPrinter::NativeFormat) FPrinter.setPrinterName(FName);
    FPrinter.setOutputFileName(FFile);
    FPrinter.setPageLayout(FLayout);
  }

private:
  QPrinter& FPrinter;
  QPrinter::OutputFormat FFormat;
  QString FFile, FName;
  QPageLayout FLayout;
};

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    IEInitialize();
    Before = TProcessState::Now();
    setenv("MORVANE_HOME", Dir.File("home").c_str(), 1);
    fs::create_directories(Dir.File("home"));
    std::ofstream(Dir.File("home/settings.ini")) << "[options]\nSplash_Checked=False\n";  // no start picture
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    Picture = Dir.File("pictures/halves.png");
    fs::create_directories(Dir.File("pictures"));
    ASSERT_TRUE(Succeeds("convert -size 200x150 xc:red -size 200x150 xc:blue +append '" + Picture + "'"));
  }
  void TearDown() override {
    unsetenv("MORVANE_HOME");
    Before.RestoreLanguage();
    const std::string changed = TProcessState::Now().ChangedFrom(Before);
    if (!changed.empty()) {
      ADD_FAILURE() << "the test left the process changed:\n" << changed;
      Before.Restore();
    }
  }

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
  // Waits until a worker the form started (an effect, a mask, the read of a
  // folder step's file) has put its result in place.
  static void WaitForWorker(TMainForm& form) {
    WaitUntil([&] { return !form.EffectRunning() && form.Document().Opening().empty(); });
    ASSERT_FALSE(form.EffectRunning());
    ASSERT_EQ(form.Document().Opening(), "");
  }
  // A folder step (its file is read in the background) and its outcome shown.
  static void Step(TMainForm& form, const char* command) {
    form.RunCommand(command);
    WaitForWorker(form);
  }

  TempDir Dir;
  std::string Picture;
  TScriptedDialogs* Dialogs = nullptr;
  TProcessState Before;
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
  // The tests start once openbox manages the screen.
  std::ofstream(dir.File("run.sh")) << StartOpenbox(dir.File("")) << "MORVANE_X_HOME='" << home
                                    << "' QT_QPA_PLATFORM=xcb '" << self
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
