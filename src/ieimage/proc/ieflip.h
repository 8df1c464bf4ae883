#pragma once
// Mirroring of rows and whole bitmaps, every pixel format.
#include <cstdint>

class TIEBitmap;

// Direction 0 mirrors left-right, 1 flips top-bottom; the alpha channel goes
// along. 1-bit rows are mirrored bit by bit.
void IEFlipBitmap(TIEBitmap& bitmap, int direction);
// dest (which may be source) becomes the first width pixels of source in
// reverse order; bitCount 1 reverses bits, the bits of dest's last byte past
// the width keep their values.
void IEMirrorRow(const uint8_t* source, uint8_t* dest, int width, int bitCount);
