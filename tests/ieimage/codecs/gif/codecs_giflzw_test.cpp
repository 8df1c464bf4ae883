#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ieimage/codecs/gif/giflzw.h"
#include "readfile.h"
#include "toolrun.h"

namespace codecs_giflzw_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUnset = 0xEE;  // destination bytes the decoder never wrote

// The code widths a GIF decoder expects: s + 1 bits after a clear code, one
// more each time the next free code reaches 2^width, at most 12 bits; the
// first code after a clear code (or at the start) defines no entry.
struct TCodeModel {
  explicit TCodeModel(int s) : S(s), Width(s + 1), NextFree((1 << s) + 2) {}
  void Advance(int code) {
    const int clear = 1 << S;
    if (code == clear) {
      Width = S + 1;
      NextFree = clear + 2;
      First = true;
    } else if (code != clear + 1) {
      if (First) {
        First = false;
        return;
      }
      if (NextFree < 4096) ++NextFree;
      if (NextFree == (1 << Width) && Width < 12) ++Width;
    }
  }
  bool Full() const { return NextFree == 4096; }
  int S, Width, NextFree;
  bool First = true;
};

// Packs codes least significant bit first at the widths of the model.
Bytes PackCodes(int s, const std::vector<int>& codes) {
  TCodeModel model(s);
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (int code : codes) {
    if (code >> model.Width) throw std::logic_error("code does not fit its width");
    bits |= static_cast<uint32_t>(code) << count;
    count += model.Width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
    model.Advance(code);
  }
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

// Minimum code size, the data in sub-blocks of blockSize bytes, terminator.
Bytes Frame(int s, const Bytes& data, size_t blockSize = 255) {
  Bytes out{static_cast<uint8_t>(s)};
  for (size_t i = 0; i < data.size(); i += blockSize) {
    const size_t n = std::min(blockSize, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

Bytes CodeFrame(int s, const std::vector<int>& codes) { return Frame(s, PackCodes(s, codes)); }

struct TSubBlocks {
  int S = 0;
  Bytes Data;
  std::vector<size_t> Lengths;
  size_t End = 0;  // offset after the terminator
};

TSubBlocks SplitFrame(const Bytes& frame) {
  TSubBlocks r;
  r.S = frame.at(0);
  size_t p = 1;
  while (frame.at(p) != 0) {
    const size_t n = frame[p];
    r.Lengths.push_back(n);
    r.Data.insert(r.Data.end(), frame.begin() + p + 1, frame.begin() + p + 1 + n);
    p += n + 1;
  }
  r.End = p + 1;
  return r;
}

// The codes of a frame, up to and including the end code.
std::vector<int> UnpackCodes(const Bytes& frame) {
  const TSubBlocks blocks = SplitFrame(frame);
  TCodeModel model(blocks.S);
  std::vector<int> codes;
  uint32_t bits = 0;
  int count = 0;
  size_t p = 0;
  for (;;) {
    while (count < model.Width && p < blocks.Data.size()) {
      bits |= static_cast<uint32_t>(blocks.Data[p++]) << count;
      count += 8;
    }
    if (count < model.Width) break;
    const int code = static_cast<int>(bits & ((1u << model.Width) - 1));
    bits >>= model.Width;
    count -= model.Width;
    codes.push_back(code);
    if (code == (1 << blocks.S) + 1) break;
    model.Advance(code);
  }
  return codes;
}

struct TDecoded {
  Bytes Pixels;
  int64_t Position;  // where the decoder left the stream
};

TDecoded Decode(const Bytes& bytes, int width, int height, bool interlaced = false, int64_t start = 0) {
  TMemoryStream stream(bytes);
  stream.Position(start);
  Bytes pixels(static_cast<size_t>(width) * height, kUnset);
  GIFLZWDecompress(stream, height, width, interlaced, pixels.data());
  return {pixels, stream.Position()};
}

Bytes Encode(const Bytes& indexes, int width, int height, bool interlaced, int bitsPerPixel) {
  TMemoryStream stream;
  GIFLZWCompress(stream, height, width, interlaced, indexes.data(), bitsPerPixel);
  return stream.Bytes();
}

Bytes RandomIndexes(size_t count, int bitsPerPixel, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(count);
  for (auto& b : v) b = static_cast<uint8_t>(rng() & ((1u << bitsPerPixel) - 1));
  return v;
}

// The four passes of an interlaced GIF, written out plainly.
std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> order;
  const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const auto& pass : passes)
    for (int y = pass[0]; y < height; y += pass[1]) order.push_back(y);
  return order;
}

// ---- decoding hand-made code streams

TEST(GIFLZWDecode, ClearLiteralsEnd) {
  // 2 x 2, minimum code size 2: clear 4, end 5.
  const Bytes frame = CodeFrame(2, {4, 3, 0, 2, 1, 5});
  const TDecoded d = Decode(frame, 2, 2);
  EXPECT_EQ(d.Pixels, (Bytes{3, 0, 2, 1}));
  EXPECT_EQ(d.Position, static_cast<int64_t>(frame.size()));
}

TEST(GIFLZWDecode, StringsAndTheCodeBeingDefined) {
  struct TCase {
    const char* Name;
    std::vector<int> Codes;
    Bytes Expected;
  } cases[] = {
      // 6 = "1 1" is defined by the second code and used by the third.
      {"table entry", {4, 1, 1, 6, 5}, {1, 1, 1, 1}},
      // 6 is used while it is being defined: "1" + "1".
      {"code equal to next free", {4, 1, 6, 7, 5}, {1, 1, 1, 1, 1, 1}},
      // Without a leading clear code the first code still defines nothing.
      {"no leading clear", {1, 1, 6, 5}, {1, 1, 1, 1}},
      // The first code after a clear code above the end code stands for 0.
      {"code above end after clear", {4, 7, 2, 5}, {0, 2}},
      {"clear code run", {4, 4, 4, 3, 6, 5}, {3}},
      // The end code ends the frame whatever follows it.
      {"data after the end code", {4, 2, 5, 1, 1, 1, 1, 1}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes frame = CodeFrame(2, c.Codes);
    const TDecoded d = Decode(frame, static_cast<int>(c.Expected.size()), 1);
    EXPECT_EQ(d.Pixels, c.Expected);
    EXPECT_EQ(d.Position, static_cast<int64_t>(frame.size()));
  }
}

TEST(GIFLZWDecode, DataSpreadOverSubBlocksAndStreamLeftAfterTerminator) {
  const int w = 61, h = 7;
  const Bytes pixels = RandomIndexes(w * h, 3, 1);
  const TSubBlocks encoded = SplitFrame(Encode(pixels, w, h, false, 3));
  for (size_t blockSize : {1u, 2u, 17u, 255u}) {
    SCOPED_TRACE(blockSize);
    Bytes stream{'x', 'y'};  // the frame need not start the stream
    const Bytes frame = Frame(encoded.S, encoded.Data, blockSize);
    stream.insert(stream.end(), frame.begin(), frame.end());
    stream.push_back(';');
    const TDecoded d = Decode(stream, w, h, false, 2);
    EXPECT_EQ(d.Pixels, pixels);
    EXPECT_EQ(d.Position, static_cast<int64_t>(2 + frame.size()));
  }
}

TEST(GIFLZWDecode, FailuresPutTheStreamBack) {
  struct TCase {
    const char* Name;
    Bytes Stream;
    int Width;
    Bytes Expected;  // what stays in the destination
  } cases[] = {
      {"minimum code size 1", Frame(1, PackCodes(1, {2, 1, 1, 3})), 2, {kUnset, kUnset}},
      {"minimum code size 10", Frame(10, PackCodes(10, {1024, 1, 1, 1025})), 2, {kUnset, kUnset}},
      {"empty stream", {}, 1, {kUnset}},
      // 9 is above the next free code 8; the pixels before it stay.
      {"code above next free", CodeFrame(2, {4, 1, 2, 3, 9, 0, 5}), 5, {1, 2, 3, kUnset, kUnset}},
      {"end code after clear with data left", CodeFrame(2, {4, 5, 1, 1, 1, 1, 1, 1}), 1, {kUnset}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDecoded d = Decode(c.Stream, c.Width, 1);
    EXPECT_EQ(d.Pixels, c.Expected);
    EXPECT_EQ(d.Position, 0);
  }
}

TEST(GIFLZWDecode, NoSizeNoWrite) {
  const Bytes frame = CodeFrame(2, {4, 1, 5});
  const std::pair<int, int> sizes[] = {{0, 1}, {1, 0}, {-3, 2}, {2, -1}};
  for (auto [w, h] : sizes) {
    TMemoryStream stream(frame);
    uint8_t guard = kUnset;
    GIFLZWDecompress(stream, h, w, true, &guard);
    EXPECT_EQ(guard, kUnset);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(GIFLZWDecode, RunningOutOfDataIsNoFailure) {
  const int w = 40, h = 30;
  const Bytes pixels = RandomIndexes(w * h, 8, 2);
  const TSubBlocks encoded = SplitFrame(Encode(pixels, w, h, false, 8));
  // No end code and no terminator: the stream ends inside a sub-block.
  Bytes truncated = Frame(8, encoded.Data);
  truncated.resize(truncated.size() / 2);
  const TDecoded d = Decode(truncated, w, h);
  EXPECT_EQ(d.Position, static_cast<int64_t>(truncated.size()));
  size_t written = 0;
  while (written < pixels.size() && d.Pixels[written] == pixels[written]) ++written;
  EXPECT_GT(written, pixels.size() / 4);
  EXPECT_TRUE(std::all_of(d.Pixels.begin() + written, d.Pixels.end(), [](uint8_t b) { return b == kUnset; }));

  // A frame of no data at all: nothing is written, the terminator is taken.
  const TDecoded empty = Decode(Bytes{2, 0, 'z'}, 1, 1);
  EXPECT_EQ(empty.Pixels, Bytes{kUnset});
  EXPECT_EQ(empty.Position, 2);
}

// After the decoder has assigned code 4095 only a clear code may follow.
TEST(GIFLZWDecode, FullTable) {
  // Minimum code size 2: codes 6..4095 are assigned by the 2nd to 4091st code after the clear code.
  std::vector<int> fill{4};
  for (int i = 0; i < 4091; ++i) fill.push_back(i % 4);
  TCodeModel model(2);
  for (int c : fill) model.Advance(c);
  ASSERT_TRUE(model.Full());
  const int filled = 4091;

  struct TCase {
    const char* Name;
    std::vector<int> Tail;
    bool Ok;
    int Written;
  } cases[] = {
      {"clear code, then on", {4, 3, 2, 5}, true, filled + 2},
      {"end code", {5}, true, filled},
      {"end code with data after it", {5, 1, 1, 1, 1}, true, filled},
      {"no clear code, data left", {1, 2, 3, 1, 2, 3}, false, filled},
      {"no clear code, last code", {1}, true, filled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int> codes = fill;
    codes.insert(codes.end(), c.Tail.begin(), c.Tail.end());
    const Bytes frame = CodeFrame(2, codes);
    const TDecoded d = Decode(frame, filled + 8, 1);
    EXPECT_EQ(d.Position, c.Ok ? static_cast<int64_t>(frame.size()) : 0);
    for (int i = 0; i < filled; ++i) ASSERT_EQ(d.Pixels[i], i % 4) << i;
    EXPECT_EQ(d.Pixels[filled], c.Written > filled ? 3 : kUnset);
    EXPECT_EQ(d.Pixels[filled + 2], kUnset);
  }
}

TEST(GIFLZWDecode, InterlacedRowOrder) {
  EXPECT_EQ(InterlacedRowOrder(3), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(InterlacedRowOrder(8), (std::vector<int>{0, 4, 2, 6, 1, 3, 5, 7}));
  // One pixel per row, the n-th pixel decoded has value n: each row shows when it was filled.
  for (int h = 1; h <= 20; ++h) {
    SCOPED_TRACE(h);
    std::vector<int> codes{256};
    for (int i = 0; i < h; ++i) codes.push_back(i);
    codes.push_back(257);
    const TDecoded d = Decode(CodeFrame(8, codes), 1, h, true);
    const std::vector<int> order = InterlacedRowOrder(h);
    for (int i = 0; i < h; ++i) EXPECT_EQ(d.Pixels[order[i]], i);
  }
}

TEST(GIFLZWDecode, SurplusPixels) {
  // Six pixels for a 2 x 2 frame.
  const Bytes frame = CodeFrame(8, {256, 10, 11, 12, 13, 14, 15, 257});
  Bytes buffer(8, kUnset);  // room behind the frame shows any write past it
  TMemoryStream plain(frame);
  GIFLZWDecompress(plain, 2, 2, false, buffer.data());
  EXPECT_EQ(buffer, (Bytes{10, 11, 12, 13, kUnset, kUnset, kUnset, kUnset}));
  // Interlaced: rows 0 and 1 are filled, then the surplus starts over at row 0.
  std::fill(buffer.begin(), buffer.end(), kUnset);
  TMemoryStream interlaced(frame);
  GIFLZWDecompress(interlaced, 2, 2, true, buffer.data());
  EXPECT_EQ(buffer, (Bytes{14, 15, 12, 13, kUnset, kUnset, kUnset, kUnset}));
}

// ---- encoding

TEST(GIFLZWEncode, StreamLayout) {
  const int w = 301, h = 77;
  const Bytes pixels = RandomIndexes(w * h, 1, 3);
  const Bytes frame = Encode(pixels, w, h, false, 1);
  const TSubBlocks blocks = SplitFrame(frame);
  EXPECT_EQ(blocks.S, 2);  // one-bit images use the smallest code size GIF allows
  EXPECT_EQ(blocks.End, frame.size());
  ASSERT_GT(blocks.Lengths.size(), 2u);
  for (size_t i = 0; i + 1 < blocks.Lengths.size(); ++i) EXPECT_EQ(blocks.Lengths[i], 254u);
  EXPECT_LE(blocks.Lengths.back(), 254u);
  const std::vector<int> codes = UnpackCodes(frame);
  EXPECT_EQ(codes.front(), 4);
  EXPECT_EQ(codes.back(), 5);
  EXPECT_EQ(Decode(frame, w, h).Pixels, pixels);
}

// The encoder clears its table right where a decoder's table has filled.
TEST(GIFLZWEncode, ClearCodeWhenTheTableFills) {
  const int w = 256, h = 160;
  const Bytes frame = Encode(RandomIndexes(w * h, 8, 4), w, h, false, 8);
  const std::vector<int> codes = UnpackCodes(frame);
  TCodeModel model(8);
  int clears = 0;
  for (size_t i = 0; i + 1 < codes.size(); ++i) {
    if (codes[i] == 256) ++clears;
    model.Advance(codes[i]);
    if (model.Full()) {
      ASSERT_EQ(codes[i + 1], 256) << "code " << i;
    }
  }
  EXPECT_GT(clears, 3);
  EXPECT_EQ(codes.back(), 257);
}

TEST(GIFLZWEncode, InterlacedRowOrderMatchesTheDecoder) {
  for (int h = 1; h <= 9; ++h) {
    SCOPED_TRACE(h);
    Bytes rows(h * 3);
    for (int y = 0; y < h; ++y) rows[y * 3] = rows[y * 3 + 1] = rows[y * 3 + 2] = static_cast<uint8_t>(y);
    const Bytes frame = Encode(rows, 3, h, true, 4);
    // Read back without interlacing: the rows come in the order they were sent.
    const Bytes sent = Decode(frame, 3, h, false).Pixels;
    const std::vector<int> order = InterlacedRowOrder(h);
    for (int i = 0; i < h; ++i) EXPECT_EQ(sent[i * 3], order[i]);
    EXPECT_EQ(Decode(frame, 3, h, true).Pixels, rows);
  }
}

TEST(GIFLZWEncode, EmptyImageAndOutOfRangeIndexes) {
  const Bytes empty = Encode({}, 0, 5, false, 4);
  EXPECT_EQ(UnpackCodes(empty), (std::vector<int>{16, 17}));
  EXPECT_EQ(SplitFrame(empty).End, empty.size());
  // Indexes above the code size keep their low bits; they never turn into control codes.
  const Bytes frame = Encode({4, 5, 6, 7, 255}, 5, 1, false, 1);
  EXPECT_EQ(Decode(frame, 5, 1).Pixels, (Bytes{0, 1, 2, 3, 3}));
}

TEST(GIFLZWEncode, WriteFailureRaisesTheStreamError) {
  struct TFullStream : TMemoryStream {
    int64_t Write(const void*, int64_t) override { return 0; }
  } full;
  const Bytes pixels(64, 1);
  EXPECT_THROW(GIFLZWCompress(full, 8, 8, false, pixels.data(), 1), EWriteError);
}

// ---- round trips

TEST(GIFLZWRoundTrip, EveryDepthSizeAndOrder) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 5}, {7, 3}, {33, 17}, {257, 129}};
  for (int bpp = 1; bpp <= 8; ++bpp)
    for (auto [w, h] : sizes)
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp " << w << "x" << h << (interlaced ? " interlaced" : ""));
        const Bytes pixels = RandomIndexes(static_cast<size_t>(w) * h, bpp, bpp * 1000 + w);
        const Bytes frame = Encode(pixels, w, h, interlaced, bpp);
        const TDecoded d = Decode(frame, w, h, interlaced);
        ASSERT_EQ(d.Pixels, pixels);
        EXPECT_EQ(d.Position, static_cast<int64_t>(frame.size()));
      }
}

// A flat image makes every new string one pixel longer than the last, so the
// table fills with strings of up to ~4000 pixels (about 8.4 million pixels a table).
TEST(GIFLZWRoundTrip, LongestStrings) {
  const int w = 4096, h = 4096;
  Bytes pixels(static_cast<size_t>(w) * h, 5);
  pixels[pixels.size() / 2] = 6;
  const Bytes frame = Encode(pixels, w, h, false, 3);
  int clears = 0;
  for (int c : UnpackCodes(frame)) clears += c == 8;
  EXPECT_GE(clears, 2);
  EXPECT_EQ(Decode(frame, w, h).Pixels, pixels);
}

// ---- cross-checks with ImageMagick and PIL

// A GIF's first image: where its LZW data start and the colours it indexes.
struct TGIFImage {
  int Width = 0, Height = 0;
  int ScreenWidth = 0, ScreenHeight = 0;
  bool Interlaced = false;
  Bytes Palette;
  int64_t DataOffset = 0;
};

int LE16(const Bytes& b, size_t p) { return b.at(p) | b.at(p + 1) << 8; }

TGIFImage FirstImage(const Bytes& gif) {
  TGIFImage r;
  if (gif.size() < 13 || std::string(gif.begin(), gif.begin() + 4) != "GIF8") throw std::runtime_error("not a GIF");
  r.ScreenWidth = LE16(gif, 6);
  r.ScreenHeight = LE16(gif, 8);
  size_t p = 13;
  const auto table = [&](uint8_t flags) {
    if (!(flags & 0x80)) return;
    const size_t n = 3u << ((flags & 7) + 1);
    r.Palette.assign(gif.begin() + p, gif.begin() + p + n);
    p += n;
  };
  table(gif[10]);
  for (;;) {
    const uint8_t block = gif.at(p);
    if (block == 0x21) {  // extension: label, then sub-blocks
      p += 2;
      while (gif.at(p) != 0) p += gif[p] + 1;
      ++p;
    } else if (block == 0x2C) {
      r.Width = LE16(gif, p + 5);
      r.Height = LE16(gif, p + 7);
      const uint8_t flags = gif.at(p + 9);
      r.Interlaced = flags & 0x40;
      p += 10;
      table(flags);
      r.DataOffset = static_cast<int64_t>(p);
      return r;
    } else {
      throw std::runtime_error("no image in the GIF");
    }
  }
}

// Palette colour of index i in the GIFs the tests write: red carries the index.
uint8_t Channel(int i, int c) { return static_cast<uint8_t>(c == 0 ? i : c == 1 ? (i * 7 + 100) & 255 : 255 - i); }

Bytes MinimalGIF(int w, int h, int bpp, bool interlaced, const Bytes& lzw) {
  Bytes g{'G', 'I', 'F', '8', '9', 'a'};
  const auto le16 = [&](int v) {
    g.push_back(static_cast<uint8_t>(v));
    g.push_back(static_cast<uint8_t>(v >> 8));
  };
  le16(w);
  le16(h);
  g.insert(g.end(), {static_cast<uint8_t>(0x80 | (bpp - 1) << 4 | (bpp - 1)), 0, 0});
  for (int i = 0; i < 1 << bpp; ++i)
    for (int c = 0; c < 3; ++c) g.push_back(Channel(i, c));
  g.push_back(0x2C);
  le16(0);
  le16(0);
  le16(w);
  le16(h);
  g.push_back(interlaced ? 0x40 : 0);
  g.insert(g.end(), lzw.begin(), lzw.end());
  g.push_back(0x3B);
  return g;
}

Bytes ToRGB(const Bytes& indexes, const Bytes& palette) {
  Bytes rgb;
  rgb.reserve(indexes.size() * 3);
  for (uint8_t i : indexes) {
    const size_t p = static_cast<size_t>(i) * 3;
    for (int c = 0; c < 3; ++c) rgb.push_back(p + 2 < palette.size() ? palette[p + c] : 0);
  }
  return rgb;
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool HaveConvert() { return Succeeds("convert -version"); }

// Writes NAME.rgb beside each GIF: its first frame as PIL renders it.
void PILToRGB(const std::vector<fs::path>& gifs) {
  std::string cmd = PythonWithPIL() +
                    " -c 'import sys\nfrom PIL import Image\nfor f in sys.argv[1:]:\n"
                    "  open(f + \".rgb\", \"wb\").write(Image.open(f).convert(\"RGB\").tobytes())'";
  for (const auto& g : gifs) cmd += " '" + g.string() + "'";
  ASSERT_TRUE(Succeeds(cmd)) << cmd;
}

class GIFLZWCrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    if (PythonWithPIL().empty()) GTEST_SKIP() << "python3 with PIL missing";
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert missing";
    char tmpl[] = "/tmp/morvane-giflzw-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!Dir.empty()) fs::remove_all(Dir, ec);
  }
  fs::path Dir;
};

// Netpbm file with noise over a gradient, so quantizing keeps many colours.
void WritePNM(const fs::path& p, int w, int h, int channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string head = (channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes b(head.begin(), head.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * channels; ++x) b.push_back(static_cast<uint8_t>((x * 5 + y * 3) + (rng() % 64)));
  WriteFile(p, b);
}

TEST_F(GIFLZWCrossCheck, DecodesWhatOthersWrite) {
  WritePNM(Dir / "gray.pgm", 37, 23, 1, 1);
  WritePNM(Dir / "colour.ppm", 150, 101, 3, 2);
  WritePNM(Dir / "dot.ppm", 1, 1, 3, 3);
  const auto magick = [&](const std::string& in, const std::string& options, const std::string& out) {
    // Without dithering ImageMagick quantizes in a few milliseconds.
    return Succeeds("convert '" + (Dir / in).string() + "' +dither " + options + " '" + (Dir / out).string() + "'");
  };
  ASSERT_TRUE(magick("gray.pgm", "-colors 16", "im-gray16.gif"));
  ASSERT_TRUE(magick("gray.pgm", "-colors 5 -interlace GIF", "im-gray5-interlaced.gif"));
  ASSERT_TRUE(magick("colour.ppm", "-colors 256", "im-colour256.gif"));
  ASSERT_TRUE(magick("colour.ppm", "-colors 3 -interlace GIF", "im-colour3-interlaced.gif"));
  ASSERT_TRUE(magick("colour.ppm", "-colors 2", "im-colour2.gif"));
  ASSERT_TRUE(magick("dot.ppm", "", "im-dot.gif"));
  // PIL interlaces images of 16 pixels and more in both directions unless told not to.
  const std::string makePIL =
      PythonWithPIL() +
      " -c 'import random, sys\nfrom PIL import Image\nrandom.seed(5)\nd = sys.argv[1]\n"
      "def save(name, w, h, colours, **kw):\n"
      "  im = Image.new(\"P\", (w, h))\n"
      "  im.putpalette([v for i in range(256) for v in (i, (i * 7 + 100) & 255, 255 - i)])\n"
      "  im.putdata([random.randrange(colours) for _ in range(w * h)])\n"
      "  im.save(d + \"/\" + name, **kw)\n"
      "save(\"pil-256.gif\", 211, 97, 256, interlace=False)\n"
      "save(\"pil-256-interlaced.gif\", 97, 211, 256)\n"
      "save(\"pil-5.gif\", 31, 3, 5)\n"
      "save(\"pil-2-interlaced.gif\", 20, 19, 2)\n"
      "Image.new(\"1\", (9, 9), 1).save(d + \"/pil-bilevel.gif\")' '" +
      Dir.string() + "'";
  ASSERT_TRUE(Succeeds(makePIL));

  std::vector<fs::path> gifs;
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.path().extension() == ".gif") gifs.push_back(e.path());
  // Go's image test files, when its sources are installed.
  for (const char* f : {"video-001.gif", "video-001.interlaced.gif", "video-001.5bpp.gif", "video-005.gray.gif",
                        "triangle-001.gif"}) {
    const fs::path p = fs::path("/usr/share/go-1.19/src/image/testdata") / f;
    if (fs::exists(p)) {
      fs::copy_file(p, Dir / f);
      gifs.push_back(Dir / f);
    }
  }
  ASSERT_GE(gifs.size(), 11u);
  PILToRGB(gifs);

  int interlaced = 0, full = 0;
  for (const auto& g : gifs) {
    SCOPED_TRACE(g.filename().string());
    const Bytes gif = ReadWholeFile<Bytes>(g);
    const TGIFImage image = FirstImage(gif);
    ASSERT_EQ(image.Width, image.ScreenWidth);
    ASSERT_EQ(image.Height, image.ScreenHeight);
    interlaced += image.Interlaced;
    const TDecoded d = Decode(gif, image.Width, image.Height, image.Interlaced, image.DataOffset);
    ASSERT_NE(d.Position, image.DataOffset) << "decoding failed";
    EXPECT_EQ(gif.at(d.Position), 0x3B);
    EXPECT_EQ(ToRGB(d.Pixels, image.Palette), ReadWholeFile<Bytes>(g.string() + ".rgb"));
    const std::vector<int> codes = UnpackCodes(Bytes(gif.begin() + image.DataOffset, gif.end()));
    full += std::count(codes.begin() + 1, codes.end(), codes.front()) > 0;
  }
  EXPECT_GE(interlaced, 4);
  EXPECT_GE(full, 2);  // some streams filled the table and cleared it
}

TEST_F(GIFLZWCrossCheck, OthersReadWhatWeWrite) {
  struct TCase {
    const char* Name;
    int W, H, Bpp;
    bool Interlaced;
    bool Flat;
  } cases[] = {
      {"bilevel", 13, 7, 1, false, false},   {"dot", 1, 1, 2, false, false},
      {"4bpp-interlaced", 29, 11, 4, true, false}, {"5bpp", 64, 3, 5, false, false},
      {"8bpp-full-table", 203, 151, 8, false, false}, {"8bpp-interlaced", 99, 203, 8, true, false},
      {"flat-long-strings", 400, 300, 3, false, true},
  };
  std::vector<fs::path> gifs;
  std::vector<Bytes> expected;
  for (const auto& c : cases) {
    Bytes pixels = RandomIndexes(static_cast<size_t>(c.W) * c.H, c.Bpp, c.W);
    if (c.Flat) std::fill(pixels.begin(), pixels.end() - 7, 2);
    const fs::path p = Dir / (std::string(c.Name) + ".gif");
    WriteFile(p, MinimalGIF(c.W, c.H, c.Bpp, c.Interlaced, Encode(pixels, c.W, c.H, c.Interlaced, c.Bpp)));
    gifs.push_back(p);
    Bytes rgb;
    for (uint8_t i : pixels)
      for (int ch = 0; ch < 3; ++ch) rgb.push_back(Channel(i, ch));
    expected.push_back(rgb);
  }
  PILToRGB(gifs);
  for (size_t i = 0; i < gifs.size(); ++i) {
    SCOPED_TRACE(gifs[i].filename().string());
    EXPECT_EQ(ReadWholeFile<Bytes>(gifs[i].string() + ".rgb"), expected[i]) << "PIL";
    const std::string im = gifs[i].string() + ".im.rgb";
    ASSERT_TRUE(Succeeds("convert '" + gifs[i].string() + "' -depth 8 'rgb:" + im + "'"));
    EXPECT_EQ(ReadWholeFile<Bytes>(im), expected[i]) << "ImageMagick";
  }
}

// Streams that begin without a clear code are read as the other readers read them.
TEST_F(GIFLZWCrossCheck, StreamWithoutLeadingClearCode) {
  const Bytes lzw = CodeFrame(2, {1, 1, 6, 0, 9, 7, 5});
  const fs::path p = Dir / "noclear.gif";
  WriteFile(p, MinimalGIF(3, 3, 2, false, lzw));
  PILToRGB({p});
  const TDecoded d = Decode(lzw, 3, 3);
  ASSERT_EQ(d.Position, static_cast<int64_t>(lzw.size()));
  Bytes palette;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) palette.push_back(Channel(i, c));
  EXPECT_EQ(ToRGB(d.Pixels, palette), ReadWholeFile<Bytes>(p.string() + ".rgb"));
  ASSERT_TRUE(Succeeds("convert '" + p.string() + "' -depth 8 'rgb:" + p.string() + ".im'"));
  EXPECT_EQ(ToRGB(d.Pixels, palette), ReadWholeFile<Bytes>(p.string() + ".im"));
}

}  // namespace

}  // namespace codecs_giflzw_test
