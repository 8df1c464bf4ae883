#pragma once
// Still WebP pictures read by libwebp itself, for the ImageMagick plug-in:
// MagickCore's reader has libwebp decode the whole picture into a buffer of
// its own, then copies it into its 16-bit pixel cache (12 bytes a pixel
// beside the 3 the program keeps). Here a picture is fed to libwebp a piece
// at a time into memory that is given back as its rows go, and a large lossy
// picture of sparse data, which would decode at once, in bands of rows
// (crops of the picture); the rows go to the program's
// row sink (IEX_RowSink) as they come, or into the buffer delivered where
// there is no sink, as 24-bit RGB with transparent parts on white (as the
// plug-in's other reads).
//
//   switch (ReadWebP(call, data)) { case TWebPRead::NotStill: /* MagickCore's */ ... }
#include <cstdint>
#include <vector>

#include "plugins/kit/pluginkit.h"

enum class TWebPRead {
  NotStill,  // an animation or no WebP data this reader knows: MagickCore's affair
  Done,
  Failed,    // damaged or cut
};

TWebPRead ReadWebP(TPluginCall& call, const std::vector<uint8_t>& data);
