#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs_tiff_fixture.h"
#include "ieimage/codecs/tiff/tifflzw.h"
#include "ieimage/core/ieutils.h"

namespace codecs_tifflzw_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& data, size_t rowLen) {
  TMemoryStream out;
  TIFFLZWEncoderState* state = nullptr;
  bool abortFlag = false;
  for (size_t at = 0; at < data.size(); at += rowLen)
    TIFFLZWCompress(data.data() + at, int64_t(std::min(rowLen, data.size() - at)), out, state, abortFlag);
  TIFFLZWCompress(nullptr, 0, out, state, abortFlag);
  EXPECT_EQ(state, nullptr);
  EXPECT_FALSE(abortFlag);
  return out.Bytes();
}

// Decodes `rows` rows; stops at the first nil row. Returns the rows decoded.
std::vector<Bytes> Decode(const Bytes& strip, size_t rowLen, size_t rows, int fillOrder = 1) {
  std::vector<Bytes> result;
  TIFFLZWDecoderState* state = nullptr;
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = TIFFLZWDecompress(strip.data(), int64_t(strip.size()), int64_t(rowLen), state, fillOrder);
    if (!row) break;
    result.emplace_back(row, row + rowLen);
  }
  if (state) TIFFLZWDecompress(nullptr, 0, 0, state, fillOrder);
  EXPECT_EQ(state, nullptr);
  return result;
}

Bytes Join(const std::vector<Bytes>& rows) {
  Bytes all;
  for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
  return all;
}

// Builds a code stream by hand: codes packed most significant bit first at the
// width a TIFF LZW decoder expects (one entry per code after the first one
// following a clear code; 10 bits from entry 511 on, 11 from 1023, 12 from 2047).
class CodeStream {
public:
  CodeStream& Add(int code) {
    if (code == 256) {
      Put(code);
      FNext = 258;
      FFresh = true;
      return *this;
    }
    Put(code);
    if (code != 257) {
      if (!FFresh) ++FNext;
      FFresh = false;
    }
    return *this;
  }
  CodeStream& Add(std::initializer_list<int> codes) {
    for (int c : codes) Add(c);
    return *this;
  }
  Bytes Finish() {
    Bytes b = FBytes;
    if (FBits) b.push_back(uint8_t(FAcc << (8 - FBits)));
    return b;
  }

private:
  void Put(int code) {
    int width = FNext >= 2047 ? 12 : FNext >= 1023 ? 11 : FNext >= 511 ? 10 : 9;
    FAcc = FAcc << width | uint32_t(code);
    FBits += width;
    while (FBits >= 8) {
      FBits -= 8;
      FBytes.push_back(uint8_t(FAcc >> FBits));
    }
    FAcc &= (1u << FBits) - 1;
  }
  Bytes FBytes;
  uint32_t FAcc = 0;
  int FBits = 0;
  int FNext = 258;
  bool FFresh = true;  // strip start counts as after a clear code
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes in which no pair of neighbours repeats: runs of (x, x + step) for odd steps.
Bytes DistinctPairs(size_t n) {
  Bytes data;
  for (int step = 1; data.size() < n; step += 2)
    for (int i = 0; i < 256 && data.size() < n; ++i) data.push_back(uint8_t(i * step));
  return data;
}

Bytes RandomBytes(size_t n, uint32_t seed, int range = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng() % range);
  return b;
}

// A stream that accepts only `room` bytes.
class ShortStream : public TMemoryStream {
public:
  explicit ShortStream(int64_t room) : FRoom(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    int64_t n = std::min(count, FRoom);
    FRoom -= n;
    FWrites.push_back(count);
    return TMemoryStream::Write(buffer, n);
  }
  std::vector<int64_t> FWrites;

private:
  int64_t FRoom;
};

}  // namespace

TEST(TIFFLZW, KwKwKStringCodesAndDecodes) {
  // ABABABA: the last code (260) is the entry being defined when it is read.
  Bytes expected = CodeStream().Add({256, 'A', 'B', 258, 260, 257}).Finish();
  EXPECT_EQ(Encode(Text("ABABABA"), 7), expected);
  // Without the leading clear code the first code only becomes the previous
  // string (it adds no entry), so the same codes decode the same.
  Bytes noClear = CodeStream().Add({'A', 'B', 258, 260, 257}).Finish();
  for (const Bytes& strip : {expected, noClear}) {
    auto rows = Decode(strip, 7, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], Text("ABABABA"));
  }
}

TEST(TIFFLZW, RoundTripsEveryRowLengthClass) {
  struct Case {
    const char* name;
    size_t rowLen;
    Bytes data;
  };
  const Case cases[] = {
      {"single byte rows", 1, RandomBytes(300, 1, 4)},
      {"row of 10, strings across rows", 10, Bytes(200, 'x')},
      {"short rows, two values", 9, RandomBytes(9 * 222, 2, 2)},
      {"medium rows, 253 bytes", 253, RandomBytes(253 * 7, 3)},
      {"medium rows, 254 bytes, 16 values", 254, RandomBytes(254 * 5, 4, 16)},
      {"long constant rows (long strings)", 5000, Bytes(5000 * 4, 0)},
      {"random bytes: several table resets", 4096, RandomBytes(4096 * 40, 5)},
      {"a long run, then noise: the decoder's buffer grows and its content moves", 1000, [] {
         Bytes b(2'000'000, 7);
         Bytes noise = RandomBytes(1'000'000, 6, 64);
         b.insert(b.end(), noise.begin(), noise.end());
         return b;
       }()},
      {"gradient", 777, [] {
         Bytes b(777 * 30);
         for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i % 777 / 3);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes strip = Encode(c.data, c.rowLen);
    size_t rows = c.data.size() / c.rowLen;
    EXPECT_EQ(Join(Decode(strip, c.rowLen, rows)), c.data);
  }
}

TEST(TIFFLZW, CodeWidthGrowsOneCodeEarly) {
  // Decoder: after the clear code, 'A' and 253 codes that each add an entry
  // (258 to 510), the next code is read with 10 bits.
  CodeStream s;
  s.Add(256).Add('A');
  Bytes expected = {'A'};
  for (int i = 0; i < 253; ++i) {
    uint8_t c = uint8_t('B' + i % 2);
    s.Add(c);
    expected.push_back(c);
  }
  s.Add(258).Add(257);  // 258 = "AB", as a 10-bit code
  expected.push_back('A');
  expected.push_back('B');
  auto rows = Decode(s.Finish(), expected.size(), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], expected);

  // Encoder: bytes whose pairs never repeat give one code per byte, and the
  // widths change at the same codes (past 511 and 1023).
  Bytes data = DistinctPairs(1100);
  CodeStream ref;
  ref.Add(256);
  for (uint8_t b : data) ref.Add(b);
  ref.Add(257);
  EXPECT_EQ(Encode(data, data.size()), ref.Finish());
}

TEST(TIFFLZW, EncoderResetsItsTableAndTheDecoderFollows) {
  // 5000 bytes, all pairs different: one code per byte. The code written when
  // the next code is 4094 is followed by a clear code, and coding starts again
  // with 9-bit codes.
  Bytes data = DistinctPairs(5000);
  CodeStream ref;
  ref.Add(256);
  for (size_t i = 0; i < data.size(); ++i) {
    ref.Add(data[i]);
    if (i == 4093 - 257) ref.Add(256);
  }
  ref.Add(257);
  Bytes strip = Encode(data, data.size());
  EXPECT_EQ(strip, ref.Finish());
  EXPECT_EQ(Join(Decode(strip, data.size(), 1)), data);
  EXPECT_EQ(Join(Decode(strip, 100, data.size() / 100)), data);
}

TEST(TIFFLZW, EncoderWritesBlocksOf254AndReportsShortWrites) {
  Bytes data = RandomBytes(3000, 7);
  ShortStream full(1 << 20);
  TIFFLZWEncoderState* state = nullptr;
  bool abortFlag = false;
  TIFFLZWCompress(data.data(), int64_t(data.size()), full, state, abortFlag);
  TIFFLZWCompress(nullptr, 0, full, state, abortFlag);
  ASSERT_GE(full.FWrites.size(), 2u);
  for (size_t i = 0; i + 1 < full.FWrites.size(); ++i) EXPECT_EQ(full.FWrites[i], 254);
  EXPECT_FALSE(abortFlag);
  EXPECT_EQ(full.Bytes(), Encode(data, data.size()));

  ShortStream shortOne(300);
  TIFFLZWCompress(data.data(), int64_t(data.size()), shortOne, state, abortFlag);
  TIFFLZWCompress(nullptr, 0, shortOne, state, abortFlag);
  EXPECT_TRUE(abortFlag);
  EXPECT_EQ(state, nullptr);
}

TEST(TIFFLZW, RowSurplusComesFirstInTheNextRow) {
  // One code holding 25 bytes spans three rows of 10.
  Bytes data(25, 'q');
  data.resize(30, 'r');
  Bytes strip = Encode(data, 30);
  auto rows = Decode(strip, 10, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Join(rows), data);
}

TEST(TIFFLZW, ARowCutShortKeepsTheOlderBytesAfterItsEnd) {
  // Row 1 is "abcdefgh"; row 2 holds "ab" (one code) and then ends: its other
  // six bytes are still those of row 1.
  for (const int stop : {257, 400}) {  // the end code, a code beyond the table
    SCOPED_TRACE(stop);
    const Bytes strip = CodeStream().Add({256, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 258, stop}).Finish();
    const auto rows = Decode(strip, 8, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Text("abcdefgh"));
    EXPECT_EQ(rows[1], Text("abcdefgh"));
  }
}

TEST(TIFFLZW, FillOrder2DecodesLikeReversedBits) {
  Bytes data = RandomBytes(4000, 11, 8);
  Bytes strip = Encode(data, 100);
  for (auto& b : strip) IEReverseByteBits(b);
  EXPECT_EQ(Join(Decode(strip, 100, 40, 2)), data);
}

TEST(TIFFLZW, DecoderEdges) {
  struct Case {
    const char* name;
    Bytes strip;
    size_t rowLen;
    std::vector<std::string> rows;  // expected rows; the decoder gives nil after them when fewer than asked
    size_t asked;
  };
  // After a clear code, a first code and 3839 more fill the table to code
  // 4096; one code more overflows it.
  const auto full = [](int more) {
    CodeStream s;
    s.Add(256);
    for (int i = 0; i < 3840 + more; ++i) s.Add('x');
    return s.Add({256, 'y', 257}).Finish();
  };
  // Codes equal to the next free code, each one byte longer than the last:
  // strings of 1 to 21 bytes.
  CodeStream growing;
  growing.Add({256, 'a'});
  for (int c = 258; c < 278; ++c) growing.Add(c);
  // Codes beyond the table cut 40 long rows short (each keeps "ab" and the
  // zeros of row 1), more output than the decoder keeps beside the table's
  // strings; then 258 "ab" and 259 "ba" still decode.
  const size_t longRow = size_t{1} << 16;
  CodeStream cut;
  cut.Add({256, 'a', 'b'});
  for (int i = 0; i < 40; ++i) cut.Add(400);
  std::vector<std::string> cutRows(40, std::string("ab") + std::string(longRow - 2, '\0'));
  cutRows.push_back(std::string("abba") + std::string(longRow - 4, '\0'));
  const Case cases[] = {
      {"table filled to its last code, then a clear code", full(0), 3841, {std::string(3840, 'x') + "y"}, 1},
      {"one code more overflows the table", full(1), 3842, {}, 1},
      {"codes equal to the next free code, strings longer than a block", growing.Add(257).Finish(), 231,
       {std::string(231, 'a')}, 1},
      // A code beyond the table cuts row 1 ("ab" and zeros); decoding goes on
      // in row 2, where 'c' adds "bc" to the table, and 259 "bc" adds "cb",
      // 260 "cb" adds "bcc": "cbccb" fills row 2 and starts row 3, which 261
      // "bcc" fills. After the end code row 4 keeps row 3's bytes.
      {"decoding goes on after a code beyond the table",
       CodeStream().Add({256, 'a', 'b', 400, 'c', 259, 260, 261, 257}).Finish(), 4,
       {std::string("ab\0\0", 4), "cbcc", "bbcc", "bbcc"}, 4},
      {"the table's strings outlast long rows cut short", cut.Add({258, 259, 257}).Finish(), longRow, cutRows, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = Decode(c.strip, c.rowLen, c.asked);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], Text(c.rows[i])) << "row " << i;
  }
}

TEST(TIFFLZW, TruncatedStripsGiveTheirWholeCodes) {
  // Cut anywhere, a strip decodes every code it still holds whole; the rows
  // after its end repeat the row before them.
  const size_t rowLen = 50;
  const Bytes data = RandomBytes(rowLen * 400, 9, 16);
  const Bytes strip = Encode(data, rowLen);
  for (size_t cut : {size_t(1), size_t(2), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16),
                     size_t(17), strip.size() / 3, strip.size() / 2 + 1, strip.size() - 9, strip.size() - 8,
                     strip.size() - 3, strip.size() - 1}) {
    SCOPED_TRACE(cut);
    const Bytes part(strip.begin(), strip.begin() + std::ptrdiff_t(cut));
    const auto rows = Decode(part, rowLen, data.size() / rowLen);
    ASSERT_EQ(rows.size(), data.size() / rowLen);
    const Bytes all = Join(rows);
    size_t same = 0;
    while (same < all.size() && all[same] == data[same]) ++same;
    // At most 12 bits per code, each at least one byte.
    EXPECT_GE(same * 12, cut * 8 > 24 ? cut * 8 - 24 : 0);
    if (cut < strip.size() / 2) {
      EXPECT_EQ(rows.back(), rows[rows.size() - 2]);  // after the end: the row before
    }
  }
  // A strip cut early in a tall one-strip picture: the thousands of rows
  // after its end, far more than the decoder's buffer holds, each repeat the
  // last decoded row.
  const size_t wide = 4096;
  const Bytes head = RandomBytes(wide * 8, 10, 16);
  const Bytes coded = Encode(head, wide);
  const auto tall = Decode(Bytes(coded.begin(), coded.begin() + std::ptrdiff_t(coded.size() / 2)), wide, 3000);
  ASSERT_EQ(tall.size(), 3000u);
  size_t firstRepeat = 1;
  while (firstRepeat < tall.size() && tall[firstRepeat] != tall[firstRepeat - 1]) ++firstRepeat;
  EXPECT_LT(firstRepeat, 8u);
  for (size_t r = firstRepeat; r < tall.size(); ++r) ASSERT_EQ(tall[r], tall[firstRepeat - 1]) << r;
}

TEST(TIFFLZW, BrokenDataGivesNilOrAShortRowAndStaysInBounds) {
  struct Case {
    const char* name;
    Bytes strip;
    size_t rowLen;
    bool broken;        // nil expected on the first row
    Bytes firstBytes;   // else: the row starts with these
  };
  // Table overflow: 4000 codes without a clear code add entries past 4096.
  CodeStream overflow;
  overflow.Add(256);
  for (int i = 0; i < 4000; ++i) overflow.Add('z');
  const Case cases[] = {
      {"code after clear beyond the table", CodeStream().Add({256, 300}).Finish(), 4, true, {}},
      {"first code of a strip is a table code", CodeStream().Add({258}).Finish(), 4, true, {}},
      {"table overflow", overflow.Finish(), 5000, true, {}},
      {"code beyond the table ends the row", CodeStream().Add({256, 'a', 'b', 400, 'c'}).Finish(), 8, false,
       Text("ab")},
      {"end code ends the row", CodeStream().Add({256, 'a', 257, 'b'}).Finish(), 8, false, Text("a")},
      {"data ends inside a code", Bytes{0x80, 0x18}, 8, false, Text("")},
      {"empty strip", Bytes{}, 8, false, Text("")},
      {"clear codes only", CodeStream().Add({256, 256, 256}).Finish(), 8, false, Text("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static const uint8_t none = 0;
    const uint8_t* data = c.strip.empty() ? &none : c.strip.data();
    const int64_t size = int64_t(c.strip.size());
    TIFFLZWDecoderState* state = nullptr;
    uint8_t* row = TIFFLZWDecompress(data, size, int64_t(c.rowLen), state, 1);
    if (c.broken) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(Bytes(row, row + c.firstBytes.size()), c.firstBytes);
      // Later rows of an ended strip come back without reading further.
      for (int i = 0; i < 3; ++i) EXPECT_NE(TIFFLZWDecompress(data, size, int64_t(c.rowLen), state, 1), nullptr);
    }
    TIFFLZWDecompress(nullptr, 0, 0, state, 1);
    EXPECT_EQ(state, nullptr);
  }
}

// ---- Cross-checks with libtiff --------------------------------------------

namespace {

Bytes GrayImage(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)  // smooth areas, edges and noise
      b[size_t(y) * width + x] = uint8_t(x < width / 3 ? (x + y) / 4 : x < 2 * width / 3 ? ((x / 16 + y / 16) % 2) * 255 : rng());
  return b;
}

}  // namespace

TEST(TIFFLZW, DecodesLibtiffStrips) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  tiff_fixture::TempDir dir;
  const uint32_t width = 301, height = 120;
  tiff_fixture::TiffImage img;
  img.width = width;
  img.height = height;
  img.bitsPerSample = 8;
  img.photometric = 1;
  img.strip = GrayImage(width, height, 3);
  tiff_fixture::WriteTiff(dir.File("in.tif"), img);
  for (std::string fill : {"msb2lsb", "lsb2msb"}) {
    SCOPED_TRACE(fill);
    ASSERT_TRUE(tiff_fixture::Run("tiffcp -c lzw -r 100000 -f " + fill + " " + dir.File("in.tif") + " " +
                                  dir.File("lzw.tif")));
    auto lzw = tiff_fixture::ReadTiff(dir.File("lzw.tif"));
    ASSERT_EQ(lzw.compression, 5u);
    EXPECT_EQ(Join(Decode(lzw.strip, width, height, int(lzw.fillOrder))), img.strip);
  }
}

TEST(TIFFLZW, LibtiffDecodesOurStrips) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  tiff_fixture::TempDir dir;
  struct Case {
    uint32_t width, height;
  };
  for (Case c : {Case{1, 50}, Case{255, 64}, Case{1000, 200}}) {
    SCOPED_TRACE(c.width);
    tiff_fixture::TiffImage img;
    img.width = c.width;
    img.height = c.height;
    img.bitsPerSample = 8;
    img.photometric = 1;
    img.compression = 5;
    Bytes pixels = GrayImage(c.width, c.height, c.width);
    img.strip = Encode(pixels, c.width);
    tiff_fixture::WriteTiff(dir.File("ours.tif"), img);
    ASSERT_TRUE(tiff_fixture::Run("tiffcp -c none -f msb2lsb -r 100000 " + dir.File("ours.tif") + " " + dir.File("plain.tif")));
    EXPECT_EQ(tiff_fixture::ReadTiff(dir.File("plain.tif")).strip, pixels);
  }
}

}  // namespace codecs_tifflzw_test
