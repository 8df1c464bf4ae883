#pragma once
// Small metafiles written byte by byte for tests: a placeable WMF and an EMF,
// each with one red rectangle drawn without an outline, and metafiles of
// any records.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

inline void Put16(std::vector<uint8_t>& b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); }
inline void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// A placeable WMF of the given records (function and 16-bit parameters) and
// an end record, over box (left, top, right, bottom) at unitsPerInch, whose
// header claims a table of objects places.
struct TWmfRecord {
  uint16_t Function;
  std::vector<int> Parameters;
};
inline std::vector<uint8_t> MakeWMFOf(const std::vector<TWmfRecord>& records, const std::vector<int>& box,
                                      int unitsPerInch, int objects = 2) {
  std::vector<uint8_t> body;
  uint32_t longest = 3;
  for (const TWmfRecord& r : records) {
    const uint32_t words = 3 + static_cast<uint32_t>(r.Parameters.size());
    longest = words > longest ? words : longest;
    Put32(body, words);
    Put16(body, r.Function);
    for (int p : r.Parameters) Put16(body, p);
  }
  Put32(body, 3), Put16(body, 0);  // end
  std::vector<uint8_t> b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  for (int v : box) Put16(b, v);
  Put16(b, unitsPerInch);
  Put32(b, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= b[i] | b[i + 1] << 8;
  Put16(b, sum);
  Put16(b, 1), Put16(b, 9), Put16(b, 0x300);
  Put32(b, static_cast<uint32_t>(9 + body.size() / 2));
  Put16(b, objects), Put32(b, longest), Put16(b, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A placeable WMF of 1000 x 500 units at 1000 units per inch (96 x 48
// pixels) with a red rectangle over 250..750 x 125..375 and no outline.
inline std::vector<uint8_t> MakeWMF() {
  return MakeWMFOf({{0x020B, {0, 0}},                  // SetWindowOrg
                    {0x020C, {500, 1000}},             // SetWindowExt
                    {0x02FC, {0, 0x00FF, 0x0000, 0}},  // CreateBrushIndirect: solid red
                    {0x012D, {0}},                     // SelectObject
                    {0x02FA, {5, 0, 0, 0, 0}},         // CreatePenIndirect: PS_NULL
                    {0x012D, {1}},
                    {0x041B, {375, 750, 125, 250}}},   // Rectangle: bottom, right, top, left
                   {0, 0, 1000, 500}, 1000);
}

// The placeable WMF of MakeWMF with the picture covered by a 2 x 2 bitmap of
// 8 bits (a STRETCHDIB record) whose pixels are all colour 1, green; its
// header claims colorsUsed colours (256 are there).
inline std::vector<uint8_t> MakeWMFWithBitmap(uint32_t colorsUsed) {
  std::vector<uint8_t> wmf = MakeWMF();
  wmf.resize(wmf.size() - 6);  // the end record comes again below
  std::vector<uint8_t> r;
  Put32(r, 0x00CC0020);  // SRCCOPY
  Put16(r, 0);           // colours are RGB
  for (int v : {2, 2, 0, 0, 500, 1000, 0, 0}) Put16(r, v);  // source h, w, y, x; destination h, w, y, x
  Put32(r, 40), Put32(r, 2), Put32(r, 2), Put16(r, 1), Put16(r, 8);
  Put32(r, 0), Put32(r, 0), Put32(r, 0), Put32(r, 0), Put32(r, colorsUsed), Put32(r, 0);
  for (int i = 0; i < 256; ++i) Put32(r, i == 1 ? 0x0000FF00 : 0);
  for (int i = 0; i < 8; ++i) r.push_back(i % 4 < 2 ? 1 : 0);
  Put32(wmf, 3 + static_cast<uint32_t>(r.size() / 2));
  Put16(wmf, 0x0F43);
  wmf.insert(wmf.end(), r.begin(), r.end());
  Put32(wmf, 3), Put16(wmf, 0);
  // The header's size in words and its longest record.
  const uint32_t words = static_cast<uint32_t>((wmf.size() - 22) / 2), longest = 3 + static_cast<uint32_t>(r.size() / 2);
  for (int b = 0; b < 4; ++b) wmf[22 + 6 + b] = static_cast<uint8_t>(words >> (8 * b));
  for (int b = 0; b < 4; ++b) wmf[22 + 12 + b] = static_cast<uint8_t>(longest >> (8 * b));
  return wmf;
}

// An enhanced metafile of the given records (type and parameters) and an end
// record, with frame (in hundredths of a millimetre) and bounds (in device
// units) as left, top, right, bottom.
struct TEmfRecord {
  uint32_t Type;
  std::vector<uint8_t> Parameters;
};
inline std::vector<uint8_t> MakeEMFOf(const std::vector<TEmfRecord>& records, const std::vector<int32_t>& frame,
                                      const std::vector<int32_t>& bounds = {0, 0, 99, 49}) {
  std::vector<uint8_t> body;
  for (const TEmfRecord& r : records) {
    Put32(body, r.Type);
    Put32(body, 8 + static_cast<uint32_t>(r.Parameters.size()));
    body.insert(body.end(), r.Parameters.begin(), r.Parameters.end());
  }
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(body, v);  // end
  std::vector<uint8_t> b;
  const uint32_t headerSize = 108;
  Put32(b, 1), Put32(b, headerSize);
  for (int32_t v : bounds) Put32(b, static_cast<uint32_t>(v));
  for (int32_t v : frame) Put32(b, static_cast<uint32_t>(v));
  Put32(b, 0x464D4520), Put32(b, 0x10000);
  Put32(b, headerSize + static_cast<uint32_t>(body.size()));
  Put32(b, static_cast<uint32_t>(records.size() + 2));
  Put16(b, 2), Put16(b, 0);
  Put32(b, 0), Put32(b, 0), Put32(b, 0);
  Put32(b, 1024), Put32(b, 768), Put32(b, 271), Put32(b, 203);
  Put32(b, 0), Put32(b, 0), Put32(b, 0);
  Put32(b, 270933), Put32(b, 203200);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The parameters of an EMF record from 32-bit values.
inline std::vector<uint8_t> EmfValues(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> p;
  for (int32_t v : values) Put32(p, static_cast<uint32_t>(v));
  return p;
}

// An EMF of 100 x 50 pixels (its frame in hundredths of a millimetre at 96
// pixels per inch) with a red rectangle over 25..75 x 12..37 and no outline.
inline std::vector<uint8_t> MakeEMF() {
  return MakeEMFOf({{39, EmfValues({1, 0, 0x000000FF, 0})},  // CreateBrushIndirect: handle 1, solid red
                    {37, EmfValues({1})},                     // SelectObject
                    {37, EmfValues({int32_t(0x80000008)})},   // SelectObject: the stock null pen
                    {43, EmfValues({25, 12, 75, 37})}},       // Rectangle
                   {0, 0, 2646, 1323}, {0, 0, 99, 49});
}

// POLYLINE16 of count points zigzagging over 0..999 x 0..999.
inline TEmfRecord EmfPolyline16(uint32_t count) {
  std::vector<uint8_t> p = EmfValues({0, 0, 999, 999, static_cast<int32_t>(count)});
  for (uint32_t i = 0; i < count; ++i) Put16(p, static_cast<int>(i % 1000)), Put16(p, static_cast<int>(i * 7 % 1000));
  return {87, p};
}

// count copies of the records in order.
template <typename TRecord>
std::vector<TRecord> Repeated(const std::vector<TRecord>& records, int count) {
  std::vector<TRecord> all;
  all.reserve(records.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) all.insert(all.end(), records.begin(), records.end());
  return all;
}
