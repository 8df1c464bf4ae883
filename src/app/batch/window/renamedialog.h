#pragma once
// "Rename settings" ("Form28"): the counter of "#" (start, increment,
// leading zeros) and the characters "$" cuts from the old name (section
// "rename").
#include "app/batch/window/settingsdialog.h"

class TRenameDialog : public TSettingsDialog {
  Q_OBJECT

public:
  TRenameDialog(QWidget* parent, TWindowServices& services);
};
