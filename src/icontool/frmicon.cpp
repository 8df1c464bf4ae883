// Main window of the icon tool.
#include "icontool/frmicon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <filesystem>

#include "display/qttranslations.h"
#include "display/thumbgrid.h"
#include "icontool/formshadow.h"
#include "icontool/frmexport.h"
#include "icontool/iconextract.h"
#include "icontool/perdixargs.h"
#include "icontool/perdixdialogs.h"
#include "icontool/skinform.h"
#include "ieimage/io/ieimageio.h"

namespace {

// Shows the icons and pictures of the opened files in a grid and exports or removes them. Opening
// by file or by folder ends in OpenFileList, which refills the grid through AddSourceFile; each
// entry carries its source path and a tag holding the icon's number. Exporting turns entries back
// into paths and icon indexes in CollectExport, then StartExport asks for the choices and a
// confirmation before RunExport does the work. Long work runs on the interface thread and lets
// events through, so FBusy guards the actions that could disturb it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& r) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(r);
  return b;
}

// The object name is what UpdatePopupStates later finds the action by, so each action needs a name
// of its own.
QAction* MakeAction(QMenu* menu, const char* name, const QString& text) {
  QAction* a = menu->addAction(text);
  a->setObjectName(name);
  return a;
}

bool FileExists(const std::string& name) {
  // With an error code the test gives false for an unreachable path instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

// A picture's thumbnail: at most 256 pixels a side.
QImage PictureThumbnail(const std::string& fileName) {
  TIEImageIO io;
  // A file that cannot be decoded yields a null image, which AddSourceFile leaves out of the grid.
  try {
    io.LoadFromFile(fileName);
  } catch (...) {
    return {};
  }
  // A load can also end without an exception and still give no usable picture.
  if (io.Aborting || !io.WorkingBitmap() || io.WorkingBitmap()->IsEmpty()) return {};
  QImage image = ThumbImageFromBitmap(*io.WorkingBitmap());
  // Pictures are only made smaller, with their proportions kept: 1024 x 512 becomes 256 x 128,
  // while 100 x 50 stays as it is.
  if (image.width() > 256 || image.height() > 256) image = image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

TFrmIcon::TFrmIcon(std::string languageFolder, std::string optionsFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      FLanguageFolder(std::move(languageFolder)),
      FOptionsFile(std::move(optionsFile)) {
  setObjectName("FrmIcon");
  // The controls follow the form's size, which a small screen's free area bounds.
  setFixedSize(SkinnedFormSize({640, 480}, screen() ? screen()->availableGeometry() : QRect()));
  SetUpSkin(this, TSkinLayout::Main, PerdixDataFolder() + "skin/main.png", 113);

  auto* close = MakeButton(this, "BtnSysClose", QString::fromUtf8("\u00D7"), QRect(width() - 34, 6, 24, 22));
  auto* minimise = MakeButton(this, "BtnSysMinSize", "_", QRect(width() - 60, 6, 24, 22));
  close->setToolTip("Close");
  minimise->setToolTip("Minimize");
  close->setAccessibleName("Close");  // the language file names them in its language
  minimise->setAccessibleName("Minimize");
  for (QPushButton* b : {close, minimise}) b->setFlat(true);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(minimise, &QPushButton::clicked, this, &QWidget::showMinimized);

  auto* title = new QLabel("Perdix", this);
  title->setObjectName("LabelTitle");
  title->setGeometry(20, 12, 300, 30);
  title->setStyleSheet("color: white; font-size: 18pt; font-weight: bold;");
  FVersion = new QLabel(this);
  FVersion->setObjectName("Label3");
  FVersion->setGeometry(20, 46, 200, 18);
  FVersion->setStyleSheet("color: white;");
  // These labels start empty; ApplyLanguage looks them up by name and fills them.
  for (const char* name : {"LabelHomepage", "LabelEMail", "LabelCopyRight"}) {
    auto* header = new QLabel(this);
    header->setObjectName(name);
    header->setStyleSheet("color: white;");
  }
  findChild<QLabel*>("LabelHomepage")->setGeometry(390, 36, 240, 18);
  findChild<QLabel*>("LabelEMail")->setGeometry(390, 54, 240, 18);
  findChild<QLabel*>("LabelCopyRight")->setGeometry(390, 72, 240, 18);
  auto* language = new QLabel(">> Language", this);
  language->setObjectName("Label28");
  language->setGeometry(540, 96, 90, 18);
  auto* languageMenu = new QMenu(this);
  languageMenu->setObjectName("PopupMenuView");
  for (const char* name : {"English", "Spanish", "German", "Italian", "French"}) MakeAction(languageMenu, name, name);

  FOpenFiles = MakeButton(this, "BtnOpenFiles", "Open files", QRect(20, 82, 110, 28));
  FOpenFolder = MakeButton(this, "BtnOpenFolder", "Open folder", QRect(140, 82, 110, 28));
  FExport = MakeButton(this, "BtnExport", "Export", QRect(260, 82, 110, 28));
  connect(FOpenFiles, &QPushButton::clicked, this, &TFrmIcon::OpenFiles);
  connect(FOpenFolder, &QPushButton::clicked, this, &TFrmIcon::OpenFolder);

  FGrid = new TIEImageMView(this);
  FGrid->setObjectName("IEImageMView");
  FGrid->setAccessibleName("Icon list");
  // The grid takes what the header and the status line leave: 600 x 308 in a 640 x 480 window.
  FGrid->setGeometry(20, 136, width() - 40, height() - 136 - 36);
  FGrid->SetThumbSize(80, 80);
  FGrid->SetBorders(6);
  FGrid->SetSelectionWidth(3);
  FGrid->SetSelectionColor(12222210);
  FGrid->SetBackgroundColor(16315895);

  FStatus = new QLabel(this);
  FStatus->setObjectName("Label1");
  FStatus->setGeometry(20, height() - 30, width() - 40, 20);

  FPanelState = new QWidget(this);
  FPanelState->setObjectName("PanelState");
  // Centred over the window, at (170, 204) when that is 640 x 480.
  FPanelState->setGeometry(width() / 2 - 150, height() / 2 - 36, 300, 72);
  // Without a filled background the grid would show through the panel.
  FPanelState->setAutoFillBackground(true);
  FPanelText = new QLabel("Processing......", FPanelState);
  FPanelText->setObjectName("Label25");
  FPanelText->setGeometry(12, 8, 276, 20);
  FProgress = new QProgressBar(FPanelState);
  FProgress->setObjectName("RzProgressBar1");
  FProgress->setGeometry(12, 36, 276, 20);
  FPanelState->hide();

  FPopup1 = new QMenu(this);
  FPopup1->setObjectName("PopupMenu1");
  connect(MakeAction(FPopup1, "PM_ExportSel", "Export selected"), &QAction::triggered, this, &TFrmIcon::ExportSelected);
  connect(MakeAction(FPopup1, "PM_ExportAll", "Export all"), &QAction::triggered, this, &TFrmIcon::ExportAll);
  FPopup1->addSeparator();
  connect(MakeAction(FPopup1, "PM_RemoveSel", "Remove selected"), &QAction::triggered, this, &TFrmIcon::RemoveSelected);
  connect(MakeAction(FPopup1, "PM_RemoveAll", "Remove all"), &QAction::triggered, this, &TFrmIcon::RemoveAll);
  FPopup2 = new QMenu(this);
  FPopup2->setObjectName("PopupMenu2");
  connect(MakeAction(FPopup2, "PM_ExportSel2", "Export selected"), &QAction::triggered, this, &TFrmIcon::ExportSelected);
  connect(MakeAction(FPopup2, "PM_ExportAll2", "Export all"), &QAction::triggered, this, &TFrmIcon::ExportAll);
  // The enabled states are worked out just before a menu opens, here for the button's menu and in
  // the PopupRequested handler for the grid's, so changes of the list or the selection need not
  // update them.
  connect(FPopup2, &QMenu::aboutToShow, this, &TFrmIcon::UpdatePopupStates);
  // The button's own menu, which a screen reader opens as the button's action.
  FExport->setMenu(FPopup2);
  connect(FGrid, &TIEImageMView::PopupRequested, this, [this](const QPoint& at) {
    UpdatePopupStates();
    FPopup1->popup(at);
  });

  // The buttons and labels lie over the drag area.
  for (QWidget* w : std::initializer_list<QWidget*>{close, minimise, FOpenFiles, FOpenFolder, FExport, language}) w->raise();
  FPanelState->raise();

  FLanguage = LoadLanguageSetting(FOptionsFile);
  // Must come before ShowReadyState, which takes its text from the messages loaded here.
  ApplyLanguage(PerdixChinese);
  FShadow = AttachShadow(this);
  ShowReadyState();
  // The keys go to the icons first: a Space or Enter does not end the tool.
  FGrid->setFocus();
}

TFrmIcon::~TFrmIcon() = default;

void TFrmIcon::ApplyLanguage(int language) {
  QApplication::setApplicationDisplayName("Ambrell");
  // The tool always runs with its Chinese interface.
  FLanguage = language;
  IEInstallQtTranslations(QtLocaleOfLanguage(PerdixChinese));
  QApplication::setApplicationDisplayName("Dornick");
  setWindowTitle("Dornick");
  findChild<QLabel*>("Label28")->hide();
  QFont font("宋体", 9);
  // Qt tries the families in order, so the later ones serve systems without the first.
  font.setFamilies({"宋体", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
  setFont(font);
  const std::string file = LanguageFile();
  // The messages must be loaded before the Get calls below. The version and header labels are
  // filled in after the language file is applied, so that its texts cannot overwrite them.
  FMessages.Load(file);
  ApplyLanguageFile(this, file);
  FVersion->setText(ReplaceText(FMessages.Get("MS_Ver"), "%1", kPerdixVersion));
  findChild<QLabel*>("LabelHomepage")->setText(ReplaceText(FMessages.Get("MS_Homepage"), "%1", "morvane.example/perdix"));
  findChild<QLabel*>("LabelEMail")->setText(ReplaceText(FMessages.Get("MS_EMail"), "%1", "perdix@morvane.example"));
  findChild<QLabel*>("LabelCopyRight")->setText(ReplaceText(FMessages.Get("MS_CopyRight"), "%1", "Morvane"));
}

// Ends an operation: enables the buttons that OpenFileList disabled and shows the number of
// entries, or the message for an empty grid.
void TFrmIcon::ShowReadyState() {
  for (QPushButton* b : {FOpenFiles, FOpenFolder, FExport}) b->setEnabled(true);
  const int n = FGrid->ImageCount();
  FStatus->setText(n > 0 ? ReplaceText(FMessages.Get("MS_Ready_2"), "%1", QString::number(n)) : FMessages.Get("MS_Ready_1"));
}

void TFrmIcon::SetBusy(bool busy, const QString& text, int total) {
  // While this is set, the open, export and remove actions return at once and the window refuses
  // to close.
  FBusy = busy;
  if (busy) {
    // A range of 0 to 0 would turn the bar into an endless busy indicator, so an empty list still
    // gets a maximum of 1.
    FProgress->setRange(0, std::max(total, 1));
    FProgress->setValue(0);
    FPanelText->setText(text);
    FPanelState->show();
    FPanelState->raise();
  } else {
    FPanelState->hide();
  }
}

void TFrmIcon::AddSourceFile(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  const QString caption = QString::fromStdString(std::filesystem::path(fileName).filename().string());
  const QString path = QString::fromStdString(fileName);
  if (IsIconSource(fileName)) {
    const int n = CountIconsInFile(fileName);
    for (int i = 0; i < n; ++i) {
      TIEBitmap icon;
      // An icon that cannot be extracted is left out, but the later ones keep their own position
      // i, so their tags still point to the right icon.
      if (!ExtractIconBitmap(fileName, i, 32, 32, icon)) continue;
      // The tag is 0 for a file with a single icon and otherwise the position plus 1: three icons
      // get 1, 2 and 3. CollectExport reverses this.
      FGrid->AppendImage(ThumbImageFromBitmap(icon), caption, path, n == 1 ? 0 : i + 1);
    }
  } else if (IsReadablePicture(fileName)) {
    const QImage thumbnail = PictureThumbnail(fileName);
    if (!thumbnail.isNull()) FGrid->AppendImage(thumbnail, caption, path, 0);
  }
  FGrid->Deselect();
}

void TFrmIcon::OpenFileList(const std::vector<std::string>& files) {
  if (FBusy) return;
  const QString opening = FMessages.Get("MS_Opening");
  FStatus->setText(opening);
  for (QPushButton* b : {FOpenFiles, FOpenFolder, FExport}) b->setEnabled(false);
  SetBusy(true, opening, static_cast<int>(files.size()));
  // Lets the panel and the disabled buttons appear before the first file is read.
  QApplication::processEvents();
  // Opening replaces the list rather than adding to it.
  FGrid->clear();
  for (size_t i = 0; i < files.size(); ++i) {
    FProgress->setValue(static_cast<int>(i) + 1);
    // Keeps the window painted during a long list. User input can arrive here too, which is why
    // the actions test FBusy.
    QApplication::processEvents();
    AddSourceFile(files[i]);
  }
  SetBusy(false, QString(), 0);
  ShowReadyState();
}

std::vector<std::string> TFrmIcon::ListFolderFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // Looks at the folder itself, not its subfolders. A folder that cannot be opened sets ec and
  // gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError) && IsSupportedSourceFile(entry.path().string())) files.push_back(entry.path().string());
  }
  // The order of a directory listing is unspecified; sorting makes the grid's order repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

void TFrmIcon::OpenFiles() {
  if (FBusy) return;
  QStringList chosen = TPerdixDialogs::Current().OpenFiles(this);
  if (chosen.isEmpty()) return;
  // Moves the first name to the end: C, A, B becomes A, B, C.
  if (chosen.size() > 1) chosen.append(chosen.takeFirst());  // the focused file comes first
  std::vector<std::string> files;
  for (const QString& f : chosen) files.push_back(f.toStdString());
  OpenFileList(files);
}

void TFrmIcon::OpenFolder() {
  if (FBusy) return;
  // Browsing starts in the folder of the first entry, or without a start folder when the grid is
  // empty.
  const QString start = FGrid->ImageCount() ? QFileInfo(FGrid->ImageFileName(0)).absolutePath() : QString();
  const QString folder = TPerdixDialogs::Current().BrowseForFolder(this, FMessages.Get("MS_SelDir"), start);
  if (!folder.isEmpty()) OpenFileList(ListFolderFiles(folder.toStdString()));
}

void TFrmIcon::UpdatePopupStates() {
  // The actions on everything need at least one entry, those on the selection at least one
  // selected entry. Both menus are updated together.
  const bool any = FGrid->ImageCount() > 0, selected = !FGrid->SelectedImages().empty();
  for (const char* name : {"PM_ExportAll", "PM_ExportAll2", "PM_RemoveAll"}) findChild<QAction*>(name)->setEnabled(any);
  for (const char* name : {"PM_ExportSel", "PM_ExportSel2", "PM_RemoveSel"}) findChild<QAction*>(name)->setEnabled(selected);
}

void TFrmIcon::CollectExport(bool selectedOnly, std::vector<std::string>& files, std::vector<int>& indexes) const {
  std::vector<int> items;
  if (selectedOnly) items = FGrid->SelectedImages();
  else
    for (int i = 0; i < FGrid->ImageCount(); ++i) items.push_back(i);
  for (const int i : items) {
    const std::string path = FGrid->ImageFileName(i).toStdString();
    // Files removed since they were listed are left out of both vectors, so files[i] and
    // indexes[i] keep belonging together.
    if (!FileExists(path)) continue;
    files.push_back(path);
    // Turns the tag back into an index from 0: tag 3 gives 2, and tag 0, a single icon or a
    // picture, stays 0.
    indexes.push_back(std::max(FGrid->ImageTag(i) - 1, 0));
  }
}

void TFrmIcon::ExportAll() {
  if (FBusy || FGrid->ImageCount() == 0) return;
  std::vector<std::string> files;
  std::vector<int> indexes;
  CollectExport(false, files, indexes);
  // The count in the title is taken after the collecting, so it covers only files that still
  // exist.
  StartExport(ReplaceText(FMessages.Get("MS_Export_1"), "%1", QString::number(files.size())), files, indexes);
}

void TFrmIcon::ExportSelected() {
  if (FBusy || FGrid->SelectedImages().empty()) return;
  std::vector<std::string> files;
  std::vector<int> indexes;
  CollectExport(true, files, indexes);
  StartExport(ReplaceText(FMessages.Get("MS_Export_2"), "%1", QString::number(files.size())), files, indexes);
}

void TFrmIcon::StartExport(const QString& title, const std::vector<std::string>& files, const std::vector<int>& indexes) {
  // This test also protects the use of files[0] and indexes[0] below.
  if (files.empty()) {  // every listed file is gone
    TPerdixDialogs::Current().Info(this, FMessages.Get("MS_Info"), FMessages.Get("MS_Export_0"));
    return;
  }
  TExportChoices choices;
  // A function set in ExportDialog takes the place of the built-in dialog and must fill in the
  // choices itself.
  const bool ok = ExportDialog ? ExportDialog(title, files[0], indexes[0], choices)
                               : ShowExportDialog(title, files[0], indexes[0], FMessages, LanguageFile(), choices, this);
  if (!ok) return;
  // The message has three places to fill: the number of files, the save folder and a line break.
  QString text = ReplaceText(FMessages.Get("MS_ConfirmMsg"), "%1", QString::number(files.size()));
  text = ReplaceText(text, "%2", QString::fromStdString(choices.SavePath));
  text = ReplaceText(text, "%3", "\n");
  if (!TPerdixDialogs::Current().Confirm(this, FMessages.Get("MS_Confirm"), text)) return;
  const TExportReport report = RunExport(files, indexes, choices);
  QStringList problems;
  // Skipped items did not stop the export, while a failure ended it, so at most one failure
  // follows them in the list.
  for (const std::string& f : report.Skipped) problems << QString::fromStdString(f);
  if (!report.Failure.empty()) problems << QString::fromStdString(report.Failure);
  if (!problems.isEmpty())
    TPerdixDialogs::Current().Info(this, FMessages.Get("MS_Info"), FMessages.Get("MS_Export_Failed") + "\n" + problems.join('\n'));
}

TExportReport TFrmIcon::RunExport(const std::vector<std::string>& files, const std::vector<int>& indexes,
                                  const TExportChoices& choices) {
  SetBusy(true, FMessages.Get("MS_Processing"), static_cast<int>(files.size()));
  QApplication::processEvents();
  TExportReport report = ExportItems(files, indexes, choices, [this](int done, int) {
    // The callback runs before each item with the number already done, so three items show 1, 2
    // and 3.
    FProgress->setValue(done + 1);
    QApplication::processEvents();
  });
  SetBusy(false, QString(), 0);
  return report;
}

void TFrmIcon::RemoveSelected() {
  if (FBusy) return;
  FGrid->RemoveSelected();
  // Brings the entry count in the status line up to date.
  ShowReadyState();
}

void TFrmIcon::RemoveAll() {
  if (FBusy) return;
  FGrid->clear();
  ShowReadyState();
}

void TFrmIcon::closeEvent(QCloseEvent* event) {
  // A close request can arrive through processEvents in the middle of an opening or an export,
  // whose loop still uses this window and its controls.
  if (FBusy) {
    event->ignore();
    return;
  }
  FShadow.reset();
  // A failed save is only reported; the window closes all the same.
  if (!SaveLanguageSetting(FOptionsFile, FLanguage))
    TPerdixDialogs::Current().Info(this, FMessages.Get("MS_Info"),
                                   ReplaceText(FMessages.Get("MS_Options_Failed"), "%1", QString::fromStdString(FOptionsFile)));
  QWidget::closeEvent(event);
}

#include "moc_frmicon.cpp"
