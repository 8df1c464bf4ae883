#pragma once
// A dialog whose controls show one section of stored settings: restored
// into the controls before it is shown, stored from them by "OK", restored
// again by "Cancel" (so nothing of an abandoned edit survives). When shown
// it takes the stored language (German, Russian) and the Options' colours.
#include <QDialog>

#include "app/batch/window/formtexts.h"
#include "platform/formstorage.h"

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TWindowServices;

class TSettingsDialog : public QDialog {
  Q_OBJECT

public:
  TSettingsDialog(QWidget* parent, const QString& name, TFormValues values, const TFormTexts& texts,
                  TWindowServices& services);

  // The values as last restored or stored.
  const TFormValues& Values() const { return FValues; }
  // The stored section into the controls.
  void Restore();
  // The controls into the stored section; false when it cannot be written.
  bool Store();
  // What the controls show now, as values (nothing is stored).
  TFormValues Current();
  // The values put into the controls (nothing is stored).
  void Show(const TFormValues& values);
  const TFormTexts& Texts() const { return FTexts; }

  void accept() override;  // "OK"
  void reject() override;  // "Cancel"

protected:
  void showEvent(QShowEvent* event) override;
  // The bottom panel "RzPanel1" with its buttons, for the form's layout.
  QWidget* BottomPanel() const { return FBottom; }
  QHBoxLayout* BottomLayout() const { return FBottomLayout; }
  // A named button of the bottom panel with its design caption and hint.
  QPushButton* AddBottomButton(const char* name);
  // "OK" (the default button) and "Cancel" of the bottom panel.
  void AddOkCancel(const char* ok, const char* cancel);
  // The design caption of a component, for building controls.
  QString Caption(const std::string& component) const;
  // Controls named by their component, with their design captions; an edit
  // of an up-down with the range of the stored values.
  QLabel* Label(const char* name) const;
  QCheckBox* Check(const char* name) const;
  QGroupBox* Group(const char* name, bool checkable = false) const;
  QRadioButton* Radio(const char* name) const;
  QLineEdit* Line(const char* name) const;
  QSpinBox* Spin(const char* edit, int step = 4) const;
  TWindowServices& Services() const { return FServices; }

  TFormValues FValues;

private:
  const TFormTexts& FTexts;
  TWindowServices& FServices;
  QWidget* FBottom;
  QHBoxLayout* FBottomLayout;
};
