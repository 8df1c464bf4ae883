/*
 * Builds a dialog whose controls write straight into the I/O object's Params and whose preview is
 * a real save and load through a memory stream. An edit goes through Changed, which raises FChange
 * and, with the lock on, calls RefreshPreview. That method starts a worker job on a copy of the
 * options. The worker touches no widget: it fills a shared TPreviewOutput, and a queued call
 * brings that to PreviewFinished on the dialog's thread. Stamps taken from FChange, together with
 * FJobOutput, decide whether a result still fits the form.
 */
#include "display/paramspreview.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <limits>
#include <functional>

#include "display/effectpreviews.h"
#include "display/printer.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieprocjob.h"

namespace {

// Read at each text lookup, so widgets keep the language they were built with. A value other than
// "Deutsch" or "Russian" gives English.
std::string gParamsPreviewLanguage = "English";

// The dialog's texts: English, German, Russian.
struct TPreviewText {
  // The lookup key. Many controls also take it as their object name, so renaming a key changes how
  // such a control is found.
  const char* Name;
  const char* English;
  const char* German;
  const char* Russian;
};
// Only texts that need translating have a row here. Item names such as "LZW" or "4:2:0" are left
// out on purpose of the lookup, which then returns the name itself.
const TPreviewText kPreviewTexts[] = {
    {"fIOPreviews", "Parameters preview", "Parametervorschau", "Просмотр параметров"},
    {"Quality", "Quality:", "Qualität:", "Качество:"},
    {"Progressive", "Progressive", "Progressiv", "Прогрессивный"},
    {"Optimize", "Optimal Huffman tables", "Optimale Huffman-Tabellen", "Оптимальные таблицы Хаффмана"},
    {"Smooth", "Smoothing:", "Glättung:", "Сглаживание:"},
    {"DctMethod", "DCT method:", "DCT-Methode:", "Метод DCT:"},
    {"DctAccurate", "Accurate integer", "Genaue Ganzzahl", "Точный целочисленный"},
    {"DctFast", "Fast integer", "Schnelle Ganzzahl", "Быстрый целочисленный"},
    {"DctFloat", "Floating point", "Gleitkomma", "С плавающей точкой"},
    {"ColorSpace", "Color space:", "Farbraum:", "Цветовое пространство:"},
    {"Gray", "Gray", "Graustufen", "Оттенки серого"},
    {"Subsampling", "Chroma subsampling:", "Farbunterabtastung:", "Субдискретизация цвета:"},
    {"Compression", "Compression:", "Kompression:", "Сжатие:"},
    {"Colors", "Colors:", "Farben:", "Цвета:"},
    {"Photometric", "Photometric:", "Photometrie:", "Фотометрия:"},
    {"WhiteIsZero", "White is zero", "Weiß ist Null", "Белый равен нулю"},
    {"BlackIsZero", "Black is zero", "Schwarz ist Null", "Чёрный равен нулю"},
    {"Palette", "Palette", "Palette", "Палитра"},
    {"JpegQuality", "JPEG quality:", "JPEG-Qualität:", "Качество JPEG:"},
    {"ZipEffort", "Deflate effort:", "Deflate-Stufe:", "Степень Deflate:"},
    {"ZipFastest", "Fastest", "Am schnellsten", "Быстрее всего"},
    {"ZipDefault", "Default", "Standard", "По умолчанию"},
    {"ZipBest", "Best", "Am besten", "Лучше всего"},
    {"ByteOrder", "Byte order:", "Bytereihenfolge:", "Порядок байтов:"},
    {"LittleEndian", "Little-endian (II)", "Little-Endian (II)", "Little-endian (II)"},
    {"BigEndian", "Big-endian (MM)", "Big-Endian (MM)", "Big-endian (MM)"},
    {"DocumentName", "Document name:", "Dokumentname:", "Имя документа:"},
    {"ImageDescription", "Image description:", "Bildbeschreibung:", "Описание изображения:"},
    {"PageName", "Page name:", "Seitenname:", "Имя страницы:"},
    {"Interlaced", "Interlaced", "Interlaced", "Чересстрочный"},
    {"Version", "Version:", "Version:", "Версия:"},
    {"Background", "Background:", "Hintergrund:", "Фон:"},
    {"Transparent", "Transparent color", "Transparente Farbe", "Прозрачный цвет"},
    {"TransparentColor", "Transparent color:", "Transparente Farbe:", "Прозрачный цвет:"},
    {"BmpVersion1", "Version 1", "Version 1", "Версия 1"},
    {"BmpVersion3", "Version 3", "Version 3", "Версия 3"},
    {"Os2Version1", "OS/2 version 1", "OS/2 Version 1", "OS/2 версия 1"},
    {"Os2Version2", "OS/2 version 2", "OS/2 Version 2", "OS/2 версия 2"},
    {"Filter", "Filter:", "Filter:", "Фильтр:"},
    {"Sub", "Sub", "Sub", "Sub"},
    {"Paeth", "Paeth", "Paeth", "Paeth"},
    {"Rle", "RLE compression", "RLE-Kompression", "Сжатие RLE"},
    {"GrayLevel", "Gray levels", "Graustufen", "Оттенки серого"},
    {"Descriptor", "Image ID:", "Bildkennung:", "Идентификатор:"},
    {"Author", "Author:", "Autor:", "Автор:"},
    {"ImageName", "Job name:", "Auftragsname:", "Имя задания:"},
    {"AspectRatio", "Pixel aspect ratio:", "Pixel-Seitenverhältnis:", "Соотношение сторон пикселя:"},
    {"Gamma", "Gamma:", "Gamma:", "Гамма:"},
    {"Rate", "Rate:", "Rate:", "Степень:"},
    {"Progression", "Progression:", "Progression:", "Порядок:"},
    {"LayersFirst", "Layers first", "Ebenen zuerst", "Сначала слои"},
    {"ResolutionsFirst", "Resolutions first", "Auflösungen zuerst", "Сначала разрешения"},
    {"ImageEn1", "Original", "Original", "Оригинал"},
    {"ImageEn2", "Result", "Ergebnis", "Результат"},
    {"LockPreview", "Lock preview", "Vorschau koppeln", "Автопросмотр"},
    {"PreviewButton", "Preview", "Vorschau", "Просмотр"},
    {"OkButton", "OK", "OK", "OK"},
    {"CancelButton", "Cancel", "Abbrechen", "Отмена"},
    {"SizeLabel", "File size: ", "Dateigröße: ", "Размер файла: "},
    {"Unwritable", "cannot be written", "nicht schreibbar", "не записывается"},
    {"Working", "working...", "wird berechnet...", "вычисляется..."},
    {"None", "None", "Keine", "Нет"},
    {"Bits1", "1 bit (B/W)", "1 Bit (S/W)", "1 бит (Ч/Б)"},
    {"Bits4", "4 bit (16 colors)", "4 Bit (16 Farben)", "4 бита (16 цветов)"},
    {"Bits8", "8 bit (256 colors)", "8 Bit (256 Farben)", "8 бит (256 цветов)"},
    {"Bits24", "24 bit (16M colors)", "24 Bit (16M Farben)", "24 бита (16M цветов)"},
};

// Compares contents, not pointers, and the first matching row wins. A name without a row comes
// back as it is: "CCITT Group 4" reads the same in all three languages.
QString PreviewText(const char* name) {
  for (const TPreviewText& t : kPreviewTexts)
    if (std::string(name) == t.Name)
      return QString::fromUtf8(gParamsPreviewLanguage == "Deutsch"   ? t.German
                               : gParamsPreviewLanguage == "Russian" ? t.Russian
                                                                     : t.English);
  return name;
}

// Ties a bit of the requested page mask to the tab's caption and to the file type number that the
// test save and load are given.
struct TPreviewPage {
  uint32_t Bit;
  const char* Title;
  int32_t FileType;
};
// The order here is the order of the tabs, whatever the mask. A new format needs a row here and a
// case for the same bit in AddPage; without the case its page would be empty.
const TPreviewPage kPreviewPages[] = {{4, "JPEG", 3},  {8, "TIFF", 1},  {16, "GIF", 2},    {32, "BMP", 5},
                                      {64, "PCX", 4},  {128, "PNG", 8}, {256, "TGA", 11}, {512, "JPEG 2000", 13}};

// Colour depths a page offers, as bits per sample x samples per pixel.
struct TPreviewDepth {
  int Bits, Samples;
  const char* Text;
};
// The depth lists in AddPage and the data of their combo items are indexes into this table, so
// reordering rows changes what they mean. Index 3 is 8 bits x 3 samples = 24 bits.
const TPreviewDepth kPreviewDepths[] = {{1, 1, "Bits1"}, {4, 1, "Bits4"}, {8, 1, "Bits8"}, {8, 3, "Bits24"}};

// The image scaled into size (any thread).
QImage PreviewImage(TIEBitmap& bitmap, const QSize& size) {
  // An empty bitmap gives a null QImage, which PreviewFinished tests for before it sets a pixmap.
  if (bitmap.IsEmpty()) return {};
  TIEBitmap rgb;
  rgb.Assign(&bitmap);
  // The conversion works on the local copy, so the caller's bitmap keeps its format. The four
  // formats named here go to IEBitmapToQImage unchanged.
  if (rgb.GetPixelFormat() != ie24RGB && rgb.GetPixelFormat() != ie8g && rgb.GetPixelFormat() != ie8p &&
      rgb.GetPixelFormat() != ie1g)
    rgb.ConvertPixelFormat(ie24RGB);
  const QImage image = IEBitmapToQImage(rgb, 0, 0, rgb.GetWidth(), rgb.GetHeight());
  // The aspect ratio is kept and small images are enlarged too: 400 x 400 in a 240 x 180 view
  // becomes 180 x 180. The result stays a QImage because pixmaps belong to the GUI thread.
  return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QColor ToQColor(const TRGB& c) { return QColor(c.r, c.g, c.b); }
TRGB FromQColor(const QColor& c) {
  // The braces fill TRGB in its field order, given here as blue, green, red, while QColor takes
  // red first. Swapping them would exchange red and blue in the saved options.
  return TRGB{static_cast<uint8_t>(c.blue()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.red())};
}

}  // namespace

// What a preview job makes.
struct TIEParamsPreviewDialog::TPreviewOutput {
  // The value of FChange when the job was started. PreviewFinished refuses the output if the
  // options have changed since.
  uint64_t Change = 0;
  // Stays -1 until the save has succeeded, and goes back to -1 if reading the file back fails.
  int64_t Size = -1;
  QImage Result;
  QImage Original;  // the first job's, for the left view
};

void IESetParamsPreviewLanguage(const std::string& language) { gParamsPreviewLanguage = language; }

// The dialog keeps a reference to io and its controls point into io.Params, so io must outlive it.
// The source is settled and the pages are built before the first RefreshPreview, which needs both.
TIEParamsPreviewDialog::TIEParamsPreviewDialog(TIEImageIO& io, uint32_t pages, bool locked, QWidget* parent)
    : QDialog(parent), FIO(io), FLocked(locked) {
  setObjectName("fIOPreviews");
  setWindowTitle(PreviewText("fIOPreviews"));
  FSource = io.WorkingBitmap();
  if (FSource && !FSource->IsEmpty() && FSource->GetLocation() != ieMemory) {
    // Two previews may read at once (one stopped, one started).
    FSourceCopy = std::make_unique<TIEBitmap>();
    // Has to precede Assign: the limit must be in force when the copy gets its storage, so that
    // even a huge image is held in memory.
    FSourceCopy->SetMinFileSize(std::numeric_limits<int64_t>::max());
    FSourceCopy->Assign(FSource);
    FSource = FSourceCopy.get();
  }
  auto* layout = new QVBoxLayout(this);
  auto* images = new QHBoxLayout();
  FOriginal = new QLabel(this);
  FOriginal->setObjectName("ImageEn1");
  FOriginal->setAccessibleName(PreviewText("ImageEn1"));
  FResult = new QLabel(this);
  FResult->setObjectName("ImageEn2");
  FResult->setAccessibleName(PreviewText("ImageEn2"));
  for (QLabel* l : {FOriginal, FResult}) {
    // The fixed size also resizes the label at once, so RefreshPreview can read a valid target
    // size before the dialog has been laid out or shown.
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
  // Mask bits without a row in the table are ignored. If none matches there is no tab, and
  // RefreshPreview then finds no current page.
  for (const TPreviewPage& p : kPreviewPages)
    if (pages & p.Bit) AddPage(p.Bit);
  layout->addWidget(FPages);

  auto* bottom = new QHBoxLayout();
  auto* lock = new QCheckBox(PreviewText("LockPreview"), this);
  lock->setObjectName("LockPreview");
  // Set before toggled is connected, so the initial state does not count as a change.
  lock->setChecked(locked);
  auto* preview = new QPushButton(PreviewText("PreviewButton"), this);
  preview->setObjectName("PreviewButton");
  // Push buttons in a QDialog are auto-default; turning that off leaves the Enter key to OK.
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
  // Locking counts as a change in itself, so edits made while unlocked are previewed at once.
  connect(lock, &QCheckBox::toggled, this, [this](bool on) {
    FLocked = on;
    if (on) Changed();
  });
  connect(preview, &QPushButton::clicked, this, &TIEParamsPreviewDialog::RefreshPreview);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Another tab means another file type, so the old preview no longer fits. Connected only after
  // the pages were added, because adding the first tab already emits currentChanged.
  connect(FPages, &QTabWidget::currentChanged, this, [this] { Changed(); });
  // The first preview starts whether or not the lock is on.
  RefreshPreview();
}

TIEParamsPreviewDialog::~TIEParamsPreviewDialog() {
  // The jobs end before the bitmap they read goes.
  if (FJob) FJob->Stop();
  // All jobs are asked to stop before the first one is destroyed, so they wind down side by side
  // instead of one after another. This happens here, while the dialog their callbacks use is still
  // whole.
  for (auto& job : FStoppedJobs) job->Stop();
  FJob.reset();
  FStoppedJobs.clear();
}

void TIEParamsPreviewDialog::Changed() {
  // Counted with the lock off as well, so that PreviewCurrent turns false after an edit that
  // started no job.
  ++FChange;
  if (FLocked) RefreshPreview();
}

// FJob is empty once PreviewFinished has taken its result. With FShownChange 3 and FChange 4 the
// answer is false, even though no job runs.
bool TIEParamsPreviewDialog::PreviewCurrent() const { return !FJob && FShownChange == FChange; }

// The bit must have a row in kPreviewPages, since page is used without a test; the constructor
// passes only such bits. The helper lambdas live just for this call, but the slots they connect
// keep references into FIO.Params.
void TIEParamsPreviewDialog::AddPage(uint32_t bit) {
  const TPreviewPage* page = nullptr;
  for (const TPreviewPage& p : kPreviewPages)
    if (p.Bit == bit) page = &p;
  auto* widget = new QWidget(FPages);
  // Spaces are dropped from the name: "JPEG 2000" gives "PageJPEG2000".
  widget->setObjectName(QString("Page%1").arg(page->Title).remove(' '));
  // RefreshPreview reads this property from the current tab to learn which format to write.
  widget->setProperty("fileType", page->FileType);
  auto* form = new QFormLayout(widget);
  TIOParamsVals& p = FIO.Params;
  // Each control's name is its text's; a page's controls are found below it.
  const auto named = [&](QWidget* w, const char* name) {
    w->setObjectName(name);
    w->setAccessibleName(PreviewText(name));
    form->addRow(PreviewText(name), w);
  };

  const auto check = [&](const char* name, bool& field) {
    auto* box = new QCheckBox(PreviewText(name), widget);
    box->setObjectName(name);
    box->setAccessibleName(PreviewText(name));
    // As in the other helpers, the value is set before the signal is connected, so filling the
    // form neither writes to the record nor starts a preview.
    box->setChecked(field);
    connect(box, &QCheckBox::toggled, this, [this, &field](bool on) { field = on; Changed(); });
    form->addRow(box);
  };
  const auto number = [&](const char* name, int min, int max, auto& field) {
    auto* spin = new QSpinBox(widget);
    spin->setRange(min, max);
    // Only the shown value is clamped. A quality of 0 appears as 1, while the record keeps 0 until
    // the user edits the box.
    spin->setValue(std::clamp(static_cast<int>(field), min, max));
    connect(spin, &QSpinBox::valueChanged, this, [this, &field](int v) {
      field = static_cast<std::remove_reference_t<decltype(field)>>(v);
      Changed();
    });
    named(spin, name);
  };
  const auto real = [&](const char* name, double min, double max, int decimals, double step, double& field) {
    auto* spin = new QDoubleSpinBox(widget);
    spin->setRange(min, max);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    // The decimals must be set by now, as the box rounds its value to them: with Qt's default of
    // two, a rate of 0.071 would show as 0.07.
    spin->setValue(std::clamp(field, min, max));
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, &field](double v) { field = v; Changed(); });
    named(spin, name);
  };
  const auto text = [&](const char* name, std::string& field) {
    auto* edit = new QLineEdit(QString::fromStdString(field), widget);
    // Fires on each keystroke, so with the lock on typing stops and restarts the preview job. Text
    // crosses as UTF-8 both ways.
    connect(edit, &QLineEdit::textChanged, this, [this, &field](const QString& t) {
      field = t.toStdString();
      Changed();
    });
    named(edit, name);
  };
  const auto colour = [&](const char* name, TRGB& field) {
    auto* button = new QPushButton(widget);
    button->setAutoDefault(false);
    const auto show = [button](const TRGB& c) {
      button->setText(ToQColor(c).name());
      // Picks a readable text colour from a weighted brightness of at most 255 x 10 = 2550, split
      // near the middle. Pure red gives 765 and white text, pure green 1530 and black text.
      button->setStyleSheet("background-color: " + ToQColor(c).name() + "; color: " +
                            (c.r * 3 + c.g * 6 + c.b < 1280 ? "white" : "black"));
    };
    show(field);
    connect(button, &QPushButton::clicked, this, [this, show, &field] {
      const QColor chosen = QColorDialog::getColor(ToQColor(field), this);
      // A cancelled colour dialog returns an invalid colour; the field and the button then stay as
      // they are and no change is counted.
      if (!chosen.isValid()) return;
      field = FromQColor(chosen);
      show(field);
      Changed();
    });
    named(button, name);
  };
  // A choice of values for a field; the current value is selected. Items
  // name their text (a name of the table, else shown as it stands).
  const auto choice = [&](const char* name, const std::vector<std::pair<const char*, int>>& items, auto& field) {
    auto* combo = new QComboBox(widget);
    for (const auto& [item, value] : items) {
      combo->addItem(PreviewText(item), value);
      // If no item has the field's value, the combo stays on its first item and the field keeps
      // its value until the user picks another.
      if (value == static_cast<int>(field)) combo->setCurrentIndex(combo->count() - 1);
    }
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, &field](int) {
      // Stores the item's data, not its position. In the TIFF list "PackBits" is at index 7 but
      // has the value 8, because 6 is not offered.
      field = static_cast<std::remove_reference_t<decltype(field)>>(combo->currentData().toInt());
      Changed();
    });
    named(combo, name);
  };
  // The colour depth among allowed (indexes of kPreviewDepths).
  const auto depth = [&](std::vector<int> allowed) {
    auto* combo = new QComboBox(widget);
    for (int i : allowed) {
      combo->addItem(PreviewText(kPreviewDepths[i].Text), i);
      // Bits and samples must both match, since 8 bits alone fits both the 256-color and the 24
      // bit row.
      if (kPreviewDepths[i].Bits == p.BITSPERSAMPLE && kPreviewDepths[i].Samples == p.SAMPLESPERPIXEL)
        combo->setCurrentIndex(combo->count() - 1);
    }
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int) {
      const TPreviewDepth& d = kPreviewDepths[combo->currentData().toInt()];
      // Both fields change before Changed runs, so a preview never sees half a depth. They are
      // shared by the whole record: the TIFF, BMP, PCX and PNG pages all write these two.
      FIO.Params.BITSPERSAMPLE = d.Bits;
      FIO.Params.SAMPLESPERPIXEL = d.Samples;
      Changed();
    });
    named(combo, "Colors");
  };
  const std::vector<std::pair<const char*, int>> noneOrRle = {{"None", 0}, {"RLE", 1}};

  // The cases are the Bit values of kPreviewPages, and the order of the calls is the order of the
  // rows on the form.
  switch (bit) {
    case 4:
      number("Quality", 1, 100, p.JPEG_QUALITY);
      choice("DctMethod", {{"DctAccurate", 0}, {"DctFast", 1}, {"DctFloat", 2}}, p.JPEG_DCTMETHOD);
      choice("ColorSpace", {{"RGB", 0}, {"Gray", 1}, {"YCbCr", 2}, {"CMYK", 3}, {"YCbCrK", 4}}, p.JPEG_COLORSPACE);
      choice("Subsampling", {{"4:2:2", 0}, {"4:2:0", 1}, {"4:4:4", 2}}, p.JPEG_CROMASUBSAMPLING);
      number("Smooth", 0, 100, p.JPEG_SMOOTH);
      check("Optimize", p.JPEG_OPTIMALHUFFMAN);
      check("Progressive", p.JPEG_PROGRESSIVE);
      break;
    case 8:
      choice("Compression",
             {{"None", 0}, {"CCITT Huffman", 1}, {"CCITT Group 3 (1D)", 2}, {"CCITT Group 3 (2D)", 3},
              {"CCITT Group 4", 4}, {"LZW", 5}, {"JPEG", 7}, {"PackBits", 8}, {"ZIP", 9}, {"Deflate", 10}},
             p.TIFF_COMPRESSION);
      depth({0, 1, 2, 3});
      choice("Photometric",
             {{"WhiteIsZero", 0}, {"BlackIsZero", 1}, {"RGB", 2}, {"Palette", 3}, {"CMYK", 5}, {"YCbCr", 6},
              {"CIE L*a*b*", 7}},
             p.TIFF_PHOTOMETINTEPRET);
      number("JpegQuality", 1, 100, p.TIFF_JPEGQUALITY);
      choice("ZipEffort", {{"ZipFastest", 0}, {"ZipDefault", 1}, {"ZipBest", 2}}, p.TIFF_ZIPCOMPRESSION);
      // Big-endian stands second although its value is 0; choice selects by value, so the order of
      // items is free.
      choice("ByteOrder", {{"LittleEndian", 1}, {"BigEndian", 0}}, p.TIFF_BYTEORDER);
      text("DocumentName", p.TIFF_DOCUMENTNAME);
      text("ImageDescription", p.TIFF_IMAGEDESCRIPTION);
      text("PageName", p.TIFF_PAGENAME);
      break;
    case 16: {
      auto* version = new QComboBox(widget);
      version->addItems({"GIF89a", "GIF87a"});
      // The version is a string in the record, so choice does not fit. Any text but "GIF87a" shows
      // as GIF89a.
      version->setCurrentIndex(p.GIF_VERSION == "GIF87a" ? 1 : 0);
      connect(version, &QComboBox::currentTextChanged, this, [this](const QString& v) {
        FIO.Params.GIF_VERSION = v.toStdString();
        Changed();
      });
      named(version, "Version");
      check("Interlaced", p.GIF_INTERLACED);
      colour("Background", p.GIF_BACKGROUND);
      check("Transparent", p.GIF_TRANSPARENT);
      colour("TransparentColor", p.GIF_TRANSPCOLOR);
      break;
    }
    case 32:
      depth({0, 1, 2, 3});
      choice("Compression", noneOrRle, p.BMP_COMPRESSION);
      choice("Version", {{"BmpVersion1", 0}, {"BmpVersion3", 1}, {"Os2Version1", 2}, {"Os2Version2", 3}},
             p.BMP_VERSION);
      break;
    case 64:
      depth({0, 1, 2, 3});
      choice("Compression", noneOrRle, p.PCX_COMPRESSION);
      choice("Version", {{"0", 0}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}}, p.PCX_VERSION);
      break;
    case 128:
      depth({0, 1, 2, 3});
      // The same control name as on the TIFF, BMP and PCX pages, but here a level from 0 to 9
      // instead of a method.
      number("Compression", 0, 9, p.PNG_COMPRESSION);
      choice("Filter", {{"None", 0}, {"Sub", 1}, {"Paeth", 2}}, p.PNG_FILTER);
      check("Interlaced", p.PNG_INTERLACED);
      colour("Background", p.PNG_BACKGROUND);
      break;
    case 256:
      check("Rle", p.TGA_COMPRESSED);
      check("GrayLevel", p.TGA_GRAYLEVEL);
      text("Descriptor", p.TGA_DESCRIPTOR);
      text("Author", p.TGA_AUTHOR);
      text("ImageName", p.TGA_IMAGENAME);
      colour("Background", p.TGA_BACKGROUND);
      real("AspectRatio", 0.01, 100.0, 3, 0.1, p.TGA_ASPECTRATIO);
      real("Gamma", 0.1, 10.0, 2, 0.1, p.TGA_GAMMA);
      break;
    case 512:
      real("Rate", 0.001, 1.0, 3, 0.01, p.J2000_RATE);
      // The numbers differ from the JPEG page, where RGB is 0 and Gray is 1, so the two lists
      // cannot be shared.
      choice("ColorSpace", {{"Gray", 0}, {"RGB", 1}, {"YCbCr", 2}}, p.J2000_COLORSPACE);
      choice("Progression", {{"LayersFirst", 0}, {"ResolutionsFirst", 1}}, p.J2000_SCALABLEBY);
      break;
    default: break;
  }
  FPages->addTab(widget, page->Title);
}

void TIEParamsPreviewDialog::RefreshPreview() {
  QWidget* page = FPages->currentWidget();
  if (FJob) {
    FJob->Stop();
    // The stopped job is parked, not destroyed: destroying it would make the dialog wait until the
    // worker ends. The move also leaves FJob empty for the next job.
    FStoppedJobs.push_back(std::move(FJob));
  }
  // Jobs that have ended can be destroyed without waiting, so the list does not grow with each
  // edit.
  std::erase_if(FStoppedJobs, [](const std::unique_ptr<TIEProcJob>& job) { return job->Finished(); });
  if (!page || !FSource || FSource->IsEmpty()) {
    FPreviewSize = -1;
    // With nothing to preview, the state counts as current: PreviewCurrent gives true and
    // PreviewSize -1.
    FShownChange = FChange;
    return;
  }
  FSize->setText(PreviewText("SizeLabel") + PreviewText("Working"));
  auto output = std::make_shared<TPreviewOutput>();
  output->Change = FChange;
  // Remembers which output belongs to the running job. Pressing Preview twice makes two jobs with
  // the same Change, and only this pointer tells them apart.
  FJobOutput = output;
  // The job reads the source (nobody writes it while the dialog is open)
  // and a copy of the record, so that the writer's changes stay out of it.
  auto params = std::make_shared<TIOParamsVals>();
  params->Assign(FIO.Params);
  FJob = std::make_unique<TIEProcJob>(
      [source = FSource, params, output, fileType = page->property("fileType").toInt(),
       original = FOriginalShown ? QSize() : FOriginal->size(),
       size = FResult->size()](const TIEProgressEvent& progress) {
        // The size is valid only while the left view is still empty; an empty QSize() is invalid
        // and skips this step on later runs.
        if (original.isValid()) output->Original = PreviewImage(*source, original);
        TIEImageIO writer;
        // The writer works on its own bitmap, so whatever it does to the image stays out of the
        // source that other jobs may be reading.
        writer.WorkingBitmap()->Assign(source);
        writer.Params.Assign(*params);
        // A Stop asks the writer to end (the codecs check its Aborting flag).
        writer.OnProgress = [&writer, &progress](TObject*, int percent) {
          try {
            // Writing fills the first half of the progress: 80 percent of the save is reported as
            // 40. The stop exception is caught here and turned into a flag, so it does not unwind
            // through the codec.
            progress(nullptr, percent / 2);
          } catch (const EIEJobStopped&) {
            writer.Aborting = true;
          }
        };
        TMemoryStream stream;
        TIEImageIO reader;
        try {
          writer.SaveToStream(stream, fileType);
          progress(nullptr, 50);
          // An aborted save may leave a partial stream, whose size must not be reported.
          if (writer.Aborting) return;
          output->Size = stream.Size();
          // The save leaves the position behind the written data; reading back has to begin at the
          // start.
          stream.Position(0);
          reader.LoadFromStreamFormat(stream, fileType);
        } catch (const EIEJobStopped&) {
          // Passed on so that the job ends as stopped. This handler stands before the general one,
          // which would otherwise record a stop as a file that cannot be written.
          throw;
        } catch (const std::exception&) {
          output->Size = -1;
          return;
        }
        progress(nullptr, 90);
        if (!reader.Aborting && reader.WorkingBitmap()) output->Result = PreviewImage(*reader.WorkingBitmap(), size);
      },
      [this, output] {
        // Runs on the worker, hence the queued call. PreviewFinished cannot run before control is
        // back in the event loop, when FJob has been assigned. The captured pointer keeps the
        // output alive until then.
        QMetaObject::invokeMethod(this, [this, output] { PreviewFinished(output); }, Qt::QueuedConnection);
      });
}

void TIEParamsPreviewDialog::PreviewFinished(std::shared_ptr<TPreviewOutput> output) {
  std::erase_if(FStoppedJobs, [](const std::unique_ptr<TIEProcJob>& job) { return job->Finished(); });
  // Taken even from a stopped or outdated job: the source is the same for all of them, whatever
  // the options.
  if (!output->Original.isNull() && !FOriginalShown) {
    FOriginal->setPixmap(QPixmap::fromImage(output->Original));
    FOriginalShown = true;
  }
  // Only the running job's own output counts (a stopped one may follow the same change).
  if (!FJob || !FJob->Finished() || output != FJobOutput || output->Change != FChange) return;
  // Read before the reset below destroys the job.
  const bool done = FJob->Outcome() == TIEProcJob::jobDone;
  FJob.reset();
  FJobOutput.reset();
  // A job that did not complete leaves the shown image, the size and FShownChange as they were.
  if (!done) return;
  FPreviewSize = output->Size;
  // A file can have a size and still give no image; the right view is then cleared while the size
  // is shown.
  if (FPreviewSize >= 0 && !output->Result.isNull()) FResult->setPixmap(QPixmap::fromImage(output->Result));
  else FResult->clear();
  FSize->setText(PreviewText("SizeLabel") + (FPreviewSize >= 0 ? QString::number(FPreviewSize) + " bytes"
                                                                : PreviewText("Unwritable")));
  // From here PreviewCurrent gives true until the next change.
  FShownChange = output->Change;
}

bool IEQtParamsPreview(TIEImageIO& io, uint32_t pages) {
  // Bit 0 of PreviewsParams decides whether the lock is on at the start; the other bits are not
  // looked at here.
  TIEParamsPreviewDialog dialog(io, pages, io.PreviewsParams & 1);
  IEApplyPreviewFont(dialog, io.PreviewFont);
  // Called once all controls exist and before the dialog runs, so a handler can find and adapt
  // them. The first preview job has already been started by then.
  if (io.OnIOPreview) io.OnIOPreview(&io, &dialog);
  return dialog.exec() == QDialog::Accepted;
}

#include "moc_paramspreview.cpp"
