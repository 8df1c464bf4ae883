#pragma once
// The formats "imagemagick.so" serves: those MagickCore reads and the
// program has no reader of its own for (camera raw, JBIG and HD Photo have
// their own libraries), and the program's output types MagickCore writes.
// Pseudo-formats, raw sample dumps, scripts and formats MagickCore hands to
// outside programs (PostScript, video, camera raw) are not among them.
#include <cstdint>
#include <vector>

struct TMagickFormat {
  // MagickCore's names of the format; the first one reads and writes it,
  // the others are what content detection may call it.
  const char* Names;  // ","-separated
  const char* Description;
  const char* Extensions;  // ";"-separated, upper case
  bool Read;
  bool Write;
  bool Flatten;  // a file of layers: the layers merged over white
};

const std::vector<TMagickFormat>& MagickFormats();
