#include "plugins/imagemagick/svglinks.h"

#include "plugins/imagemagick/svgtext.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

using svgtext::LocalName;
using svgtext::NameChar;
using svgtext::Space;

bool StartsWithNoCase(string_view text, string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != start[i]) return false;
  return true;
}

string_view Trimmed(string_view s) {
  while (!s.empty() && Space(s.front())) s.remove_prefix(1);
  while (!s.empty() && Space(s.back())) s.remove_suffix(1);
  return s;
}

// One pass over the document that copies it to Out, but for the ranges cut.
class TCutter {
public:
  TCutter(string_view in, TSVGLinks& left) : In(in), Left(left) {}
  std::string Run();

private:
  string_view In;
  TSVGLinks& Left;
  std::string Out;
  size_t Copied = 0;  // In is copied up to here
  std::map<std::string, std::string, std::less<>> Internal;  // internal general entities: their values
  std::set<std::string, std::less<>> DroppedGeneral, DroppedParameter;
  bool InStyle = false;  // within a <style> element

  void Cut(size_t from, size_t to) {
    Out.append(In, Copied, from - Copied);
    Copied = to;
  }
  void Note(TSVGLinkKind kind, string_view name) {
    if (Left.Count++ > 0) return;
    Left.FirstKind = kind;
    name = Trimmed(name);
    for (char c : name.substr(0, kSVGMostLinkNameBytes))
      Left.FirstName += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    if (name.size() > kSVGMostLinkNameBytes) {  // whole characters only
      while (!Left.FirstName.empty() && (static_cast<unsigned char>(Left.FirstName.back()) & 0xC0) == 0x80)
        Left.FirstName.pop_back();
      if (!Left.FirstName.empty() && static_cast<unsigned char>(Left.FirstName.back()) >= 0xC0)
        Left.FirstName.pop_back();
      Left.FirstName += "...";
    }
  }
  // The end of a quoted literal starting at i (after its closing quote), or npos.
  size_t Literal(size_t i) const {
    if (i >= In.size() || (In[i] != '"' && In[i] != '\'')) return npos;
    const size_t close = In.find(In[i], i + 1);
    return close == npos ? npos : close + 1;
  }
  size_t SkipSpace(size_t i) const {
    while (i < In.size() && Space(In[i])) ++i;
    return i;
  }
  // The end of a declaration from i on: after its '>' outside quotes.
  size_t DeclarationEnd(size_t i) const {
    while (i < In.size() && In[i] != '>') {
      const size_t end = In[i] == '"' || In[i] == '\'' ? Literal(i) : npos;
      i = end == npos ? i + 1 : end;
    }
    return i < In.size() ? i + 1 : In.size();
  }
  size_t SkipName(size_t i) const {
    while (i < In.size() && NameChar(In[i])) ++i;
    return i;
  }
  bool External(string_view raw) const;
  void Text(size_t from, size_t to);
  size_t Import(size_t at, size_t to);
  void DroppedReference(size_t at, size_t to, const std::set<std::string, std::less<>>& dropped, char mark);
  size_t Doctype(size_t at);
  size_t Subset(size_t at);
  size_t Entity(size_t at);
  size_t Instruction(size_t at);
};

// An address of another file: neither empty, nor within the document (#id),
// nor a picture given in it (data:). Character and entity references count
// as what they stand for; one the document does not define, as another file.
// Only the address's start is needed: no more of it is made, and one whose
// first kMostLooked characters are spaces counts as another file.
bool TCutter::External(string_view raw) const {
  constexpr size_t kMostLooked = 4096;
  std::string start;
  size_t looked = 0;
  const auto add = [&](string_view part) {
    for (size_t k = 0; k < part.size() && start.size() < 8 && looked < kMostLooked; ++k, ++looked)
      if (!start.empty() || !Space(part[k])) start += part[k];
  };
  for (size_t i = 0; i < raw.size() && start.size() < 8; ++i) {
    if (looked >= kMostLooked) return true;
    if (raw[i] != '&') {
      add(raw.substr(i, 1));
      continue;
    }
    const size_t semi = raw.find(';', i);
    if (semi == npos) return true;
    const string_view name = raw.substr(i + 1, semi - i - 1);
    i = semi;
    if (!name.empty() && name[0] == '#') {
      const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      const std::string digits(name.substr(hex ? 2 : 1, 16));
      const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
      add(std::string(1, code > 0 && code < 0x80 ? static_cast<char>(code) : '?'));
    } else if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
      add(name == "amp" ? "&" : name == "lt" ? "<" : name == "gt" ? ">" : name == "quot" ? "\"" : "'");
    } else if (const auto it = Internal.find(name); it != Internal.end() && it->second.find('&') == npos) {
      add(it->second);
    } else {
      return true;
    }
  }
  return !start.empty() && start[0] != '#' && !StartsWithNoCase(start, "data:");
}

// A reference &name; (or %name; in the document type) to an entity that was
// dropped goes with it.
void TCutter::DroppedReference(size_t at, size_t to, const std::set<std::string, std::less<>>& dropped, char mark) {
  const string_view range = In.substr(0, to);  // no look past it: the cost stays the range's
  for (size_t i = range.find(mark, at); i != npos; i = range.find(mark, i + 1)) {
    const size_t end = SkipName(i + 1);
    if (end < to && In[end] == ';' && dropped.count(In.substr(i + 1, end - i - 1))) {
      Cut(i, end + 1);
      i = end;
    }
  }
}

// The end of an @import rule of a style sheet at at (after its ';', or to),
// its address noted.
size_t TCutter::Import(size_t at, size_t to) {
  const string_view range = In.substr(0, to);
  size_t end = to;
  int parentheses = 0;
  for (size_t i = at + 7; i < to; ++i) {
    if (In[i] == '"' || In[i] == '\'') {
      const size_t close = range.find(In[i], i + 1);
      i = close == npos ? to - 1 : close;
    } else if (In[i] == '(') {
      ++parentheses;
    } else if (In[i] == ')') {
      --parentheses;
    } else if (In[i] == ';' && parentheses <= 0) {
      end = i + 1;
      break;
    }
  }
  string_view name = Trimmed(In.substr(at + 7, end - at - 7 - (In[end - 1] == ';')));
  if (StartsWithNoCase(name, "url(")) {
    name.remove_prefix(4);
    name = Trimmed(name.substr(0, name.find(')')));
  }
  if (name.size() >= 2 && (name[0] == '"' || name[0] == '\'')) {
    const size_t close = name.find(name[0], 1);
    name = name.substr(1, close == npos ? npos : close - 1);
  }
  Note(TSVGLinkKind::StyleSheet, name);
  return end;
}

// Character data: references to dropped entities go, and so do a style
// sheet's @import rules (outside its comments and strings).
void TCutter::Text(size_t from, size_t to) {
  const string_view range = In.substr(0, to);
  size_t kept = from;  // the references of [kept, i) are yet to be looked at
  for (size_t i = from; InStyle && i < to; ++i) {
    if (range.compare(i, 2, "/*") == 0) {
      const size_t close = range.find("*/", i + 2);
      i = close == npos ? to : close + 1;
    } else if (In[i] == '"' || In[i] == '\'') {
      const size_t close = range.find(In[i], i + 1);
      i = close == npos ? to : close;
    } else if (In[i] == '@' && StartsWithNoCase(In.substr(i, to - i), "@import")) {
      const size_t end = Import(i, to);
      if (!DroppedGeneral.empty()) DroppedReference(kept, i, DroppedGeneral, '&');
      Cut(i, end);
      kept = end;
      i = end - 1;
    }
  }
  if (!DroppedGeneral.empty()) DroppedReference(kept, to, DroppedGeneral, '&');
}

// <?xml-stylesheet href="..."?> goes with its address noted.
size_t TCutter::Instruction(size_t at) {
  const size_t close = In.find("?>", at + 2);
  const size_t end = close == npos ? In.size() : close + 2;
  const size_t target = SkipName(at + 2);
  if (In.substr(at + 2, target - at - 2) == "xml-stylesheet") {
    const string_view body = In.substr(target, end - target);
    string_view name;
    if (const size_t href = body.find("href"); href != npos) {
      size_t i = href + 4;
      while (i < body.size() && (Space(body[i]) || body[i] == '=')) ++i;
      if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
        const size_t q = body.find(body[i], i + 1);
        name = body.substr(i + 1, q == npos ? npos : q - i - 1);
      }
    }
    Note(TSVGLinkKind::StyleSheet, name);
    Cut(at, end);
  }
  return end;
}

// An entity declaration of the document type at at: an outside one is
// dropped, with its references, and its address noted; an internal general
// one's value is kept for the addresses that use it.
size_t TCutter::Entity(size_t at) {
  size_t i = SkipSpace(at + 8);
  const bool parameter = i < In.size() && In[i] == '%';
  if (parameter) i = SkipSpace(i + 1);
  const size_t nameStart = i;
  i = SkipName(i);
  const std::string name(In.substr(nameStart, i - nameStart));
  i = SkipSpace(i);
  string_view address;
  bool outside = false;
  if (In.compare(i, 6, "SYSTEM") == 0 || In.compare(i, 6, "PUBLIC") == 0) {
    outside = true;
    const bool pub = In[i] == 'P';
    i = SkipSpace(i + 6);
    if (pub) i = SkipSpace(Literal(i) == npos ? In.size() : Literal(i));
    const size_t end = Literal(i);
    if (end != npos) address = In.substr(i + 1, end - i - 2);
    i = end == npos ? In.size() : end;
  } else if (const size_t end = Literal(i); end != npos) {
    if (!parameter) Internal.emplace(name, In.substr(i + 1, end - i - 2));
    i = end;
  }
  const size_t end = DeclarationEnd(i);  // after the rest (NDATA)
  if (outside) {
    Note(TSVGLinkKind::Entity, address);
    (parameter ? DroppedParameter : DroppedGeneral).insert(name);
    Cut(at, end);
  }
  return end;
}

// The internal subset after its '[': its declarations, up to the ']' that ends it.
size_t TCutter::Subset(size_t at) {
  size_t i = at;
  while (i < In.size()) {
    if (In[i] == ']') return i + 1;
    if (In.compare(i, 4, "<!--") == 0) {
      const size_t close = In.find("-->", i + 4);
      i = close == npos ? In.size() : close + 3;
    } else if (In.compare(i, 2, "<?") == 0) {
      const size_t close = In.find("?>", i + 2);
      i = close == npos ? In.size() : close + 2;
    } else if (In.compare(i, 8, "<!ENTITY") == 0) {
      i = Entity(i);
    } else if (In.compare(i, 2, "<!") == 0) {
      i = DeclarationEnd(i + 2);
    } else if (In[i] == '%') {
      const size_t end = SkipName(i + 1);
      if (end < In.size() && In[end] == ';' && DroppedParameter.count(In.substr(i + 1, end - i - 1))) Cut(i, end + 1);
      i = end + (end < In.size() && In[end] == ';');
    } else {
      ++i;
    }
  }
  return i;
}

// <!DOCTYPE name outside-id [subset]>: the outside definition goes (noted
// but for the W3C's own SVG definitions, which no viewer reads), and so do
// the outside entities of the subset.
size_t TCutter::Doctype(size_t at) {
  size_t i = SkipName(SkipSpace(at + 9));
  const size_t idStart = i;
  i = SkipSpace(i);
  if (In.compare(i, 6, "SYSTEM") == 0 || In.compare(i, 6, "PUBLIC") == 0) {
    const bool pub = In[i] == 'P';
    i = SkipSpace(i + 6);
    string_view publicId, address;
    if (pub) {
      const size_t end = Literal(i);
      if (end != npos) publicId = In.substr(i + 1, end - i - 2);
      i = SkipSpace(end == npos ? In.size() : end);
    }
    const size_t end = Literal(i);
    if (end != npos) address = In.substr(i + 1, end - i - 2);
    i = end == npos ? In.size() : end;
    if (publicId.substr(0, 15) != "-//W3C//DTD SVG" && address.substr(0, 18) != "http://www.w3.org/")
      Note(TSVGLinkKind::DocumentType, address);
    Cut(idStart, i);
  }
  i = SkipSpace(i);
  if (i < In.size() && In[i] == '[') i = Subset(i + 1);
  const size_t close = In.find('>', i);
  return close == npos ? In.size() : close + 1;
}

std::string TCutter::Run() {
  size_t i = 0, cutFrom = 0;
  int skipped = 0;  // depth within an element cut whole
  while (i < In.size()) {
    const size_t open = In.find('<', i);
    if (skipped == 0) Text(i, open == npos ? In.size() : open);
    if (open == npos) break;
    i = open;
    if (In.compare(i, 4, "<!--") == 0) {
      const size_t close = In.find("-->", i + 4);
      i = close == npos ? In.size() : close + 3;
    } else if (In.compare(i, 9, "<![CDATA[") == 0) {
      const size_t close = In.find("]]>", i + 9);
      const size_t end = close == npos ? In.size() : close;
      if (skipped == 0 && InStyle) Text(i + 9, end);
      i = close == npos ? In.size() : close + 3;
    } else if (In.compare(i, 2, "<?") == 0) {
      i = skipped == 0 ? Instruction(i) : (In.find("?>", i) == npos ? In.size() : In.find("?>", i) + 2);
    } else if (In.compare(i, 9, "<!DOCTYPE") == 0 && skipped == 0) {
      i = Doctype(i);
    } else if (In.compare(i, 2, "<!") == 0) {
      const size_t close = In.find('>', i);
      i = close == npos ? In.size() : close + 1;
    } else {
      // A tag: its name, its attributes, its end.
      const bool closing = i + 1 < In.size() && In[i + 1] == '/';
      const size_t nameStart = i + 1 + closing;
      size_t j = SkipName(nameStart);
      const string_view name = LocalName(In.substr(nameStart, j - nameStart));
      bool selfClosing = false, external = false;
      string_view address;
      while (j < In.size() && In[j] != '>') {
        if (!NameChar(In[j])) {
          selfClosing = In[j] == '/';
          if (In[j] == '"' || In[j] == '\'') j = Literal(j) == npos ? In.size() : Literal(j);
          else ++j;
          continue;
        }
        const size_t attribute = j;
        j = SkipName(j);
        const string_view attributeName = LocalName(In.substr(attribute, j - attribute));
        selfClosing = false;
        const size_t equals = SkipSpace(j);
        if (equals >= In.size() || In[equals] != '=') continue;
        const size_t quote = SkipSpace(equals + 1), end = Literal(quote);
        if (end == npos) {
          j = quote;
          continue;
        }
        const string_view value = In.substr(quote + 1, end - quote - 2);
        if (attributeName == "href" && External(value)) {
          external = true;
          if (address.empty()) address = value;
        }
        j = end;
      }
      const size_t tagEnd = j < In.size() ? j + 1 : In.size();
      if (skipped > 0) {
        if (closing && --skipped == 0) Cut(cutFrom, tagEnd);
        else if (!closing && !selfClosing) ++skipped;
      } else if (closing) {
        if (name == "style") InStyle = false;
      } else if (external && (name == "image" || name == "use" || name == "feImage" || name == "include")) {
        Note(name == "image"     ? TSVGLinkKind::Picture
             : name == "use"     ? TSVGLinkKind::Part
             : name == "feImage" ? TSVGLinkKind::FilterPicture
                                 : TSVGLinkKind::Include,
             address);
        if (selfClosing) Cut(i, tagEnd);
        else skipped = 1, cutFrom = i;
      } else {
        if (name == "style" && !selfClosing) InStyle = true;
        // (In a tag, '&' stands only in attribute values.)
        if (!DroppedGeneral.empty()) DroppedReference(i, tagEnd, DroppedGeneral, '&');
      }
      i = tagEnd;
    }
  }
  if (skipped > 0) Cut(cutFrom, In.size());  // an element cut whole that the document never ends
  Out.append(In, Copied, In.size() - Copied);
  return std::move(Out);
}

const char* KindText(TSVGLinkKind kind) {
  switch (kind) {
    case TSVGLinkKind::Picture: return "linked picture";
    case TSVGLinkKind::Part: return "linked part";
    case TSVGLinkKind::FilterPicture: return "filter picture";
    case TSVGLinkKind::Include: return "included file";
    case TSVGLinkKind::StyleSheet: return "style sheet";
    case TSVGLinkKind::DocumentType: return "document type definition";
    case TSVGLinkKind::Entity: return "outside entity";
  }
  return "";
}

}  // namespace

bool CutSVGLinks(std::string_view document, std::string& drawn, TSVGLinks& left) {
  left = TSVGLinks();
  std::string cut = TCutter(document, left).Run();
  if (left.Count == 0) return false;
  drawn = std::move(cut);
  return true;
}

std::string SVGLinksNote(const TSVGLinks& left) {
  const std::string what = std::string("the drawing's ") + KindText(left.FirstKind) + " " +
                           (left.FirstName.empty() ? std::string("\"\"") : left.FirstName);
  const char* why = ": a picture file opens only itself";
  if (left.Count <= 1) return what + " was left out" + why;
  return what + " and " + std::to_string(left.Count - 1) + " more links to other files were left out" + why;
}
