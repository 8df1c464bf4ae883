#pragma once
// The preview loader of the open dialog, the batch dialog and the input
// list: a file's extension and size in pixels without its pixels and, when
// asked, a reduced picture: a JPEG's EXIF thumbnail or a scaled decode,
// camera RAW at half size, Photo CD at its smallest size, metafiles drawn
// 135 pixels wide, PostScript-family pages at 25 dpi, animated cursors as
// the Options draw them. It never touches the main window's state (the page
// count of a PDF preview stays here).
#include <cstdint>
#include <string>

class TIEBitmap;

struct TPreviewInfo {
  std::string Extension;  // lower case, with its dot
  int Width = 0, Height = 0;
};

// The size a scaled decode keeps at least (the panels' views are smaller).
constexpr int PreviewWantedSize = 256;

// False when the file cannot be read (nor, without load, measured); target
// is then unchanged. With load, info's size is the file's own, not that of
// a reduced picture.
bool LoadPreview(bool load, const std::string& fileName, TIEBitmap& target, TPreviewInfo& info);
// The panel's file size: "1 Kb" from 1024 bytes on (whole kilobytes), else "512 bytes".
std::string PreviewSizeText(int64_t size);
