#pragma once
// A small wireless bitmap for the clipboard tests, copied there through the
// WBMP picture.
#include <vector>

#include "display/clipboard.h"
#include "readers/wbmpimage.h"

// 3 x 2 pixels: white, black, white over black, white, black.
inline const std::vector<uint8_t> kSmallWBMP{0, 0, 3, 2, 0xA0, 0x40};

// The picture of the file placed on the clipboard (open, empty, save, close).
inline void CopyWBMPPicture(TIEQtClipboard& clipboard, const std::vector<uint8_t>& file) {
  TMemoryStream stream(file);
  TWBMPImage wbmp;
  wbmp.LoadFromStream(stream);
  if (!clipboard.Open()) return;
  clipboard.Empty();
  wbmp.SaveToClipboardFormat(clipboard);
  clipboard.Close();
}
