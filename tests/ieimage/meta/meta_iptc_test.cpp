/*
 * Checks that TIEIPTCInfoList turns a list of (record, dataset, bytes) items into an IPTC block
 * and back. The first tests compare its output and its handling of damaged input with bytes
 * spelled out by hand, with and without the Photoshop header, and also run the list through its
 * own stream format. The IPTCExiftool tests carry blocks through a real JPEG in both directions,
 * so a mistake shared by writer and reader still shows. They are skipped where exiftool or convert
 * is missing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "ieimage/meta/iptc.h"
#include "toolrun.h"

namespace meta_iptc_test {

namespace fs = std::filesystem;

static void Add(TIEIPTCInfoList& l, int record, int dataset, const std::string& v) {
  l.AddBufferItem(record, dataset, v.data(), static_cast<int64_t>(v.size()));
}


TEST(IPTC, BlockLayoutWithAndWithoutPhotoshopHeader) {
  TIEIPTCInfoList l;
  // An empty list gives no bytes at all, not even the Photoshop header.
  EXPECT_TRUE(l.SaveToBuffer(true).empty());
  EXPECT_TRUE(l.SaveToBuffer(false).empty());
  Add(l, 2, 120, "Hello World");  // 11 bytes

  const auto ps = l.SaveToBuffer(true);
  // 26 header bytes + 5 for marker, record, dataset and 16-bit length + 11 of text = 42. The size
  // at the header's end, 0x10 = 16, is 5 + 11; being even, it needs no padding.
  ASSERT_EQ(ps.size(), 42u);
  const std::string header("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x10", 26);
  EXPECT_EQ(std::string(ps.begin(), ps.begin() + 26), header);
  EXPECT_EQ(std::string(ps.begin() + 26, ps.end()), std::string("\x1C\x02\x78\x00\x0B" "Hello World", 16));

  const auto bare = l.SaveToBuffer(false);
  ASSERT_EQ(bare.size(), 24u);  // 7 + 16, padded to even
  EXPECT_EQ(std::string(bare.begin(), bare.begin() + 7), std::string("\x1C\x02\x00\x00\x02\x00\x02", 7));
  EXPECT_EQ(bare.back(), 0);
}

TEST(IPTC, BlocksRoundTripWithExtendedLengths) {
  TIEIPTCInfoList l;
  Add(l, 2, 0, std::string("\x00\x04", 2));  // a record version of its own: never written
  Add(l, 1, 90, "\x1B%G");
  Add(l, 2, 25, "one");
  Add(l, 2, 25, "");  // empty: not written
  // 40,000 does not fit the 15 bits of a plain length, so the writer must use the extended form.
  // The filler equals the tag marker 0x1C: a reader that searched for markers instead of skipping
  // by length would find false datasets here.
  Add(l, 2, 202, std::string(40000, '\x1C'));
  Add(l, 2, 25, "two");
  for (bool photoshop : {true, false}) {
    SCOPED_TRACE(photoshop);
    const auto block = l.SaveToBuffer(photoshop);
    const uint8_t ext[] = {0x1C, 0x02, 0xCA, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40};  // 40,000 = 0x9C40
    EXPECT_NE(std::search(block.begin(), block.end(), ext, ext + 9), block.end());
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size())));
    EXPECT_FALSE(back.Changed());
    const int offset = photoshop ? 0 : 1;  // the bare block starts with its record version
    // Six items went in; the 2:0 and the empty keyword are not written, which leaves four.
    ASSERT_EQ(back.Count(), 4 + offset);
    if (!photoshop) {
      EXPECT_EQ(back.GetStringItem(0), std::string("\x00\x02", 2));
    }
    EXPECT_EQ(back.GetDataSet(offset), 90);
    EXPECT_EQ(back.GetStringItem(offset + 1), "one");
    EXPECT_EQ(back.GetStringItem(offset + 2).size(), 40000u);
    EXPECT_EQ(back.GetStringItem(offset + 3), "two");
    // An index past the end gives an empty string here, while GetDataSet throws EListError for
    // one, as the stream test checks.
    EXPECT_EQ(back.GetStringItem(99), "");
    Add(back, 2, 5, "x");
    EXPECT_TRUE(back.Changed());
  }
}

TEST(IPTC, DamagedAndUnusualBlocks) {
  const std::string ds1("\x1C\x02\x05\x00\x03" "abc", 8), ds2("\x1C\x02\x19\x00\x02" "kw", 7);
  // A Photoshop resource whose size bytes hold 0x1C must not be taken for a dataset.
  std::string ps = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\x1C\x0F", 26);
  struct Case { const char* why; std::string block; bool result; std::vector<std::string> items; };
  // In the third row the length 0x20 = 32 exceeds the 9 bytes left, so reading stops and ds2 is
  // lost too. 0x80 0x02 announces a length of two bytes, 00 02. Resource size 8 covers ds1 (5 + 3)
  // and shuts out ds2. A name field of 4 bytes makes the named header 28 long, and its size 0x0F =
  // 8 + 7 covers both datasets.
  const Case cases[] = {
      {"empty", "", false, {}},
      {"leading run of tag markers", std::string("\0\0\x1C\x1C\x1C", 5) + ds1.substr(1), true, {"abc"}},
      {"dataset past the end dropped with the rest", ds1 + std::string("\x1C\x02\x19\x00\x20" "kw", 7) + ds2, true, {"abc"}},
      {"first dataset past the end", std::string("\x1C\x02\x19\x00\x09" "kw", 7), false, {}},
      {"extended length with 2 length bytes", std::string("\x1C\x02\x19\x80\x02\x00\x02" "kw", 9), true, {"kw"}},
      {"extended length with 5 length bytes", std::string("\x1C\x02\x19\x80\x05\0\0\0\0\x02" "kw", 12), false, {}},
      {"extended length of 0x80000002", std::string("\x1C\x02\x19\x80\x04\x80\0\0\x02" "kw", 11), false, {}},
      {"photoshop without IPTC resource", std::string("Photoshop 3.0\0" "8BIM\x04\x06\0\0\0\0\0\x07", 26) + ds1, false, {}},
      {"photoshop resource size bounds the datasets", std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x08", 26) + ds1 + ds2, true, {"abc"}},
      {"photoshop size holding 0x1C", ps + ds1 + std::string(0x1C0F - 8, '\0'), true, {"abc"}},
      {"photoshop with a named resource", std::string("Photoshop 3.0\0" "8BIM\x04\x04\x03" "abc\0\0\0\x0F", 28) + ds1 + ds2, true, {"abc", "kw"}},
      {"photoshop cut inside the header", std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TIEIPTCInfoList l;
    EXPECT_EQ(l.LoadFromBuffer(c.block.data(), static_cast<int64_t>(c.block.size())), c.result);
    ASSERT_EQ(l.Count(), static_cast<int>(c.items.size()));
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(l.GetStringItem(static_cast<int>(i)), c.items[i]);
  }
}

TEST(IPTC, ListStreamRoundTripAndDamagedStreams) {
  TIEIPTCInfoList l;
  Add(l, 2, 25, "one");
  Add(l, 2, 120, std::string("a\0b", 3));
  TMemoryStream s;
  l.SaveToStream(s);
  s.Position(0);
  TIEIPTCInfoList back;
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetStringItem(1), std::string("a\0b", 3));
  // Unlike LoadFromBuffer, loading from the list's own stream leaves the list marked as changed.
  EXPECT_TRUE(back.Changed());
  TIEIPTCInfoList copy;
  copy.Assign(&back);
  EXPECT_EQ(copy.IndexOf(2, 120), 1);
  EXPECT_EQ(copy.IndexOf(2, 121), -1);
  EXPECT_THROW(copy.GetDataSet(2), EListError);

  // Behind the first four bytes come little-endian 32-bit numbers: count, record, dataset, length.
  // The inputs are a 2:5 item of length -1, one of length 9 with a single byte present, and a
  // count of 0x7FFFFFFF with no items. After each failure copy must still hold its two items.
  for (auto bytes : {std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                     std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 'a'},
                     std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}}) {
    TMemoryStream in(bytes);
    EXPECT_THROW(copy.LoadFromStream(in), EReadError);
    EXPECT_EQ(copy.Count(), 2);
  }
}

// ---- cross-check with exiftool on a JPEG made by ImageMagick

// exiftool's "-args" lines "-Name=value" as a map.
static std::map<std::string, std::string> ExiftoolIPTC(const std::string& file) {
  std::map<std::string, std::string> tags;
  const std::string out = RunOutput("exiftool -args -sep '|' -IPTC:all '" + file + "'");
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    const std::string line = out.substr(pos, eol - pos);
    const size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos) tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
    pos = eol + 1;
  }
  return tags;
}

// Payloads of the JPEG's APPn segments with the given code, in file order.
static std::vector<std::vector<uint8_t>> Segments(const std::vector<uint8_t>& jpeg, uint8_t code) {
  std::vector<std::vector<uint8_t>> found;
  // Starts behind the two-byte start-of-image marker. The loop ends at 0xDA, start of scan,
  // because the compressed data after it is not laid out as segments with lengths.
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    // The big-endian length counts its own two bytes but not the marker, so the payload runs from
    // i + 4 to i + 2 + len, where the next marker stands.
    const size_t len = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == code && i + 2 + len <= jpeg.size()) found.emplace_back(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + len);
    i += 2 + len;
  }
  return found;
}

class IPTCExiftool : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool or convert missing";
    char tmpl[] = "/tmp/mvn_iptc_XXXXXX";
    dir = mkdtemp(tmpl);
    jpeg = (dir / "a.jpg").string();
    ASSERT_EQ(RunQuiet("convert -size 8x8 xc:red '" + jpeg + "'"), 0);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when dir is still empty; the check keeps
    // remove_all off a directory that was not created.
    if (!dir.empty()) fs::remove_all(dir);
  }
  fs::path dir;
  std::string jpeg;
};

TEST_F(IPTCExiftool, ExiftoolReadsTheBlockWeWrite) {
  TIEIPTCInfoList l;
  Add(l, 1, 90, "\x1B%G");  // UTF-8 texts: exiftool shows the bytes as they are
  Add(l, 2, 5, "Object");
  Add(l, 2, 25, "one");
  Add(l, 2, 25, "two");
  Add(l, 2, 80, "Ann Bee");
  Add(l, 2, 90, "K\xC3\xB6ln");
  Add(l, 2, 120, std::string(1999, 'c'));
  Add(l, 2, 202, std::string(40000, 'p'));  // extended length
  const auto block = l.SaveToBuffer(true);
  auto bytes = ReadFileBytes(jpeg);
  std::vector<uint8_t> segment(4 + block.size());
  segment[0] = 0xFF;
  segment[1] = 0xED;
  // The segment length counts itself, hence + 2. This block has 42,096 bytes, so the field holds
  // 42,098 = 0xA472; longer sample texts must keep it within 65,535.
  segment[2] = static_cast<uint8_t>((block.size() + 2) >> 8);
  segment[3] = static_cast<uint8_t>(block.size() + 2);
  std::copy(block.begin(), block.end(), segment.begin() + 4);
  bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
  WriteFileBytesAtomic(jpeg, bytes.data(), bytes.size());

  auto tags = ExiftoolIPTC(jpeg);
  EXPECT_EQ(tags["CodedCharacterSet"], "UTF8");
  EXPECT_EQ(tags["ObjectName"], "Object");
  EXPECT_EQ(tags["Keywords"], "one|two");
  EXPECT_EQ(tags["By-line"], "Ann Bee");
  EXPECT_EQ(tags["City"], "K\xC3\xB6ln");
  EXPECT_EQ(tags["Caption-Abstract"], std::string(1999, 'c'));
  EXPECT_NE(tags["ObjectPreviewData"].find("40000 bytes"), std::string::npos) << tags["ObjectPreviewData"];
}

TEST_F(IPTCExiftool, WeReadTheBlockExiftoolWrites) {
  const std::string cmd = "exiftool -q -overwrite_original -codedcharacterset=utf8 -Keywords=one -Keywords=two "
                          "-ObjectName=Object -By-line='Ann Bee' -City='K\xC3\xB6ln' -Caption-Abstract=" +
                          std::string(1500, 'c') + " -XMP-dc:Title=x '" + jpeg + "'";
  ASSERT_EQ(RunQuiet(cmd), 0);
  const auto tags = ExiftoolIPTC(jpeg);
  const auto app13 = Segments(ReadFileBytes(jpeg), 0xED);
  ASSERT_EQ(app13.size(), 1u);
  TIEIPTCInfoList l;
  ASSERT_TRUE(l.LoadFromBuffer(app13[0].data(), static_cast<int64_t>(app13[0].size())));
  // Every dataset that exiftool names, with the same bytes.
  const std::map<std::pair<int, int>, std::string> names = {
      {{2, 5}, "ObjectName"}, {{2, 80}, "By-line"}, {{2, 90}, "City"}, {{2, 120}, "Caption-Abstract"}};
  std::string keywords;
  for (int i = 0; i < l.Count(); ++i) {
    const auto key = std::make_pair(l.GetRecordNumber(i), l.GetDataSet(i));
    // Joined with the same '|' that ExiftoolIPTC passes to -sep, so one string comparison checks
    // both values and their order.
    if (key == std::make_pair(2, 25)) keywords += (keywords.empty() ? "" : "|") + l.GetStringItem(i);
    auto it = names.find(key);
    if (it != names.end()) {
      EXPECT_EQ(l.GetStringItem(i), tags.at(it->second)) << it->second;
    }
  }
  EXPECT_EQ(keywords, tags.at("Keywords"));
  // The loader keeps the file's version dataset 2:0 as an item, though SaveToBuffer leaves such
  // items out. Its big-endian 00 04 is the 4 that exiftool reports.
  EXPECT_EQ(l.GetStringItem(l.IndexOf(2, 0)), std::string("\x00\x04", 2));
  EXPECT_EQ(tags.at("ApplicationRecordVersion"), "4");
}

}  // namespace meta_iptc_test
