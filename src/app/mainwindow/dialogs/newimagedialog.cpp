/*
 * Collects width, height, resolution and background colour for a new picture. The edits hold free
 * text: presets and stored settings write into them, and Values parses them when the caller asks,
 * so bad input can stand in a field until then. The constructor builds the controls first and then
 * fills them from the stored section. StoreSettings writes the same fields back under the same
 * keys.
 */
#include "app/mainwindow/dialogs/newimagedialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"

namespace {

// The first column must equal the object names set in the constructor. Label5 and Label6 have no
// row here, so "DPI-X:" and "DPI-Y:" read the same in each language.
const char* const kNewImageTexts = R"(
Form35|c|Create new image|Neues Bild erstellen|Создание нового изображения
Label1|c|Background color:|Hintergrundfarbe:|Цвет фона:
Label2|c|Width:|Breite:|Ширина:
Label3|c|Height:|Höhe:|Высота:
Label4|c|Pixels|Pixel|Пикселей
GroupBox2|c|Standard dimensions|Standard-Dimensionen|Стандартные размеры
Button3|c|640 x 480 pixels|640 x 480 Pixel|640 x 480 пикселей
Button4|c|800 x 600 pixels|800 x 600 Pixel|800 x 600 пикселей
Button5|c|1024 x 768 pixels|1024 x 768 Pixel|1024 x 768 пикселей
Button6|c|Half|Halbieren|1/2
Button7|c|Double|Verdoppeln|2/1
GroupBox4|c|Image resolution|Bildauflösung|Разрешение изображения (DPI)
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";

constexpr int kNewImageVersion = 1;

}  // namespace

const std::vector<TTextRow>& TNewImageDialog::Texts() { return TextRowsOf(kNewImageTexts); }

// The defaults describe a 320 x 240 picture at 96 DPI with a white background (16777215 is
// 0xFFFFFF). The second list ties each edit's text to the position of its up-down control, with
// the range 0 to 32000. The edit numbers skip 3 and 4, and the keys follow the object names.
TFormValues TNewImageDialog::Settings() {
  using K = TFormPropertyKind;
  return TFormValues("new_image",
                     {{"Edit1_Text", K::Text, "320"},
                      {"Edit2_Text", K::Text, "240"},
                      {"Edit5_Text", K::Text, "96"},
                      {"Edit6_Text", K::Text, "96"},
                      {"UpDown1_Position", K::Int, "320"},
                      {"UpDown2_Position", K::Int, "240"},
                      {"UpDown5_Position", K::Int, "96"},
                      {"UpDown6_Position", K::Int, "96"},
                      {"ElColorCombo1_ColorValue", K::Int, "16777215"}},
                     {{"Edit1_Text", "UpDown1_Position", 0, 32000},
                      {"Edit2_Text", "UpDown2_Position", 0, 32000},
                      {"Edit5_Text", "UpDown5_Position", 0, 32000},
                      {"Edit6_Text", "UpDown6_Position", 0, 32000}},
                     kNewImageVersion);
}

TNewImageDialog::TNewImageDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form35");
  setWindowTitle("Create new image");
  auto* layout = new QVBoxLayout(this);
  auto* size = new QGroupBox(this);
  size->setObjectName("GroupBox1");
  auto* sizeGrid = new QGridLayout(size);
  FWidth = AddNumberEdit(sizeGrid, 0, "Label2", "Width:", "Edit1", "UpDown1", 0, 32000, 2, size);
  FHeight = AddNumberEdit(sizeGrid, 1, "Label3", "Height:", "Edit2", "UpDown2", 0, 32000, 2, size);
  auto* pixels = new QLabel("Pixels", size);
  pixels->setObjectName("Label4");
  // Spans both rows, so one "Pixels" label serves width and height.
  sizeGrid->addWidget(pixels, 0, 3, 2, 1);
  auto* colourLabel = new QLabel("Background color:", size);
  colourLabel->setObjectName("Label1");
  FColour = new TColorButton(size);
  FColour->setObjectName("ElColorCombo1");
  sizeGrid->addWidget(colourLabel, 2, 0);
  sizeGrid->addWidget(FColour, 2, 1);
  layout->addWidget(size);

  auto* resolution = new QGroupBox("Image resolution", this);
  resolution->setObjectName("GroupBox4");
  auto* resolutionGrid = new QGridLayout(resolution);
  FDpiX = AddNumberEdit(resolutionGrid, 0, "Label5", "DPI-X:", "Edit5", "UpDown5", 0, 32000, 2, resolution);
  FDpiY = AddNumberEdit(resolutionGrid, 1, "Label6", "DPI-Y:", "Edit6", "UpDown6", 0, 32000, 2, resolution);
  layout->addWidget(resolution);

  auto* standard = new QGroupBox("Standard dimensions", this);
  standard->setObjectName("GroupBox2");
  auto* presets = new QGridLayout(standard);
  const struct {
    const char* name;
    const char* caption;
    // The special values work because the click handler tests for w > 0 first and tells the other
    // two apart by w == 0.
    int w, h;  // 0 x 0: half, -1 x -1: double
  } buttons[] = {{"Button3", "640 x 480 pixels", 640, 480}, {"Button4", "800 x 600 pixels", 800, 600},
                 {"Button5", "1024 x 768 pixels", 1024, 768}, {"Button6", "Half", 0, 0},
                 {"Button7", "Double", -1, -1}};
  int i = 0;
  for (const auto& b : buttons) {
    auto* button = new QPushButton(b.caption, standard);
    button->setObjectName(b.name);
    button->setAutoDefault(false);
    // Three buttons to a row: "Half" is the fourth, i = 3, and lands in row 1, column 0.
    presets->addWidget(button, i / 3, i % 3);
    ++i;
    // Copied into locals because the table ends with the constructor, while the click handler
    // lives as long as the button.
    const int w = b.w, h = b.h;
    connect(button, &QPushButton::clicked, this, [this, w, h] {
      if (w > 0) {
        FWidth.Edit->setText(QString::number(w));
        FHeight.Edit->setText(QString::number(h));
        return;
      }
      // Both texts must be numbers, else nothing changes.
      std::string width, height;
      // Both results go into local strings before either edit is touched. With "640" and "abc" the
      // width step succeeds, the height step fails, and the width on screen stays 640 instead of
      // being changed alone.
      const auto step = w == 0 ? HalfSizeText : DoubleSizeText;
      if (!step(FWidth.Edit->text().trimmed().toStdString(), width) ||
          !step(FHeight.Edit->text().trimmed().toStdString(), height))
        return;
      FWidth.Edit->setText(QString::fromStdString(width));
      FHeight.Edit->setText(QString::fromStdString(height));
    });
  }
  layout->addWidget(standard);
  AddOkCancel(this, layout, "Button1", "Button2");

  // Has to follow the building of the controls. The texts are restored as they were typed, even if
  // they are no numbers; Values judges them later.
  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  FWidth.Edit->setText(QString::fromStdString(stored.Text("Edit1_Text")));
  FHeight.Edit->setText(QString::fromStdString(stored.Text("Edit2_Text")));
  FDpiX.Edit->setText(QString::fromStdString(stored.Text("Edit5_Text")));
  FDpiY.Edit->setText(QString::fromStdString(stored.Text("Edit6_Text")));
  FColour->SetColor(static_cast<TColor>(stored.Int("ElColorCombo1_ColorValue")));
}

void TNewImageDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  // The names are those of the three group boxes created in the constructor and must follow any
  // renaming there.
  PaintDialogColours(this, {"GroupBox1", "GroupBox4", "GroupBox2"});
  QDialog::showEvent(event);
}

// The colour is written before the texts are parsed, so image may be partly filled when this
// returns false and should then not be used. Blanks around a number are trimmed off first.
bool TNewImageDialog::Values(TNewImage& image, std::string& bad) const {
  image.Color = FColour->Color();
  const auto text = [](const TNumberEdit& e) { return e.Edit->text().trimmed().toStdString(); };
  return ReadNewImageTexts(text(FWidth), text(FHeight), text(FDpiX), text(FDpiY), image, bad);
}

// Starts from the defaults and overwrites each key, so the result does not depend on what was
// stored before. Nothing in the dialog's own code calls it.
void TNewImageDialog::StoreSettings() {
  TFormValues stored = Settings();
  // The digit is the shared part of both key names: "5" gives Edit5_Text and UpDown5_Position for
  // FDpiX.
  const std::pair<const TNumberEdit*, const char*> edits[] = {
      {&FWidth, "1"}, {&FHeight, "2"}, {&FDpiX, "5"}, {&FDpiY, "6"}};
  for (const auto& [edit, n] : edits) {
    // Stored untrimmed and unchecked, unlike the text that Values reads.
    stored.SetText(std::string("Edit") + n + "_Text", edit->Edit->text().toStdString());
    stored.SetInt(std::string("UpDown") + n + "_Position", edit->UpDown->Position());
  }
  stored.SetInt("ElColorCombo1_ColorValue", static_cast<int32_t>(FColour->Color()));
  stored.StoreToSettings();
}

#include "moc_newimagedialog.cpp"
