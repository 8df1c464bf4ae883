#include "app/batch/window/formatoptionsdialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/batch/batchsettings.h"
#include "app/batch/window/formwidgets.h"

namespace {

const QStringList kBmpColours = {"1 bit (B/W)", "4 bit (16 colors)", "8 bit (256 colors)", "16 bit (65536 colors)",
                                 "24 bit (16M colors)"};
const QStringList kCompressions = {"UNCOMPRESSED", "RLE"};

}  // namespace

TFormatOptionsDialog::TFormatOptionsDialog(QWidget* parent, TWindowServices& services)
    : TSettingsDialog(parent, "Form7", FormatOptionsSettings(), FormatOptionsTexts(), services) {
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("ElPageControl1");
  layout->addWidget(FPages);
  const auto group = [this](const char* name, const QStringList& items, int columns = 1) {
    return new TRadioGroup(name, Caption(name), items, columns);
  };
  const auto check = [this](const char* name) { return Check(name); };
  const auto label = [this](const char* name) { return Label(name); };

  {  // BMP
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet0", "BMP"));
    grid->addWidget(group("RadioGroup3", kCompressions), 0, 0);
    grid->addWidget(group("RadioGroup4", kBmpColours), 1, 0);
    grid->addWidget(group("RadioGroup5", {"Windows bitmap", "Old Windows bitmap", "OS\\2 version 1.x bitmap",
                                          "OS\\2 version 2.x bitmap"}),
                    0, 1, 2, 1);
  }
  {  // GIF
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet1", "GIF"));
    grid->addWidget(group("RadioGroup6", {"1 bit (B/W)", "2 bit (4 colors)", "3 bit (8 colors)", "4 bit (16 colors)",
                                          "5 bit (32 colors)", "6 bit (64 colors)", "7 bit (128 colors)",
                                          "8 bit (256 colors)"}),
                    0, 0, 4, 1);
    grid->addWidget(check("CheckBox4"), 0, 1);
    QLabel* colourLabel = label("Label34");
    auto* colour = new TColorPanel("color2", Services());
    colourLabel->setBuddy(colour);
    grid->addWidget(colourLabel, 1, 1);
    grid->addWidget(colour, 1, 2);
    grid->addWidget(check("CheckBox5"), 2, 1);
    grid->addWidget(group("RadioGroup7", {"GIF87a", "GIF89a"}), 3, 1, 1, 2);
  }
  {  // JPEG: quality and smoothing, a slider and an edit each
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet2", "JPEG"));
    const char* const ties[2][5] = {{"GroupBox1", "TrackBar13", "Label23", "Edit4", ""},
                                    {"GroupBox2", "TrackBar1", "Label27", "Edit5", ""}};
    for (int i = 0; i < 2; ++i) {
      QGroupBox* box = Group(ties[i][0]);
      auto* boxGrid = new QGridLayout(box);
      auto* slider = new QSlider(Qt::Horizontal, box);
      slider->setObjectName(ties[i][1]);
      slider->setRange(0, 100);
      slider->setTickInterval(5);
      slider->setTickPosition(QSlider::TicksBelow);
      auto* edit = new QSpinBox(box);
      edit->setObjectName(ties[i][3]);
      edit->setRange(0, 32000);
      connect(slider, &QSlider::valueChanged, edit, &QSpinBox::setValue);
      connect(edit, &QSpinBox::valueChanged, slider, &QSlider::setValue);
      boxGrid->addWidget(slider, 0, 0, 1, 2);
      boxGrid->addWidget(NamedLabel(ties[i][2], Caption(ties[i][2]), box), 1, 0);
      boxGrid->addWidget(edit, 1, 1);
      grid->addWidget(box, i, 0);
    }
    grid->addWidget(check("CheckBox10"), 2, 0);
    grid->addWidget(check("exif"), 3, 0);
    grid->addWidget(group("RadioGroup2", {"ISLOW", "IFAST", "FLOAT"}), 0, 1);
    grid->addWidget(check("CheckBox3"), 1, 1);
    grid->addWidget(check("CheckBox2"), 2, 1);
  }
  {  // TIFF
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet3", "TIFF"));
    grid->addWidget(group("TIFFCom", {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW", "JPEG",
                                      "PACKBITS", "ZIP"}),
                    0, 0, 2, 1);
    grid->addWidget(group("TIFFPho", {"WHITEISZERO", "BLACKISZERO", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK",
                                      "YCBCR", "CIELAB"}),
                    0, 1);
    grid->addWidget(check("exif2"), 1, 1);
    grid->addWidget(group("TIFFCol", kBmpColours, 2), 2, 0, 1, 2);
  }
  {  // ICO
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet4", "ICO"));
    grid->addWidget(group("ICO_colors", {"4 bit (16 colors)", "8 bit (256 colors)", "32 bit (16M colors + alpha)"}), 0, 0);
    grid->addWidget(group("ICO_size", {"16 x 16", "32 x 32", "48 x 48", "64 x 64", "72 x 72", "120 x 120"}), 0, 1);
  }
  {  // PCX
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet5", "PCX"));
    grid->addWidget(group("RadioGroup13", kCompressions), 0, 0);
    grid->addWidget(group("RadioGroup14", {"1bit (B/W)", "4bit (16 colors)", "8bit (256 colors)", "24bit (16M colors)"}),
                    0, 1);
  }
  {  // PNG
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet6", "PNG"));
    grid->addWidget(group("RadioGroup11", {"NONE", "1", "2", "3", "4", "5", "6", "7", "8", "MAX"}, 2), 0, 0, 3, 1);
    grid->addWidget(group("RadioGroup12", {"1bit (B/W)", "8bit (256 colors)", "24bit (16M colors)"}), 0, 1, 1, 2);
    grid->addWidget(check("CheckBox6"), 1, 1, 1, 2);
    grid->addWidget(group("RadioGroup10", {"NONE", "SUB", "PAETH"}), 2, 1, 1, 2);
    QLabel* colourLabel = label("Label1");
    auto* colour = new TColorPanel("color1", Services());
    colourLabel->setBuddy(colour);
    grid->addWidget(colourLabel, 3, 0);
    grid->addWidget(colour, 3, 1);
  }
  {  // TGA
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet7", "TGA"));
    grid->addWidget(group("RadioGroup16", kCompressions), 0, 0);
    grid->addWidget(group("RadioGroup15", {"1bit (B/W)", "8bit (256 colors)", "24bit (16M colors)"}), 0, 1);
  }
  {  // JPEG 2000
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet8", "JPEG 2000"));
    QGroupBox* box = Group("ElGroupBox2");
    auto* boxGrid = new QGridLayout(box);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName("TrackBar2");
    slider->setRange(0, 1000);
    auto* rate = new QSpinBox(box);
    rate->setObjectName("jp2rate");
    rate->setRange(0, 1000);
    rate->setProperty("upDown", "UpDown9");
    connect(slider, &QSlider::valueChanged, rate, &QSpinBox::setValue);
    connect(rate, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    boxGrid->addWidget(slider, 0, 0, 1, 2);
    boxGrid->addWidget(NamedLabel("Label2", Caption("Label2"), box), 1, 0);
    boxGrid->addWidget(rate, 1, 1);
    grid->addWidget(box, 0, 0);
    grid->addWidget(group("jp2metric", {"Grayscale", "RGB"}), 0, 1);
  }
  {  // PS/EPS/PDF
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet9", "PS/EPS/PDF"));
    grid->addWidget(group("pdf_papersize", {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "B5", "Letter (8.5\"x11\")",
                                            "Legal (8.5\"x14\")", "Ledger (17\"x11\")", "11\"x17\""},
                          3),
                    0, 0, 1, 2);
    grid->addWidget(group("pdf_compression", {"RLE", "G3FAX", "G4FAX", "JPEG"}, 2), 1, 0, 1, 2);
    const std::pair<const char*, const char*> texts[] = {{"Label3", "pdf_author"},   {"Label4", "pdf_creator"},
                                                         {"Label5", "pdf_keywords"}, {"Label6", "pdf_producer"},
                                                         {"Label7", "pdf_subject"},  {"Label8", "pdf_title"}};
    int row = 2;
    for (const auto& [name, edit] : texts) {
      QLineEdit* line = Line(edit);
      QLabel* caption = label(name);
      caption->setBuddy(line);
      grid->addWidget(caption, row, 0);
      grid->addWidget(line, row++, 1);
    }
    QGroupBox* size = NamedGroup("GroupBox3", "");
    auto* sizeGrid = new QGridLayout(size);
    sizeGrid->addWidget(check("pdf_customsize"), 0, 0, 1, 2);
    sizeGrid->addWidget(check("pdf_actsize"), 1, 0, 1, 2);
    const std::pair<const char*, const char*> sides[] = {{"Label26", "Edit20"}, {"Label9", "Edit21"}};
    for (int i = 0; i < 2; ++i) {
      auto* edit = new QSpinBox(size);
      edit->setObjectName(sides[i].second);
      edit->setRange(0, 32000);
      edit->setSingleStep(4);
      edit->setProperty("upDown", i == 0 ? "UpDown15" : "UpDown16");
      sizeGrid->addWidget(NamedLabel(sides[i].first, Caption(sides[i].first), size), 2 + i, 0);
      sizeGrid->addWidget(edit, 2 + i, 1);
    }
    grid->addWidget(size, 0, 2, row, 1);
  }

  const auto rule = [this](const char* name) {
    return [this, name] {
      TWidgetControls controls(this);
      FormatOptionsClick(controls, name);
    };
  };
  for (const char* name : {"TIFFCom", "TIFFPho", "TIFFCol"})
    connect(findChild<TRadioGroup*>(name), &TRadioGroup::Clicked, this, rule(name));
  for (const char* name : {"pdf_actsize", "pdf_customsize"})
    connect(findChild<QCheckBox*>(name), &QCheckBox::toggled, this, rule(name));

  connect(AddBottomButton("Button1"), &QPushButton::clicked, this, &TFormatOptionsDialog::SetDefaults);
  AddOkCancel("Button2", "Button3");
  layout->addWidget(BottomPanel());
  Restore();
}

void TFormatOptionsDialog::ShowPage(int tab, const std::string& caption) {
  for (int i = 0; i < FPages->count(); ++i) FPages->setTabVisible(i, true);
  if (tab < 0 || tab >= FPages->count()) return;
  FPages->setCurrentIndex(tab);
  FPages->setTabText(tab, QString::fromStdString(caption));
}

void TFormatOptionsDialog::SetDefaults() {
  TFormValues values = Current();
  FormatOptionsDefault(values);
  Show(values);
}

#include "moc_formatoptionsdialog.cpp"
