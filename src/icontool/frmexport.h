#pragma once
// The export dialog: output type, icon sizes or width and height,
// transparency with its fill colour, save folder, a preview of the first
// item; its choices are kept in Options.ini (section "EXPORT").
#include <QDialog>
#include <memory>
#include <string>

#include "icontool/exportengine.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;
class TFormShadow;
class TPerdixMessages;

class TFrmExport : public QDialog {
  Q_OBJECT
public:
  // optionsFile: where the choices are read and written.
  TFrmExport(const TPerdixMessages& messages, std::string optionsFile, QWidget* parent = nullptr);
  ~TFrmExport() override;

  void SetFirstItem(const std::string& fileName, int iconIndex);
  // The controls' choices.
  TExportChoices Choices() const;
  void SetChoices(const TExportChoices& choices);
  // The first failing check's notice, empty when all pass.
  QString CheckOk() const;
  // The preview of size entry sizeIndex (nothing for a negative one, or the
  // same one again unless forced).
  void ShowPreview(int sizeIndex, bool force);
  QImage PreviewImage() const { return FPreview; }
  // The output-type layout of the chosen type.
  void ApplyTypeLayout();
  void done(int result) override;

private:
  void OkClicked();
  void UpdatePreviewLabel();

  const TPerdixMessages& FMessages;
  std::string FOptionsFile;
  std::string FFirstFile;
  int FFirstIcon = 0;
  int FLastPreview = -1;
  uint32_t FFillColour = 0xFFFFFF;
  QImage FPreview;
  std::unique_ptr<TFormShadow> FShadow;
  QComboBox* FType = nullptr;
  QWidget* FSizePanel = nullptr;
  QWidget* FDimensionPanel = nullptr;
  QListWidget* FSizes = nullptr;
  QSpinBox* FWidth = nullptr;
  QSpinBox* FHeight = nullptr;
  QCheckBox* FTransparent = nullptr;
  QLabel* FFillLabel = nullptr;
  QPushButton* FFillSwatch = nullptr;
  QLabel* FPreviewView = nullptr;
  QLabel* FSampleLabel = nullptr;
  QLabel* FPathLabel = nullptr;
  QLineEdit* FPath = nullptr;
  QToolButton* FBrowse = nullptr;  // chooses the folder of FPath
};

// Runs the dialog with the title; true and the choices when it ends with OK.
bool ShowExportDialog(const QString& title, const std::string& firstFile, int firstIconIndex,
                      const TPerdixMessages& messages, const std::string& languageFile, TExportChoices& choices,
                      QWidget* owner = nullptr);
