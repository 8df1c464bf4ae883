/*
 * Builds the dialog in its constructor, restoring the anchor and colour stored in section
 * "canvas", and hands the user's choice out through the getters. The sizes live as text in the two
 * edits: the presets, the doubling button and the joint arrows only rewrite that text. The edits
 * stay empty until showEvent fills in the image's size, so the size getters mean something only
 * once the dialog has been shown. StoreSettings is not called from here; the caller runs it after
 * OK.
 */
#include "app/mainwindow/dialogs/canvasdialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"
#include "display/anchors.h"

namespace {

// The first field of a row is an objectName given in the constructor, so renaming a control means
// changing its row too. The captions follow in English, German and Russian.
const char* const kCanvasTexts = R"(
Form24|c|Canvas size|Größe der Arbeitsfläche|Изменение размера канвы
Label1|c|Width:|Breite:|Ширина:
Label2|c|Height:|Höhe:|Высота:
Label3|c|Pixels|Pixel|Пикселей
GroupBox2|c| Position |Position|Положение
XPGroupBox3|c|Background color|Hintergrundfarbe|Фон
Label10|c|Color:|Farbe:|Цвет:
XPGroupBox1|c|Standard dimensions|Standard-Dimensionen|Стандартные значения
Button3|c|640 x 480 pixels|640 x 480 Pixel|640 x 480 пикселей
Button4|c|1024 x 768 pixels|1024 x 768 Pixel|1024 x 768 пикселей
Button5|c|800 x 600 pixels|800 x 600 Pixel|800 x 600 пикселей
Button7|c|Double|Verdoppeln|Удвоить
Button6|c|1280 x 960 pixels|1280 x 960 pixels|1280 x 960 пикселей
Button8|c|1600 x 1200 pixels|1600 x 1200 pixels|1600 x 1200 пикселей
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";

constexpr int kCanvasFormVersion = 1;

// EditInt leaves value alone when it fails, so an empty or non-numeric edit counts as 0: doubling
// it gives 0, and the joint up arrow gives 4.
int IntOf(const QLineEdit* edit) {
  int value = 0;
  return EditInt(edit, value) ? value : 0;
}

}  // namespace

const std::vector<TTextRow>& TCanvasDialog::Texts() { return TextRowsOf(kCanvasTexts); }

TFormValues TCanvasDialog::Settings() {
  using K = TFormPropertyKind;
  std::vector<TFormProperty> properties;
  static const char* const checked[9] = {"a1_Checked", "a2_Checked", "a3_Checked", "a4_Checked", "a5_Checked",
                                         "a6_Checked", "a7_Checked", "a8_Checked", "a9_Checked"};
  // Index 4 is a5, the middle of the 3 by 3 grid, so a first use starts with the old picture
  // centred.
  for (int i = 0; i < 9; ++i) properties.push_back({checked[i], K::Bool, i == 4 ? "True" : "False"});
  // 16777215 is 0xFFFFFF, white, the same colour the constructor gives the button before it
  // restores the settings.
  properties.push_back({"ElColorCombo3_SelectedColor", K::Int, "16777215"});
  properties.push_back({"UpDown1_Position", K::Int, "0"});
  properties.push_back({"UpDown2_Position", K::Int, "0"});
  return TFormValues("canvas", properties, {}, kCanvasFormVersion);
}

TCanvasDialog::TCanvasDialog(QWidget* parent, int origWidth, int origHeight)
    : QDialog(parent), FOrigWidth(origWidth), FOrigHeight(origHeight) {
  setObjectName("Form24");
  setWindowTitle("Canvas size");
  auto* layout = new QVBoxLayout(this);
  auto* sizes = new QWidget(this);
  auto* grid = new QGridLayout(sizes);
  FWidth = AddNumberEdit(grid, 0, "Label1", "Width:", "Edit1", "UpDown1", 0, 32000, 4, sizes);
  FHeight = AddNumberEdit(grid, 1, "Label2", "Height:", "Edit2", "UpDown2", 0, 32000, 4, sizes);
  auto* pixels = new QLabel("Pixels", sizes);
  pixels->setObjectName("Label3");
  grid->addWidget(pixels, 0, 3, 2, 1);
  // A TUpDown reads and writes an edit on every step, so it needs one even here. The number in
  // this hidden edit has no meaning; only the Clicked signal is used.
  auto* scratch = new QLineEdit("0", sizes);  // UpDown3 is tied to no edit
  scratch->hide();
  FBoth = new TUpDown(scratch, -32000, 32000, 4, sizes);
  FBoth->setObjectName("UpDown3");
  FBoth->setAccessibleName(AccessibleName("Both sizes"));
  grid->addWidget(FBoth, 0, 4, 2, 1);
  // The direction is +1 or -1, so one click up turns 640 x 480 into 644 x 484. Each size is read
  // from its own edit, which keeps the difference between the two.
  connect(FBoth, &TUpDown::Clicked, this, [this](int direction) {
    FWidth.Edit->setText(QString::number(IntOf(FWidth.Edit) + 4 * direction));
    FHeight.Edit->setText(QString::number(IntOf(FHeight.Edit) + 4 * direction));
  });
  layout->addWidget(sizes);

  auto* position = new QGroupBox(" Position ", this);
  position->setObjectName("GroupBox2");
  auto* anchors = new QGridLayout(position);
  // A button group is exclusive by default: checking one anchor unchecks the one before. The
  // restore loop and Anchor() both rely on this.
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 9; ++i) {
    auto* b = new QToolButton(position);
    b->setObjectName(QString("a%1").arg(i + 1));
    b->setText(IEAnchorArrow(i));
    // The texts table has no rows for a1 to a9, so their names are taken here in the language set
    // when the dialog is built.
    b->setAccessibleName(IEAnchorName(i, IELanguageColumn(ReadUiLanguage())));
    b->setCheckable(true);
    b->setChecked(i == 4);
    group->addButton(b, i + 1);
    // Fills the grid row by row: i = 5 (a6) lands in row 1, column 2.
    anchors->addWidget(b, i / 3, i % 3);
    FAnchors[i] = b;
  }
  layout->addWidget(position);

  auto* background = new QGroupBox("Background color", this);
  background->setObjectName("XPGroupBox3");
  auto* colourRow = new QHBoxLayout(background);
  auto* colourLabel = new QLabel("Color:", background);
  colourLabel->setObjectName("Label10");
  FColour = new TColorButton(background);
  FColour->setObjectName("ElColorCombo3");
  FColour->SetColor(0xFFFFFF);
  colourRow->addWidget(colourLabel);
  colourRow->addWidget(FColour);
  colourRow->addStretch();
  layout->addWidget(background);

  auto* standard = new QGroupBox("Standard dimensions", this);
  standard->setObjectName("XPGroupBox1");
  auto* presets = new QGridLayout(standard);
  // A width and height of 0 mark the entry that doubles the current size instead of setting a
  // fixed one.
  const struct {
    const char* name;
    const char* caption;
    int w, h;
  } sizesTable[] = {{"Button3", "640 x 480 pixels", 640, 480},    {"Button5", "800 x 600 pixels", 800, 600},
                    {"Button4", "1024 x 768 pixels", 1024, 768},  {"Button6", "1280 x 960 pixels", 1280, 960},
                    {"Button8", "1600 x 1200 pixels", 1600, 1200}, {"Button7", "Double", 0, 0}};
  int i = 0;
  for (const auto& p : sizesTable) {
    auto* b = new QPushButton(p.caption, standard);
    b->setObjectName(p.name);
    // Without this a preset that has the focus would become the default button, and Enter would
    // press it instead of OK.
    b->setAutoDefault(false);
    presets->addWidget(b, i / 2, i % 2);
    ++i;
    // The click handler runs long after sizesTable is gone, so it captures copies of the numbers.
    const int w = p.w, h = p.h;
    connect(b, &QPushButton::clicked, this, [this, w, h] {
      // A zero picks the doubling branch: 300 typed in the edit becomes 600.
      FWidth.Edit->setText(QString::number(w ? w : 2 * IntOf(FWidth.Edit)));
      FHeight.Edit->setText(QString::number(h ? h : 2 * IntOf(FHeight.Edit)));
    });
  }
  layout->addWidget(standard);
  AddOkCancel(this, layout, "Button1", "Button2");

  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  // Only a stored True is applied. With none, a5 stays checked from the loop above; with several,
  // the last one wins, because each check clears the one before.
  for (int a = 0; a < 9; ++a)
    if (stored.Bool("a" + std::to_string(a + 1) + "_Checked")) FAnchors[a]->setChecked(true);
  FColour->SetColor(static_cast<TColor>(stored.Int("ElColorCombo3_SelectedColor")));
}

void TCanvasDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  // Set at each show, so sizes typed at an earlier opening do not come back.
  FWidth.Edit->setText(QString::number(FOrigWidth));
  FHeight.Edit->setText(QString::number(FOrigHeight));
  QDialog::showEvent(event);
}

int TCanvasDialog::NewWidth() const { return IntOf(FWidth.Edit); }
int TCanvasDialog::NewHeight() const { return IntOf(FHeight.Edit); }

int TCanvasDialog::Anchor() const {
  for (int i = 0; i < 9; ++i)
    if (FAnchors[i]->isChecked()) return i + 1;
  // Falls back to the centre, the same anchor as the default.
  return 5;
}

void TCanvasDialog::StoreSettings() {
  TFormValues stored = Settings();
  // All nine flags are written, so the anchor stored before is cleared as the new one is set.
  for (int a = 0; a < 9; ++a) stored.SetBool("a" + std::to_string(a + 1) + "_Checked", FAnchors[a]->isChecked());
  stored.SetInt("ElColorCombo3_SelectedColor", static_cast<int32_t>(FColour->Color()));
  // Position() is held in 0 to 32000, while NewWidth() gives the number as typed: for 40000 the
  // stored position is 32000.
  stored.SetInt("UpDown1_Position", FWidth.UpDown->Position());
  stored.SetInt("UpDown2_Position", FHeight.UpDown->Position());
  stored.StoreToSettings();
}

#include "moc_canvasdialog.cpp"
