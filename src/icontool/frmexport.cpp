// Export dialog of the icon tool.
#include "icontool/frmexport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "icontool/formshadow.h"
#include "icontool/iconextract.h"
#include "icontool/language.h"
#include "icontool/perdixdialogs.h"
#include "icontool/skinform.h"
#include "display/thumbgrid.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieresample.h"
#include "platform/inifile.h"

namespace {

// Lets the user choose how items are exported and previews the first of them. The constructor
// builds the controls, connects them and then loads the stored choices through SetChoices; Choices
// reads the controls back into one record, which CheckOk tests and done stores. The preview runs
// from a click on a size, or a change of transparency or fill colour, through ShowPreview to
// UpdatePreviewLabel. Colours travel as integers with red in the low byte, so 0x0000FF is pure
// red, and are turned into QColor only for display and choosing.
QColor FromTColor(uint32_t c) { return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }
uint32_t ToTColor(const QColor& c) { return static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16); }

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& r) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(r);
  return label;
}

// A chessboard under the picture, as the preview shows transparency.
QPixmap Chessboard(const QImage& picture, const QSize& size) {
  QImage board(size, QImage::Format_RGB32);
  QPainter p(&board);
  // Squares of 8 pixels whose colour follows the parity of column plus row: (0, 0) is white, (8,
  // 0) gives 1 and is grey, (8, 8) gives 2 and is white again.
  for (int y = 0; y < size.height(); y += 8)
    for (int x = 0; x < size.width(); x += 8) p.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(204, 204, 204) : Qt::white);
  if (!picture.isNull()) {
    // Only pictures larger than the board are scaled down; smaller ones keep their size and are
    // centred. On a 128 x 128 board a 32 x 32 picture is drawn at (48, 48).
    const QSize shown = picture.size().boundedTo(size);
    const QImage scaled = shown == picture.size() ? picture : picture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
  }
  // Painting must be finished before the board is read for the conversion.
  p.end();
  return QPixmap::fromImage(board);
}

}  // namespace

TFrmExport::TFrmExport(const TPerdixMessages& messages, std::string optionsFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FMessages(messages), FOptionsFile(std::move(optionsFile)) {
  setObjectName("FrmExport");
  setAccessibleName("Export");
  setFixedSize(420, 350);
  SetUpSkin(this, TSkinLayout::Export, PerdixDataFolder() + "skin/export.png", 32);
  auto* skinPicture = new QLabel(this);
  skinPicture->setObjectName("Image1");
  skinPicture->hide();

  auto* title = MakeLabel(this, "Label7", QString(), QRect(14, 8, 340, 22));
  title->setStyleSheet("color: white; font-weight: bold;");
  auto* close = new QPushButton(QString::fromUtf8("\u00D7"), this);
  close->setObjectName("BtnSysClose");
  close->setToolTip("Close");
  close->setAccessibleName("Close");
  close->setFlat(true);
  close->setGeometry(width() - 34, 6, 24, 22);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  QLabel* typeLabel = MakeLabel(this, "Label1", "Format", QRect(20, 52, 70, 22));
  FType = new QComboBox(this);
  FType->setObjectName("RzComboBox1");
  FType->setGeometry(96, 50, 170, 24);
  for (const TExportType& t : ExportTypes) FType->addItem(t.Text);

  FDimensionPanel = new QWidget(this);
  FDimensionPanel->setObjectName("RzPanel2");
  FDimensionPanel->setGeometry(20, 86, 380, 40);
  QLabel* widthLabel = MakeLabel(FDimensionPanel, "Label3", "Width", QRect(0, 4, 60, 22));
  QLabel* heightLabel = MakeLabel(FDimensionPanel, "Label4", "Height", QRect(170, 4, 60, 22));
  FWidth = new QSpinBox(FDimensionPanel);
  FWidth->setObjectName("RzSpinEdit1");
  FHeight = new QSpinBox(FDimensionPanel);
  FHeight->setObjectName("RzSpinEdit2");
  for (QSpinBox* s : {FWidth, FHeight}) {
    s->setRange(0, 10000);
    // The special text stands for the minimum, so 0 shows as blank. CheckOk refuses that value for
    // the picture types.
    s->setSpecialValueText(" ");  // blank
  }
  FWidth->setGeometry(76, 2, 80, 24);
  FHeight->setGeometry(246, 2, 80, 24);

  FSizePanel = new QWidget(this);
  FSizePanel->setObjectName("RzPanel1");
  FSizePanel->setGeometry(20, 82, 390, 178);
  QLabel* sizeLabel = MakeLabel(FSizePanel, "Label2", "Size", QRect(0, 0, 150, 18));
  FSizes = new QListWidget(FSizePanel);
  FSizes->setObjectName("RzCheckList1");
  FSizes->setGeometry(0, 20, 130, 156);
  // Rows are added in the order of ExportIconSizes, so a row number is also the index into that
  // array. Choices, SetChoices and ShowPreview depend on this.
  for (const int size : ExportIconSizes) {
    auto* item = new QListWidgetItem(QString("%1 * %1").arg(size), FSizes);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  FSampleLabel = MakeLabel(FSizePanel, "Label5", "Sample", QRect(144, 0, 240, 18));
  FPreviewView = MakeLabel(FSizePanel, "IEImageView1", QString(), QRect(144, 20, 128, 128));
  FTransparent = new QCheckBox("Set transparent", FSizePanel);
  FTransparent->setObjectName("RzCheckBox1");
  FTransparent->setGeometry(144, 152, 140, 22);
  FFillLabel = MakeLabel(FSizePanel, "Label8", "Gradual color", QRect(284, 20, 100, 18));
  FFillSwatch = new QPushButton(FSizePanel);
  FFillSwatch->setObjectName("PanelColor");
  FFillSwatch->setGeometry(284, 40, 48, 22);
  FFillLabel->hide();
  FFillSwatch->hide();

  FPathLabel = MakeLabel(this, "Label6", "Save path", QRect(20, 270, 70, 22));
  FPath = new QLineEdit(this);
  FPath->setObjectName("RzButtonEdit1");
  FPath->setGeometry(96, 266, 276, 24);
  // The folder button beside the path, a control of its own that Tab reaches.
  FBrowse = new QToolButton(this);
  FBrowse->setObjectName("RzButtonEdit1Button");
  FBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  FBrowse->setAccessibleName("Choose folder");
  FBrowse->setFocusPolicy(Qt::StrongFocus);
  FBrowse->setGeometry(376, 266, 24, 24);

  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("RzButton1");
  ok->setDefault(true);
  ok->setGeometry(230, 308, 80, 28);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("RzButton2");
  cancel->setGeometry(320, 308, 80, 28);
  connect(ok, &QPushButton::clicked, this, &TFrmExport::OkClicked);
  // Each control is named by its label (the language file names them in its
  // language: a list or a button takes no name from a label); a reader
  // finds the label of the format list, whose own name is its value.
  for (const auto& [label, control] : {std::pair<QLabel*, QWidget*>{typeLabel, FType}, {sizeLabel, FSizes},
                                       {widthLabel, FWidth}, {heightLabel, FHeight}, {FFillLabel, FFillSwatch},
                                       {FPathLabel, FPath}}) {
    label->setBuddy(control);
    if (control != FType) control->setAccessibleName(label->text());
  }
  // The first thing chosen has the keys, not OK (Return would export with
  // the choices as they stand).
  FType->setFocus();
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  connect(FType, &QComboBox::currentIndexChanged, this, [this] { ApplyTypeLayout(); });
  // The preview follows the clicked row, whether or not it is checked. Without force, another
  // click on the same row does not load the file again.
  connect(FSizes, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    ShowPreview(FSizes->row(item), false);
    FSampleLabel->setText(FMessages.Get("MS_Sample") + " - " + item->text());
  });
  // The size index stays the same while the picture changes, so the preview must be forced. Before
  // a size has been clicked FLastPreview is -1 and ShowPreview returns at once.
  connect(FTransparent, &QCheckBox::toggled, this, [this](bool on) {
    FFillLabel->setVisible(on);
    FFillSwatch->setVisible(on);
    ShowPreview(FLastPreview, true);
  });
  connect(FFillSwatch, &QPushButton::clicked, this, [this] {
    const QColor chosen = TPerdixDialogs::Current().ChooseColor(this, FromTColor(FFillColour));
    // An invalid colour means that the choice was cancelled; the same colour again needs no new
    // preview.
    if (chosen.isValid() && ToTColor(chosen) != FFillColour) {
      FFillColour = ToTColor(chosen);
      FFillSwatch->setStyleSheet("background-color: " + chosen.name());
      ShowPreview(FLastPreview, true);
    }
  });
  connect(FBrowse, &QToolButton::clicked, this, [this] {
    const QString folder = TPerdixDialogs::Current().BrowseForFolder(this, FMessages.Get("MS_SelDir"), FPath->text());
    if (!folder.isEmpty()) FPath->setText(folder);
  });

  // The choices are applied only after the signals are connected: checking the transparency box
  // from the stored value then also shows the fill colour's label and swatch, which start hidden.
  TExportChoices stored;
  stored.Read(TIniFile(FOptionsFile));
  SetChoices(stored);
  UpdatePreviewLabel();
  FShadow = AttachShadow(this);
}

// Defined here because the header only declares TFormShadow, and the unique_ptr needs the complete
// type to delete it.
TFrmExport::~TFrmExport() = default;

// Only remembers the item; its file is first read when ShowPreview runs.
void TFrmExport::SetFirstItem(const std::string& fileName, int iconIndex) {
  FFirstFile = fileName;
  FFirstIcon = iconIndex;
}

TExportChoices TFrmExport::Choices() const {
  TExportChoices c;
  c.Format = FType->currentIndex();
  c.Transparent = FTransparent->isChecked();
  // One character per row, unchecked ones included, so that positions keep their meaning: the
  // first and third of nine checked gives "101000000".
  for (int i = 0; i < FSizes->count(); ++i) c.Size += FSizes->item(i)->checkState() == Qt::Checked ? '1' : '0';
  c.SavePath = FPath->text().toStdString();
  c.Width = FWidth->value();
  c.Height = FHeight->value();
  c.GradualColor = FFillColour;
  return c;
}

void TFrmExport::SetChoices(const TExportChoices& c) {
  // Stored values may lie outside the controls' ranges, so they are clamped; 0 to 8 are the
  // indexes of the nine export types.
  FType->setCurrentIndex(std::clamp(c.Format, 0, 8));
  FTransparent->setChecked(c.Transparent);
  // A size string shorter than the list leaves the remaining rows unchecked, and a character other
  // than '1' counts as unchecked.
  for (int i = 0; i < FSizes->count(); ++i)
    FSizes->item(i)->setCheckState(i < static_cast<int>(c.Size.size()) && c.Size[i] == '1' ? Qt::Checked : Qt::Unchecked);
  FPath->setText(QString::fromStdString(c.SavePath));
  FWidth->setValue(std::clamp(c.Width, 0, 10000));
  FHeight->setValue(std::clamp(c.Height, 0, 10000));
  FFillColour = c.GradualColor;
  FFillSwatch->setStyleSheet("background-color: " + FromTColor(FFillColour).name());
  // Called directly as well, since setting the index that is already current sends no signal and
  // the layout would not be set.
  ApplyTypeLayout();
}

// Type 0 is the icon file, which takes a list of sizes; the other types take one width and height.
// The dimension panel is lower, so the path row moves up from 266 to 138 for them, with its label
// 4 pixels further down in both cases.
void TFrmExport::ApplyTypeLayout() {
  const bool icon = FType->currentIndex() == 0;
  FSizePanel->setVisible(icon);
  FDimensionPanel->setVisible(!icon);
  FPath->move(FPath->x(), icon ? 266 : 138);
  // Takes the new height of the path field, so it must come after that field's move.
  FBrowse->move(FBrowse->x(), FPath->y());
  FPathLabel->move(FPathLabel->x(), icon ? 270 : 142);
}

QString TFrmExport::CheckOk() const {
  const TExportChoices c = Choices();
  if (c.Format == 0 && c.CheckedSizes().empty()) return FMessages.Get("MS_Check_1");
  if (c.Format != 0 && (c.Width <= 0 || c.Height <= 0)) return FMessages.Get("MS_Check_2");
  // The empty path needs its own test: QDir takes it for the current directory, which would pass
  // as existing.
  if (c.SavePath.empty() || !QDir(QString::fromStdString(c.SavePath)).exists())
    return "\"" + QString::fromStdString(c.SavePath) + "\"\n" + FMessages.Get("MS_Check_3");
  return {};
}

// With a notice the dialog stays open and keeps its choices, so the user can correct them.
void TFrmExport::OkClicked() {
  const QString notice = CheckOk();
  if (notice.isEmpty()) accept();
  else TPerdixDialogs::Current().Info(this, FMessages.Get("MS_Info"), notice);
}

void TFrmExport::ShowPreview(int sizeIndex, bool force) {
  // The upper bound is the number of entries in ExportIconSizes, which is indexed just below.
  if (sizeIndex < 0 || sizeIndex >= 9 || (sizeIndex == FLastPreview && !force)) return;
  FLastPreview = sizeIndex;
  const int size = ExportIconSizes[sizeIndex];
  TIconView view;
  bool ok = false;
  // Icon sources are asked for the icon at the wanted size; the transparency and fill choices act
  // only on the preview of picture sources.
  if (IsIconSource(FFirstFile)) {
    ok = ExtractIconBitmap(FFirstFile, FFirstIcon, size, size, view.Bitmap);
  } else if (IsReadablePicture(FFirstFile)) {
    TIconView base;
    ok = LoadExportPicture(FFirstFile, base);
    if (ok) PrepareExportView(base, FTransparent->isChecked(), FFillColour, size, size, rfFastLinear, view);
  }
  // When reading fails the old preview is dropped, which leaves the bare chessboard.
  FPreview = ok ? ThumbImageFromBitmap(view.Bitmap) : QImage();
  UpdatePreviewLabel();
}

void TFrmExport::UpdatePreviewLabel() { FPreviewView->setPixmap(Chessboard(FPreview, FPreviewView->size())); }

// OK, Cancel and the close button all end here, because accept and reject both call done. The
// choices are therefore stored after a cancel too, and a failed write is reported without keeping
// the dialog open.
void TFrmExport::done(int result) {
  if (!UpdateOptionsFile(FOptionsFile, [this](TIniFile& ini) { Choices().Write(ini); }))
    TPerdixDialogs::Current().Info(this, FMessages.Get("MS_Info"),
                                   ReplaceText(FMessages.Get("MS_Options_Failed"), "%1", QString::fromStdString(FOptionsFile)));
  FShadow.reset();
  QDialog::done(result);
}

bool ShowExportDialog(const QString& title, const std::string& firstFile, int firstIconIndex,
                      const TPerdixMessages& messages, const std::string& languageFile, TExportChoices& choices,
                      QWidget* owner) {
  TFrmExport dialog(messages, PerdixOptionsFile(), owner);
  ApplyLanguageFile(&dialog, languageFile);
  // The title is set after the language file has been applied, so that no text from the file can
  // replace it.
  dialog.findChild<QLabel*>("Label7")->setText(title);
  dialog.SetFirstItem(firstFile, firstIconIndex);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Reached only after OK; on a cancel the caller's choices stay untouched.
  choices = dialog.Choices();
  return true;
}

#include "moc_frmexport.cpp"
