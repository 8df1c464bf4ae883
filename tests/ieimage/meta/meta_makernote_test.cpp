#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ieimage/meta/tifftags.h"

namespace meta_makernote_test {

// Little helpers to lay out maker notes byte by byte.
struct Bytes {
  explicit Bytes(bool bigEndian = false) : big(bigEndian) {}
  bool big;
  std::vector<uint8_t> b;
  Bytes& raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  Bytes& u16(uint16_t v) { return big ? raw({char(v >> 8), char(v)}) : raw({char(v), char(v >> 8)}); }
  Bytes& u32(uint32_t v) {
    return big ? raw({char(v >> 24), char(v >> 16), char(v >> 8), char(v)}) : raw({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
  }
  Bytes& entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) { return u16(tag).u16(type).u32(count).u32(value); }
  uint16_t get16(size_t at) const { return big ? uint16_t(b[at] << 8 | b[at + 1]) : uint16_t(b[at] | b[at + 1] << 8); }
  uint32_t get32(size_t at) const {
    return big ? uint32_t(get16(at)) << 16 | get16(at + 2) : uint32_t(get16(at + 2)) << 16 | get16(at);
  }
};

static std::vector<uint8_t> Write(TIETagsHandler& h, int64_t at, int64_t* result = nullptr) {
  TMemoryStream out;
  out.SetSize(at);
  out.Position(at);
  const int64_t n = h.WriteToStream(out);
  if (result) *result = n;
  return std::vector<uint8_t>(out.Bytes().begin() + at, out.Bytes().end());
}

static void Read(TIETagsHandler& h, const std::vector<uint8_t>& note, int64_t at, bool littleEndianFile) {
  TMemoryStream in;
  in.SetSize(at);
  in.Position(at);
  in.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  in.Position(at);
  h.ReadFromStream(in, static_cast<int64_t>(note.size()), littleEndianFile);
}

TEST(MakerNote, FujifilmNoteWithOffsetsFromItsStartComesBackUnchanged) {
  Bytes n;
  n.raw("FUJIFILM").u32(12).u16(2)
      .entry(0x0000, 7, 4, 0x30333130)         // "0130" inline
      .entry(0x1001, 3, 3, 42)                 // 3 SHORTs out of line at 42
      .u32(0).u16(1).u16(2).u16(3);            // data
  TIETagsHandler h;
  Read(h, n.b, 1000, true);
  ASSERT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(h.Layout().HeaderKind, 2);
  const auto& dir = h.DirectoryStream().Bytes();
  const TIFFDirEntry e = h.GetEntry(1);
  EXPECT_EQ(e.value, 2u + 24);  // out-of-line data moved behind the directory
  EXPECT_EQ(std::vector<uint8_t>(dir.begin() + e.value, dir.begin() + e.value + 6), std::vector<uint8_t>({1, 0, 2, 0, 3, 0}));
  int64_t written;
  const auto back = Write(h, 77, &written);  // the place does not matter: offsets count from the note
  EXPECT_EQ(written, 48);
  EXPECT_EQ(back, n.b);
}

TEST(MakerNote, NikonNoteWithItsOwnBigEndianHeader) {
  Bytes n(true);
  n.raw(std::string("Nikon\0\x02\x10\0\0", 10)).raw("MM").u16(42).u32(8)
      .u16(2).entry(0x0002, 3, 2, 0x00640190)  // ISO 100, 400 inline
      .entry(0x0084, 5, 1, 38)                  // RATIONAL at header + 38
      .u32(0).u32(18).u32(10);                  // 18/10
  TIETagsHandler h;
  Read(h, n.b, 500, true);  // inside a little-endian file
  ASSERT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(h.GetEntry(0).tag, 2);
  EXPECT_EQ(h.GetEntry(1).count, 1u);
  const auto back = Write(h, 3000, nullptr);
  EXPECT_EQ(back, n.b);  // big-endian again, directory offset 8, offsets from the header
}

// A note of an unknown maker keeps its file's byte order: entries, inline
// values and out-of-line data stay consistent, with offsets moved to the new place.
TEST(MakerNote, UnknownNoteFromABigEndianFileKeepsItsByteOrder) {
  const int64_t at = 400;
  Bytes n(true);
  n.u16(2).entry(0x0001, 3, 1, 0x12340000)  // SHORT 0x1234 inline, high bytes first
      .entry(0x0002, 4, 2, uint32_t(at + 30))  // two LONGs at file offset 430
      .u32(0).u32(0xA1B2C3D4).u32(7);
  TIETagsHandler h;
  Read(h, n.b, at, false);
  ASSERT_EQ(h.EntryCount(), 2);
  const int64_t T = 1000;
  Bytes out(true);
  out.b = Write(h, T, nullptr);
  ASSERT_EQ(out.b.size(), 38u);
  EXPECT_EQ(out.get16(0), 2);
  EXPECT_EQ(out.get16(2), 1);
  EXPECT_EQ(out.get16(10), 0x1234);  // the SHORT reads right as big-endian
  EXPECT_EQ(out.get16(16), 4);
  const uint32_t offset = out.get32(22);
  EXPECT_EQ(offset, T + 30);  // offsets count from the stream's start
  EXPECT_EQ(out.get32(offset - T), 0xA1B2C3D4u);
  EXPECT_EQ(out.get32(offset - T + 4), 7u);
}

TEST(MakerNote, DamagedNotes) {
  struct Case { const char* why; Bytes note; int entries; uint32_t count1; };
  Bytes many;
  many.u16(300);
  for (int i = 0; i < 300; ++i) many.entry(uint16_t(i), 3, 1, 0);
  Bytes outside;
  outside.u16(2).entry(1, 12, 1, 5000).entry(2, 12, 1, 8030).u32(0).raw(std::string(8, 'd'));  // DOUBLE: 8 bytes out of line
  Bytes wrapped;
  wrapped.u16(1).entry(1, 4, 0x40000001, 0xFFFFFFF0);  // count × size past 32 bits
  Bytes cut;
  cut.u16(3).entry(1, 3, 1, 0);
  const Case cases[] = {
      {"300 entries", many, 0, 0},
      {"one byte", Bytes().raw({7}), 0, 0},
      {"entries past the block", cut, 0, 0},
      {"data outside the block kept without it", outside, 2, 1},
      {"count times size past 32 bits", wrapped, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TIETagsHandler h;
    Read(h, c.note.b, 8000, true);
    ASSERT_EQ(h.EntryCount(), c.entries);
    if (c.entries == 0) {
      if (c.note.b.size() <= 1) {
        EXPECT_TRUE(h.RawData().empty());
        EXPECT_FALSE(h.HasNote());
        continue;
      }
      // Not laid out anew, but kept and written back byte for byte.
      EXPECT_TRUE(h.IsVerbatim());
      EXPECT_EQ(Write(h, 0), c.note.b);
      TIETagsHandler copy;
      copy.Assign(h);
      EXPECT_EQ(Write(copy, 10), c.note.b);
      continue;
    }
    EXPECT_EQ(h.GetEntry(0).count, 0u);  // no data: count and value 0
    EXPECT_EQ(h.GetEntry(0).value, 0u);
    if (c.entries == 2) {
      EXPECT_EQ(h.GetEntry(1).count, c.count1);
    }
  }
}

TEST(MakerNote, TooLargeToWriteBackWritesNothing) {
  Bytes n;
  n.u16(1).entry(1, 7, 65100, 8000 + 18).u32(0).raw(std::string(65100, 'x'));
  TIETagsHandler h;
  Read(h, n.b, 8000, true);
  ASSERT_EQ(h.EntryCount(), 1);
  TMemoryStream out;
  out.WriteBuffer("abc", 3);
  EXPECT_EQ(h.WriteToStream(out), 0);
  EXPECT_EQ(out.Position(), 3);
  EXPECT_EQ(out.Size(), 3);

  TIETagsHandler copy;
  copy.Assign(h);
  EXPECT_EQ(copy.EntryCount(), 1);
  EXPECT_EQ(copy.DirectoryStream().Size(), h.DirectoryStream().Size());
  h.Clear();
  EXPECT_EQ(h.EntryCount(), 0);
  EXPECT_EQ(copy.GetEntry(0).count, 65100u);
}

// The directories of makers' layouts beyond the classic table are found (a
// signature, a version or byte-order mark, the directory), in the note's own
// byte order even inside a file of the other: relocated, every value reads
// back; at its own place the note goes out byte for byte.
TEST(MakerNote, LayoutsOfOtherMakersAreFoundAndMovedWhole) {
  struct Case {
    const char* why;
    std::string head;  // bytes before the directory
    bool big;          // the note's order (the file is little-endian)
    bool movable;      // offsets count from the note itself
  };
  const Case cases[] = {
      {"Olympus", std::string("OLYMP\0\x01\0", 8), false, false},
      {"Sanyo", std::string("SANYO\0\x01\0", 8), false, false},
      {"Sigma", std::string("SIGMA\0\0\0\x01\0", 10), false, false},
      {"Ricoh", std::string("Ricoh\0\0\0", 8), false, false},
      {"Pentax, big-endian in a little-endian file", std::string("AOC\0MM", 6), true, false},
      {"Canon-like bare directory", std::string(), false, false},
      {"Olympus, offsets from the note", std::string("OLYMPUS\0II\x03\0", 12), false, true},
      {"Pentax, offsets from the note", std::string("PENTAX \0MM", 10), true, true},
  };
  const int64_t at = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto head = static_cast<uint32_t>(c.head.size());
    const uint32_t data = head + 2 + 2 * 12 + 4;  // behind the directory
    const uint32_t base = c.movable ? 0 : uint32_t(at);
    Bytes n(c.big);
    n.raw(c.head).u16(2).entry(0x0001, 3, 1, c.big ? 0x00070000u : 7u).entry(0x0002, 4, 2, base + data).u32(0)
        .u32(0xA1B2C3D4).u32(5);
    TIETagsHandler h;
    Read(h, n.b, at, true);
    ASSERT_EQ(h.EntryCount(), 2);
    EXPECT_EQ(h.GetEntry(1).count, 2u);
    EXPECT_EQ(h.PreferredPosition(), at);
    EXPECT_EQ(Write(h, at), n.b);  // its own place
    // Elsewhere: a note that counts from itself stays as it is, the others
    // are laid out anew with offsets valid there.
    const int64_t T = 2000;
    Bytes out(c.big);
    out.b = Write(h, T);
    if (c.movable) {
      EXPECT_EQ(out.b, n.b);
      continue;
    }
    ASSERT_GE(out.b.size(), size_t(head) + 30);
    EXPECT_EQ(std::string(out.b.begin(), out.b.begin() + head), c.head);
    EXPECT_EQ(out.get16(head), 2);
    EXPECT_EQ(out.get16(head + 2 + 8), 7);  // the inline SHORT
    const uint32_t moved = out.get32(head + 2 + 12 + 8);
    ASSERT_GE(moved, T);
    EXPECT_EQ(out.get32(moved - T), 0xA1B2C3D4u);
    EXPECT_EQ(out.get32(moved - T + 4), 5u);
  }
  // A note of inline values alone goes anywhere byte for byte.
  Bytes inline_;
  inline_.u16(1).entry(1, 3, 1, 9).u32(0);
  TIETagsHandler h;
  Read(h, inline_.b, at, true);
  EXPECT_EQ(Write(h, 77), inline_.b);
}

// Values and sub-directories that run past the note's declared end (cameras
// count them out) come along behind it when it is written byte for byte; the
// entry's count stays the note's own.
TEST(MakerNote, WhatRunsPastTheEndComesAlong) {
  const int64_t at = 100;
  Bytes n;
  n.raw(std::string("Nikon\0\x02\x10\0\0", 10)).raw("II").u16(42).u32(8)
      .u16(2).entry(0x0e10, 4, 1, 8 + 2 + 24 + 4 + 8)   // a sub-directory 4 bytes past the end
      .entry(0x0e22, 3, 4, 8 + 2 + 24 + 4)              // 8 bytes of which 4 lie past the end
      .u32(0);
  const size_t declared = n.b.size() + 4;               // the note claims 4 bytes of the SHORTs
  n.u16(1).u16(2);                                      // SHORTs 1, 2 inside the note
  ASSERT_EQ(n.b.size(), declared);
  Bytes after;
  after.u16(3).u16(4)                                   // the SHORTs' second half, past the end
      .u16(0).u32(0)                                    // the empty sub-directory
      .raw("other data");                               // what the file holds next
  TMemoryStream in;
  in.SetSize(at);
  in.Position(at);
  in.WriteBuffer(n.b.data(), int64_t(n.b.size()));
  in.WriteBuffer(after.b.data(), int64_t(after.b.size()));
  in.Position(at);
  TIETagsHandler h;
  h.ReadFromStream(in, int64_t(declared), true);
  ASSERT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(h.GetEntry(1).count, 4u);  // the SHORTs are whole
  int64_t written = 0;
  const auto back = Write(h, 3000, &written);
  EXPECT_EQ(written, int64_t(declared));
  std::vector<uint8_t> expected = n.b;
  expected.insert(expected.end(), after.b.begin(), after.b.begin() + 10);  // up to the sub-directory's end
  EXPECT_EQ(back, expected);
}

}  // namespace meta_makernote_test
