// The resource loader's tree and decodes over modules built with mingw-w64,
// against python3-pefile (types, names, group directories) and wrestool with
// icotool (the group entries as icon files), and the pictures the fixture's
// icons, cursor and bitmaps were made from.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "app/mainwindow/resourcebrowser.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "pefixture.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace resources_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The tree as pefile reads it: a type a line, its resources indented by one
// blank, the entries of a group directory by two.
const char* kPefileTreeScript = R"(import sys, struct, pefile
pe = pefile.PE(sys.argv[1])
names = {1: 'Cursor', 2: 'Bitmap', 3: 'Icon', 10: 'RCData', 12: 'GroupCursor', 14: 'GroupIcon'}
def name(e):
    return str(e.name) if e.name is not None else 'INTRESOURCE:%d' % e.id
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    print(str(t.name) if t.name is not None else names.get(t.id, 'INTRESOURCE:%d' % t.id))
    for n in t.directory.entries:
        print(' ' + name(n))
        if t.name is not None or t.id not in (12, 14):
            continue
        langs = n.directory.entries
        pick = [l for l in langs if l.id == 0] or [l for l in langs if l.id == 0x409] or langs[:1]
        d = pick[0].data.struct
        data = pe.get_data(d.OffsetToData, d.Size)
        for i in range(struct.unpack_from('<H', data, 4)[0]):
            e = data[6 + 14 * i:20 + 14 * i]
            if t.id == 14:
                w, h = e[0] or 256, e[1] or 256
            else:
                w, h = struct.unpack_from('<HH', e, 0)
                h //= 2
            print('  %d x %d %d-bit' % (w, h, struct.unpack_from('<H', e, 6)[0]))
)";

// Walks the tree depth first and writes one line per node, indented by one blank per level, so the
// text can be compared byte for byte with what the Python script prints. Called with depth 0 for
// the roots: a type has no indent, a resource one blank, a group entry two.
void PrintTree(const std::vector<TResourceNode>& nodes, int depth, std::ostringstream& out) {
  for (const TResourceNode& node : nodes) {
    out << std::string(depth, ' ') << node.Label << '\n';
    PrintTree(node.Children, depth + 1, out);
  }
}

// ie24RGB with an alpha channel (opaque when the picture has none).
void Normalize(TIEBitmap& bitmap) {
  // ASSERT_ macros return from the function they stand in, which is why these helpers return void.
  ASSERT_TRUE(bitmap.SetPixelFormat(ie24RGB));
  bitmap.GetAlphaChannel();
}

// Equal pixels and alpha.
void ExpectSamePicture(TIEBitmap& ours, TIEBitmap& theirs, bool alpha = true) {
  // Both bitmaps are converted in place, so the caller's pictures are ie24RGB with an alpha
  // channel afterwards.
  Normalize(ours);
  Normalize(theirs);
  // The loops below index both pictures with the size of ours, so unequal sizes have to end the
  // comparison here.
  ASSERT_EQ(ours.GetWidth(), theirs.GetWidth());
  ASSERT_EQ(ours.GetHeight(), theirs.GetHeight());
  // Counts two things together: rows whose colours differ, one for a whole row, and single pixels
  // whose alpha differs. Only zero has a meaning; the number is no pixel count.
  int differing = 0;
  for (int y = 0; y < ours.GetHeight(); ++y) {
    // Three bytes per pixel are compared, so padding at the end of a scanline has no influence.
    differing += std::memcmp(ours.GetScanline(y), theirs.GetScanline(y), static_cast<size_t>(ours.GetWidth()) * 3) != 0;
    for (int x = 0; alpha && x < ours.GetWidth(); ++x) differing += ours.GetAlpha(x, y) != theirs.GetAlpha(x, y);
  }
  EXPECT_EQ(differing, 0);
}

// The modules are built once for the whole suite and shared through Dir and Built. Tests may add
// files of their own to Dir, but the built modules have to stay as they are; tests that need
// damaged bytes work on copies.
class ResourceBrowser : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Leaves Dir null and Built false when the tools are missing; SetUp then skips each test of
    // the suite.
    if (!HavePEFixtureTools()) return;
    Dir = new TempDir;
    Built = BuildPEFixtures(*Dir);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    IEInitialize();
    // A skip in SetUp keeps the test body from running, so the helpers below can use Dir without
    // checking it for null.
    if (!Built) GTEST_SKIP() << "mingw-w64 binutils, icoutils or ImageMagick missing";
  }
  static std::string Module(const std::string& arch) { return Dir->File(arch + ".dll"); }
  // A picture file of the fixture, read by our own reader.
  static std::unique_ptr<TIEImageIO> Picture(const std::string& name) {
    // The caller owns the reader, and the bitmap from WorkingBitmap() is used only while it lives.
    // In a call such as ExpectSamePicture(..., *Picture(name)->WorkingBitmap()) the temporary
    // lasts until the whole statement ends.
    auto io = std::make_unique<TIEImageIO>();
    io->LoadFromFile(Dir->File(name));
    EXPECT_FALSE(io->Aborting) << name;
    return io;
  }
  // The node labelled path under the tree's roots.
  static const TResourceNode* Find(const std::vector<TResourceNode>& tree, const std::vector<std::string>& path) {
    // Goes down one level per label. The result points into the given tree, so it must not be used
    // once that tree has been replaced; an empty path gives null.
    const std::vector<TResourceNode>* level = &tree;
    const TResourceNode* found = nullptr;
    for (const std::string& label : path) {
      found = nullptr;
      // There is no break, so of several siblings with the same label the last one is taken.
      for (const TResourceNode& node : *level)
        if (node.Label == label) found = &node;
      if (!found) return nullptr;
      level = &found->Children;
    }
    return found;
  }
  // The decode of a leaf, finished.
  static TResourceDecode* Load(TResourceBrowser& browser, const std::vector<std::string>& path) {
    const TResourceNode* node = Find(browser.Tree(), path);
    EXPECT_TRUE(node && node->Bookmark) << path.back();
    // Null covers a missing node, a node without data to load and a start the browser refuses. A
    // decode that started and then failed is still returned, so callers check the pointer first
    // and Failed() after it.
    if (!node || !node->Bookmark || !browser.StartLoad(*node->Bookmark)) return nullptr;
    // The decode runs beside the test; its result is read only after Wait().
    browser.Load()->Wait();
    EXPECT_TRUE(browser.Load()->Finished());
    return browser.Load();
  }

  static inline TempDir* Dir = nullptr;
  static inline bool Built = false;
};

TEST(ResourceLabels, FramesZoomAndLoadFormats) {
  EXPECT_EQ(ResourceFrameLabel(32, 32, 8), "32 x 32 8-bit");
  EXPECT_EQ(ResourceFrameLabel(256, 256, 32), "256 x 256 32-bit");
  // Type names are matched with their case: "Icon" gives 6 while "icon" gives 0, the same value as
  // a type without a format of its own.
  const std::map<std::string, int32_t> formats = {{"GroupIcon", 6}, {"Icon", 6}, {"GroupCursor", 7}, {"Cursor", 7},
                                                  {"Bitmap", 5},    {"PNG", 0},  {"RCData", 0},      {"icon", 0}};
  for (const auto& [type, format] : formats) EXPECT_EQ(ResourceLoadFormat(type), format) << type;
  const int percent[] = {0, 25, 50, 100, 200, 400, 800, 0};
  // The loop includes kResourceZoomItems itself, to test the index just past the items, which
  // gives 0 like item 0 and like -1. The table needs an entry for that index too.
  for (int item = 0; item <= kResourceZoomItems; ++item) EXPECT_EQ(ResourceZoomPercent(item), percent[item]);
  EXPECT_EQ(ResourceZoomPercent(-1), 0);
}

TEST_F(ResourceBrowser, TreeEqualsPefiles) {
  if (!Succeeds("/usr/bin/python3 -c 'import pefile'")) GTEST_SKIP() << "python3-pefile missing";
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before Python runs it.
  std::ofstream(Dir->File("tree.py")) << kPefileTreeScript;
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    TResourceBrowser browser;
    ASSERT_TRUE(browser.Open(Module(arch)));
    std::ostringstream ours;
    PrintTree(browser.Tree(), 0, ours);
    const std::string expected = RunOutput("/usr/bin/python3 " + Dir->File("tree.py") + " " + Module(arch));
    // Keeps a script that failed without output from passing as an empty tree.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ours.str(), expected);
    // What the fixture holds, by hand: two icon groups, the cursor's height halved.
    EXPECT_NE(ours.str().find("GroupIcon\n APPICON\n  32 x 32 32-bit\n INTRESOURCE:1\n  16 x 16 32-bit\n"
                              "  32 x 32 32-bit\n  48 x 48 32-bit\n  256 x 256 32-bit\n"),
              std::string::npos)
        << ours.str();
    // (windres gives cursor entries 1 bit per pixel, whatever the image holds)
    EXPECT_NE(ours.str().find("GroupCursor\n INTRESOURCE:7\n  32 x 32 1-bit\n"), std::string::npos);
  }
}

// (wrestool writes cursor groups that icotool refuses: icon groups only)
TEST_F(ResourceBrowser, IconGroupLeavesEqualWhatIcotoolListsOfWrestoolsGroups) {
  if (!HaveTool("wrestool")) GTEST_SKIP() << "icoutils missing";
  TResourceBrowser browser;
  ASSERT_TRUE(browser.Open(Module("x86_64")));
  // The three captures are width, height and bit depth, in the order ResourceFrameLabel takes
  // them.
  const std::regex entry("--width=(\\d+) --height=(\\d+) --bit-depth=(\\d+)");
  int groups = 0;
  for (const TResourceNode& type : browser.Tree()) {
    if (type.Label != "GroupIcon") continue;
    for (const TResourceNode& group : type.Children) {
      // Negative for a group with a real name. "INTRESOURCE:1" is thus passed to wrestool as
      // --name=1, while "APPICON" is passed as it stands.
      const int64_t id = IEIntResourceId(group.Label);
      // The counter also numbers the files, group0 and group1, and its final value is checked
      // after the loop.
      const std::string file = Dir->File("group" + std::to_string(groups++));
      ASSERT_TRUE(Succeeds("wrestool -x --type=14 --name=" + (id >= 0 ? std::to_string(id) : group.Label) + " -o " + file + " " +
                           Module("x86_64")));
      const std::string listing = RunOutput("icotool -l " + file);
      std::vector<std::string> labels;
      for (std::sregex_iterator m(listing.begin(), listing.end(), entry), end; m != end; ++m)
        labels.push_back(ResourceFrameLabel(std::stoi((*m)[1]), std::stoi((*m)[2]), std::stoi((*m)[3])));
      std::vector<std::string> ours;
      for (const TResourceNode& leaf : group.Children) ours.push_back(leaf.Label);
      // Compares the order of the entries as well as their labels.
      EXPECT_EQ(ours, labels) << type.Label << " " << group.Label << "\n" << listing;
    }
  }
  // Without this the test would pass if the tree held no icon group and the loops compared
  // nothing.
  EXPECT_EQ(groups, 2);
}

TEST_F(ResourceBrowser, EveryLeafLoadsAsItsSourcePicture) {
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    TResourceBrowser browser;
    ASSERT_TRUE(browser.Open(Module(arch)));
    // Icon group entries, the 256 one a PNG; each group entry and the
    // resource it names load the same.
    const char* sizes[] = {"16", "32", "48", "256"};
    for (int i = 0; i < 4; ++i) {
      const std::string size = sizes[i];
      SCOPED_TRACE(size);
      TResourceDecode* load = Load(browser, {"GroupIcon", "INTRESOURCE:1", size + " x " + size + " 32-bit"});
      ASSERT_TRUE(load);
      ASSERT_FALSE(load->Failed());
      ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("p" + size + ".png")->WorkingBitmap());
      // The single icons are numbered from 1 in the order of the sizes array: 16 is INTRESOURCE:1
      // and 256 is INTRESOURCE:4.
      load = Load(browser, {"Icon", "INTRESOURCE:" + std::to_string(i + 1)});
      ASSERT_TRUE(load && !load->Failed());
      ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("p" + size + ".png")->WorkingBitmap());
    }
    TResourceDecode* load = Load(browser, {"GroupIcon", "APPICON", "32 x 32 32-bit"});
    ASSERT_TRUE(load && !load->Failed());
    ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("p32.png")->WorkingBitmap());

    // The cursor: its hot spot comes before the bitmap.
    const TResourceNode* cursors = Find(browser.Tree(), {"Cursor"});
    // The label of the single cursor is read from the tree below, so the test does not depend on
    // the number it was given.
    ASSERT_TRUE(cursors && cursors->Children.size() == 1);
    for (const std::vector<std::string>& path :
         {std::vector<std::string>{"GroupCursor", "INTRESOURCE:7", "32 x 32 1-bit"},
          std::vector<std::string>{"Cursor", cursors->Children[0].Label}}) {
      load = Load(browser, path);
      ASSERT_TRUE(load && !load->Failed()) << path[1];
      EXPECT_EQ(load->IO().Params.CUR_XHOTSPOT, 3);
      EXPECT_EQ(load->IO().Params.CUR_YHOTSPOT, 4);
      // Only the colours are compared for the cursor; the last argument leaves alpha out.
      ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("p32.png")->WorkingBitmap(), false);
    }

    // A bitmap without its file header, a custom type holding a PNG, and a
    // bitmap file kept whole as RCDATA.
    load = Load(browser, {"Bitmap", "INTRESOURCE:5"});
    ASSERT_TRUE(load && !load->Failed());
    ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("bm.bmp")->WorkingBitmap());
    load = Load(browser, {"PNG", "LOGO"});
    ASSERT_TRUE(load && !load->Failed());
    ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("p16.png")->WorkingBitmap());
    load = Load(browser, {"RCData", "INTRESOURCE:12"});
    ASSERT_TRUE(load && !load->Failed());
    ExpectSamePicture(*load->IO().WorkingBitmap(), *Picture("q24.bmp")->WorkingBitmap());

    // Data no reader accepts.
    load = Load(browser, {"RCData", "INTRESOURCE:9"});
    // The decode does start for this leaf; it is the reading of the data that fails, so the
    // pointer is set and Failed() is true.
    ASSERT_TRUE(load);
    EXPECT_TRUE(load->Failed());
  }
}

TEST_F(ResourceBrowser, OpenKeepsTheModuleForANameOfNoFile) {
  TResourceBrowser browser;
  EXPECT_FALSE(browser.Open(Dir->File("none.dll")));
  EXPECT_EQ(browser.Extractor(), nullptr);
  ASSERT_TRUE(browser.Open(Module("i686")));
  // Remembered to show that a refused Open leaves both the file name and the tree of the module
  // opened before.
  const size_t types = browser.Tree().size();
  EXPECT_FALSE(browser.Open(Dir->File("none.dll")));
  EXPECT_FALSE(browser.Open(Dir->File("")));  // a folder
  EXPECT_EQ(browser.FileName(), Module("i686"));
  EXPECT_EQ(browser.Tree().size(), types);
  // A file that is no module: an empty tree.
  ASSERT_TRUE(browser.Open(Dir->File("p16.png")));
  // Open succeeds for any of these files that can be read; whether it is a module is told by the
  // extractor's IsValid().
  EXPECT_FALSE(browser.Extractor()->IsValid());
  EXPECT_TRUE(browser.Tree().empty());
}

// Every image resource of the module damaged in place: each decode gives an
// image or fails, never a fault.
TEST_F(ResourceBrowser, DamagedResourceDataFailsCleanly) {
  // Has to outlive the extractor and stay unchanged: GetBuffer returns pointers into these bytes,
  // and subtracting good.data() turns them into file offsets.
  const Bytes good = ReadWholeFile<Bytes>(Module("x86_64"));
  TIEResourceExtractor module(good.data(), good.size());
  std::vector<std::pair<size_t, size_t>> images;  // offset and size in the file
  for (int t = 0; t < module.TypeCount(); ++t)
    for (int n = 0; n < module.NameCount(t) && !module.IsGrouped(t); ++n) {
      // Group directories are left out by the loop condition, so they stay intact and their
      // entries still lead to the damaged images.
      int size = 0;
      const uint8_t* data = module.GetBuffer(t, n, size);
      if (data && size > 0) images.emplace_back(static_cast<size_t>(data - good.data()), static_cast<size_t>(size));
    }
  // Makes sure there is enough to damage; with an empty list the rest of the test would run on a
  // good module.
  ASSERT_GE(images.size(), 8u);
  const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    // Little-endian, lowest byte first: 0x00200001 is stored as 01 00 20 00, which a bitmap header
    // reads as 1 plane and 32 bits per pixel.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> 8 * i);
  };
  const std::vector<std::function<void(Bytes&, size_t, size_t)>> damages = {
      [&](Bytes& b, size_t at, size_t size) { std::fill_n(b.begin() + at, size, 0xFF); },
      [&](Bytes& b, size_t at, size_t size) { std::fill_n(b.begin() + at, size, 0); },
      [&](Bytes& b, size_t at, size_t size) {  // a header of a huge picture
        // The four values fill 16 bytes; in a smaller resource they would run over into whatever
        // follows it in the file.
        if (size < 16) return;
        put32(b, at, 40), put32(b, at + 4, 0x7FFFFFFF), put32(b, at + 8, 0x7FFFFFFE), put32(b, at + 12, 0x00200001);
      },
      [&](Bytes& b, size_t at, size_t size) {  // a PNG signature before garbage
        if (size >= 8) std::memcpy(&b[at], "\x89PNG\r\n\x1a\n", 8);
      },
      [&](Bytes& b, size_t at, size_t size) {  // the cursor's hot spot, then a header of 3 bits per pixel
        if (size < 20) return;
        // The header starts 4 bytes in, after the hot spot, so its planes and bit count lie at 4 +
        // 12 = 16. Writing 4 bytes there needs the 20 bytes checked above.
        put32(b, at + 4, 40), put32(b, at + 16, 0x00030001);
      },
  };
  TempDir dir;
  for (size_t d = 0; d < damages.size(); ++d) {
    // A fresh copy for each kind of damage, so that they do not add up.
    Bytes bad = good;
    for (const auto& [at, size] : images) damages[d](bad, at, size);
    const std::string path = dir.File("bad" + std::to_string(d) + ".dll");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
    TResourceBrowser browser;
    ASSERT_TRUE(browser.Open(path));
    // A std::function held by name, since the lambda calls itself through the captured reference.
    std::function<void(const std::vector<TResourceNode>&)> loadAll = [&](const std::vector<TResourceNode>& nodes) {
      for (const TResourceNode& node : nodes) {
        if (node.Bookmark && browser.StartLoad(*node.Bookmark)) {
          browser.Load()->Wait();
          TIEImageIO& io = browser.Load()->IO();
          // A damaged resource may still decode, for instance when its damage function left it
          // alone as too small; then it has to give a picture with a width.
          if (!browser.Load()->Failed()) { EXPECT_GT(io.WorkingBitmap()->GetWidth(), 0); }
        }
        loadAll(node.Children);
      }
    };
    loadAll(browser.Tree());
  }
}

// Uses no fixture class, because the module is made in memory and needs none of the external
// tools. It therefore calls IEInitialize itself.
TEST(ResourceBrowserNE, TheIconOfA16BitIconLibrary) {
  IEInitialize();
  TempDir dir;
  const Bytes module = MakeNEIconLibrary();
  std::ofstream(dir.File("lib.icl"), std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  TResourceBrowser browser;
  ASSERT_TRUE(browser.Open(dir.File("lib.icl")));
  std::ostringstream tree;
  PrintTree(browser.Tree(), 0, tree);
  EXPECT_EQ(tree.str(), "GroupIcon\n INTRESOURCE:1\n  16 x 16 4-bit\nIcon\n INTRESOURCE:1\nMINE\n X\n");
  const TResourceNode& leaf = browser.Tree()[0].Children[0].Children[0];
  ASSERT_TRUE(browser.StartLoad(*leaf.Bookmark));
  browser.Load()->Wait();
  ASSERT_FALSE(browser.Load()->Failed());
  TIEBitmap& icon = *browser.Load()->IO().WorkingBitmap();
  ASSERT_TRUE(icon.SetPixelFormat(ie24RGB));
  ASSERT_EQ(icon.GetWidth(), 16);
  ASSERT_EQ(icon.GetHeight(), 16);
  // Every row holds the palette entries 5, 10, 5, 10 ...: red 80, 160 (BGR bytes).
  for (int y : {0, 15}) {
    const uint8_t* row = icon.GetScanline(y);
    // Bytes 2 and 5 are the red ones of the first two pixels: 0 * 3 + 2 and 1 * 3 + 2.
    EXPECT_EQ(row[2], 80);
    EXPECT_EQ(row[5], 160);
  }
}

// A group directory that claims more entries than it holds: the missing
// ones are leaves without data.
TEST_F(ResourceBrowser, AGroupClaimingMoreEntriesThanItHolds) {
  Bytes bytes = ReadWholeFile<Bytes>(Module("x86_64"));
  {
    // The extractor lives only in this block, and the bytes it reads are patched as the last step,
    // after its checks.
    TIEResourceExtractor module(bytes.data(), bytes.size());
    const int icons = module.IndexOfType("GroupIcon");
    int size = 0;
    const uint8_t* directory = module.GetBufferByName("GroupIcon", "INTRESOURCE:1", size);
    // A group directory is a 6-byte header followed by 14 bytes per entry, here 6 + 4 * 14 = 62.
    ASSERT_TRUE(directory && size == 6 + 4 * 14);
    // Index 1 is INTRESOURCE:1, since APPICON comes first among the icon groups.
    ASSERT_EQ(module.GetFrameCount(icons, 1), 4);
    // Offset 4 holds the low byte of the 16-bit entry count, which goes from 4 to 6 while the
    // directory keeps its size.
    bytes[static_cast<size_t>(directory - bytes.data()) + 4] = 6;
  }
  TempDir dir;
  std::ofstream(dir.File("more.dll"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  TResourceBrowser browser;
  ASSERT_TRUE(browser.Open(dir.File("more.dll")));
  const TResourceNode* group = Find(browser.Tree(), {"GroupIcon", "INTRESOURCE:1"});
  ASSERT_TRUE(group);
  ASSERT_EQ(group->Children.size(), 6u);
  EXPECT_EQ(group->Children[3].Label, "256 x 256 32-bit");
  for (int i : {4, 5}) {
    EXPECT_EQ(group->Children[i].Label, "0 x 0 0-bit");
    // The leaf still has a bookmark, so it is StartLoad that turns it down, and no decode is left
    // behind in Load().
    ASSERT_TRUE(group->Children[i].Bookmark);
    EXPECT_FALSE(browser.StartLoad(*group->Children[i].Bookmark));
    EXPECT_EQ(browser.Load(), nullptr);
  }
}

TEST_F(ResourceBrowser, AStoppedDecodeFailsAndANewOpenEndsTheRunningOne) {
  TResourceBrowser browser;
  ASSERT_TRUE(browser.Open(Module("x86_64")));
  const TResourceNode* leaf = Find(browser.Tree(), {"GroupIcon", "INTRESOURCE:1", "256 x 256 32-bit"});
  ASSERT_TRUE(leaf && leaf->Bookmark);
  ASSERT_TRUE(browser.StartLoad(*leaf->Bookmark));
  browser.Load()->Stop();
  browser.Load()->Wait();
  EXPECT_TRUE(browser.Load()->Failed());
  // Opening another module while a decode runs waits for it first.
  ASSERT_TRUE(browser.StartLoad(*leaf->Bookmark));
  // The tree that leaf points into is replaced here, so leaf is not used after this line.
  ASSERT_TRUE(browser.Open(Module("i686")));
  EXPECT_EQ(browser.Load(), nullptr);
}

}  // namespace

}  // namespace resources_test
