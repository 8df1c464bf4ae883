/*
 * Checks TIETIFFHandler, which reads a TIFF file's directories, sub-directories and data blocks
 * into pages of entries, lets them be changed or copied, and lays them out anew when writing.
 * Small files built with TiffBytes cover loops, impossible counts and strips past the end; Get and
 * WalkTags then read the output without the handler's help, so its own reader does not vouch for
 * its writer. The TIFFHandlerTools tests compare rewritten files with libtiff's tools and
 * exiftool, and are skipped if one of the tools is missing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "ieimage/meta/tifftags_file.h"
#include "toolrun.h"

namespace meta_tifftags_test {

namespace fs = std::filesystem;

// ---- a small independent TIFF walker and builder for the tests

static uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes, bool big) {
  uint32_t v = 0;
  // Big-endian gives the first byte the highest shift: 01 04 reads as 0x0104 = 260, and as 0x0401
  // when little-endian. at() throws on a bad offset, so broken output fails the test instead of
  // reading outside the vector.
  for (int i = 0; i < bytes; ++i) v |= uint32_t(b.at(at + i)) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

// Tags of every directory in the chain, in file order.
static std::vector<std::vector<uint16_t>> WalkTags(const std::vector<uint8_t>& b) {
  const bool big = b.at(0) == 'M';
  std::vector<std::vector<uint16_t>> ifds;
  uint32_t q = Get(b, 4, 4, big);
  // The limit of 100 directories ends the walk even if the written chain runs in a circle.
  while (q != 0 && ifds.size() < 100) {
    const uint32_t n = Get(b, q, 2, big);
    std::vector<uint16_t> tags;
    for (uint32_t i = 0; i < n; ++i) tags.push_back(static_cast<uint16_t>(Get(b, q + 2 + 12 * i, 2, big)));
    ifds.push_back(tags);
    // The next directory's offset stands behind the 2-byte count and n entries of 12 bytes; 0 ends
    // the chain.
    q = Get(b, q + 2 + 12 * n, 4, big);
  }
  return ifds;
}

// Little-endian TIFF bytes: put values at fixed places.
struct TiffBytes {
  std::vector<uint8_t> b = std::vector<uint8_t>(8, 0);
  TiffBytes() { std::memcpy(b.data(), "II*\0\x08\0\0\0", 8); }
  void Put(size_t at, uint64_t v, int bytes) {
    if (b.size() < at + bytes) b.resize(at + bytes);
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // A directory at q with entries (tag, type, count, value) and the next offset.
  void IFD(size_t q, std::initializer_list<std::array<uint32_t, 4>> entries, uint32_t next) {
    Put(q, static_cast<uint32_t>(entries.size()), 2);
    size_t at = q + 2;
    for (const auto& e : entries) {
      Put(at, e[0], 2);
      Put(at + 2, e[1], 2);
      Put(at + 4, e[2], 4);
      Put(at + 8, e[3], 4);
      at += 12;
    }
    Put(at, next, 4);
  }
};

static TIETIFFHandler ReadBytes(const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  TIETIFFHandler h;
  // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a function
  // that returns one. The stream ends with this function, so the handler has to hold all the data
  // it is asked for later.
  EXPECT_TRUE(h.ReadStream(s));
  return h;
}

// Page -1 writes the whole chain, any other number that one page, counted from 0.
static std::vector<uint8_t> WriteBytes(TIETIFFHandler& h, int page = -1) {
  TMemoryStream out;
  h.WriteStream(out, page);
  return out.TakeBytes();
}

// ---- damaged and unusual directory structures

TEST(TIFFHandler, DirectoryChainsAndSubDirectoriesAreCycleChecked) {
  struct Case { const char* why; TiffBytes t; int pages; int firstPageEntries; };
  std::vector<Case> cases;
  {
    Case c{"next offset to itself", {}, 1, 1};
    c.t.IFD(8, {{{256, 3, 1, 5}}}, 8);
    cases.push_back(c);
  }
  {
    Case c{"next offset to an earlier directory", {}, 2, 1};
    c.t.IFD(8, {{{256, 3, 1, 5}}}, 100);
    // The chain goes 8, 100, 8: both directories become pages, and the step back to 8 ends it.
    c.t.IFD(100, {{{256, 3, 1, 6}}}, 8);
    cases.push_back(c);
  }
  {
    Case c{"next offset past the end", {}, 1, 1};
    c.t.IFD(8, {{{256, 3, 1, 5}}}, 0x7FFFFFF0);
    cases.push_back(c);
  }
  {
    Case c{"EXIF directory naming its own page", {}, 1, 1};
    // The EXIF pointer leads back to the page at 8 that holds it. The whole entry is dropped,
    // leaving just tag 256.
    c.t.IFD(8, {{{256, 3, 1, 5}}, {{34665, 4, 1, 8}}}, 0);
    cases.push_back(c);
  }
  {
    Case c{"interoperability directory naming the EXIF directory", {}, 1, 2};
    c.t.IFD(8, {{{256, 3, 1, 5}}, {{34665, 4, 1, 60}}}, 0);
    // Here the loop is one level down: 40965 inside the EXIF directory at 60 points to 60 again.
    // The page itself keeps both entries, since its EXIF pointer is good.
    c.t.IFD(60, {{{36864, 7, 4, 0x30333230}}, {{40965, 4, 1, 60}}}, 0);
    cases.push_back(c);
  }
  {
    Case c{"sub-directory offset as an array", {}, 1, 1};
    c.t.IFD(8, {{{256, 3, 1, 5}}, {{34665, 4, 2, 60}}}, 0);
    // The eight bytes of the two offsets do exist, so this entry is not dropped for lack of data
    // but for its count of 2.
    c.t.Put(60, 0, 8);
    cases.push_back(c);
  }
  {
    Case c{"counts whose data cannot be there", {}, 1, 1};
    // 270 claims 1 GiB of text in a tiny file. 271 claims 0x40000001 values of 4 bytes,
    // 0x100000004 in all, which would shrink to a harmless-looking 4 in 32-bit arithmetic.
    c.t.IFD(8, {{{256, 3, 1, 5}}, {{270, 2, 0x40000000, 20}}, {{271, 4, 0x40000001, 20}}}, 0);
    cases.push_back(c);
  }
  {
    Case c{"entry count past the end", {}, 1, 1};
    c.t.IFD(8, {{{256, 3, 1, 5}}}, 0);
    // Overwrites the count of 1 with 5000; the one entry that is really there is still kept.
    c.t.Put(8, 5000, 2);
    cases.push_back(c);
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto h = ReadBytes(c.t.b);
    ASSERT_EQ(h.PageCount(), c.pages);
    EXPECT_EQ(static_cast<int>(h.GetPage(0).size()), c.firstPageEntries);
    const auto out = WriteBytes(h);  // and what was kept writes out again
    EXPECT_EQ(static_cast<int>(WalkTags(out).size()), c.pages);
  }
}

TEST(TIFFHandler, DataBlocksAreBoundedByTheStream) {
  TiffBytes t;
  // Two strips but one byte count; the first runs past the end of the file.
  t.IFD(8, {{{256, 3, 1, 4}}, {{273, 4, 2, 60}}, {{279, 4, 1, 0xFFFFFFF0}}}, 0);
  // The offsets at 60 and 64 say 80 and 84. ABCD is written at 80 and ends the file at 84, so the
  // first strip can give 4 of the 0xFFFFFFF0 bytes it claims.
  t.Put(60, 80, 4);
  t.Put(64, 84, 4);
  t.Put(80, 0x44434241, 4);
  auto h = ReadBytes(t.b);
  const auto& page = h.GetPage(0);
  const int strips = TIETIFFHandler::IndexOfTag(page, 273);
  ASSERT_GE(strips, 0);
  ASSERT_EQ(page[strips].Kind, TIETIFFEntry::ekBlocks);
  ASSERT_EQ(page[strips].Blocks.size(), 2u);
  EXPECT_EQ(page[strips].Blocks[0], std::vector<uint8_t>({'A', 'B', 'C', 'D'}));  // what the file holds
  EXPECT_TRUE(page[strips].Blocks[1].empty());  // no byte count for it
  // Written out, the byte counts state what the strips really hold.
  auto back = ReadBytes(WriteBytes(h));
  const auto& p = back.GetPage(0);
  // The single bad count has become one count for each strip, 4 and 0.
  EXPECT_EQ(back.GetIntegerValue(p, 279, 0), 4);
  EXPECT_EQ(back.GetIntegerValue(p, 279, 1), 0);
  EXPECT_EQ(p[TIETIFFHandler::IndexOfTag(p, 273)].Blocks[0], std::vector<uint8_t>({'A', 'B', 'C', 'D'}));
}

TEST(TIFFHandler, JPEGInterchangePageGetsSortedStripOffsets) {
  TiffBytes t;
  t.IFD(8, {{{256, 3, 1, 4}}, {{262, 3, 1, 2}}, {{513, 4, 1, 100}}, {{514, 4, 1, 8}}}, 0);
  // The start of scan, FF DA, stands at index 5. The lone 0xFF and the 0x00 before it are there so
  // that a search has to match the full marker.
  const uint8_t jpeg[8] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0xFF, 0xDA, 0x01};
  for (int i = 0; i < 8; ++i) t.Put(100 + i, jpeg[i], 1);
  auto h = ReadBytes(t.b);
  const auto out = WriteBytes(h);
  const auto tags = WalkTags(out);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0], std::vector<uint16_t>({256, 262, 273, 513, 514}));
  // StripOffsets holds the start of scan inside the relocated JPEG data.
  const uint32_t q = Get(out, 4, 4, false);
  // The value field is the last 4 bytes of a 12-byte entry, hence + 8. The added 273 is the third
  // entry and 513 the fourth, as the tag list above has confirmed.
  const uint32_t strips = Get(out, q + 2 + 12 * 2 + 8, 4, false), data = Get(out, q + 2 + 12 * 3 + 8, 4, false);
  EXPECT_EQ(strips, data + 5);
  EXPECT_EQ(out.at(strips), 0xFF);
  EXPECT_EQ(out.at(strips + 1), 0xDA);
  EXPECT_EQ(ReadBytes(out).GetPage(0).size(), 5u);
}

TEST(TIFFHandler, SetValueWritesInTheFilesByteOrder) {
  TiffBytes t;
  t.b[0] = t.b[1] = 'M';
  // The header is turned to big-endian by hand because Put and IFD write little-endian. The SHORT
  // 4 stands in the first two bytes of its value field, 00 04 00 00.
  t.b[2] = 0; t.b[3] = 42; t.b[4] = 0; t.b[5] = 0; t.b[6] = 0; t.b[7] = 8;
  t.b.resize(8);
  t.b.insert(t.b.end(), {0, 1, 1, 0, 0, 3, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0});  // 256 SHORT 4
  TMemoryStream in(t.b);
  TIETIFFHandler h;
  ASSERT_TRUE(h.ReadStream(in));
  ASSERT_TRUE(h.BigEndian());
  auto& page = h.GetPage(0);
  EXPECT_EQ(h.GetIntegerValue(page, 256, 0), 4);
  EXPECT_TRUE(h.SetValue(page, 257, 3, int64_t(300)));
  EXPECT_TRUE(h.SetValue(page, 282, 5, 72.5));
  EXPECT_TRUE(h.SetValue(page, 50000, 11, 1.5));
  EXPECT_TRUE(h.SetValue(page, 50001, 12, 2.25));
  EXPECT_TRUE(h.SetValue(page, 305, 2, std::string("mvn")));
  // The type changes along with the value, from SHORT to LONG, since 70,000 is more than 65,535.
  EXPECT_TRUE(h.SetValue(page, 256, 4, 70000.4));  // replaces the old entry, rounded
  EXPECT_FALSE(h.SetValue(page, 50002, 13, int64_t(1)));
  const auto out = WriteBytes(h);
  auto back = ReadBytes(out);
  const auto& p = back.GetPage(0);
  EXPECT_EQ(back.GetIntegerValue(p, 256, 0), 70000);
  EXPECT_EQ(back.GetIntegerValue(p, 257, 0), 300);
  auto data = [&](uint16_t tag) { return p[TIETIFFHandler::IndexOfTag(p, tag)].Data; };
  // 72.5 is stored as a fraction over 10,000: 0x000B1008 = 725,000 and 0x2710 = 10,000, high bytes
  // first.
  EXPECT_EQ(data(282), std::vector<uint8_t>({0, 0x0B, 0x10, 0x08, 0, 0, 0x27, 0x10}));  // 725000 / 10000
  float f = 1.5f;
  uint32_t fu;
  std::memcpy(&fu, &f, 4);
  // A FLOAT's 4 bytes fit the value field, so they are looked for in Inline; the 8 bytes of the
  // DOUBLE and the RATIONAL are in Data.
  const auto& fe = p[TIETIFFHandler::IndexOfTag(p, 50000)];
  EXPECT_EQ(Get(std::vector<uint8_t>(fe.Inline, fe.Inline + 4), 0, 4, true), fu);
  double d = 2.25;
  uint64_t du;
  std::memcpy(&du, &d, 8);
  EXPECT_EQ(Get(data(50001), 0, 4, true), uint32_t(du >> 32));
  EXPECT_EQ(Get(data(50001), 4, 4, true), uint32_t(du));
  // Three letters and the closing NUL, which a TIFF text counts too.
  EXPECT_EQ(p[TIETIFFHandler::IndexOfTag(p, 305)].Count, 4u);
}

// ---- cross-checks with libtiff and exiftool

class TIFFHandlerTools : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"convert", "tiffcp", "tiffcmp", "tiffinfo", "exiftool"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    char tmpl[] = "/tmp/mvn_tiff_XXXXXX";
    dir = mkdtemp(tmpl);
    little = Path("two.tif");
    big = Path("twoB.tif");
    // Two pages of 16-bit RGB; the big-endian copy gets EXIF and GPS directories.
    ASSERT_EQ(RunQuiet("convert -size 16x8 gradient:red-blue -size 8x4 xc:green -compress none " + little), 0);
    ASSERT_EQ(RunQuiet("tiffcp -B " + little + " " + big), 0);
    ASSERT_EQ(RunQuiet("exiftool -q -overwrite_original -Make=Cam -ExposureTime=1/125 -FNumber=2.8 -ISO=400 "
                 "-DateTimeOriginal='2020:01:02 03:04:05' -GPSLatitude=12.5 -GPSLatitudeRef=N " + big), 0);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string Path(const char* name) { return (dir / name).string(); }
  static std::string Exif(const std::string& file) {
    return RunOutput("exiftool -s -s -Make -ExposureTime -FNumber -ISO -DateTimeOriginal -GPSLatitude -GPSLatitudeRef " + file);
  }
  fs::path dir;
  std::string little, big;
};

TEST_F(TIFFHandlerTools, RewrittenFilesKeepPagesPixelsAndMetadata) {
  for (const std::string& src : {little, big}) {
    SCOPED_TRACE(src);
    TIETIFFHandler h;
    ASSERT_TRUE(h.ReadFile(src));
    ASSERT_EQ(h.PageCount(), 2);
    const std::string all = Path("all.tif"), second = Path("second.tif"), expected = Path("expected.tif");
    h.WriteFile(all, -1);
    EXPECT_EQ(RunQuiet("tiffcmp " + src + " " + all), 0);
    const std::string info = RunOutput("tiffinfo -D " + all, true);
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_EQ(Exif(all), Exif(src));
    // TIFF wants the entries of a directory in ascending tag order.
    for (const auto& tags : WalkTags(ReadFileBytes(all))) EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));

    h.WriteFile(second, 1);  // one page only
    // tiffcp counts pages from 0 as well, so ,1 picks the same second page.
    ASSERT_EQ(RunQuiet("tiffcp " + src + ",1 " + expected), 0);
    EXPECT_EQ(WalkTags(ReadFileBytes(second)).size(), 1u);
    EXPECT_EQ(RunQuiet("tiffcmp " + expected + " " + second), 0);
  }
  EXPECT_FALSE(TIETIFFHandler().ReadFile(Path("missing.tif")));
}

TEST_F(TIFFHandlerTools, CopyTagBetweenHandlers) {
  TIETIFFHandler from, sameOrder, otherOrder;
  ASSERT_TRUE(from.ReadFile(big));
  ASSERT_TRUE(sameOrder.ReadFile(big));
  ASSERT_TRUE(otherOrder.ReadFile(little));
  ASSERT_EQ(sameOrder.FindTag(0, 271), from.FindTag(0, 271));
  // Each index is looked up right before its deletion, because removing an entry can shift those
  // behind it.
  sameOrder.DeleteTag(0, sameOrder.FindTag(0, 34665));
  sameOrder.DeleteTag(0, sameOrder.FindTag(0, 271));

  for (uint16_t tag : {34665, 34853, 271}) {
    EXPECT_TRUE(sameOrder.CopyTag(0, from.FindTag(0, tag), from, 0)) << tag;
    EXPECT_TRUE(otherOrder.CopyTag(0, from.FindTag(0, tag), from, 0)) << tag;  // converted by field type
  }
  // The copy is a separate sub-directory.
  const int exif = from.FindTag(0, 34665);
  // Emptying the source's directory would show in the target if both shared one SubIFD.
  from.GetPage(0)[exif].SubIFD->clear();
  EXPECT_FALSE(sameOrder.GetPage(0)[sameOrder.FindTag(0, 34665)].SubIFD->empty());

  // Strip data has no known byte order: not copied between orders.
  const int strips = otherOrder.FindTag(0, 273);
  EXPECT_FALSE(otherOrder.CopyTag(0, from.FindTag(0, 273), from, 0));
  // A refused copy must leave the target's own strip entry in place.
  EXPECT_EQ(otherOrder.FindTag(0, 273), strips);
  EXPECT_FALSE(otherOrder.CopyTag(0, -1, from, 0));
  EXPECT_FALSE(otherOrder.CopyTag(5, 0, from, 0));

  const std::string a = Path("same.tif"), b = Path("other.tif");
  sameOrder.WriteFile(a, -1);
  otherOrder.WriteFile(b, -1);
  EXPECT_EQ(Exif(a), Exif(big));
  EXPECT_EQ(Exif(b), Exif(big));
  // Equal output alone could also mean that exiftool printed nothing for both files, so one known
  // value is checked as well.
  EXPECT_NE(Exif(b).find("ExposureTime: 1/125"), std::string::npos) << Exif(b);
  EXPECT_EQ(RunQuiet("tiffcmp " + little + " " + b), 0);  // pixels of the target untouched
}

}  // namespace meta_tifftags_test
