/*
 * Shows the colour chart in an image view and turns mouse presses on it into a chosen colour. The
 * event filter converts the mouse position to chart pixels, and Pick reads the pixel there, stores
 * it in FColor and refreshes the swatch and the text fields. The colour is read back from the
 * drawn bitmap, not from the table, so the chart must be drawn in exact colours. A caller may also
 * use Pick directly with chart pixels.
 */
#include "app/mainwindow/dialogs/webcolorsdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/drawcolor.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/imageview.h"

namespace {

const char* const kWebColorsTexts = R"(
Form34|c|Web colors|Web-Farben|Web цвета
Label1|c|Word:|Bezeichnung:|HTML слово:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";

QLineEdit* ReadOnlyEdit(QGridLayout* grid, int row, const char* labelName, const char* label, const char* name,
                        const char* text, QWidget* parent) {
  auto* caption = new QLabel(label, parent);
  caption->setObjectName(labelName);
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  caption->setBuddy(edit);  // the edit is named by its label
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

}  // namespace

const std::vector<TTextRow>& TWebColorsDialog::Texts() { return TextRowsOf(kWebColorsTexts); }

TWebColorsDialog::TWebColorsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form34");
  setWindowTitle("Web colors");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  FChart = new TIEImageView(this);
  FChart->setObjectName("IEImage1");
  FChart->setAccessibleName(AccessibleName("Web colour chart"));
  FChart->setFrameShape(QFrame::NoFrame);
  FChart->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FChart->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view is exactly as large as the chart and has no frame or scroll bars, so the whole chart
  // is visible without scrolling.
  FChart->setFixedSize(WebChartWidth, WebChartHeight);
  FChart->SetCenter(false);
  TIEBitmap chart;
  DrawWebColorChart(chart);
  FChart->Assign(chart);
  // In a scroll area mouse events go to the viewport, so the filter has to sit there and not on
  // FChart itself.
  FChart->viewport()->installEventFilter(this);
  top->addWidget(FChart);
  auto* fields = new QGridLayout();
  FSwatch = new QLabel(this);
  FSwatch->setObjectName("Panel3");
  FSwatch->setFixedSize(41, 41);
  FSwatch->setFrameShape(QFrame::Panel);
  FSwatch->setFrameShadow(QFrame::Sunken);
  FSwatch->setAutoFillBackground(true);
  fields->addWidget(FSwatch, 0, 0, 1, 2);
  // Mind the object names: "Hex" is the edit with the colour's name, while the hex code is in
  // "Edit3".
  FName = ReadOnlyEdit(fields, 1, "Label1", "Word:", "Hex", "WHITE", this);
  FRed = ReadOnlyEdit(fields, 2, "Label2", "R:", "r", "255", this);
  FGreen = ReadOnlyEdit(fields, 3, "Label3", "G:", "Edit1", "255", this);
  FBlue = ReadOnlyEdit(fields, 4, "Label4", "B:", "Edit2", "255", this);
  FCode = ReadOnlyEdit(fields, 5, "Label5", "HTML: #", "Edit3", "FFFFFF", this);
  top->addLayout(fields);
  layout->addLayout(top);
  AddOkCancel(this, layout, "Button1", "Button2");
  // Must agree with the start texts above, since Pick is not called for the first colour.
  FColor = 0xFFFFFF;
  FSwatch->setStyleSheet("background-color: #FFFFFF");
}

void TWebColorsDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
}

void TWebColorsDialog::Pick(int x, int y) {
  TIEBitmap& chart = *FChart->GetIEBitmap();
  // Positions outside the bitmap are ignored and the last pick stays.
  if (x < 0 || y < 0 || x >= chart.GetWidth() || y >= chart.GetHeight()) return;
  const TRGB p = chart.GetPixel_ie24RGB(x, y);
  // TColor keeps red in the lowest byte: coral, with r 255, g 127 and b 80, becomes 0x507FFF,
  // while its hex text is FF7F50.
  FColor = static_cast<TColor>(p.r | p.g << 8 | p.b << 16);
  const TColorTexts texts = ColorTexts(FColor);
  FSwatch->setStyleSheet("background-color: #" + QString::fromStdString(texts.Hex));
  FBlue->setText(QString::fromStdString(texts.B));
  FGreen->setText(QString::fromStdString(texts.G));
  FCode->setText(QString::fromStdString(texts.Hex));
  FRed->setText(QString::fromStdString(texts.R));
  // A colour without a name would leave the previous name standing.
  if (const auto name = WebColorName(texts.Hex)) FName->setText(QString::fromStdString(*name));
}

bool TWebColorsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FChart->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      Pick(FChart->XScr2Bmp(at.x()), FChart->YScr2Bmp(at.y()));
      return true;
    }
    // Qt sends a normal press before the double click, so the colour under the mouse is already
    // picked when the dialog is accepted.
    if (event->type() == QEvent::MouseButtonDblClick) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

#include "moc_webcolorsdialog.cpp"
