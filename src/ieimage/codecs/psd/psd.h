#pragma once
// Photoshop documents: a 26-byte header (signature "8BPS", version, 6 reserved
// bytes, channels, height, width, depth, colour mode), then the colour mode
// data, the image resources and the layer and mask section, each behind its
// 32-bit length, and the merged image. Numbers are big-endian.
#include <memory>
#include <vector>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIELayer;
class TIOParamsVals;

using TIEPSDLayerList = std::vector<std::unique_ptr<TIELayer>>;

// True when the 26 bytes at the stream's position hold the signature, version
// 1, 1 to 24 channels, a depth of 1 to 16 bits and a colour mode below 10.
// The stream position is kept, also when the stream raises.
bool IsPSDStream(TStream& stream);

// Reads the document at the stream's position. The header fills WIDTH,
// HEIGHT, ORIGINALWIDTH, ORIGINALHEIGHT, BITSPERSAMPLE, SAMPLESPERPIXEL and
// IMAGECOUNT; the resources DPIX and DPIY (96 without a resolution resource),
// the IPTC records, the input ICC profile, the EXIF thumbnail and XMP_INFO.
//
// layers (nullptr: none wanted) must be empty; it receives every layer, with a
// user mask as a mask layer (IsMask, hidden) right behind its layer, when
// loadLayers is on, and a document's only layer in any case. Layers with no
// pixels are dropped. The merged image goes into bitmap (nullptr: parameters
// only) unless layers were read with loadLayers on, or GETTHUMBNAIL took the
// thumbnail resource instead. Without ISNATIVEPIXELFORMAT every result but a
// 1-bit one ends ie24RGB (through the file's profile when colour management
// is on). Transparency becomes alpha channels.
//
// Channels may be raw, PackBits or zlib coded (with or without prediction).
// A damaged or cut document sets the abort flag and keeps what was read.
void ReadPSDStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool loadLayers, TIEPSDLayerList* layers);

// Writes merged (ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32RGB, ieRGB48, ieCMYK
// or ieCIELab, at most 30000 pixels a side) as a document at the stream's
// position, with its alpha channel as an extra channel, and each layer of the
// list (a mask layer as the user mask of the layer before it) converted to
// the document's format, at its display size and with an alpha channel; the
// caller's layers are not changed. Every channel is PackBits coded. Another
// format sets the abort flag and writes nothing.
void WritePSDStream(TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress, TIEBitmap& merged,
                    const std::vector<TIELayer*>& layers);
