#include "plugins/imagemagick/svgweight.h"

#include "plugins/imagemagick/svgtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

using std::string_view;

using svgtext::LocalName;
using svgtext::NameChar;
using svgtext::Space;

// The internal general entities of the document type and how many bytes
// each expands into (0 while unknown).
class TEntities {
public:
  // Reads every declaration; false for a parameter or an external entity.
  bool Declare(string_view text) {
    for (size_t at = text.find("<!ENTITY"); at != string_view::npos; at = text.find("<!ENTITY", at + 8)) {
      size_t i = at + 8;
      while (i < text.size() && Space(text[i])) ++i;
      if (i >= text.size() || text[i] == '%') return false;
      const size_t name = i;
      while (i < text.size() && NameChar(text[i])) ++i;
      const string_view entity = text.substr(name, i - name);
      while (i < text.size() && Space(text[i])) ++i;
      if (entity.empty() || i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;  // SYSTEM, PUBLIC
      const size_t end = text.find(text[i], i + 1);
      if (end == string_view::npos) return false;
      FValues.emplace(std::string(entity), text.substr(i + 1, end - i - 1));
    }
    return true;
  }
  bool Empty() const { return FValues.empty(); }
  // The bytes the references in text expand into; false past the limits.
  bool Expand(string_view text, int depth, uint64_t& bytes) {
    if (depth > kSVGMostEntityDepth) return false;
    for (size_t at = text.find('&'); at != string_view::npos; at = text.find('&', at + 1)) {
      const size_t end = text.find(';', at);
      if (end == string_view::npos || end - at > 256) continue;
      const auto it = FValues.find(std::string(text.substr(at + 1, end - at - 1)));
      if (it == FValues.end()) continue;
      uint64_t& size = FSizes[it->first];
      if (size == 0) {
        if (FBusy.count(it->first)) return false;  // an entity within itself
        FBusy[it->first] = true;
        uint64_t inner = 0;
        if (!Expand(it->second, depth + 1, inner)) return false;
        FBusy.erase(it->first);
        size = it->second.size() + inner + 1;
      }
      bytes += size;
      if (bytes > kSVGMostEntityBytes) return false;
    }
    return true;
  }

private:
  std::map<std::string, string_view> FValues;
  std::map<std::string, uint64_t> FSizes;
  std::map<std::string, bool> FBusy;
};

uint64_t CountNumbers(string_view value) {
  uint64_t n = 0;
  for (size_t i = 0; i < value.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(value[i])) &&
        (i == 0 || (!std::isdigit(static_cast<unsigned char>(value[i - 1])) && value[i - 1] != '.')))
      ++n;
  return n;
}

// Every stroke width the document states (attributes, styles, style sheets).
bool StrokesWithinLimits(string_view text) {
  for (size_t at = text.find("stroke-width"); at != string_view::npos; at = text.find("stroke-width", at + 12)) {
    size_t i = at + 12;
    while (i < text.size() && (Space(text[i]) || text[i] == '=' || text[i] == ':' || text[i] == '"' || text[i] == '\''))
      ++i;
    const std::string number(text.substr(i, std::min<size_t>(64, text.size() - i)));
    char* end = nullptr;
    const double width = std::strtod(number.c_str(), &end);
    if (end != number.c_str() && !(std::fabs(width) <= kSVGMostStrokeWidth)) return false;
  }
  return true;
}

// The value of the attribute that starts at i (after its name and '='), its
// end in end.
string_view AttributeValue(string_view text, size_t i, size_t& end) {
  while (i < text.size() && Space(text[i])) ++i;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
    end = i;
    return {};
  }
  const size_t close = text.find(text[i], i + 1);
  if (close == string_view::npos) {
    end = text.size();
    return text.substr(i + 1);
  }
  end = close + 1;
  return text.substr(i + 1, close - i - 1);
}

}  // namespace

bool WeighSVG(const uint8_t* data, size_t size, TSVGWeight& weight) {
  weight = TSVGWeight();
  const auto refuse = [&](const char* why) {
    weight.Refusal = why;
    return false;
  };
  const string_view text(reinterpret_cast<const char*>(data), size);
  if (!StrokesWithinLimits(text)) return refuse(kSVGTooWideStroke);
  TEntities entities;
  if (!entities.Declare(text)) return refuse(kSVGOutsideEntity);
  uint64_t stops = 0, textBytes = 0;
  int inText = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('<', i);
    const size_t until = open == string_view::npos ? text.size() : open;
    if (inText > 0) {
      textBytes += until - i;
      if (textBytes > kSVGMostTextBytes) return refuse(kSVGTooMuchText);
    }
    if (open == string_view::npos) break;
    i = open;
    if (text.compare(i, 4, "<!--") == 0) {
      const size_t end = text.find("-->", i + 4);
      i = end == string_view::npos ? text.size() : end + 3;
      continue;
    }
    if (text.compare(i, 9, "<![CDATA[") == 0) {
      const size_t end = text.find("]]>", i + 9);
      const size_t stop = end == string_view::npos ? text.size() : end;
      if (inText > 0 && (textBytes += stop - i - 9) > kSVGMostTextBytes) return refuse(kSVGTooMuchText);
      i = end == string_view::npos ? text.size() : end + 3;
      continue;
    }
    if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "<?") == 0) {
      // A declaration: its internal subset in brackets as a whole.
      int brackets = 0;
      size_t j = i + 2;
      for (; j < text.size(); ++j) {
        if (text[j] == '[') ++brackets;
        else if (text[j] == ']') --brackets;
        else if (text[j] == '>' && brackets <= 0) break;
      }
      i = j + 1;
      continue;
    }
    // A tag: its name, then its attributes up to the '>' outside quotes.
    const bool closing = i + 1 < text.size() && text[i + 1] == '/';
    size_t j = i + 1 + closing;
    const size_t nameStart = j;
    while (j < text.size() && NameChar(text[j])) ++j;
    const string_view name = LocalName(text.substr(nameStart, j - nameStart));
    bool selfClosing = false;
    while (j < text.size() && text[j] != '>') {
      if (text[j] == '"' || text[j] == '\'') {
        const size_t close = text.find(text[j], j + 1);
        j = close == string_view::npos ? text.size() : close + 1;
        continue;
      }
      if (NameChar(text[j])) {
        const size_t attributeStart = j;
        while (j < text.size() && NameChar(text[j])) ++j;
        const string_view attribute = LocalName(text.substr(attributeStart, j - attributeStart));
        size_t k = j;
        while (k < text.size() && Space(text[k])) ++k;
        if (k < text.size() && text[k] == '=') {
          size_t end = k + 1;
          const string_view value = AttributeValue(text, k + 1, end);
          if ((attribute == "points" || attribute == "d") && CountNumbers(value) > kSVGMostPathNumbers)
            return refuse(kSVGTooManyNumbers);
          j = std::max(end, k + 1);
        }
        continue;
      }
      selfClosing = text[j] == '/';
      ++j;
    }
    i = j + 1;
    if (name == "linearGradient" || name == "radialGradient") stops = 0;
    if (name == "stop" && !closing && ++stops > kSVGMostGradientStops) return refuse(kSVGTooManyStops);
    if (name == "text" && !selfClosing) inText += closing ? -1 : 1;
    if (name == "text" && !closing && !selfClosing) ++weight.TextElements;
    if (inText < 0) inText = 0;
  }
  uint64_t expanded = 0;
  return entities.Empty() || entities.Expand(text, 0, expanded) || refuse(kSVGEntitiesTooLarge);
}
