/*
 * Builds the main window's open and save dialogs on Qt's own file dialog and offers them, with the
 * plain question, message and input boxes, through the TMainDialogs interface. Each file dialog
 * adds a panel under Qt's file list: a preview fed by the selected or typed name when opening,
 * extra options when saving. Filter positions count from 1 on the way in and out, and they tie the
 * selected name filter to the tables of file types. The Qt implementation creates a dialog for
 * each call and hands back plain values, so callers needn't keep any widget.
 */
#include "app/mainwindow/widgets/filedialogs.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>

#include "app/batch/window/formatoptionsdialog.h"
#include "app/batch/window/formrules.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/languages.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "app/mainwindow/widgets/mainform.h"
#include "app/mainwindow/preview.h"
#include "display/imageview.h"
#include "platform/formstorage.h"

namespace {

// The default, on, applies until the user toggles the box. Reading and writing both go through
// this description, so they agree on section and name.
TFormValues PreviewSettings() {
  return TFormValues("show_preview", {{"CheckBox1_Checked", TFormPropertyKind::Bool, "True"}});
}

TFormValues SaveOptionsValues() {
  return TFormValues("save_options", {{"coords_Checked", TFormPropertyKind::Bool, "True"},
                                      {"ElCheckBox1_Checked", TFormPropertyKind::Bool, "False"}});
}

// The labels are made without a parent; they get one when the grid is put into a widget's layout.
// Returns only the value label, since the caption isn't changed by the caller afterwards.
QLabel* AddRow(QGridLayout* grid, int row, const char* captionName, const char* caption, const char* valueName) {
  auto* label = new QLabel(caption);
  label->setObjectName(captionName);
  grid->addWidget(label, row, 0);
  auto* value = new QLabel;
  value->setObjectName(valueName);
  grid->addWidget(value, row, 1);
  return value;
}

// Puts a panel below the file list of a non-native file dialog.
void AddPanel(QFileDialog& dialog, QWidget* panel) {
  // Qt's widget dialog lays itself out in a grid; rowCount() is the first row below everything in
  // it, and the panel spans all columns. With another kind of layout nothing is added.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
}

// A first size that shows the detail view's columns whole: size, type and
// date as wide as their longest usual texts, the names in the rest.
void FitColumns(QFileDialog& dialog) {
  // Only ever enlarges: a dialog already wider than 900 or higher than 640 keeps that dimension.
  dialog.resize(std::max(dialog.width(), 900), std::max(dialog.height(), 640));
  auto* tree = dialog.findChild<QTreeView*>("treeView");
  if (!tree) return;
  const QFontMetrics metrics(tree->font());
  // A day, month and hour of two digits each, so that the text is about as long as a short date
  // gets in the user's locale.
  const QString date = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat);
  const QString samples[] = {"1023.9 KiB", "Photoshop image", date};
  QHeaderView* header = tree->header();
  // Qt would otherwise stretch the last column; turned off, the date keeps its measured width and
  // column 0 takes up what is left.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // Column 1 is measured with samples[0], and so on, plus three average characters of room. The
  // count check keeps a header with fewer columns from being asked for one it doesn't have.
  for (int column = 1; column <= 3 && column < header->count(); ++column)
    header->resizeSection(column, metrics.horizontalAdvance(samples[column - 1]) + 3 * metrics.averageCharWidth());
  // The side bar gets 160 pixels and the file list the rest, 740 at a width of 900.
  if (auto* splitter = dialog.findChild<QSplitter*>("splitter")) splitter->setSizes({160, dialog.width() - 160});
}

}  // namespace

TPreviewPanel::TPreviewPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("preview");
  auto* layout = new QHBoxLayout(this);
  auto* grid = new QGridLayout;
  FLabel5 = AddRow(grid, 0, "Label1", "Format:", "Label5");
  FLabel6 = AddRow(grid, 1, "Label2", "Width:", "Label6");
  FLabel7 = AddRow(grid, 2, "Label3", "Height:", "Label7");
  FLabel8 = AddRow(grid, 3, "Label4", "File Size:", "Label8");
  FCheckBox1 = new QCheckBox("Show Preview");
  FCheckBox1->setObjectName("CheckBox1");
  grid->addWidget(FCheckBox1, 4, 0, 1, 2);
  layout->addLayout(grid);
  FView = new TIEImageView(this);
  FView->setObjectName("IEImage1");
  FView->setMinimumSize(160, 120);
  const QColor ground = palette().color(QPalette::Window);  // the panel's own, until a file is chosen
  // Packed with red in the lowest byte, then green, then blue: red 240, green 240, blue 200
  // becomes 0xC8F0F0. QColor's own rgb() has red and blue the other way round.
  FView->SetBackground(static_cast<TColor>(ground.red() | ground.green() << 8 | ground.blue() << 16));
  FView->SetAutoShrink(true);
  layout->addWidget(FView, 1);
  TFormValues settings = PreviewSettings();
  settings.RestoreFromSettings();
  FCheckBox1->setChecked(settings.Bool("CheckBox1_Checked"));
  // Set by hand because toggled isn't connected yet, which also keeps the restored value from
  // being stored again.
  FView->setVisible(FCheckBox1->isChecked());
  ApplyStoredLanguage(this, PreviewPanelTexts());
  connect(FCheckBox1, &QCheckBox::toggled, this, [this](bool on) {
    FView->setVisible(on);
    TFormValues values = PreviewSettings();
    values.SetBool("CheckBox1_Checked", on);
    values.StoreToSettings();
  });
}

// A folder, a missing file or an empty one returns before anything changes, so the panel goes on
// showing the last usable file; this matters while a name is being typed and its first letters
// match nothing. The labels are filled with the box off as well, and LoadPreview is told through
// its first argument whether the picture is wanted.
void TPreviewPanel::ShowFile(const QString& fileName) {
  const QFileInfo file(fileName);
  if (!file.isFile() || file.size() == 0) return;
  TIEBitmap picture;
  TPreviewInfo info;
  if (!LoadPreview(FCheckBox1->isChecked(), fileName.toStdString(), picture, info)) return;
  FLabel5->setText(QString::fromStdString(info.Extension).toUpper());
  FLabel6->setText(QString::number(info.Width));
  FLabel7->setText(QString::number(info.Height));
  FLabel8->setText(QString::fromStdString(PreviewSizeText(file.size())));
  if (FCheckBox1->isChecked()) FView->Assign(picture);
}

TOpenImageDialog::TOpenImageDialog(QWidget* parent, const QString& title, const QString& folder, int filterIndex)
    : QFileDialog(parent, title, folder) {
  setObjectName("ApOpenDialog1");
  // Needed before the code below: the added panel, the name box and the columns all rely on Qt's
  // own widgets, which a native dialog doesn't have.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters;
  for (const TOpenFilter& filter : OpenFilters) filters << QString::fromStdString(QtNameFilter(filter));
  setNameFilters(filters);
  // Counts from 1, so 1 selects filters[0]. A value out of range is ignored and leaves Qt's own
  // choice.
  if (filterIndex >= 1 && filterIndex <= OpenFilterCount) selectNameFilter(filters[filterIndex - 1]);
  FPreview = new TPreviewPanel(this);
  AddPanel(*this, FPreview);
  connect(this, &QFileDialog::currentChanged, FPreview, &TPreviewPanel::ShowFile);
  // A name typed into the name box is previewed as well as one picked in the list.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit"))
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
      // Resolved against the folder shown: "a.png" in "/pics" becomes "/pics/a.png", while an
      // absolute path stays as typed.
      if (!text.isEmpty()) FPreview->ShowFile(directory().absoluteFilePath(text));
    });
  FitColumns(*this);
}

// The filters were added in table order, so the place in the list plus one is the table's index. A
// filter not found gives -1 + 1 = 0.
int TOpenImageDialog::FilterIndex() const { return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1; }

TSaveImageDialog::TSaveImageDialog(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& proposedName, int position)
    : QFileDialog(parent, title, folder) {
  setObjectName("ApSaveDialog1");
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::DontConfirmOverwrite, true);  // the command asks itself, about the final name
  setAcceptMode(QFileDialog::AcceptSave);
  QStringList filters;
  for (int i = 1; i <= SaveTypeCount; ++i) {
    const TSaveType& type = SaveTypeAt(i);
    filters << QString::fromStdString(type.Label) + " (*" + type.Extension + ")";
  }
  setNameFilters(filters);
  // Unlike the open dialog, an odd position is pulled into range: 0 selects the first type, and
  // one past the end selects the last.
  selectNameFilter(filters[std::clamp(position, 1, SaveTypeCount) - 1]);
  selectFile(proposedName);
  auto* panel = new QWidget(this);
  panel->setObjectName("SOpt");
  auto* layout = new QHBoxLayout(panel);
  FButton1 = new QPushButton("Options...", panel);
  FButton1->setObjectName("Button1");
  // The doubled ampersand shows as a single one; alone, it would mark a shortcut key.
  FCoords = new QCheckBox("Keep date && time the file was created", panel);
  FCoords->setObjectName("coords");
  FMultiPage = new QCheckBox("Multipage image -> multipage image conversion", panel);
  FMultiPage->setObjectName("ElCheckBox1");
  layout->addWidget(FButton1);
  layout->addWidget(FCoords);
  layout->addWidget(FMultiPage);
  layout->addStretch();
  TFormValues values = SaveOptionsValues();
  // The boxes are only restored here. Their final state reaches the caller through KeepDate() and
  // MultiPage().
  values.RestoreFromSettings();
  FCoords->setChecked(values.Bool("coords_Checked"));
  FMultiPage->setChecked(values.Bool("ElCheckBox1_Checked"));
  // Applied to the added panel alone, not to the whole file dialog.
  ApplyStoredLanguage(panel, SaveOptionsPanelTexts());
  AddPanel(*this, panel);
  connect(this, &QFileDialog::filterSelected, this, [this] { TypeChanged(); });
  connect(FButton1, &QPushButton::clicked, this, &TSaveImageDialog::FormatOptions);
  // The first type was selected before the signal was connected, so the button's state has to be
  // set once by hand.
  TypeChanged();
}

int TSaveImageDialog::Position() const { return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1; }
bool TSaveImageDialog::KeepDate() const { return FCoords->isChecked(); }
bool TSaveImageDialog::MultiPage() const { return FMultiPage->isChecked(); }

void TSaveImageDialog::TypeChanged() { FButton1->setEnabled(SaveTypeAt(Position()).HasOptions); }

// Opens the options at the page that belongs to the type selected at this moment. A RunOptions
// callback, when set, takes over running the dialog; otherwise the window services run it.
void TSaveImageDialog::FormatOptions() {
  TWindowServices services;
  TFormatOptionsDialog dialog(this, services);
  const TOptionsPage page = OptionsPageOfSavePosition(Position());
  dialog.ShowPage(page.Tab, page.Caption);
  if (RunOptions) RunOptions(dialog);
  else services.Run(dialog);
}

namespace {

class TQtDialogs : public TMainDialogs {
public:
  // folder and filterIndex are both input and output: they set up the dialog and are replaced only
  // after a file was accepted, so Cancel leaves the caller's values alone and returns "".
  std::string OpenImage(TMainForm& form, std::string& folder, int& filterIndex) override {
    TOpenImageDialog dialog(&form, QString::fromStdString(form.OpenDialogTitle()), QString::fromStdString(folder),
                            filterIndex);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    filterIndex = dialog.FilterIndex();
    folder = dialog.directory().absolutePath().toStdString();
    return dialog.selectedFiles().first().toStdString();
  }
  // Cancel is std::nullopt. The position is returned along with the name because the name is
  // passed on as the dialog gives it, and the chosen type can't always be told from it.
  std::optional<TSaveChoice> SaveImage(TMainForm& form, const std::string& proposedName, const std::string& folder,
                                       int position) override {
    TSaveImageDialog dialog(&form, QString::fromStdString(form.SaveDialogTitle()), QString::fromStdString(folder),
                            QString::fromStdString(proposedName), position);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return TSaveChoice{dialog.selectedFiles().first().toStdString(), dialog.Position(), dialog.KeepDate(),
                       dialog.MultiPage()};
  }
  // Only a click on Yes counts; closing the box in another way is a no.
  bool Confirm(TMainForm& form, const std::string& text) override {
    return QMessageBox::question(&form, form.windowTitle(), QString::fromStdString(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  void Message(TMainForm& form, const std::string& text) override {
    QMessageBox::information(&form, form.windowTitle(), QString::fromStdString(text));
  }
  int Run(QDialog& dialog) override { return dialog.exec(); }
  // ok separates Cancel, which gives std::nullopt, from an empty text that was confirmed, which
  // comes back as "".
  std::optional<std::string> Input(TMainForm& form, const std::string& caption, const std::string& prompt,
                                   const std::string& text) override {
    bool ok = false;
    const QString entered = QInputDialog::getText(&form, QString::fromStdString(caption), QString::fromStdString(prompt),
                                                  QLineEdit::Normal, QString::fromStdString(text), &ok);
    if (!ok) return std::nullopt;
    return entered.toStdString();
  }
};

}  // namespace

// Goes through fromLocalFile() because a path isn't a URL: characters such as "#" or "%" in a file
// name would be read as URL syntax by the plain QUrl constructor that OpenUrl uses.
void TMainDialogs::OpenDocument(TMainForm&, const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TMainDialogs::OpenUrl(TMainForm&, const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

// The caller owns the result and sees only the interface, as the class itself is local to this
// source.
std::unique_ptr<TMainDialogs> MakeQtDialogs() { return std::make_unique<TQtDialogs>(); }

#include "moc_filedialogs.cpp"
