#pragma once
// Windows metafiles written from an image: a placeable WMF or an enhanced
// metafile (EMF) of the image's size, 96 pixels per inch, holding the image
// as one 24-bit bitmap stretched over the whole picture at 0, 0 (one
// stretched-DIB record; an EMF holds tiles of at most 4096 pixels a side,
// one record each, which its readers take). Alpha is not kept.
#include "platform/stream.h"

class TIEBitmap;

// Raises Exception for an empty image and for one the format cannot hold
// (WMF coordinates end at 32767; EMF records at 4 GB).
void WriteMetafileStream(TStream& stream, TIEBitmap& image, bool enhanced);
