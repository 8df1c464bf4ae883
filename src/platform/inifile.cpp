/*
 * Holds INI text as sections in file order, each with its key and value pairs in file order, and
 * beside both a hash map from the lower-case name to a position. Loading checks and reads the
 * file, then LoadFromText splits it into lines and fills the sections. Writes clean their text
 * before storing it, and integers and booleans are kept as text and converted on each read. As the
 * maps hold positions, code that removes an element must also renumber the map.
 */
#include "platform/inifile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/stream.h"

namespace {

// Line feed is absent because LoadFromText cuts lines at it and OneLine turns it into a space
// before trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\0'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// One line of text for a name or value: no line breaks, no outer blanks.
std::string OneLine(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\n' || c == '\r') c = ' ';
  return Trim(r);
}

// Names cannot hold what would end them.
std::string CleanName(const std::string& s, bool section) {
  // A key "a=b" is stored as "a_b"; left alone, it would read back as key "a" with a value
  // starting with "b".
  std::string r = OneLine(s);
  for (char& c : r)
    if (section ? c == ']' : c == '=') c = '_';
  return r;
}

std::string Lower(const std::string& s) {
  std::string r = s;
  // The cast matters where char is signed: bytes above 127 would reach tolower as negative
  // numbers, which is undefined.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// The pointer leads into Values and holds only until the section is next changed.
const std::string* TIniFile::TSection::Find(const std::string& key) const {
  const auto it = Index.find(Lower(key));
  return it == Index.end() ? nullptr : &Values[it->second].second;
}

void TIniFile::TSection::Set(const std::string& key, const std::string& value) {
  // Values.size() is the position the new pair will take, so the append must follow directly. An
  // existing key keeps its place and its first spelling; only its value changes.
  const auto [it, added] = Index.emplace(Lower(key), Values.size());
  if (added) Values.emplace_back(key, value);
  else Values[it->second].second = value;
}

bool IniSameText(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IniStrToInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix without digits, such as "-" or "0x", is no number.
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(text[i]));
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return false;
    v = v * base + digit;
    // Checked after each digit, so v stays below 2^36 and cannot overflow 64 bits however long the
    // text is.
    if (v > 0xFFFFFFFFll) return false;
  }
  // Hexadecimal without a minus is taken as a 32-bit pattern; with one it must pass the signed
  // range below, so "-$80000000" is the lowest value accepted.
  if (base == 16 && !negative) {
    value = static_cast<int32_t>(static_cast<uint32_t>(v));  // $FFFFFFFF is -1
    return true;
  }
  // Negating in 64 bits before the range check lets "-2147483648" through while "2147483648" is
  // refused.
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) { LoadFromFile(FFileName); }

bool TIniFile::LoadFromFile(const std::string& fileName) {
  Clear();
  struct stat st;
  // Checked before opening, since opening a pipe could block. The content is already cleared, so
  // each failure leaves it empty.
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxFileSize) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  // The last, partly filled read sets the fail state; gcount still delivers its bytes.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // The file may have grown since stat, so the limit is applied again to what was really read.
    if (static_cast<int64_t>(text.size()) > MaxFileSize) return false;
  }
  LoadFromText(text);
  return true;
}

void TIniFile::LoadFromText(const std::string& text) {
  Clear();
  // Skips a UTF-8 byte order mark, which would otherwise hide a "[" on the first line and lose
  // that section's keys.
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  TSection* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    // CR LF counts as one line end, a lone CR or LF as one too. In "a\r\nb" end is 1 and pos
    // becomes 3; without a line end pos passes the size and the loop stops.
    pos = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) {
        current = nullptr;  // no section: its keys are dropped
        continue;
      }
      // The name ends at the first "]" and the rest of the line is ignored. A repeated name
      // returns the earlier section, so its keys are added there.
      current = &FindOrAdd(Trim(line.substr(1, close - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // Set would replace an earlier value, so the test with Find is what makes the first of equal
    // keys win.
    if (!current->Find(key)) current->Set(key, Trim(line.substr(eq + 1)));
  }
}

std::string TIniFile::ToText() const {
  std::ostringstream out;
  bool first = true;
  for (const TSection& s : FSections) {
    if (!first) out << '\n';
    first = false;
    out << '[' << s.Name << "]\n";
    for (const auto& kv : s.Values) out << kv.first << '=' << kv.second << '\n';
  }
  return out.str();
}

bool TIniFile::SaveToFile(const std::string& fileName) const {
  if (fileName.empty()) return false;
  try {
    TAtomicFileStream file(fileName);
    const std::string text = ToText();
    // Errors in opening, writing or committing arrive as exceptions and become false; Commit comes
    // last, after all the text is written.
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

const TIniFile::TSection* TIniFile::Find(const std::string& section) const {
  const auto it = FSectionIndex.find(Lower(section));
  return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
}

TIniFile::TSection& TIniFile::FindOrAdd(const std::string& section) {
  // The reference returned is valid until a section is next added or erased, as the vector may
  // move its elements.
  const auto [it, added] = FSectionIndex.emplace(Lower(section), FSections.size());
  if (added) FSections.push_back({section, {}, {}});
  return FSections[it->second];
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  if (const TSection* s = Find(section))
    if (const std::string* value = s->Find(key)) return *value;
  return def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string name = CleanName(key, false);
  // Returning before FindOrAdd keeps a write without a key from creating an empty section.
  if (name.empty()) return;
  FindOrAdd(CleanName(section, true)).Set(name, OneLine(value));
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  int32_t v;
  return IniStrToInt(ReadString(section, key, ""), v) ? v : def;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // The default passes through as 1 or 0, so "yes" gives def, while "2" and "-1" read as true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  const TSection* s = Find(section);
  return s && s->Find(key);
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& s : FSections) names.push_back(s.Name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(section))
    for (const auto& kv : s->Values) keys.push_back(kv.first);
  return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
  if (const TSection* s = Find(section)) return s->Values;
  return {};
}

void TIniFile::EraseSection(const std::string& section) {
  const auto it = FSectionIndex.find(Lower(section));
  if (it == FSectionIndex.end()) return;
  // Copied out because erasing the map entry ends the iterator's life.
  const size_t at = it->second;
  FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(at));
  FSectionIndex.erase(it);
  // Sections behind the erased one moved up by one: with 1 erased from 0, 1, 2, the entry holding
  // 2 now holds 1.
  for (auto& entry : FSectionIndex)
    if (entry.second > at) --entry.second;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  const auto at = FSectionIndex.find(Lower(section));
  if (at == FSectionIndex.end()) return;
  TSection& s = FSections[at->second];
  if (!s.Find(key)) return;
  s.Values.erase(std::remove_if(s.Values.begin(), s.Values.end(),
                                [&](const auto& kv) { return IniSameText(kv.first, key); }),
                 s.Values.end());
  // Removal shifts the later pairs, so the positions are rebuilt from the remaining ones.
  s.Index.clear();
  for (size_t i = 0; i < s.Values.size(); ++i) s.Index.emplace(Lower(s.Values[i].first), i);
}
