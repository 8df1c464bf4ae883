// Perdix, the icon tool: collects the icons of executables and libraries
// and pictures, and exports them as multi-size icons or pictures.
#include <QApplication>

#include "icontool/frmicon.h"
#include "icontool/language.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Perdix");
  TFrmIcon window(PerdixDataFolder() + "Languages/", PerdixOptionsFile());
  window.show();
  return QApplication::exec();
}
