#include "app/batch/window/settingsdialog.h"

#include <QHBoxLayout>
#include <QPushButton>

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
  FBottomLayout->addWidget(button);
  return button;
}

void TSettingsDialog::Restore() {
  FValues.RestoreFromSettings();
  ShowFormValues(this, FValues);
}

bool TSettingsDialog::Store() {
  TakeFormValues(this, FValues);
  return FValues.StoreToSettings();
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
  PaintFormColours(this, FBottom);
  QDialog::showEvent(event);
}
