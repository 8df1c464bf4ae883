// Perdix, the icon tool: collects the icons of executables and libraries
// and pictures, and exports them as multi-size icons or pictures. Files
// given as parameters (as a desktop's "Open with" passes them) are opened
// into the grid at the start.
#include <QApplication>
#include <QFileInfo>

#include "display/windowstart.h"
#include "icontool/frmicon.h"
#include "icontool/language.h"
#include "icontool/skinform.h"

int main(int argc, char** argv) {
  // Without a display this ends the process with one line.
  const std::unique_ptr<QApplication> app = StartWindowApplication(argc, argv, {"Perdix", "", "morvane-perdix"});
  QApplication::setApplicationName("Perdix");
  TFrmIcon window(PerdixDataFolder() + "Languages/", PerdixOptionsFile());
  PlaceSkinnedForm(&window);
  window.show();
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath().toStdString());
  if (!files.empty()) window.OpenFileList(files);
  return QApplication::exec();
}
