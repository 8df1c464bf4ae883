/*
 * Checks TIEMarkerList, a list of JPEG marker codes with their payloads: the order it sorts them
 * into for writing, the payload size it accepts, and its own stream format. The tests fill a list
 * through Add, compare it through Payload and the type getters, and then make sure that refused or
 * damaged input leaves the existing markers as they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "ieimage/meta/markers.h"

namespace meta_markers_test {

static void Add(TIEMarkerList& l, uint8_t code, const std::string& payload) {
  l.AddMarker(code, payload.data(), static_cast<int64_t>(payload.size()));
}

static std::string Payload(const TIEMarkerList& l, int i) {
  return std::string(reinterpret_cast<const char*>(l.GetMarkerData(i)), l.GetMarkerLength(i));
}

// The 12-byte signature includes its closing NUL; the chunk number and the total of 2 follow as
// single bytes, and the number is what Sort must order by.
static std::string ICC(int chunk) { return std::string("ICC_PROFILE\0", 12) + char(chunk) + char(2) + "data"; }

TEST(MarkerList, SortsForWritingWithEXIFFirstAndICCChunksInOrder) {
  TIEMarkerList l;
  const std::string exif("Exif\0\0II*", 9), xmp = "http://ns.adobe.com/xap/1.0/";
  Add(l, 0xE2, ICC(2));
  Add(l, 0xE1, xmp);
  Add(l, 0xFE, "first comment");
  Add(l, 0xE0, "JFIF");
  Add(l, 0xED, "Photoshop 3.0 a");
  Add(l, 0xE2, ICC(1));
  Add(l, 0xFE, "second comment");
  Add(l, 0xED, "Photoshop 3.0 b");
  Add(l, 0xE1, exif);
  // Sorts by code first. Within 0xE1 the EXIF payload moves ahead of the XMP one although it was
  // added last, and within 0xE2 chunk 1 passes chunk 2.
  l.Sort();
  const std::pair<uint8_t, std::string> expected[] = {
      {0xE0, "JFIF"}, {0xE1, exif}, {0xE1, xmp}, {0xE2, ICC(1)}, {0xE2, ICC(2)},
      {0xED, "Photoshop 3.0 a"}, {0xED, "Photoshop 3.0 b"},  // equal codes keep their order
      {0xFE, "first comment"}, {0xFE, "second comment"},
  };
  ASSERT_EQ(l.Count(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(l.GetMarkerType(i), expected[i].first) << i;
    EXPECT_EQ(Payload(l, i), expected[i].second) << i;
  }
  EXPECT_EQ(l.IndexOf(0xE2), 3);
  EXPECT_EQ(l.IndexOf(0xE5), -1);
}

TEST(MarkerList, RefusesPayloadsAJPEGSegmentCannotHold) {
  TIEMarkerList l;
  const std::string big(70000, 'x');
  // 65,533 is the 65,535 of a 16-bit segment length less the two bytes the length field itself
  // takes.
  l.AddMarker(0xE1, big.data(), TIEMarkerList::MaxMarkerLength);  // the largest that fits
  EXPECT_EQ(l.GetMarkerLength(0), 65533);
  // Over 64 KB the length must not be cut to its low 16 bits (70,000 → 4,464).
  EXPECT_THROW(l.AddMarker(0xE1, big.data(), 70000), EIEMarkerError);
  EXPECT_THROW(l.AddMarker(0xE1, big.data(), 65534), EIEMarkerError);
  EXPECT_THROW(l.SetMarker(0, 0xE2, big.data(), 70000), EIEMarkerError);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetMarkerType(0), 0xE1);
  EXPECT_THROW(l.GetMarkerType(1), EListError);
  EXPECT_THROW(l.DeleteMarker(-1), EListError);
}

TEST(MarkerList, StreamRoundTripAndDamagedStreams) {
  TIEMarkerList l;
  Add(l, 0xE0, "JFIF");
  Add(l, 0xFE, "");
  Add(l, 0xEF, std::string(65533, '\xAB'));
  TMemoryStream s;
  l.SaveToStream(s);
  // 5 bytes of list header, then for each of three markers 1 byte of code and 4 of length, then
  // payloads of 4, 0 and 65,533 bytes.
  EXPECT_EQ(s.Size(), 5 + 3 * 5 + 4 + 65533);
  s.Position(0);
  TIEMarkerList back;
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.GetMarkerType(i), l.GetMarkerType(i));
    EXPECT_EQ(Payload(back, i), Payload(l, i));
  }
  TIEMarkerList copy;
  copy.Assign(&back);
  EXPECT_EQ(Payload(copy, 2), Payload(l, 2));

  struct Case { const char* why; std::vector<uint8_t> bytes; bool fails; int count; };
  // The count follows the first byte, little-endian. FE FF 00 00 is 65,534, one more than a
  // segment holds. A count of zero or less is a valid empty list, not an error.
  const Case cases[] = {
      {"count 0", {0, 0, 0, 0, 0}, false, 0},
      {"negative count", {0, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
      {"negative length", {0, 1, 0, 0, 0, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF}, true, 0},
      {"length over a segment", {0, 1, 0, 0, 0, 0xE0, 0xFE, 0xFF, 0, 0}, true, 0},
      {"payload cut short", {0, 1, 0, 0, 0, 0xE0, 4, 0, 0, 0, 'a', 'b'}, true, 0},
      {"huge count", {0, 0xFF, 0xFF, 0xFF, 0x7F, 0xE0, 1, 0, 0, 0, 'a'}, true, 0},
      {"no count", {0, 1}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TMemoryStream in(c.bytes);
    TIEMarkerList kept;
    Add(kept, 0xE5, "kept");
    if (c.fails) {
      EXPECT_THROW(kept.LoadFromStream(in), EReadError);
      ASSERT_EQ(kept.Count(), 1);  // untouched
      EXPECT_EQ(Payload(kept, 0), "kept");
    } else {
      // A successful load replaces the old contents, so the marker added above is gone.
      kept.LoadFromStream(in);
      EXPECT_EQ(kept.Count(), c.count);
    }
  }
}

}  // namespace meta_markers_test
