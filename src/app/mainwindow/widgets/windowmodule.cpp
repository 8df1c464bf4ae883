#include "app/mainwindow/windowmodule.h"

#include <dlfcn.h>

#include <QApplication>
#include <thread>

#include "app/cmdline/programargs.h"
#include "app/common/imageplugins.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/effectpreviews.h"
#include "display/printpreview.h"
#include "display/windowstart.h"
#include "ieimage/core/iesetup.h"
#include "readers/formatlist.h"

namespace {

// fontconfig reads its configuration files and font caches when the window
// first measures a text, much of the main thread's work before the first
// picture: they are read beforehand, through the library Qt has loaded
// (RTLD_NOLOAD: it is found among the loaded libraries by its name, never
// looked for on disk); not at all when Qt draws text without fontconfig.
void ReadFontConfiguration() {
  void* library = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return;
  using TFcInit = int();
  if (auto* init = reinterpret_cast<TFcInit*>(::dlsym(library, "FcInit"))) init();
  ::dlclose(library);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int MorvaneRunMainWindow(int argc, char** argv) {
  const std::string name = ProgramName(argv[0]);
  const std::string hint = NoWindowHint(name);
  IEInitialize();
  ReadersStartup();
  int status = 0;
  // The start's work that needs no window runs beside the application
  // object's connection to the display: the image plug-ins' registration,
  // which the first picture's decode waits for, and the fonts.
  std::thread beside([] {
    RegisterImagePlugins();
    ReadFontConfiguration();
  });
  {
    // Without a display this ends the process with one line.
    const std::unique_ptr<QApplication> application =
        StartWindowApplication(argc, argv, {name.c_str(), hint.c_str(), "morvane"});
    IERegisterQtIODialogs();
    IERegisterQtEffectPreviews();
    QApplication::setApplicationName("Morvane");
    beside.join();
    TMainForm form(argc >= 2 ? argv[1] : "");
    form.show();
    status = QApplication::exec();
  }
  IEFinalize();
  return status;
}
