#pragma once
// "EXIF/IPTC data..." (Form4): the EXIF fields of the shown image's record
// in an editable grid, its IPTC items in a second one, and its EXIF
// thumbnail (or the image). Update writes the editable rows back into the
// record and, for a JPEG file, into the file's EXIF block.
#include <QDialog>
#include <functional>
#include <string>

#include "app/mainwindow/languages.h"

class QTableWidget;
class TIEBitmap;
class TIEImageIO;

class TExifDialog : public QDialog {
  Q_OBJECT

public:
  // io: the view's I/O object (its record is shown and updated); image: the
  // shown picture; fileName: the shown file ("" when none).
  TExifDialog(QWidget* parent, TIEImageIO& io, TIEBitmap& image, std::string fileName);
  QTableWidget* ExifGrid() const { return FExif; }
  QTableWidget* IptcGrid() const { return FIptc; }
  // Update: the edited rows into the record, then the file. A row that needs
  // a number and holds none changes nothing and is told through OnMessage.
  void UpdateRecord();
  std::function<void(const std::string&)> OnMessage;
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void NameControls();
  TIEImageIO& FIO;
  std::string FFileName;
  QTableWidget* FExif;
  QTableWidget* FIptc;
};
