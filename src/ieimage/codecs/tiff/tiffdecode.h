#pragma once
// Decoding of one TIFF page: strips, tiles and JPEG data into bitmap rows.
// The reader (tiff.h) fills TTIFFVars from the page's tags and allocates the
// bitmap in the format TIFFPixelFormat chooses; the drivers here read each
// strip or tile (every offset and byte count bounded by the stream), undo the
// compression and the predictor, and convert the rows into the bitmap and the
// alpha mask. Failures set the progress record's abort flag.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebasebitmap.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/codecs/tiff/tifflzw.h"
#include "ieimage/io/ieprogress.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// The decoding context of one page, as its tags give it.
struct TTIFFVars {
  int32_t Width = 0, Height = 0;  // of the page, or of the one tile asked for
  int32_t SamplesPerPixel = 1;
  int32_t BitsPerSample = 1;
  int32_t SampleFormat = 1;  // 1 unsigned, 2 signed, 3 floating point, 4 undefined (as unsigned)
  int32_t RowsPerStrip = 0;
  int32_t TileWidth = -1, TileLength = -1;
  uint16_t Photometric = 2;
  uint16_t PlanarConfiguration = 1;
  uint16_t Orientation = 1;
  uint16_t Compression = 1;
  std::vector<uint32_t> StripOffsets, StripByteCounts;
  std::vector<uint32_t> TileOffsets, TileByteCounts;
  std::vector<TRGB> Palette;  // 2^bits entries (ColorMap)
  int32_t ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0;
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int32_t T4Options = 0;
  int32_t FillOrder = 1;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName;
  int32_t PageNumber = 0, PageCount = 0;
  std::string Software, Artist;
  int32_t YCbCrSubsampling[2] = {2, 2};
  int32_t JPEGProc = 0;
  uint32_t JPEGInterchangeOffset = 0, JPEGInterchangeLength = 0;
  TIETIFFLZWDecompressHook LZWDecoder = nullptr;
  bool LittleEndian = true;
  TIOParamsVals* Params = nullptr;
  TIEMask* AlphaMask = nullptr;  // receives the alpha samples (8-bit, page size)
  bool IgnoreAlpha = false;
  int32_t FirstExtraSample = 0;
  int32_t ExtraSampleCount = 0;  // kept, at most 10
  int32_t ExtraSamples[10] = {};
  int32_t GetTile = -1;  // TIFF_GETTILE: -1 every tile, else only that one
  bool Thumbnail = false;  // an EXIF thumbnail: at most 400 x 400 pixels
  int32_t DataEndRow = -1;  // set by the decoding: the first row fax data ran out before (-1: none)
};

// Samples that are widened or narrowed to 16-bit words as they are read:
// floating point of 16 (half), 32 and 64 bits, 0..1 to the full range (values
// outside it held at its ends), and unsigned integers of 24 and 32 bits by
// their top 16 bits. Floating-point samples may carry the floating-point
// predictor (3).
bool TIFFWordSamples(const TTIFFVars& v);
// The depth of a page's samples once read: 16 for TIFFWordSamples, else the
// file's.
int TIFFReadBits(const TTIFFVars& v);
// False for samples this decoder does not read (integers wider than 16 bits
// other than unsigned 24 and 32 bits, signed ones wider than 16 bits, other
// floating-point depths, complex numbers); reason then tells which, as
// "unsupported TIFF sample format (24 bits, format 3)".
bool TIFFSampleFormatRead(const TTIFFVars& v, std::string& reason);

// The bitmap format a page decodes into (native: ISNATIVEPIXELFORMAT).
TIEPixelFormat TIFFPixelFormat(const TTIFFVars& v, bool native);

// Whether the strips or tiles present could come near filling a page of
// this format: the page's bytes are weighed against the data its compression
// needs at its best ratio (uncompressed data exactly) and the bytes the strips
// or tiles hold within the stream (at most the whole stream), as every decoder
// does before a large allocation.
bool TIFFDataCanFill(const TTIFFVars& v, TIEPixelFormat format, int64_t streamSize, int64_t origin);

// How many rows from the top the page's strips hold within the stream: those
// before the first strip that is missing or runs past its end (and the whole
// rows of an uncompressed one before the end); the height when none does; -1
// when a compressed strip or a tile runs past the end (what its data held is
// not counted here).
int64_t TIFFRowsPresent(const TTIFFVars& v, int64_t streamSize, int64_t origin);

// False when the first rows of a page's two-dimensional fax data (group 3
// two-dimensional, group 4) are mostly codes that cannot stand or end before
// their row does, or, for a page of imageBytes above IECodecFreeBytes, when
// its first strip holds less than half of what its rows would take at the
// bits its first rows take: junk (which can look sound row by row), refused
// before the page is made. True for other compressions and pages of few rows.
bool TIFFFaxDataSound(const TIFFDirectory& dir, const TTIFFVars& v, int64_t imageBytes);

// Rows that no strip or tile provides are left zero.
void DecodeTIFFStrips(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress);
void DecodeTIFFTiles(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress);
// Pages stored as one JPEG interchange stream (old-style JPEG, EXIF
// thumbnails): allocates the bitmap (ie24RGB) itself.
void ReadTIFFJPEGImage(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress);
