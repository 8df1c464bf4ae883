#pragma once
// "Advanced options: set for all images" ("Form13"): every step of the
// batch's transform chain on seven pages, the page modes of multi-page
// inputs, the deletion of the inputs and the resolution (section
// "advanced_options"); "Reset all", and ".mvn" settings files. The text
// watermark's font is chosen here and kept while the program runs.
#include "app/batch/transformchain.h"
#include "app/batch/window/settingsdialog.h"

class QLabel;
class QTabWidget;

class TAdvancedOptionsDialog : public TSettingsDialog {
  Q_OBJECT

public:
  TAdvancedOptionsDialog(QWidget* parent, TWindowServices& services);
  QTabWidget& Pages() const { return *FPages; }
  // The text watermark's font ("Label6"'s).
  TWatermarkFont WatermarkFont() const;
  // The texts of a language, also from the Language menu (English too).
  void SetLanguage(const std::string& language);

  // The buttons' commands.
  void ResetAll();
  // False when the file could not be written or read.
  bool SaveToFile();
  bool LoadFromFile();
  void ShowVariables();
  void ChooseFont();

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The canvas step's position buttons, which show arrows, read as their places.
  void NameAnchors(const std::string& language);

  QTabWidget* FPages;
  QLabel* FFontLabel;  // "Label6": its font is the watermark's
};
