// The batch job of bench/jobs/batch_window.sh through the batch window, as a
// person runs it: the window offscreen with the settings stored in a
// settings folder, "Add all" of the folder's JPEG files, "Convert", the run
// on its worker while the window handles its events. Prints the totals and
// the longest time the window took to handle a timer event during the run.
//   batchwindow_tool SETTINGS_FOLDER INPUT_FOLDER
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/batch/window/batchdialog.h"
#include "app/batch/window/inputlistpanel.h"
#include "app/batch/window/runform.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/languages.h"
#include "ieimage/core/iesetup.h"

namespace {

// The run form shown and waited for; the desktop stays out of it.
struct TBenchServices : TWindowServices {
  double WorstGap = 0;
  int LateTicks = 0;
  std::string LateAt;  // when the late ticks came, ms after the run began
  std::string Totals;
  void OpenInShell(const std::string&) override {}
  void Beep() override {}
  int Run(QDialog& dialog) override {
    auto& form = static_cast<TRunForm&>(dialog);
    QElapsedTimer clock;
    QTimer ticker;
    constexpr int kTick = 10;
    qint64 last = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      WorstGap = std::max(WorstGap, static_cast<double>(now - last - kTick));
      if (now - last - kTick > 100) {
        ++LateTicks;
        LateAt += " " + std::to_string(now - last - kTick) + "@" + std::to_string(last);
      }
      last = now;
    });
    form.show();  // the run starts
    clock.start();
    ticker.start(kTick);
    QObject::connect(&form, &TRunForm::RunEnded, &ticker, &QTimer::stop);
    form.WaitForEnd();
    Totals = form.StatusText().text().toStdString();
    return QDialog::Rejected;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: batchwindow_tool SETTINGS_FOLDER INPUT_FOLDER\n");
    return 2;
  }
  ::setenv("MORVANE_HOME", argv[1], 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  IEInitialize();
  QApplication application(argc, argv);
  TMessageStrings messages;
  messages.SetDefaults();
  TBenchServices services;
  TBatchDialog dialog(nullptr, messages, services);
  dialog.Prepare();
  dialog.Browser().setDirectory(argv[2]);
  dialog.Browser().SetTypePosition(4);  // the JPEG files
  dialog.show();
  // Painted and settled, as a person sees it before pressing a button (its
  // first paint is not the run form's).
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
  dialog.InputList().findChild<QPushButton*>("Button4")->click();
  dialog.InputList().findChild<QPushButton*>("Button1")->click();
  std::printf("%s\nworst event delay during the run: %.0f ms (%d delays above 100 ms%s%s)\n", services.Totals.c_str(),
              services.WorstGap, services.LateTicks, services.LateTicks ? ", delay@ms:" : "", services.LateAt.c_str());
  return services.Totals.find("Errors: 0,") != std::string::npos ? 0 : 1;
}
