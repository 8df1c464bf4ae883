#pragma once
// The texts of the additional format readers: the messages they raise, the
// format names that fill them, the descriptions of the format list and the
// progress texts.
#include <string>

namespace gs {

// Messages ("%s": a format name below).
inline constexpr const char* InvalidImage = "Cannot load image. Invalid or unexpected %s image format.";
inline constexpr const char* InvalidColorFormat = "Invalid color format in %s file.";
inline constexpr const char* StreamReadError = "Stream read error in %s file.";
inline constexpr const char* UnsupportedFeature = "Cannot load image. %s not supported for %s files.";
inline constexpr const char* CompressionScheme = "The compression scheme is";
inline constexpr const char* CRCError = "Cannot load image. CRC error found in %s file.";
inline constexpr const char* CompressionError = "Cannot load image. Compression error found in %s file.";
inline constexpr const char* ExtraCompressedData = "Cannot load image. Extra compressed data found in %s file.";
inline constexpr const char* InvalidPalette = "Cannot load image. Palette in %s file is invalid.";
inline constexpr const char* UnknownCriticalChunk = "Cannot load PNG image. Unexpected but critical chunk detected.";
inline constexpr const char* RegisterTwice = "Attempt to register %s twice.";
inline constexpr const char* LZ77Error = "LZ77 decompression error.";

// Colour manager.
inline constexpr const char* BadBitsPerSample = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
inline constexpr const char* BadSampleCount = "Sample count per pixel does not correspond to the given color scheme.";
inline constexpr const char* BadSubsampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
inline constexpr const char* BadVerticalSubsampling =
    "Vertical subsampling value must be <= horizontal subsampling value.";
inline constexpr const char* IndexedMismatch =
    "Conversion between indexed and non-indexed pixel formats is not supported.";
inline constexpr const char* NoConversion = "Color conversion failed. Could not find a proper method.";

// Format names in the messages.
inline constexpr const char* SGIName = "sgi, bw or rgb(a)";
inline constexpr const char* PSPName = "PSP";
inline constexpr const char* PSDName = "PSD or PDD";
inline constexpr const char* AutodeskName = "Autodesk";
inline constexpr const char* TIFFName = "TIF/TIFF";
inline constexpr const char* EPSName = "EPS";
inline constexpr const char* PCXNameLong = "PCX or SCR";
inline constexpr const char* PCXName = "PCX";
inline constexpr const char* PNGName = "PNG";
inline constexpr const char* PortableMapName = "PBM, PGM or PPM";
inline constexpr const char* PPMName = "PPM";
// Formats whose texts carry no name of their own in the messages.
inline constexpr const char* PCDName = "Photo CD";
inline constexpr const char* CUTName = "CUT";
inline constexpr const char* RLAName = "RLA";

// Progress texts.
inline constexpr const char* Preparing = "Preparing...";
inline constexpr const char* Transfering = "Transfering...";
inline constexpr const char* LoadingData = "Loading data...";
inline constexpr const char* Upsampling = "Upsampling...";

// The message with each "%s" replaced by the next argument.
std::string Format(const char* pattern, const std::string& a = {}, const std::string& b = {});

}  // namespace gs
