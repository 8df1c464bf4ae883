// The JBIG plug-in's weighing of a bi-level image entity before decoding:
// the stripe ends its data must hold, the bytes that count as stripe data,
// and the work a picture may take with and without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hugeimages.h"
#include "plugins/jbig/jbigheader.h"

namespace jbigheader_test {

namespace {

using Bytes = std::vector<uint8_t>;

bool MayDecode(const Bytes& b) {
  TJBIGHeader h;
  return JBIGMayDecode(b.data(), b.size(), h);
}

// The blank picture with bytes put in front of its last stripe end.
Bytes WithBeforeLastEnd(Bytes b, const Bytes& inserted) {
  b.insert(b.end() - 2, inserted.begin(), inserted.end());
  return b;
}

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

// A marker segment: 0xFF, the marker, then its fields.
Bytes Segment(uint8_t marker, const Bytes& fields) {
  Bytes s = {0xFF, marker};
  s.insert(s.end(), fields.begin(), fields.end());
  return s;
}

TEST(JBIGHeader, StripeEndsAndWorkDecideWhatIsDecoded) {
  using hugeimages::MakeBlankJBIG;
  // 8192 x 4160 takes 64 rows more than are decoded whatever the data: a
  // byte of stripe data for every 128 of their pixels, 4,096 bytes, pays for
  // them.
  const Bytes over = MakeBlankJBIG(1, 8192, 4160);
  const uint64_t paid = 8192 * 64 / 128 - 33 * 2;  // the stripe ends count as data too
  Bytes cut = MakeBlankJBIG(1, 64, 300);
  cut.resize(cut.size() - 2);
  Bytes taller = MakeBlankJBIG(1, 64, 64);  // one stripe, the header patched to three
  taller[11] = 44, taller[10] = 1;
  Bytes privateTable = MakeBlankJBIG(1, 64, 64, 128, 0x1C | kJBIGDPPriv);  // table announced, not there
  Bytes withTable = privateTable;
  withTable.insert(withTable.begin() + kJBIGHeaderSize, kJBIGDPTableSize, 0);
  struct Case {
    const char* Name;
    Bytes File;
    bool Decodes;
  };
  const Case cases[] = {
      {"blank 8 planes of 32768 x 32768 (4,116 bytes)", MakeBlankJBIG(8, 32768, 32768), false},
      {"blank 65535 x 65535 (1,044 bytes)", MakeBlankJBIG(1, 65535, 65535), false},
      {"blank 8 planes of 2048 x 2048: the work decoded freely", MakeBlankJBIG(8, 2048, 2048), true},
      {"blank 8192 x 4096: the work decoded freely", MakeBlankJBIG(1, 8192, 4096), true},
      {"blank 8192 x 4160", over, false},
      {"8192 x 4160 with a byte too few", WithBeforeLastEnd(over, Repeat(0x5A, paid - 1)), false},
      {"8192 x 4160 with its data", WithBeforeLastEnd(over, Repeat(0x5A, paid)), true},
      {"4 planes of 16384 x 16384 in 262 KB", WithBeforeLastEnd(MakeBlankJBIG(4, 16384, 16384), Repeat(0x5A, 262144)),
       false},
      {"stuffed 0xFF bytes count once each", WithBeforeLastEnd(over, [&] {
         Bytes b;
         for (uint64_t i = 0; i < paid; ++i) b.insert(b.end(), {0xFF, 0x00});
         return b;
       }()), true},
      {"a comment carries no stripe data", WithBeforeLastEnd(over, Segment(0x07, [&] {
         Bytes b = {uint8_t(paid >> 24), uint8_t(paid >> 16), uint8_t(paid >> 8), uint8_t(paid)};
         b.resize(b.size() + paid, 0x5A);
         return b;
       }())), false},
      {"the last stripe end missing", cut, false},
      {"a height the stripes do not reach", taller, false},
      {"NEWLEN and ATMOVE segments skipped",
       WithBeforeLastEnd(MakeBlankJBIG(1, 64, 64), [] {
         Bytes b = Segment(0x05, {0, 0, 0, 64});
         const Bytes at = Segment(0x06, {0, 0, 0, 3, 2, 0});
         b.insert(b.end(), at.begin(), at.end());
         return b;
       }()),
       true},
      {"an ABORT marker ends the data", WithBeforeLastEnd(MakeBlankJBIG(1, 64, 64), Segment(0x04, {})), false},
      {"a marker T.82 does not define ends the data", WithBeforeLastEnd(MakeBlankJBIG(1, 64, 64), Segment(0x08, {})),
       false},
      {"a comment cut by the end", WithBeforeLastEnd(MakeBlankJBIG(1, 64, 64), Segment(0x07, {0, 0, 1, 0})), false},
      {"a private prediction table announced but missing", privateTable, false},
      {"a private prediction table skipped", withTable, true},
      // With the "last table" flag the entity uses the table sent before: none follows the header.
      {"a private prediction table flagged as the last one is not in the data",
       MakeBlankJBIG(1, 64, 64, 128, 0x1C | kJBIGDPPriv | kJBIGDPLast), true},
      {"two resolution layers: an end per stripe of each",
       [] {
         Bytes b = MakeBlankJBIG(1, 64, 64, 16);  // 4 stripes at the full size: 2 at the lowest of two layers
         b[1] = 1;
         b.resize(kJBIGHeaderSize + 4 * 2);
         return b;
       }(),
       true},
      {"two resolution layers, an end too few",
       [] {
         Bytes b = MakeBlankJBIG(1, 64, 64, 16);
         b[1] = 1;
         b.resize(kJBIGHeaderSize + 3 * 2);
         return b;
       }(),
       false},
      {"a header cut short", Bytes{0, 0, 1, 0, 0, 0, 0, 8}, false},
      {"nine planes", [] {
         Bytes b = MakeBlankJBIG(8, 64, 64);
         b[2] = 9;
         return b;
       }(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayDecode(c.File), c.Decodes) << c.Name;
}

TEST(JBIGHeader, WorkCountsEveryPlaneAndLayer) {
  TJBIGHeader h;
  h.Planes = 3, h.Width = 1000, h.Height = 999, h.StripeLines = 100;
  EXPECT_EQ(JBIGDecodedPixels(h), 3u * 1000 * 999);
  EXPECT_EQ(JBIGStripeEndsNeeded(h), 3u * 10);
  h.Layers = 2;  // 1000 x 999, 500 x 500, 250 x 250; stripes of 100 lines at the lowest
  EXPECT_EQ(JBIGDecodedPixels(h), 3u * (1000 * 999 + 500 * 500 + 250 * 250));
  EXPECT_EQ(JBIGStripeEndsNeeded(h), 3u * 3 * 3);
  h.LowestLayer = 1;  // the entity holds layers 1 and 2 only
  EXPECT_EQ(JBIGDecodedPixels(h), 3u * (1000 * 999 + 500 * 500));
  EXPECT_EQ(JBIGStripeEndsNeeded(h), 3u * 3 * 2);
}

}  // namespace

}  // namespace jbigheader_test
