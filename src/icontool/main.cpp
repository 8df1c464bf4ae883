// Perdix, the icon tool: collects the icons of executables and libraries
// and pictures, and exports them as multi-size icons or pictures. Files
// given as parameters (as a desktop's "Open with" passes them) are opened
// into the grid at the start (icontool/perdixargs.h).
#include <QApplication>

#include <filesystem>
#include <iostream>

#include "display/windowstart.h"
#include "icontool/frmicon.h"
#include "icontool/language.h"
#include "icontool/perdixargs.h"
#include "icontool/skinform.h"

int main(int argc, char** argv) {
  // Every line starts with the installed program's name, whatever name
  // started it (Perdix in the build's folder).
  const std::string name = "perdix";
  if (PrintPerdixInfo(std::vector<std::string>(argv + 1, argv + argc), name, std::cout)) return 0;
  // Without a display this ends the process with one line. Qt takes its own
  // options (-platform ...) out of argv; the rest are files.
  const std::unique_ptr<QApplication> app = StartWindowApplication(argc, argv, {"perdix", "", "morvane-perdix"});
  std::vector<std::string> files;
  // The files that are there open; those that are not are named, and when
  // none was there no window opens.
  if (!ReadPerdixFiles(std::vector<std::string>(argv + 1, argv + argc), name, std::cerr, files) && files.empty())
    return 1;
  QApplication::setApplicationName("Perdix");
  TFrmIcon window(PerdixDataFolder() + "Languages/", PerdixOptionsFile());
  PlaceSkinnedForm(&window);
  window.show();
  if (!files.empty()) window.OpenFileList(files);
  return QApplication::exec();
}
