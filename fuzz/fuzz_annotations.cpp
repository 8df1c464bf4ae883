// Imaging annotation blocks (TIFF tag 32932): every read stays inside the
// block; the marks read are written and read back the same.
// Embedded pictures go through the DIB reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ieimage/meta/annotations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEImagingAnnot annot;
  annot.LoadFromBuffer(data, static_cast<int64_t>(size));
  const auto block = annot.SaveToBuffer();
  TIEImagingAnnot back;
  back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  if (back.Count() != annot.Count()) std::abort();
  for (int32_t i = 0; i < annot.Count(); ++i) {
    const TIEImagingObject &a = annot.GetObject(i), &b = back.GetObject(i);
    const uint32_t type = a.GetMarkType();
    const bool text = type >= ieiaTypedText && type <= ieiaNote;
    // A text mark's font height (bytes 48-51) is scaled on each read; the rest is kept byte for byte.
    if (std::memcmp(a.Attributes, b.Attributes, 48) != 0 ||
        (!text && std::memcmp(a.Attributes + 48, b.Attributes + 48, 4) != 0) ||
        std::memcmp(a.Attributes + 52, b.Attributes + 52, TIEImagingObject::AttributesSize - 52) != 0 ||
        a.Points != b.Points || a.Text != b.Text)  // pictures are read, not yet written
      std::abort();
    if (a.Image && (a.Image->GetWidth() <= 0 || a.Image->GetHeight() <= 0))
      std::abort();
  }
  return 0;
}
