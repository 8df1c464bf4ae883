// Qt dialogs of the icon tool.
#include "icontool/perdixdialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

QString PerdixOpenFilter() {
  const QString images = "*.ico *.tif *.gif *.jpg *.pcx *.bmp *.cur *.png *.wmf *.emf *.tga *.pxm *.wbmp *.jp2 *.j2k *.dcx *.crw *.psd";
  return "Support file (*.exe *.dll *.ocx *.cpl *.icl " + images + ");;Exe file (*.exe);;Dll file (*.dll);;OCX file (*.ocx);;"
         "CPL file (*.cpl);;ICL file (*.icl);;Image file (" + images + ");;Any file (*)";
}

TPerdixDialogs& TPerdixDialogs::Current() {
  static TPerdixDialogs dialogs = [] {
    TPerdixDialogs d;
    d.OpenFiles = [](QWidget* owner) { return QFileDialog::getOpenFileNames(owner, "Open", QString(), PerdixOpenFilter()); };
    d.BrowseForFolder = [](QWidget* owner, const QString& title, const QString& start) {
      return QFileDialog::getExistingDirectory(owner, title, QDir(start).exists() ? start : QString());
    };
    d.Confirm = [](QWidget* owner, const QString& caption, const QString& text) {
      QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
      return box.exec() == QMessageBox::Yes;
    };
    d.Info = [](QWidget* owner, const QString& caption, const QString& text) {
      QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, owner);
      box.exec();
    };
    d.ChooseColor = [](QWidget* owner, const QColor& colour) { return QColorDialog::getColor(colour, owner); };
    return d;
  }();
  return dialogs;
}
