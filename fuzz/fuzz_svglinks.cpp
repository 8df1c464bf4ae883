// The cutting of an SVG document's links to other files: any bytes are
// walked in one pass, and what it gives back is the document less what it
// cut, with a note that names the first link in a bounded, printable name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/imagemagick/svglinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  std::string drawn;
  TSVGLinks left;
  if (!CutSVGLinks(document, drawn, left)) {
    if (left.Count != 0 || !drawn.empty()) std::abort();
    return 0;
  }
  if (left.Count == 0 || drawn.size() >= size) std::abort();
  if (left.FirstName.size() > kSVGMostLinkNameBytes + 3) std::abort();
  for (char c : left.FirstName)
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  if (SVGLinksNote(left).find("was left out") == std::string::npos && left.Count == 1) std::abort();
  return 0;
}
