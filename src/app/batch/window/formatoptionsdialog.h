#pragma once
// "Output format options" ("Form7"): the writers' options of ten output
// families on ten tabs (section "format_options"), for the batch's output
// type and for the main window's single-image conversion. The JPEG quality
// and smoothing and the JPEG 2000 rate are a slider and an edit that follow
// each other; the TIFF colours follow the photometric and back.
#include "app/batch/window/settingsdialog.h"

class QTabWidget;

class TFormatOptionsDialog : public TSettingsDialog {
  Q_OBJECT

public:
  TFormatOptionsDialog(QWidget* parent, TWindowServices& services);
  QTabWidget& Pages() const { return *FPages; }
  // Every tab visible; tab (when not -1) chosen and captioned.
  void ShowPage(int tab, const std::string& caption);
  // "&Default".
  void SetDefaults();

private:
  QTabWidget* FPages;
};
