#pragma once
// What a JBIG (ITU T.82) bi-level image entity promises, weighed before
// anything is decoded: its header, the stripes its data hold, and what
// decoding it would cost.
//
// JBIG codes a blank stripe in the two bytes of its end marker whatever its
// size (typical prediction and the adaptive coder make blank lines all but
// free, and the coder's trailing zero bytes may be left out), so the data
// cannot bound the picture the way they do for other formats. Two things do:
// - every stripe of every plane and resolution layer ends with a marker
//   (SDNORM or SDRST), so a file that lacks some cannot fill its picture;
// - the decoder spends time and memory on every pixel of every plane and
//   layer, about 20 ns a pixel where the data do not let it predict whole
//   lines (and junk need not): pictures up to kJBIGFreePixels of that work
//   (an A4 page at 600 dpi) are decoded whatever their data, the work
//   beyond needs a byte of stripe data for every kJBIGPixelsPerByte of it
//   (text pages take a byte for about 450 pixels), so that a file of
//   300 KB costs at most about a second and a half of the processor; no
//   picture takes more than kJBIGMaxPixels (its planes 128 MiB, as large as
//   the pictures of the program's own decoders).
#include <cstddef>
#include <cstdint>

// The format as "jbiglib.so" describes it (read, written, re-entrant), with
// the extensions of its files, upper case, ";"-separated.
constexpr const char* kJBIGFormatName = "JBIG Bi-level Image";
constexpr const char* kJBIGExtensions = "JBG;JBIG;JBI;BIE";

// The bi-level image header (BIH) and the options of its last byte.
constexpr size_t kJBIGHeaderSize = 20;
constexpr uint8_t kJBIGDPLast = 0x01, kJBIGDPPriv = 0x02, kJBIGDPOn = 0x04;
constexpr size_t kJBIGDPTableSize = 1728;  // a private table of deterministic prediction
constexpr uint64_t kJBIGMaxSide = 65535;
constexpr uint64_t kJBIGFreePixels = uint64_t(1) << 25;
constexpr uint64_t kJBIGPixelsPerByte = 128;
constexpr uint64_t kJBIGMaxPixels = uint64_t(1) << 30;

struct TJBIGHeader {
  unsigned LowestLayer = 0, Layers = 0;  // DL and D
  unsigned Planes = 0;
  uint64_t Width = 0, Height = 0;
  uint64_t StripeLines = 0;  // L0, at the lowest resolution
  uint8_t Options = 0;
};

inline uint64_t JBIGBigEndian32(const uint8_t* p) {
  return uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
}

// The header's fields when they are what T.82 allows and the planes are at
// most eight.
inline bool ParseJBIGHeader(const uint8_t* b, size_t size, TJBIGHeader& h) {
  if (size < kJBIGHeaderSize) return false;
  h.LowestLayer = b[0];
  h.Layers = b[1];
  h.Planes = b[2];
  h.Width = JBIGBigEndian32(b + 4);
  h.Height = JBIGBigEndian32(b + 8);
  h.StripeLines = JBIGBigEndian32(b + 12);
  h.Options = b[19];
  return h.LowestLayer <= h.Layers && h.Layers < 32 && h.Planes >= 1 && h.Planes <= 8 && b[3] == 0 &&
         h.Width > 0 && h.Height > 0 && h.StripeLines > 0 && b[16] <= 127 && b[17] == 0 && (b[18] & 0xF0) == 0 &&
         (b[19] & 0x80) == 0;
}

// A side at resolution layer `layer` of a picture whose top layer is `top`.
inline uint64_t JBIGLayerSide(uint64_t side, unsigned top, unsigned layer) {
  const unsigned halvings = top - layer;
  return (side + (uint64_t(1) << halvings) - 1) >> halvings;
}

// Stripe ends the data must hold: one per stripe, plane and layer sent.
inline uint64_t JBIGStripeEndsNeeded(const TJBIGHeader& h) {
  const uint64_t stripes = (JBIGLayerSide(h.Height, h.Layers, 0) + h.StripeLines - 1) / h.StripeLines;
  return stripes * h.Planes * (h.Layers - h.LowestLayer + 1);
}

// Pixels the decoder works through: every plane at every layer from DL to D.
inline uint64_t JBIGDecodedPixels(const TJBIGHeader& h) {
  uint64_t pixels = 0;
  for (unsigned d = h.LowestLayer; d <= h.Layers; ++d)
    pixels += JBIGLayerSide(h.Width, h.Layers, d) * JBIGLayerSide(h.Height, h.Layers, d);
  return pixels * h.Planes;
}

// The stripe data after the header (and a private table of deterministic
// prediction): the stripe ends found, and the bytes of stripe data (marker
// segments that carry none, such as comments, left out). The walk ends at an
// ABORT marker, a marker T.82 does not define or a segment cut by the end.
struct TJBIGStripeData {
  uint64_t StripeEnds = 0;
  uint64_t Bytes = 0;
};

inline TJBIGStripeData ScanJBIGStripes(const uint8_t* b, size_t size, const TJBIGHeader& h) {
  TJBIGStripeData found;
  size_t i = kJBIGHeaderSize;
  if ((h.Options & (kJBIGDPOn | kJBIGDPPriv | kJBIGDPLast)) == (kJBIGDPOn | kJBIGDPPriv)) i += kJBIGDPTableSize;
  while (i < size) {
    if (b[i] != 0xFF) {
      ++found.Bytes;
      ++i;
      continue;
    }
    if (i + 1 >= size) break;
    const uint8_t marker = b[i + 1];
    size_t length = 2;
    switch (marker) {
      case 0x00: ++found.Bytes; break;  // a stuffed 0xFF of the coded data
      case 0x02:                         // SDNORM
      case 0x03:                         // SDRST
        ++found.StripeEnds;
        found.Bytes += 2;
        break;
      case 0x05: length = 6; break;   // NEWLEN: the new height
      case 0x06: length = 8; break;   // ATMOVE: line and template offsets
      case 0x07:                      // COMMENT: a length and the text
        if (size - i < 6) return found;
        length = 6 + JBIGBigEndian32(b + i + 2);
        break;
      default: return found;  // ABORT, or no marker of T.82
    }
    if (length > size - i) break;
    i += length;
  }
  return found;
}

// What may be done with the entity in b (its header possibly updated from a
// NEWLEN marker already): decode it; not, for a limit of the reader (sides
// past the decoder's, more than kJBIGMaxPixels of work, or stripe data too
// few for the work past kJBIGFreePixels); not, for damage (a header T.82
// does not allow, stripe ends missing).
enum class TJBIGVerdict { Decode, TooLarge, TooSparse, Damaged };

inline TJBIGVerdict WeighJBIG(const uint8_t* b, size_t size, TJBIGHeader& h) {
  if (!ParseJBIGHeader(b, size, h)) return TJBIGVerdict::Damaged;
  if (h.Width > kJBIGMaxSide || h.Height > kJBIGMaxSide) return TJBIGVerdict::TooLarge;
  const uint64_t pixels = JBIGDecodedPixels(h);
  if (pixels > kJBIGMaxPixels) return TJBIGVerdict::TooLarge;
  const TJBIGStripeData data = ScanJBIGStripes(b, size, h);
  if (data.StripeEnds < JBIGStripeEndsNeeded(h)) return TJBIGVerdict::Damaged;
  return pixels <= kJBIGFreePixels || data.Bytes >= (pixels - kJBIGFreePixels) / kJBIGPixelsPerByte
             ? TJBIGVerdict::Decode
             : TJBIGVerdict::TooSparse;
}

inline bool JBIGMayDecode(const uint8_t* b, size_t size, TJBIGHeader& h) {
  return WeighJBIG(b, size, h) == TJBIGVerdict::Decode;
}
