#pragma once
// Windows icon and cursor files: a 6-byte header (reserved 0, type 1 icon or
// 2 cursor, number of images) and one 16-byte directory entry per image
// (width, height, colour count, reserved, planes or hot spot x, bit count or
// hot spot y, data size, data offset), all numbers little-endian. An image's
// data are a PNG stream or a device-independent bitmap: a 40-byte header of
// twice the image's height, the colour table, the colour (XOR) rows and the
// 1-bit AND mask rows (1 transparent), both bottom-up and padded to 4 bytes.
// Bad data set the progress record's abort flag.
#include <cstdint>
#include <memory>
#include <vector>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIOIconSize;

// True when the stream holds at least 23 bytes from its position and an icon
// (IsICOStream), respectively cursor (IsCURStream), header with at least one
// image whose every directory entry has reserved byte 0, a data size above 0
// and a data offset (from the file's start) not before the end of that entry.
// The stream position is kept.
bool IsICOStream(TStream& stream);
bool IsCURStream(TStream& stream);

// The header's number of images at the stream's position (nothing is
// tested; 0 when the stream is shorter). The position is kept.
int32_t CountICOImages(TStream& stream);

// Reads image ICO_IMAGEINDEX of the icon file at the stream's position (an
// index out of range reads nothing and changes nothing; entries of 256 pixels
// can be chosen). A "BM" file is read as a bitmap file. PNG entries come with
// their alpha channel in the bitmap, decoded whole also when only the
// parameters are asked for. A stream that ends early is read as far as it
// goes. Bitmap entries: 1 bit gives ie1g; 4 and
// 8 bits ie8p with ISNATIVEPIXELFORMAT, else ie24RGB with ICO_BACKGROUND in
// transparent pixels; 24 and 32 bits ie24RGB. Unless noMask, the AND mask
// (or the alpha of 32-bit pixels) comes back as an 8-bit mask, 0 transparent,
// made when mask is empty and dropped when every pixel is opaque.
// ICO_IMAGESIZES and ICO_IMAGEBITS receive the sizes and bit counts of the
// first 16 entries below 256 pixels, in their slots. With ISRESOURCE the
// stream holds one bitmap entry without header and directory.
void ReadICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask, bool noMask);
// The same for image CUR_IMAGEINDEX of a cursor file, its hot spot into
// CUR_XHOTSPOT and CUR_YHOTSPOT, CUR_BACKGROUND in transparent pixels; a full
// mask is kept. Every cursor entry is read as a bitmap entry. With ISRESOURCE the entry begins with its hot spot.
void ReadCURStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask, bool noMask);

// One image of an icon file as it is written: the picture at the entry's size
// (1 to 256 pixels a side; ie24RGB, or ie1g for 1 bit; other formats are
// converted), its alpha channel giving the transparency.
struct TIEIconImage {
  TIEBitmap* Bitmap = nullptr;
  int Bits = 32;     // 1, 4, 8, 24 or 32
  bool PNG = false;  // a PNG stream with alpha instead of a bitmap entry
  // 4 and 8 bits: every palette entry holds a colour, transparency lives in
  // the AND mask only. At 8 bits an ie8p picture keeps its palette and
  // indexes; other pictures (and every one at 4 bits) are quantized to 16 or
  // 256 colours. The header's image size field is then the colour rows plus
  // width x height / 8 for 1, 4 and 8 bits, the colour rows for 24 and 0 for
  // 32 bits.
  bool FullPalette = false;
};

// Writes an icon file (type 1) of the images in order at the stream's
// position; the directory is written last. Bitmap entries: 1 bit black and
// white; 4 and 8 bits palette entry 0 black for transparent pixels and 15
// or 255 quantized colours; 32 bits the alpha in the fourth byte; the AND
// mask bit is 1 where the alpha is below 255. Palette entries record colour
// count min(2^bits, 255), planes 0 and bit count 0; the others planes 1 and
// their bit count (32 for PNG). A size outside 1 to 256 sets the abort flag.
void WriteIconImages(TStream& stream, const std::vector<TIEIconImage>& images, int dpiX, int dpiY,
                     TIEProgressRecord& progress);

// Writes the bitmap as an icon file of count images: image i resampled to
// sizes[i] and written with bits[i] (1, 4, 8, 32; 2, 3 and other values of 5
// and more 24; 0 by SAMPLESPERPIXEL x BITSPERSAMPLE: 3 x 8 24, 4 x 8 32, 1 x 1
// 1, 1 x 4 4, else 8), every one a bitmap entry.
void WriteICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    const TIOIconSize* sizes, const int32_t* bits, int count);
