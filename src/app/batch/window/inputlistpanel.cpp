#include "app/batch/window/inputlistpanel.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

#include "app/batch/batchsettings.h"
#include "app/batch/recursedir.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/windowservices.h"
#include "app/common/inputload.h"

namespace {


}  // namespace

// The paths as the list view asks for them.
class TPathListModel : public QAbstractListModel {
public:
  TPathListModel(QObject* parent, const std::vector<std::string>& paths) : QAbstractListModel(parent), FPaths(paths) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : static_cast<int>(FPaths.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(FPaths.size())) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(FPaths[static_cast<size_t>(index.row())]);
    if (role == Qt::DecorationRole) return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return {};
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }

private:
  const std::vector<std::string>& FPaths;
};

// ---- the wait window

TScanWaitDialog::TScanWaitDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form23");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowModality(Qt::ApplicationModal);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  for (QLabel** label : {&FProcessed, &FFound, &FFile, &FPath}) {
    *label = new QLabel(this);
    (*label)->setMinimumWidth(360);
    layout->addWidget(*label);
  }
  FProcessed->setObjectName("Label1");
  FFound->setObjectName("Label2");
  FFile->setObjectName("Label3");
  FPath->setObjectName("Label4");
  auto* abort = new QPushButton(this);
  abort->setObjectName("Button1");
  layout->addWidget(abort, 0, Qt::AlignRight);
  const auto text = [parent](const char* name) {
    return QString::fromStdString(FormText(parent, InputListTexts(), name, TFormTextKind::Text));
  };
  setWindowTitle(text("ScanWaitText"));
  abort->setText(text("ScanAbortText"));
  connect(abort, &QPushButton::clicked, this, &TScanWaitDialog::AbortRequested);
  ShowStatus(0, 0, {}, {});
}

void TScanWaitDialog::ShowStatus(uint32_t processed, uint32_t found, const std::string& file, const std::string& path) {
  const auto text = [this](const char* name) {
    return QString::fromStdString(FormText(parentWidget(), InputListTexts(), name, TFormTextKind::Text));
  };
  const QString files = " " + text("ScanFilesWord");
  FProcessed->setText(text("ScanProcessedText") + QString::number(processed) + files);
  FFound->setText(text("ScanFoundText") + QString::number(found) + files);
  FFile->setText(text("ScanCurrentFileText") + QString::fromStdString(file));
  FPath->setText(text("ScanPathText") + QString::fromStdString(path));
}

// ---- the list

TInputListPanel::TInputListPanel(QWidget* parent, TWindowServices& services) : QWidget(parent), FServices(services) {
  setObjectName("Form19");
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  QGroupBox* files = NamedGroup("GroupBox1", DesignCaption(InputListTexts(), "GroupBox1"), false, this);
  auto* filesLayout = new QVBoxLayout(files);
  auto* tools = new QToolBar(files);
  tools->setObjectName("SpTBXToolbar1");
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* load = tools->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), DesignCaption(InputListTexts(), "Open"));
  load->setObjectName("Open");
  load->setToolTip(QString::fromStdString(InputListTexts().DesignText("Open", TFormTextKind::Hint)));
  QAction* save = tools->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), {});
  save->setObjectName("Save");
  save->setToolTip(QString::fromStdString(InputListTexts().DesignText("Save", TFormTextKind::Hint)));
  filesLayout->addWidget(tools);
  FModel = new TPathListModel(this, FList.PathList);
  FView = new QListView(files);
  FView->setObjectName("ListView1");
  FView->setModel(FModel);
  FView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FView->setUniformItemSizes(true);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  filesLayout->addWidget(FView, 1);
  filesLayout->addWidget(NamedCheck("CheckBox3", DesignCaption(InputListTexts(), "CheckBox3"), files));
  layout->addWidget(files, 1);

  auto* buttons = new QGridLayout;
  const auto button = [&](const char* name, int row, int column) {
    auto* b = new QPushButton(DesignCaption(InputListTexts(), name), this);
    b->setObjectName(name);
    buttons->addWidget(b, row, column);
    return b;
  };
  QPushButton* convert = button("Button1", 0, 0);
  convert->setDefault(true);
  QPushButton* cancel = button("Button2", 0, 1);
  QPushButton* add = button("Button3", 1, 0);
  QPushButton* addAll = button("Button4", 1, 1);
  QPushButton* remove = button("Button5", 2, 0);
  QPushButton* removeAll = button("Button6", 2, 1);
  QPushButton* help = button("Button7", 3, 0);
  layout->addLayout(buttons);

  connect(convert, &QPushButton::clicked, this, [this] {
    if (!FList.PathList.empty() && OnConvert) OnConvert();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    Clear();
    if (OnCancel) OnCancel();
  });
  connect(add, &QPushButton::clicked, this, &TInputListPanel::Add);
  connect(addAll, &QPushButton::clicked, this, &TInputListPanel::AddAll);
  connect(remove, &QPushButton::clicked, this, &TInputListPanel::RemoveSelected);
  connect(removeAll, &QPushButton::clicked, this, &TInputListPanel::Clear);
  connect(help, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(load, &QAction::triggered, this, &TInputListPanel::LoadList);
  connect(save, &QAction::triggered, this, &TInputListPanel::SaveList);
  connect(findChild<QCheckBox*>("CheckBox3"), &QCheckBox::toggled, this, [](bool on) {
    TFormValues values = FileListSettings();
    values.RestoreFromSettings();
    values.SetBool("CheckBox3_Checked", on);
    values.StoreToSettings();
  });
  connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (index.isValid() && OnPreview) OnPreview(FList.PathList[static_cast<size_t>(index.row())]);
  });
  // A double click opens the file where the desktop opens it, for files
  // whose content is a recognised picture only: an input list may hold any
  // file, and the desktop's default action for an unknown one may run it.
  connect(FView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const std::string path = FList.PathList[static_cast<size_t>(index.row())];
    if (BatchDetectFileType(path) != 0) FServices.OpenInShell(path);
  });
}

void TInputListPanel::Restore() {
  TFormValues values = FileListSettings();
  values.RestoreFromSettings();
  findChild<QCheckBox*>("CheckBox3")->setChecked(values.Bool("CheckBox3_Checked"));
}

void TInputListPanel::SetPaths(std::vector<std::string> paths) {
  FList.PathList = std::move(paths);
  Changed();
}

void TInputListPanel::Changed() {
  FModel->Reset();
  const QString title = QString::fromStdString(FormText(this, InputListTexts(), "ScanFilesText", TFormTextKind::Text)) +
                        QString::number(FList.PathList.size());
  findChild<QGroupBox*>("GroupBox1")->setTitle(title);
  FView->setAccessibleName(title);  // the list reads as its heading
  // The save button shows only a picture: it reads as its hint.
  auto* save = findChild<QAction*>("Save");
  if (QWidget* button = findChild<QToolBar*>("SpTBXToolbar1")->widgetForAction(save))
    button->setAccessibleName(save->toolTip());
}

void TInputListPanel::SetLanguage(const std::string& language) {
  ApplyFormTexts(this, InputListTexts(), language);
  Changed();
}

void TInputListPanel::showEvent(QShowEvent* event) {
  ApplyStoredFormLanguage(this, InputListTexts());
  Changed();
  QWidget::showEvent(event);
}

void TInputListPanel::Add() {
  if (!CurrentFolder || !SelectedFiles) return;
  const std::vector<std::string> selected = SelectedFiles();
  std::vector<std::string> names;
  for (const std::string& path : selected)
    names.push_back(selected.size() < 2 ? path : QFileInfo(QString::fromStdString(path)).fileName().toStdString());
  FList.Add(CurrentFolder(), names);
  Changed();
}

void TInputListPanel::AddAll() {
  if (!CurrentFolder || !TypePosition) return;
  const std::string folder = CurrentFolder();
  const int position = TypePosition();
  TRecurseDir scanner;
  if (!findChild<QCheckBox*>("CheckBox3")->isChecked()) {
    FList.AddAll(folder, position, false, scanner);
    Changed();
    return;
  }
  // The scan runs on a worker; the wait window shows its state and stops it.
  TScanWaitDialog wait(this);
  scanner.SetStatusEvery(100);
  scanner.OnStatus = [&wait](uint32_t processed, uint32_t found, const TSearchRec& entry, const std::string& path) {
    QMetaObject::invokeMethod(
        &wait, [&wait, processed, found, file = entry.Name, path] { wait.ShowStatus(processed, found, file, path); },
        Qt::QueuedConnection);
  };
  connect(&wait, &TScanWaitDialog::AbortRequested, this, [&scanner] { scanner.Stop(); });
  wait.show();
  QEventLoop loop;
  TBatchInputList found;
  std::thread worker([&] {
    found.AddAll(folder, position, true, scanner);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QCoreApplication::removePostedEvents(&wait);
  wait.close();
  FList.PathList.insert(FList.PathList.end(), found.PathList.begin(), found.PathList.end());
  Changed();
}

void TInputListPanel::RemoveSelected() {
  std::vector<size_t> rows;
  for (const QModelIndex& index : FView->selectionModel()->selectedIndexes()) rows.push_back(static_cast<size_t>(index.row()));
  FList.Remove(rows);
  Changed();
}

void TInputListPanel::Clear() {
  FList.Clear();
  Changed();
}

bool TInputListPanel::LoadList() {
  const std::string name = FServices.OpenFileName(this, FormText(this, InputListTexts(), "Open", TFormTextKind::Hint),
                                                  "(*.txt) Text Files (*.txt);;(*.*) All Files (*)");
  if (name.empty()) return true;
  const bool read = FList.LoadFromFile(name);
  Changed();
  if (!read) FServices.Message(this, FileFailureMessage(false, name));
  return read;
}

bool TInputListPanel::SaveList() {
  const std::string name =
      FServices.SaveFileName(this, FormText(this, InputListTexts(), "Save", TFormTextKind::Hint), "(*.txt) Text - Files (*.txt)");
  if (name.empty()) return true;
  if (!FList.SaveToFile(name).empty()) return true;
  FServices.Message(this, FileFailureMessage(true, name));
  return false;
}

void TInputListPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TInputListPanel::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  FList.AddDropped(paths);
  Changed();
  event->acceptProposedAction();
}

#include "moc_inputlistpanel.cpp"
