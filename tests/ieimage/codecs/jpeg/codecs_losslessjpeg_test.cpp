// Lossless JPEG frames: decoded against dcmtk's encoder and decoder, and
// against small frames made here (restart intervals, 12-bit precision, table
// selectors, damaged headers and data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../tiff/codecs_tiff_fixture.h"
#include "ieimage/codecs/jpeg/losslessjpeg.h"

namespace codecs_losslessjpeg_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<uint16_t>;
using tiff_fixture::Put16;
using tiff_fixture::Put32;
using tiff_fixture::TempDir;

// ---- frames made here -------------------------------------------------------

// A Huffman table of the 17 categories: category 0 has 2 bits, 1-5 3 bits,
// then one code per length up to 14 bits (so codes beyond 8 bits occur).
const uint8_t kCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};

// Codes are indexed by difference category. That works because HuffmanTableBody lists the symbols
// as 0 to 16 in order, so the k-th code given out belongs to category k.
struct TableCode {
  uint32_t code[17];
  int length[17];
};

// Gives out codes by the canonical rule: count upward within a length and shift left by one on
// moving to the next. Category 0 gets 00, categories 1 to 5 get 010 to 110, category 6 gets 1110,
// and category 16 ends as thirteen ones and a zero. Decoder and encoder agree because both derive
// the codes from kCounts.
TableCode CanonicalCodes() {
  TableCode t{};
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len, code <<= 1)
    for (int i = 0; i < kCounts[len - 1]; ++i, ++k, ++code) {
      t.code[k] = code;
      t.length[k] = len;
    }
  return t;
}

// Packs bits into bytes, highest bit first, and appends full bytes straight to the caller's
// vector. Up to seven bits may be held back in FByte, so PadWithOnes has to run before anything
// else is appended to that vector.
class BitWriter {
public:
  explicit BitWriter(Bytes& out) : FOut(out) {}
  void Put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      FByte = uint8_t(FByte << 1 | ((bits >> i) & 1));
      if (++FCount == 8) Emit();
    }
  }
  // Does nothing on a byte boundary. Otherwise it adds ones until Emit sets FCount back to 0.
  void PadWithOnes() {
    while (FCount) Put(1, 1);
  }

private:
  void Emit() {
    FOut.push_back(FByte);
    // A data byte FF must be followed by 00, or a reader would take it for the start of a marker.
    // This holds for a last byte that became FF through padding as well.
    if (FByte == 0xFF) FOut.push_back(0x00);
    FByte = 0;
    FCount = 0;
  }
  Bytes& FOut;
  uint8_t FByte = 0;
  int FCount = 0;
};

// The case tables fill this struct by position, so a change in the order of the fields changes
// their meaning there. restartInterval counts pixels, not lines, and 0 means no restart markers.
struct FrameSpec {
  int width = 9, height = 5, components = 1, precision = 8;
  int predictor = 1, pointTransform = 0, restartInterval = 0;
  // Values must be 0 to 3, as EncodeFrame indexes a list of four with them. A shorter list is
  // enough if it has an entry for every component.
  std::vector<int> tableOf = {0, 0, 0, 0};  // table selector per component
};

void Put16BE(Bytes& b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// The length field counts its own two bytes but not the marker: a Huffman table body of 1 + 16 +
// 17 = 34 bytes is written with length 36.
void PutSegment(Bytes& b, uint8_t code, const Bytes& body) {
  b.push_back(0xFF);
  b.push_back(code);
  Put16BE(b, int(body.size()) + 2);
  b.insert(b.end(), body.begin(), body.end());
}

Bytes HuffmanTableBody(int id) {
  // The high half of this byte is the table class, 0 for the lossless and DC kind, and the low
  // half is the table's number.
  Bytes body = {uint8_t(id)};
  body.insert(body.end(), kCounts, kCounts + 16);
  for (int s = 0; s <= 16; ++s) body.push_back(uint8_t(s));
  return body;
}

// Encodes samples (line after line, components interleaved) as T.81 process
// 14: the prediction restarts at the top of each restart interval, whose first
// line is predicted from the left.
Bytes EncodeFrame(const Samples& s, const FrameSpec& f) {
  const int nc = f.components, pt = f.pointTransform;
  Bytes b = {0xFF, 0xD8};
  std::vector<bool> used(4);
  // One table segment is written for each selector in use, even if several components share it.
  // All of them hold the same codes and differ in their number alone.
  for (int c = 0; c < nc; ++c) used[size_t(f.tableOf[size_t(c)])] = true;
  for (int id = 0; id < 4; ++id)
    if (used[size_t(id)]) PutSegment(b, 0xC4, HuffmanTableBody(id));
  Bytes sof = {uint8_t(f.precision)};
  Put16BE(sof, f.height);
  Put16BE(sof, f.width);
  sof.push_back(uint8_t(nc));
  // Component number, sampling factors 1 x 1, and a quantisation table number that the lossless
  // process does not use.
  for (int c = 0; c < nc; ++c) sof.insert(sof.end(), {uint8_t(c + 1), 0x11, 0});
  PutSegment(b, 0xC3, sof);
  if (f.restartInterval) {
    Bytes dri;
    Put16BE(dri, f.restartInterval);
    PutSegment(b, 0xDD, dri);
  }
  Bytes sos = {uint8_t(nc)};
  // The table selector sits in the high four bits, so table 2 is written as 0x20.
  for (int c = 0; c < nc; ++c) sos.insert(sos.end(), {uint8_t(c + 1), uint8_t(f.tableOf[size_t(c)] << 4)});
  // In a lossless scan the first of these three bytes carries the predictor and the low half of
  // the last one the point transform.
  sos.insert(sos.end(), {uint8_t(f.predictor), 0, uint8_t(pt)});
  PutSegment(b, 0xDA, sos);

  const TableCode codes = CanonicalCodes();
  // From here on the writer and the direct inserts of markers share b, so the order of the calls
  // decides the order of the bytes.
  BitWriter bits(b);
  const int line = f.width * nc;
  // The point transform is applied before prediction, so predictions and differences are all in
  // the reduced range. i counts samples along the line, which puts the left neighbour of the same
  // component at i - nc.
  auto at = [&](int y, int i) { return int(s[size_t(y * line + i)] >> pt); };
  int toRestart = f.restartInterval, rst = 0;
  // reset holds for all components of one pixel and is cleared by the step of the x loop.
  // firstLine is cleared at the end of the line, so after a restart in mid-line the rest of that
  // line is predicted from the left.
  bool reset = true, firstLine = true;
  for (int y = 0; y < f.height; ++y, firstLine = false)
    for (int x = 0; x < f.width; ++x, reset = false) {
      if (f.restartInterval) {
        // Tested before a pixel is coded, not after one, so an interval that ends with the frame
        // gets no marker. With 48 pixels and an interval of 16 there are two markers, before
        // pixels 16 and 32.
        if (toRestart == 0) {
          // The marker goes directly into b. Bits still held in the writer would otherwise come
          // out after it and belong to the wrong interval.
          bits.PadWithOnes();
          // Marker numbers run from 0 to 7 and start over: the ninth marker is D0 again.
          b.insert(b.end(), {0xFF, uint8_t(0xD0 + (rst++ & 7))});
          toRestart = f.restartInterval;
          reset = firstLine = true;
        }
        --toRestart;
      }
      for (int c = 0; c < nc; ++c) {
        const int i = x * nc + c;
        int pred;
        // Half of the reduced range: 128 for 8 bits, and 512 for 12 bits with a point transform of
        // 2.
        if (reset) pred = 1 << (f.precision - pt - 1);
        else if (firstLine) pred = at(y, i - nc);
        else if (x == 0) pred = at(y - 1, i);
        else {
          const int ra = at(y, i - nc), rb = at(y - 1, i), rc = at(y - 1, i - nc);
          // Indexed by the predictor number. Entry 0 merely fills the place, so that 1 to 7 can be
          // used without an offset.
          const int p[8] = {0, ra, rb, rc, ra + rb - rc, ra + ((rb - rc) >> 1), rb + ((ra - rc) >> 1), (ra + rb) >> 1};
          pred = p[f.predictor];
        }
        // Differences are taken modulo 65536 and then brought into -32768 to 32767. A sample of
        // 65535 predicted as 0 thus has the difference -1 and needs category 1, not 17 bits.
        int diff = (at(y, i) - pred) & 0xFFFF;
        if (diff >= 32768) diff -= 65536;
        // The category is the number of bits in the magnitude: 0 for no difference, 3 for 5 or -5,
        // and 16 for -32768 alone.
        int ssss = 0;
        while (ssss < 16 && (diff < 0 ? -diff : diff) >= (1 << ssss)) ++ssss;
        bits.Put(codes.code[ssss], codes.length[ssss]);
        // A negative difference is stored as the low bits of diff - 1: 5 becomes 101 and -5
        // becomes 010, so a leading 0 marks the sign. Category 16 stands for a single value and
        // has no extra bits, nor has category 0.
        if (ssss && ssss < 16) bits.Put(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << ssss) - 1), ssss);
      }
    }
  bits.PadWithOnes();
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Samples of the given precision: ramps, noise and jumps of half the range
// (differences of category 16 at 16 bits).
Samples TestSamples(int count, int precision, unsigned seed) {
  // A fixed seed gives the same samples in every run, which also lets two tests build identical
  // frames.
  std::mt19937 rng(seed);
  const int top = (1 << precision) - 1;
  Samples s(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    switch (i % 5) {
      case 0: s[size_t(i)] = uint16_t(rng() & uint32_t(top)); break;
      case 1: s[size_t(i)] = uint16_t((i * 7) & top); break;
      // i is 2, 7, 12 and so on here, so the value alternates between 0 and the maximum.
      case 2: s[size_t(i)] = uint16_t((i % 2) ? top : 0); break;
      case 3: s[size_t(i)] = uint16_t(1 << (precision - 1)); break;
      // The sample before is always half the range, so this gives 0. At 16 bits, predicted from
      // the left, the difference is 0 - 32768, which is what brings category 16 into the data.
      default: s[size_t(i)] = uint16_t(s[size_t(i - 1)] ^ (1 << (precision - 1))); break;
    }
  }
  return s;
}

// What a decoder can give back after a point transform: the low pt bits are lost and return as
// zeros. With pt 2, 1023 becomes 1020; with pt 0 nothing changes.
Samples Shifted(Samples s, int pt) {
  for (auto& v : s) v = uint16_t((v >> pt) << pt);
  return s;
}

// Decodes a whole fragment into exactly sized blocks; the result is the
// samples of the block used (8-bit ones widened).
struct Decoded {
  bool ok = false;
  Samples samples;
};

// A negative length stands for the whole fragment, so a test of negative lengths has to call the
// decoder itself. The samples are returned even if decoding failed, and the block must not be
// empty because its first element is addressed.
Decoded Decode(const Bytes& fragment, int width, int height, int components, bool eightBitBlock,
               const TIEProgressRecord& progress = {}, int64_t length = -1) {
  TMemoryStream stream(fragment);
  const size_t n = size_t(width) * size_t(height) * size_t(components);
  // The fill is not zero, so that samples left untouched can be told from samples cleared by the
  // decoder.
  Bytes out8(n, 0xAB);
  Samples out16(n, 0xABCD);
  Decoded d;
  // The 16-bit block is passed in both cases; a null 8-bit block is what sends 8-bit samples to
  // it.
  d.ok = DecodeLosslessJPEGFrame(stream, &out16[0], eightBitBlock ? &out8[0] : nullptr, width, height, components,
                                 progress, length < 0 ? int64_t(fragment.size()) : length);
  if (eightBitBlock)
    d.samples.assign(out8.begin(), out8.end());
  else
    d.samples = out16;
  return d;
}

TEST(LosslessJPEG, FramesMadeHereDecodeExactly) {
  struct Case {
    const char* name;
    FrameSpec spec;
  };
  // The restart intervals are in pixels: 10 is one line of 10, 14 is two lines of 7, and 3 falls
  // inside lines of 7, where prediction has to start over in mid-line.
  const Case cases[] = {
      {"8-bit, predictor 1", {9, 5, 1, 8, 1}},
      {"12-bit into the 16-bit block", {11, 6, 1, 12, 4}},
      {"16-bit, predictor 7", {8, 8, 1, 16, 7}},
      {"restart every line", {10, 6, 1, 16, 5, 0, 10}},
      {"restart every two lines, RGB", {7, 6, 3, 8, 6, 0, 14}},
      {"restart inside lines", {7, 5, 1, 8, 4, 0, 3}},
      {"point transform 2", {9, 4, 1, 12, 4, 2}},
      {"components on tables 2, 0, 3", {5, 4, 3, 8, 2, 0, 0, {2, 0, 3}}},
      {"four components", {6, 3, 4, 10, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameSpec& f = c.spec;
    const Samples src = TestSamples(f.width * f.height * f.components, f.precision, 7);
    const Bytes frame = EncodeFrame(src, f);
    const Decoded d = Decode(frame, f.width, f.height, f.components, f.precision <= 8);
    ASSERT_TRUE(d.ok);
    // Shifted leaves the source as it is for the cases without a point transform, so those are
    // compared bit for bit.
    EXPECT_EQ(d.samples, Shifted(src, f.pointTransform));
  }
}

// The values are expected unscaled: an 8-bit 255 arrives as 255 in the wide block.
TEST(LosslessJPEG, EightBitPrecisionGoesToSixteenBitBlockWithoutAnEightBitOne) {
  const FrameSpec f;
  const Samples src = TestSamples(f.width * f.height, 8, 3);
  const Decoded d = Decode(EncodeFrame(src, f), f.width, f.height, 1, false);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.samples, src);
}

TEST(LosslessJPEG, ScanTableSelectorChoosesAmongSeveralTablesOfOneSegment) {
  // One DHT segment holding a different table 1 before table 0; the scan
  // selects table 0.
  FrameSpec f;
  const Samples src = TestSamples(f.width * f.height, 8, 5);
  Bytes frame = EncodeFrame(src, f);
  // The offsets below rely on the table segment following the start marker directly: length in
  // bytes 4 and 5, first table from byte 6.
  ASSERT_EQ(frame[3], 0xC4);
  Bytes other = {0x01, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 7 codes of 3 bits
  for (int s = 16; s >= 10; --s) other.push_back(uint8_t(s));
  const int oldLen = frame[4] << 8 | frame[5];
  // Inserted after the length field and before table 0. The segment grows by 17 + 7 = 24 bytes, so
  // its length goes from 36 to 60, and a reader has to go on to the second table to find the one
  // the scan names.
  frame.insert(frame.begin() + 6, other.begin(), other.end());
  frame[4] = uint8_t((oldLen + other.size()) >> 8);
  frame[5] = uint8_t(oldLen + other.size());
  const Decoded d = Decode(frame, f.width, f.height, 1, true);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.samples, src);
}

// Offset of the first marker `code` in a frame made here.
size_t MarkerAt(const Bytes& b, uint8_t code) {
  for (size_t i = 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == code) return i;
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

// Each case damages a fresh copy of one good frame, or offers a block of the wrong shape. The
// decoder has to return false before it writes to either block.
TEST(LosslessJPEG, RefusedFramesLeaveTheBlockAlone) {
  const FrameSpec f;  // 9 x 5, one 8-bit component
  const Samples src = TestSamples(f.width * f.height, 8, 11);
  const Bytes good = EncodeFrame(src, f);
  // Here these are 2, 40 and 53. From dht, +4 is the table number, +4+n the count of codes of n
  // bits, and +21 the first symbol. From sof, +4 is the precision and +5 and +6 the height. From
  // sos, +5 is the component, +6 the table selector, +7 the predictor and +9 the point transform.
  const size_t dht = MarkerAt(good, 0xC4), sof = MarkerAt(good, 0xC3), sos = MarkerAt(good, 0xDA);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    // The shape of the block offered to the decoder, which by default is that of the frame.
    int width = 9, height = 5, components = 1;
  };
  const Case cases[] = {
      {"not lossless (SOF1)", [&](Bytes& b) { b[sof + 1] = 0xC1; }},
      {"wider than the block", [](Bytes&) {}, 8},
      {"taller than the block", [](Bytes&) {}, 9, 4},
      {"more components than the block", [](Bytes&) {}, 3, 5, 3},
      {"no Huffman table", [&](Bytes& b) { b[dht + 1] = 0xE5; }},  // DHT turned into APP5
      {"scan selects an undefined table", [&](Bytes& b) { b[sos + 6] = 0x10; }},
      {"category above 16", [&](Bytes& b) { b[dht + 5 + 16 + 3] = 17; }},
      {"more codes than the segment holds", [&](Bytes& b) { b[dht + 4 + 4] = 6; }},
      {"18 codes", [&](Bytes& b) {
         b[dht + 4 + 16] = 1;  // one code of 16 bits more, and its symbol
         // The new symbol goes to the very end of the segment, and the length is raised with it,
         // so that the count of codes is the one thing wrong.
         b.insert(b.begin() + long(dht + 4 + 17 + 17), 0);
         ++b[dht + 3];
       }},
      {"codes overflow their length", [&](Bytes& b) { b[dht + 4 + 1] = 3, b[dht + 4 + 3] = 2; }},
      {"segment runs past the fragment", [&](Bytes& b) { b[sof + 2] = 0x7F; }},
      {"no FF where a marker is due", [&](Bytes& b) { b[sof] = 0x00; }},
      {"predictor 0", [&](Bytes& b) { b[sos + 7] = 0; }},
      {"predictor 8", [&](Bytes& b) { b[sos + 7] = 8; }},
      {"precision 17", [&](Bytes& b) { b[sof + 4] = 17; }},
      {"precision 1", [&](Bytes& b) { b[sof + 4] = 1; }},
      {"point transform not below the precision", [&](Bytes& b) { b[sos + 9] = 8; }},
      {"zero lines", [&](Bytes& b) { b[sof + 5] = b[sof + 6] = 0; }, 9, 0},
      {"scan names another component", [&](Bytes& b) { b[sos + 5] = 7; }},
      {"fragment under 32 bytes", [](Bytes& b) { b.resize(31); }},
      {"no scan", [&](Bytes& b) { b.resize(sos); b.resize(std::max<size_t>(b.size(), 40), 0xFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes frame = good;
    c.damage(frame);
    TMemoryStream stream(frame);
    // Zero in the case without lines. The blocks are then empty, which is why they are passed
    // through data() and not by the address of the first element.
    const size_t n = size_t(c.width * c.height * c.components);
    Bytes out8(n, 0xAB);
    Samples out16(n, 0xABCD);
    EXPECT_FALSE(DecodeLosslessJPEGFrame(stream, out16.data(), out8.data(), c.width, c.height, c.components, {},
                                         int64_t(frame.size())));
    EXPECT_EQ(out8, Bytes(n, 0xAB));
    EXPECT_EQ(out16, Samples(n, 0xABCD));
  }
}

TEST(LosslessJPEG, PrecisionAboveEightNeedsTheSixteenBitBlock) {
  FrameSpec f;
  f.precision = 12;
  const Bytes frame = EncodeFrame(TestSamples(f.width * f.height, 12, 1), f);
  TMemoryStream stream(frame);
  Bytes out8(size_t(f.width * f.height));
  // With no 16-bit block there is nowhere to put 12-bit samples, and the decoder must refuse
  // instead of narrowing them.
  EXPECT_FALSE(DecodeLosslessJPEGFrame(stream, nullptr, out8.data(), f.width, f.height, 1, {}, 0));
}

TEST(LosslessJPEG, FragmentLengthIsBoundedByTheStream) {
  const FrameSpec f;
  const Samples src = TestSamples(f.width * f.height, 8, 2);
  Bytes frame = EncodeFrame(src, f);
  const int64_t size = int64_t(frame.size());
  EXPECT_FALSE(Decode(frame, f.width, f.height, 1, true, {}, size + 1).ok);
  TMemoryStream whole(frame);
  Bytes out(src.size());
  // Called directly because Decode would turn a negative length into the size of the fragment.
  EXPECT_FALSE(DecodeLosslessJPEGFrame(whole, nullptr, out.data(), f.width, f.height, 1, {}, -5));

  // Length 0 takes the rest of the stream; the stream ends up after it.
  frame.insert(frame.begin(), {1, 2, 3});
  TMemoryStream stream(frame);
  // The three bytes in front do not belong to the frame: decoding has to begin at the stream's
  // current position, not at its start.
  stream.Position(3);
  ASSERT_TRUE(DecodeLosslessJPEGFrame(stream, nullptr, out.data(), f.width, f.height, 1, {}, 0));
  EXPECT_EQ(Samples(out.begin(), out.end()), src);
  EXPECT_EQ(stream.Position(), int64_t(frame.size()));
}

TEST(LosslessJPEG, DataEndingEarlyLeavesTheLinesNotReachedCleared) {
  FrameSpec f;
  f.width = 16;
  f.height = 40;
  f.precision = 16;
  const Samples src = TestSamples(f.width * f.height, 16, 9);
  Bytes frame = EncodeFrame(src, f);
  // Keeps the headers and a little more than half of the bytes from the scan header on, so the cut
  // falls within the coded data.
  frame.resize(MarkerAt(frame, 0xDA) + 14 + (frame.size() - MarkerAt(frame, 0xDA)) / 2);
  const Decoded d = Decode(frame, f.width, f.height, 1, false);
  // Coded data that ends early is not a failure, unlike a damaged header: the frame counts as
  // decoded.
  ASSERT_TRUE(d.ok);
  const size_t line = size_t(f.width);
  // The cut falls somewhere near the middle of the 40 lines. Comparing just the first ten and the
  // last ten keeps the test independent of the exact line.
  EXPECT_TRUE(std::equal(src.begin(), src.begin() + 10 * line, d.samples.begin())) << "early lines decoded";
  // Zeros, not the 0xABCD that Decode filled in, so the decoder itself must have cleared these
  // lines.
  EXPECT_EQ(Samples(d.samples.end() - 10 * line, d.samples.end()), Samples(10 * line, 0)) << "late lines cleared";
}

TEST(LosslessJPEG, DamagedRestartMarkersResynchronise) {
  // The second interval's data is cut short: the intervals after it decode.
  FrameSpec f;
  f.width = 8;
  f.height = 6;
  f.restartInterval = 16;  // two lines
  const Samples src = TestSamples(f.width * f.height, 8, 4);
  Bytes frame = EncodeFrame(src, f);
  const size_t rst0 = MarkerAt(frame, 0xD0), rst1 = MarkerAt(frame, 0xD1);
  // Leaves the first restart marker and two bytes of its interval. Sixteen pixels take at least 16
  // x 2 bits = 4 bytes, so there is something to remove.
  frame.erase(frame.begin() + long(rst0 + 2 + 2), frame.begin() + long(rst1));
  const Decoded d = Decode(frame, f.width, f.height, 1, true);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(std::equal(src.begin(), src.begin() + 16, d.samples.begin()));
  EXPECT_TRUE(std::equal(src.end() - 16, src.end(), d.samples.end() - 16));
}

TEST(LosslessJPEG, ProgressRisesToTheEndAndAbortStops) {
  FrameSpec f;
  f.width = 20;
  f.height = 30;
  const Bytes frame = EncodeFrame(TestSamples(f.width * f.height, 8, 6), f);
  std::vector<int> seen;
  TIEProgressRecord progress;
  progress.Callback = [&](TObject*, int percent) { seen.push_back(percent); };
  ASSERT_TRUE(Decode(frame, f.width, f.height, 1, true, progress).ok);
  ASSERT_GT(seen.size(), 5u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The values are already known to be sorted, so finding no equal neighbours means that none is
  // repeated.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "each value once";
  EXPECT_GE(seen.back(), 95);

  bool abortFlag = false;
  progress.AbortFlag = &abortFlag;
  // The flag is raised from within the callback, while decoding is under way. The decoder has to
  // notice it before the end and return false.
  progress.Callback = [&](TObject*, int percent) { abortFlag = percent >= 50; };
  EXPECT_FALSE(Decode(frame, f.width, f.height, 1, true, progress).ok);
}

// ---- dcmtk cross-checks ---------------------------------------------------------

// One explicit-VR little-endian element.
void PutElement(Bytes& b, uint16_t group, uint16_t element, const char* vr, Bytes value) {
  const bool text = !std::strcmp(vr, "UI") || !std::strcmp(vr, "CS");
  // DICOM values have even length: UI is padded with a zero byte, CS with a space, and the others
  // with zero. Padding comes first so that the length written below includes it.
  if (value.size() % 2) value.push_back(std::strcmp(vr, "UI") == 0 ? 0 : text ? ' ' : 0);
  Put16(b, group);
  Put16(b, element);
  b.insert(b.end(), vr, vr + 2);
  // OB and OW have two reserved bytes and a 32-bit length in explicit VR. The other types used
  // here have a 16-bit length and no reserved bytes.
  const bool longForm = !std::strcmp(vr, "OB") || !std::strcmp(vr, "OW");
  if (longForm) {
    Put16(b, 0);
    Put32(b, uint32_t(value.size()));
  } else {
    Put16(b, uint32_t(value.size()));
  }
  b.insert(b.end(), value.begin(), value.end());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes US(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// A DICOM file holding the samples uncompressed, or, when fragment is given,
// that one fragment encapsulated under the given transfer syntax.
Bytes DicomFile(int width, int height, int spp, int bitsStored, const Samples& samples,
                const std::string& syntax = "1.2.840.10008.1.2.1", const Bytes* fragment = nullptr) {
  const std::string sop = "1.2.840.10008.5.1.4.1.1.7";
  // Collected separately because the group length element in front of it needs its size in bytes.
  Bytes meta;
  PutElement(meta, 2, 1, "OB", {0, 1});
  PutElement(meta, 2, 2, "UI", Text(sop));
  PutElement(meta, 2, 3, "UI", Text("1.2.3.4"));
  PutElement(meta, 2, 0x10, "UI", Text(syntax));
  // A DICOM file starts with 128 free bytes and the letters DICM.
  Bytes b(128, 0);
  b.insert(b.end(), {'D', 'I', 'C', 'M'});
  Bytes length;
  Put32(length, uint32_t(meta.size()));
  PutElement(b, 2, 0, "UL", length);
  b.insert(b.end(), meta.begin(), meta.end());
  PutElement(b, 8, 0x16, "UI", Text(sop));
  PutElement(b, 8, 0x18, "UI", Text("1.2.3.4"));
  PutElement(b, 0x28, 2, "US", US(spp));
  PutElement(b, 0x28, 4, "CS", Text(spp == 3 ? "RGB" : "MONOCHROME2"));
  // 0 means the components are interleaved pixel by pixel, as in the samples of these tests.
  if (spp == 3) PutElement(b, 0x28, 6, "US", US(0));
  const int allocated = bitsStored <= 8 ? 8 : 16;
  PutElement(b, 0x28, 0x10, "US", US(height));
  PutElement(b, 0x28, 0x11, "US", US(width));
  PutElement(b, 0x28, 0x100, "US", US(allocated));
  PutElement(b, 0x28, 0x101, "US", US(bitsStored));
  PutElement(b, 0x28, 0x102, "US", US(bitsStored - 1));
  PutElement(b, 0x28, 0x103, "US", US(0));
  // With a fragment the samples are not looked at, so callers may pass an empty list.
  if (!fragment) {
    Bytes pixels;
    for (uint16_t v : samples) allocated == 8 ? pixels.push_back(uint8_t(v)) : Put16(pixels, v);
    PutElement(b, 0x7FE0, 0x10, allocated == 8 ? "OB" : "OW", pixels);
    return b;
  }
  // Encapsulated pixel data has the undefined length FFFFFFFF and is closed by the delimiter item
  // at the end instead.
  b.insert(b.end(), {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  b.insert(b.end(), {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0});  // empty offset table
  Bytes item = *fragment;
  // Items need an even length too, so a decoder may find one zero byte after the end marker of the
  // frame.
  if (item.size() % 2) item.push_back(0);
  b.insert(b.end(), {0xFE, 0xFF, 0x00, 0xE0});
  Put32(b, uint32_t(item.size()));
  b.insert(b.end(), item.begin(), item.end());
  b.insert(b.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
  return b;
}

void WriteFile(const std::string& path, const Bytes& b) { WriteFileBytesAtomic(path, b.data(), b.size()); }

// Start of the value of the last pixel data element (7FE0,0010) in explicit VR
// little endian, and its length field.
bool FindPixelData(const Bytes& f, size_t& value, uint32_t& length) {
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  auto it = std::find_end(f.begin(), f.end(), tag, tag + 4);
  // The header takes 12 bytes: four of tag, two of type, two reserved and four of length.
  if (it == f.end() || f.end() - it < 12) return false;
  const size_t at = size_t(it - f.begin());
  // The top byte is widened to unsigned before the shift, as 24 places would move a byte of 128 or
  // more into the sign bit of an int.
  length = uint32_t(f[at + 8] | f[at + 9] << 8 | f[at + 10] << 16 | uint32_t(f[at + 11]) << 24);
  value = at + 12;
  return true;
}

// The first fragment of encapsulated pixel data: past the offset table item.
Bytes FirstFragment(const Bytes& f) {
  size_t at;
  uint32_t length;
  // Uncompressed pixel data has a real length and holds no items, so the result is empty.
  if (!FindPixelData(f, at, length) || length != 0xFFFFFFFF) return {};
  // Length of the item starting at p, or FFFFFFFF if no item tag is there or its header would pass
  // the end of the file. The delimiter that closes the sequence has another tag and gives FFFFFFFF
  // as well.
  auto itemLength = [&](size_t p) {
    return p + 8 <= f.size() && f[p] == 0xFE && f[p + 1] == 0xFF && f[p + 2] == 0x00 && f[p + 3] == 0xE0
               ? uint32_t(f[p + 4] | f[p + 5] << 8 | f[p + 6] << 16 | uint32_t(f[p + 7]) << 24)
               : 0xFFFFFFFFu;
  };
  const uint32_t table = itemLength(at);
  if (table == 0xFFFFFFFF) return {};
  // Steps over the 8-byte item header and the offset table itself, which may be empty.
  at += 8 + table;
  const uint32_t n = itemLength(at);
  if (n == 0xFFFFFFFF || at + 8 + n > f.size()) return {};
  return Bytes(f.begin() + long(at + 8), f.begin() + long(at + 8 + n));
}

// The first count uncompressed samples of a DICOM file (8 or 16 bits
// allocated; the value may hold a pad byte more).
Samples RawSamples(const Bytes& f, bool sixteen, size_t count) {
  size_t at;
  uint32_t length;
  Samples s;
  if (!FindPixelData(f, at, length) || at + length > f.size()) return s;
  if (sixteen)
    for (size_t i = 0; i + 1 < length; i += 2) s.push_back(uint16_t(f[at + i] | f[at + i + 1] << 8));
  else
    s.assign(f.begin() + long(at), f.begin() + long(at + length));
  // Drops the pad byte: 37 x 23 8-bit samples are 851 bytes, stored as 852.
  if (s.size() > count) s.resize(count);
  return s;
}

class LosslessJPEGDcmtk : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping here keeps the test bodies from running, so a machine without the tools reports
    // skipped tests and not failures.
    if (!HaveTool("dcmcjpeg") || !HaveTool("dcmdjpeg")) GTEST_SKIP() << "dcmtk is not installed";
  }
  TempDir dir;
};

TEST_F(LosslessJPEGDcmtk, DecodesWhatDcmcjpegWrites) {
  struct Case {
    int bits, spp, predictor, pointTransform;
  };
  std::vector<Case> cases;
  for (int sv = 1; sv <= 7; ++sv) {
    cases.push_back({8, 1, sv, 0});
    cases.push_back({16, 1, sv, 0});
    cases.push_back({8, 3, sv, 0});
  }
  cases.push_back({12, 1, 1, 0});
  cases.push_back({16, 3, 4, 0});
  cases.push_back({8, 1, 1, 2});
  cases.push_back({16, 1, 6, 3});
  // Both sides are odd, so 8-bit pixel data has an odd size and the padding is exercised on the
  // way.
  const int width = 37, height = 23;
  for (const Case& c : cases) {
    SCOPED_TRACE("bits " + std::to_string(c.bits) + " samples " + std::to_string(c.spp) + " predictor " +
                 std::to_string(c.predictor) + " point transform " + std::to_string(c.pointTransform));
    const Samples src = TestSamples(width * height * c.spp, c.bits, unsigned(c.predictor));
    const std::string in = dir.File("in.dcm"), out = dir.File("out.dcm"), back = dir.File("back.dcm");
    WriteFile(in, DicomFile(width, height, c.spp, c.bits, src));
    // +el selects lossless JPEG, +sv the predictor and +pt the point transform. The three files
    // are written anew for each case.
    ASSERT_TRUE(tiff_fixture::Run("dcmcjpeg +el +sv " + std::to_string(c.predictor) + " +pt " + std::to_string(c.pointTransform) +
                    " " + in + " " + out));
    const Bytes fragment = FirstFragment(ReadFileBytes(out));
    ASSERT_FALSE(fragment.empty());
    const Decoded d = Decode(fragment, width, height, c.spp, c.bits <= 8);
    ASSERT_TRUE(d.ok);
    if (c.pointTransform == 0) {
      EXPECT_EQ(d.samples, src);
    } else {  // lossy: compare with dcmtk's own decoder
      ASSERT_TRUE(tiff_fixture::Run("dcmdjpeg " + out + " " + back));
      EXPECT_EQ(d.samples, RawSamples(ReadFileBytes(back), c.bits > 8, src.size()));
    }
  }
}

TEST_F(LosslessJPEGDcmtk, DcmdjpegAgreesWithTheFramesMadeHere) {
  // The frames with restart intervals, 12-bit precision and table selectors
  // that the other tests decode are sound: dcmtk decodes them to the source.
  struct Case {
    FrameSpec spec;
    int bitsStored;
  };
  // Specifications also used in FramesMadeHereDecodeExactly. None has a point transform, so dcmtk
  // must return the source unchanged.
  const Case cases[] = {
      {{10, 6, 1, 16, 5, 0, 10}, 16},
      {{7, 6, 3, 8, 6, 0, 14}, 8},
      {{11, 6, 1, 12, 4}, 12},
      {{5, 4, 3, 8, 2, 0, 0, {2, 0, 3}}, 8},
  };
  for (const Case& c : cases) {
    const FrameSpec& f = c.spec;
    SCOPED_TRACE("restart " + std::to_string(f.restartInterval) + " precision " + std::to_string(f.precision));
    // The same count, precision and seed as in that test, so the frames handed to dcmtk are byte
    // for byte the ones decoded there.
    const Samples src = TestSamples(f.width * f.height * f.components, f.precision, 7);
    const Bytes frame = EncodeFrame(src, f);
    const std::string in = dir.File("made.dcm"), out = dir.File("plain.dcm");
    // This transfer syntax is lossless JPEG, process 14, with any predictor, which the cases need
    // as they use 4, 5, 6 and 2.
    WriteFile(in, DicomFile(f.width, f.height, f.components, c.bitsStored, {}, "1.2.840.10008.1.2.4.57", &frame));
    ASSERT_TRUE(tiff_fixture::Run("dcmdjpeg " + in + " " + out));
    EXPECT_EQ(RawSamples(ReadFileBytes(out), c.bitsStored > 8, src.size()), src);
  }
}

}  // namespace

}  // namespace codecs_losslessjpeg_test
