#pragma once
// The stored settings of a batch conversion, by the names of the controls
// that show them (see platform/formstorage.h), with their defaults, the
// "Default" and "Reset all" rules and the ".mvn" settings files:
//   "batch_bottom"      the output panel: type, folders, names, overwrite, date;
//   "rename"            the rename counters and cuts;
//   "format_options"    the writers' options per output type;
//   "advanced_options"  the transform chain, page modes, deletion, resolution;
//   "options"           the input-format settings the loader reads;
//   "file_list"         "Include sub-folders" of the input list.
// A run takes one snapshot of all of them (TBatchSettings).
#include <string>

#include "platform/formstorage.h"

class TIniFile;

TFormValues OutputPanelSettings();
TFormValues RenameSettings();
TFormValues FormatOptionsSettings();
TFormValues AdvancedOptionsSettings();
TFormValues InputOptionsSettings();
// The whole "options" section as the Options form stores it (the part above
// is taken from it).
TFormValues OptionsFormSettings();
TFormValues FileListSettings();

// "Default" of the format options: the writers' defaults (PS/PDF compression
// "RLE"); "Use actual size" and the colour dialog are left as they are.
void FormatOptionsDefault(TFormValues& format);
// "Reset all" of the advanced options: every step off with its defaults;
// the active page, the picture dialog and the colour dialog are kept.
void AdvancedOptionsResetAll(TFormValues& advanced);
// "Default" of the input-format options (Photo CD at "4 Base").
void InputOptionsDefault(TFormValues& options);

// Advanced options files: the name gets ".mvn" when it has no extension;
// saving keeps what else the file holds. Returns the name written, "" when
// it could not be written. Loading takes what the file holds and leaves the
// rest; false when it cannot be read.
std::string SaveAdvancedOptionsFile(const TFormValues& advanced, const std::string& fileName);
bool LoadAdvancedOptionsFile(TFormValues& advanced, const std::string& fileName);

// One entry of the output-type list of the batch panel.
struct TBatchOutputType {
  const char* Extension;  // with its dot
  const char* Item;       // the list's text
  int OptionsTab;         // page of the format options, -1: no options
  const char* TabCaption;
};
constexpr int BatchOutputTypeCount = 44;
extern const TBatchOutputType BatchOutputTypes[BatchOutputTypeCount];
constexpr int BatchOutputPDF = 22;

// All settings of one run.
struct TBatchSettings {
  TFormValues Panel = OutputPanelSettings();
  TFormValues Rename = RenameSettings();
  TFormValues Format = FormatOptionsSettings();
  TFormValues Advanced = AdvancedOptionsSettings();
  TFormValues Options = InputOptionsSettings();

  void Restore(const TIniFile& ini);
  void Store(TIniFile& ini) const;
  // From and to the settings store.
  void RestoreFromSettings();
  bool StoreToSettings() const;

  // The chosen output type's index (0 when out of range) and extension.
  int OutputTypeIndex() const;
  std::string OutputExtension() const;
  bool UseAdvanced() const { return Panel.Bool("CheckBox1_Checked"); }
};
