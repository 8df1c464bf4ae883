/*
 * Shows a thumbnail and the EXIF and IPTC values in two grids, and on Update carries the EXIF grid
 * back into the parameters of the TIEImageIO and, for a JPEG, into the file. A row's index is the
 * only link between its name, its text and its entry in ExifRows(), so both directions must keep
 * that order. The grids are filled once, in the constructor. The TIEImageIO is kept by reference
 * and must outlive the dialog.
 */
#include "app/mainwindow/dialogs/exifdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/exifrows.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

namespace {

// The rows marked x that end the table belong to no caption; ExifDialogText fetches them by name
// for accessible names and messages.
const char* const kExifDialogTexts = R"(
Form4|c|EXIF/IPTC Data|EXIF.IPTC-Daten|EXIF.IPTC Дата
Label7|c|Orientation:|Ausrichtung:|Orientation:
Label8|c|X Resolution:|X-Auflösung:|X Resolution:
Label9|c|Y Resolution:|Y-Auflösung:|Y Resolution:
Label10|c|Resolution Unit:|Auflösungseinheit:|Resolution Unit:
Label11|c|Exposure Time:|Belichtungszeit:|Exposure Time:
Label12|c|FNumber:|F-Zahl:|FNumber:
Label13|c|Exposure Program:|Belichtungsprogramm:|Exposure Program:
Label14|c|EXIF Version:|EXIF-Version:|EXIF Version:
Label25|c|Metering Mode:|Messmodus:|Metering Mode:
Label28|c|Focal Length:|Brennweite:|Focal Length:
Label30|c|Color Space:|Farbraum:|Color Space:
Label31|c|Image Width:|Bildbreite:|Image Width:
Label32|c|Image Height:|Bildhöhe:|Image Height:
Label34|c|Scene Type:|Szenentyp:|Scene Type:
Label1|c|Description:|Beschreibung:|Описание:
Label2|c|Copyright:|Copyright:|Копирайт:
Label3|c|Date/Time:|Datum/Zeit:|Дата/Время:
Label4|c|Make:|Kamerahersteller:|Изготовитель:
Label5|c|Model:|Kameramodell:|Модель:
Label6|c|Software:|Software:|Софт:
Button1|c|Update|Update|Обновить
Button2|c|Close|Schließen|Закрыть
ThumbnailName|x|Thumbnail|Miniaturbild|Миниатюра
ExifGridName|x|EXIF data|EXIF-Daten|Данные EXIF
IptcGridName|x|IPTC data|IPTC-Daten|Данные IPTC
MsgExifNotANumber|x|This is not a number: |Das ist keine Zahl: |Это не число: 
MsgExifNotWritten|x|The EXIF data could not be written into the file.|Die EXIF-Daten konnten nicht in die Datei geschrieben werden.|Не удалось записать данные EXIF в файл.
)";

// A two-column grid of 80 rows (the first one the fixed header), the names
// read-only.
QTableWidget* MakeMetaGrid(QWidget* parent, const char* name, int width0, int width1,
                           const std::vector<std::pair<std::string, std::string>>& rows) {
  auto* grid = new QTableWidget(79, 2, parent);
  grid->setObjectName(name);
  // Empty labels keep the header blank; without them Qt would number the columns.
  grid->setHorizontalHeaderLabels({"", ""});
  grid->verticalHeader()->hide();
  grid->setColumnWidth(0, width0);
  grid->setColumnWidth(1, width1);
  for (int r = 0; r < grid->rowCount(); ++r) {
    // Rows past the data still get items in both cells, so item() is not null anywhere in the
    // grid. Data beyond 79 rows would not be shown.
    const bool used = r < static_cast<int>(rows.size());
    auto* label = new QTableWidgetItem(used ? QString::fromStdString(rows[r].first) : QString());
    // Clears just the edit flag, so a name can still be selected.
    label->setFlags(label->flags() & ~Qt::ItemIsEditable);
    grid->setItem(r, 0, label);
    grid->setItem(r, 1, new QTableWidgetItem(used ? QString::fromStdString(rows[r].second) : QString()));
  }
  return grid;
}

// Reads the language at each call, so a text follows the current setting and not the one at
// construction.
std::string ExifDialogText(const std::string& name) { return TableText(kExifDialogTexts, name, ReadUiLanguage()); }

}  // namespace

const std::vector<TTextRow>& TExifDialog::Texts() { return TextRowsOf(kExifDialogTexts); }

TExifDialog::TExifDialog(QWidget* parent, TIEImageIO& io, TIEBitmap& image, std::string fileName)
    : QDialog(parent), FIO(io), FFileName(std::move(fileName)) {
  setObjectName("Form4");
  setWindowTitle("EXIF/IPTC Data");
  resize(560, 520);
  auto* layout = new QVBoxLayout(this);

  auto* thumbnail = new TIEImageView(this);
  thumbnail->setObjectName("mainpct");
  thumbnail->setFixedSize(170, 130);
  // Prefers the thumbnail embedded in the EXIF data and takes the image itself when there is none
  // or it is empty.
  TIEBitmap* shown = io.Params.EXIF_THUMBNAIL && !io.Params.EXIF_THUMBNAIL->IsEmpty() ? io.Params.EXIF_THUMBNAIL.get()
                                                                                         : &image;
  thumbnail->Assign(*shown);
  thumbnail->SetAutoShrink(true);
  thumbnail->Update();
  // A disabled widget takes no mouse or keyboard input, which makes the view a plain picture.
  thumbnail->setEnabled(false);
  layout->addWidget(thumbnail, 0, Qt::AlignHCenter);

  std::vector<std::pair<std::string, std::string>> exifRows, iptcRows;
  const std::vector<std::string> exifTexts = ExifGridTexts(io.Params);
  // Pairs names and texts by index, so ExifGridTexts must return at least one text per entry of
  // ExifRows(), in the same order.
  for (size_t i = 0; i < ExifRows().size(); ++i) exifRows.emplace_back(ExifRows()[i].Name, exifTexts[i]);
  const std::vector<std::string> iptcTexts = IptcGridTexts(io.Params);
  for (size_t i = 0; i < IptcItemTable().size(); ++i) iptcRows.emplace_back(IptcItemTable()[i].Name, iptcTexts[i]);

  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl1");
  FExif = MakeMetaGrid(pages, "StringGrid1", 254, 229, exifRows);
  FIptc = MakeMetaGrid(pages, "StringGrid2", 253, 235, iptcRows);
  pages->addTab(FExif, "EXIF");
  pages->addTab(FIptc, "IPTC");
  layout->addWidget(pages, 1);

  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  auto* row = new QHBoxLayout(panel);
  row->addStretch();
  auto* update = new QPushButton("Update", panel);
  update->setObjectName("Button1");
  // Enter goes to Close even when this button has the focus, so the file is not written by a stray
  // Enter.
  update->setAutoDefault(false);
  auto* close = new QPushButton("Close", panel);
  close->setObjectName("Button2");
  close->setDefault(true);
  row->addWidget(update);
  row->addWidget(close);
  layout->addWidget(panel);
  connect(update, &QPushButton::clicked, this, &TExifDialog::UpdateRecord);
  // Closing saves nothing by itself: edits not yet sent with Update are dropped.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Comes last because it looks up the view and both grids by name. showEvent calls it again for
  // the language then in force.
  NameControls();
}

// The thumbnail and the grids have no caption of their own to read.
void TExifDialog::NameControls() {
  const std::pair<const char*, const char*> named[] = {
      {"mainpct", "ThumbnailName"}, {"StringGrid1", "ExifGridName"}, {"StringGrid2", "IptcGridName"}};
  // The result of findChild is used unchecked, so the names in the list must match those set in
  // the constructor.
  for (auto [control, text] : named)
    findChild<QWidget*>(control)->setAccessibleName(QString::fromStdString(ExifDialogText(text)));
}

void TExifDialog::UpdateRecord() {
  std::vector<std::string> texts;
  // ExifRows() must stay within the grid's 79 rows, since item() returns null for a cell outside
  // it.
  for (size_t i = 0; i < ExifRows().size(); ++i) texts.push_back(FExif->item(static_cast<int>(i), 1)->text().toStdString());
  // Zero means that all texts were taken; otherwise the result is a row number counted from 1, so
  // 3 stands for ExifRows()[2] and texts[2].
  if (const int bad = ApplyExifTexts(FIO.Params, texts)) {
    if (OnMessage) OnMessage(ExifDialogText("MsgExifNotANumber") + ExifRows()[bad - 1].Name + " = " + texts[bad - 1]);
    // A bad number ends the update before the file is touched.
    return;
  }
  std::error_code ec;
  // From here on the new values are already in FIO.Params, so an image without a file keeps them
  // in memory. The error code stops the file test from throwing.
  if (FFileName.empty() || !std::filesystem::is_regular_file(FFileName, ec)) return;
  if (IEDetectFileFormat(FFileName, false) != 3) return;  // only a JPEG carries the block we write
  // The write stands first in the condition, so it runs even when no OnMessage handler is set;
  // only the report depends on one.
  if (!InjectExifIntoJpeg(FIO, FFileName) && OnMessage) OnMessage(ExifDialogText("MsgExifNotWritten"));
}

void TExifDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  NameControls();
  // This dialog builds its own panel, named Panel1, instead of using AddOkCancel, so the default
  // panel name would not find it. The last argument leaves the form itself unpainted.
  PaintDialogColours(this, {}, "Panel1", true);
  QDialog::showEvent(event);
}

#include "moc_exifdialog.cpp"
