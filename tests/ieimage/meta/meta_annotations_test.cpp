/*
 * Checks that blocks of imaging annotations are read, written and copied correctly by
 * TIEImagingAnnot. A small builder lays the blocks out byte by byte, so the expected layout does
 * not depend on the writer under test, and a helper loads them into a fresh object. Named blocks
 * belong to the attribute record before them, so the order of the builder calls decides which mark
 * gets which points, text or picture. Well-formed blocks are read first, then damaged and
 * shortened ones; the last test compares written bytes with a hand-built block and reads them
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ieimage/meta/annotations.h"

namespace meta_annotations_test {

namespace {

// Writes annotation blocks the way the format lays them out.
class Block {
public:
  // The block opens with eight bytes, a zero and the integer size. FWide keeps whether that size
  // was non-zero, because Named writes a longer header when it is 0.
  explicit Block(int32_t integerSize = 1) : FWide(integerSize != 0) { Int(0), Int(integerSize); }
  Block& Int(int32_t v) {
    // The value is copied as it lies in memory, so the builder gives little-endian blocks on a
    // little-endian machine.
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    B.insert(B.end(), p, p + 4);
    return *this;
  }
  Block& Bytes(const std::string& s) {
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  // A mark's attribute record: type, bounds and the font height at 48.
  Block& Mark(uint32_t type, int32_t fontHeight = 0) {
    // Type 5 starts a new mark, and 164 is the length of the attribute bytes that follow.
    Int(5), Int(164);
    std::vector<uint8_t> a(164, 0);
    std::memcpy(&a[0], &type, 4);
    const int32_t bounds[4] = {10, 20, 110, 220};
    std::memcpy(&a[4], bounds, 16);
    std::memcpy(&a[48], &fontHeight, 4);
    a[160] = 0xAB;  // a byte of no known meaning, kept as it is
    B.insert(B.end(), a.begin(), a.end());
    return *this;
  }
  // Appends a named block: type, header size 12 (8 bytes of name and 4 of length), name, length,
  // data. A negative length, the default, is replaced by the size of data; a larger one makes the
  // header claim more than follows, such as 99 over 16 bytes.
  Block& Named(int32_t type, const std::string& name, const std::string& data, int32_t length = -1) {
    Int(type), Int(12);
    std::string padded = name;
    // Shorter names are filled with zeros: "OiDIB" gets three, while "OiAnoDat" fills the field
    // exactly.
    padded.resize(8, '\0');
    Bytes(padded);
    Int(length < 0 ? static_cast<int32_t>(data.size()) : length);
    if (!FWide) Int(0);
    return Bytes(data);
  }
  static std::string Ints(std::initializer_list<int32_t> values) {
    std::string s;
    for (int32_t v : values) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
  }
  std::vector<uint8_t> B;

private:
  bool FWide;
};

TIEImagingAnnot Read(const std::vector<uint8_t>& block) {
  TIEImagingAnnot a;
  a.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  return a;
}

}  // namespace

TEST(Annotations, ReadingMarks) {
  EXPECT_EQ(Read(Block().B).Count(), 0);  // the header alone
  EXPECT_EQ(Read({}).Count(), 0);

  // Two records in a row: two marks, the first without points or text.
  auto two = Read(Block().Mark(ieiaFreehand).Mark(ieiaHollowRect).B);
  ASSERT_EQ(two.Count(), 2);
  EXPECT_TRUE(two.GetObject(0).Points.empty());
  EXPECT_EQ(two.GetObject(1).GetMarkType(), uint32_t{ieiaHollowRect});
  EXPECT_EQ(two.GetObject(1).Attributes[160], 0xAB);

  // Named blocks before any record belong to no mark.
  EXPECT_EQ(Read(Block().Named(6, "OiAnoDat", Block::Ints({1, 1, 5, 5})).B).Count(), 0);

  // A freehand stroke; defaults and other names are read past; a later block of the same name wins.
  Block line;
  line.Named(2, "OiGroup", std::string("0\0", 2)).Mark(ieiaFreehand);
  // Point data is two numbers followed by x, y pairs; the second number is the count, here 1.
  line.Named(6, "OiAnoDat", Block::Ints({9, 1, 7, 7}));
  line.Named(6, "OiFilNam", std::string("x.tif\0", 6));
  line.Named(6, "OiAnoDat", Block::Ints({3, 3, 1, 2, 3, 4, 5, 6}));
  auto l = Read(line.B);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetObject(0).Points, (std::vector<TIEImagingPoint>{{1, 2}, {3, 4}, {5, 6}}));
  // Loading does not count as a change by the user of the object.
  EXPECT_FALSE(l.GetChanged());

  // Text marks: the font height is rescaled from the creation scale (0 counts as 7500).
  struct {
    // The expected height is a * 7.5 with a = height * 1000 / scale, rounded after each step: 40
    // at scale 2000 gives 20, then 150.
    int32_t scale, height, expected;
  } fonts[] = {
      {7500, -100, -98},  // a = round(-13.33) = -13; -round(97.5) = -98 (halves to even)
      {0, -100, -98},
      {1000, -12, -90},   // a = -12
      {2000, 40, 150},    // a = 20
      {1, 1 << 30, INT32_MAX},  // saturated
  };
  for (const auto& f : fonts) {
    Block text;
    // Text data is four numbers and the characters. The third number is the creation scale and the
    // fourth the text length, which leaves out the closing zero: 5 for "hello".
    text.Mark(ieiaNote, f.height).Named(6, "OiAnText", Block::Ints({0, 1000, f.scale, 5}) + std::string("hello\0", 6));
    auto t = Read(text.B);
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.GetObject(0).Text, "hello");
    EXPECT_EQ(t.GetObject(0).GetFontHeight(), f.expected) << f.scale << " " << f.height;
  }
  // 16-bit data: named blocks carry four more header bytes.
  Block narrow(0);
  // Ints still writes 32-bit values here; only the header of the named block differs.
  narrow.Mark(ieiaLine).Named(6, "OiAnoDat", Block::Ints({2, 2, 0, 0, 9, 9}));
  auto n = Read(narrow.B);
  ASSERT_EQ(n.Count(), 1);
  EXPECT_EQ(n.GetObject(0).Points.size(), 2u);
}

// A packed 24-bit DIB of 2 x 2 pixels: rows bottom-up, padded to 4 bytes.
std::string TwoByTwoDIB(int32_t claimedHeight = 2) {
  // The 40 header bytes are 12 for size, width and height, 4 for one plane of 24 bits, and 24 for
  // the rest. claimedHeight changes the header alone; 16 pixel bytes follow whatever it says. The
  // explicit string lengths are needed because the literals contain zero bytes.
  std::string d = Block::Ints({40, 2, claimedHeight}) + std::string("\x01\x00\x18\x00", 4) +
                  Block::Ints({0, 16, 7874, 7874, 0, 0});
  d += std::string("\x00\x00\xff" "\x00\xff\x00" "\x00\x00", 8);  // bottom row: red, green
  d += std::string("\xff\x00\x00" "\xff\xff\xff" "\x00\x00", 8);  // top row: blue, white
  return d;
}

TEST(Annotations, ImageMarksCarryTheirPicture) {
  Block b;
  b.Mark(ieiaImage).Named(6, "OiAnoDat", std::string(56, '\0')).Named(6, "OiDIB", TwoByTwoDIB());
  // A height of 3000 would need 3000 * 8 = 24000 bytes of rows, but 16 are there. The mark stays
  // and only its picture is missing.
  b.Mark(ieiaImage).Named(6, "OiDIB", TwoByTwoDIB(3000));  // a header the rows do not back
  auto a = Read(b.B);
  ASSERT_EQ(a.Count(), 2);
  ASSERT_TRUE(a.GetObject(0).Image);
  TIEBitmap& image = *a.GetObject(0).Image;
  ASSERT_EQ(image.GetWidth(), 2);
  ASSERT_EQ(image.GetHeight(), 2);
  // TRGB lists blue first. The top row is the second one stored, so (0, 0) comes from the ninth
  // pixel byte on.
  EXPECT_EQ(image.GetPixel_ie24RGB(0, 0), (TRGB{255, 0, 0}));  // top left: blue
  EXPECT_EQ(image.GetPixel_ie24RGB(1, 1), (TRGB{0, 255, 0}));  // bottom right: green
  EXPECT_FALSE(a.GetObject(1).Image);

  TIEImagingAnnot copy;
  copy.Assign(&a);
  ASSERT_TRUE(copy.GetObject(0).Image);
  // Assign must give the copy a bitmap of its own; with a shared one, the pixel set below would
  // show in both.
  EXPECT_NE(copy.GetObject(0).Image.get(), a.GetObject(0).Image.get());
  a.GetObject(0).Image->SetPixel_ie24RGB(0, 0, TRGB{1, 1, 1});
  EXPECT_EQ(copy.GetObject(0).Image->GetPixel_ie24RGB(0, 0), (TRGB{255, 0, 0}));
}

TEST(Annotations, DamagedBlocksStayInsideTheirBytes) {
  struct {
    const char* what;
    std::vector<uint8_t> block;
    int count;
    size_t points;
    std::string text;
  } cases[] = {
      {"more points than the block holds", Block().Mark(ieiaLine).Named(6, "OiAnoDat", Block::Ints({3, 3, 1, 1, 2, 2})).B,
       1, 0, ""},
      {"negative point count", Block().Mark(ieiaLine).Named(6, "OiAnoDat", Block::Ints({1, -1, 1, 1})).B, 1, 0, ""},
      {"huge point count", Block().Mark(ieiaLine).Named(6, "OiAnoDat", Block::Ints({1, 0x20000000, 1, 1})).B, 1, 0, ""},
      {"text length past the block",
       Block().Mark(ieiaTypedText).Named(6, "OiAnText", Block::Ints({0, 1000, 7500, 100}) + "abc").B, 1, 0, "abc"},
      {"negative text length",
       Block().Mark(ieiaTypedText).Named(6, "OiAnText", Block::Ints({0, 1000, 7500, -4}) + "abc").B, 1, 0, ""},
      {"short text block", Block().Mark(ieiaTypedText).Named(6, "OiAnText", Block::Ints({0, 1000})).B, 1, 0, ""},
      {"named block longer than the rest", Block().Mark(ieiaLine).Named(6, "OiAnoDat", Block::Ints({1, 1, 1, 1}), 99).B,
       1, 0, ""},
      {"negative named length", Block().Mark(ieiaLine).Named(6, "OiAnoDat", "", -8).B, 1, 0, ""},
  };
  // The attribute record is whole in these cases, so the mark itself counts. A text length of 100
  // over three characters is cut to "abc", but a list that claims three points and holds two is
  // dropped entirely.
  for (const auto& c : cases) {
    auto a = Read(c.block);
    ASSERT_EQ(a.Count(), c.count) << c.what;
    EXPECT_EQ(a.GetObject(0).Points.size(), c.points) << c.what;
    EXPECT_EQ(a.GetObject(0).Text, c.text) << c.what;
  }
  // Every cut of a good block reads without going past it.
  Block good;
  good.Mark(ieiaFreehand).Named(6, "OiAnoDat", Block::Ints({2, 2, 1, 2, 3, 4}));
  good.Mark(ieiaNote, -100).Named(6, "OiAnText", Block::Ints({0, 1000, 7500, 2}) + std::string("hi\0", 3));
  for (size_t cut = 0; cut <= good.B.size(); ++cut) {
    // Each cut gets a vector of its own, so the rest of the good block does not lie behind it to
    // hide a read past the end.
    const std::vector<uint8_t> part(good.B.begin(), good.B.begin() + static_cast<ptrdiff_t>(cut));
    auto a = Read(part);
    EXPECT_LE(a.Count(), 2) << cut;
    // 180 bytes are the block header, the record's type and length, and its attributes. From there
    // on the first mark is complete, though its points may still be lost.
    if (cut < 8 + 8 + 164) {
      EXPECT_EQ(a.Count(), 0) << cut;  // a record cut short is no mark
    }
  }
}

TEST(Annotations, WritingAndCopies) {
  TIEImagingAnnot empty;
  // Without marks not even the eight header bytes are written.
  EXPECT_TRUE(empty.SaveToBuffer().empty());

  TIEImagingAnnot a;
  // This reference and note below are used after further AddObject calls, so the test relies on
  // objects staying in place while the list grows.
  TIEImagingObject& stroke = a.AddObject();
  stroke.SetMarkType(ieiaFreehand);
  stroke.Points = {{1, 2}, {3, 4}, {5, 6}};
  stroke.Attributes[100] = 0x5A;
  TIEImagingObject& note = a.AddObject();
  note.SetMarkType(ieiaNote);
  note.Text = "note";
  a.AddObject().SetMarkType(ieiaTextStamp);  // a text mark without text writes an empty text
  const auto block = a.SaveToBuffer();

  Block expected;
  expected.Named(2, "OiGroup", std::string("0\0", 2)).Named(2, "OiIndex", std::string("1\0", 2));
  std::vector<uint8_t> head(expected.B);
  ASSERT_GE(block.size(), head.size());
  // The start is compared first, so a wrong header or default block fails apart from the marks.
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<ptrdiff_t>(head.size())), head);
  expected.Int(5).Int(164);
  // The attributes are taken from the object itself; this checks where they are written and that
  // none is altered on the way.
  expected.B.insert(expected.B.end(), stroke.Attributes, stroke.Attributes + 164);
  expected.Named(6, "OiAnoDat", Block::Ints({3, 3, 1, 2, 3, 4, 5, 6}));
  // Each mark closes with its group and its index, which counts from 0 as text: "0", "1", "2".
  expected.Named(6, "OiGroup", std::string("0\0", 2)).Named(6, "OiIndex", std::string("0\0", 2));
  expected.Int(5).Int(164);
  expected.B.insert(expected.B.end(), note.Attributes, note.Attributes + 164);
  expected.Named(6, "OiAnText", Block::Ints({0, 1000, 7500, 4}) + std::string("note\0", 5));
  expected.Named(6, "OiGroup", std::string("0\0", 2)).Named(6, "OiIndex", std::string("1\0", 2));
  expected.Int(5).Int(164);
  expected.B.insert(expected.B.end(), a.GetObject(2).Attributes, a.GetObject(2).Attributes + 164);
  // Even an empty text has its four numbers and the closing zero, 17 bytes in all.
  expected.Named(6, "OiAnText", Block::Ints({0, 1000, 7500, 0}) + std::string("\0", 1));
  expected.Named(6, "OiGroup", std::string("0\0", 2)).Named(6, "OiIndex", std::string("2\0", 2));
  EXPECT_EQ(block, expected.B);

  auto back = Read(block);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.GetObject(0).Points, stroke.Points);
  EXPECT_EQ(back.GetObject(0).Attributes[100], 0x5A);
  EXPECT_EQ(back.GetObject(1).Text, "note");
  // Loading does not clear the list first, so 3 marks become 6; call Clear before it to replace
  // them.
  back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));  // appends
  EXPECT_EQ(back.Count(), 6);

  TIEImagingAnnot copy;
  // An object already present shows that Assign replaces the list: 3 marks afterwards, not 4.
  copy.AddObject();
  copy.Assign(&a);
  ASSERT_EQ(copy.Count(), 3);
  // Points, text and finally the whole list of the source are changed; the copy must keep its
  // values through all of it.
  a.GetObject(0).Points[0].x = 99;
  a.GetObject(1).Text = "changed";
  EXPECT_EQ(copy.GetObject(0).Points[0].x, 1);
  EXPECT_EQ(copy.GetObject(1).Text, "note");
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(copy.Count(), 3);
}

}  // namespace meta_annotations_test
