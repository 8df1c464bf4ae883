// INI files and stored form values: any text reads as some values, writes
// back as text that reads as the same values, and restores a form without harm.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/formstorage.h"
#include "platform/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIniFile ini;
  ini.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
  const std::string text = ini.ToText();
  TIniFile again;
  again.LoadFromText(text);
  if (again.ToText() != text) std::abort();
  TFormValues values("advanced_options", {{"CheckBox1_Checked", TFormPropertyKind::Bool, "True"},
                                          {"Edit1_Text", TFormPropertyKind::Text, "0"},
                                          {"UpDown1_Position", TFormPropertyKind::Int, "0"},
                                          {"Memo1_Lines", TFormPropertyKind::Lines, ""}},
                     {{"Edit1_Text", "UpDown1_Position", -5, 5}});
  values.Restore(ini);
  if (values.Int("UpDown1_Position") < -5 || values.Int("UpDown1_Position") > 5) std::abort();
  values.Store(again);
  return 0;
}
