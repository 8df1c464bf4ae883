#pragma once
// Process-wide settings of the I/O layer and its set-up and teardown, run by
// the library set-up (IEInitialize) and teardown (IEFinalize).
#include "ieimage/codecs/gif/giflzw.h"
#include "ieimage/codecs/tiff/tifflzw.h"

// The LZW coders of the GIF and TIFF codecs. New parameter records copy them
// and the codecs use the record's copies; an empty GIF hook makes GIF
// unreadable (decoder) or unwritable (encoder) in the registry.
extern TIEGIFLZWDecompressHook IEGIFLZWDecompressHook;
extern TIEGIFLZWCompressHook IEGIFLZWCompressHook;
extern TIETIFFLZWDecompressHook IETIFFLZWDecompressHook;
extern TIETIFFLZWCompressHook IETIFFLZWCompressHook;
// Buffered readers made by the I/O object treat their source's position at
// creation as position 0.
extern bool IERelativeStreamPositions;
// Longest side, in pixels, a metafile is rendered at.
extern int IEMetafileSizeLimit;

// Puts every setting of the table into its start state: the registry with the
// built-in formats, the four LZW hooks, the colour-row hook, colour management
// off, CMYK through ICC on, the quantizer on automatic, the internet library
// loaded, and the hooks through which the layers stream saves and loads layer
// pixels in a file type.
void IEIOInitialize();
// Releases the CMYK profiles, the registry and the internet library.
void IEIOFinalize();
