#include "app/batch/window/outputpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "app/batch/batchsettings.h"
#include "app/batch/window/advanceddialog.h"
#include "app/batch/window/formatoptionsdialog.h"
#include "app/batch/window/formwidgets.h"
#include "app/batch/window/renamedialog.h"
#include "app/batch/window/windowservices.h"
#include "app/mainwindow/preview.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"

namespace {

QString Caption(const char* name) { return DesignCaption(OutputPanelTexts(), name); }

QToolButton* ToolButton(const char* name, const QString& text) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(QString::fromStdString(OutputPanelTexts().DesignText(name, TFormTextKind::Hint)));
  return button;
}

QLineEdit* Line(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  return edit;
}

}  // namespace

TOutputPanel::TOutputPanel(QWidget* parent, TAdvancedOptionsDialog& advanced, TWindowServices& services)
    : QWidget(parent), FValues(OutputPanelSettings()), FAdvanced(advanced), FServices(services) {
  setObjectName("Form11");
  auto* grid = new QGridLayout(this);

  QGroupBox* format = NamedGroup("GroupBox1", Caption("GroupBox1"));
  auto* formatGrid = new QGridLayout(format);
  auto* types = new QComboBox;
  types->setObjectName("combobox2");
  for (const TBatchOutputType& type : BatchOutputTypes) types->addItem(type.Item);
  types->setCurrentIndex(0);
  formatGrid->addWidget(types, 0, 0);
  auto* formatOptions = new QPushButton(Caption("Button2"));
  formatOptions->setObjectName("Button2");
  formatGrid->addWidget(formatOptions, 0, 1);
  grid->addWidget(format, 0, 0);

  QGroupBox* advancedBox = NamedGroup("GroupBox4", Caption("GroupBox4"));
  auto* advancedGrid = new QGridLayout(advancedBox);
  advancedGrid->addWidget(NamedCheck("CheckBox1", Caption("CheckBox1")), 0, 0);
  auto* advancedOptions = new QPushButton(Caption("Button1"));
  advancedOptions->setObjectName("Button1");
  advancedGrid->addWidget(advancedOptions, 0, 1);
  grid->addWidget(advancedBox, 1, 0);

  QGroupBox* folder = NamedGroup("GroupBox2", Caption("GroupBox2"));
  auto* folderGrid = new QGridLayout(folder);
  folderGrid->addWidget(NamedCheck("CheckBox3", Caption("CheckBox3")), 0, 0, 1, 3);
  folderGrid->addWidget(Line("DirectoryEdit1"), 1, 0);
  QToolButton* browse = ToolButton("TBXItem2", "...");
  QToolButton* current = ToolButton("TBXItem1", ".");
  folderGrid->addWidget(browse, 1, 1);
  folderGrid->addWidget(current, 1, 2);
  folderGrid->addWidget(NamedCheck("fstructure", Caption("fstructure")), 2, 0, 1, 3);
  QGroupBox* root = NamedGroup("fstructure2", "");
  auto* rootGrid = new QGridLayout(root);
  rootGrid->addWidget(NamedLabel("Label3", Caption("Label3")), 0, 0, 1, 2);
  rootGrid->addWidget(Line("DirectoryEdit2"), 1, 0);
  QToolButton* browseRoot = ToolButton("TBXItem3", "...");
  rootGrid->addWidget(browseRoot, 1, 1);
  folderGrid->addWidget(root, 3, 0, 1, 3);
  grid->addWidget(folder, 0, 1, 2, 1);

  QGroupBox* names = NamedGroup("XPGroupBox2", Caption("XPGroupBox2"));
  auto* namesGrid = new QGridLayout(names);
  namesGrid->addWidget(NamedCheck("Rename", Caption("Rename")), 0, 0);
  QGroupBox* patternBox = NamedGroup("Rename2", "");
  auto* patternGrid = new QGridLayout(patternBox);
  patternGrid->addWidget(NamedLabel("Label4", Caption("Label4")), 0, 0);
  QLineEdit* pattern = Line("newname");
  pattern->setMinimumWidth(120);
  patternGrid->addWidget(pattern, 0, 1);
  auto* renameSettings = new QPushButton("?");
  renameSettings->setObjectName("Button4");
  patternGrid->addWidget(renameSettings, 0, 2);
  namesGrid->addWidget(patternBox, 1, 0);
  namesGrid->addWidget(NamedCheck("ChangeCase", Caption("ChangeCase")), 2, 0);
  QGroupBox* caseBox = NamedGroup("ChangeCase2", "");
  auto* caseGrid = new QGridLayout(caseBox);
  for (const char* name : {"case1", "case2"}) {
    auto* button = new QRadioButton(Caption(name));
    button->setObjectName(name);
    caseGrid->addWidget(button, 0, name[4] - '1');
  }
  caseGrid->addWidget(NamedCheck("caseext", Caption("caseext")), 1, 0, 1, 2);
  namesGrid->addWidget(caseBox, 3, 0);
  grid->addWidget(names, 0, 2, 2, 1);

  grid->addWidget(NamedCheck("overwrite", Caption("overwrite")), 2, 0);
  grid->addWidget(NamedCheck("keepdatetime", Caption("keepdatetime")), 2, 1);

  QGroupBox* preview = NamedGroup("GroupBox3", "");
  auto* previewGrid = new QGridLayout(preview);
  previewGrid->addWidget(NamedCheck("CheckBox2", Caption("CheckBox2")), 0, 0);
  FPreview = new TIEImageView(preview);
  FPreview->setObjectName("mainpct");
  FPreview->setFixedSize(87, 105);
  FPreview->SetAutoShrink(true);
  const QColor face = palette().color(QPalette::Window);
  FPreview->SetBackground(static_cast<TColor>(face.red() | face.green() << 8 | face.blue() << 16));
  previewGrid->addWidget(FPreview, 1, 0);
  grid->addWidget(preview, 0, 3, 3, 1);

  // The rules of the clicks; a new output type is stored at once.
  const auto rule = [this](const char* name) {
    return [this, name] {
      TWidgetControls controls(this);
      OutputPanelClick(controls, name);
    };
  };
  for (const char* name : {"CheckBox1", "overwrite", "keepdatetime", "CheckBox3", "fstructure", "Rename", "ChangeCase"})
    connect(findChild<QCheckBox*>(name), &QCheckBox::toggled, this, rule(name));
  connect(types, &QComboBox::activated, this, [this, rule] {
    rule("combobox2")();
    Store();
  });
  connect(findChild<QCheckBox*>("CheckBox2"), &QCheckBox::toggled, this, [this] { FPreview->Clear(); });
  connect(formatOptions, &QPushButton::clicked, this, &TOutputPanel::FormatOptions);
  connect(advancedOptions, &QPushButton::clicked, this, &TOutputPanel::AdvancedOptions);
  connect(renameSettings, &QPushButton::clicked, this, &TOutputPanel::RenameSettings);
  connect(current, &QToolButton::clicked, this, [this] {
    if (CurrentFolder) findChild<QLineEdit*>("DirectoryEdit1")->setText(QString::fromStdString(CurrentFolder()));
  });
  connect(browse, &QToolButton::clicked, this, [this] { BrowseFolder("DirectoryEdit1"); });
  connect(browseRoot, &QToolButton::clicked, this, [this] { BrowseFolder("DirectoryEdit2"); });
  ShowFormValues(this, FValues);
  NameControls();
}

void TOutputPanel::Restore() {
  FValues.RestoreFromSettings();
  ShowFormValues(this, FValues);
}

bool TOutputPanel::Store() {
  TakeFormValues(this, FValues);
  return FValues.StoreToSettings();
}

TFormValues TOutputPanel::Current() {
  TFormValues values = FValues;
  TakeFormValues(this, values);
  return values;
}

void TOutputPanel::SetLanguage(const std::string& language) {
  ApplyFormTexts(this, OutputPanelTexts(), language);
  FLanguage = language;
  NameControls();
}

void TOutputPanel::showEvent(QShowEvent* event) {
  ApplyStoredFormLanguage(this, OutputPanelTexts());
  if (const std::string stored = ReadUiLanguage(); stored == LangGerman || stored == LangRussian) FLanguage = stored;
  NameControls();
  QWidget::showEvent(event);
}

// Controls without a caption of their own read as the caption beside them
// (the tool buttons as their hints, "?" as the dialog it opens).
void TOutputPanel::NameControls() {
  NameByCaptions(this, OutputPanelTexts(), {{"DirectoryEdit1", "GroupBox2"}, {"DirectoryEdit2", "Label3"}, {"newname", "Label4"}});
  for (const char* button : {"TBXItem1", "TBXItem2", "TBXItem3"})
    findChild<QWidget*>(button)->setAccessibleName(
        QString::fromStdString(FormText(this, OutputPanelTexts(), button, TFormTextKind::Hint)));
  FPreview->setAccessibleName(QString::fromStdString(FormText(this, OutputPanelTexts(), "PreviewName", TFormTextKind::Text)));
  findChild<QWidget*>("Button4")->setAccessibleName(
      QString::fromStdString(RenameSettingsTexts().Text("Form28", FLanguage)));
}

TOutputPanel::~TOutputPanel() {
  if (FPreviewWorker.valid()) FPreviewWorker.wait();
}

void TOutputPanel::ShowPreview(const std::string& fileName) {
  if (!findChild<QCheckBox*>("CheckBox2")->isChecked()) return;
  const QFileInfo file(QString::fromStdString(fileName));
  if (!file.isFile() || file.size() < 1) return;
  FPendingPreview = fileName;
  if (!FPreviewWorker.valid()) StartPreview();
}

void TOutputPanel::StartPreview() {
  const std::string fileName = *FPendingPreview;
  FPendingPreview.reset();
  FPreviewWorker = std::async(std::launch::async, [this, fileName] {
    auto picture = std::make_shared<TIEBitmap>();
    TPreviewInfo info;
    const bool loaded = LoadPreview(true, fileName, *picture, info);
    QMetaObject::invokeMethod(this, [this, loaded, picture] { PreviewLoaded(loaded, picture); }, Qt::QueuedConnection);
  });
}

void TOutputPanel::PreviewLoaded(bool loaded, const std::shared_ptr<TIEBitmap>& picture) {
  FPreviewWorker.get();
  if (FPendingPreview) {  // a later one was asked for meanwhile
    StartPreview();
    return;
  }
  if (loaded && findChild<QCheckBox*>("CheckBox2")->isChecked()) {
    FPreview->Assign(*picture);
    FPreview->Update();
  }
  emit PreviewDone();
}

void TOutputPanel::WaitForPreview() {
  if (!FPreviewWorker.valid()) return;
  QEventLoop loop;
  connect(this, &TOutputPanel::PreviewDone, &loop, &QEventLoop::quit);
  loop.exec();
}

void TOutputPanel::FormatOptions() {
  TFormatOptionsDialog dialog(this, FServices);
  const TOptionsPage page = OptionsPageOfOutputType(findChild<QComboBox*>("combobox2")->currentIndex());
  dialog.ShowPage(page.Tab, page.Caption);
  FServices.Run(dialog);
}

void TOutputPanel::AdvancedOptions() {
  FAdvanced.Restore();
  FServices.Run(FAdvanced);
}

void TOutputPanel::RenameSettings() {
  TRenameDialog dialog(this, FServices);
  FServices.Run(dialog);
}

void TOutputPanel::BrowseFolder(const char* editName) {
  QLineEdit* edit = findChild<QLineEdit*>(editName);
  const std::string folder = FServices.ChooseFolder(
      this, FormText(this, OutputPanelTexts(), "ElFolderDialog1", TFormTextKind::Title),
      FormText(this, OutputPanelTexts(), "ElFolderDialog1", TFormTextKind::FolderLabel), edit->text().toStdString());
  if (!folder.empty()) edit->setText(QString::fromStdString(folder));
}

#include "moc_outputpanel.cpp"
