#include "display/paramspreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "display/printer.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"

namespace {

std::string gParamsPreviewLanguage = "English";

// The dialog's texts: English, German, Russian.
struct TPreviewText {
  const char* Name;
  const char* English;
  const char* German;
  const char* Russian;
};
const TPreviewText kPreviewTexts[] = {
    {"fIOPreviews", "Parameters preview", "Parametervorschau", "Просмотр параметров"},
    {"Quality", "Quality:", "Qualität:", "Качество:"},
    {"Progressive", "Progressive", "Progressiv", "Прогрессивный"},
    {"Optimize", "Optimal Huffman tables", "Optimale Huffman-Tabellen", "Оптимальные таблицы Хаффмана"},
    {"Smooth", "Smoothing:", "Glättung:", "Сглаживание:"},
    {"Compression", "Compression:", "Kompression:", "Сжатие:"},
    {"Colors", "Colors:", "Farben:", "Цвета:"},
    {"Interlaced", "Interlaced", "Interlaced", "Чересстрочный"},
    {"Rle", "RLE compression", "RLE-Kompression", "Сжатие RLE"},
    {"Rate", "Rate:", "Rate:", "Степень:"},
    {"LockPreview", "Lock preview", "Vorschau koppeln", "Автопросмотр"},
    {"PreviewButton", "Preview", "Vorschau", "Просмотр"},
    {"OkButton", "OK", "OK", "OK"},
    {"CancelButton", "Cancel", "Abbrechen", "Отмена"},
    {"SizeLabel", "File size: ", "Dateigröße: ", "Размер файла: "},
    {"Unwritable", "cannot be written", "nicht schreibbar", "не записывается"},
    {"None", "None", "Keine", "Нет"},
    {"Bits1", "1 bit (B/W)", "1 Bit (S/W)", "1 бит (Ч/Б)"},
    {"Bits4", "4 bit (16 colors)", "4 Bit (16 Farben)", "4 бита (16 цветов)"},
    {"Bits8", "8 bit (256 colors)", "8 Bit (256 Farben)", "8 бит (256 цветов)"},
    {"Bits24", "24 bit (16M colors)", "24 Bit (16M Farben)", "24 бита (16M цветов)"},
};

QString PreviewText(const char* name) {
  for (const TPreviewText& t : kPreviewTexts)
    if (std::string(name) == t.Name)
      return QString::fromUtf8(gParamsPreviewLanguage == "Deutsch"   ? t.German
                               : gParamsPreviewLanguage == "Russian" ? t.Russian
                                                                     : t.English);
  return name;
}

struct TPreviewPage {
  uint32_t Bit;
  const char* Title;
  int32_t FileType;
};
const TPreviewPage kPreviewPages[] = {{4, "JPEG", 3},  {8, "TIFF", 1},  {16, "GIF", 2},    {32, "BMP", 5},
                                      {64, "PCX", 4},  {128, "PNG", 8}, {256, "TGA", 11}, {512, "JPEG 2000", 13}};

// Colour depths a page offers, as bits per sample x samples per pixel.
struct TPreviewDepth {
  int Bits, Samples;
  const char* Text;
};
const TPreviewDepth kPreviewDepths[] = {{1, 1, "Bits1"}, {4, 1, "Bits4"}, {8, 1, "Bits8"}, {8, 3, "Bits24"}};

// The image as a QImage scaled into size.
QPixmap PreviewPixmap(TIEBitmap& bitmap, const QSize& size) {
  if (bitmap.IsEmpty()) return {};
  TIEBitmap rgb;
  rgb.Assign(&bitmap);
  if (rgb.GetPixelFormat() != ie24RGB && rgb.GetPixelFormat() != ie8g && rgb.GetPixelFormat() != ie8p &&
      rgb.GetPixelFormat() != ie1g)
    rgb.ConvertPixelFormat(ie24RGB);
  const QImage image = IEBitmapToQImage(rgb, 0, 0, rgb.GetWidth(), rgb.GetHeight());
  return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

void IESetParamsPreviewLanguage(const std::string& language) { gParamsPreviewLanguage = language; }

TIEParamsPreviewDialog::TIEParamsPreviewDialog(TIEImageIO& io, uint32_t pages, bool locked, QWidget* parent)
    : QDialog(parent), FIO(io), FLocked(locked) {
  setObjectName("fIOPreviews");
  setWindowTitle(PreviewText("fIOPreviews"));
  auto* layout = new QVBoxLayout(this);
  auto* images = new QHBoxLayout();
  FOriginal = new QLabel(this);
  FOriginal->setObjectName("ImageEn1");
  FOriginal->setAccessibleName("Original");
  FResult = new QLabel(this);
  FResult->setObjectName("ImageEn2");
  FResult->setAccessibleName("Result");
  for (QLabel* l : {FOriginal, FResult}) {
    l->setFixedSize(240, 180);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::StyledPanel);
    images->addWidget(l);
  }
  layout->addLayout(images);
  FSize = new QLabel(this);
  FSize->setObjectName("SizeLabel");
  layout->addWidget(FSize);
  FPages = new QTabWidget(this);
  FPages->setObjectName("PageControl1");
  for (const TPreviewPage& p : kPreviewPages)
    if (pages & p.Bit) AddPage(p.Bit);
  layout->addWidget(FPages);

  auto* bottom = new QHBoxLayout();
  auto* lock = new QCheckBox(PreviewText("LockPreview"), this);
  lock->setObjectName("LockPreview");
  lock->setChecked(locked);
  auto* preview = new QPushButton(PreviewText("PreviewButton"), this);
  preview->setObjectName("PreviewButton");
  preview->setAutoDefault(false);
  auto* ok = new QPushButton(PreviewText("OkButton"), this);
  ok->setObjectName("OkButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton(PreviewText("CancelButton"), this);
  cancel->setObjectName("CancelButton");
  bottom->addWidget(lock);
  bottom->addWidget(preview);
  bottom->addStretch();
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);
  connect(lock, &QCheckBox::toggled, this, [this](bool on) {
    FLocked = on;
    if (on) Changed();
  });
  connect(preview, &QPushButton::clicked, this, &TIEParamsPreviewDialog::RefreshPreview);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FPages, &QTabWidget::currentChanged, this, [this] { Changed(); });

  FDelay = new QTimer(this);
  FDelay->setSingleShot(true);
  FDelay->setInterval(150);
  connect(FDelay, &QTimer::timeout, this, &TIEParamsPreviewDialog::RefreshPreview);
  if (TIEBitmap* bitmap = io.WorkingBitmap()) FOriginal->setPixmap(PreviewPixmap(*bitmap, FOriginal->size()));
  RefreshPreview();
}

void TIEParamsPreviewDialog::Changed() {
  if (FLocked) FDelay->start();
}

void TIEParamsPreviewDialog::AddPage(uint32_t bit) {
  const TPreviewPage* page = nullptr;
  for (const TPreviewPage& p : kPreviewPages)
    if (p.Bit == bit) page = &p;
  auto* widget = new QWidget(FPages);
  widget->setObjectName(QString("Page%1").arg(page->Title).remove(' '));
  widget->setProperty("fileType", page->FileType);
  auto* form = new QFormLayout(widget);
  TIOParamsVals& p = FIO.Params;

  const auto check = [&](const char* name, bool& field) {
    auto* box = new QCheckBox(PreviewText(name), widget);
    box->setObjectName(name);
    box->setChecked(field);
    connect(box, &QCheckBox::toggled, this, [this, &field](bool on) { field = on; Changed(); });
    form->addRow(box);
  };
  const auto number = [&](const char* name, int min, int max, auto& field) {
    auto* spin = new QSpinBox(widget);
    spin->setObjectName(name);
    spin->setAccessibleName(PreviewText(name));
    spin->setRange(min, max);
    spin->setValue(std::clamp(static_cast<int>(field), min, max));
    connect(spin, &QSpinBox::valueChanged, this, [this, &field](int v) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(v);
      Changed();
    });
    form->addRow(PreviewText(name), spin);
  };
  // A choice of values for a field; the current value is selected.
  const auto choice = [&](const char* name, const std::vector<std::pair<QString, int>>& items, auto& field) {
    auto* combo = new QComboBox(widget);
    combo->setObjectName(name);
    combo->setAccessibleName(PreviewText(name));
    for (const auto& [text, value] : items) {
      combo->addItem(text, value);
      if (value == static_cast<int>(field)) combo->setCurrentIndex(combo->count() - 1);
    }
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, &field](int) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(combo->currentData().toInt());
      Changed();
    });
    form->addRow(PreviewText(name), combo);
  };
  // The colour depth among allowed (indexes of kPreviewDepths).
  const auto depth = [&](std::vector<int> allowed) {
    auto* combo = new QComboBox(widget);
    combo->setObjectName("Colors");
    combo->setAccessibleName(PreviewText("Colors"));
    for (int i : allowed) {
      combo->addItem(PreviewText(kPreviewDepths[i].Text), i);
      if (kPreviewDepths[i].Bits == p.BITSPERSAMPLE && kPreviewDepths[i].Samples == p.SAMPLESPERPIXEL)
        combo->setCurrentIndex(combo->count() - 1);
    }
    const auto take = [this, combo] {
      const TPreviewDepth& d = kPreviewDepths[combo->currentData().toInt()];
      FIO.Params.BITSPERSAMPLE = d.Bits;
      FIO.Params.SAMPLESPERPIXEL = d.Samples;
    };
    connect(combo, &QComboBox::currentIndexChanged, this, [this, take](int) { take(); Changed(); });
    form->addRow(PreviewText("Colors"), combo);
  };

  switch (bit) {
    case 4:
      number("Quality", 1, 100, p.JPEG_QUALITY);
      number("Smooth", 0, 100, p.JPEG_SMOOTH);
      check("Progressive", p.JPEG_PROGRESSIVE);
      check("Optimize", p.JPEG_OPTIMALHUFFMAN);
      break;
    case 8:
      choice("Compression", {{PreviewText("None"), 0}, {"LZW", 5}, {"PackBits", 8}, {"Deflate", 10}, {"JPEG", 7},
                             {"CCITT Group 4", 4}},
             p.TIFF_COMPRESSION);
      depth({0, 1, 2, 3});
      break;
    case 16:
      check("Interlaced", p.GIF_INTERLACED);
      break;
    case 32:
      depth({0, 1, 2, 3});
      choice("Compression", {{PreviewText("None"), 0}, {"RLE", 1}}, p.BMP_COMPRESSION);
      break;
    case 64:
      depth({0, 1, 2, 3});
      break;
    case 128:
      depth({0, 1, 2, 3});
      number("Compression", 0, 9, p.PNG_COMPRESSION);
      check("Interlaced", p.PNG_INTERLACED);
      break;
    case 256:
      check("Rle", p.TGA_COMPRESSED);
      break;
    case 512: {
      auto* rate = new QDoubleSpinBox(widget);
      rate->setObjectName("Rate");
      rate->setAccessibleName(PreviewText("Rate"));
      rate->setRange(0.001, 1.0);
      rate->setDecimals(3);
      rate->setSingleStep(0.01);
      rate->setValue(std::clamp(p.J2000_RATE, 0.001, 1.0));
      connect(rate, &QDoubleSpinBox::valueChanged, this, [this](double v) { FIO.Params.J2000_RATE = v; Changed(); });
      form->addRow(PreviewText("Rate"), rate);
      break;
    }
    default: break;
  }
  FPages->addTab(widget, page->Title);
}

void TIEParamsPreviewDialog::RefreshPreview() {
  QWidget* page = FPages->currentWidget();
  TIEBitmap* bitmap = FIO.WorkingBitmap();
  FPreviewSize = -1;
  if (!page || !bitmap || bitmap->IsEmpty()) return;
  const int32_t fileType = page->property("fileType").toInt();
  // Written with a copy of the record, so that the writer's changes stay out of it.
  TIEImageIO writer;
  writer.WorkingBitmap()->Assign(bitmap);
  writer.Params.Assign(FIO.Params);
  TMemoryStream stream;
  TIEImageIO reader;
  try {
    writer.SaveToStream(stream, fileType);
    if (!writer.Aborting) {
      FPreviewSize = stream.Size();
      stream.Position(0);
      reader.LoadFromStreamFormat(stream, fileType);
    }
  } catch (const std::exception&) {
    FPreviewSize = -1;
  }
  if (FPreviewSize >= 0 && !reader.Aborting && reader.WorkingBitmap())
    FResult->setPixmap(PreviewPixmap(*reader.WorkingBitmap(), FResult->size()));
  else
    FResult->clear();
  FSize->setText(PreviewText("SizeLabel") + (FPreviewSize >= 0 ? QString::number(FPreviewSize) + " bytes"
                                                                : PreviewText("Unwritable")));
}

bool IEQtParamsPreview(TIEImageIO& io, uint32_t pages) {
  TIEParamsPreviewDialog dialog(io, pages, io.PreviewsParams & 1);
  if (io.OnIOPreview) io.OnIOPreview(&io, &dialog);
  return dialog.exec() == QDialog::Accepted;
}
