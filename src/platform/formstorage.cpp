/*
 * Holds a form's values as text, or as a list of lines, in a vector that runs parallel to the
 * property table; one map from key to index serves both. The typed getters and setters share a
 * lookup that checks key and kind. Setting an integer or a text also updates its tied partner,
 * whose text is written directly, so the two sides do not call each other without end. Restoring
 * lays stored values over the current ones and then settles the ties; storing writes the table out
 * in its own order.
 */
#include "platform/formstorage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/exception.h"
#include "platform/inifile.h"
#include "platform/settings.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  // Without this, an empty text would give one empty line instead of none.
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    // What follows the last newline is a line too: "a\nb\n" gives "a", "b" and an empty line.
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Lists may be long; a hostile Count is bounded by the keys really there.
constexpr int32_t kMaxListCount = 100000;

}  // namespace

TFormValues::TFormValues(std::string section, std::vector<TFormProperty> properties, std::vector<TUpDownTie> ties,
                         int32_t version)
    : FSection(std::move(section)), FProperties(std::move(properties)), FTies(std::move(ties)), FVersion(version) {
  FValues.resize(FProperties.size());
  for (size_t i = 0; i < FProperties.size(); ++i) FIndex[FProperties[i].Key] = i;
  SetDefaults();
}

void TFormValues::SetDefaults() {
  for (size_t i = 0; i < FProperties.size(); ++i) {
    FValues[i] = {};
    if (FProperties[i].Kind == TFormPropertyKind::Lines) FValues[i].Lines = SplitLines(FProperties[i].Default);
    else FValues[i].Text = FProperties[i].Default;
  }
}

const TFormValues::TValue& TFormValues::Get(const std::string& key, TFormPropertyKind kind) const {
  const auto it = FIndex.find(key);
  if (it == FIndex.end() || FProperties[it->second].Kind != kind)
    throw std::logic_error("no stored property " + key + " of that kind in " + FSection);
  return FValues[it->second];
}

TFormValues::TValue& TFormValues::GetMutable(const std::string& key, TFormPropertyKind kind) {
  // The object itself is not const here, so the const that Get added may be cast away.
  return const_cast<TValue&>(Get(key, kind));
}

bool TFormValues::Bool(const std::string& key) const { return Get(key, TFormPropertyKind::Bool).Text == "True"; }

int32_t TFormValues::Int(const std::string& key) const {
  int32_t v = 0;
  IniStrToInt(Get(key, TFormPropertyKind::Int).Text, v);
  return v;
}

const std::string& TFormValues::Text(const std::string& key) const { return Get(key, TFormPropertyKind::Text).Text; }

const std::vector<std::string>& TFormValues::Lines(const std::string& key) const {
  return Get(key, TFormPropertyKind::Lines).Lines;
}

bool TFormValues::SameValues(const TFormValues& other) const {
  if (FProperties.size() != other.FProperties.size()) return false;
  for (const TFormProperty& p : FProperties) {
    // With equal sizes and distinct keys, finding each key in the other set makes the key sets
    // equal. The kinds must match as well, or the other set's getter throws.
    if (!other.Has(p.Key)) return false;
    switch (p.Kind) {
      case TFormPropertyKind::Bool:
        if (Bool(p.Key) != other.Bool(p.Key)) return false;
        break;
      case TFormPropertyKind::Int:
        if (Int(p.Key) != other.Int(p.Key)) return false;
        break;
      case TFormPropertyKind::Text:
        if (Text(p.Key) != other.Text(p.Key)) return false;
        break;
      case TFormPropertyKind::Lines:
        if (Lines(p.Key) != other.Lines(p.Key)) return false;
        break;
    }
  }
  return true;
}

void TFormValues::SetBool(const std::string& key, bool value) {
  GetMutable(key, TFormPropertyKind::Bool).Text = value ? "True" : "False";
}

void TFormValues::SetInt(const std::string& key, int32_t value) {
  GetMutable(key, TFormPropertyKind::Int).Text = std::to_string(value);
  SyncTie(key);
}

void TFormValues::SetText(const std::string& key, const std::string& value) {
  GetMutable(key, TFormPropertyKind::Text).Text = value;
  SyncTie(key);
}

void TFormValues::SyncTie(const std::string& key) {
  for (const TUpDownTie& tie : FTies) {
    if (key == tie.Edit) {
      int32_t v;
      // With a range of 1 to 10, an edit set to "25" moves the up-down to 10 and keeps its own
      // "25"; text that is no integer leaves the up-down where it was.
      if (TextToInt(Text(tie.Edit), v))
        GetMutable(tie.UpDown, TFormPropertyKind::Int).Text = std::to_string(std::clamp(v, tie.Min, tie.Max));
    } else if (key == tie.UpDown) {
      GetMutable(tie.Edit, TFormPropertyKind::Text).Text = std::to_string(Int(tie.UpDown));
    }
  }
}

void TFormValues::SetLines(const std::string& key, std::vector<std::string> lines) {
  GetMutable(key, TFormPropertyKind::Lines).Lines = std::move(lines);
}

bool TFormValues::TextToInt(const std::string& text, int32_t& value) { return IniStrToInt(Trimmed(text), value); }

int32_t TFormValues::IntOfText(const std::string& key, int32_t def) const {
  int32_t v;
  return TextToInt(Text(key), v) ? v : def;
}

int32_t TFormValues::Integer(const std::string& key) const {
  int32_t v;
  if (!TextToInt(Text(key), v)) throw EConvertError("'" + Text(key) + "' is not a valid integer value");
  return v;
}

double TFormValues::Real(const std::string& key) const {
  std::string t = Trimmed(Text(key));
  for (char& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0' || !std::isfinite(v))
    throw EConvertError("'" + Text(key) + "' is not a valid floating point value");
  return v;
}

void TFormValues::Store(TIniFile& ini) const {
  ini.WriteInteger(FSection, "FormVersion", FVersion);
  for (size_t i = 0; i < FProperties.size(); ++i) {
    const TFormProperty& p = FProperties[i];
    if (p.Kind != TFormPropertyKind::Lines) {
      ini.WriteString(FSection, p.Key, FValues[i].Text);
      continue;
    }
    const std::string listSection = FSection + "." + p.Key;
    // Erased first, since a list shrinking from five lines to two would otherwise leave Item2 to
    // Item4 behind.
    ini.EraseSection(listSection);
    const std::vector<std::string>& lines = FValues[i].Lines;
    if (lines.empty()) continue;
    ini.WriteInteger(listSection, "Count", static_cast<int32_t>(lines.size()));
    for (size_t n = 0; n < lines.size(); ++n) ini.WriteString(listSection, "Item" + std::to_string(n), lines[n]);
  }
}

void TFormValues::Restore(const TIniFile& ini) {
  // A section without the key counts as version 0, so a form of version 1 skips it and keeps its
  // current values.
  if (ini.ReadInteger(FSection, "FormVersion", 0) < FVersion) return;
  for (size_t i = 0; i < FProperties.size(); ++i) {
    const TFormProperty& p = FProperties[i];
    TValue& value = FValues[i];
    switch (p.Kind) {
      case TFormPropertyKind::Bool: {
        const std::string text = ini.ReadString(FSection, p.Key, value.Text);
        if (IniSameText(text, "True")) value.Text = "True";
        else if (IniSameText(text, "False")) value.Text = "False";
        break;
      }
      case TFormPropertyKind::Int: {
        // Tested first because v starts at 0: a missing key would replace the current number with
        // 0.
        if (!ini.ValueExists(FSection, p.Key)) break;
        int32_t v = 0;
        IniStrToInt(ini.ReadString(FSection, p.Key, ""), v);
        value.Text = std::to_string(v);
        // If both sides of a tie are stored as integers, the one later in the property table
        // decides.
        SyncTie(p.Key);
        break;
      }
      case TFormPropertyKind::Text:
        value.Text = Trimmed(ini.ReadString(FSection, p.Key, value.Text));
        SyncTie(p.Key);
        break;
      case TFormPropertyKind::Lines: {
        const std::string listSection = FSection + "." + p.Key;
        const int32_t count = std::min(ini.ReadInteger(listSection, "Count", 0), kMaxListCount);
        // Leaves before the clear, so the current lines survive. Below Count, a missing item
        // becomes an empty line and the later lines keep their positions.
        if (count <= 0) break;
        value.Lines.clear();
        for (int32_t n = 0; n < count; ++n)
          value.Lines.push_back(ini.ReadString(listSection, "Item" + std::to_string(n), ""));
        break;
      }
    }
  }
  ApplyTies();
}

// The up-down decides here: in a range of 1 to 10, a restored 50 becomes 10 and the edit shows
// "10", whatever text it held.
void TFormValues::ApplyTies() {
  for (const TUpDownTie& tie : FTies) {
    const int32_t position = std::clamp(Int(tie.UpDown), tie.Min, tie.Max);
    SetInt(tie.UpDown, position);
    SetText(tie.Edit, std::to_string(position));
  }
}

void TFormValues::RestoreFromSettings() { Restore(ReadSettings()); }

bool TFormValues::StoreToSettings() const {
  return UpdateSettings([&](TIniFile& ini) { Store(ini); });
}
