/*
 * A fixed table of picture formats ties each one's names and extensions to what can be done with
 * it and, where there is one, to a test of a file's first bytes. The tests are small functions
 * without state, built on At and AtAnyCase, which compare a literal at an offset and fail when the
 * head is too short. AnyMagickSignature runs the tests of the readable rows over a head, and
 * MagickCapabilities turns a row's flags into the plug-in's bits. The table is built on first use
 * and not changed afterwards.
 */
#include "plugins/imagemagick/magickformats.h"

#include <strings.h>

#include <cstring>

#include "ieimage/io/iexplugin_abi.h"

namespace {

// The text at offset, exactly or in any case.
bool At(const uint8_t* h, size_t n, size_t offset, const char* text, size_t length) {
  // The length is checked first, so memcmp never reads past a short head: "WEBP" at offset 8 needs
  // n of at least 12.
  return offset + length <= n && std::memcmp(h + offset, text, length) == 0;
}
// N counts the literal's closing zero, hence N - 1. Taking the length from the array keeps zero
// bytes inside a signature, which strlen would stop at: "8BPS\0\x02" has N = 7 and compares 6
// bytes.
template <size_t N> bool At(const uint8_t* h, size_t n, size_t offset, const char (&text)[N]) {
  return At(h, n, offset, text, N - 1);
}
// strncasecmp stops at a zero byte, so a signature that holds one belongs with At instead.
template <size_t N> bool AtAnyCase(const uint8_t* h, size_t n, size_t offset, const char (&text)[N]) {
  return offset + N - 1 <= n && strncasecmp(reinterpret_cast<const char*>(h) + offset, text, N - 1) == 0;
}

// An ISO media file starts with a four-byte box size, then "ftyp" at 4 and its major brand at 8.
// Only the major brand is compared, not the list of compatible ones after it.
bool IsAVIF(const uint8_t* h, size_t n) { return At(h, n, 4, "ftyp") && (At(h, n, 8, "avif") || At(h, n, 8, "avis")); }
bool IsCALS(const uint8_t* h, size_t n) {
  return AtAnyCase(h, n, 0, "version: MIL-STD-1840") || AtAnyCase(h, n, 0, "srcdocid:") || AtAnyCase(h, n, 0, "rorient:");
}
bool IsCIN(const uint8_t* h, size_t n) { return At(h, n, 0, "\x80\x2A\x5F\xD7"); }
bool IsDDS(const uint8_t* h, size_t n) { return At(h, n, 0, "DDS "); }
bool IsDJVU(const uint8_t* h, size_t n) { return At(h, n, 0, "AT&TFORM"); }
// The same magic number in the two byte orders, as the writer's machine stored it.
bool IsDPX(const uint8_t* h, size_t n) { return At(h, n, 0, "SDPX") || At(h, n, 0, "XPDS"); }
bool IsEXR(const uint8_t* h, size_t n) { return At(h, n, 0, "\x76\x2F\x31\x01"); }
bool IsFITS(const uint8_t* h, size_t n) { return At(h, n, 0, "IT0") || At(h, n, 0, "SIMPLE"); }
bool IsHDR(const uint8_t* h, size_t n) { return At(h, n, 0, "#?RADIANCE") || At(h, n, 0, "#?RGBE"); }
bool IsHEIC(const uint8_t* h, size_t n) {
  if (!At(h, n, 4, "ftyp")) return false;
  // The brands are plain pointers here, so their length is lost and the 4 is passed by hand: a
  // brand added to the list must have four characters.
  for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
    if (At(h, n, 8, brand, 4)) return true;
  return false;
}
bool IsIPL(const uint8_t* h, size_t n) { return AtAnyCase(h, n, 0, "data"); }
bool IsMAT(const uint8_t* h, size_t n) { return At(h, n, 0, "MATLAB 5.0 MAT-file"); }
bool IsMIFF(const uint8_t* h, size_t n) { return AtAnyCase(h, n, 0, "id=ImageMagick"); }
bool IsPAM(const uint8_t* h, size_t n) { return At(h, n, 0, "P7"); }
// The Palm database header keeps its type and creator, four bytes each, from byte 60, so a head
// under 68 bytes fails.
bool IsPDB(const uint8_t* h, size_t n) { return At(h, n, 60, "vIMGView"); }
bool IsPES(const uint8_t* h, size_t n) { return At(h, n, 0, "#PES"); }
bool IsPFM(const uint8_t* h, size_t n) {
  // n > 2 must come first, as h[2] is read directly and not through At. The white space demanded
  // there keeps out text that merely starts with these two letters.
  return n > 2 && (At(h, n, 0, "PF") || At(h, n, 0, "Pf")) && (h[2] == '\n' || h[2] == '\r' || h[2] == ' ');
}
bool IsPGX(const uint8_t* h, size_t n) { return At(h, n, 0, "PG ML") || At(h, n, 0, "PG LM"); }
// A PICT file has 512 bytes of header, then a two-byte size and an eight-byte frame: 512 + 2 + 8 =
// 522, where the version 2 opcodes start.
bool IsPICT(const uint8_t* h, size_t n) { return At(h, n, 0, "PICT") || At(h, n, 522, "\0\x11\x02\xFF\x0C\0"); }
// The two bytes after "8BPS" are the big-endian version: 2 is the large document, while an
// ordinary PSD has 1 and fails here.
bool IsPSB(const uint8_t* h, size_t n) { return At(h, n, 0, "8BPS\0\x02"); }
bool IsPWP(const uint8_t* h, size_t n) { return At(h, n, 0, "SFW95"); }
bool IsSCT(const uint8_t* h, size_t n) { return At(h, n, 0, "CT") || At(h, n, 80, "CT"); }
bool IsSFW(const uint8_t* h, size_t n) { return At(h, n, 0, "SFW94"); }
// The device control string that opens sixel data, as ESC P or as its single eight-bit form 0x90.
bool IsSIXEL(const uint8_t* h, size_t n) { return n > 1 && ((h[0] == 0x1B && h[1] == 'P') || h[0] == 0x90); }
bool IsSUN(const uint8_t* h, size_t n) { return At(h, n, 0, "\x59\xA6\x6A\x95"); }
// An SVG document: its root element, after the XML declaration, a document
// type and comments when there are such.
bool IsSVG(const uint8_t* h, size_t n) {
  // Skips a UTF-8 byte order mark of three bytes. If only white space follows, i reaches n and the
  // tests below fail on length.
  size_t i = At(h, n, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < n && (h[i] == ' ' || h[i] == '\t' || h[i] == '\r' || h[i] == '\n')) ++i;
  if (AtAnyCase(h, n, i, "<svg")) return true;
  // Without one of these openings the head is turned down, so a page or text that mentions "<svg"
  // further on does not count by that alone.
  if (!At(h, n, i, "<?xml") && !At(h, n, i, "<!DOCTYPE") && !At(h, n, i, "<!--")) return false;
  // The search covers just the n bytes given, and ":svg" finds a root element written with a
  // namespace prefix.
  return memmem(h, n, "<svg", 4) != nullptr || memmem(h, n, "<SVG", 4) != nullptr ||
         memmem(h, n, ":svg", 4) != nullptr;
}
bool IsVICAR(const uint8_t* h, size_t n) {
  return AtAnyCase(h, n, 0, "LBLSIZE") || AtAnyCase(h, n, 0, "NJPL1I") || AtAnyCase(h, n, 0, "PDS_VERSION_ID");
}
bool IsVIFF(const uint8_t* h, size_t n) { return At(h, n, 0, "\xAB\x01"); }
bool IsVIPS(const uint8_t* h, size_t n) { return At(h, n, 0, "\x08\xF2\xA6\xB6") || At(h, n, 0, "\xB6\xA6\xF2\x08"); }
// Bytes 4 to 7 are the RIFF chunk's length, which varies, so they are passed over.
bool IsWEBP(const uint8_t* h, size_t n) { return At(h, n, 0, "RIFF") && At(h, n, 8, "WEBP"); }
bool IsWPG(const uint8_t* h, size_t n) { return At(h, n, 0, "\xFFWPC"); }
bool IsXBM(const uint8_t* h, size_t n) { return AtAnyCase(h, n, 0, "#define"); }
bool IsXCF(const uint8_t* h, size_t n) { return AtAnyCase(h, n, 0, "gimp xcf"); }
bool IsXPM(const uint8_t* h, size_t n) { return AtAnyCase(h, n, 1, "* XPM *") || At(h, n, 0, "! XPM2"); }
// A window dump's header: its size and version 7, in either byte order.
bool IsXWD(const uint8_t* h, size_t n) {
  // A size below 256 leaves bytes 1 and 2 zero in both orders, so its low byte, at 0 or 3, is not
  // tested. Version 7 is 00 00 00 07 or 07 00 00 00, hence h[7] or h[4].
  return n >= 8 && h[1] == 0 && h[2] == 0 && h[5] == 0 && h[6] == 0 && (h[4] == 7 || h[7] == 7);
}

}  // namespace

const std::vector<TMagickFormat>& MagickFormats() {
  // Rows are filled by position, in the order of TMagickFormat's fields, so a field added there
  // belongs at the end. A row that stops early takes the defaults: no signature and no limits. One
  // that needs only a limit must still give nullptr for the signature, as PCD does.
  static const std::vector<TMagickFormat> formats = {
      {"AAI", "AAI Dune image", "AAI", true, false, false},
      {"ART", "PFS: 1st Publisher Clip Art", "ART", true, false, false},
      {"AVIF", "AV1 Image File Format", "AVIF", true, false, false, IsAVIF},
      {"AVS", "AVS X image", "AVS", true, false, false},
      {"CALS,CAL", "CALS Raster Group 1", "CAL;CALS", true, false, false, IsCALS},
      {"CIN", "Kodak Cineon", "CIN", true, true, false, IsCIN},
      {"DDS,DXT1,DXT5", "Microsoft DirectDraw Surface", "DDS", true, false, false, IsDDS},
      {"DJVU", "DjVu", "DJVU;DJV", true, false, false, IsDJVU},
      {"DPX", "SMPTE DPX", "DPX", true, true, false, IsDPX},
      {"EXR", "OpenEXR", "EXR", true, false, false, IsEXR},
      {"FITS,FTS", "Flexible Image Transport System", "FITS;FIT;FTS", true, true, false, IsFITS},
      {"HDR", "Radiance RGBE", "HDR", true, false, false, IsHDR},
      {"HEIC", "High Efficiency Image Format", "HEIC;HEIF", true, false, false, IsHEIC},
      {"HRZ", "Slow Scan TeleVision", "HRZ", true, false, false},
      {"IPL", "IPL Image Sequence", "IPL", true, false, false, IsIPL},
      {"JNX", "Garmin tile", "JNX", true, false, false},
      {"MAC", "MacPaint", "MAC", true, false, false},
      {"MAT", "MATLAB image", "MAT", true, false, false, IsMAT},
      {"MIFF", "Magick Image File Format", "MIFF;MIF", true, true, false, IsMIFF},
      {"MTV", "MTV Raytracing image", "MTV", true, false, false},
      {"OTB", "On-the-air bitmap", "OTB", true, false, false},
      {"PALM", "Palm Pixmap", "PALM", true, false, false},
      {"PAM", "Portable Arbitrary Map", "PAM", true, false, false, IsPAM},
      // The program reads Photo CD and SGI images itself. MagickCore's Photo
      // CD writer scales a picture of one row to nothing and says so, and
      // turns one of one column first, losing its reason with the copy.
      {"PCD,PCDS", "Kodak Photo CD", "PCD", false, true, false, nullptr, 0, 2},
      {"PDB", "Palm Database ImageViewer", "PDB", true, false, false, IsPDB},
      {"PES", "Brother PES embroidery", "PES", true, false, false, IsPES},
      {"PFM", "Portable Float Map", "PFM", true, false, false, IsPFM},
      {"PGX", "JPEG 2000 uncompressed", "PGX", true, false, false, IsPGX},
      // MagickCore packs a PICT row of colour or gray pixels in fewer than
      // 32,768 bytes: 8127 pixels at most (black and white rows are free).
      {"PICT,PCT", "Apple PICT", "PICT;PCT", true, true, false, IsPICT, 8127},
      {"PSB", "Adobe Large Document", "PSB", true, false, false, IsPSB},
      {"PWP", "Seattle Film Works multi-image", "PWP", true, false, false, IsPWP},
      {"RGF", "LEGO Mindstorms EV3 Robot Graphic", "RGF", true, false, false},
      {"SCT", "Scitex HandShake", "SCT", true, false, false, IsSCT},
      {"SFW", "Seattle Film Works", "SFW", true, false, false, IsSFW},
      {"SGI", "Irix RGB", "SGI", false, true, false},
      {"SIXEL,SIX", "DEC SIXEL Graphics", "SIXEL;SIX", true, false, false, IsSIXEL},
      {"SUN,RAS", "SUN Rasterfile", "SUN;RAS", true, true, false, IsSUN},
      // ImageMagick's own renderer: an outside one would be a program.
      {"MSVG,SVG", "Scalable Vector Graphics", "SVG", true, false, false, IsSVG},
      {"TIM", "PSX TIM", "TIM", true, false, false},
      {"VICAR", "VICAR rasterfile", "VICAR;VIC", true, true, false, IsVICAR},
      {"VIFF,XV", "Khoros Visualization image", "VIFF;VIF;XV", true, true, false, IsVIFF},
      {"VIPS", "VIPS image", "VIPS", true, false, false, IsVIPS},
      {"WEBP", "WebP", "WEBP", true, false, false, IsWEBP},
      {"WPG", "Word Perfect Graphics", "WPG", true, false, false, IsWPG},
      {"XBM", "X Windows system bitmap", "XBM", true, true, false, IsXBM},
      {"XCF", "GIMP image", "XCF", true, false, true, IsXCF},
      {"XPM,PICON,PM", "X Windows system pixmap", "XPM;PM", true, true, false, IsXPM},
      {"XWD", "X Windows system window dump", "XWD", true, false, false, IsXWD},
  };
  return formats;
}

int32_t MagickCapabilities(const TMagickFormat& f) {
  // Flatten and the size limits have no bit here; a row that only writes, such as SGI, yields
  // IEX_CAN_WRITE | IEX_REENTRANT.
  return (f.Read ? IEX_CAN_READ : 0) | (f.Write ? IEX_CAN_WRITE : 0) | IEX_REENTRANT;
}

bool AnyMagickSignature(const uint8_t* head, size_t size) {
  // Rows the program reads itself are passed over by f.Read, and the null check is needed because
  // rows such as TIM have no test. The answer does not say which format matched, so the order of
  // the rows does not matter.
  for (const TMagickFormat& f : MagickFormats())
    if (f.Read && f.Signature && f.Signature(head, size)) return true;
  // False does not rule out a readable format: one without a signature is known by its extension
  // alone.
  return false;
}
