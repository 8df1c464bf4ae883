#pragma once
// "Options" ("Form2"): the program's settings (section "options"): window
// colours and the main window's view, the open and save dialogs, the
// slideshow, the input formats the loaders read, zoom, tools, scanner and
// the rest; "Default", "OK", "Cancel". The main window applies what "OK"
// confirmed (TMainForm), the batch reads the input formats from the store.
#include <functional>

#include "app/batch/window/settingsdialog.h"

class TOptionsDialog : public TSettingsDialog {
  Q_OBJECT

public:
  TOptionsDialog(QWidget* parent, TWindowServices& services);
  // "How to convert PostScript ... files?" was clicked.
  std::function<void()> OnPostScriptHelp;
  // The texts of a language, also from the Language menu (English too).
  void SetLanguage(const std::string& language);
  // "Default".
  void SetDefaults();
  // The magic wand's selection mode (0 inclusive, 1 exclusive, 2 global),
  // not stored: it starts inclusive with every run of the program.
  int SelectionMode() const;
  // The link to the PostScript help is shown only when PostScript input is
  // not available.
  void ShowPostScriptHelp(bool show);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
