#pragma once
// The pieces of XML text the SVG checks (svgweight.h, svglinks.h) read alike.
#include <cctype>
#include <string_view>

namespace svgtext {

inline bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character of a name (UTF-8 bytes of letters beyond ASCII among them).
inline bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The local name of a tag or attribute (after a namespace prefix).
inline std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace svgtext
