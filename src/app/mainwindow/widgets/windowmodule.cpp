#include "app/mainwindow/windowmodule.h"

#include <QApplication>

#include "app/mainwindow/widgets/mainform.h"
#include "display/effectpreviews.h"
#include "display/printpreview.h"
#include "ieimage/core/iesetup.h"
#include "readers/formatlist.h"

extern "C" __attribute__((visibility("default"))) int MorvaneRunMainWindow(int argc, char** argv) {
  IEInitialize();
  ReadersStartup();
  int status = 0;
  {
    QApplication application(argc, argv);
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
