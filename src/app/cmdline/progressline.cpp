#include "app/cmdline/progressline.h"

#include <cstring>

namespace {

// Carriage return, then erase to the end of the line.
constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

std::string ProgressText(size_t index, size_t count, const std::string& path, int width) {
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string text = std::to_string(index + 1) + "/" + std::to_string(count) + " ";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  // Keep the first width - 1 characters (a UTF-8 character starts with a
  // byte that is not 10xxxxxx).
  int columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++columns > width - 1) return text.substr(0, i);
  }
  return text;
}

bool TerminalTakesEscapes(const char* term) { return term && *term && std::strcmp(term, "dumb") != 0; }

void TProgressLine::Erase() {
  if (!FPlain) FOut << kEraseLine;
  else if (FShown) FOut << '\r' << std::string(FShownBytes, ' ') << '\r';
}

void TProgressLine::Show(size_t index, size_t count, const std::string& path) {
  if (FWidth <= 0) return;
  const std::string text = ProgressText(index, count, path, FWidth);
  Erase();
  FOut << text << std::flush;
  FShownBytes = text.size();
  FShown = true;
}

void TProgressLine::Clear() {
  if (!FShown) return;
  Erase();
  FOut << std::flush;
  FShown = false;
}
