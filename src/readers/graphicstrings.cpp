/*
 * Copies a pattern, putting a and then b in place of its first two "%s"; inserted text is not
 * scanned.
 */
#include "readers/graphicstrings.h"

namespace gs {

std::string Format(const char* pattern, const std::string& a, const std::string& b) {
  std::string out;
  const std::string* next[] = {&a, &b};
  int used = 0;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && used < 2) {
      out += *next[used++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace gs
