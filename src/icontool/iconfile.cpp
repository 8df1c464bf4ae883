// Multi-size icon files of the icon tool, through the library's icon writer.
#include "icontool/iconfile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "ieimage/codecs/ico.h"

// Packs a list of views into one icon file, each in the bit count its record asks for, though a
// 1-bit bitmap stays 1-bit whatever the record says. Saving encodes in memory, writes a temporary
// file and renames it into place.
int IconFormBits(const TIconView& view) {
  if (view.Bitmap.GetPixelFormat() == ie1g) return 1;
  const int spp = view.Params.SAMPLESPERPIXEL, bps = view.Params.BITSPERSAMPLE;
  if (spp == 3 && bps == 8) return 24;
  if (spp == 4 && bps == 8) return 32;
  if (spp == 1 && bps == 1) return 1;
  if (spp == 1 && bps == 4) return 4;
  return 8;
}

void WriteIconFileImages(TStream& stream, std::vector<std::unique_ptr<TIconView>>& views, int lastIndex,
                         TIEProgressRecord& progress) {
  std::vector<TIEIconImage> images;
  for (int i = 0; i <= lastIndex && i < static_cast<int>(views.size()); ++i)
    images.push_back({&views[i]->Bitmap, IconFormBits(*views[i]), false, true});
  // A lastIndex of -1 or an empty list ends here, which also keeps views[0] below valid.
  if (images.empty()) {
    progress.Abort();
    return;
  }
  // The first view sets the resolution for the whole file; values of 1 or less become 96.
  const TIOParamsVals& first = views[0]->Params;
  WriteIconImages(stream, images, first.DPIX > 1 ? first.DPIX : 96, first.DPIY > 1 ? first.DPIY : 96, progress);
}

bool SaveIconFile(const std::string& fileName, std::vector<std::unique_ptr<TIconView>>& views, int lastIndex) {
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  TMemoryStream icon;
  WriteIconFileImages(icon, views, lastIndex, progress);
  if (aborted) return false;
  // An existing icon file is replaced only after the new one is completely written.
  const std::string temporary = fileName + ".part";
  try {
    icon.SaveToFile(temporary);
  } catch (...) {
    std::remove(temporary.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, fileName, ec);
  if (ec) std::remove(temporary.c_str());
  return !ec;
}
