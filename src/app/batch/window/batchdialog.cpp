#include "app/batch/window/batchdialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QStandardPaths>

#include "app/batch/batchsettings.h"
#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/inputlistpanel.h"
#include "app/batch/window/outputpanel.h"
#include "app/batch/window/runform.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/languages.h"
#include "platform/settings.h"

namespace {

// The browser's folder and file type, kept with the main window's settings.
constexpr const char* kSection = "main_window";
constexpr const char* kFilterKey = "ApOpenDialog2_FilterIndex";
constexpr const char* kFolderKey = "ApOpenDialog2_InitialDir";

}  // namespace

TBatchBrowser::TBatchBrowser(QWidget* parent) : QFileDialog(parent) {
  setObjectName("ApOpenDialog2Browser");
  setWindowFlags(Qt::Widget);
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters;
  for (const TOpenFilter& filter : OpenFilters) filters << QString::fromStdString(QtNameFilter(filter));
  setNameFilters(filters);
}

int TBatchBrowser::TypePosition() const { return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1; }

void TBatchBrowser::SetTypePosition(int position) {
  if (position >= 1 && position <= nameFilters().size()) selectNameFilter(nameFilters()[position - 1]);
}

void TBatchBrowser::accept() {
  // A folder is entered as the dialog would; files go to the input list.
  const QStringList files = selectedFiles();
  if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
    setDirectory(files.first());
    return;
  }
  emit AddRequested();
}

void TBatchBrowser::reject() { emit CancelRequested(); }

TBatchDialog::TBatchDialog(QWidget* parent, TMessageStrings& messages, TWindowServices& services)
    : QDialog(parent), FMessages(messages), FServices(services) {
  setObjectName("ApOpenDialog2");
  setSizeGripEnabled(true);
  resize(980, 700);
  FAdvanced = new TAdvancedOptionsDialog(this, services);
  FBrowser = new TBatchBrowser(this);
  FInputList = new TInputListPanel(this, services);
  FOutputPanel = new TOutputPanel(this, *FAdvanced, services);
  auto* grid = new QGridLayout(this);
  grid->addWidget(FInputList, 0, 0);
  grid->addWidget(FBrowser, 0, 1);
  grid->addWidget(FOutputPanel, 1, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);

  const auto folder = [this] { return FBrowser->directory().absolutePath().toStdString(); };
  FInputList->CurrentFolder = folder;
  FOutputPanel->CurrentFolder = folder;
  FInputList->SelectedFiles = [this] {
    std::vector<std::string> files;
    for (const QString& file : FBrowser->selectedFiles()) files.push_back(file.toStdString());
    return files;
  };
  FInputList->TypePosition = [this] { return FBrowser->TypePosition(); };
  FInputList->OnConvert = [this] { Convert(); };
  FInputList->OnCancel = [this] { reject(); };
  FInputList->OnHelp = [this] {
    if (OnHelp) OnHelp();
  };
  FInputList->OnPreview = [this](const std::string& file) { FOutputPanel->ShowPreview(file); };
  connect(FBrowser, &TBatchBrowser::AddRequested, FInputList, &TInputListPanel::Add);
  connect(FBrowser, &TBatchBrowser::CancelRequested, this, &QDialog::reject);
  connect(FBrowser, &QFileDialog::currentChanged, this,
          [this](const QString& file) { FOutputPanel->ShowPreview(file.toStdString()); });
  connect(FBrowser, &QFileDialog::directoryEntered, this, [this] { StoreBrowserState(); });
  connect(FBrowser, &QFileDialog::filterSelected, this, [this] { StoreBrowserState(); });
}

TBatchDialog::~TBatchDialog() = default;

void TBatchDialog::Prepare() {
  FInputList->Restore();
  FOutputPanel->Restore();
  FInputList->SetPaths({});
  setWindowTitle(QString::fromStdString(FMessages.Get("MsgBatchMode")));
  const TIniFile settings = ReadSettings();
  const std::string folder = settings.ReadString(kSection, kFolderKey, "");
  FBrowser->setDirectory(QString::fromStdString(
      folder.empty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString() : folder));
  FBrowser->SetTypePosition(settings.ReadInteger(kSection, kFilterKey, 1));
}

void TBatchDialog::StoreBrowserState() {
  const std::string folder = FBrowser->directory().absolutePath().toStdString();
  const int position = FBrowser->TypePosition();
  UpdateSettings([&](TIniFile& ini) {
    ini.WriteString(kSection, kFolderKey, folder);
    ini.WriteInteger(kSection, kFilterKey, position);
  });
}

void TBatchDialog::Convert() {
  if (FInputList->Paths().empty()) return;
  TBatchSettings settings;
  settings.RestoreFromSettings();
  settings.Panel = FOutputPanel->Current();
  TRunForm form(this, std::move(settings), FInputList->Paths(), FMessages, FServices);
  form.Run().WatermarkFont = FAdvanced->WatermarkFont();
  form.OnInputsKept = [this](const std::vector<std::string>& kept) { FInputList->SetPaths(kept); };
  FRunForm = &form;
  FServices.Run(form);
  FRunForm = nullptr;
}

void TBatchDialog::SetLanguage(const std::string& language) {
  FInputList->SetLanguage(language);
  FOutputPanel->SetLanguage(language);
  FAdvanced->SetLanguage(language);
}

void TBatchDialog::done(int result) {
  FOutputPanel->Store();
  StoreBrowserState();
  QDialog::done(result);
}

#include "moc_batchdialog.cpp"
