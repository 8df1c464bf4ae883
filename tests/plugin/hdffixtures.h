#pragma once
// HDF 4 files for the HDF plug-in's tests, written by libhdf4's own calls
// (8-bit and 24-bit images, general raster images plain, deflated or
// chunked, elements moved into other files), and the few byte edits that
// spoil them where the descriptors say (a dimension record, an element's
// length, a byte of its data, the name of another file).
//
//   hdffixtures::WriteR8(file, 64, 48, samples, nullptr, DFTAG_RLE);
//   hdffixtures::SetDimensions(file, 20000, 20000);
extern "C" {
#include <hdf.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "readfile.h"

namespace hdffixtures {

inline void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline uint32_t Be(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(b.at(at + size_t(i)));
  return v;
}
inline void PutBe(std::string& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.at(at + size_t(i)) = char(v >> (8 * (n - 1 - i)));
}

// A data descriptor and where it stands in the file.
struct TDescriptor {
  size_t At;
  uint16_t Tag, Ref;
  uint32_t Offset, Length;
};
inline std::vector<TDescriptor> Descriptors(const std::string& b) {
  std::vector<TDescriptor> all;
  for (size_t block = 4; block != 0;) {
    const uint32_t count = Be(b, block, 2), next = Be(b, block + 2, 4);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = block + 6 + 12 * i;
      all.push_back({at, uint16_t(Be(b, at, 2)), uint16_t(Be(b, at + 2, 2)), Be(b, at + 4, 4), Be(b, at + 8, 4)});
    }
    block = next;
  }
  return all;
}

// The first ref of an element of tag (plain or special), 0 when none.
inline uint16_t RefOf(const std::string& file, uint16_t tag) {
  for (const TDescriptor& d : Descriptors(ReadWholeFile(file)))
    if ((d.Tag & ~0x4000) == tag) return d.Ref;
  return 0;
}

// An 8-bit image of width x height samples (DFR8), plain (compression 0) or
// run-length coded (DFTAG_RLE), with a palette of 256 R, G, B or without.
inline void WriteR8(const std::string& file, int width, int height, const std::vector<uint8_t>& samples,
                    const uint8_t* palette, uint16_t compression) {
  DFR8restart();
  ASSERT_EQ(DFR8setpalette(const_cast<uint8_t*>(palette)), SUCCEED);
  ASSERT_EQ(DFR8putimage(file.c_str(), const_cast<uint8_t*>(samples.data()), width, height, compression), SUCCEED);
  DFR8setpalette(nullptr);
}

// A 24-bit image (DF24, R, G, B by pixel), plain or JPEG-coded.
inline void WriteR24(const std::string& file, int width, int height, const std::vector<uint8_t>& rgb, bool jpeg) {
  DF24restart();
  comp_info c{};  // the library keeps the setting for the next image
  c.jpeg.quality = 90;
  c.jpeg.force_baseline = 1;
  ASSERT_EQ(DF24setcompress(jpeg ? COMP_JPEG : COMP_NONE, &c), SUCCEED);
  ASSERT_EQ(DF24putimage(file.c_str(), const_cast<uint8_t*>(rgb.data()), width, height), SUCCEED);
}

// How a general raster image keeps its samples.
enum class TGeneralForm { Plain, Deflate, Chunks, DeflateChunks };

// The first image of a file through the general raster interface (GR): 1
// or 3 byte samples a pixel, by pixel, with a palette of 256 R, G, B or
// without; chunks of 64 x 64 pixels.
inline void WriteGR(const std::string& file, int width, int height, int components, const std::vector<uint8_t>& samples,
                    const uint8_t* palette, TGeneralForm form) {
  const int32 f = Hopen(file.c_str(), DFACC_CREATE, 0);
  ASSERT_NE(f, FAIL);
  const int32 gr = GRstart(f);
  int32 dims[2] = {width, height};
  const int32 ri = GRcreate(gr, const_cast<char*>("image"), components, DFNT_UINT8, MFGR_INTERLACE_PIXEL, dims);
  ASSERT_NE(ri, FAIL);
  if (form == TGeneralForm::Deflate) {
    comp_info c{};
    c.deflate.level = 6;
    ASSERT_EQ(GRsetcompress(ri, COMP_CODE_DEFLATE, &c), SUCCEED);
  }
  if (form == TGeneralForm::Chunks || form == TGeneralForm::DeflateChunks) {
    HDF_CHUNK_DEF d{};
    d.comp.chunk_lengths[0] = d.comp.chunk_lengths[1] = 64;
    d.comp.comp_type = COMP_CODE_DEFLATE;
    d.comp.cinfo.deflate.level = 6;
    ASSERT_EQ(GRsetchunk(ri, d, form == TGeneralForm::Chunks ? HDF_CHUNK : HDF_CHUNK | HDF_COMP), SUCCEED);
  }
  int32 start[2] = {0, 0}, edges[2] = {width, height};
  ASSERT_EQ(GRwriteimage(ri, start, nullptr, edges, const_cast<uint8_t*>(samples.data())), SUCCEED);
  if (palette) {
    ASSERT_EQ(GRwritelut(GRgetlutid(ri, 0), 3, DFNT_UINT8, MFGR_INTERLACE_PIXEL, 256, const_cast<uint8_t*>(palette)),
              SUCCEED);
  }
  GRendaccess(ri);
  GRend(gr);
  Hclose(f);
}

// Moves the first element of tag into the file other (absolute, or a name
// made in the file's folder), its data from offset on, of length bytes,
// with the library's external-element calls; the library copies what the
// element held there.
inline void MoveOut(const std::string& file, uint16_t tag, const std::string& other, int32 offset, int32 length) {
  const uint16_t ref = RefOf(file, tag);
  ASSERT_NE(ref, 0) << tag;
  const std::string folder = file.substr(0, file.rfind('/'));
  const int32 f = Hopen(file.c_str(), DFACC_RDWR, 0);
  ASSERT_NE(f, FAIL);
  HXsetcreatedir(folder.c_str());
  const int32 element = HXcreate(f, tag, ref, other.c_str(), offset, length);
  HXsetcreatedir(nullptr);
  ASSERT_NE(element, FAIL);
  Hendaccess(element);
  Hclose(f);
}

// The name of the other file an external element names, replaced by one of
// the same length (a file no test may make or write to: "/etc/passwd").
inline void RenameOther(const std::string& file, const std::string& name) {
  std::string b = ReadWholeFile(file);
  int renamed = 0;
  for (const TDescriptor& d : Descriptors(b)) {
    if (!(d.Tag & 0x4000) || (d.Tag & 0x8000) || Be(b, d.Offset, 2) != 2) continue;
    ASSERT_EQ(Be(b, d.Offset + 10, 4), name.size());
    b.replace(d.Offset + 14, name.size(), name);
    ++renamed;
  }
  ASSERT_EQ(renamed, 1);
  WriteBytes(file, b);
}

// Every dimension record's width and height (8-bit records keep 16 bits).
inline void SetDimensions(const std::string& file, uint32_t width, uint32_t height) {
  std::string b = ReadWholeFile(file);
  for (const TDescriptor& d : Descriptors(b)) {
    if (d.Tag == DFTAG_ID) PutBe(b, d.Offset, width, 4), PutBe(b, d.Offset + 4, height, 4);
    if (d.Tag == DFTAG_ID8) PutBe(b, d.Offset, std::min<uint32_t>(width, 65535), 2), PutBe(b, d.Offset + 2, std::min<uint32_t>(height, 65535), 2);
  }
  WriteBytes(file, b);
}

// The length of every element of tag (which is then cut short).
inline void SetLength(const std::string& file, uint16_t tag, uint32_t length) {
  std::string b = ReadWholeFile(file);
  for (const TDescriptor& d : Descriptors(b))
    if (d.Tag == tag) PutBe(b, d.At + 8, length, 4);
  WriteBytes(file, b);
}

// A byte of the data of the first element of tag, counted from its end
// when at is negative.
inline void SetDataByte(const std::string& file, uint16_t tag, int64_t at, uint8_t value) {
  std::string b = ReadWholeFile(file);
  for (const TDescriptor& d : Descriptors(b))
    if (d.Tag == tag) {
      b.at(size_t(int64_t(d.Offset) + (at < 0 ? int64_t(d.Length) + at : at))) = char(value);
      break;
    }
  WriteBytes(file, b);
}

}  // namespace hdffixtures
