/*
 * Builds the histogram window, counts the pixels once in the constructor and hands the result to
 * the chart box. The channel and style radio buttons then switch how that one histogram is drawn,
 * without another count. The button ids double as the enum values of the chart and as the stored
 * settings, so construction, clicks and StoreSettings must agree on them. Texts are translated
 * later, when the dialog is shown, by matching object names with the rows of the table.
 */
#include "app/mainwindow/dialogs/histogramdialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "display/histogrambox.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/ieview.h"

namespace {

// Each row is object name, row kind, then the English, German and Russian text. The item rows must
// match the names that RadioGroup composes, such as RadioGroup1_item2 for "Green".
const char* const kHistogramTexts = R"(
Form20|c|Histogram|Histogramm|Гистограмма
RadioGroup1|c|Channel|Kanal|Канал
RadioGroup1_item0|c|RGB (Gray)|RGB (Grau)|RGB (Серый)
RadioGroup1_item1|c|Red|Rot|Красный (R)
RadioGroup1_item2|c|Green|Grün|Зеленый (G)
RadioGroup1_item3|c|Blue|Blau|Синий (B)
RadioGroup2|c|Style|Stil|Стиль
RadioGroup2_item0|c|Bars|Balken|Заливка
RadioGroup2_item1|c|Lines|Linien|Контур
)";

constexpr int kHistogramFormVersion = 1;

// Ids count up from 0 in the order of items, so the position in the list is the value that the
// handlers cast and StoreSettings saves. Reordering the captions changes the meaning of values
// already stored.
QButtonGroup* RadioGroup(QDialog* dialog, QBoxLayout* layout, const char* name, const char* caption,
                         std::initializer_list<const char*> items) {
  auto* box = new QGroupBox(caption, dialog);
  box->setObjectName(name);
  auto* row = new QHBoxLayout(box);
  auto* group = new QButtonGroup(dialog);
  int i = 0;
  for (const char* item : items) {
    auto* b = new QRadioButton(item, box);
    b->setObjectName(QString("%1_item%2").arg(name).arg(i));
    group->addButton(b, i++);
    row->addWidget(b);
  }
  layout->addWidget(box);
  return group;
}

}  // namespace

const std::vector<TTextRow>& THistogramDialog::Texts() { return TextRowsOf(kHistogramTexts); }

// Channel and style each have two keys. StoreSettings writes the same id to both, while the
// constructor reads back the ItemIndex ones.
TFormValues THistogramDialog::Settings() {
  using K = TFormPropertyKind;
  return TFormValues("histogram",
                     {{"RadioGroup1_ItemIndex", K::Int, "0"},
                      {"HistogramBox1_HistogramKind", K::Int, "0"},
                      {"HistogramBox1_HistogramStyle", K::Int, "0"},
                      {"RadioGroup2_ItemIndex", K::Int, "0"}},
                     {}, kHistogramFormVersion);
}

THistogramDialog::THistogramDialog(QWidget* parent, TIEView& view) : QDialog(parent) {
  setObjectName("Form20");
  setWindowTitle("Histogram");
  auto* layout = new QVBoxLayout(this);
  FBox = new TIEHistogramBox(this);
  FBox->setObjectName("HistogramBox1");
  FBox->setMinimumSize(385, 129);
  layout->addWidget(FBox);
  FChannel = RadioGroup(this, layout, "RadioGroup1", "Channel", {"RGB (Gray)", "Red", "Green", "Blue"});
  FStyle = RadioGroup(this, layout, "RadioGroup2", "Style", {"Bars", "Lines"});
  auto* panel = new QWidget(this);
  panel->setObjectName("RzPanel1");
  auto* row = new QHBoxLayout(panel);
  row->addStretch();
  auto* close = new QPushButton("&Close", panel);
  close->setObjectName("Button3");
  close->setDefault(true);
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName("Button2");
  row->addWidget(close);
  row->addWidget(ok);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(ok, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(panel);
  // idClicked fires for clicks by the user, not for setChecked, which is why the restored choice
  // is passed to FBox by hand further down.
  connect(FChannel, &QButtonGroup::idClicked, this, [this](int id) {
    if (id >= 0 && id <= 3) FBox->SetKind(static_cast<TIEHistogramKind>(id));
  });
  connect(FStyle, &QButtonGroup::idClicked, this,
          [this](int id) { FBox->SetStyle(id == 0 ? TIEHistogramStyle::Bars : TIEHistogramStyle::Lines); });

  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  const int channel = stored.Int("RadioGroup1_ItemIndex"), style = stored.Int("RadioGroup2_ItemIndex");
  // A stored channel outside 0 to 3 falls back to 0, so 7 selects "RGB (Gray)". For the style,
  // anything but 1 means bars. One button of each group is thus checked before checkedId is read,
  // which would otherwise give -1.
  if (QAbstractButton* b = FChannel->button(channel >= 0 && channel <= 3 ? channel : 0)) b->setChecked(true);
  if (QAbstractButton* b = FStyle->button(style == 1 ? 1 : 0)) b->setChecked(true);
  FBox->SetKind(static_cast<TIEHistogramKind>(FChannel->checkedId()));
  FBox->SetStyle(FStyle->checkedId() == 0 ? TIEHistogramStyle::Bars : TIEHistogramStyle::Lines);

  TIEBitmap* image = view.GetIEBitmap();
  // Zeroed so that a missing or empty image still gives the chart a defined histogram.
  THistogram histogram{};
  if (image && !image->IsEmpty()) {
    // Declared outside the format test because counted may point to it until IEHistogram has run.
    TIEBitmap converted;
    TIEBitmap* counted = image;
    if (image->GetPixelFormat() != ie24RGB) {
      converted.Assign(image);
      converted.ConvertPixelFormat(ie24RGB);
      counted = &converted;
    }
    TIEMask* mask = view.GetSelected() ? view.GetSelectionMask() : nullptr;
    int x1 = 0, y1 = 0, x2 = counted->GetWidth(), y2 = counted->GetHeight();
    // The mask's bounds include their last column and row, while the range to count ends one past
    // them, as the full width and height do. A mask from X1 = 10 to X2 = 19 gives x1 = 10 and x2 =
    // 20, ten columns.
    if (mask && !mask->IsEmpty()) x1 = mask->GetX1(), y1 = mask->GetY1(), x2 = mask->GetX2() + 1, y2 = mask->GetY2() + 1;
    IEHistogram(*counted, histogram, x1, y1, x2, y2, mask);
  }
  FBox->SetHistogram(histogram);
}

// The language comes first, since the accessible name is taken from the window title and has to be
// the translated one.
void THistogramDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  FBox->setAccessibleName(windowTitle());  // the chart reads as the dialog's caption
  PaintDialogColours(this);
  QDialog::showEvent(event);
}

// Neither button stores anything by itself, so the caller has to call this while the dialog still
// exists.
void THistogramDialog::StoreSettings() {
  TFormValues stored = Settings();
  stored.SetInt("RadioGroup1_ItemIndex", FChannel->checkedId());
  stored.SetInt("HistogramBox1_HistogramKind", FChannel->checkedId());
  stored.SetInt("HistogramBox1_HistogramStyle", FStyle->checkedId());
  stored.SetInt("RadioGroup2_ItemIndex", FStyle->checkedId());
  stored.StoreToSettings();
}

#include "moc_histogramdialog.cpp"
