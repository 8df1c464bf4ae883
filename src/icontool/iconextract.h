#pragma once
// Icons of executables, libraries and icon files, as the icon tool takes
// them: one icon per icon group of a PE or NE module (in the module's order),
// one for an icon file. An icon is extracted at any size: its best image is
// chosen (the exact size, else the nearest, the larger on a tie; then the
// highest colour depth), decoded with its transparency and scaled to exactly
// the size asked for with the triangle filter.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

class TIEBitmap;

// One image of an icon as its directory describes it, with its data (a
// bitmap entry without file header, or a PNG stream).
struct TIconCandidate {
  int Width = 0, Height = 0;
  int Bits = 0;  // of the data itself (PNG: 32)
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
};

// The candidate that serves width x height best; -1 when there is none.
int ChooseIconImage(const std::vector<TIconCandidate>& candidates, int width, int height);

// The icons of the file: the icon groups of a module, 1 for an icon file,
// else 0.
int CountIconsInFile(const std::string& fileName);

// Writes icon iconIndex of the file at exactly width x height (1 to 256) as an
// icon file of one 32-bit image at the stream's start, the stream ending with
// it; false (the stream untouched) when the file has no such icon or its
// image cannot be decoded.
bool ExtractIconToStream(const std::string& fileName, int iconIndex, int width, TStream& stream, int height);

// The same icon as a 24-bit picture with an alpha channel; false when it
// cannot be had.
bool ExtractIconBitmap(const std::string& fileName, int iconIndex, int width, int height, TIEBitmap& bitmap);
