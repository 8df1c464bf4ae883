#pragma once
// Reading the PNM files that oracles write (scanimage, pdftoppm).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A PNM file as the tools write it: P4 (1 bit, set = black), P5 or P6 with
// maxval 255 or 65535 (16 bits big-endian). Rows are packed.
struct TPnm {
  int Kind = 0, Width = 0, Height = 0, MaxVal = 0;
  std::vector<uint8_t> Data;
};

inline bool ReadPnm(const std::string& bytes, TPnm& pnm) {
  size_t at = 0;
  auto token = [&]() {
    for (;;) {
      while (at < bytes.size() && isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const size_t start = at;
    while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  const std::string magic = token();
  if (magic.size() != 2 || magic[0] != 'P') return false;
  pnm.Kind = magic[1] - '0';
  pnm.Width = std::atoi(token().c_str());
  pnm.Height = std::atoi(token().c_str());
  pnm.MaxVal = pnm.Kind == 4 ? 1 : std::atoi(token().c_str());
  ++at;  // the one white space before the data
  if (at > bytes.size()) return false;
  pnm.Data.assign(bytes.begin() + static_cast<long>(at), bytes.end());
  return true;
}

