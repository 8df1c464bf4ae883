// The run-length decoders, the Targa encoder and deflate.
#include <gtest/gtest.h>
#include <zlib.h>

#include "readers/decoders.h"

namespace readers_decoders_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Decode takes both pointers by reference and advances them, so the distance t has moved is the
// number of bytes written. The result is trimmed to that, which makes an early stop visible as a
// shorter vector.
Bytes Decode(TDecoder& d, const Bytes& packed, size_t room) {
  Bytes out(room, 0xEE);
  const uint8_t* s = packed.data();
  uint8_t* t = out.data();
  d.Decode(s, t, static_cast<int64_t>(packed.size()), static_cast<int64_t>(room));
  out.resize(static_cast<size_t>(t - out.data()));
  return out;
}

TEST(Decoders, ExamplesOfTheFormats) {
  TPackbitsRLEDecoder packbits;
  EXPECT_EQ(Decode(packbits, {0xFE, 0xAA}, 3), (Bytes{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(Decode(packbits, {0x80, 0x00, 0x05}, 8), (Bytes{0x05}));
  EXPECT_EQ(Decode(packbits, {0x05, 1, 2}, 8), (Bytes{1, 2}));  // literal cut at the data's end
  TPCXRLEDecoder pcx;
  EXPECT_EQ(Decode(pcx, {0xC3, 0x55}, 3), (Bytes{0x55, 0x55, 0x55}));
  // 0xC0 is a run of length zero: it consumes 0x12 and writes nothing. 0xBF lies below 0xC0, so it
  // is a plain pixel.
  EXPECT_EQ(Decode(pcx, {0xC0, 0x12, 0xBF}, 1), (Bytes{0xBF}));
  TSGIRLEDecoder sgi(8);
  // The high bit marks literals here: 0x83 copies three bytes, 0x02 repeats 9 twice, and the zero
  // ends the row, leaving 7 unread.
  EXPECT_EQ(Decode(sgi, {0x83, 1, 2, 3, 0x02, 9, 0, 7}, 16), (Bytes{1, 2, 3, 9, 9}));
  TSGIRLEDecoder sgi16(16);
  // Counts and samples both take two bytes, so the run of 2 repeats the pair 5 6.
  EXPECT_EQ(Decode(sgi16, {0, 0x82, 1, 2, 3, 4, 0, 2, 5, 6, 0, 0}, 16), (Bytes{1, 2, 3, 4, 5, 6, 5, 6}));
  TTargaRLEDecoder targa(24);
  EXPECT_EQ(Decode(targa, {130, 1, 2, 3}, 9), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
  TRLADecoder rla;
  // The sign works as in PackBits for literals only in direction: -3 copies exactly three bytes,
  // while 2 repeats its byte 2 + 1 times.
  EXPECT_EQ(Decode(rla, {0xFD, 'a', 'b', 'c'}, 8), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(Decode(rla, {0x02, 'x'}, 8), (Bytes{'x', 'x', 'x'}));
  TPSPRLEDecoder psp;
  EXPECT_EQ(Decode(psp, {0x83, 'x'}, 8), (Bytes{'x', 'x', 'x'}));
  EXPECT_EQ(Decode(psp, {0x02, 'a', 'b'}, 8), (Bytes{'a', 'b'}));
  TThunderDecoder thunder(4);
  // 0xC5 sets the pixel to 5; 0x55 carries three steps of +1, giving 6, 7 and 8. The four pixels
  // are packed two to a byte.
  EXPECT_EQ(Decode(thunder, {0xC5, 0x55}, 2), (Bytes{0x56, 0x78}));
  TCUTRLEDecoder cut;
  const Bytes line{4, 0, 0x83, 7, 0x02, 1, 2, 0, 99};
  Bytes out(8);
  // Called directly rather than through the helper, because the final source position is checked
  // as well.
  const uint8_t* s = line.data();
  uint8_t* t = out.data();
  cut.Decode(s, t, static_cast<int64_t>(line.size()), 8);
  EXPECT_EQ(t - out.data(), 5);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{7, 7, 7, 1, 2}));
  EXPECT_EQ(*s, 99);  // past the line's zero
}

TEST(Decoders, RunsStopAtTheDestination) {
  // Every decoder: a long run into a two-byte destination writes two bytes.
  TPackbitsRLEDecoder packbits;
  TPCXRLEDecoder pcx;
  TSGIRLEDecoder sgi(8);
  TRLADecoder rla;
  TPSPRLEDecoder psp;
  TTargaRLEDecoder targa(8);
  // The packets ask for between 63 and 128 copies, far beyond the two bytes of room.
  const std::pair<TDecoder*, Bytes> cases[] = {
      {&packbits, {0x81, 7}}, {&pcx, {0xFF, 7}}, {&sgi, {0x7F, 7}}, {&rla, {0x7F, 7}}, {&psp, {0xFF, 7}},
      {&targa, {0xFF, 7}},
  };
  for (const auto& [decoder, packed] : cases) {
    Bytes out(4, 0xEE);
    const uint8_t* s = packed.data();
    uint8_t* t = out.data();
    decoder->Decode(s, t, static_cast<int64_t>(packed.size()), 2);
    EXPECT_EQ(out, (Bytes{7, 7, 0xEE, 0xEE}));
  }
}

TEST(Decoders, TargaEncoder) {
  TTargaRLEDecoder targa(8);
  const Bytes pixels{'A', 'B', 'C', 'C', 'C', 'D'};
  Bytes out(12);
  uint32_t stored = 0;
  targa.Encode(pixels.data(), out.data(), 6, stored);
  EXPECT_EQ(stored, 7u);
  // A packet's low seven bits hold its length less one and the high bit marks a run: 1 is two
  // literals, 0x82 three copies of C, 0 a single literal. That is 3 + 2 + 2 = 7 bytes.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{1, 'A', 'B', 0x82, 'C', 0, 'D'}));
  const Bytes abc{'A', 'B', 'C'};
  targa.Encode(abc.data(), out.data(), 3, stored);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + stored), (Bytes{1, 'A', 'B', 0, 'C'}));
}

Bytes Deflate(const Bytes& data) {
  // On entry to compress this must hold the buffer's capacity; on return it holds the real length,
  // to which the buffer is cut.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress(out.data(), &size, data.data(), data.size());
  out.resize(size);
  return out;
}

TEST(Decoders, LZ77WithAutoResetTakesEachBlockAsItsOwnStream) {
  // Each strip is a complete zlib stream. Automatic reset lets the second one decode after the
  // first has ended, with a single DecodeInit for both.
  TLZ77Decoder lz(Z_PARTIAL_FLUSH, true);
  lz.DecodeInit();
  for (const Bytes& strip : {Bytes{1, 2, 3, 4}, Bytes{5, 6, 7}})
    EXPECT_EQ(Decode(lz, Deflate(strip), strip.size()), strip);
  lz.DecodeEnd();

  TLZ77Decoder broken(Z_FINISH, false);
  broken.DecodeInit();
  // 78 9C is a valid zlib header, but the next byte selects the reserved block type. Decode itself
  // does not throw: it writes nothing and records the failure, which DecodeEnd then raises.
  EXPECT_TRUE(Decode(broken, {0x78, 0x9C, 0xFF, 0xFF, 0xFF}, 8).empty());
  EXPECT_TRUE(broken.Failed());
  EXPECT_THROW(broken.DecodeEnd(), EGraphicCompression);
}

}  // namespace

}  // namespace readers_decoders_test
