#pragma once
// Stored form properties: the values of a dialog's controls by the name of
// the control and the property joined by "_" ("Edit1_Text",
// "CheckBox1_Checked"), kept in one section of an INI file (the settings
// store or a settings file such as ".mvn"), in a fixed order:
// - the section starts with "FormVersion"; a section whose version is below
//   the form's is not restored;
// - check states are "True" or "False", integers decimal (colours as signed
//   decimal values with red in the low byte), texts as they stand, trimmed;
// - a list (lines of a memo, custom colours) has its own section, named
//   section + "." + key, with "Count" and "Item0", "Item1", ...; an empty
//   list removes that section.
// Restoring reads each key with the current value as default, so a missing
// key changes nothing; an integer that is no integer reads as 0; a check
// state other than True or False (any case) changes nothing; a list is taken
// only with a Count above 0. Edits tied to an up-down control finally show
// the up-down's position, kept within its range; as in the dialog, setting
// either one sets the other.
//
// The values live here, not in widgets: the dialogs fill and read them, and
// headless code (the batch) reads them by the same names.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TIniFile;

enum class TFormPropertyKind : uint8_t { Bool, Int, Text, Lines };

struct TFormProperty {
  const char* Key;
  TFormPropertyKind Kind;
  const char* Default;  // "True"/"False", a decimal integer, a text; lists: lines joined by "\n"
};

// An edit and the up-down control that holds its number.
struct TUpDownTie {
  const char* Edit;  // key of the edit's text
  const char* UpDown;  // key of the up-down's position
  int32_t Min, Max;
};

class TFormValues {
public:
  TFormValues(std::string section, std::vector<TFormProperty> properties, std::vector<TUpDownTie> ties = {},
              int32_t version = 0);

  const std::string& Section() const { return FSection; }
  const std::vector<TFormProperty>& Properties() const { return FProperties; }
  const std::vector<TUpDownTie>& Ties() const { return FTies; }

  // Every value back to its default.
  void SetDefaults();

  // Reading and setting by key; an unknown key or a key of another kind
  // raises std::logic_error (a programming error).
  bool Bool(const std::string& key) const;
  int32_t Int(const std::string& key) const;
  const std::string& Text(const std::string& key) const;
  const std::vector<std::string>& Lines(const std::string& key) const;
  void SetBool(const std::string& key, bool value);
  void SetInt(const std::string& key, int32_t value);
  void SetText(const std::string& key, const std::string& value);
  void SetLines(const std::string& key, std::vector<std::string> lines);
  bool Has(const std::string& key) const { return FIndex.count(key) != 0; }
  // Other holds the same keys, each with the same value as read here.
  bool SameValues(const TFormValues& other) const;

  // The integer that a text holds, as the program reads edits: false when
  // it is none.
  static bool TextToInt(const std::string& text, int32_t& value);
  // The edit's text as an integer, def when it is none.
  int32_t IntOfText(const std::string& key, int32_t def = 0) const;
  // The edit's text as an integer or a real (either "." or "," as the
  // decimal separator); EConvertError when it is none.
  int32_t Integer(const std::string& key) const;
  double Real(const std::string& key) const;

  void Store(TIniFile& ini) const;
  void Restore(const TIniFile& ini);

  // The settings store's section: restore from it, store into it.
  void RestoreFromSettings();
  bool StoreToSettings() const;

private:
  struct TValue {
    std::string Text;
    std::vector<std::string> Lines;
  };
  const TValue& Get(const std::string& key, TFormPropertyKind kind) const;
  TValue& GetMutable(const std::string& key, TFormPropertyKind kind);
  void ApplyTies();
  // An edit's number moves its up-down, an up-down's position shows in its edit.
  void SyncTie(const std::string& key);

  std::string FSection;
  std::vector<TFormProperty> FProperties;
  std::vector<TUpDownTie> FTies;
  int32_t FVersion;
  std::vector<TValue> FValues;
  std::map<std::string, size_t> FIndex;
};
