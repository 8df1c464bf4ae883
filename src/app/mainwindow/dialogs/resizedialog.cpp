/*
 * Asks for a new picture size in pixels or in percent, together with an interpolation filter.
 * FModel holds the texts, the mode and the aspect lock; the widgets report each change to it, and
 * ShowModel copies its state back to them. The constructor restores the settings into the model
 * before connecting any signal, and showEvent then gives it the size of the picture. Code that
 * changes the model has to call ShowModel afterwards, or the fields and the status bar lag behind.
 */
#include "app/mainwindow/dialogs/resizedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"

namespace {

// The two rows of kind x name no widget. They are the prefixes of the size texts in the status
// bar, and their trailing blank separates the prefix from the size.
const char* const kResizeTexts = R"(
Form8|c|Resize image|Bildgröße ändern|Изменение размера изображения
Label1|c|Width:|Breite:|Ширина:
Label2|c|Height:|Höhe:|Высота:
CheckBox1|c|Preserve aspect ratio|Seitenverhältnis beibehalten|Сохранять пропорции
GroupBox3|c|Standard dimensions|Standard-Dimensionen|Стандартные значения
Button3|c|640 x 480 pixels|640 x 480 Pixel|640 x 480 пикселей
Button4|c|800 x 600 pixels|800 x 600 Pixel|800 x 600 пикселей
Button5|c|1024 x 768 pixels|1024 x 768 Pixel|1024 x 768 пикселей
Button6|c|Half|Halbieren|1/2
Button7|c|Double|Verdoppeln|2/1
Button8|c|1280 x 960 pixels|1280 x 960 pixels|1280 x 960 пикселей
Button9|c|1600 x 1200 pixels|1600 x 1200 pixels|1600 x 1200 пикселей
XPGroupBox1|c|Interpolation filter|Interpolationsfilter|Сглаживание
Label3|c|Width:|Breite:|Ширина:
Label4|c|Height:|Höhe:|Высота:
GroupBox1|c|Set new size (pixels):|Neue Größe (Pixel)|Новый размер (в пикселях)
GroupBox2|c|Set new size as percantage of original:|Neue Größe (%)|Новый размер (в % от оригинального)
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
TForm8.FCurrentSizeText|x|Current size: |Aktuelle Größe: |Текущий размер: 
TForm8.FNewSizeText|x|New size: |Neue Größe: |Новый размер: 
)";

constexpr int kResizeFormVersion = 1;
// The index in this list is what Filter returns and what filter_ItemIndex stores, so new names
// belong at the end. The range check in the constructor and its fallback 11, "Bicubic", depend on
// the length and order.
const char* const kResizeFilterNames[12] = {"None",     "Triangle", "Hermite", "Bell",       "BSpline",  "Lanczos3",
                                            "Mitchell", "Nearest ", "Linear",  "FastLinear", "Bilinear", "Bicubic"};

}  // namespace

const std::vector<TTextRow>& TResizeDialog::Texts() { return TextRowsOf(kResizeTexts); }

// The defaults are pixel mode with the aspect lock on and filter 11. The percent texts have no
// keys, so they are not remembered.
TFormValues TResizeDialog::Settings() {
  using K = TFormPropertyKind;
  std::vector<TFormProperty> p = {{"CheckBox1_Checked", K::Bool, "True"}, {"Edit1_Text", K::Text, "0"},
                                  {"Edit2_Text", K::Text, "0"},           {"filter_ItemIndex", K::Int, "11"},
                                  {"UpDown1_Position", K::Int, "0"},      {"UpDown2_Position", K::Int, "0"}};
  // These flags mirror the mode for each control and are written by StoreSettings. The constructor
  // takes the mode from the two GroupBox keys and does not read them.
  static const std::pair<const char*, const char*> enabled[] = {
      {"Button3_Enabled", "True"}, {"Button4_Enabled", "True"}, {"Button5_Enabled", "True"},
      {"Label1_Enabled", "True"},  {"Label2_Enabled", "True"},  {"Label3_Enabled", "False"},
      {"Label4_Enabled", "False"}, {"Edit1_Enabled", "True"},   {"Edit2_Enabled", "True"},
      {"Edit3_Enabled", "False"},  {"Edit4_Enabled", "False"},  {"UpDown1_Enabled", "True"},
      {"UpDown2_Enabled", "True"}, {"UpDown3_Enabled", "False"}, {"UpDown4_Enabled", "False"}};
  for (const auto& [key, value] : enabled) p.push_back({key, K::Bool, value});
  p.push_back({"GroupBox1_Checked", K::Bool, "True"});
  p.push_back({"GroupBox2_Checked", K::Bool, "False"});
  return TFormValues("resize", p, {}, kResizeFormVersion);
}

TResizeDialog::TResizeDialog(QWidget* parent, int width, int height)
    : QDialog(parent), FWidth(width), FHeight(height) {
  setObjectName("Form8");
  setWindowTitle("Resize image");
  auto* layout = new QVBoxLayout(this);
  // Two check boxes act as an either-or choice of the mode; ShowModel keeps exactly one of them
  // ticked.
  FPixels = new QCheckBox("Set new size (pixels):", this);
  FPixels->setObjectName("GroupBox1");
  layout->addWidget(FPixels);
  auto* pixelBox = new QWidget(this);
  auto* pixelGrid = new QGridLayout(pixelBox);
  // The order of FEdits is that of TResizeModel::TEdit: the loops cast the index straight to the
  // enum. 0 and 1 are the pixel fields, 2 and 3 the percent fields.
  FEdits[0] = AddNumberEdit(pixelGrid, 0, "Label1", "Width:", "Edit1", "UpDown1", 0, 32000, 5, pixelBox);
  FEdits[1] = AddNumberEdit(pixelGrid, 1, "Label2", "Height:", "Edit2", "UpDown2", 0, 32000, 5, pixelBox);
  layout->addWidget(pixelBox);
  FPercent = new QCheckBox("Set new size as percantage of original:", this);
  FPercent->setObjectName("GroupBox2");
  layout->addWidget(FPercent);
  auto* percentBox = new QWidget(this);
  auto* percentGrid = new QGridLayout(percentBox);
  FEdits[2] = AddNumberEdit(percentGrid, 0, "Label3", "Width:", "Edit3", "UpDown3", 1, 32000, 10, percentBox);
  FEdits[3] = AddNumberEdit(percentGrid, 1, "Label4", "Height:", "Edit4", "UpDown4", 1, 32000, 10, percentBox);
  layout->addWidget(percentBox);
  FLock = new QCheckBox("Preserve aspect ratio", this);
  FLock->setObjectName("CheckBox1");
  layout->addWidget(FLock);
  auto* standard = new QGroupBox("Standard dimensions", this);
  standard->setObjectName("GroupBox3");
  auto* presets = new QGridLayout(standard);
  const struct {
    const char* name;
    const char* caption;
    int w, h;  // 0: Half, -1: Double
  } table[] = {{"Button3", "640 x 480 pixels", 640, 480},    {"Button4", "800 x 600 pixels", 800, 600},
               {"Button5", "1024 x 768 pixels", 1024, 768},  {"Button8", "1280 x 960 pixels", 1280, 960},
               {"Button9", "1600 x 1200 pixels", 1600, 1200}, {"Button6", "Half", 0, 0},
               {"Button7", "Double", -1, 0}};
  int i = 0;
  for (const auto& p : table) {
    auto* b = new QPushButton(p.caption, standard);
    b->setObjectName(p.name);
    b->setAutoDefault(false);
    // Two buttons to a row, so "Half" with i = 5 sits in row 2, column 1.
    presets->addWidget(b, i / 2, i % 2);
    ++i;
    const int w = p.w, h = p.h;
    // The buttons change the model and not the edits, so the model can bring all the fields into
    // line before they are shown. w and h are captured by value because the table is gone by the
    // time of a click.
    connect(b, &QPushButton::clicked, this, [this, w, h] {
      if (w > 0) FModel.Preset(w, h);
      else if (w == 0) FModel.Half();
      else FModel.Double();
      ShowModel();
    });
  }
  layout->addWidget(standard);
  auto* filterBox = new QGroupBox("Interpolation filter", this);
  filterBox->setObjectName("XPGroupBox1");
  auto* filterRow = new QHBoxLayout(filterBox);
  FFilter = new QComboBox(filterBox);
  FFilter->setObjectName("filter");
  FFilter->setAccessibleName(AccessibleName("Interpolation filter"));
  for (const char* f : kResizeFilterNames) FFilter->addItem(f);
  filterRow->addWidget(FFilter);
  layout->addWidget(filterBox);
  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(false);
  FNew = new QLabel(bar);
  FNew->setObjectName("NewSizeT");
  FOld = new QLabel(bar);
  FOld->setObjectName("OldSizeT");
  bar->addWidget(FNew, 1);
  bar->addWidget(FOld, 1);
  AddOkCancel(this, layout, "Button1", "Button2");
  layout->addWidget(bar);

  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  FModel.AspectLock = stored.Bool("CheckBox1_Checked");
  // Percent mode needs GroupBox2 ticked and GroupBox1 not. If the stored values have both or
  // neither ticked, pixel mode wins, so the mode is always definite.
  FModel.PixelMode = stored.Bool("GroupBox1_Checked") || !stored.Bool("GroupBox2_Checked");
  const int filter = stored.Int("filter_ItemIndex");
  FFilter->setCurrentIndex(filter >= 0 && filter < 12 ? filter : 11);
  // Goes into the model directly, before the edits are connected, so restoring triggers none of
  // the handlers below.
  FModel.SetText(TResizeModel::Width, stored.Text("Edit1_Text"));
  FModel.SetText(TResizeModel::Height, stored.Text("Edit2_Text"));

  for (int e = 0; e < 4; ++e) {
    // textChanged also fires when code sets the text, not just on typing. ShowModel therefore
    // blocks the signals of an edit while it writes to it.
    connect(FEdits[e].Edit, &QLineEdit::textChanged, this, [this, e](const QString& text) {
      FModel.SetText(static_cast<TResizeModel::TEdit>(e), text.toStdString());
      ShowModel();
    });
  }
  // ShowModel ticks or unticks the other box, whose handler runs this again with the same mode.
  // Unticking FPixels sets PixelMode to false and ticks FPercent, which sets false once more.
  // setChecked emits nothing when the state is unchanged, so the chain ends there.
  connect(FPixels, &QCheckBox::toggled, this, [this](bool on) {
    FModel.PixelMode = on;
    ShowModel();
  });
  connect(FPercent, &QCheckBox::toggled, this, [this](bool on) {
    FModel.PixelMode = !on;
    ShowModel();
  });
  // Changes no text by itself, so nothing needs to be redrawn here.
  connect(FLock, &QCheckBox::toggled, this, [this](bool on) { FModel.AspectLock = on; });
  ShowModel();
}

void TResizeDialog::showEvent(QShowEvent* event) {
  const std::string language = ReadUiLanguage();
  // Any other language keeps the English texts given in the constructor. The callback receives the
  // rows that name no widget and stores the two prefixes, which must happen before ShowModel uses
  // them.
  if (language == LangGerman || language == LangRussian)
    ApplyTextRows(this, Texts(), {}, language, [this](const std::string& component, TTextProperty, const std::string& text) {
      if (component == "TForm8.FCurrentSizeText") FCurrentSizeText = text;
      else if (component == "TForm8.FNewSizeText") FNewSizeText = text;
    });
  PaintDialogColours(this, {"GroupBox3", "XPGroupBox1"});  // the size groups are check boxes here
  // Hands the picture's size to the model each time the dialog is shown, followed by ShowModel to
  // bring the result to the screen.
  FModel.Show(FWidth, FHeight);
  ShowModel();
  // A width typed at once replaces the one shown, in the mode chosen.
  QLineEdit* width = FEdits[FModel.PixelMode ? 0 : 2].Edit;
  // Must follow ShowModel, which enables the fields of the current mode, because a disabled edit
  // cannot take the focus.
  width->setFocus(Qt::OtherFocusReason);
  width->selectAll();
  QDialog::showEvent(event);
}

// Copies the whole model to the widgets. It may be entered again through the check box handlers,
// which is harmless because each pass writes the same state.
void TResizeDialog::ShowModel() {
  for (int e = 0; e < 4; ++e) {
    const QString text = QString::fromStdString(FModel.Text(static_cast<TResizeModel::TEdit>(e)));
    // Leaves the edit being typed in alone when its text already matches, since setText would move
    // the cursor to the end.
    if (FEdits[e].Edit->text() != text) {
      const QSignalBlocker block(FEdits[e].Edit);
      FEdits[e].Edit->setText(text);
    }
    const bool pixel = e < 2;
    // True for the pixel fields in pixel mode and for the percent fields in percent mode, so one
    // comparison serves both pairs.
    FEdits[e].Edit->setEnabled(pixel == FModel.PixelMode);
    FEdits[e].UpDown->setEnabled(pixel == FModel.PixelMode);
    // Edit index 0 belongs to Label1 and index 3 to Label4. The labels are found by object name,
    // so renaming one would silently leave it enabled.
    if (QWidget* label = findChild<QWidget*>(QString("Label%1").arg(e + 1))) label->setEnabled(pixel == FModel.PixelMode);
  }
  FPixels->setChecked(FModel.PixelMode);
  FPercent->setChecked(!FModel.PixelMode);
  FLock->setChecked(FModel.AspectLock);
  FOld->setText(QString::fromStdString(FModel.OldSizeText(FCurrentSizeText)));
  FNew->setText(QString::fromStdString(FModel.NewSizeText(FNewSizeText)));
}

// Position in kResizeFilterNames, from 0 for "None" to 11 for "Bicubic".
int TResizeDialog::Filter() const { return FFilter->currentIndex(); }

// Takes sizes and mode from the model, not from the widgets. Label, edit and up-down flags 1 and 2
// follow pixel mode and 3 and 4 the opposite, just as ShowModel enables the controls.
void TResizeDialog::StoreSettings() {
  TFormValues stored = Settings();
  stored.SetBool("CheckBox1_Checked", FModel.AspectLock);
  stored.SetText("Edit1_Text", FModel.Text(TResizeModel::Width));
  stored.SetText("Edit2_Text", FModel.Text(TResizeModel::Height));
  stored.SetInt("filter_ItemIndex", FFilter->currentIndex());
  stored.SetInt("UpDown1_Position", FModel.Position(TResizeModel::Width));
  stored.SetInt("UpDown2_Position", FModel.Position(TResizeModel::Height));
  for (const char* name : {"Label1", "Label2", "Edit1", "Edit2", "UpDown1", "UpDown2"})
    stored.SetBool(std::string(name) + "_Enabled", FModel.PixelMode);
  for (const char* name : {"Label3", "Label4", "Edit3", "Edit4", "UpDown3", "UpDown4"})
    stored.SetBool(std::string(name) + "_Enabled", !FModel.PixelMode);
  // Written as opposites, so a section stored here never brings the constructor into the case of
  // both or neither.
  stored.SetBool("GroupBox1_Checked", FModel.PixelMode);
  stored.SetBool("GroupBox2_Checked", !FModel.PixelMode);
  stored.StoreToSettings();
}

#include "moc_resizedialog.cpp"
