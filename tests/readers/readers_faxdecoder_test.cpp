// One-dimensional fax decoders of the TIFF graphic, against netpbm's pbmtog3
// and the imaging library's modified Huffman encoder.
#include <gtest/gtest.h>

#include <random>

#include "ieimage/codecs/ccittfax.h"
#include "readers/faxdecoder.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_faxdecoder_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of w pixels, packed, 1 black; random runs.
Bytes RandomRows(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  const int rowBytes = (w + 7) / 8;
  Bytes rows(size_t(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y) {
    bool black = false;
    for (int x = 0; x < w;) {
      const bool longRun = random() % 4 == 0;  // two draws in a fixed order
      const int run = 1 + static_cast<int>(random() % (longRun ? 300 : 12));
      for (int i = 0; i < run && x < w; ++i, ++x)
        if (black) rows[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      black = !black;
    }
  }
  return rows;
}

// Modified Huffman rows (TIFF compression 2), padded to 16 bits when asked.
Bytes EncodeMH(const Bytes& rows, int w, int h, bool wordAligned) {
  const int rowBytes = (w + 7) / 8;
  Bytes out;
  for (int y = 0; y < h; ++y) {
    TMemoryStream s;
    bool abort = false;
    EncodeFaxRLERow(rows.data() + y * rowBytes, w, s, 1, abort);
    out.insert(out.end(), s.Memory(), s.Memory() + s.Size());
    if (wordAligned && (s.Size() & 1)) out.push_back(0);
  }
  return out;
}

Bytes DecodeWith(TCCITTDecoder& decoder, Bytes packed, size_t unpacked) {
  Bytes out(unpacked, 0xAA);
  const uint8_t* source = packed.data();
  uint8_t* dest = out.data();
  decoder.Decode(source, dest, static_cast<int64_t>(packed.size()), static_cast<int64_t>(out.size()));
  EXPECT_LE(source, packed.data() + packed.size());
  EXPECT_LE(dest, out.data() + out.size());
  return out;
}

TEST(FaxDecoder, ModifiedHuffmanRoundTrips) {
  // Several seeds per width: rows whose last code ends exactly on a byte
  // boundary at the end of the data come up among them.
  for (const int w : {1, 9, 64, 200, 1728, 2600}) {
    for (unsigned seed = 0; seed < 8; ++seed) {
      for (const bool aligned : {false, true}) {
        SCOPED_TRACE(std::to_string(w) + " seed " + std::to_string(seed) + (aligned ? " word aligned" : ""));
        const Bytes rows = RandomRows(w, 7, static_cast<unsigned>(w) * 16 + seed);
        TCCITTMHDecoder decoder(0, false, aligned, static_cast<uint32_t>(w));
        EXPECT_EQ(DecodeWith(decoder, EncodeMH(rows, w, 7, aligned), rows.size()), rows);
      }
    }
  }
}

TEST(FaxDecoder, Group3FromPbmtog3) {
  if (!HaveTool("pbmtog3")) GTEST_SKIP() << "netpbm missing";
  TempDir dir;
  for (const int w : {17, 1728}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + (reversed ? " reversed bits" : ""));
      const int h = 9;
      const Bytes rows = RandomRows(w, h, 7u + w);
      std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
      pbm.append(rows.begin(), rows.end());
      WriteFileBytesAtomic(dir.File("a.pbm"), pbm.data(), pbm.size());
      ASSERT_TRUE(Succeeds(std::string("pbmtog3 ") + (reversed ? "-reversebits " : "") + "'" + dir.File("a.pbm") +
                           "' > '" + dir.File("a.g3") + "'"));
      TCCITTFax3Decoder decoder(0, reversed, false, static_cast<uint32_t>(w));
      EXPECT_EQ(DecodeWith(decoder, ReadFileBytes(dir.File("a.g3")), rows.size()), rows);
    }
  }
}

// Codes written by hand: white 0 (00110101), black 8 (000101), with the
// final black run in the last byte.
TEST(FaxDecoder, FinalBlackRunInTheLastByteIsKept) {
  // 00110101 000101 00 -> bytes 0x35 0x14
  TCCITTMHDecoder decoder(0, false, false, 8);
  EXPECT_EQ(DecodeWith(decoder, Bytes{0x35, 0x14}, 1), Bytes{0xFF});
  // The same with the fill order flag: each byte reversed.
  TCCITTMHDecoder swapped(0, true, false, 8);
  EXPECT_EQ(DecodeWith(swapped, Bytes{0xAC, 0x28}, 1), Bytes{0xFF});
}

// The last code ends exactly at the end of the data: white 2 (0111), black 5
// (0011) -> 0x73, row 0011111 (and the unused eighth bit).
TEST(FaxDecoder, CodeEndingOnTheLastBitIsKept) {
  TCCITTMHDecoder decoder(0, false, false, 7);
  EXPECT_EQ(DecodeWith(decoder, Bytes{0x73}, 1), Bytes{0x3E});
  // Group 3: an end of line with fill bits (23 zeros and a one), then the
  // same byte.
  TCCITTFax3Decoder fax3(0, false, false, 7);
  EXPECT_EQ(DecodeWith(fax3, Bytes{0x00, 0x00, 0x01, 0x73}, 1), Bytes{0x3E});
}

TEST(FaxDecoder, MakeUpCodeAddsTheTerminatingCode) {
  // Width 1800: white 1792 (00000001000) + white 8 (10011), then black 0 (0000110111).
  // Row of 1800 white pixels: all zero bits.
  TCCITTMHDecoder decoder(0, false, false, 1800);
  // 00000001000 10011 -> 0000 0001 0001 0011 = 0x01 0x13
  const Bytes out = DecodeWith(decoder, Bytes{0x01, 0x13}, 225);
  EXPECT_EQ(out, Bytes(225, 0));
}

TEST(FaxDecoder, DamagedDataStaysInsideTheBuffers) {
  std::mt19937 random(5);
  for (int i = 0; i < 200; ++i) {
    Bytes packed(1 + random() % 64);
    for (uint8_t& b : packed) b = static_cast<uint8_t>(random());
    const uint32_t width = 1 + random() % 100;
    const size_t out = 1 + random() % 40;
    TCCITTFax3Decoder g3(0, i & 1, false, width);
    DecodeWith(g3, packed, out);
    TCCITTMHDecoder mh(0, false, i & 1, width);
    DecodeWith(mh, packed, out);
  }
}

}  // namespace

}  // namespace readers_faxdecoder_test
