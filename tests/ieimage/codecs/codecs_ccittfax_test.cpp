#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tiff/codecs_tiff_fixture.h"
#include "ieimage/codecs/ccittfax.h"
#include "ieimage/core/ieutils.h"

namespace codecs_ccittfax_test {

namespace {

using Bytes = std::vector<uint8_t>;

int64_t RowBytes(int64_t width) { return (width + 7) / 8; }

// Encoder rows (1 = black), one per image row.
struct BitImage {
  int64_t width = 0;
  std::vector<Bytes> rows;
};

// A row of alternating runs starting with white, padded with white.
Bytes RowOfRuns(int64_t width, const std::vector<int64_t>& runs) {
  Bytes row(size_t(RowBytes(width)), 0);
  int64_t x = 0;
  bool black = false;
  for (int64_t run : runs) {
    for (int64_t i = 0; i < run && x < width; ++i, ++x)
      if (black) row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    black = !black;
  }
  return row;
}

// Rows with runs of every length class (terminating, make-up, extended
// make-up, longer than 2560), rows shifted by -3..3 pixels against the row
// above (vertical modes), thin lines that end (pass mode) and noise.
BitImage TestImage(int64_t width) {
  BitImage img{width, {}};
  img.rows.push_back(RowOfRuns(width, {width}));     // all white
  img.rows.push_back(RowOfRuns(width, {0, width}));  // all black
  const std::vector<int64_t> lengths = {1,    2,    3,    7,    8,    13,   63,   64,   65,  127,
                                        128,  191,  640,  1727, 1728, 1729, 1791, 1792, 1855, 2559,
                                        2560, 2561, 3000, 5119, 5120, 5200};
  for (size_t i = 0; i < lengths.size(); ++i)  // each length as a white and as a black run
    img.rows.push_back(RowOfRuns(width, {int64_t(i % 5), lengths[i], lengths[(i + 7) % lengths.size()], 5}));
  std::vector<int64_t> runs = {0};
  for (int64_t l = 1; l <= 64; ++l) runs.push_back(l);  // every terminating length
  img.rows.push_back(RowOfRuns(width, runs));
  Bytes base = RowOfRuns(width, {40, 10, 200, 3, 90, 64, 500, 1, 1, 1, 700});
  img.rows.push_back(base);
  for (int shift : {1, -2, 3, -3, 0, 2, -1}) {  // moves every edge of the row above
    std::vector<int64_t> shifted = {40 + shift, 10, 200, 3, 90, 64, 500, 1, 1, 1, 700};
    img.rows.push_back(RowOfRuns(width, shifted));
  }
  img.rows.push_back(RowOfRuns(width, {30, 2, 60, 4, 100, 1}));  // short black bits that vanish below
  img.rows.push_back(RowOfRuns(width, {500, 20}));
  std::mt19937 rng(7);
  for (int r = 0; r < 6; ++r) {
    Bytes row(size_t(RowBytes(width)));
    for (auto& b : row) b = uint8_t(r < 3 ? rng() : rng() & rng() & rng());
    img.rows.push_back(row);
  }
  img.rows.push_back(RowOfRuns(width, {0, 1, width - 2, 1}));  // black at both ends
  return img;
}

// Decoded rows use 1 = white: invert and drop the bits past the width.
Bytes ToEncoderRow(const Bytes& decoded, int64_t width) {
  Bytes row(decoded.size());
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(~decoded[i]);
  if (width % 8) row.back() &= uint8_t(0xFF00 >> (width % 8));
  return row;
}

enum class Scheme { MH, G3_1D, G3_2D, G4 };
const char* Name(Scheme s) {
  switch (s) {
    case Scheme::MH: return "MH";
    case Scheme::G3_1D: return "G3 1D";
    case Scheme::G3_2D: return "G3 2D";
    case Scheme::G4: return "G4";
  }
  return "";
}

Bytes EncodeImage(Scheme scheme, const BitImage& img, int fillOrder) {
  TMemoryStream out;
  bool abortFlag = false;
  int carriedBits = 0;
  uint8_t carriedByte = 0;
  Bytes ref;
  auto code = [&](const uint8_t* row) {
    switch (scheme) {
      case Scheme::MH:
        if (row) EncodeFaxRLERow(row, img.width, out, fillOrder, abortFlag);
        break;
      case Scheme::G3_1D:
        WriteFaxG3Row1D(row, img.width, out, fillOrder, abortFlag, carriedBits, carriedByte);
        break;
      case Scheme::G3_2D:
        EncodeFaxG3Row2D(row, img.width, out, fillOrder, abortFlag, ref, carriedBits, carriedByte);
        break;
      case Scheme::G4:
        EncodeFaxG4Row(row, img.width, out, fillOrder, abortFlag, ref, carriedBits, carriedByte);
        break;
    }
  };
  for (const Bytes& row : img.rows) code(row.data());
  code(nullptr);
  EXPECT_FALSE(abortFlag);
  EXPECT_EQ(carriedBits, 0);
  EXPECT_TRUE(ref.empty());
  return out.Bytes();
}

// Decodes as the TIFF reader does; returns encoder rows.
std::vector<Bytes> DecodeImage(Scheme scheme, const Bytes& data, int64_t width, size_t height, int fillOrder,
                               bool fill) {
  std::vector<Bytes> rows;
  Bytes out(size_t(RowBytes(width))), ref(out.size(), 0xFF);
  int64_t pos = 0, len = int64_t(data.size());
  for (size_t r = 0; r < height; ++r) {
    int64_t before = pos;
    switch (scheme) {
      case Scheme::MH:
        pos += 8 * DecodeFaxG3Row1D(out.data(), data.data() + pos / 8, len - pos / 8, fillOrder, width);
        break;
      case Scheme::G3_1D:
        pos = DecodeFaxRow1D(out.data(), data.data(), len, fillOrder, pos, width);
        break;
      case Scheme::G3_2D:
      case Scheme::G4:
        pos = DecodeFaxRow2D(out.data(), data.data(), len, fill, fillOrder, pos, ref.data(), width);
        break;
    }
    EXPECT_LE(pos, 8 * len);
    EXPECT_GE(pos, before);
    rows.push_back(ToEncoderRow(out, width));
  }
  return rows;
}

std::vector<Bytes> Masked(const BitImage& img) {
  std::vector<Bytes> rows;
  for (const Bytes& r : img.rows) rows.push_back(ToEncoderRow(ToEncoderRow(r, img.width), img.width));
  return rows;
}

// Compares images row by row and names the first row that differs.
void ExpectSameRows(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  size_t differing = 0, first = 0;
  for (size_t r = 0; r < actual.size(); ++r)
    if (actual[r] != expected[r] && differing++ == 0) first = r;
  EXPECT_EQ(differing, 0u) << "first differing row: " << first;
}

// "0101..." to bytes, most significant bit first, padded with zero bits.
Bytes FromBits(const std::string& bits) {
  Bytes b((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') b[i / 8] |= uint8_t(0x80 >> (i % 8));
  return b;
}

std::string ToBits(const Bytes& bytes, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

Bytes Reversed(Bytes b) {
  for (auto& x : b) IEReverseByteBits(x);
  return b;
}

const std::string kEOL = "000000000001";

}  // namespace

TEST(CCITTFax, RoundTripsEverySchemeAndFillOrder) {
  for (int64_t width : {6000, 1, 13, 1728}) {
    BitImage img = TestImage(width);
    for (Scheme scheme : {Scheme::MH, Scheme::G3_1D, Scheme::G3_2D, Scheme::G4}) {
      SCOPED_TRACE(std::string(Name(scheme)) + " width " + std::to_string(width));
      Bytes fo1 = EncodeImage(scheme, img, 1);
      Bytes fo2 = EncodeImage(scheme, img, 2);
      EXPECT_EQ(fo2, Reversed(fo1));  // fill order 2 is fill order 1 with reversed bytes
      bool fill = scheme == Scheme::G3_2D;
      ExpectSameRows(DecodeImage(scheme, fo1, width, img.rows.size(), 1, fill), Masked(img));
      ExpectSameRows(DecodeImage(scheme, fo2, width, img.rows.size(), 2, fill), Masked(img));
    }
  }
}

TEST(CCITTFax, OneDimensionalCodesOfLongRuns) {
  struct Case {
    const char* name;
    int64_t width;
    std::vector<int64_t> runs;
    std::string bits;
  };
  const Case cases[] = {
      {"1728 white: make-up 1728, terminating 0", 1728, {1728}, "010011011" "00110101"},
      {"1728 black: white 0, black make-up 1728, black 0", 1728, {0, 1728},
       "00110101" "0000001100101" "0000110111"},
      {"3000 white: 2560, 384, 56", 3000, {3000}, "000000011111" "00110111" "01011001"},
      {"6000 black: 2560, 2560, 832, 48", 6000, {0, 6000},
       "00110101" "000000011111" "000000011111" "0000001001101" "000001100100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes row = RowOfRuns(c.width, c.runs);
    Bytes out = {0xAA};  // bits before the start position stay
    int64_t bitPos = 3;
    EncodeFaxG3Row1D(row.data(), c.width, out, 1, bitPos);
    EXPECT_EQ(bitPos, int64_t(3 + c.bits.size()));
    EXPECT_EQ(ToBits(out, size_t(bitPos)), "101" + c.bits);

    Bytes data = FromBits(c.bits);
    Bytes decoded(size_t(RowBytes(c.width)));
    EXPECT_EQ(DecodeFaxRow1D(decoded.data(), data.data(), int64_t(data.size()), 1, 0, c.width),
              int64_t(c.bits.size()));
    EXPECT_EQ(ToEncoderRow(decoded, c.width), row);
  }
}

TEST(CCITTFax, StreamFramingOfEachWriter) {
  Bytes white(1728 / 8, 0);
  BitImage twoWhite{1728, {white, white}};
  BitImage oneWhite{1728, {white}};
  const std::string white1D = "010011011" "00110101";
  struct Case {
    const char* name;
    Scheme scheme;
    const BitImage& img;
    std::string bits;  // whole stream, padded to bytes
  };
  const Case cases[] = {
      // G3 2D: EOL and tag 1 before the first (one-dimensional) row, EOL and tag 0 before the next, one EOL at the end.
      {"G3 2D", Scheme::G3_2D, twoWhite, kEOL + "1" + white1D + kEOL + "0" + "1" + kEOL},
      // G4: V0 against the white reference, then two EOLs, padded to a byte.
      {"G4", Scheme::G4, oneWhite, "1" + kEOL + kEOL + "0000000"},
      // G3 1D: an EOL before the row; the last bits are flushed, padded with zero bits.
      {"G3 1D", Scheme::G3_1D, oneWhite, kEOL + white1D + "000"},
      // MH: byte-aligned rows, each padded.
      {"MH", Scheme::MH, twoWhite, white1D + "0000000" + white1D + "0000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bits.size() % 8, 0u);
    EXPECT_EQ(ToBits(EncodeImage(c.scheme, c.img, 1), c.bits.size()), c.bits);
    EXPECT_EQ(EncodeImage(c.scheme, c.img, 1).size() * 8, c.bits.size());
  }
}

TEST(CCITTFax, RowsArePackedAcrossCallsWithACarry) {
  Bytes white(1728 / 8, 0);
  TMemoryStream out;
  bool abortFlag = false;
  int carriedBits = 0;
  uint8_t carriedByte = 0;
  WriteFaxG3Row1D(white.data(), 1728, out, 1, abortFlag, carriedBits, carriedByte);
  EXPECT_EQ(out.Size(), 3);  // 29 bits: 3 bytes written, 5 carried
  EXPECT_EQ(carriedBits, 5);
  WriteFaxG3Row1D(white.data(), 1728, out, 1, abortFlag, carriedBits, carriedByte);
  EXPECT_EQ(out.Size(), 7);  // 58 bits
  EXPECT_EQ(carriedBits, 2);
  WriteFaxG3Row1D(nullptr, 0, out, 1, abortFlag, carriedBits, carriedByte);
  EXPECT_EQ(out.Size(), 8);
  EXPECT_EQ(carriedBits, 0);
  const std::string row = kEOL + "010011011" "00110101";
  EXPECT_EQ(ToBits(out.Bytes(), 64), row + row + "000000");
}

TEST(CCITTFax, WritersReportShortWrites) {
  class FullStream : public TMemoryStream {
  public:
    int64_t Write(const void*, int64_t) override { return 0; }
  };
  BitImage img = TestImage(100);
  for (Scheme scheme : {Scheme::MH, Scheme::G3_1D, Scheme::G3_2D, Scheme::G4}) {
    SCOPED_TRACE(Name(scheme));
    FullStream out;
    bool abortFlag = false;
    int carriedBits = 0;
    uint8_t carriedByte = 0;
    Bytes ref;
    const uint8_t* row = img.rows[2].data();
    switch (scheme) {
      case Scheme::MH: EncodeFaxRLERow(row, img.width, out, 1, abortFlag); break;
      case Scheme::G3_1D: WriteFaxG3Row1D(row, img.width, out, 1, abortFlag, carriedBits, carriedByte); break;
      case Scheme::G3_2D:
        EncodeFaxG3Row2D(row, img.width, out, 1, abortFlag, ref, carriedBits, carriedByte);
        break;
      case Scheme::G4: EncodeFaxG4Row(row, img.width, out, 1, abortFlag, ref, carriedBits, carriedByte); break;
    }
    EXPECT_TRUE(abortFlag);
  }
}

TEST(CCITTFax, OneDimensionalDecoderEdges) {
  // width 40; white 10 = 00111, black 5 = 0011, white 25 = 0101011
  const std::string row = "00111" "0011" "0101011";
  const Bytes tenToFifteenBlack = RowOfRuns(40, {10, 5, 25});
  struct Case {
    const char* name;
    std::string bits;
    Bytes expected;
  };
  const Case cases[] = {
      {"plain row", row, tenToFifteenBlack},
      {"EOL first", kEOL + row, tenToFifteenBlack},
      {"EOL after 1 fill bit", "0" + kEOL + row, tenToFifteenBlack},
      {"EOL after 7 fill bits", "0000000" + kEOL + row, tenToFifteenBlack},
      {"EOL after 20 fill bits", std::string(20, '0') + kEOL + row, tenToFifteenBlack},
      {"EOL after 45 fill bits (skipped as unknown bits)", std::string(45, '0') + kEOL + row, tenToFifteenBlack},
      {"ignored 9-bit code inside the row", "00111" "000000001" "0011" "0101011", tenToFifteenBlack},
      {"data ends after a white run: the rest is black", "00111", RowOfRuns(40, {10, 30})},
      {"data ends after a black run: the rest is white", "00111" "0011", tenToFifteenBlack},
      {"EOL inside a black make-up: the rest is black", "00111" "0000001111" + kEOL, RowOfRuns(40, {10, 30})},
      {"run longer than the row is clipped", "00111" "0000001111" "0000110111", RowOfRuns(40, {10, 30})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = FromBits(c.bits);
    Bytes out(5 + 3, 0x5A);  // 3 guard bytes after the row
    int64_t end = DecodeFaxRow1D(out.data(), data.data(), int64_t(data.size()), 1, 0, 40);
    EXPECT_LE(end, int64_t(data.size() * 8));
    EXPECT_EQ(ToEncoderRow(Bytes(out.begin(), out.begin() + 5), 40), c.expected);
    EXPECT_EQ(Bytes(out.begin() + 5, out.end()), Bytes(3, 0x5A));
  }
  // A compression-2 row ending inside a byte reports the bytes it used, rounded up:
  // white 10, black 5, white 24 = 0101000, black 1 = 010 is 19 bits.
  const std::string row19 = "00111" "0011" "0101000" "010";
  Bytes data = FromBits(row19 + "00000" + row19);
  Bytes out(5);
  EXPECT_EQ(DecodeFaxG3Row1D(out.data(), data.data(), int64_t(data.size()), 1, 40), 3);
  EXPECT_EQ(ToEncoderRow(out, 40), RowOfRuns(40, {10, 5, 24, 1}));
  EXPECT_EQ(DecodeFaxG3Row1D(out.data(), data.data() + 3, int64_t(data.size()) - 3, 1, 40), 3);
  EXPECT_EQ(ToEncoderRow(out, 40), RowOfRuns(40, {10, 5, 24, 1}));
}

TEST(CCITTFax, TwoDimensionalDecoderEdges) {
  // width 16; references and expected rows in the encoders' convention (1 = black).
  const Bytes white = RowOfRuns(16, {16});
  struct Case {
    const char* name;
    bool fill;
    Bytes reference;
    std::string bits;
    Bytes expected;
    int64_t end = -1;  // the bit position returned, when it matters
    bool damaged = false;  // a code that cannot stand, or the data end inside the row
  };
  const Case cases[] = {
      // white 3 = 1000, black 5 = 0011, white 2 = 0111, black 3 = 10; the data ends in white
      {"EOL, tag 1, one-dimensional row", false, white, kEOL + "1" + "1000" "0011" "0111" "10",
       RowOfRuns(16, {3, 5, 2, 3, 3})},
      {"fill bits before the EOL with the fill flag", true, white,
       std::string(30, '0') + kEOL + "0" + "001" "1000" "0011" + "1", RowOfRuns(16, {3, 5, 8})},
      // VR1 from b1 = 4, VL1 from b1 = 10, V0 to the row end
      {"vertical modes follow the reference", false, RowOfRuns(16, {4, 6, 6}), "011" "010" "1",
       RowOfRuns(16, {5, 4, 7})},
      // pass to b2 = 4, then horizontal white 1 = 000111, black 11 = 0000101
      {"pass mode", false, RowOfRuns(16, {2, 2, 12}), "0001" "001" "000111" "0000101", RowOfRuns(16, {5, 11})},
      {"data ends: the rest stays white", false, RowOfRuns(16, {4, 12}), "1", white, -1, true},
      // VL3 from b1 = 1; the horizontal black 2, white 3 after it must not be painted
      {"VL3 before the row start ends the row", false, RowOfRuns(16, {1, 15}), "0000010" "001" "11" "1000", white,
       -1, true},
      {"VR3 past the row end is clipped", false, RowOfRuns(16, {4, 12}), "1" "0000011", RowOfRuns(16, {4, 12})},
      // white 0, black make-up 2560, black 0
      {"horizontal runs longer than the row are clipped", false, white,
       "001" "00110101" "000000011111" "0000110111", RowOfRuns(16, {0, 16})},
      {"EOL inside the row ends it before the EOL; black reaches the end", false, RowOfRuns(16, {2, 14}),
       "1" + kEOL, RowOfRuns(16, {2, 14}), 1},
      // Uncompressed mode: 1 = B, 001 = WWB, 000001 = 5 W, 00000001 = W and exit, tag 1: the
      // next run is black; then horizontal black 3 = 10, white 3 = 1000.
      {"uncompressed mode paints its pixels", false, white,
       "0000001111" "1" "001" "000001" "00000001" "1" "001" "10" "1000", RowOfRuns(16, {0, 1, 2, 1, 6, 3, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = FromBits(c.bits);
    Bytes out(2 + 3, 0x5A), ref(2 + 3, 0x5A);  // 3 guard bytes after each row
    for (size_t i = 0; i < 2; ++i) ref[i] = uint8_t(~c.reference[i]);
    bool damaged = !c.damaged;
    int64_t end = DecodeFaxRow2D(out.data(), data.data(), int64_t(data.size()), c.fill, 1, 0, ref.data(), 16, &damaged);
    EXPECT_EQ(damaged, c.damaged);
    EXPECT_LE(end, int64_t(data.size() * 8));
    if (c.end >= 0) {
      EXPECT_EQ(end, c.end);
    }
    EXPECT_EQ(ToEncoderRow(Bytes(out.begin(), out.begin() + 2), 16), c.expected);
    EXPECT_EQ(Bytes(ref.begin(), ref.begin() + 2), Bytes(out.begin(), out.begin() + 2));
    EXPECT_EQ(Bytes(out.begin() + 2, out.end()), Bytes(3, 0x5A));
    EXPECT_EQ(Bytes(ref.begin() + 2, ref.end()), Bytes(3, 0x5A));
  }
}

// ---- Cross-checks with libtiff --------------------------------------------

namespace {

tiff_fixture::TiffImage ToTiff(const BitImage& img) {
  tiff_fixture::TiffImage t;
  t.width = uint32_t(img.width);
  t.height = uint32_t(img.rows.size());
  t.photometric = 0;  // 0 is white, as in the encoders' rows
  for (const Bytes& r : img.rows) t.strip.insert(t.strip.end(), r.begin(), r.end());
  return t;
}

}  // namespace

TEST(CCITTFax, DecodesLibtiffStrips) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  tiff_fixture::TempDir dir;
  BitImage img = TestImage(6000);
  tiff_fixture::WriteTiff(dir.File("in.tif"), ToTiff(img));
  for (std::string codec : {"g3:1d", "g3:1d:fill", "g3:2d", "g3:2d:fill", "g4"}) {
    for (std::string fill : {"msb2lsb", "lsb2msb"}) {
      SCOPED_TRACE(codec + " " + fill);
      ASSERT_TRUE(tiff_fixture::Run("tiffcp -r 100000 -c " + codec + " -f " + fill + " " + dir.File("in.tif") + " " +
                                    dir.File("fax.tif")));
      auto fax = tiff_fixture::ReadTiff(dir.File("fax.tif"));
      Scheme scheme = fax.compression == 4 ? Scheme::G4 : (fax.t4Options & 1) ? Scheme::G3_2D : Scheme::G3_1D;
      bool fillFlag = fax.compression == 4 ? (fax.t6Options & 4) != 0 : true;
      ExpectSameRows(DecodeImage(scheme, fax.strip, img.width, img.rows.size(), int(fax.fillOrder), fillFlag),
                     Masked(img));
    }
  }
}

TEST(CCITTFax, LibtiffDecodesOurStrips) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  tiff_fixture::TempDir dir;
  BitImage img = TestImage(6000);
  for (Scheme scheme : {Scheme::MH, Scheme::G3_1D, Scheme::G3_2D, Scheme::G4}) {
    for (int fillOrder : {1, 2}) {
      SCOPED_TRACE(std::string(Name(scheme)) + " fill order " + std::to_string(fillOrder));
      tiff_fixture::TiffImage t = ToTiff(img);
      t.compression = scheme == Scheme::MH ? 2 : scheme == Scheme::G4 ? 4 : 3;
      t.t4Options = scheme == Scheme::G3_2D ? 1 : 0;
      t.fillOrder = uint32_t(fillOrder);
      t.strip = EncodeImage(scheme, img, fillOrder);
      tiff_fixture::WriteTiff(dir.File("ours.tif"), t);
      ASSERT_TRUE(tiff_fixture::Run("tiffcp -c none -f msb2lsb -r 100000 " + dir.File("ours.tif") + " " + dir.File("plain.tif")));
      auto plain = tiff_fixture::ReadTiff(dir.File("plain.tif"));
      std::vector<Bytes> rows;
      size_t rb = size_t(RowBytes(img.width));
      for (size_t at = 0; at + rb <= plain.strip.size(); at += rb)
        rows.emplace_back(plain.strip.begin() + int64_t(at), plain.strip.begin() + int64_t(at + rb));
      ExpectSameRows(rows, Masked(img));
    }
  }
}

}  // namespace codecs_ccittfax_test
