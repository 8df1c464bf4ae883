/*
 * Edits a text box for a picture and shows a live preview of its text, font and colours. Edits to
 * the text or the box colour, and SetTextFont(), end in TextChanged(), which repaints the preview
 * from FMemo, FBoxColour and FTextColor. The chosen font lives in the preview label itself, and
 * the other choices in their widgets. Caption() turns this state into a TTextBox and can fail on
 * the custom position, while StoreSettings() saves it without checking. Neither is called by the
 * dialog's own methods, so the caller decides when to read and when to save.
 */
#include "app/mainwindow/dialogs/addtextdialog.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"
#include "platform/inifile.h"
#include "platform/settings.h"

namespace {

// Rows of object name, kind (c caption, h hint), English, German and Russian. The names must match
// those set in the constructor. The "X=", "Y=" and "%" labels have no row and so keep the text
// they are built with.
const char* const kAddTextTexts = R"(
Form15|c|Add Text|Text hinzufügen|Добавление текста
GroupBox1|c|Background|Hintergrund|Фон
Label3|c|Color:|Farbe:|Цвет:
Label4|c|Transparency:|Transparenz:|Прозрачность:
GroupBox2|c|Preview|Vorschau|Предпросмотр
CheckBox1|c|Full size|Volle Zeilenlänge|В полный размер
XPGroupBox1|c|Position|Position|Расположение
XPRadioButton1|c|Top|Oben|Вверху
XPRadioButton2|c|Bottom|Unten|Внизу
XPRadioButton3|c|Custom|Benutzerdefiniert|Другое
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
Button3|c|Default|Voreinstellung|По умолчанию
Button3|h|Restore default settings|Auf Voreinstellungen zurücksetzen|Вернуть значения по умолчанию
Button4|c|Font...|Schriftart...|Шрифт...
)";

// The colour row added to the font dialog.
const char* const kFontColourTexts = R"(
FontColor|c|Color:|Farbe:|Цвет:
)";

constexpr int kAddTextVersion = 1;

// A TColor holds red in its lowest byte, then green, then blue, the reverse of the "#rrggbb" that
// style sheets take: 0xFF8000 gives "#0080ff". Bits above the lowest 24 are ignored.
QString ColourName(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF).name(); }

// The font dialog with the text's colour beside the font (Qt's own has none).
class TTextFontDialog : public QFontDialog {
public:
  // Takes the current font and colour as the starting choice. The result is read back through
  // selectedFont() and the Colour button.
  TTextFontDialog(const QFont& font, TColor color, QWidget* parent) : QFontDialog(font, parent) {
    setObjectName("FontDialog1");
    // The colour row needs Qt's own widgets and layout to sit in; a native font dialog would offer
    // neither. It is set before layout() is asked for.
    setOption(QFontDialog::DontUseNativeDialog, true);
    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    auto* label = new QLabel("Color:", row);
    label->setObjectName("FontColor");
    Colour = new TColorButton(row);
    Colour->setObjectName("FontColorButton");
    Colour->SetColor(color);
    rowLayout->addWidget(label);
    rowLayout->addWidget(Colour);
    rowLayout->addStretch();
    // rowCount() is the first free row, so the colour row goes below what the dialog already has
    // and spans its full width. The cast keeps this from running if the layout is not a grid.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
      grid->addWidget(row, grid->rowCount(), 0, 1, grid->columnCount());
    // Only the added row is passed, with a table of its own, so the captions of the font dialog
    // itself are left to Qt.
    ApplyStoredLanguage(row, TextRowsOf(kFontColourTexts));
  }
  // Public because ChooseFont() reads it after exec(). The row owns it, so it lives as long as the
  // dialog.
  TColorButton* Colour;
};

}  // namespace

const std::vector<TTextRow>& TAddTextDialog::Texts() { return TextRowsOf(kAddTextTexts); }

// Keys, kinds and defaults for the constructor and StoreSettings(). Of the three position flags
// the constructor tests Bottom first, then Custom, and otherwise takes Top, so contradictory or
// absent flags still give one choice.
TFormValues TAddTextDialog::Settings() {
  using K = TFormPropertyKind;
  // An empty Label1_Font stands for the form's own font. Only the transparency has a range, 0 to
  // 100; Edit2_Text and Edit3_Text, the X and Y fields, are kept as typed, numbers or not.
  return TFormValues("add_text",
                     {{"CheckBox1_Checked", K::Bool, "False"},
                      {"ColorDialog1_Color", K::Int, "0"},
                      {"Label1_Font", K::Text, ""},
                      {"Label1_FontColor", K::Int, "0"},
                      {"Label1_Color", K::Int, "16777215"},
                      {"Memo1_Lines", K::Lines, ""},
                      {"UpDown1_Position", K::Int, "0"},
                      {"Edit1_Text", K::Text, "0"},
                      {"Panel1_Color", K::Int, "16777215"},
                      {"Panel2_Color", K::Int, "16777215"},
                      {"XPRadioButton1_Checked", K::Bool, "True"},
                      {"XPRadioButton2_Checked", K::Bool, "False"},
                      {"XPRadioButton3_Checked", K::Bool, "False"},
                      {"Edit2_Text", K::Text, "0"},
                      {"Edit3_Text", K::Text, "0"}},
                     {{"Edit1_Text", "UpDown1_Position", 0, 100}}, kAddTextVersion);
}

// Builds the widgets, connects the signals, then loads the stored values. That order matters:
// TextChanged() uses the memo, the colour button, the preview panel and the label, so they must
// exist before anything can trigger it.
TAddTextDialog::TAddTextDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form15");
  setWindowTitle("Add Text");
  auto* layout = new QVBoxLayout(this);
  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName("Memo1");
  FMemo->setAccessibleName(AccessibleName("Text"));
  // Without wrapping, a line on screen is a line of the caption, since Caption() splits the text
  // only at line breaks.
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  FMemo->setFixedHeight(90);
  layout->addWidget(FMemo);

  auto* middle = new QHBoxLayout;
  auto* background = new QGroupBox("Background", this);
  background->setObjectName("GroupBox1");
  auto* backGrid = new QGridLayout(background);
  auto* colourLabel = new QLabel("Color:", background);
  colourLabel->setObjectName("Label3");
  FBoxColour = new TColorButton(background);
  FBoxColour->setObjectName("Panel1");
  FBoxColour->SetColor(0xFFFFFF);
  backGrid->addWidget(colourLabel, 0, 0);
  backGrid->addWidget(FBoxColour, 0, 1);
  FTransparency = AddNumberEdit(backGrid, 1, "Label4", "Transparency:", "Edit1", "UpDown1", 0, 100, 10, background);
  auto* percent = new QLabel("%", background);
  percent->setObjectName("Label2");
  backGrid->addWidget(percent, 1, 3);
  middle->addWidget(background);

  auto* position = new QGroupBox("Position", this);
  position->setObjectName("XPGroupBox1");
  auto* posGrid = new QGridLayout(position);
  FTop = new QRadioButton("Top", position);
  FTop->setObjectName("XPRadioButton1");
  FBottom = new QRadioButton("Bottom", position);
  FBottom->setObjectName("XPRadioButton2");
  FCustom = new QRadioButton("Custom", position);
  FCustom->setObjectName("XPRadioButton3");
  posGrid->addWidget(FTop, 0, 0);
  posGrid->addWidget(FBottom, 1, 0);
  posGrid->addWidget(FCustom, 2, 0);
  // Puts a label and its edit in row 3, under the radio buttons: X takes columns 0 and 1, Y
  // columns 2 and 3. The edit has no validator and accepts any text, which is why Caption() has to
  // check it.
  const auto addPlace = [position, posGrid](int column, const char* labelName, const char* caption,
                                            const char* editName) {
    auto* label = new QLabel(caption, position);
    label->setObjectName(labelName);
    auto* edit = new QLineEdit("0", position);
    edit->setObjectName(editName);
    edit->setFixedWidth(56);
    label->setBuddy(edit);
    posGrid->addWidget(label, 3, column);
    posGrid->addWidget(edit, 3, column + 1);
    return edit;
  };
  FX = addPlace(0, "Label6", "X=", "Edit2");
  FY = addPlace(2, "Label7", "Y=", "Edit3");
  middle->addWidget(position);
  layout->addLayout(middle);

  FFullSize = new QCheckBox("Full size", this);
  FFullSize->setObjectName("CheckBox1");
  FFullSize->setTristate(true);
  FFullSize->setCheckState(Qt::PartiallyChecked);  // neither: counts as unchecked
  layout->addWidget(FFullSize);

  auto* preview = new QGroupBox("Preview", this);
  preview->setObjectName("GroupBox2");
  auto* previewLayout = new QVBoxLayout(preview);
  FPreview = new QWidget(preview);
  FPreview->setObjectName("Panel2");
  FPreview->setAutoFillBackground(true);
  FPreview->setMinimumHeight(60);
  auto* panelLayout = new QVBoxLayout(FPreview);
  FLabel1 = new QLabel(FPreview);
  FLabel1->setObjectName("Label1");
  FLabel1->setAccessibleName(AccessibleName("Preview"));
  panelLayout->addWidget(FLabel1);
  panelLayout->addStretch();
  previewLayout->addWidget(FPreview);
  layout->addWidget(preview);

  auto* buttons = new QHBoxLayout;
  auto* fontButton = new QPushButton("Font...", this);
  fontButton->setObjectName("Button4");
  // Push buttons in a QDialog are auto-default, so Enter could press this one when it has the
  // focus. The Default button below is treated alike.
  fontButton->setAutoDefault(false);
  auto* defaults = new QPushButton("Default", this);
  defaults->setObjectName("Button3");
  defaults->setToolTip("Restore default settings");
  defaults->setAutoDefault(false);
  buttons->addWidget(fontButton);
  buttons->addWidget(defaults);
  buttons->addStretch();
  layout->addLayout(buttons);
  AddOkCancel(this, layout, "Button1", "Button2");

  connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
  connect(FBoxColour, &TColorButton::ColorChanged, this, [this] { TextChanged(); });
  connect(fontButton, &QPushButton::clicked, this, [this] { ChooseFont(); });
  connect(defaults, &QPushButton::clicked, this, [this] { RestoreDefaults(); });

  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  // The local variable hides QWidget::font() from its own initializer on, hence the "this->".
  QFont font = this->font();
  if (!stored.Text("Label1_Font").empty()) font.fromString(QString::fromStdString(stored.Text("Label1_Font")));
  // Also draws the preview, with the memo still empty; the call at the end of the constructor
  // draws it with the text.
  SetTextFont(font, static_cast<TColor>(stored.Int("Label1_FontColor")));
  FBoxColour->SetColor(static_cast<TColor>(stored.Int("Panel1_Color")));
  FTransparency.UpDown->SetPosition(stored.Int("UpDown1_Position"));
  // Bool() gives False both for a stored False and for an absent key, so the settings are asked
  // directly whether the key exists. Once StoreSettings() has run it does, and a grayed box comes
  // back unchecked.
  if (ReadSettings().ValueExists("add_text", "CheckBox1_Checked"))  // else grayed as designed
    FFullSize->setCheckState(stored.Bool("CheckBox1_Checked") ? Qt::Checked : Qt::Unchecked);
  (stored.Bool("XPRadioButton2_Checked")   ? FBottom
   : stored.Bool("XPRadioButton3_Checked") ? FCustom
                                           : FTop)
      ->setChecked(true);
  FX->setText(QString::fromStdString(stored.Text("Edit2_Text")));
  FY->setText(QString::fromStdString(stored.Text("Edit3_Text")));
  QStringList lines;
  for (const std::string& line : stored.Lines("Memo1_Lines")) lines << QString::fromStdString(line);
  FMemo->setPlainText(lines.join('\n'));
  // Draws the preview from the final state, whether or not the calls above emitted a signal.
  TextChanged();
}

// Captions and colours are applied again at each show, before the base class handles the event.
void TAddTextDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this, {"GroupBox1", "GroupBox2", "XPGroupBox1"});
  QDialog::showEvent(event);
}

// Panel and label get the same background, so the label doesn't stand out as a patch within the
// panel. The "#Panel2" selector keeps the panel's rule off its children; it must follow the object
// name given in the constructor.
void TAddTextDialog::TextChanged() {
  FLabel1->setText(FMemo->toPlainText());
  FLabel1->adjustSize();
  const QString colour = ColourName(FBoxColour->Color());
  FPreview->setStyleSheet("#Panel2 { background-color: " + colour + "; }");
  FLabel1->setStyleSheet("color: " + ColourName(FTextColor) + "; background-color: " + colour + ";");
}

// The label is the only record of the chosen font. A font property in the label's style sheet
// would interfere with it, so TextChanged() sets colours only.
QFont TAddTextDialog::TextFont() const { return FLabel1->font(); }

// The one place that changes the font or the text colour. The mask keeps the 24 colour bits, so
// 0x010000FF is stored as 0x0000FF. FTextColor must be set before TextChanged(), which paints with
// it.
void TAddTextDialog::SetTextFont(const QFont& font, TColor color) {
  FLabel1->setFont(font);
  FMemo->setFont(font);
  FTextColor = color & 0xFFFFFF;
  TextChanged();
}

// Modal. On OK the font and colour are taken together; otherwise the current ones are applied
// again, which leaves the choice unchanged.
void TAddTextDialog::ChooseFont() {
  TTextFontDialog dialog(TextFont(), FTextColor, this);
  if (dialog.exec() == QDialog::Accepted) SetTextFont(dialog.selectedFont(), dialog.Colour->Color());
  else SetTextFont(TextFont(), FTextColor);
}

// Resets the widgets only; the settings change when StoreSettings() is called. The text colour is
// passed through and so is kept. Full size ends up checked here, unlike a first start, where it is
// grayed.
void TAddTextDialog::RestoreDefaults() {
  SetTextFont(font(), FTextColor);  // the form's font; the text stays
  FBoxColour->SetColor(0xFFFFFF);
  FX->setText("0");
  FY->setText("0");
  FTop->setChecked(true);
  FTransparency.UpDown->SetPosition(0);
  FFullSize->setCheckState(Qt::Checked);
}

// Clears box first, so nothing from an earlier call remains. When it returns false, box is already
// filled except for the coordinates not yet read, so the caller should not use it.
bool TAddTextDialog::Caption(TTextBox& box, std::string& bad) const {
  box = TTextBox{};
  const QString text = FMemo->toPlainText();
  // Splitting an empty string would give one empty line, so the test makes an empty memo yield no
  // lines. Blank lines within the text are kept: "a", an empty line and "b" give three entries.
  if (!text.isEmpty())
    for (const QString& line : text.split('\n')) box.Lines.push_back(line.toStdString());
  box.Font = TextFont().toString().toStdString();
  box.Size = 0;
  box.TextColor = FTextColor;
  box.BoxColor = FBoxColour->Color();
  box.Transparency = FTransparency.UpDown->Position();
  box.FullWidth = FFullSize->checkState() == Qt::Checked;
  box.Place = FBottom->isChecked() ? TTextBoxPlace::Bottom
              : FCustom->isChecked() ? TTextBoxPlace::Custom
                                     : TTextBoxPlace::Top;
  // For Top and Bottom the X and Y texts aren't looked at, so an unusable entry there is no error
  // and box keeps its initial X and Y.
  if (box.Place != TTextBoxPlace::Custom) return true;
  // X is checked before Y and the first failure ends the loop. With X "12" and Y "abc", box.X is
  // 12, bad is "abc" and the result is false; if X fails, Y isn't read.
  for (const auto& [edit, value] : {std::pair<QLineEdit*, int*>{FX, &box.X}, {FY, &box.Y}})
    if (!EditInt(edit, *value)) {
      bad = edit->text().toStdString();
      return false;
    }
  return true;
}

// Writes each key of Settings(), whether or not Caption() would succeed, so a faulty X or Y is
// shown again next time.
void TAddTextDialog::StoreSettings() {
  TFormValues stored = Settings();
  stored.SetBool("CheckBox1_Checked", FFullSize->checkState() == Qt::Checked);
  // The box colour goes under four keys: ColorDialog1_Color, Label1_Color, Panel1_Color and
  // Panel2_Color. The constructor reads back Panel1_Color alone.
  stored.SetInt("ColorDialog1_Color", static_cast<int32_t>(FBoxColour->Color()));
  stored.SetText("Label1_Font", TextFont().toString().toStdString());
  stored.SetInt("Label1_FontColor", static_cast<int32_t>(FTextColor));
  stored.SetInt("Label1_Color", static_cast<int32_t>(FBoxColour->Color()));
  std::vector<std::string> lines;
  const QString text = FMemo->toPlainText();
  // The same rule as in Caption(): an empty memo is stored as no lines, not as one empty line.
  if (!text.isEmpty())
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  stored.SetLines("Memo1_Lines", lines);
  stored.SetInt("UpDown1_Position", FTransparency.UpDown->Position());
  stored.SetText("Edit1_Text", FTransparency.Edit->text().toStdString());
  stored.SetInt("Panel1_Color", static_cast<int32_t>(FBoxColour->Color()));
  stored.SetInt("Panel2_Color", static_cast<int32_t>(FBoxColour->Color()));
  stored.SetBool("XPRadioButton1_Checked", FTop->isChecked());
  stored.SetBool("XPRadioButton2_Checked", FBottom->isChecked());
  stored.SetBool("XPRadioButton3_Checked", FCustom->isChecked());
  stored.SetText("Edit2_Text", FX->text().toStdString());
  stored.SetText("Edit3_Text", FY->text().toStdString());
  stored.StoreToSettings();
}

#include "moc_addtextdialog.cpp"
