#pragma once
// The system clipboard as the library sees it: blocks of bytes under a few
// formats. The library never talks to a windowing system: the display
// implements the clipboard (over QClipboard) and sets it; tests use a fake.
// Everything read from it comes from other programs and is checked before use.
#include <cstdint>
#include <vector>

enum TIEClipFormat : uint8_t {
  iecfRaw = 0,  // the raw form of a TIEBitmap ("IEIMAGE RAW FORMAT")
  iecfPNG = 1,  // a PNG file
  iecfDIB = 2,  // a packed DIB (header, colour table, bottom-up rows)
  iecfEMF = 3,  // an enhanced metafile
  iecfWBMP = 4, // a wireless bitmap file ("WBmp image")
};

class TIEClipboard {
public:
  virtual ~TIEClipboard() = default;
  // One attempt to take the clipboard for this program; false while another
  // holds it.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Between Open and Close.
  virtual void Empty() = 0;
  // False when the block could not be placed.
  virtual bool SetData(TIEClipFormat format, std::vector<uint8_t> data) = 0;
  // Empty when the format is not there.
  virtual std::vector<uint8_t> GetData(TIEClipFormat format) = 0;
  virtual bool HasFormat(TIEClipFormat format) = 0;
};

// The clipboard in use; nullptr while none is set (every clipboard
// operation then fails as if it could not be opened).
TIEClipboard* IEGetClipboard();
void IESetClipboard(TIEClipboard* clipboard);
// Up to 10 attempts to open the clipboard in use, 20 ms apart.
bool IEOpenClipboard();
