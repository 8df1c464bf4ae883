#pragma once
// PNG reading and writing over libpng, and the PNG content test.
//
// The reader decodes the PNG at the stream's position into a bitmap: 1-bit
// gray files without tRNS as ie1g; with ISNATIVEPIXELFORMAT 8-bit palette
// files as ie8p, 8- and 16-bit gray as ie8g and ie16g and 16-bit colour as
// ieRGB48 (tRNS left aside; an alpha channel of the file's own kept);
// everything else as ie24RGB (16-bit samples by their high byte) with any
// transparency in the alpha channel. It fills the record's size, depth,
// resolution (pHYs), palette, background (bKGD), interlacing, texts (tEXt,
// zTXt, iTXt before the image data, bytes as stored) and input profile
// (iCCP), which converts the colours when colour management is on, its EXIF
// data (eXIf before the image data) and XMP packet (the iTXt text
// kPNGXMPKeyword) into the record's EXIF group and XMP_INFO. The image
// data of 8-bit files without interlace is inflated past libpng
// (pnginflate.h), to the same rows and failures. Bad data,
// palette indexes beyond the palette included, sets the abort flag; nothing
// is raised.
//
// The writer writes 1-bit gray, 8-bit palette (the quantizer's, or the
// background at a transparent index 0 followed by 255 colours when a mask is
// given), 8- or 16-bit gray, 8- or 16-bit RGB and RGBA, as the record's
// SAMPLESPERPIXEL and BITSPERSAMPLE and the bitmap's format say, with the
// record's texts, EXIF group (EXIF_HASEXIF) and XMP packet. A short
// write sets the abort flag; a libpng failure raises EInvalidGraphic
// "Error on creating PNG".
#include "platform/stream.h"

class TIEBandPipe;
class TIEBitmap;
class TIEMask;

// The keyword of the international text that holds an XMP packet.
inline constexpr const char* kPNGXMPKeyword = "XML:com.adobe.xmp";
class TIOParamsVals;
struct TIEProgressRecord;

// bands: a pipe to a writer on another thread (iebandpipe.h), or nullptr.
// The rows of an ie24RGB file without interlace go through it, and the
// bitmap stays empty, when the writer takes them; its end is called in any
// case (whole unless the reading failed).
void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool parametersOnly, TIEBandPipe* bands = nullptr);
// alphaMask: 8-bit (or 1-bit) opacity, 255 opaque, or nullptr.
void WritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    TIEMask* alphaMask);
// The same with the bitmap's own alpha channel (if any) as the opacity, read
// where it is, without a copy.
void WritePNGStreamWithAlpha(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
// True when the stream's next bytes begin 0x89 "PNG"; the position is kept.
bool IsPNGStream(TStream& stream);
