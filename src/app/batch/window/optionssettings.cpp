#include "app/batch/window/optionssettings.h"

#include "app/batch/batchsettings.h"

namespace {

constexpr TFormPropertyKind kBool = TFormPropertyKind::Bool, kInt = TFormPropertyKind::Int,
                            kText = TFormPropertyKind::Text;

// In the order the form stores them.
const std::vector<TFormProperty> kOptions = {
    {"CheckBox1_Checked", kBool, "True"},   {"CheckBox10_Checked", kBool, "True"},
    {"CheckBox11_Checked", kBool, "True"},  {"CheckBox12_Checked", kBool, "False"},
    {"CheckBox2_Checked", kBool, "True"},   {"CheckBox3_Checked", kBool, "True"},
    {"CheckBox30_Checked", kBool, "False"}, {"CheckBox31_Checked", kBool, "True"},
    {"CheckBox4_Checked", kBool, "False"},  {"CheckBox5_Checked", kBool, "False"},
    {"CheckBox6_Checked", kBool, "False"},  {"CheckBox7_Checked", kBool, "True"},
    {"CheckBox8_Checked", kBool, "True"},   {"CheckBox9_Checked", kBool, "False"},
    {"CMS_Checked", kBool, "False"},        {"delay_Text", kText, "5000"},
    {"dpixv_Text", kText, "300"},           {"dpiyv_Text", kText, "300"},
    {"duplex_Checked", kBool, "False"},     {"duration_Text", kText, "800"},
    {"Edit1_Text", kText, "10"},            {"Edit2_Text", kText, "100"},
    {"Edit4_Text", kText, "0"},             {"Edit7_Text", kText, "100"},
    {"ElCheckBox1_Checked", kBool, "False"}, {"ElColorCombo1_SelectedColor", kInt, "11250086"},
    {"ElColorCombo2_SelectedColor", kInt, "16777215"}, {"ElColorCombo3_SelectedColor", kInt, "16777215"},
    {"ElColorCombo4_SelectedColor", kInt, "16777215"}, {"maxfilter_Checked", kBool, "False"},
    {"penmode_Text", kText, "Copy"},        {"penstyle_Text", kText, "Solid"},
    {"penwidth_Text", kText, "1"},          {"RadioButton1_Checked", kBool, "True"},
    {"RadioButton14_Checked", kBool, "False"}, {"RadioButton15_Checked", kBool, "True"},
    {"RadioButton2_Checked", kBool, "False"}, {"RadioButton3_Checked", kBool, "True"},
    {"RadioButton4_Checked", kBool, "False"}, {"RadioGroup1_ItemIndex", kInt, "0"},
    {"RadioGroup4_ItemIndex", kInt, "0"},   {"PCDGroup_ItemIndex", kInt, "4"},
    {"SaveToText_ItemIndex", kInt, "5"},    {"scrollbars_Checked", kBool, "False"},
    {"Sequence_ItemIndex", kInt, "0"},      {"toolerance_Text", kText, "15"},
    {"trans_Text", kText, "None"},          {"UpDown1_Position", kInt, "10"},
    {"UpDown10_Position", kInt, "300"},     {"UpDown11_Position", kInt, "300"},
    {"UpDown2_Position", kInt, "100"},      {"UpDown3_Position", kInt, "100"},
    {"UpDown5_Position", kInt, "800"},      {"UpDown4_Position", kInt, "5000"},
    {"UpDown7_Position", kInt, "0"},        {"UpDown8_Position", kInt, "15"},
    {"UpDown9_Position", kInt, "1"},        {"Wrap_Checked", kBool, "False"},
    {"penmode_ItemIndex", kInt, "0"},       {"penstyle_ItemIndex", kInt, "0"},
    {"Edit3_Text", kText, "90"},            {"UpDown6_Position", kInt, "90"},
    {"Edit5_Text", kText, "90"},            {"UpDown12_Position", kInt, "90"},
    {"MaskInvert_Checked", kBool, "False"}, {"MaskRotate_Checked", kBool, "False"},
    {"RzPageControl1_TabIndex", kInt, "0"}, {"RzPageControl2_TabIndex", kInt, "0"},
    {"RzPageControl3_TabIndex", kInt, "0"}, {"TIFFPreview_Checked", kBool, "True"},
    {"Splash_Checked", kBool, "True"},      {"wtop_SelectedColor", kInt, "14804712"},
    {"wbottom_SelectedColor", kInt, "10070188"},
};

const std::vector<TUpDownTie> kTies = {
    {"Edit1_Text", "UpDown1_Position", 0, 100},       {"Edit2_Text", "UpDown2_Position", -100, 100},
    {"Edit7_Text", "UpDown3_Position", -100, 100},    {"delay_Text", "UpDown4_Position", 0, 32767},
    {"duration_Text", "UpDown5_Position", 0, 32767},  {"Edit3_Text", "UpDown6_Position", 0, 100},
    {"Edit4_Text", "UpDown7_Position", 0, 32767},     {"toolerance_Text", "UpDown8_Position", 0, 32767},
    {"penwidth_Text", "UpDown9_Position", 0, 32767},  {"dpixv_Text", "UpDown10_Position", 0, 32000},
    {"dpiyv_Text", "UpDown11_Position", 0, 32000},    {"Edit5_Text", "UpDown12_Position", 0, 360},
};

}  // namespace

TFormValues OptionsFormSettings() { return TFormValues("options", kOptions, kTies); }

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
