// GIF reader, one-frame writer and file frame operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>

#include "../codecs_gifbmp_fixture.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"

namespace codecs_gif_test {

using namespace gifbmp_fixture;

namespace {

// Both tables are in file order, r, g, b for each entry. TRGB lists blue first, so entry 3 of
// kFour, the bytes 1, 2, 250, appears as TRGB{250, 2, 1} in the checks below.
const Bytes kBW = {0, 0, 0, 255, 255, 255};
const Bytes kFour = {10, 20, 30, 200, 0, 0, 0, 200, 0, 1, 2, 250};  // r,g,b of 4 colours

Bytes Ramp(int w, int h, int colours) {
  Bytes b(static_cast<size_t>(w) * h);
  // `i / w` is the row number and shifts the pattern from row to row. With w = 4 and 4 colours the
  // rows start 0 3 2 1, then 1 0 3 2, so neighbouring rows that change places are noticed.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7 + i / w) % colours);
  return b;
}

// Neither the record nor the library has an LZW coder while this lives.
struct TNoCoders {
  // The member initialisers run before the constructor body, so both hooks are saved before they
  // are cleared.
  TIEGIFLZWDecompressHook Decoder = IEGIFLZWDecompressHook;
  TIEGIFLZWCompressHook Encoder = IEGIFLZWCompressHook;
  explicit TNoCoders(TIOParamsVals& params) {
    params.GIF_LZWDECOMPRESS = nullptr;
    params.GIF_LZWCOMPRESS = nullptr;
    IEGIFLZWDecompressHook = nullptr;
    IEGIFLZWCompressHook = nullptr;
  }
  // Just the library's hooks come back. The record passed to the constructor keeps its null coders
  // after this object is gone.
  ~TNoCoders() {
    IEGIFLZWDecompressHook = Decoder;
    IEGIFLZWCompressHook = Encoder;
  }
};

// ---- reading

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  std::unique_ptr<TIEMask> Mask;
  TProgress Progress;
  // No file can hold -1 frames, so this value shows that a call left the count unset.
  int32_t Count = -1;
  TRead() {
    Params.GIF_LZWDECOMPRESS = GIFLZWDecompress;
    Params.GIF_LZWCOMPRESS = GIFLZWCompress;
  }
  // The stream is new for each call, but Params, Bitmap and Mask stay. Tests use this to place a
  // mask, a comment list or a marker bitmap before reading and to see what becomes of it.
  void Read(const Bytes& gif, bool parametersOnly = false, bool noMask = false) {
    TMemoryStream s(gif);
    ReadGIFStream(s, Bitmap, Count, Params, Progress.Record, parametersOnly, Mask, noMask);
  }
};

TEST(GIFReader, FrameFieldsAndFormats) {
  // Two frames: the first without a control extension, the second with one.
  TFrameSpec plain;
  plain.W = 9;
  plain.H = 2;
  // Nine pixels a row, so a one-bit row needs a second byte. Row 0 alternates from 1, giving
  // 10101010 = 0xAA and then a set bit; row 1 is all 0 except its ninth pixel.
  plain.Indexes = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  TFrameSpec coloured;
  coloured.X = 3;
  coloured.Y = 4;
  coloured.W = 5;
  coloured.H = 3;
  coloured.Indexes = Ramp(5, 3, 4);
  coloured.LocalTable = kFour;
  coloured.Control = true;
  // Disposal 3 sits from bit 2 upwards and the transparency flag in bit 0, so the byte is 13.
  coloured.Packed = (3 << 2) | 1;
  coloured.Delay = 77;
  coloured.Transparent = 2;
  // Background index 1 is the white entry of kBW, which the reader must report as a colour and not
  // as an index.
  Bytes gif = GIFHead(20, 10, kBW, 1, 49);
  AppendFrame(gif, plain);
  AppendFrame(gif, coloured);
  gif.push_back(0x3B);

  TRead first;
  first.Read(gif);
  ASSERT_FALSE(first.Progress.Aborting);
  EXPECT_EQ(first.Count, 2);
  EXPECT_EQ(first.Params.GIF_IMAGECOUNT, 2);
  EXPECT_EQ(first.Params.GIF_VERSION, "GIF89a");
  EXPECT_EQ(first.Params.GIF_WINWIDTH, 20);
  EXPECT_EQ(first.Params.GIF_WINHEIGHT, 10);
  EXPECT_EQ(first.Params.GIF_RATIO, 49);
  EXPECT_EQ(first.Params.GIF_BACKGROUND, (TRGB{255, 255, 255}));
  // The control extension in this file belongs to the second frame. Its delay of 77, disposal and
  // transparency must not show up in the first frame's values.
  EXPECT_EQ(first.Params.GIF_DELAYTIME, 0);
  EXPECT_FALSE(first.Params.GIF_TRANSPARENT);
  EXPECT_EQ(first.Params.GIF_DISPOSAL, 0);
  EXPECT_EQ(first.Params.GIF_TRANSPCOLOR, (TRGB{0, 0, 0}));  // entry 0
  EXPECT_EQ(first.Params.BITSPERSAMPLE, 1);
  EXPECT_EQ(first.Params.COLORMAPCOUNT(), 2);
  // Black then white: one bit; the ninth pixel is bit 7 of the second byte.
  ASSERT_EQ(first.Bitmap.GetPixelFormat(), ie1g);
  EXPECT_EQ(first.Bitmap.GetScanline(0)[0], 0xAA);
  EXPECT_EQ(first.Bitmap.GetScanline(0)[1] & 0x80, 0x80);
  EXPECT_EQ(first.Bitmap.GetScanline(1)[1] & 0x80, 0x80);
  EXPECT_EQ(first.Progress.Reports, (std::vector<int>{0, 30, 70, 100}));
  EXPECT_EQ(first.Mask, nullptr);

  TRead second;
  // Frame indexes count from 0, so this picks the frame with its own table and control extension.
  second.Params.GIF_IMAGEINDEX = 1;
  second.Read(gif);
  ASSERT_FALSE(second.Progress.Aborting);
  EXPECT_EQ(second.Params.GIF_XPOS, 3);
  EXPECT_EQ(second.Params.GIF_YPOS, 4);
  EXPECT_EQ(second.Params.WIDTH, 5);
  EXPECT_EQ(second.Params.ORIGINALHEIGHT, 3);
  EXPECT_EQ(second.Params.GIF_DELAYTIME, 77);
  EXPECT_TRUE(second.Params.GIF_TRANSPARENT);
  EXPECT_EQ(second.Params.GIF_DISPOSAL, 3);
  EXPECT_EQ(second.Params.GIF_TRANSPCOLOR, (TRGB{0, 200, 0}));
  ASSERT_EQ(second.Bitmap.GetPixelFormat(), ie24RGB);
  ASSERT_NE(second.Mask, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const int i = coloured.Indexes[y * 5 + x];
      // The colours must come from the frame's local table, not from the global kBW. The
      // subscripts run backwards because the file stores red first and TRGB blue first.
      EXPECT_EQ(second.Bitmap.GetPixel_ie24RGB(x, y), (TRGB{kFour[3 * i + 2], kFour[3 * i + 1], kFour[3 * i]}));
      // In the mask 0 means transparent and 255 opaque. Index 2 is the one the control extension
      // names.
      EXPECT_EQ(second.Mask->GetPixel(x, y), i == 2 ? 0 : 255) << x << "," << y;
    }

  TRead native;
  native.Params.GIF_IMAGEINDEX = 1;
  // With the native format the reader keeps the table as a palette and the pixels as indexes, so
  // the raw indexes can be compared.
  native.Params.ISNATIVEPIXELFORMAT = true;
  native.Read(gif, false, true);
  ASSERT_EQ(native.Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(native.Bitmap.GetPaletteLen(), 4);
  EXPECT_EQ(native.Bitmap.GetPaletteColor(3), (TRGB{250, 2, 1}));
  // Pixel (4, 2) is number 2 * 5 + 4 = 14, the last of the frame; Ramp gives it (98 + 2) % 4 = 0.
  EXPECT_EQ(native.Bitmap.GetPixel_ie8(4, 2), coloured.Indexes[14]);
  EXPECT_EQ(native.Mask, nullptr);  // no-mask flag
}

TEST(GIFReader, OneBitOnlyForBlackThenWhite) {
  // Two entries alone do not make a one-bit image. In ie1g a set bit stands for white, so a table
  // with white first, or with two other colours, has to become ie24RGB to keep its colours.
  for (const Bytes& table : {Bytes{255, 255, 255, 0, 0, 0}, Bytes{255, 0, 0, 0, 0, 255}}) {
    TFrameSpec f;
    f.W = 2;
    f.Indexes = {0, 1};
    Bytes gif = GIFHead(2, 1, table);
    AppendFrame(gif, f);
    gif.push_back(0x3B);
    TRead r;
    r.Read(gif);
    EXPECT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(r.Bitmap.GetPixel_ie24RGB(1, 0), (TRGB{table[5], table[4], table[3]}));
  }
}

TEST(GIFReader, MaskOnlyWhenPixelsAreTransparent) {
  TFrameSpec f;
  f.W = 3;
  f.Indexes = {0, 1, 1};
  f.Control = true;
  f.Packed = 1;
  f.Transparent = 3;  // an index no pixel uses
  Bytes gif = GIFHead(3, 1, kFour);
  AppendFrame(gif, f);
  gif.push_back(0x3B);
  TRead r;
  r.Mask = std::make_unique<TIEMask>();  // a mask the caller had is freed
  r.Read(gif);
  // The flag repeats what the control extension says, while the mask depends on the pixels; the
  // two can differ, as they do here.
  EXPECT_TRUE(r.Params.GIF_TRANSPARENT);
  EXPECT_EQ(r.Mask, nullptr);
}

TEST(GIFReader, CommentsOfAllFramesAccumulate) {
  Bytes gif = GIFHead(1, 1, kBW);
  // The second text starts with a zero byte, so it ends before its first character and adds
  // nothing to the expected list.
  Comment(gif, {"first", std::string("\0x", 2)});
  TFrameSpec f;
  f.Indexes = {0};
  AppendFrame(gif, f);
  Comment(gif, {"second", "third"});
  AppendFrame(gif, f);
  // The explicit length 11 keeps the zero byte and the tail in the string. The reader stops at the
  // zero, so "fourth" is what remains.
  Comment(gif, {std::string("fourth\0tail", 11)});
  gif.push_back(0x3B);
  TRead r;
  // The reader adds to the list it is given and does not empty it. Comments after the decoded
  // frame, even those behind the last frame, are collected as well.
  r.Params.GIF_COMMENTTEXTS = {"kept"};
  r.Read(gif);
  EXPECT_EQ(r.Params.GIF_COMMENTTEXTS, (std::vector<std::string>{"kept", "first", "second", "third", "fourth"}));
}

TEST(GIFReader, ParametersOnlyAndInterlace) {
  TFrameSpec f;
  f.W = 4;
  f.H = 8;
  f.Interlaced = true;
  // Eight rows give each of the four interlace passes something to do: row 0, then 4, then 2 and
  // 6, then 1, 3, 5 and 7.
  f.Indexes = Ramp(4, 8, 4);
  f.LocalTable = kFour;
  Bytes gif = GIFHead(4, 8, {});
  AppendFrame(gif, f);
  gif.push_back(0x3B);

  TRead params;
  // A marker bitmap: reading parameters only must leave it alone, and ie8g is still there
  // afterwards.
  params.Bitmap.Allocate(1, 1, ie8g);
  params.Read(gif, true, true);
  EXPECT_FALSE(params.Progress.Aborting);
  EXPECT_EQ(params.Count, 1);
  EXPECT_TRUE(params.Params.GIF_INTERLACED);
  EXPECT_EQ(params.Params.COLORMAPCOUNT(), 4);
  EXPECT_EQ(params.Bitmap.GetPixelFormat(), ie8g);

  TRead full;
  // The native format exposes the indexes, so a row put in the wrong place by the interlace order
  // shows directly.
  full.Params.ISNATIVEPIXELFORMAT = true;
  full.Read(gif);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(full.Bitmap.GetPixel_ie8(x, y), f.Indexes[y * 4 + x]);
}

TEST(GIFReader, FramesWithoutAnyTableAreGray) {
  TFrameSpec f;
  f.W = 4;
  f.Indexes = {0, 1, 2, 3};
  Bytes gif = GIFHead(4, 1, {});
  gif[10] = 1;  // no global table, size bits 1: four entries
  AppendFrame(gif, f);
  gif.push_back(0x3B);
  TRead r;
  r.Read(gif);
  ASSERT_FALSE(r.Progress.Aborting);
  // The four entries are spread evenly from black to white as i * 255 / 3, giving 0, 85, 170 and
  // 255.
  EXPECT_EQ(BitmapRGB(r.Bitmap), (Bytes{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
}

TEST(GIFReader, FailuresAndEdges) {
  TFrameSpec one;
  one.W = 2;
  one.Indexes = {0, 1};
  Bytes good = GIFHead(2, 1, kFour);
  AppendFrame(good, one);
  good.push_back(0x3B);

  struct TCase {
    const char* Name;
    Bytes Gif;
    int32_t Index;
    bool Abort;
    int32_t Count;  // -1: not set
    bool Decoded;
  };
  Bytes stray = GIFHead(2, 1, kFour);
  // Bytes that introduce no known block are skipped, before the first frame and between frames.
  // The end of the data serves as the trailer, so both frames count and the second can be decoded.
  stray.insert(stray.end(), {0x00, 0x17});
  AppendFrame(stray, one);
  stray.push_back(0x55);
  AppendFrame(stray, one);  // no trailer
  Bytes badCodeSize = GIFHead(2, 1, kFour);
  badCodeSize.insert(badCodeSize.end(), {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1, 2, 0x44, 0, 0x3B});
  Bytes zeroSize = GIFHead(2, 1, kFour);
  // Width 0 and height 1 with well-formed data. Such a frame is neither counted nor treated as a
  // failure.
  zeroSize.insert(zeroSize.end(), {0x2C, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
  // 60000 x 60000 pixels from a few bytes of data cannot be filled.
  Bytes huge = GIFHead(2, 1, kFour);
  // Sizes are stored low byte first, so 0x60, 0xEA is 0xEA60 = 60000. That asks for 3.6 billion
  // pixels from two bytes of data.
  huge.insert(huge.end(), {0x2C, 0, 0, 0, 0, 0x60, 0xEA, 0x60, 0xEA, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
  Bytes headerOnly = GIFHead(2, 1, kFour);
  const TCase cases[] = {
      {"not a GIF", Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, 0, true, -1, false},
      {"too short", Bytes{'G', 'I', 'F'}, 0, true, -1, false},
      {"ends after the table", headerOnly, 0, true, 0, false},
      {"stray bytes, no trailer", stray, 1, false, 2, true},
      {"index beyond the frames", good, 5, false, 1, false},
      {"code size 1", badCodeSize, 0, true, 0, false},
      {"empty frame", zeroSize, 0, false, 0, false},
      {"frame the data cannot fill", huge, 0, true, 0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Params.GIF_IMAGEINDEX = c.Index;
    // -7 and the ie8g bitmap are markers. If the reader gives up before it counts, -7 stays; if it
    // decodes nothing, the bitmap keeps its format, which is not one the decoded case yields.
    r.Params.SetImageCount(-7);
    r.Bitmap.Allocate(1, 1, ie8g);
    r.Read(c.Gif);
    EXPECT_EQ(r.Progress.Aborting, c.Abort);
    EXPECT_EQ(r.Params.GIF_IMAGECOUNT, c.Count < 0 ? -7 : c.Count);
    EXPECT_EQ(r.Bitmap.GetPixelFormat() != ie8g, c.Decoded);
  }

  // Without a decoder the frame counts as failed; the library's decoder
  // stands in for the record's.
  TRead none;
  {
    // The inner block ends the life of noCoders right after the read. The library's hooks must be
    // back before `library` is read below, since that read depends on them.
    TNoCoders noCoders(none.Params);
    none.Read(good);
  }
  EXPECT_TRUE(none.Progress.Aborting);
  EXPECT_TRUE(none.Bitmap.IsEmpty());
  TRead library;
  library.Params.GIF_LZWDECOMPRESS = nullptr;
  library.Read(good);
  EXPECT_FALSE(library.Progress.Aborting);
  EXPECT_EQ(library.Bitmap.GetWidth(), 2);
}

// ---- writing

struct TWrite {
  TIOParamsVals Params;
  TProgress Progress;
  TMemoryStream Out;
  TWrite() {
    Params.GIF_LZWDECOMPRESS = GIFLZWDecompress;
    Params.GIF_LZWCOMPRESS = GIFLZWCompress;
  }
  // Out belongs to the object and is not emptied here, so each file written takes a TWrite of its
  // own.
  Bytes Write(TIEBitmap& b) {
    WriteGIFStream(Out, b, Params, Progress.Record);
    return StreamBytes(Out);
  }
};

// The block introducers of a written file in order, with the table sizes.
std::string Layout(const Bytes& gif) {
  // One letter for each block: H header, C control extension, M comment, X other extension, F
  // frame, T trailer, ? an unknown byte, which ends the walk. A file without a trailer gives a
  // string without T.
  std::string s = "H";
  // The signature takes 6 bytes and the screen descriptor 7, so the global table or the first
  // block starts at 13.
  size_t p = 13;
  // The low three bits n stand for 2^(n+1) entries of three bytes. With n = 1 this adds 3 << 2 =
  // 12 bytes.
  if (gif[10] & 0x80) p += size_t{3} << ((gif[10] & 7) + 1);
  while (p < gif.size()) {
    const uint8_t b = gif[p++];
    if (b == 0x3B) return s + "T";
    if (b == 0x21) {
      s += gif[p] == 0xF9 ? "C" : gif[p] == 0xFE ? "M" : "X";
      ++p;
    } else if (b == 0x2C) {
      s += "F";
      const uint8_t packed = gif[p + 8];
      // Skips the 9 descriptor bytes after the introducer, the local table if there is one, and
      // the code size byte. That leaves p on the length of the first data sub-block.
      p += 9 + (packed & 0x80 ? size_t{3} << ((packed & 7) + 1) : 0) + 1;
    } else {
      return s + "?";
    }
    while (p < gif.size() && gif[p]) p += gif[p] + 1;
    // The loop above stops on the zero length that closes a chain of sub-blocks; this steps over
    // it. Extensions and frame data share both steps.
    ++p;
  }
  return s;
}

TEST(GIFWriter, LayoutAndRoundTrip) {
  // Every depth keeps an image of at most 2^n colours exactly.
  for (int bits = 1; bits <= 8; ++bits) {
    SCOPED_TRACE(bits);
    const int colours = 1 << bits;
    TIEBitmap image;
    FillRGB(image, 23, 7, [&](int x, int y) {
      // Red equals i, so different i give different colours. For 7 and 8 bits i reaches at most 22
      // * 3 + 6 * 5 = 96, and the table is not filled.
      const int i = (x * 3 + y * 5) % colours;
      return TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 37)};
    });
    TWrite w;
    w.Params.BITSPERSAMPLE = bits;
    w.Params.GIF_INTERLACED = bits % 2;
    w.Params.GIF_XPOS = 4;
    w.Params.GIF_DELAYTIME = 300;
    // The empty text must not come back: one comment block is expected in the layout and one
    // string after reading.
    w.Params.GIF_COMMENTTEXTS = {"made here", ""};
    const Bytes gif = w.Write(image);
    ASSERT_FALSE(w.Progress.Aborting);
    EXPECT_EQ(w.Progress.Reports, (std::vector<int>{0, 30, 70, 100}));
    EXPECT_EQ(Layout(gif), "HCFMT");
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    EXPECT_EQ(gif[6] | (gif[7] << 8), 23);
    EXPECT_EQ(gif[8] | (gif[9] << 8), 7);
    // Bit 7 announces the global table; bits - 1 appears twice, as colour resolution and as table
    // size. For 4 bits this is 0x80 | 0x30 | 3 = 0xB3.
    EXPECT_EQ(gif[10], 0x80 | ((bits - 1) << 4) | (bits - 1));
    TRead r;
    r.Read(gif);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.GIF_XPOS, 4);
    EXPECT_EQ(r.Params.GIF_DELAYTIME, 300);
    EXPECT_EQ(r.Params.GIF_INTERLACED, bits % 2 == 1);
    EXPECT_EQ(r.Params.GIF_COMMENTTEXTS, (std::vector<std::string>{"made here"}));
    EXPECT_EQ(BitmapRGB(r.Bitmap), BitmapRGB(image));  // two colours too keep theirs
  }
}

TEST(GIFWriter, AlphaReservesTheLastEntry) {
  for (int bits : {8, 1}) {
    SCOPED_TRACE(bits);
    // Two colours: black and white for one bit, others (not a gray ramp) for eight.
    const TRGB light = bits == 1 ? TRGB{255, 255, 255} : TRGB{40, 250, 90};
    const TRGB dark = bits == 1 ? TRGB{0, 0, 0} : TRGB{200, 10, 5};
    TIEBitmap image;
    FillRGB(image, 16, 16, [&](int x, int y) { return (x + y) % 3 == 0 ? light : dark; });
    TIEBitmap* alpha = image.GetAlphaChannel();
    // Row 5 is half alpha 0 and half 254. Both halves are expected to be transparent, so anything
    // below 255 that is tested here counts as see-through.
    for (int x = 0; x < 16; ++x) alpha->SetPixel_ie8(x, 5, x < 8 ? 0 : 254);
    TWrite w;
    w.Params.BITSPERSAMPLE = bits;
    w.Params.GIF_TRANSPCOLOR = TRGB{9, 8, 7};
    const Bytes gif = w.Write(image);
    // The caller never set this flag; the writer turns it on in the caller's record when it finds
    // alpha.
    EXPECT_TRUE(w.Params.GIF_TRANSPARENT);
    // 8 bits: 255 colours and entry 255 transparent. One bit with alpha takes
    // two, so that white pixels stay: black, white, unused, transparent.
    const int n = bits == 8 ? 8 : 2;
    EXPECT_EQ(gif[10] & 7, n - 1);
    // The control extension follows the table directly: offset 13 + 768 = 781 for 8 bits and 13 +
    // 12 = 25 for two. From there, +1 is the label, +3 the packed byte and +6 the transparent
    // index.
    const size_t gce = 13 + (size_t{3} << n);
    ASSERT_EQ(gif[gce + 1], 0xF9);
    EXPECT_EQ(gif[gce + 3] & 1, 1);
    EXPECT_EQ(gif[gce + 6], (1 << n) - 1);
    EXPECT_EQ(gif[gce - 3], 7);  // the reserved entry holds GIF_TRANSPCOLOR (r, g, b)

    TRead r;
    r.Read(gif);
    ASSERT_NE(r.Mask, nullptr);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(r.Mask->GetPixel(x, y), y == 5 ? 0 : 255);
        if (y != 5) {
          // Pixels in the transparent row are left out, since their colour is replaced by the
          // reserved entry.
          EXPECT_EQ(r.Bitmap.GetPixelAsRGB(x, y), image.GetPixel_ie24RGB(x, y)) << x << "," << y;
        }
      }
  }
}

TEST(GIFWriter, BackgroundAndTransparentIndexes) {
  TIEBitmap image;
  // The first TRGB member is blue, so the image holds the blues 0, 60, 120 and 180. That is why
  // the checks look at the third byte of a table entry.
  FillRGB(image, 4, 1, [](int x, int) { return TRGB{static_cast<uint8_t>(x * 60), 0, 0}; });
  TWrite w;
  w.Params.GIF_BACKGROUND = TRGB{120, 0, 0};
  w.Params.GIF_TRANSPCOLOR = TRGB{178, 0, 0};  // nearest: 180
  w.Params.GIF_TRANSPARENT = true;
  w.Params.GIF_DISPOSAL = 2;
  const Bytes gif = w.Write(image);
  // Byte 11 of the header is the background index. Checking the entry it points to leaves the
  // order of the table free.
  const int bg = gif[11];
  EXPECT_EQ(gif[13 + 3 * bg + 2], 120);
  // The depth is not set here, so the offset relies on the default of 8 bits with its 256 entries.
  const size_t gce = 13 + 3 * 256;
  EXPECT_EQ(gif[gce + 3], (2 << 2) | 1);
  EXPECT_EQ(gif[13 + 3 * gif[gce + 6] + 2], 180);
}

TEST(GIFWriter, LongCommentLinesAreSplit) {
  TIEBitmap image(2, 2, ie1g);
  TWrite w;
  w.Params.GIF_COMMENTTEXTS = {std::string(300, 'a')};
  const Bytes gif = w.Write(image);
  // Counts back from the end: 1 for the trailer, then introducer and label, length 255 with its
  // text, length 45 with its text, and the closing zero. The reader returns each sub-block as a
  // separate string.
  const size_t at = gif.size() - 1 - (2 + 1 + 255 + 1 + 45 + 1);
  EXPECT_EQ(gif[at], 0x21);
  EXPECT_EQ(gif[at + 2], 255);
  EXPECT_EQ(gif[at + 3 + 255], 45);
  TRead r;
  r.Read(gif);
  EXPECT_EQ(r.Params.GIF_COMMENTTEXTS, (std::vector<std::string>{std::string(255, 'a'), std::string(45, 'a')}));
}

TEST(GIFWriter, Failures) {
  TIEBitmap image(3, 3, ie24RGB);
  image.Fill(0);
  TWrite noEncoder;
  // This lives until the end of the test, so the hooks are null for the second part too. There the
  // TWrite constructor supplies an encoder in the record, and the failure comes from the width
  // alone.
  TNoCoders noCoders(noEncoder.Params);
  const Bytes cut = noEncoder.Write(image);
  EXPECT_TRUE(noEncoder.Progress.Aborting);
  EXPECT_EQ(cut.size(), 13u + 3 * 256 + 8 + 10);  // ends after the descriptor

  // The header stores sizes in 16 bits, at most 65535, so 70000 is refused before a byte is
  // written.
  TIEBitmap tooWide(70000, 1, ie1g);
  TWrite wide;
  EXPECT_TRUE(wide.Write(tooWide).empty());
  EXPECT_TRUE(wide.Progress.Aborting);
}

// ---- file frame operations

struct TFrameFile {
  TempDir Dir;
  // Built from Dir, so Dir has to stay declared first; members are initialised in the order of
  // their declaration.
  std::string Path = Dir.File("frames.gif");
  void Save(const Bytes& b) { WriteBytes(Path, b); }
  Bytes Load() { return ReadBytes(Path); }
};

TFrameSpec Solid(int w, int h, uint8_t index) {
  TFrameSpec f;
  f.W = w;
  f.H = h;
  f.Indexes.assign(static_cast<size_t>(w) * h, index);
  return f;
}

// Three frames, each with its control extension (delays 10, 20, 30), a loop
// block first, a comment after frame 1.
Bytes ThreeFrames() {
  // The old signature is deliberate: operations that change the file are expected to turn it into
  // GIF89a, and the tests look for that.
  Bytes gif = GIFHead(4, 3, kFour, 0, 0, "GIF87a");
  // This block takes 19 bytes: 3 up to the name length, 11 for the name, then 3, 1, the loop count
  // 5 in two bytes, and the closing zero.
  gif.insert(gif.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5, 0, 0});
  for (int i = 0; i < 3; ++i) {
    TFrameSpec f = Solid(4, 3, static_cast<uint8_t>(i + 1));
    f.Control = true;
    f.Delay = static_cast<uint16_t>(10 * (i + 1));
    AppendFrame(gif, f);
    if (i == 1) Comment(gif, {"after one"});
  }
  gif.push_back(0x3B);
  return gif;
}

// Delays of all frames, and the pixel index of each frame's first pixel.
std::vector<int> Delays(const Bytes& gif, std::vector<int>* firstPixel = nullptr) {
  std::vector<int> delays;
  for (int i = 0;; ++i) {
    TRead r;
    r.Params.GIF_IMAGEINDEX = i;
    r.Params.ISNATIVEPIXELFORMAT = true;
    r.Read(gif);
    // An index past the last frame is not a failure for the reader, so the loop has to compare
    // with Count to come to an end.
    if (r.Progress.Aborting || i >= r.Count) break;
    delays.push_back(r.Params.GIF_DELAYTIME);
    if (firstPixel) firstPixel->push_back(r.Bitmap.GetPixelFormat() == ie8p ? r.Bitmap.GetPixel_ie8(0, 0) : -1);
  }
  return delays;
}

TEST(GIFFrames, CountAndRemove) {
  TFrameFile f;
  Bytes gif = ThreeFrames();
  f.Save(gif);
  EXPECT_EQ(GIFFileFrames(f.Path, -1, false), 3);
  EXPECT_EQ(f.Load(), gif);  // counting changes nothing

  // Stray bytes and a missing trailer do not change the count.
  Bytes loose = gif;
  loose.pop_back();
  // 13 + 12 is the first byte after the four-entry table, so the stray bytes stand in front of the
  // loop block.
  loose.insert(loose.begin() + 13 + 12, {0x00, 0x99});
  f.Save(loose);
  EXPECT_EQ(GIFFileFrames(f.Path, -1, false), 3);

  f.Save(gif);
  // Removing a frame takes its control extension with it, which is why delay 20 disappears and 10
  // and 30 keep their own frames.
  EXPECT_EQ(GIFFileFrames(f.Path, 1, true), 2);
  const Bytes after = f.Load();
  EXPECT_EQ(std::string(after.begin(), after.begin() + 6), "GIF89a");
  EXPECT_EQ(Delays(after), (std::vector<int>{10, 30}));
  EXPECT_EQ(Layout(after), "HXCFMCFT");  // the loop block and the comment stay

  // Frame data cut by the end: the frames so far, the file as it was.
  Bytes cut(gif.begin(), gif.end() - 6);
  f.Save(cut);
  // Removal of frame 0 was asked for, but damaged data stops the operation before the file is
  // touched. The result is the number of complete frames.
  EXPECT_EQ(GIFFileFrames(f.Path, 0, true), 2);
  EXPECT_EQ(f.Load(), cut);

  f.Save(Bytes{'P', 'N', 'G'});
  // An existing file that is not a GIF gives 0, while a file that cannot be opened throws.
  EXPECT_EQ(GIFFileFrames(f.Path, -1, true), 0);
  EXPECT_THROW(GIFFileFrames(f.Dir.File("missing.gif"), -1, false), EFOpenError);
}

struct TInsert {
  TIOParamsVals Params;
  TProgress Progress;
  TIEBitmap Frame;
  TInsert() {
    Params.GIF_LZWDECOMPRESS = GIFLZWDecompress;
    Params.GIF_LZWCOMPRESS = GIFLZWCompress;
    Frame.Allocate(2, 2, ie24RGB);
    Frame.Fill(0x0000FF);  // red
    Params.GIF_DELAYTIME = 99;
    // Two bits make a local table of four entries for the new frame.
    Params.BITSPERSAMPLE = 2;
  }
};

TEST(GIFFrames, InsertWhereTheIndexSays) {
  struct TCase {
    // The first two cases end in the same layout, so the delays are what proves where the new
    // frame, with delay 99, went.
    int32_t Index;
    int32_t Result;
    std::vector<int> Delays;
    const char* Layout;
  } cases[] = {
      {0, 4, {99, 10, 20, 30}, "HXCFCFCFMCFT"},    // before frame 0's control, after the loop block
      {1, 4, {10, 99, 20, 30}, "HXCFCFCFMCFT"},
      {3, 4, {10, 20, 30, 99}, "HXCFCFMCFCFT"},    // appended right after the last frame's data
      {7, 3, {10, 20, 30}, "HXCFCFMCFT"},          // beyond the frames: nothing
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    TInsert ins;
    ins.Params.GIF_IMAGEINDEX = c.Index;
    TMemoryStream s(ThreeFrames());
    EXPECT_EQ(InsertGIFFrameStream(s, ins.Frame, ins.Params, ins.Progress.Record), c.Result);
    EXPECT_FALSE(ins.Progress.Aborting);
    const Bytes out = StreamBytes(s);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
    EXPECT_EQ(out[6], 4);  // the screen is not grown here
    EXPECT_EQ(Layout(out), c.Layout);
    EXPECT_EQ(Delays(out), c.Delays);
  }
}

TEST(GIFFrames, InsertedFrameCarriesItsOwnTable) {
  TInsert ins;
  ins.Params.GIF_IMAGEINDEX = 3;
  ins.Params.GIF_XPOS = 1;
  ins.Params.GIF_INTERLACED = true;
  TMemoryStream s(ThreeFrames());
  ASSERT_EQ(InsertGIFFrameStream(s, ins.Frame, ins.Params, ins.Progress.Record), 4);
  EXPECT_EQ(ins.Progress.Reports, (std::vector<int>{0, 30, 70, 100}));
  TRead r;
  r.Params.GIF_IMAGEINDEX = 3;
  r.Read(StreamBytes(s));
  EXPECT_EQ(r.Params.GIF_XPOS, 1);
  EXPECT_TRUE(r.Params.GIF_INTERLACED);
  EXPECT_EQ(r.Params.BITSPERSAMPLE, 2);
  // Pure red is not in kFour, whose nearest entry has red 200. An exact 255 shows that the frame
  // was read through its own table.
  EXPECT_EQ(BitmapRGB(r.Bitmap), (Bytes{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}));
}

TEST(GIFFrames, InsertFailuresLeaveTheStream) {
  const Bytes gif = ThreeFrames();
  {  // not a GIF: 0, nothing changed, no failure
    TInsert ins;
    TMemoryStream s(Bytes{'B', 'M', 1, 2, 3});
    EXPECT_EQ(InsertGIFFrameStream(s, ins.Frame, ins.Params, ins.Progress.Record), 0);
    EXPECT_FALSE(ins.Progress.Aborting);
    EXPECT_EQ(StreamBytes(s), (Bytes{'B', 'M', 1, 2, 3}));
  }
  {  // frame data cut by the end
    TInsert ins;
    const Bytes cut(gif.begin(), gif.end() - 6);
    TMemoryStream s(cut);
    EXPECT_EQ(InsertGIFFrameStream(s, ins.Frame, ins.Params, ins.Progress.Record), 0);
    EXPECT_TRUE(ins.Progress.Aborting);
    EXPECT_EQ(StreamBytes(s), cut);
  }
  // Index 0 inserts in front of existing frames and index 3 appends. Both ways must leave the
  // stream byte for byte as it was when the encoder is missing.
  for (int32_t index : {0, 3}) {  // no encoder
    TInsert ins;
    ins.Params.GIF_IMAGEINDEX = index;
    TNoCoders noCoders(ins.Params);
    TMemoryStream s(gif);
    EXPECT_EQ(InsertGIFFrameStream(s, ins.Frame, ins.Params, ins.Progress.Record), 0);
    EXPECT_TRUE(ins.Progress.Aborting);
    EXPECT_EQ(StreamBytes(s), gif);
  }
}

// A memory stream that counts the bytes written into it.
class TCountingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Counts the bytes asked for and passes the call on, so the stream behaves like its base class.
  int64_t Write(const void* buffer, int64_t count) override {
    Written += count;
    return TMemoryStream::Write(buffer, count);
  }
  int64_t Written = 0;
};

TEST(GIFFrames, AppendingWritesOnlyTheNewFrame) {
  TIOParamsVals params;
  params.GIF_LZWCOMPRESS = GIFLZWCompress;
  TProgress progress;
  TIEBitmap image;
  FillRGB(image, 64, 64, [](int x, int y) { return TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 9}; });
  TMemoryStream first;
  WriteGIFStream(first, image, params, progress.Record);
  TCountingStream s(StreamBytes(first));
  int64_t lastWrite = 0;
  for (int i = 1; i <= 60; ++i) {
    // The stream holds i frames at this point, so index i means append and the result must be i +
    // 1.
    params.GIF_IMAGEINDEX = i;
    // The counter restarts for every insert, so lastWrite holds the cost of the last append alone,
    // when the stream was already about 60 frames long.
    s.Written = 0;
    s.Position(0);
    ASSERT_EQ(InsertGIFFrameStream(s, image, params, progress.Record), i + 1);
    lastWrite = s.Written;
  }
  // One frame with its table and the closing blocks, not the whole file.
  EXPECT_LT(lastWrite, 2 * static_cast<int64_t>(first.Size()));
  EXPECT_GT(s.Size(), 50 * first.Size());
  TempDir dir;
  WriteBytes(dir.File("a.gif"), StreamBytes(s));
  EXPECT_EQ(GIFFileFrames(dir.File("a.gif"), -1, false), 61);
  // The file form appends the same way.
  params.GIF_IMAGEINDEX = 61;
  EXPECT_EQ(InsertGIFFrameFile(dir.File("a.gif"), image, params, progress.Record), 62);
  const Bytes file = ReadBytes(dir.File("a.gif"));
  const Bytes before = StreamBytes(s);
  ASSERT_GT(file.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end() - 4, file.begin()));  // up to the last frame's data
  EXPECT_EQ(Delays(file).size(), 62u);
}

TEST(GIFFrames, UpdateHeader) {
  TFrameFile f;
  Bytes gif = ThreeFrames();
  f.Save(gif);
  // The arguments are loop count, width and height. The screen only grows: width 2 loses to the
  // stored 4, height 300 replaces 3.
  UpdateGIFFileHeader(f.Path, 7, 2, 300);
  Bytes out = f.Load();
  ASSERT_EQ(out.size(), gif.size());  // the loop block after the table is replaced
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
  EXPECT_EQ(out[6] | (out[7] << 8), 4);  // a smaller width keeps the stored one
  EXPECT_EQ(out[8] | (out[9] << 8), 300);
  // The loop block starts behind the 12-byte table, and its count is 16 bytes further on, low byte
  // first.
  const size_t loop = 13 + 12;
  EXPECT_EQ(out[loop + 16] | (out[loop + 17] << 8), 7);
  EXPECT_TRUE(std::equal(gif.begin() + loop + 19, gif.end(), out.begin() + loop + 19));

  // A loop block elsewhere stays; a new one goes in front of the first block.
  Bytes late = GIFHead(2, 1, kFour);
  TFrameSpec one = Solid(2, 1, 1);
  AppendFrame(late, one);
  late.insert(late.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5, 0, 0});
  late.push_back(0x3B);
  f.Save(late);
  // Here the loop block follows the frame, so it is not the one to replace. The file grows by a
  // new 19-byte block.
  UpdateGIFFileHeader(f.Path, 0, 9, 9);
  out = f.Load();
  EXPECT_EQ(out.size(), late.size() + 19);
  EXPECT_EQ(Layout(out), "HXFXT");
  EXPECT_EQ(out[6], 9);

  // A longer NETSCAPE block after the table is replaced whole.
  Bytes longer = GIFHead(2, 1, kFour);
  // An extra sub-block of 5 bytes plus its length makes this block 25 bytes. The 19-byte
  // replacement shortens the file by 6; leftovers of the old block would spoil the layout.
  longer.insert(longer.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5, 0, 5, 2, 0, 0, 1, 0, 0});
  AppendFrame(longer, one);
  longer.push_back(0x3B);
  f.Save(longer);
  UpdateGIFFileHeader(f.Path, 0, 1, 1);
  EXPECT_EQ(Layout(f.Load()), "HXFT");
  EXPECT_EQ(f.Load().size(), longer.size() - 6);

  f.Save(Bytes{'x', 'y', 'z'});
  // A file that is not a GIF is left unchanged, without an exception.
  UpdateGIFFileHeader(f.Path, 0, 1, 1);
  EXPECT_EQ(f.Load(), (Bytes{'x', 'y', 'z'}));
}

// ---- cross-checks with other readers and writers

class GIFCrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so machines without these tools report
    // skipped tests and not failed ones.
    if (PythonWithPIL().empty()) GTEST_SKIP() << "python3 with PIL missing";
    if (!HaveTool("convert") || !HaveTool("giftopnm")) GTEST_SKIP() << "ImageMagick or netpbm missing";
  }
  TempDir Dir;
};

TEST_F(GIFCrossCheck, GoTestFilesLoadAsPILShowsThem) {
  const fs::path dir = "/usr/share/go-1.19/src/image/testdata";
  std::vector<fs::path> gifs;
  for (const char* f : {"video-001.gif", "video-001.interlaced.gif", "video-001.5bpp.gif", "video-005.gray.gif",
                        "triangle-001.gif"})
    if (fs::exists(dir / f)) gifs.push_back(dir / f);
  if (gifs.empty()) GTEST_SKIP() << "golang-1.19-src missing";
  for (const fs::path& g : gifs) {
    SCOPED_TRACE(g.filename().string());
    const std::string rgb = Dir.File(g.filename().string() + ".rgb");
    // Python writes the image it opens as bare r, g, b bytes, the form BitmapRGB gives, so the two
    // can be compared directly.
    ASSERT_TRUE(Succeeds(PythonWithPIL() + " -c 'import sys\nfrom PIL import Image\nopen(sys.argv[2], \"wb\").write("
                                      "Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
                    g.string() + "' '" + rgb + "'"));
    TRead r;
    r.Read(ReadBytes(g));
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(BitmapRGB(r.Bitmap), ReadBytes(rgb));
  }
}

TEST_F(GIFCrossCheck, WhatWeWriteOpensElsewhere) {
  struct TCase {
    const char* Name;
    int Bits;
    bool Interlaced;
    int Colours;
  } cases[] = {{"bw", 1, false, 2}, {"sixteen", 4, true, 16}, {"full", 8, false, 256}, {"seven", 3, true, 7}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    FillRGB(image, 37, 29, [&](int x, int y) {
      const int i = (x * 11 + y * 3) % c.Colours;
      // The two-colour case has to be exactly black and white. In the other cases green is 255 -
      // i, so different i stay different even where i * 13 wraps past 255.
      return c.Colours == 2 ? (i ? TRGB{255, 255, 255} : TRGB{0, 0, 0})
                            : TRGB{static_cast<uint8_t>(i * 13), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)};
    });
    TWrite w;
    w.Params.BITSPERSAMPLE = c.Bits;
    w.Params.GIF_INTERLACED = c.Interlaced;
    const std::string path = Dir.File(std::string(c.Name) + ".gif");
    WriteBytes(path, w.Write(image));
    const Bytes expected = BitmapRGB(image);
    // The lambda returns bytes, so it uses EXPECT: a failing ASSERT returns without a value and
    // would not compile here.
    const TRaster netpbm = ParsePNM([&] {
      // giftopnm may choose a bitmap or gray format for simple images; ppmtoppm turns them all
      // into PPM before parsing.
      EXPECT_TRUE(Succeeds("giftopnm '" + path + "' | ppmtoppm > '" + path + ".ppm'"));
      return ReadBytes(path + ".ppm");
    }());
    EXPECT_EQ(netpbm.RGB, expected) << "giftopnm";
    ASSERT_TRUE(Succeeds("convert '" + path + "' -depth 8 'rgb:" + path + ".rgb'"));
    EXPECT_EQ(ReadBytes(path + ".rgb"), expected) << "ImageMagick";
  }
}

TEST_F(GIFCrossCheck, TransparencyIsSeenElsewhere) {
  TIEBitmap image;
  FillRGB(image, 8, 4, [](int x, int) { return x % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  TIEBitmap* alpha = image.GetAlphaChannel();
  for (int x = 0; x < 8; ++x) alpha->SetPixel_ie8(x, 1, 0);
  TWrite w;
  w.Params.BITSPERSAMPLE = 1;
  const std::string path = Dir.File("alpha.gif");
  WriteBytes(path, w.Write(image));
  ASSERT_TRUE(Succeeds("convert '" + path + "' -depth 8 'rgba:" + path + ".rgba'"));
  const Bytes rgba = ReadBytes(path + ".rgba");
  ASSERT_EQ(rgba.size(), 8u * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // Four bytes a pixel, r, g, b and alpha. The image is black and white, so checking red is
      // enough for the colour.
      const uint8_t* p = &rgba[(y * 8 + x) * 4];
      EXPECT_EQ(p[3], y == 1 ? 0 : 255);
      if (y != 1) {
        EXPECT_EQ(p[0], x % 2 ? 255 : 0);
      }
    }
}

TEST_F(GIFCrossCheck, FramesWeInsertAreSeenElsewhere) {
  TIOParamsVals params;
  params.GIF_LZWCOMPRESS = GIFLZWCompress;
  TProgress progress;
  std::vector<Bytes> expected;
  const std::string path = Dir.File("anim.gif");
  for (int i = 0; i < 4; ++i) {
    TIEBitmap image;
    FillRGB(image, 10, 6, [&](int x, int y) {
      // Each frame has 60 pixels, so its colours fit into a table of 256 and the comparison can be
      // exact. The first member changes with i, which keeps the frames apart.
      return TRGB{static_cast<uint8_t>(40 * i), static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30)};
    });
    expected.push_back(BitmapRGB(image));
    if (i == 0) {
      TMemoryStream s;
      WriteGIFStream(s, image, params, progress.Record);
      WriteBytes(path, StreamBytes(s));
    } else {
      // The file already holds i frames, so index i appends.
      params.GIF_IMAGEINDEX = i;
      ASSERT_EQ(InsertGIFFrameFile(path, image, params, progress.Record), i + 1);
    }
  }
  UpdateGIFFileHeader(path, 0, 10, 6);
  // -coalesce makes every frame a full picture, so the output is four runs of 10 * 6 * 3 = 180
  // bytes.
  ASSERT_TRUE(Succeeds("convert '" + path + "' -coalesce -depth 8 'rgb:" + path + ".rgb'"));
  const Bytes all = ReadBytes(path + ".rgb");
  ASSERT_EQ(all.size(), 4u * 10 * 6 * 3);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Bytes(all.begin() + i * 180, all.begin() + (i + 1) * 180), expected[i]) << "frame " << i;
}

}  // namespace

}  // namespace codecs_gif_test
