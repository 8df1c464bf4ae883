#pragma once
// What the Photoshop reader and writer share: the header fields and the
// pixel format that a colour mode and depth are held in.
#include <cstdint>

#include "ieimage/bitmap/iebasebitmap.h"

struct TPSDHeader {
  int Channels = 0;
  uint32_t Height = 0, Width = 0;
  int Depth = 0;
  int Mode = 0;
};

// True when the 26 bytes hold a header this library reads (see IsPSDStream).
bool PSDParseHeader(const uint8_t* header, TPSDHeader& h);

// No channel of the merged image holds transparency.
constexpr int kPSDNoAlpha = -1000;

// A document's pixel format, its colour channels (identifiers 0 to Colour - 1)
// and the identifier of the merged image's transparency channel (layers use
// -1 for it). Format ieNull: the mode and depth give no pixels.
struct TPSDLayout {
  TIEPixelFormat Format = ieNull;
  int Colour = 0;
  int AlphaId = kPSDNoAlpha;
};
TPSDLayout PSDLayoutOf(int mode, int depth);
