#include "app/mainwindow/windowmodule.h"

#include <QApplication>

#include "app/cmdline/programargs.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/effectpreviews.h"
#include "display/printpreview.h"
#include "display/windowstart.h"
#include "ieimage/core/iesetup.h"
#include "readers/formatlist.h"

extern "C" __attribute__((visibility("default"))) int MorvaneRunMainWindow(int argc, char** argv) {
  const std::string name = ProgramName(argv[0]);
  const std::string hint = NoWindowHint(name);
  IEInitialize();
  ReadersStartup();
  int status = 0;
  {
    // Without a display this ends the process with one line.
    const std::unique_ptr<QApplication> application =
        StartWindowApplication(argc, argv, {name.c_str(), hint.c_str(), "morvane"});
    IERegisterQtIODialogs();
    IERegisterQtEffectPreviews();
    QApplication::setApplicationName("Morvane");
    TMainForm form(argc >= 2 ? argv[1] : "");
    form.show();
    status = QApplication::exec();
  }
  IEFinalize();
  return status;
}
