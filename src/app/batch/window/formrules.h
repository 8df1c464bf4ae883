#pragma once
// The rules of the batch forms' controls, without widgets: which controls a
// click enables, checks or changes. They act on controls by their component
// names through TControls, which the widgets implement (formwidgets.h) and
// tests may fake.
#include <string>

class TControls {
public:
  virtual ~TControls() = default;
  virtual bool Checked(const std::string& name) const = 0;
  virtual void SetChecked(const std::string& name, bool on) = 0;
  virtual void SetEnabled(const std::string& name, bool on) = 0;
  virtual int ItemIndex(const std::string& name) const = 0;
  virtual void SetItemIndex(const std::string& name, int index) = 0;
};

// The output panel after a click on control: "CheckBox1" (also "overwrite"
// and "keepdatetime"), "CheckBox3", "fstructure", "Rename", "ChangeCase",
// or "combobox2" (a new output type: its "Options..." button).
void OutputPanelClick(TControls& controls, const std::string& control);

// The per-format options after a click on "TIFFCom", "TIFFPho" or "TIFFCol"
// (the colours and the photometric follow each other), "pdf_actsize" or
// "pdf_customsize" (the size controls).
void FormatOptionsClick(TControls& controls, const std::string& control);

// The options page of a batch output type (0 to 43) and the caption its tab
// takes; -1 when the type has none.
struct TOptionsPage {
  int Tab = -1;
  std::string Caption;
};
TOptionsPage OptionsPageOfOutputType(int outputType);
// The same for a position (1 to 44) of the main window's save dialog.
TOptionsPage OptionsPageOfSavePosition(int position);

// The advanced options after a click on a step's check box (component name):
// "Resize" and the other steps uncheck the four conditional resizes; a
// conditional resize unchecks the plain one and the other pair.
void AdvancedOptionsClick(TControls& controls, const std::string& control);
