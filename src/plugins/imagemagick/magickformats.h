#pragma once
// The formats "imagemagick.so" serves: those MagickCore reads and the
// program has no reader of its own for (camera raw, JBIG and HD Photo have
// their own libraries), and the program's output types MagickCore writes.
// Pseudo-formats, raw sample dumps, scripts and formats MagickCore hands to
// outside programs (PostScript, video, camera raw) are not among them.
//
// Each format that files announce in their first bytes has its signature
// here, tested without MagickCore: the plug-in's content test, and the
// program's own look at a file before it asks the decoder host at all
// (MagickCore's own tests would load every one of its coders first).
#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes a signature test looks at, from the start.
constexpr size_t kMagickSignatureBytes = 4096;

struct TMagickFormat {
  // MagickCore's names of the format; the first one reads and writes it.
  const char* Names;  // ","-separated
  const char* Description;
  const char* Extensions;  // ";"-separated, upper case
  bool Read;
  bool Write;
  bool Flatten;  // a file of layers: the layers merged over white
  // True when the first bytes (up to kMagickSignatureBytes) begin a file of
  // the format; nullptr: the format has no signature (its extension names it).
  bool (*Signature)(const uint8_t* head, size_t size) = nullptr;
  // The most pixels a row of a picture in colour or gray may hold in the
  // writer's files (0: any); a wider one is refused before any work.
  int32_t MaxWrittenRow = 0;
  // The fewest pixels a side of a written picture may hold (0: any); a
  // smaller one is refused before any work with the coder's own reason.
  int32_t MinWrittenSide = 0;
};

const std::vector<TMagickFormat>& MagickFormats();

// The format's IEX_CAN_* bits and IEX_REENTRANT, as the plug-in states them.
int32_t MagickCapabilities(const TMagickFormat& f);

// True when the bytes are the signature of a format MagickFormats() reads.
bool AnyMagickSignature(const uint8_t* head, size_t size);
