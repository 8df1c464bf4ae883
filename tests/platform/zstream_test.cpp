/*
 * Checks the zlib streams against zlib itself, in memory. Generated bytes go through Deflate,
 * whose output zlib's uncompress must restore, and zlib's own compress2 output must come back
 * through TZDecompressionStream. The other tests cover seeking within compressed data, broken
 * input and calls the compressor must refuse.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "platform/zstream.h"

namespace zstream_test {

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
static std::vector<uint8_t> Compressible(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() % 7);  // compresses, but not to nothing
  return v;
}

static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level = Z_DEFAULT_COMPRESSION) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, level);
    // Uneven pieces so that writes straddle the internal buffer.
    size_t pos = 0, step = 1;
    // Pieces grow as 1, 4, 13, 40, 121 and so on; min cuts the last one to what is left.
    while (pos < data.size()) {
      const size_t n = std::min(step, data.size() - pos);
      z.WriteBuffer(data.data() + pos, static_cast<int64_t>(n));
      pos += n;
      step = step * 3 + 1;
    }
    // Finish comes before TakeBytes, and the block ends z while out still holds its bytes.
    z.Finish();
  }
  return out.TakeBytes();
}

TEST(ZStream, OurDeflateIsPlainZlibAndOurInflateReadsPlainZlib) {
  for (size_t n : {size_t(0), size_t(1), size_t(65537), size_t(300001)}) {
    SCOPED_TRACE(n);
    const auto data = Compressible(n, static_cast<uint32_t>(n));
    // zlib itself is the oracle for our compressed form ...
    const auto packed = Deflate(data);
    // The spare byte lets a result one byte too long show up as a wrong size, and keeps the buffer
    // non-empty when n is 0.
    std::vector<uint8_t> back(n + 1);
    uLongf backLen = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &backLen, packed.data(), packed.size()), Z_OK);
    back.resize(backLen);
    EXPECT_EQ(back, data);
    // ... and for what we must be able to read.
    std::vector<uint8_t> theirs(compressBound(n));
    uLongf theirsLen = static_cast<uLongf>(theirs.size());
    ASSERT_EQ(compress2(theirs.data(), &theirsLen, data.data(), n, 9), Z_OK);
    theirs.resize(theirsLen);
    TMemoryStream src(theirs);
    TZDecompressionStream in(src);
    std::vector<uint8_t> got(n);
    if (n) in.ReadBuffer(got.data(), static_cast<int64_t>(n));
    EXPECT_EQ(got, data);
    uint8_t extra;
    // Exactly n bytes were read, so one more must give 0 rather than raise.
    EXPECT_EQ(in.Read(&extra, 1), 0);
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(ZStream, SeeksForwardAndRestartsFromTheBeginning) {
  const auto data = Compressible(200000, 5);
  TMemoryStream src;
  src.WriteValue<uint32_t>(0xDEADBEEF);  // the zlib data need not start at 0
  const auto packed = Deflate(data);
  src.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  // Back to just after the four-byte prefix: the restart below must return here, not to offset 0
  // of src.
  src.Position(4);
  TZDecompressionStream in(src);
  EXPECT_EQ(in.Seek(150000, soBeginning), 150000);
  uint8_t b[4];
  in.ReadBuffer(b, 4);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 150000, 4));
  EXPECT_EQ(in.Position(), 150004);
  // The position is 150004, so 10 lies behind it; of the backward targets tried, only 0 is
  // accepted, by starting over.
  EXPECT_THROW(in.Seek(10, soBeginning), EZDecompressionError);  // backwards
  EXPECT_THROW(in.Seek(0, soEnd), EZDecompressionError);
  EXPECT_EQ(in.Seek(0, soBeginning), 0);
  in.ReadBuffer(b, 4);
  EXPECT_EQ(0, std::memcmp(b, data.data(), 4));
}

TEST(ZStream, DamagedOrTruncatedDataRaises) {
  const auto data = Compressible(100000, 9);
  auto packed = Deflate(data);
  std::vector<uint8_t> out(data.size());

  auto truncated = packed;
  truncated.resize(packed.size() / 2);
  TMemoryStream t(truncated);
  TZDecompressionStream tin(t);
  EXPECT_THROW(tin.ReadBuffer(out.data(), static_cast<int64_t>(out.size())), EStreamError);

  auto damaged = packed;
  // Starting at byte 10 leaves the two-byte zlib header whole, so the damage is met in the
  // compressed data.
  for (size_t i = 10; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
  TMemoryStream d(damaged);
  TZDecompressionStream din(d);
  EXPECT_THROW(din.ReadBuffer(out.data(), static_cast<int64_t>(out.size())), EStreamError);

  TMemoryStream sink;
  TZCompressionStream z(sink);
  EXPECT_THROW(z.Read(out.data(), 1), EZCompressionError);
  z.Finish();
  EXPECT_THROW(z.Write(out.data(), 1), EZCompressionError);
}

}  // namespace zstream_test
