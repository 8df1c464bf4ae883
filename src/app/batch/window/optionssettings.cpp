#include "app/batch/window/optionssettings.h"

#include "app/batch/batchsettings.h"

void OptionsFormDefault(TFormValues& options) {
  int32_t pages[3];
  const char* const pageKeys[3] = {"RzPageControl1_TabIndex", "RzPageControl2_TabIndex", "RzPageControl3_TabIndex"};
  for (int i = 0; i < 3; ++i) pages[i] = options.Int(pageKeys[i]);
  InputOptionsDefault(options);  // the same "Default" for the whole section
  for (int i = 0; i < 3; ++i) options.SetInt(pageKeys[i], pages[i]);
}

TWindowColours StoredWindowColours() {
  TFormValues options = OptionsFormSettings();
  options.RestoreFromSettings();
  return {static_cast<TColor>(options.Int("wtop_SelectedColor")), static_cast<TColor>(options.Int("wbottom_SelectedColor"))};
}
