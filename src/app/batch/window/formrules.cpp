#include "app/batch/window/formrules.h"

#include <initializer_list>

#include "app/batch/batchsettings.h"

namespace {

void Enable(TControls& c, std::initializer_list<const char*> names, bool on) {
  for (const char* name : names) c.SetEnabled(name, on);
}

void Uncheck(TControls& c, std::initializer_list<const char*> names) {
  for (const char* name : names) c.SetChecked(name, false);
}

// The TIFF colours and photometric items.
enum { kBits1 = 0, kBits4 = 1, kBits8 = 2, kBits24 = 4 };
enum { kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kPalette = 3, kMask = 4 };

}  // namespace

void OutputPanelClick(TControls& c, const std::string& control) {
  if (control == "CheckBox1" || control == "overwrite" || control == "keepdatetime") {
    c.SetEnabled("Button1", c.Checked("CheckBox1"));
  } else if (control == "CheckBox3") {
    const bool own = !c.Checked("CheckBox3");
    Enable(c, {"DirectoryEdit1", "fstructure", "TBXItem1", "TBXItem2"}, own);
    if (c.Checked("fstructure")) Enable(c, {"DirectoryEdit2", "Label3", "TBXItem3", "fstructure2"}, own);
  } else if (control == "fstructure") {
    Enable(c, {"Label3", "DirectoryEdit2", "TBXItem3", "fstructure2"}, c.Checked("fstructure"));
  } else if (control == "Rename") {
    Enable(c, {"Label4", "newname", "Button4"}, c.Checked("Rename"));
  } else if (control == "ChangeCase") {
    Enable(c, {"case1", "case2", "caseext"}, c.Checked("ChangeCase"));
  } else if (control == "combobox2") {
    const int type = c.ItemIndex("combobox2");
    c.SetEnabled("Button2", type >= 0 && type < BatchOutputTypeCount && BatchOutputTypes[type].OptionsTab >= 0);
  }
}

void FormatOptionsClick(TControls& c, const std::string& control) {
  if (control == "TIFFPho") {
    const int photometric = c.ItemIndex("TIFFPho");
    if (photometric == kWhiteIsZero || photometric == kBlackIsZero) {
      if (c.ItemIndex("TIFFCol") > kBits1) c.SetItemIndex("TIFFCol", kBits8);
    } else if (photometric == kPalette) {
      c.SetItemIndex("TIFFCol", kBits8);
    } else if (photometric != kMask) {
      c.SetItemIndex("TIFFCol", kBits24);
    }
  } else if (control == "TIFFCol") {
    const int colours = c.ItemIndex("TIFFCol"), photometric = c.ItemIndex("TIFFPho");
    if (colours == kBits1) {
      if (photometric > kBlackIsZero) c.SetItemIndex("TIFFPho", kBlackIsZero);
    } else if (colours == kBits4) {
      c.SetItemIndex("TIFFPho", kPalette);
    } else if (colours == kBits8) {
      if (photometric == kRGB || photometric > kPalette) c.SetItemIndex("TIFFPho", kPalette);
    }
  } else if (control == "pdf_actsize") {
    Enable(c, {"Label26", "Label9", "Edit20", "Edit21", "UpDown15", "UpDown16"}, !c.Checked("pdf_actsize"));
  } else if (control == "pdf_customsize") {
    c.SetEnabled("pdf_papersize", !c.Checked("pdf_customsize"));
  }
}

TOptionsPage OptionsPageOfOutputType(int outputType) {
  if (outputType < 0 || outputType >= BatchOutputTypeCount || BatchOutputTypes[outputType].OptionsTab < 0) return {};
  return {BatchOutputTypes[outputType].OptionsTab, BatchOutputTypes[outputType].TabCaption};
}

// The save dialog lists the batch's output types in the same order.
TOptionsPage OptionsPageOfSavePosition(int position) { return OptionsPageOfOutputType(position - 1); }

void AdvancedOptionsClick(TControls& c, const std::string& control) {
  if (control == "ElGroupBox2" || control == "ElGroupBox3") {
    Uncheck(c, {"ElGroupBox1", "ElGroupBox4", "ElGroupBox5"});
  } else if (control == "ElGroupBox4" || control == "ElGroupBox5") {
    Uncheck(c, {"ElGroupBox1", "ElGroupBox2", "ElGroupBox3"});
  } else {
    Uncheck(c, {"ElGroupBox2", "ElGroupBox3", "ElGroupBox4", "ElGroupBox5"});
  }
}
