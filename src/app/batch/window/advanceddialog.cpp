/*
 * Builds a tabbed settings form in which the widgets' object names, not member variables, tie each
 * control to its stored value and its texts. The constructor lays out all pages, then connects the
 * step boxes by name, adds the bottom buttons and restores the stored values last. Resetting and
 * loading go through a TFormValues: Current() reads the form into it, a batch settings function
 * changes it, and Show() puts it back, while saving writes what Current() gives. The watermark
 * font stays outside these values, in a hidden label that the font methods and ResetAll share.
 */
#include "app/batch/window/advanceddialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/batch/batchsettings.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/windowservices.h"
#include "app/common/messagestrings.h"
#include "display/anchors.h"

namespace {

// The step boxes whose click unchecks the conditional resizes (with the
// resize boxes themselves, which have their own rules).
const char* const kStepBoxes[] = {"ElGroupBox1",  "ElGroupBox2",  "ElGroupBox3",  "ElGroupBox4",  "ElGroupBox5",
                                  "ElGroupBox6",  "ElGroupBox7",  "ElGroupBox8",  "ElGroupBox9",  "ElGroupBox10",
                                  "ElGroupBox11", "ElGroupBox12", "ElGroupBox13", "ElGroupBox14", "ElGroupBox15",
                                  "ElGroupBox16", "ElGroupBox17", "ElGroupBox18", "ElGroupBox22"};

}  // namespace

// The order matters: the loop over kStepBoxes finds its boxes by name and so needs all pages
// built, and Restore needs every widget in place. Object names are looked up here, in the text
// table and in the transform chain ("Memo1" is read there as "Memo1_Lines"), so a renamed widget
// must be renamed in all of them.
TAdvancedOptionsDialog::TAdvancedOptionsDialog(QWidget* parent, TWindowServices& services)
    : TSettingsDialog(parent, "Form13", AdvancedOptionsSettings(), AdvancedOptionsTexts(), services) {
  auto* layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("RzPageControl1");
  layout->addWidget(FPages);

  const auto label = [this](const char* name) { return Label(name); };
  const auto check = [this](const char* name) { return Check(name); };
  // A step box differs from a plain group only by the true. Every name in kStepBoxes is made this
  // way, and Qt sends the clicked signal connected further down only for a checkable group box.
  const auto step = [this](const char* name) { return Group(name, true); };
  const auto group = [this](const char* name) { return Group(name); };
  const auto spin = [this](const char* edit, int stepSize = 4) { return Spin(edit, stepSize); };
  const auto radio = [this](const char* name) { return Radio(name); };
  const auto line = [this](const char* name) { return Line(name); };
  // Rows of "caption edit [unit]" into a grid, from row.
  const auto rows = [&](QGridLayout* grid, int row, std::initializer_list<std::array<const char*, 3>> items) {
    for (const auto& [caption, edit, unit] : items) {
      grid->addWidget(label(caption), row, 0);
      grid->addWidget(spin(edit), row, 1);
      // A null unit leaves the third column empty.
      if (unit) grid->addWidget(label(unit), row, 2);
      // This row is the lambda's own copy, so a caller that adds more below must work out the next
      // free row itself.
      ++row;
    }
  };

  {  // Resize
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet1", Caption("TabSheet1")));
    QGroupBox* resize = step("ElGroupBox1");
    auto* resizeGrid = new QGridLayout(resize);
    auto* logic = new QComboBox;
    logic->setObjectName("Logic");
    // An item's index is its place in this list, so inserting or reordering entries shifts the
    // index that a reader of the box gets. The same goes for the filter list below.
    logic->addItems({"Pixels", "%"});
    resizeGrid->addWidget(logic, 0, 0, 1, 3);
    rows(resizeGrid, 1, {{"Label1", "Edit1", "Label7"}, {"Label2", "Edit2", nullptr}});
    grid->addWidget(resize, 0, 0);

    QGroupBox* filter = group("ElGroupBox21");
    auto* filterGrid = new QVBoxLayout(filter);
    auto* filters = new QComboBox;
    filters->setObjectName("RadioGroup1");
    filters->addItems({"None", "Triangle", "Hermite", "Bell", "Bspline", "Lanczos3", "Mitchell", "Nearest", "Linear",
                       "FastLinear", "Bilinear", "Bicubic"});
    filterGrid->addWidget(filters);
    filterGrid->addWidget(check("CheckBox1"));
    grid->addWidget(filter, 0, 1);

    // Only the first two conditional boxes, larger than and smaller than, have limits. All four
    // have a new size, hence two tables of different length.
    const std::array<const char*, 3> limits[2][2] = {{{"w1", "Edit12", nullptr}, {"h1", "Edit13", nullptr}},
                                                     {{"w2", "Edit16", nullptr}, {"h2", "Edit17", nullptr}}};
    const std::array<const char*, 3> sizes[4][2] = {{{"Label15", "Edit14", "Label21"}, {"Label16", "Edit15", nullptr}},
                                                    {{"Label23", "Edit18", "Label25"}, {"Label24", "Edit19", nullptr}},
                                                    {{"Label26", "Edit20", "Label28"}, {"Label27", "Edit21", nullptr}},
                                                    {{"Label29", "Edit22", "Label31"}, {"Label30", "Edit23", nullptr}}};
    const char* const boxes[4] = {"ElGroupBox2", "ElGroupBox3", "ElGroupBox4", "ElGroupBox5"};
    for (int i = 0; i < 4; ++i) {
      QGroupBox* box = step(boxes[i]);
      auto* boxGrid = new QGridLayout(box);
      int row = 0;
      // The comma keeps both actions under the if. For i = 0 the limits take rows 0 and 1 and the
      // size starts at row 2; for i = 2 there are no limits and the size starts at row 0.
      if (i < 2) rows(boxGrid, row, {limits[i][0], limits[i][1]}), row = 2;
      rows(boxGrid, row, {sizes[i][0], sizes[i][1]});
      // Row 0 already holds the resize and filter boxes, so the four boxes fill a 2 x 2 block from
      // row 1: i = 3 lands in row 2, column 1.
      grid->addWidget(box, 1 + i / 2, i % 2);
    }
  }
  {  // Crop, flip, mirror, rotate, canvas size, autocrop
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet2", Caption("TabSheet2")));
    QGroupBox* crop = step("ElGroupBox13");
    rows(new QGridLayout(crop), 0,
         {{"Label48", "Edit42", nullptr}, {"Label49", "Edit43", nullptr}, {"Label50", "Edit44", "Label52"},
          {"Label51", "Edit45", "Label54"}});
    grid->addWidget(crop, 0, 0);
    auto* flips = new QVBoxLayout;
    flips->addWidget(check("CheckBox3"));
    flips->addWidget(check("CheckBox5"));
    grid->addLayout(flips, 1, 0);

    QGroupBox* rotate = step("ElGroupBox14");
    auto* rotateLayout = new QVBoxLayout(rotate);
    QGroupBox* angle = group("XPGroupBox3");
    auto* angleGrid = new QGridLayout(angle);
    const char* const angles[] = {"RadioButton13", "RadioButton14", "RadioButton15"};
    // The fixed angles read the same in every language and have no rows in the text table, so
    // their captions are set here.
    const char* const angleTexts[] = {"90", "180", "270"};
    for (int i = 0; i < 3; ++i) {
      QRadioButton* button = radio(angles[i]);
      button->setText(angleTexts[i]);
      angleGrid->addWidget(button, i, 0);
    }
    // Qt makes radio buttons with the same parent exclude each other. The free angle therefore has
    // to sit in the same group box as the three fixed ones.
    angleGrid->addWidget(radio("RadioButton16"), 3, 0);
    angleGrid->addWidget(spin("Edit3", 1), 3, 1);
    rotateLayout->addWidget(angle);
    rotateLayout->addWidget(check("XPCheckBox8"));
    grid->addWidget(rotate, 0, 1, 2, 1);

    QGroupBox* canvas = step("ElGroupBox18");
    auto* canvasGrid = new QGridLayout(canvas);
    rows(canvasGrid, 0, {{"Label13", "Edit5", "Label55"}, {"Label14", "Edit6", nullptr}});
    QGroupBox* position = group("GroupBox2");
    auto* positionGrid = new QGridLayout(position);
    // Tool buttons, unlike radio buttons, are not exclusive by themselves. The button group is, by
    // default, and so keeps at most one of the nine places checked.
    auto* positions = new QButtonGroup(position);
    for (int i = 0; i < 9; ++i) {
      auto* button = new QToolButton(position);
      // Names run from "a1" to "a9" while the anchor index runs from 0 to 8. NameAnchors finds the
      // buttons by these names and relies on the same shift by one.
      button->setObjectName("a" + QString::number(i + 1));
      button->setText(IEAnchorArrow(i));
      button->setCheckable(true);
      positions->addButton(button);
      // Three places to a row: i = 5 is "a6", in row 1, column 2.
      positionGrid->addWidget(button, i / 3, i % 3);
    }
    // Width and height occupy rows 0 and 1, so the position box starts at row 2 and spans the
    // caption, edit and unit columns.
    canvasGrid->addWidget(position, 2, 0, 1, 3);
    QGroupBox* background = group("XPGroupBox5");
    (new QVBoxLayout(background))->addWidget(new TColorPanel("ElColorCombo3", Services()));
    canvasGrid->addWidget(background, 3, 0, 1, 3);
    grid->addWidget(canvas, 0, 2, 2, 1);

    QGroupBox* autocrop = step("ElGroupBox22");
    auto* autocropGrid = new QGridLayout(autocrop);
    rows(autocropGrid, 0, {{"Label22", "Edit50", "Label17"}});
    autocropGrid->addWidget(label("Label53"), 1, 0);
    autocropGrid->addWidget(new TColorPanel("acolor", Services()), 1, 1);
    // Spans two columns to lie below both the crop and the rotate box.
    grid->addWidget(autocrop, 2, 0, 1, 2);
  }
  {  // Watermarks
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet3", Caption("TabSheet3")));
    QGroupBox* text = step("ElGroupBox15");
    auto* textGrid = new QGridLayout(text);
    QGroupBox* memoBox = group("XPGroupBox4");
    auto* memoGrid = new QGridLayout(memoBox);
    auto* memo = new QPlainTextEdit;
    memo->setObjectName("Memo1");
    memoGrid->addWidget(memo, 0, 0, 1, 2);
    auto* font = new QPushButton(Caption("Button4"));
    font->setObjectName("Button4");
    auto* variables = new QPushButton(Caption("Button5"));
    variables->setObjectName("Button5");
    memoGrid->addWidget(font, 1, 0);
    memoGrid->addWidget(variables, 1, 1);
    textGrid->addWidget(memoBox, 0, 0, 3, 1);
    QGroupBox* textBackground = group("ElGroupBox19");
    // Kept in a variable because the memo's handler below reads the panel's colour.
    auto* textPanel = new TColorPanel("Panel2", Services());
    (new QVBoxLayout(textBackground))->addWidget(textPanel);
    textGrid->addWidget(textBackground, 0, 1);
    auto* transparency = new QGridLayout;
    transparency->addWidget(label("Label5"), 0, 0);
    transparency->addWidget(spin("Edit4", 10), 0, 1);
    transparency->addWidget(label("Label4"), 0, 2);
    transparency->addWidget(check("XPCheckBox9"), 1, 0, 1, 3);
    textGrid->addLayout(transparency, 1, 1);
    QGroupBox* textPosition = group("XPGroupBox8");
    auto* textPositionGrid = new QGridLayout(textPosition);
    // These three exclude one another as children of one box. The centre and custom buttons of the
    // picture watermark have a box of their own, so the two choices stay independent.
    textPositionGrid->addWidget(radio("XPRadioButton4"), 0, 0);
    textPositionGrid->addWidget(radio("XPRadioButton5"), 1, 0);
    textPositionGrid->addWidget(radio("XPRadioButton6"), 2, 0);
    // The X= and Y= labels have no object name and no row in the text table, since they read the
    // same in every language.
    textPositionGrid->addWidget(new QLabel("X="), 2, 1);
    // AddTextWatermark reads this field and Edit47 as integers, and only when XPRadioButton6 is
    // checked.
    textPositionGrid->addWidget(line("Edit46"), 2, 2);
    textPositionGrid->addWidget(new QLabel("Y="), 2, 3);
    textPositionGrid->addWidget(line("Edit47"), 2, 4);
    textGrid->addWidget(textPosition, 2, 1);
    grid->addWidget(text, 0, 0);
    // Never shown: the label serves as the store of the watermark font, which WatermarkFont reads
    // back. The explicit hide matters, because Qt would otherwise show the child together with its
    // page.
    FFontLabel = label("Label6");
    FFontLabel->hide();
    auto* measure = label("Label19");
    measure->hide();
    textGrid->addWidget(FFontLabel, 3, 0);
    textGrid->addWidget(measure, 3, 1);

    QGroupBox* image = step("ElGroupBox17");
    auto* imageGrid = new QGridLayout(image);
    imageGrid->addWidget(label("Label58"), 0, 0);
    imageGrid->addWidget(line("Edit49"), 0, 1);
    auto* browse = new QToolButton;
    browse->setObjectName("TBXItem3");
    browse->setText("...");
    // The button shows only dots, so its meaning is given by the hint row of "TBXItem3" in the
    // text table.
    browse->setToolTip(QString::fromStdString(Texts().DesignText("TBXItem3", TFormTextKind::Hint)));
    imageGrid->addWidget(browse, 0, 2);
    QGroupBox* transparent = group("ElGroupBox20");
    (new QVBoxLayout(transparent))->addWidget(new TColorPanel("Panel3", Services()));
    imageGrid->addWidget(transparent, 1, 0, 1, 3);
    imageGrid->addWidget(label("Label59"), 2, 0);
    imageGrid->addWidget(spin("Edit48", 5), 2, 1);
    imageGrid->addWidget(label("Label60"), 2, 2);
    QGroupBox* imagePosition = group("XPGroupBox6");
    auto* imagePositionGrid = new QGridLayout(imagePosition);
    imagePositionGrid->addWidget(radio("ElRadioButton1"), 0, 0);
    imagePositionGrid->addWidget(radio("ElRadioButton2"), 1, 0);
    imagePositionGrid->addWidget(new QLabel("X="), 1, 1);
    imagePositionGrid->addWidget(spin("Edit10", 2), 1, 2);
    imagePositionGrid->addWidget(new QLabel("Y="), 1, 3);
    imagePositionGrid->addWidget(spin("Edit11", 2), 1, 4);
    imageGrid->addWidget(imagePosition, 3, 0, 1, 3);
    grid->addWidget(image, 1, 0);

    connect(font, &QPushButton::clicked, this, &TAdvancedOptionsDialog::ChooseFont);
    connect(variables, &QPushButton::clicked, this, &TAdvancedOptionsDialog::ShowVariables);
    // Mirrors the memo's text and the panel's colour into the hidden label. The palette is copied,
    // changed and set again because the label hands out its own only for reading. The captured
    // widgets are children of this dialog and the connection has the dialog as its context.
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, textPanel] {
      FFontLabel->setText(memo->toPlainText());
      QPalette palette = FFontLabel->palette();
      palette.setColor(QPalette::Window, textPanel->palette().color(QPalette::Button));
      FFontLabel->setPalette(palette);
    });
    connect(browse, &QToolButton::clicked, this, [this] {
      const std::string name = Services().OpenFileName(
          this, FormText(this, Texts(), "OpenPictureDialog1", TFormTextKind::Title), "(*.bmp) - Windows Bitmaps (*.bmp)");
      // An empty name means that no file was chosen; the field and the stored name then stay as
      // they were.
      if (name.empty()) return;
      // This is the field from which AddImageWatermark takes the path of its picture.
      findChild<QLineEdit*>("Edit49")->setText(QString::fromStdString(name));
      // No widget on these pages carries this value, so it is written straight into FValues.
      FValues.SetText("OpenPictureDialog1_FileName", name);
    });
  }
  {  // Colour effects
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet4", Caption("TabSheet4")));
    auto* plain = new QGridLayout;
    plain->addWidget(check("CheckBox8"), 0, 0);
    plain->addWidget(check("CheckBox9"), 1, 0);
    plain->addWidget(check("CheckBox14"), 2, 0);
    plain->addWidget(spin("Edit7"), 2, 1);
    plain->addWidget(check("CheckBox15"), 3, 0);
    plain->addWidget(spin("Edit8"), 3, 1);
    grid->addLayout(plain, 0, 0);
    QGroupBox* depth = step("ElGroupBox9");
    auto* depthGrid = new QGridLayout(depth);
    int row = 0;
    for (const char* name : {"RadioButton8", "RadioButton9", "RadioButton10", "RadioButton11", "RadioButton17"})
      depthGrid->addWidget(radio(name), row++, 0, 1, 3);
    // The loop above has used rows 0 to 4 and left row at 5, which puts the custom choice, its
    // number and its unit on one line below the fixed depths.
    depthGrid->addWidget(radio("RadioButton12"), row, 0);
    depthGrid->addWidget(spin("Edit35", 1), row, 1);
    depthGrid->addWidget(label("Label41"), row, 2);
    grid->addWidget(depth, 1, 0);
    QGroupBox* swap = step("ElGroupBox10");
    auto* swapLayout = new QVBoxLayout(swap);
    for (const char* name : {"RadioButton3", "RadioButton4", "RadioButton5", "RadioButton6", "RadioButton7"})
      swapLayout->addWidget(radio(name));
    grid->addWidget(swap, 2, 0);
    const std::array<const char*, 3> hsv[] = {{"Label32", "Edit25", nullptr}, {"Label8", "Edit26", nullptr},
                                              {"Label9", "Edit27", nullptr}};
    const std::array<const char*, 3> hsl[] = {{"Label33", "Edit24", nullptr}, {"Label34", "Edit28", nullptr},
                                              {"Label35", "Edit29", nullptr}};
    const std::array<const char*, 3> rgb[] = {{"Label36", "Edit30", nullptr}, {"Label37", "Edit31", nullptr},
                                              {"Label38", "Edit32", nullptr}};
    // The arrays decay to pointers here and lose their length, so the loop below names items 0 to
    // 2 itself. A fourth entry in a triple would not appear without a change there.
    const std::pair<const char*, const std::array<const char*, 3>*> triples[] = {
        {"ElGroupBox6", hsv}, {"ElGroupBox7", hsl}, {"ElGroupBox8", rgb}};
    // Must go back to 0, since the colour depth radio buttons left it at 5. The three boxes then
    // fill column 1 beside the plain effects, the depth and the swap.
    row = 0;
    for (const auto& [name, items] : triples) {
      QGroupBox* box = step(name);
      rows(new QGridLayout(box), 0, {items[0], items[1], items[2]});
      grid->addWidget(box, row++, 1);
    }
  }
  {  // Filters, distortions, morphing
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet5", Caption("TabSheet5")));
    QGroupBox* filters = group("GroupBox3");
    auto* filterGrid = new QGridLayout(filters);
    // Taking the boxes from the chain's own table keeps the form and the chain in step: a filter
    // added to ChainFilters gets its check box here without another edit, though its caption still
    // needs a row in the text table.
    for (size_t i = 0; i < std::size(ChainFilters); ++i) {
      // The part from the last underscore on is cut off to get the widget's name from the key: a
      // key of the form "CheckBox10_Checked" gives "CheckBox10". Boxes run down columns of seven,
      // so i = 9 stands in row 2, column 1, and the 13 filters make columns of 7 and 6.
      const std::string key = ChainFilters[i].Key;
      filterGrid->addWidget(check(key.substr(0, key.rfind('_')).c_str()), static_cast<int>(i) % 7,
                            static_cast<int>(i) / 7);
    }
    grid->addWidget(filters, 0, 0, 2, 1);
    QGroupBox* distort = group("XPGroupBox2");
    auto* distortLayout = new QVBoxLayout(distort);
    QGroupBox* lens = step("ElGroupBox11");
    auto* lensGrid = new QGridLayout(lens);
    rows(lensGrid, 0, {{"Label39", "Edit33", nullptr}, {"Label40", "Edit34", nullptr}, {"Label42", "Edit36", nullptr},
                       {"Label43", "Edit37", nullptr}});
    lensGrid->addWidget(label("Label44"), 4, 0);
    lensGrid->addWidget(line("Edit38"), 4, 1);
    distortLayout->addWidget(lens);
    QGroupBox* wave = step("ElGroupBox12");
    auto* waveGrid = new QGridLayout(wave);
    rows(waveGrid, 0, {{"Label45", "Edit39", nullptr}, {"Label46", "Edit40", nullptr}, {"Label47", "Edit41", nullptr}});
    waveGrid->addWidget(check("CheckBox23"), 3, 0, 1, 2);
    distortLayout->addWidget(wave);
    grid->addWidget(distort, 0, 1);
    QGroupBox* morphing = group("XPGroupBox1");
    auto* morphingLayout = new QVBoxLayout(morphing);
    // Check boxes rather than radio buttons, so several morphing effects can be on at once.
    for (const char* name : {"XPCheckBox6", "XPCheckBox7", "XPCheckBox10", "XPCheckBox14"})
      morphingLayout->addWidget(check(name));
    grid->addWidget(morphing, 1, 1);
  }
  {  // The mask frames
    auto* maskGrid = new QGridLayout(AddPage(FPages, "TabSheet7", Caption("TabSheet7")));
    // Names count from 1, as MaskFrameFileName does. The 26 frames stand in two columns of 13: i =
    // 14 is "Q15", in row 1, column 1. With the page as their common parent only one frame can be
    // chosen.
    for (int i = 0; i < 26; ++i) {
      const std::string name = "Q" + std::to_string(i + 1);
      maskGrid->addWidget(radio(name.c_str()), i % 13, i / 13);
    }
    // Row 13 is the first one below the frames, which use rows 0 to 12.
    maskGrid->addWidget(check("QAddMask"), 13, 0);
    maskGrid->addWidget(check("QRotateMask"), 13, 1);
  }
  {  // Other
    auto* grid = new QGridLayout(AddPage(FPages, "TabSheet6", Caption("TabSheet6")));
    QGroupBox* pages = group("GroupBox5");
    auto* pagesGrid = new QGridLayout(pages);
    pagesGrid->addWidget(radio("mult1"), 0, 0, 1, 3);
    pagesGrid->addWidget(radio("mult2"), 1, 0, 1, 3);
    // Together with the edit and the "i" after it this line reads as a formula: the old file name,
    // the text typed here, then a number.
    pagesGrid->addWidget(label("Label10"), 2, 0);
    pagesGrid->addWidget(line("Edit9"), 2, 1);
    pagesGrid->addWidget(new QLabel("i"), 2, 2);
    pagesGrid->addWidget(radio("mult3"), 3, 0, 1, 3);
    grid->addWidget(pages, 0, 0);
    QGroupBox* remove = step("ElGroupBox16");
    auto* removeLayout = new QVBoxLayout(remove);
    removeLayout->addWidget(radio("RadioButton1"));
    removeLayout->addWidget(radio("RadioButton2"));
    grid->addWidget(remove, 1, 0);
    QGroupBox* resolution = group("ElGroupBox23");
    auto* resolutionGrid = new QGridLayout(resolution);
    // The caption is passed in because the text table has no rows for these two boxes.
    resolutionGrid->addWidget(NamedCheck("isDPIx", "DPI-X: "), 0, 0);
    resolutionGrid->addWidget(spin("dpix"), 0, 1);
    resolutionGrid->addWidget(NamedCheck("isDPIy", "DPI-Y: "), 1, 0);
    resolutionGrid->addWidget(spin("dpiy"), 1, 1);
    grid->addWidget(resolution, 2, 0);
  }
  // Qt sends clicked for a user's action and not for setChecked, so values put in by program code
  // do not set off the rules of AdvancedOptionsClick. The lambda may copy the name pointer, as it
  // points to a string literal. A name in kStepBoxes without a box on the pages would make
  // findChild return null.
  for (const char* name : kStepBoxes)
    connect(findChild<QGroupBox*>(name), &QGroupBox::clicked, this, [this, name] {
      TWidgetControls controls(this);
      AdvancedOptionsClick(controls, name);
    });

  AddOkCancel("Button1", "Button2");
  connect(AddBottomButton("Button3"), &QPushButton::clicked, this, &TAdvancedOptionsDialog::ResetAll);
  connect(AddBottomButton("XPButton1"), &QPushButton::clicked, this, &TAdvancedOptionsDialog::SaveToFile);
  connect(AddBottomButton("XPButton2"), &QPushButton::clicked, this, &TAdvancedOptionsDialog::LoadFromFile);
  layout->addWidget(BottomPanel());
  // The font is not among the stored values, so each new dialog starts from the defaults of
  // TWatermarkFont.
  FFontLabel->setFont(QFont(QString::fromStdString(TWatermarkFont().Family), TWatermarkFont().PointSize));
  // Comes last because it fills the widgets created above. A change to the memo's text also runs
  // its handler, which needs FFontLabel and the colour panel.
  Restore();
}

// Family and size come from the hidden label; the colour is not taken from it and stays at the
// default 0x000000. QFont gives a point size of -1 for a font set in pixels, and the default size
// of 8 is used then.
TWatermarkFont TAdvancedOptionsDialog::WatermarkFont() const {
  TWatermarkFont font;
  font.Family = FFontLabel->font().family().toStdString();
  font.PointSize = FFontLabel->font().pointSize() > 0 ? FFontLabel->font().pointSize() : font.PointSize;
  return font;
}

// The anchors need a step of their own because their visible text is an arrow, whose name does not
// come from the form's text table.
void TAdvancedOptionsDialog::SetLanguage(const std::string& language) {
  ApplyFormTexts(this, Texts(), language);
  NameAnchors(language);
}

// Names the anchors on each showing, so they follow the user interface language that is set at
// that moment.
void TAdvancedOptionsDialog::showEvent(QShowEvent* event) {
  TSettingsDialog::showEvent(event);
  NameAnchors(ReadUiLanguage());
}

// Gives the arrow buttons a spoken place name for screen readers, since the arrow itself tells
// them little. The names "a1" to "a9" must exist, for the result of findChild is used unchecked.
void TAdvancedOptionsDialog::NameAnchors(const std::string& language) {
  for (int i = 0; i < 9; ++i)
    findChild<QToolButton*>("a" + QString::number(i + 1))->setAccessibleName(IEAnchorName(i, IELanguageColumn(language)));
}

// Starts from the current form, so a value that AdvancedOptionsResetAll does not touch keeps its
// state. The font is not part of the values and is therefore reset separately, on the label and on
// the memo that previews it.
void TAdvancedOptionsDialog::ResetAll() {
  TFormValues values = Current();
  AdvancedOptionsResetAll(values);
  Show(values);
  FFontLabel->setFont(QFont(QString::fromStdString(TWatermarkFont().Family), TWatermarkFont().PointSize));
  findChild<QPlainTextEdit*>("Memo1")->setFont(FFontLabel->font());
}

// Saves what the form shows at this moment. Choosing no file counts as success, so false always
// means a failed write that the user has been told about.
bool TAdvancedOptionsDialog::SaveToFile() {
  const std::string name = Services().SaveFileName(this, FormText(this, Texts(), "XPButton1", TFormTextKind::Hint),
                                                   "Advanced options (*.mvn)");
  if (name.empty()) return true;
  // A non-empty result means that the file was written; an empty one leads to the message below.
  if (!SaveAdvancedOptionsFile(Current(), name).empty()) return true;
  Services().Message(this, FileFailureMessage(true, name));
  return false;
}

// The file is read into a copy of the current values, and the form is filled only after the load
// has succeeded, so a file that fails leaves every setting on screen as it was. As in SaveToFile,
// choosing no file returns true.
bool TAdvancedOptionsDialog::LoadFromFile() {
  const std::string name = Services().OpenFileName(this, FormText(this, Texts(), "XPButton2", TFormTextKind::Hint),
                                                   "Advanced options (*.mvn);;All Files (*)");
  if (name.empty()) return true;
  TFormValues values = Current();
  if (!LoadAdvancedOptionsFile(values, name)) {
    Services().Message(this, FileFailureMessage(false, name));
    return false;
  }
  Show(values);
  return true;
}

// The help is the "x" row of the text table. Its list of variables is plain text, so a variable
// added to ExpandWatermarkLine has to be added there in each language too.
void TAdvancedOptionsDialog::ShowVariables() {
  Services().Message(this, FormText(this, Texts(), "WatermarkVariablesHelp", TFormTextKind::Text));
}

// Works on a copy of the font, which reaches the label only if the choice was confirmed. The memo
// then takes the label's font in either case, so the text being typed looks like the watermark.
void TAdvancedOptionsDialog::ChooseFont() {
  QFont font = FFontLabel->font();
  if (Services().ChooseFont(this, font)) FFontLabel->setFont(font);
  findChild<QPlainTextEdit*>("Memo1")->setFont(FFontLabel->font());
}

#include "moc_advanceddialog.cpp"
