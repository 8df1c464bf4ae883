#include "app/batch/window/settingsdialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/batch/window/formwidgets.h"

TSettingsDialog::TSettingsDialog(QWidget* parent, const QString& name, TFormValues values, const TFormTexts& texts,
                                 TWindowServices& services)
    : QDialog(parent), FValues(std::move(values)), FTexts(texts), FServices(services) {
  setObjectName(name);
  setWindowTitle(Caption(name.toStdString()));
  FBottom = new QWidget(this);
  FBottom->setObjectName("RzPanel1");
  FBottomLayout = new QHBoxLayout(FBottom);
  FBottomLayout->addStretch();
}

QString TSettingsDialog::Caption(const std::string& component) const { return DesignCaption(FTexts, component); }

QPushButton* TSettingsDialog::AddBottomButton(const char* name) {
  auto* button = new QPushButton(Caption(name), FBottom);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setToolTip(QString::fromStdString(FTexts.DesignText(name, TFormTextKind::Hint)));
  FBottomLayout->addWidget(button);
  return button;
}

void TSettingsDialog::AddOkCancel(const char* ok, const char* cancel) {
  QPushButton* confirm = AddBottomButton(ok);
  confirm->setDefault(true);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  connect(AddBottomButton(cancel), &QPushButton::clicked, this, &QDialog::reject);
}

QLabel* TSettingsDialog::Label(const char* name) const { return NamedLabel(name, Caption(name)); }
QCheckBox* TSettingsDialog::Check(const char* name) const { return NamedCheck(name, Caption(name)); }
QGroupBox* TSettingsDialog::Group(const char* name, bool checkable) const {
  return NamedGroup(name, Caption(name), checkable);
}

QRadioButton* TSettingsDialog::Radio(const char* name) const {
  auto* button = new QRadioButton(Caption(name));
  button->setObjectName(name);
  return button;
}

QLineEdit* TSettingsDialog::Line(const char* name) const {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  return edit;
}

QSpinBox* TSettingsDialog::Spin(const char* edit, int step) const { return UpDownEdit(FValues, edit, step); }

void TSettingsDialog::Restore() {
  FValues.RestoreFromSettings();
  ShowFormValues(this, FValues);
}

bool TSettingsDialog::Store() {
  TakeFormValues(this, FValues);
  const bool stored = FValues.StoreToSettings();
  if (stored && FValues.Has("wtop_SelectedColor")) WindowColoursStored();  // the Options' own
  return stored;
}

TFormValues TSettingsDialog::Current() {
  TFormValues values = FValues;
  TakeFormValues(this, values);
  return values;
}

void TSettingsDialog::Show(const TFormValues& values) { ShowFormValues(this, values); }

void TSettingsDialog::accept() {
  Store();
  QDialog::accept();
}

void TSettingsDialog::reject() {
  Restore();
  QDialog::reject();
}

void TSettingsDialog::showEvent(QShowEvent* event) {
  ApplyStoredFormLanguage(this, FTexts);
  NameByNeighbours(this);  // English too: the design texts
  PaintFormColours(this, FBottom);
  QDialog::showEvent(event);
}

#include "moc_settingsdialog.cpp"
