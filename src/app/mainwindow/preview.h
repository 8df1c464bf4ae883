#pragma once
// The preview loader of the open dialog: a file's extension and size in
// pixels and, when asked, a reduced picture. It never touches the main
// window's state (the page count of a PDF preview stays here).
#include <cstdint>
#include <string>

class TIEBitmap;

struct TPreviewInfo {
  std::string Extension;  // lower case, with its dot
  int Width = 0, Height = 0;
};

// False when the file cannot be read; target is then unchanged.
bool LoadPreview(bool load, const std::string& fileName, TIEBitmap& target, TPreviewInfo& info);
// The panel's file size: "1 Kb" from 1024 bytes on (whole kilobytes), else "512 bytes".
std::string PreviewSizeText(int64_t size);
