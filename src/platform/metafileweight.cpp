// What a metafile's records would make the libraries do, weighed before they
// see them (metafile.h).
#include <algorithm>

#include "platform/byteorder.h"
#include "platform/metafile.h"

namespace {

// The points of an enhanced metafile's line and shape records: the count
// the record gives, as far as its bytes hold points of pointBytes.
int64_t EmfPoints(uint32_t type, const uint8_t* record, uint64_t length) {
  uint64_t countAt = 24, firstAt = 28, pointBytes = 8;  // after the bounds: the count, then the points
  switch (type) {
    case 2: case 3: case 4: case 5: case 6: break;            // POLYBEZIER .. POLYLINETO
    case 85: case 86: case 87: case 88: case 89: pointBytes = 4; break;  // their 16-bit forms
    case 7: case 8: countAt = 28, firstAt = 32; break;        // POLYPOLYLINE, POLYPOLYGON: the points of all
    case 90: case 91: countAt = 28, firstAt = 32, pointBytes = 4; break;
    case 56: pointBytes = 9; break;                           // POLYDRAW: a point and its kind
    case 92: pointBytes = 5; break;
    default: return 0;
  }
  if (length < firstAt) return 0;
  return int64_t(std::min<uint64_t>(IEGetLE32(record + countAt), (length - firstAt) / pointBytes));
}

// The same for a WMF record (its parameters after the 6-byte header).
int64_t WmfPoints(uint16_t function, const uint8_t* record, uint64_t length) {
  if (length < 8) return 0;
  if (function == 0x0324 || function == 0x0325)  // POLYGON, POLYLINE
    return std::min<uint64_t>(IEGetLE16(record + 6), (length - 8) / 4);
  if (function == 0x0538) {  // POLYPOLYGON: the polygons' counts, then their points
    const uint64_t polygons = IEGetLE16(record + 6);
    if (length < 8 + 2 * polygons) return 0;
    uint64_t points = 0;
    for (uint64_t i = 0; i < polygons; ++i) points += IEGetLE16(record + 8 + 2 * i);
    return int64_t(std::min<uint64_t>(points, (length - 8 - 2 * polygons) / 4));
  }
  return 0;
}

// Records that write text, and records that draw (text among them).
bool IsEmfText(uint32_t type) { return type == 83 || type == 84 || type == 96 || type == 97 || type == 108; }
bool IsWmfText(uint16_t f) { return f == 0x0521 || f == 0x0A32; }
bool IsEmfDrawing(uint32_t type) {
  return (type >= 2 && type <= 8) || (type >= 41 && type <= 47) || (type >= 53 && type <= 56) ||
         (type >= 62 && type <= 64) || (type >= 71 && type <= 74) || (type >= 76 && type <= 92) || type == 96 ||
         type == 97 || type == 108 || (type >= 114 && type <= 116) || type == 118;
}
bool IsWmfDrawing(uint16_t f) {
  switch (f) {
    case 0x0213: case 0x0324: case 0x0325: case 0x0538: case 0x041B: case 0x0418: case 0x061C: case 0x0817:
    case 0x081A: case 0x0830: case 0x041F: case 0x0521: case 0x0A32: case 0x0228: case 0x0419: case 0x0548:
    case 0x012B: case 0x0429: case 0x061D: case 0x0922: case 0x0940: case 0x0B23: case 0x0B41: case 0x0F43:
    case 0x0D33: return true;
    default: return false;
  }
}
bool IsEmfClip(uint32_t type) { return type == 26 || type == 29 || type == 30 || type == 67 || type == 75; }
bool IsWmfClip(uint16_t f) { return f == 0x0220 || f == 0x0415 || f == 0x0416 || f == 0x012C; }
// WMF records that take a place in the object table, and the one that frees it.
bool IsWmfCreate(uint16_t f) {
  return f == 0x02FA || f == 0x02FC || f == 0x02FB || f == 0x00F7 || f == 0x01F9 || f == 0x0142 || f == 0x06FF;
}
constexpr uint16_t kWmfDeleteObject = 0x01F0;

// A RestoreDC to saved state `which` (negative: that many back; positive:
// the state of that number, counted from 1).
int64_t DepthAfterRestore(int64_t depth, int64_t which) {
  if (which < 0) return std::max<int64_t>(0, depth + which);
  return which >= 1 && which <= depth ? which - 1 : depth;
}

}  // namespace

bool WeighMetafile(const uint8_t* data, size_t size, TMetafileWeight& weight) {
  weight = {};
  bool enhanced = false;
  int64_t width = 0, height = 0;
  if (!data) return true;
  if (!ReadMetafileHeaderSize(data, size, enhanced, width, height) && (size < 18 || IEGetLE16(data + 2) != 9))
    return true;  // not a metafile: the libraries refuse it
  size_t at = enhanced ? 0 : (IEGetLE32(data) == kPlaceableKey ? 22 : 0) + 18;
  int64_t depth = 0, objects = 0;
  while (size - at >= (enhanced ? 8u : 6u)) {
    const uint8_t* record = data + at;
    const uint64_t length = enhanced ? IEGetLE32(record + 4) : uint64_t(IEGetLE32(record)) * 2;
    if (length < (enhanced ? 8u : 6u) || length > size - at) break;
    if (enhanced) {
      const uint32_t type = IEGetLE32(record);
      weight.Points += EmfPoints(type, record, length);
      weight.Clips += IsEmfClip(type);
      weight.Texts += IsEmfText(type);
      weight.Drawings += IsEmfDrawing(type);
      if (type == 33) ++depth;  // SAVEDC
      if (type == 34 && length >= 12) depth = DepthAfterRestore(depth, IEGetLEInt32(record + 8));
    } else {
      const uint16_t function = IEGetLE16(record + 4);
      weight.Points += WmfPoints(function, record, length);
      weight.Clips += IsWmfClip(function);
      weight.Texts += IsWmfText(function);
      weight.Drawings += IsWmfDrawing(function);
      if (function == 0x001E) ++depth;
      if (function == 0x0127 && length >= 8) depth = DepthAfterRestore(depth, IEGetLEInt16(record + 6));
      if (IsWmfCreate(function)) weight.Objects = std::max(weight.Objects, ++objects);
      if (function == kWmfDeleteObject) objects = std::max<int64_t>(0, objects - 1);
    }
    weight.Depth = std::max(weight.Depth, depth);
    at += size_t(length);
  }
  if (weight.Points > kMetafileMostPoints) weight.Refusal = kMetafileTooManyPoints;
  else if (weight.Clips > kMetafileMostClips) weight.Refusal = kMetafileTooManyClips;
  else if (weight.Depth > kMetafileMostDepth) weight.Refusal = kMetafileTooDeep;
  else if (weight.Objects > kMetafileMostObjects) weight.Refusal = kMetafileTooManyObjects;
  else if (weight.Texts > kMetafileMostTexts) weight.Refusal = kMetafileTooManyTexts;
  else if (weight.Drawings > kMetafileMostDrawings) weight.Refusal = kMetafileTooManyDrawings;
  return weight.Refusal == nullptr;
}
