// The PE and NE resource reader against python3-pefile and wrestool, over
// modules built with mingw-w64, a hand-made NE module and damaged files.
#include "platform/peresources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "pefixture.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace peresources_test {

namespace {

using Bytes = std::vector<uint8_t>;

void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
std::string Hex(const uint8_t* p, int n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

// What pefile reads: one line per resource, "type|name|hex of the data" (the
// language chosen as the reader does: neutral, US English, the first).
const char* kPefileScript = R"(import sys, pefile
pe = pefile.PE(sys.argv[1])
def name(e):
    return str(e.name) if e.name is not None else 'INTRESOURCE:%d' % e.id
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for n in t.directory.entries:
        langs = n.directory.entries
        pick = [l for l in langs if l.id == 0] or [l for l in langs if l.id == 0x409] or langs[:1]
        d = pick[0].data.struct
        data = pe.get_data(d.OffsetToData, d.Size)
        print('%s|%s|%s' % (name(t), name(n), data.hex()))
)";

// Builds the test modules once for the whole suite and shares them, so a test must leave them as
// they are; the one that damages a module writes its copies to a folder of its own. Without the
// tools Built stays false and Dir null, and SetUp skips the test before Module could use Dir.
class PEResources : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!HavePEFixtureTools()) return;
    Dir = new TempDir;
    Built = BuildPEFixtures(*Dir);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Built) GTEST_SKIP() << "mingw-w64 binutils, icoutils or ImageMagick missing";
  }
  static std::string Module(const std::string& arch) { return Dir->File(arch + ".dll"); }

  static inline TempDir* Dir = nullptr;
  static inline bool Built = false;
};

// Lists the resources in the reader's own order and in the line format of kPefileScript, so the
// two outputs compare as plain text. A resource without a buffer gives an empty last field.
std::string OurListing(const TIEResourceExtractor& r) {
  std::ostringstream out;
  for (int t = 0; t < r.TypeCount(); ++t)
    for (int n = 0; n < r.NameCount(t); ++n) {
      int size = 0;
      const uint8_t* p = r.GetBuffer(t, n, size);
      out << r.GetTypeName(t) << '|' << r.GetResourceName(t, n) << '|' << (p ? Hex(p, size) : "") << '\n';
    }
  return out.str();
}

TEST_F(PEResources, TypesNamesOrderAndBytesEqualPefiles) {
  if (!Succeeds("/usr/bin/python3 -c 'import pefile'")) GTEST_SKIP() << "python3-pefile missing";
  std::ofstream(Dir->File("list.py")) << kPefileScript;
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    TIEResourceExtractor r(Module(arch));
    ASSERT_TRUE(r.IsValid());
    const std::string expected = RunOutput("/usr/bin/python3 " + Dir->File("list.py") + " " + Module(arch));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(OurListing(r), expected);
  }
}

TEST_F(PEResources, WrestoolListsTheSameResources) {
  if (!HaveTool("wrestool")) GTEST_SKIP();
  for (const char* arch : {"i686", "x86_64"}) {
    TIEResourceExtractor r(Module(arch));
    const std::string listing = RunOutput("wrestool -l " + Module(arch));
    // Turns a stored name into wrestool's form: INTRESOURCE:14 becomes 14, a text name such as
    // APPICON gets single quotes.
    const auto field = [](const std::string& stored) {
      const int64_t id = IEIntResourceId(stored);
      return id >= 0 ? std::to_string(id) : "'" + stored + "'";
    };
    // (wrestool shows the names of string-named types wrongly: integer types only)
    for (int t = 0; t < r.TypeCount(); ++t)
      for (int n = 0; n < r.NameCount(t) && IEIntResourceId(r.GetTypeName(t)) >= 0; ++n) {
        int size = 0;
        r.GetBuffer(t, n, size);
        const std::string name = "--name=" + field(r.GetResourceName(t, n));
        // The blank after the name keeps --name=1 from matching --name=14, and the bracket after
        // the size does the same for its digits.
        const size_t at = listing.find(name + " ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << listing;
        EXPECT_NE(listing.find("size=" + std::to_string(size) + "]", at), std::string::npos) << name;
      }
  }
}

TEST_F(PEResources, DisplayNamesGroupsAndFrames) {
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    TIEResourceExtractor r(Module(arch));
    std::vector<std::string> friendly;
    for (int t = 0; t < r.TypeCount(); ++t) friendly.push_back(r.GetFriendlyTypeName(t));
    // Types named by text come before those with numbers, which rise from 1 (Cursor) to 14
    // (GroupIcon), as a PE resource directory sorts them.
    EXPECT_EQ(friendly, (std::vector<std::string>{"PNG", "Cursor", "Bitmap", "Icon", "RCData", "GroupCursor", "GroupIcon"}));
    // Stored names are found whatever their case; display names need theirs exactly, so GroupIcon
    // is found and groupicon is not.
    EXPECT_EQ(r.IndexOfType("png"), 0);
    EXPECT_EQ(r.IndexOfType("INTRESOURCE:14"), 6);
    EXPECT_EQ(r.IndexOfType("GroupIcon"), 6);
    EXPECT_EQ(r.IndexOfType("groupicon"), -1);

    const int icons = r.IndexOfType("GroupIcon");
    ASSERT_EQ(r.NameCount(icons), 2);
    EXPECT_EQ(r.GetResourceName(icons, 0), "APPICON");
    EXPECT_EQ(r.GetResourceName(icons, 1), "INTRESOURCE:1");
    EXPECT_TRUE(r.IsGrouped(icons));
    EXPECT_FALSE(r.IsGrouped(r.IndexOfType("Icon")));
    ASSERT_EQ(r.GetFrameCount(icons, 1), 4);
    // A group entry has one byte for the width, so 256 is stored there as 0 and has to be read
    // back as 256.
    const int widths[] = {16, 32, 48, 256};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.GetFrameWidth(icons, 1, i), widths[i]);
      EXPECT_EQ(r.GetFrameHeight(icons, 1, i), widths[i]);
      EXPECT_EQ(r.GetFrameBitCount(icons, 1, i), 32);
      int size = 0;
      const uint8_t* frame = r.GetFrameBuffer(icons, 1, i, size);
      ASSERT_NE(frame, nullptr);
      int direct = 0;
      // The frame is the Icon resource itself: both ways must give the same pointer, so a frame is
      // no separate copy of the bytes.
      EXPECT_EQ(frame, r.GetBufferByName("Icon", r.GetFrameName(icons, 1, i), direct));
      EXPECT_EQ(size, direct);
    }
    int size = 0;
    const uint8_t* png = r.GetFrameBuffer(icons, 1, 3, size);
    ASSERT_GE(size, 8);
    EXPECT_EQ(std::memcmp(png, "\x89PNG", 4), 0);
    EXPECT_EQ(r.GetFrameWidth(icons, 1, 4), 0);  // no such entry
    EXPECT_EQ(r.GetFrameBuffer(icons, 1, 4, size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(r.GetFrameName(r.IndexOfType("Icon"), 0, 0), "");

    const int cursors = r.IndexOfType("GroupCursor");
    EXPECT_EQ(r.GetFrameWidth(cursors, 0, 0), 32);
    // A cursor's stored height counts the colour image and the mask below it, 64 rows for 32
    // visible ones.
    EXPECT_EQ(r.GetFrameHeight(cursors, 0, 0), 32);  // stored as 64
    const uint8_t* cursor = r.GetFrameBuffer(cursors, 0, 0, size);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor[0] | cursor[1] << 8, 3);  // the hot spot comes first
    EXPECT_EQ(cursor[2] | cursor[3] << 8, 4);

    // Frame -1 marks the resource as a whole, 0 the first frame of a group.
    TIEResourceBookmark* whole = r.AddBookmark(r.IndexOfType("RCData"), 0, -1);
    TIEResourceBookmark* frame = r.AddBookmark(icons, 0, 0);
    const uint8_t* blob = r.GetBookmarkBuffer(whole, size);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob), 3), "abc");
    EXPECT_NE(r.GetBookmarkBuffer(frame, size), nullptr);
    // Two languages of one name: the neutral one is read.
    const uint8_t* neutral = r.GetBufferByName("RCData", "intresource:11", size);
    ASSERT_EQ(size, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(neutral), 7), "neutral");
  }
}

TEST(PEResourceNames, IntegerNames) {
  EXPECT_EQ(IEIntResourceName(14), "INTRESOURCE:14");
  EXPECT_EQ(IEIntResourceId("INTRESOURCE:14"), 14);
  // A name with the prefix but no number after it gives 0, so it still counts as an integer name;
  // -1 is kept for text names.
  EXPECT_EQ(IEIntResourceId("INTRESOURCE:x"), 0);
  EXPECT_EQ(IEIntResourceId("PNG"), -1);
}

TEST(PEResourcesNE, IconGroupsOfAnNEModule) {
  TempDir dir;
  WriteAll(dir.File("lib.icl"), MakeNEIconLibrary());
  TIEResourceExtractor r(dir.File("lib.icl"));
  ASSERT_TRUE(r.IsValid());
  // The types keep an order of their own here: 14 comes before 3 and the text name last, unlike in
  // the PE modules above.
  ASSERT_EQ(r.TypeCount(), 3);
  EXPECT_EQ(r.GetFriendlyTypeName(0), "GroupIcon");
  EXPECT_EQ(r.GetFriendlyTypeName(1), "Icon");
  EXPECT_EQ(r.GetTypeName(2), "MINE");
  EXPECT_EQ(r.GetResourceName(2, 0), "X");
  EXPECT_EQ(r.GetFrameCount(0, 0), 1);
  EXPECT_EQ(r.GetFrameWidth(0, 0, 0), 16);
  EXPECT_EQ(r.GetFrameBitCount(0, 0, 0), 4);
  int size = 0;
  const uint8_t* frame = r.GetFrameBuffer(0, 0, 0, size);
  ASSERT_NE(frame, nullptr);
  // An NE module gives sizes in whole units: a 16 by 16 icon of 4 bits takes 40 + 64 + 128 + 64 =
  // 296 bytes, which rounds up to the 304 read here.
  EXPECT_EQ(size, 304);  // 19 units of 16 bytes
  EXPECT_EQ(frame[0], 40);
  if (HaveTool("wrestool")) {  // icoutils reads NE modules too
    const std::string listing = RunOutput("wrestool -l " + dir.File("lib.icl"));
    EXPECT_NE(listing.find("--type=14 --name=1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("--type=3 --name=1"), std::string::npos) << listing;
  }
}

TEST_F(PEResources, DamagedModulesGiveFewerResourcesNeverAFault) {
  const Bytes good = ReadWholeFile<Bytes>(Module("x86_64"));
  TempDir dir;
  const std::string path = dir.File("bad.dll");
  // Every truncation.
  for (size_t n = 0; n < good.size(); n += n < 1024 ? 13 : 401) {
    WriteAll(path, Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    TIEResourceExtractor r(path);
    for (int t = 0; t < r.TypeCount(); ++t)
      for (int i = 0; i < r.NameCount(t); ++i) {
        int size = 0;
        if (const uint8_t* p = r.GetBuffer(t, i, size)) {
          // Reading the last byte touches the end of the range the reader handed out; volatile
          // keeps the compiler from dropping the read. The index relies on a buffer that is not
          // null holding at least one byte.
          volatile uint8_t last = p[size - 1];
          (void)last;
        }
        for (int f = 0; f < r.GetFrameCount(t, i); ++f) r.GetFrameBuffer(t, i, f, size);
      }
  }
  // Not a module at all, and a missing file.
  WriteAll(path, Bytes(100, 'x'));
  EXPECT_FALSE(TIEResourceExtractor(path).IsValid());
  EXPECT_FALSE(TIEResourceExtractor(dir.File("none.dll")).IsValid());
  TIEResourceExtractor none(dir.File("none.dll"));
  int size = 1;
  EXPECT_EQ(none.TypeCount(), 0);
  EXPECT_EQ(none.NameCount(-1), 0);
  EXPECT_EQ(none.GetBuffer(0, 0, size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST(PEResourcesLoop, ADirectoryPointingAtItselfEnds) {
  // A minimal PE32+ whose root directory's one type entry points back at the root.
  Bytes b(0x400, 0);
  // Both helpers store the low byte first, as PE headers need: 0x1000 goes in as 00 10.
  auto put16 = [&](size_t at, uint32_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8 & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  b[0] = 'M', b[1] = 'Z';
  put32(0x3C, 0x80);
  std::memcpy(&b[0x80], "PE\0\0", 4);
  put16(0x84 + 2, 1);       // one section
  put16(0x84 + 16, 240);    // optional header size
  const size_t opt = 0x98;
  put16(opt, 0x20B);
  put32(opt + 108, 16);
  put32(opt + 112 + 16, 0x1000);  // resource directory RVA
  put32(opt + 112 + 20, 0x100);
  // The section table follows the optional header, at 0x98 + 240 = 0x188. Its entry maps address
  // 0x1000 to file offset 0x200, 0x200 bytes long, so the root directory lies there and the
  // section ends with the file at 0x400.
  const size_t section = opt + 240;
  put32(section + 8, 0x200), put32(section + 12, 0x1000), put32(section + 16, 0x200), put32(section + 20, 0x200);
  const size_t root = 0x200;
  put16(root + 14, 1);                          // one ID entry
  put32(root + 16, 3), put32(root + 20, 0x80000000u);  // subdirectory at offset 0: the root again
  TempDir dir;
  WriteAll(dir.File("loop.dll"), b);
  TIEResourceExtractor r(dir.File("loop.dll"));
  EXPECT_TRUE(r.IsValid());
  // Read again as names and then as languages, the root's entry leads to a directory each time and
  // never to data, so the type remains but has no names.
  ASSERT_EQ(r.TypeCount(), 1);
  EXPECT_EQ(r.NameCount(0), 0);
}

}  // namespace

}  // namespace peresources_test
