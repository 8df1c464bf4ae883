/*
 * Asks for the picture to use as a watermark, its transparent colour, its overall transparency and
 * its place. The constructor builds the widgets, then fills them from a TFormValues that
 * Settings() describes and RestoreFromSettings() loads. The public getters read the widgets
 * directly, so the widgets are the only state. StoreSettings() writes them back under the same
 * keys. None of the dialog's own methods call it, so whoever runs the dialog must do so while the
 * dialog still exists.
 */
#include "app/mainwindow/dialogs/addimagedialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"

namespace {

// One row per text: object name, kind, then English, German and Russian. Kind c is a caption and h
// the hint, so Button3 has two rows. The first column has to equal the setObjectName() of the
// widget in the constructor; rename one without the other and the row no longer matches its
// widget. The bar separates columns, so a text can't contain one. The blank that opens Label1's
// texts is part of the text and is in the constructor's caption too.
const char* const kAddImageTexts = R"(
Form37|c|Add watermark image|Wasserzeichen hinzufügen|Добавить изображение
Label8|c|Image filename:|Dateiname:|Имя файла:
Label10|c|Transparent color:|Transparente Farbe:|Прозрачный цвет:
Label11|c|Overall transparency:|Gesamttransparenz:|Уровень прозрачности:
Label1|c| (255=opaque..0=transparent)| (255=undurchsichtig..0=transparent)| (255=непрозр..0=прозрач)
XPGroupBox1|c|Position|Position|Расположение:
ElRadioButton1|c|Center|Center|По центру
ElRadioButton2|c|Custom|Custom|Другое:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
Button3|c|Default|Voreinstellungen|По умолчанию
Button3|h|Restore default settings|Einstellungen zurücksetzen|Восстановить значения по умолчанию
)";

constexpr int kAddImageVersion = 1;

// The Browse dialog's filters (label, masks).
const char* const kBrowseFilters[][2] = {
    {"Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;"
     "*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all;*.wdp;*.avi;*.mpg;*.wmv)",
     "*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;"
     "*.psd;*.iev;*.lyr;*.all;*.wdp;*.avi;*.mpg;*.wmv"},
    {"All Files (*.*)", "*"},
    {"TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"},
    {"CompuServe Bitmap (*.gif)", "*.gif"},
    {"JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)", "*.jpg;*.jpeg;*.jpe;*.jif"},
    {"PaintBrush (*.pcx)", "*.pcx"},
    {"Windows Bitmap (*.bmp;*.dib;*.rle)", "*.bmp;*.dib;*.rle"},
    {"Windows Icon (*.ico)", "*.ico"},
    {"Windows Cursor (*.cur)", "*.cur"},
    {"Portable Network Graphics (*.png)", "*.png"},
    {"DICOM Bitmap (*.dcm;*.dic;*.dicom)", "*.dcm;*.dic;*.dicom"},
    {"Windows Metafile (*.wmf)", "*.wmf"},
    {"Enhanced Windows Metafile (*.emf)", "*.emf"},
    {"Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
    {"Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)", "*.pxm;*.ppm;*.pgm;*.pbm"},
    {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
    {"JPEG2000 (*.jp2)", "*.jp2"},
    {"JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)", "*.j2k;*.jpc;*.j2c"},
    {"Multipage PCX (*.dcx)", "*.dcx"},
    {"Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2)",
     "*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr;*.sr2"},
    {"Photoshop PSD (*.psd)", "*.psd"},
    {"Vectorial objects (*.iev)", "*.iev"},
    {"Layers (*.lyr)", "*.lyr"},
    {"Layers and objects (*.all)", "*.all"},
    {"Microsoft HD Photo (*.wdp;*.hdp)", "*.wdp;*.hdp"},
    {"Видео для Windows (*.avi)", "*.avi"},
    {"Mpeg (*.mpeg;*.mpg)", "*.mpeg;*.mpg"},
    {"Windows Media Video (*.wmv)", "*.wmv"},
};

}  // namespace

const std::vector<TTextRow>& TAddImageDialog::Texts() { return TextRowsOf(kAddImageTexts); }

// The keys, kinds and defaults of the stored values, used by both the constructor and
// StoreSettings(), so a key must be spelt alike in the three places. The second list ties an
// edit's text to its up-down's position and gives the range, the same range the constructor passes
// to AddNumberEdit.
TFormValues TAddImageDialog::Settings() {
  using K = TFormPropertyKind;
  // With nothing stored the dialog opens with no file name, a white transparent colour (16777215
  // is 0xFFFFFF), transparency 255 (opaque) and Custom at X 0, Y 0.
  return TFormValues("add_image",
                     {{"ColorDialog1_Color", K::Int, "0"},
                      {"Edit4_Text", K::Text, "255"},
                      {"Panel3_Color", K::Int, "16777215"},
                      {"UpDown1_Position", K::Int, "0"},
                      {"UpDown2_Position", K::Int, "255"},
                      {"UpDown3_Position", K::Int, "0"},
                      {"Edit3_Text", K::Text, ""},
                      {"Edit2_Text", K::Text, "0"},
                      {"Edit1_Text", K::Text, "0"},
                      {"ElRadioButton1_Checked", K::Bool, "False"},
                      {"ElRadioButton2_Checked", K::Bool, "True"}},
                     {{"Edit1_Text", "UpDown1_Position", -32000, 32000},
                      {"Edit4_Text", "UpDown2_Position", 0, 255},
                      {"Edit2_Text", "UpDown3_Position", -32000, 32000}},
                     kAddImageVersion);
}

// Widgets come first and stored values last, because the restoring part at the end writes through
// FFile, FColour, FTransparency, FX, FY and the two radio buttons. Child widgets and layouts
// belong to their Qt parents, so nothing is deleted by hand.
TAddImageDialog::TAddImageDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form37");
  setWindowTitle("Add watermark image");
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QWidget(this);
  auto* grid = new QGridLayout(fields);
  auto* fileLabel = new QLabel("Image filename:", fields);
  fileLabel->setObjectName("Label8");
  FFile = new QLineEdit(fields);
  FFile->setObjectName("Edit3");
  FFile->setMinimumWidth(280);
  fileLabel->setBuddy(FFile);
  auto* browse = new QToolButton(fields);
  browse->setObjectName("TBXItem3");
  browse->setText("...");
  browse->setToolTip(AccessibleName("Browse..."));
  browse->setAccessibleName(AccessibleName("Browse..."));
  connect(browse, &QToolButton::clicked, this, [this] { Browse(); });
  grid->addWidget(fileLabel, 0, 0);
  grid->addWidget(FFile, 0, 1, 1, 2);
  grid->addWidget(browse, 0, 3);
  auto* colourLabel = new QLabel("Transparent color:", fields);
  colourLabel->setObjectName("Label10");
  FColour = new TColorButton(fields);
  FColour->setObjectName("Panel3");
  // White until the stored Panel3_Color replaces it below.
  FColour->SetColor(0xFFFFFF);
  grid->addWidget(colourLabel, 1, 0);
  grid->addWidget(FColour, 1, 1);
  // Row 2 of the same grid. The edit and up-down names given here, Edit4 and UpDown2, are the
  // stems of the keys Edit4_Text and UpDown2_Position.
  FTransparency = AddNumberEdit(grid, 2, "Label11", "Overall transparency:", "Edit4", "UpDown2", 0, 255, 5, fields);
  auto* note = new QLabel(" (255=opaque..0=transparent)", fields);
  note->setObjectName("Label1");
  grid->addWidget(note, 2, 3);
  layout->addWidget(fields);

  auto* position = new QGroupBox("Position", this);
  position->setObjectName("XPGroupBox1");
  auto* positionGrid = new QGridLayout(position);
  // Both radio buttons have the group box as parent, which makes them exclusive: checking one
  // unchecks the other.
  FCentre = new QRadioButton("Center", position);
  FCentre->setObjectName("ElRadioButton1");
  FCustom = new QRadioButton("Custom", position);
  FCustom->setObjectName("ElRadioButton2");
  positionGrid->addWidget(FCentre, 0, 0);
  positionGrid->addWidget(FCustom, 1, 0);
  // X and Y sit in a widget of their own, in the cell to the right of Custom, so their columns
  // don't widen the radio buttons' grid.
  auto* place = new QWidget(position);
  auto* placeGrid = new QGridLayout(place);
  FX = AddNumberEdit(placeGrid, 0, "Label2", "X=", "Edit1", "UpDown1", -32000, 32000, 2, place);
  FY = AddNumberEdit(placeGrid, 1, "Label3", "Y=", "Edit2", "UpDown3", -32000, 32000, 2, place);
  positionGrid->addWidget(place, 1, 1);
  layout->addWidget(position);

  auto* defaults = new QPushButton("Default", this);  // shown by no version of the dialog
  defaults->setObjectName("Button3");
  defaults->hide();
  AddOkCancel(this, layout, "Button1", "Button2");

  // Settings() gives the defaults and RestoreFromSettings() lays the stored values over them, so
  // it has to run before the first read.
  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  FFile->setText(QString::fromStdString(stored.Text("Edit3_Text")));
  FColour->SetColor(static_cast<TColor>(stored.Int("Panel3_Color")));
  FColour->SetDialogColor(static_cast<TColor>(stored.Int("ColorDialog1_Color")));
  // The numbers are restored from the positions alone; the stored texts Edit4_Text, Edit1_Text and
  // Edit2_Text aren't read here. The radio buttons likewise follow ElRadioButton1_Checked only:
  // true picks Center, false picks Custom.
  FTransparency.UpDown->SetPosition(stored.Int("UpDown2_Position"));
  FX.UpDown->SetPosition(stored.Int("UpDown1_Position"));
  FY.UpDown->SetPosition(stored.Int("UpDown3_Position"));
  (stored.Bool("ElRadioButton1_Checked") ? FCentre : FCustom)->setChecked(true);
}

// Runs at each show, before the base class handles the event, so the captions and colours are set
// again whenever the dialog reappears.
void TAddImageDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this, {"XPGroupBox1"});
  QDialog::showEvent(event);
}

// Blanks around the name are dropped: " a.png " gives "a.png", and a field of blanks gives an
// empty string, which callers must expect. The result is UTF-8.
std::string TAddImageDialog::FileName() const { return FFile->text().trimmed().toStdString(); }
bool TAddImageDialog::Centre() const { return FCentre->isChecked(); }

// Runs a modal file dialog and copies the chosen name to FFile. Cancelling leaves the field as it
// was.
void TAddImageDialog::Browse() {
  QFileDialog dialog(this, "Browse...");
  dialog.setObjectName("OpenPictureDialog1");
  dialog.setFileMode(QFileDialog::ExistingFile);
  QStringList filters;
  // Qt wants the masks separated by blanks, while the table uses semicolons. The label is cut at
  // the first " (" and the masks are appended from the second column: "JPEG2000 (*.jp2)" stays the
  // same, "Multipage PCX" gets " (*.dcx)", and "All Files (*.*)" becomes "All Files (*)". The
  // label is decoded as UTF-8 since one of them is Cyrillic.
  for (const auto& f : kBrowseFilters)
    filters << QString::fromUtf8(f[0]).section(" (", 0, 0) + " (" + QString(f[1]).replace(';', ' ') + ")";
  dialog.setNameFilters(filters);
  // ExistingFile mode allows one file, so the first is the whole choice. The emptiness test guards
  // first(), which must not be called on an empty list.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) FFile->setText(dialog.selectedFiles().first());
}

// Starts from the defaults and overwrites each key of Settings(); a key added there needs a line
// here, or its default is what gets stored.
void TAddImageDialog::StoreSettings() {
  TFormValues stored = Settings();
  // The button keeps two colours: DialogColor() goes under ColorDialog1_Color and Color(), the one
  // TransparentColor() returns, under Panel3_Color.
  stored.SetInt("ColorDialog1_Color", static_cast<int32_t>(FColour->DialogColor()));
  stored.SetInt("Panel3_Color", static_cast<int32_t>(FColour->Color()));
  stored.SetText("Edit3_Text", FileName());
  stored.SetText("Edit4_Text", FTransparency.Edit->text().toStdString());
  stored.SetInt("UpDown2_Position", FTransparency.UpDown->Position());
  stored.SetText("Edit1_Text", FX.Edit->text().toStdString());
  stored.SetInt("UpDown1_Position", FX.UpDown->Position());
  stored.SetText("Edit2_Text", FY.Edit->text().toStdString());
  stored.SetInt("UpDown3_Position", FY.UpDown->Position());
  stored.SetBool("ElRadioButton1_Checked", FCentre->isChecked());
  stored.SetBool("ElRadioButton2_Checked", FCustom->isChecked());
  stored.StoreToSettings();
}

#include "moc_addimagedialog.cpp"
