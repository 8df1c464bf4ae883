#include "app/batch/window/optionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/batch/window/formwidgets.h"
#include "app/batch/window/optionssettings.h"
#include "app/mainwindow/slideshow.h"
#include "display/transitions.h"

namespace {

const QStringList kBatchFilterNames = {"None", "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell"};

QTabWidget* Tabs(const char* name) {
  auto* tabs = new QTabWidget;
  tabs->setObjectName(name);
  return tabs;
}

}  // namespace

TOptionsDialog::TOptionsDialog(QWidget* parent, TWindowServices& services)
    : TSettingsDialog(parent, "Form2", OptionsFormSettings(), OptionsFormTexts(), services) {
  auto* layout = new QVBoxLayout(this);
  QTabWidget* outer = Tabs("RzPageControl2");
  layout->addWidget(outer);
  const auto label = [this](const char* name) { return Label(name); };
  const auto check = [this](const char* name) { return Check(name); };
  const auto group = [this](const char* name) { return Group(name); };
  const auto spin = [this](const char* edit, int step = 1) { return Spin(edit, step); };
  const auto radio = [this](const char* name) { return Radio(name); };
  const auto colour = [this](const char* name) { return new TColorPanel(name, Services()); };
  const auto combo = [](const char* name, const QStringList& items) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems(items);
    return box;
  };

  {  // Main window: interface, open dialog, save dialog
    auto* mainPage = new QVBoxLayout(AddPage(outer, "TabSheet1", Caption("TabSheet1")));
    QTabWidget* inner = Tabs("RzPageControl1");
    mainPage->addWidget(inner);
    auto* interface = new QGridLayout(AddPage(inner, "TabSheet2", Caption("TabSheet2")));
    QGroupBox* colours = group("XPGroupBox1");
    auto* coloursGrid = new QGridLayout(colours);
    coloursGrid->addWidget(label("wtopLabel"), 0, 0);
    coloursGrid->addWidget(colour("wtop"), 0, 1);
    coloursGrid->addWidget(label("wbottomLabel"), 1, 0);
    coloursGrid->addWidget(colour("wbottom"), 1, 1);
    coloursGrid->addWidget(check("CheckBox7"), 2, 0);
    coloursGrid->addWidget(colour("ElColorCombo1"), 2, 1);
    interface->addWidget(colours, 0, 0, 3, 1);
    interface->addWidget(check("CheckBox8"), 0, 1);
    interface->addWidget(check("scrollbars"), 1, 1);
    interface->addWidget(check("Splash"), 2, 1);

    auto* open = new QGridLayout(AddPage(inner, "TabSheet3", Caption("TabSheet3")));
    open->addWidget(new TRadioGroup("RadioGroup1", Caption("RadioGroup1"), kBatchFilterNames), 0, 0, 2, 1);
    QGroupBox* components = group("GroupBox2");
    auto* componentsLayout = new QVBoxLayout(components);
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"}) componentsLayout->addWidget(check(name));
    open->addWidget(components, 0, 1);
    QGroupBox* kind = group("GroupBox1");
    auto* kindLayout = new QVBoxLayout(kind);
    kindLayout->addWidget(radio("RadioButton1"));
    kindLayout->addWidget(radio("RadioButton2"));
    open->addWidget(kind, 1, 1);

    auto* save = new QGridLayout(AddPage(inner, "TabSheet4", Caption("TabSheet4")));
    QGroupBox* saveComponents = group("GroupBox6");
    auto* saveComponentsLayout = new QVBoxLayout(saveComponents);
    for (const char* name : {"CheckBox10", "CheckBox11", "CheckBox12"}) saveComponentsLayout->addWidget(check(name));
    save->addWidget(saveComponents, 0, 0);
    QGroupBox* folder = group("GroupBox7");
    auto* folderLayout = new QVBoxLayout(folder);
    folderLayout->addWidget(radio("RadioButton14"));
    folderLayout->addWidget(radio("RadioButton15"));
    save->addWidget(folder, 0, 1);
  }
  {  // Slideshow
    auto* grid = new QGridLayout(AddPage(outer, "TabSheet5", Caption("TabSheet5")));
    grid->addWidget(new TRadioGroup("Sequence", Caption("Sequence"), {"Forward", "Reverse"}), 0, 0);
    QGroupBox* transition = group("ElGroupBox2");
    auto* transitionGrid = new QGridLayout(transition);
    QStringList transitions;  // the view's effects, then "Random"
    for (const std::string& name : IETransitionNames()) transitions << QString::fromStdString(name);
    transitionGrid->addWidget(combo("trans", transitions << SlideshowRandomName), 0, 0, 1, 2);
    transitionGrid->addWidget(label("Label4"), 1, 0);
    transitionGrid->addWidget(spin("duration", 100), 1, 1);
    grid->addWidget(transition, 0, 1);
    QGroupBox* delay = group("ElGroupBox1");
    auto* delayGrid = new QGridLayout(delay);
    delayGrid->addWidget(spin("delay", 100), 0, 0);
    delayGrid->addWidget(label("Label3"), 0, 1);
    grid->addWidget(delay, 1, 1);
    grid->addWidget(check("Wrap"), 1, 0);
  }
  {  // Input formats
    auto* inputPage = new QVBoxLayout(AddPage(outer, "TabSheet6", Caption("TabSheet6")));
    QTabWidget* inner = Tabs("RzPageControl3");
    inputPage->addWidget(inner);
    auto* metafiles = new QGridLayout(AddPage(inner, "TabSheet7", "WMF/EMF"));
    QGroupBox* background = group("XPGroupBox2");
    auto* backgroundGrid = new QGridLayout(background);
    backgroundGrid->addWidget(check("CheckBox31"), 0, 0);
    backgroundGrid->addWidget(colour("ElColorCombo2"), 0, 1);
    metafiles->addWidget(background, 0, 0);
    QGroupBox* size = group("XPGroupBox4");
    auto* sizeGrid = new QGridLayout(size);
    QLabel* explanation = label("Label2");
    explanation->setWordWrap(true);
    sizeGrid->addWidget(explanation, 0, 0, 1, 2);
    sizeGrid->addWidget(check("CheckBox5"), 1, 0);
    sizeGrid->addWidget(spin("Edit7", 4), 1, 1);
    sizeGrid->addWidget(check("CheckBox6"), 2, 0);
    sizeGrid->addWidget(spin("Edit2", 4), 2, 1);
    metafiles->addWidget(size, 1, 0);

    auto* cursors = new QGridLayout(AddPage(inner, "TabSheet8", "ANI"));
    QGroupBox* cursorBackground = group("XPGroupBox3");
    auto* cursorGrid = new QGridLayout(cursorBackground);
    cursorGrid->addWidget(label("Label10"), 0, 0);
    cursorGrid->addWidget(colour("ElColorCombo3"), 0, 1);
    cursors->addWidget(cursorBackground, 0, 0);
    cursors->addWidget(check("CheckBox9"), 1, 0);
    cursors->addWidget(check("CheckBox30"), 2, 0);

    auto* photoCD = new QVBoxLayout(AddPage(inner, "TabSheet9", "PCD"));
    photoCD->addWidget(new TRadioGroup("PCDGroup", Caption("PCDGroup"),
                                       {"Base/16 (192 x 128 pixels)", "Base/4 (384 x 256 pixels)",
                                        "Base (768 x 512 pixels)", "4 Base (1536 x 1014 pixels)",
                                        "16 Base (3072 x 2048 pixels)", "64 Base (6144 x 4096 pixels)"}));

    auto* postscript = new QGridLayout(AddPage(inner, "TabSheet10", "PDF/EPS/PS/EPI/AI"));
    postscript->addWidget(label("Label6"), 0, 0);
    postscript->addWidget(spin("Edit4", 25), 0, 1);
    QLabel* help = label("PostScript1");
    help->setTextFormat(Qt::PlainText);
    help->setCursor(Qt::PointingHandCursor);
    help->setStyleSheet("color: blue; text-decoration: underline;");
    help->installEventFilter(this);
    postscript->addWidget(help, 1, 0, 1, 2);

    QWidget* gifPage = AddPage(inner, "TabSheet15", "GIF");
    auto* gif = new QGridLayout(gifPage);
    gif->addWidget(check("ElCheckBox1"), 0, 0);
    gif->addWidget(colour("ElColorCombo4"), 0, 1);
    QGroupBox* display = group("GroupBox3");
    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addWidget(radio("RadioButton3"));
    displayLayout->addWidget(radio("RadioButton4"));
    display->hide();
    gif->addWidget(display, 1, 0, 1, 2);
    inner->setTabVisible(inner->indexOf(gifPage), false);

    auto* tiff = new QVBoxLayout(AddPage(inner, "TabSheet16", "TIFF"));
    tiff->addWidget(check("TIFFPreview"));
  }
  {  // Zoom
    auto* grid = new QGridLayout(AddPage(outer, "TabSheet11", Caption("TabSheet11")));
    grid->addWidget(label("Label7"), 0, 0);
    grid->addWidget(spin("Edit1", 5), 0, 1);
    grid->addWidget(new QLabel("%"), 0, 2);
    grid->addWidget(new TRadioGroup("RadioGroup4", Caption("RadioGroup4"), kBatchFilterNames, 2), 1, 0, 1, 3);
  }
  {  // Tools
    auto* grid = new QGridLayout(AddPage(outer, "TabSheet12", Caption("TabSheet12")));
    QGroupBox* wand = group("ElGroupBox5");
    auto* wandGrid = new QGridLayout(wand);
    auto* mode = new TRadioGroup("selmode", Caption("selmode"), {"Inclusive", "Exclusive", "Global"});
    mode->SetItemIndex(0);
    wandGrid->addWidget(mode, 0, 0, 1, 2);
    wandGrid->addWidget(check("maxfilter"), 1, 0, 1, 2);
    QGroupBox* tolerance = group("ElGroupBox6");
    (new QVBoxLayout(tolerance))->addWidget(spin("toolerance"));
    wandGrid->addWidget(tolerance, 2, 0, 1, 2);
    grid->addWidget(wand, 0, 0, 2, 1);
    QGroupBox* pencil = group("ElGroupBox7");
    auto* pencilGrid = new QGridLayout(pencil);
    pencilGrid->addWidget(label("Label9"), 0, 0);
    pencilGrid->addWidget(spin("penwidth"), 0, 1);
    pencilGrid->addWidget(label("Label11"), 1, 0);
    pencilGrid->addWidget(combo("penmode", {"Copy", "MaskNotPen", "Mask", "MaskPenNot", "MergeNotPen", "Merge",
                                            "MergePenNot", "NotCopy", "NotMask", "NotMerge", "NotXOR", "XOR"}),
                          1, 1);
    pencilGrid->addWidget(label("Label12"), 2, 0);
    pencilGrid->addWidget(combo("penstyle", {"Solid", "Dash", "Dot", "DashDot", "DashDotDot", "Clear"}), 2, 1);
    grid->addWidget(pencil, 0, 1);
    auto* fill = new QGridLayout;
    fill->addWidget(label("Filltolerance"), 0, 0);
    auto* fillTolerance = new QSpinBox;
    fillTolerance->setObjectName("Fill");
    fillTolerance->setProperty("upDown", "Fill1");
    fillTolerance->setRange(0, 32767);
    fillTolerance->setValue(1);
    fill->addWidget(fillTolerance, 0, 1);
    grid->addLayout(fill, 1, 1);
  }
  {  // Scanner
    auto* grid = new QGridLayout(AddPage(outer, "TabSheet13", Caption("TabSheet13")));
    QGroupBox* resolution = group("ElGroupBox8");
    auto* resolutionGrid = new QGridLayout(resolution);
    resolutionGrid->addWidget(new QLabel("DPI-X:"), 0, 0);
    resolutionGrid->addWidget(spin("dpixv", 4), 0, 1);
    resolutionGrid->addWidget(new QLabel("DPI-Y:"), 1, 0);
    resolutionGrid->addWidget(spin("dpiyv", 4), 1, 1);
    grid->addWidget(resolution, 0, 0);
    grid->addWidget(check("duplex"), 1, 0);
  }
  {  // Other
    auto* grid = new QGridLayout(AddPage(outer, "TabSheet14", Caption("TabSheet14")));
    QGroupBox* autocrop = group("ElGroupBox3");
    auto* autocropGrid = new QGridLayout(autocrop);
    autocropGrid->addWidget(label("Label1"), 0, 0);
    autocropGrid->addWidget(spin("Edit3", 10), 0, 1);
    grid->addWidget(autocrop, 0, 0);
    QGroupBox* text = group("ElGroupBox4");
    auto* textGrid = new QGridLayout(text);
    textGrid->addWidget(label("Label5"), 0, 0);
    auto* format = combo("SaveToText", {"UNKNOWN", "TIFF", "GIF", "JPEG", "PCX", "BMP", "ICO", "PNG", "TGA"});
    format->setCurrentIndex(5);
    textGrid->addWidget(format, 0, 1);
    grid->addWidget(text, 1, 0);
    QGroupBox* cms = group("ElGroupBox10");
    (new QVBoxLayout(cms))->addWidget(check("CMS"));
    grid->addWidget(cms, 2, 0);
    QGroupBox* mask = NamedGroup("GroupBox4", "Mask Settings");
    auto* maskGrid = new QGridLayout(mask);
    maskGrid->addWidget(check("MaskInvert"), 0, 0);
    maskGrid->addWidget(check("MaskRotate"), 1, 0);
    maskGrid->addWidget(spin("Edit5", 10), 1, 1);
    mask->hide();
    grid->addWidget(mask, 3, 0);
  }

  connect(AddBottomButton("Button1"), &QPushButton::clicked, this, &TOptionsDialog::SetDefaults);
  AddOkCancel("Button2", "Button3");
  layout->addWidget(BottomPanel());
  Restore();
}

void TOptionsDialog::SetLanguage(const std::string& language) { ApplyFormTexts(this, Texts(), language); }

void TOptionsDialog::SetDefaults() {
  TFormValues values = Current();
  OptionsFormDefault(values);
  Show(values);
  findChild<TRadioGroup*>("selmode")->SetItemIndex(0);
  findChild<QSpinBox*>("Fill")->setValue(1);
}

bool TOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched->objectName() == "PostScript1" && event->type() == QEvent::MouseButtonRelease && OnPostScriptHelp)
    OnPostScriptHelp();
  return TSettingsDialog::eventFilter(watched, event);
}

int TOptionsDialog::SelectionMode() const { return std::max(findChild<TRadioGroup*>("selmode")->ItemIndex(), 0); }

void TOptionsDialog::ShowPostScriptHelp(bool show) { findChild<QLabel*>("PostScript1")->setVisible(show); }

#include "moc_optionsdialog.cpp"
