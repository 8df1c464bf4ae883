// FlashPIX reader and writer, and the compound files they live in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/fpx/compoundfile.h"
#include "ieimage/codecs/fpx/fpx.h"
#include "ieimage/io/ioparams.h"
#include "platform/byteorder.h"
#include "readfile.h"
#include "tempdir.h"
#include "writerchecks.h"

namespace codecs_fpx_test {

namespace {

using Bytes = std::vector<uint8_t>;

struct TRun {
  bool Aborting = false;
  TIEProgressRecord Record;
  TRun() { Record.AbortFlag = &Aborting; }
};

uint8_t Tone(int x, int y, int c) { return uint8_t(x * 7 + y * 13 + c * 85 + (x * y) % 11); }

// A picture of a pixel format: gray levels, a palette of colours, 1-bit
// stripes or colours; every pixel differs from its neighbours.
void Fill(TIEBitmap& b, TIEPixelFormat format, int w, int h) {
  b.Allocate(w, h, format);
  if (format == ie8p) {
    b.SetPaletteLen(256);
    for (int i = 0; i < 256; ++i) b.GetPaletteBuffer()[i] = TRGB{uint8_t(i * 37 + 1), uint8_t(255 - i), uint8_t(i)};
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) switch (format) {
        case ie1g: b.SetPixel_ie1g(x, y, (x + y) % 3 == 0); break;
        case ie8g:
        case ie8p: b.GetScanline(y)[x] = Tone(x, y, 0); break;
        default: b.SetPixel_ie24RGB(x, y, TRGB{Tone(x, y, 0), Tone(x, y, 1), Tone(x, y, 2)}); break;
      }
}

Bytes Write(TIEBitmap& b, TIOParamsVals& params) {
  TRun run;
  TMemoryStream out;
  WriteFPXStream(out, b, params, run.Record);
  EXPECT_FALSE(run.Aborting);
  return out.Bytes();
}

// What the reader made of a file.
struct TBack {
  bool Aborting = true;
  TIEBitmap Bitmap;
  TIOParamsVals Params;
};

std::unique_ptr<TBack> ReadBack(const Bytes& file, bool parametersOnly = false) {
  auto back = std::make_unique<TBack>();
  TRun run;
  TMemoryStream in(file);
  ReadFPXStream(in, back->Bitmap, back->Params, parametersOnly, run.Record);
  back->Aborting = run.Aborting;
  return back;
}

// The file's stream at path, or why there is none.
Bytes StreamAt(const Bytes& file, const std::vector<std::string>& path) {
  TMemoryStream s(file);
  TCompoundFile f;
  Bytes bytes;
  EXPECT_TRUE(f.Open(s));
  EXPECT_TRUE(f.ReadStream(f.FindPath(path), bytes, UINT64_MAX)) << path.back();
  return bytes;
}

// Every form and size (one tile, tile edges crossed by a pixel, many tiles
// and levels) reads back exactly, gray pictures as one sample.
TEST(FPX, EveryFormReadsBackExactly) {
  struct TCase {
    TIEPixelFormat Format;
    int Samples;  // what the record says before the write
    int Stored;   // the channels the file holds
  };
  const TCase cases[] = {{ie1g, 1, 1}, {ie8g, 1, 1}, {ie8p, 1, 3}, {ie24RGB, 3, 3}};
  const std::pair<int, int> sizes[] = {{1, 1}, {17, 13}, {64, 64}, {65, 1}, {1, 65}, {130, 129}, {301, 70}};
  for (const TCase& c : cases)
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(c.Format) + " " + std::to_string(w) + " x " + std::to_string(h));
      TIEBitmap source;
      Fill(source, c.Format, w, h);
      TIOParamsVals params;
      params.SAMPLESPERPIXEL = c.Samples;
      const Bytes file = Write(source, params);
      TMemoryStream in(file);
      EXPECT_TRUE(IsFPXStream(in));
      const auto back = ReadBack(file);
      ASSERT_FALSE(back->Aborting);
      EXPECT_EQ(back->Params.SAMPLESPERPIXEL, c.Stored);
      ASSERT_EQ(back->Bitmap.GetWidth(), w);
      ASSERT_EQ(back->Bitmap.GetHeight(), h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(back->Bitmap.GetPixelAsRGB(x, y), source.GetPixelAsRGB(x, y)) << x << "," << y;
    }
}

// A picture of gray pixels that the record calls colour stays colour; one
// the record calls gray but holding a colour too.
TEST(FPX, ChannelsFollowTheRecordAndThePixels) {
  TIEBitmap gray;
  Fill(gray, ie8g, 5, 5);
  gray.SetPixelFormat(ie24RGB);
  for (const auto& [samples, colourPixel, stored] : {std::tuple{3, false, 3}, {1, false, 1}, {1, true, 3}}) {
    TIEBitmap b;
    b.Assign(&gray);
    if (colourPixel) b.SetPixel_ie24RGB(4, 4, TRGB{1, 2, 3});
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = samples;
    const auto back = ReadBack(Write(b, params), true);
    EXPECT_FALSE(back->Aborting);
    EXPECT_EQ(back->Params.SAMPLESPERPIXEL, stored) << samples << " " << colourPixel;
  }
}

// The levels: the larger side halved (rounded up) until it fits a tile,
// each in tiles of 64 whose table points inside the data, each pixel the
// mean of the 2 x 2 above it.
TEST(FPX, ReducedLevelsHalveUntilOneTile) {
  TIEBitmap source;
  Fill(source, ie24RGB, 300, 70);
  TIOParamsVals params;
  const Bytes file = Write(source, params);
  const std::pair<int, int> levels[] = {{38, 9}, {75, 18}, {150, 35}, {300, 70}};
  for (int r = 0; r < 4; ++r) {
    char name[32];
    std::snprintf(name, sizeof name, "Resolution %04d", r);
    const Bytes header = StreamAt(file, {"Data Object Store 000001", name, "Subimage 0000 Header"});
    const Bytes data = StreamAt(file, {"Data Object Store 000001", name, "Subimage 0000 Data"});
    ASSERT_GE(header.size(), 28u + 36u);
    const uint8_t* h = &header[28];
    const auto [w, hh] = levels[r];
    EXPECT_EQ(IEGetLE32(h + 4), uint32_t(w)) << r;
    EXPECT_EQ(IEGetLE32(h + 8), uint32_t(hh)) << r;
    const uint32_t tiles = uint32_t((w + 63) / 64 * ((hh + 63) / 64));
    EXPECT_EQ(IEGetLE32(h + 12), tiles);
    EXPECT_EQ(IEGetLE32(h + 16), 64u);
    EXPECT_EQ(IEGetLE32(h + 20), 64u);
    uint64_t total = 0;
    for (uint32_t t = 0; t < tiles; ++t) {
      const uint8_t* e = h + IEGetLE32(h + 28) + 16 * t;
      EXPECT_EQ(IEGetLE32(e), total);
      total += IEGetLE32(e + 4);
    }
    EXPECT_EQ(total, uint64_t(w) * hh * 3);
    EXPECT_EQ(data.size(), 28 + total);
    if (r == 2) {  // 150 x 35: pixel (0, 0), red first, from the picture's 2 x 2 corner (blue first)
      for (int c = 0; c < 3; ++c) {
        const int sum = Tone(0, 0, 2 - c) + Tone(1, 0, 2 - c) + Tone(0, 1, 2 - c) + Tone(1, 1, 2 - c);
        EXPECT_EQ(data[28 + size_t(c)], (sum + 2) / 4) << c;
      }
    }
  }
  TMemoryStream s(file);
  TCompoundFile f;
  ASSERT_TRUE(f.Open(s));
  EXPECT_LT(f.FindPath({"Data Object Store 000001", "Resolution 0004"}), 0);
}

// Streams on both sides of the mini-stream limit, empty ones, and a file
// whose allocation table needs more sectors than the header lists.
TEST(CompoundFile, StreamsOfEverySizeReadBack) {
  TCompoundWriter w;
  const int storage = w.AddStorage(0, "Inner");
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000, size_t(8) << 20};
  std::vector<Bytes> written;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    Bytes b(sizes[i]);
    for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t(k * 31 + i + (k >> 12));
    written.push_back(b);
    w.AddStream(i % 2 ? storage : 0, "s" + std::to_string(i), b);
  }
  TMemoryStream out;
  ASSERT_TRUE(w.Write(out));
  EXPECT_GT(IEGetLE32(out.Bytes().data() + 72), 0u);  // table sectors listed beyond the header's 109
  TCompoundFile f;
  ASSERT_TRUE(f.Open(out));
  for (size_t i = 0; i < written.size(); ++i) {
    const int e = f.FindPath(i % 2 ? std::vector<std::string>{"INNER", "S" + std::to_string(i)}
                                   : std::vector<std::string>{"s" + std::to_string(i)});
    Bytes back;
    ASSERT_TRUE(f.ReadStream(e, back, UINT64_MAX)) << i;
    EXPECT_TRUE(back == written[i]) << i;
  }
  Bytes back;
  EXPECT_FALSE(f.ReadStream(f.Find(0, "s8"), back, 99999));  // over the limit asked
  EXPECT_EQ(f.Find(0, "s1x"), -1);
}

// Damaged files: truncated anywhere, chains that loop or leave the file,
// counts past the file; each is refused, never read out of bounds.
TEST(FPX, DamagedFilesAreRefused) {
  TIEBitmap source;
  Fill(source, ie24RGB, 200, 90);  // data streams in sectors, the rest in mini sectors
  TIOParamsVals params;
  const Bytes good = Write(source, params);
  const auto fatEntry = [&](const Bytes& f, uint32_t sector) {
    const uint32_t fatSector = IEGetLE32(&f[76]);
    return size_t(512) * (fatSector + 1) + 4 * sector;
  };
  std::vector<std::pair<std::string, std::function<void(Bytes&)>>> spoilers = {
      {"cut in the header", [](Bytes& f) { f.resize(300); }},
      {"cut in the data", [](Bytes& f) { f.resize(f.size() / 2); }},
      {"cut before the tables", [](Bytes& f) { f.resize(f.size() - 600); }},
      {"sector size 2^20", [](Bytes& f) { IEPutLE16(&f[30], 20); }},
      {"table sectors past the file", [](Bytes& f) { IEPutLE32(&f[44], 0x7FFFFFFF); }},
      {"first table sector past the file", [](Bytes& f) { IEPutLE32(&f[76], 0x00FFFFFF); }},
      {"directory past the file", [](Bytes& f) { IEPutLE32(&f[48], 0x00FFFFFF); }},
      {"a chain looping on itself", [&](Bytes& f) { IEPutLE32(&f[fatEntry(f, 0)], 0); }},
      {"a chain ending early", [&](Bytes& f) { IEPutLE32(&f[fatEntry(f, 0)], 0xFFFFFFFE); }},
      {"a chain leaving the file", [&](Bytes& f) { IEPutLE32(&f[fatEntry(f, 0)], 0x00FFFFFF); }},
      {"mini table count past the file", [](Bytes& f) { IEPutLE32(&f[64], 0x7FFFFFFF); }},
  };
  for (auto& [name, spoil] : spoilers) {
    Bytes bad = good;
    spoil(bad);
    EXPECT_TRUE(ReadBack(bad)->Aborting) << name;
  }
  // Bytes of the header and tables, and of the rest, changed in turn: refused or
  // read, never a crash (run under the sanitizers).
  for (size_t at = 0; at < good.size(); at += at < 1024 ? 5 : 509) {
    Bytes bad = good;
    bad[at] ^= 0xA5;
    const auto back = ReadBack(bad);
    if (!back->Aborting) {
      EXPECT_GT(back->Bitmap.GetWidth(), 0);
    }
  }
}

// A file written here again, with the tile table of its full-size level
// (the subimage header, whose entries start at byte 28 + 36) changed by edit.
Bytes WithTileTable(const Bytes& good, const std::function<void(uint8_t* entries)>& edit) {
  const std::string store = "Data Object Store 000001", contents = "\x05" "Image Contents", full = "Resolution 0001";
  Bytes header = StreamAt(good, {store, full, "Subimage 0000 Header"});
  edit(&header[28 + 36]);
  TCompoundWriter w;
  w.SetClassId(0, CompoundClassId("56616700-C154-11CE-8553-00AA00A1F95B"));
  const int s = w.AddStorage(0, store);
  w.AddStream(s, contents, StreamAt(good, {store, contents}));
  const int r = w.AddStorage(s, full);
  w.AddStream(r, "Subimage 0000 Header", header);
  w.AddStream(r, "Subimage 0000 Data", StreamAt(good, {store, full, "Subimage 0000 Data"}));
  TMemoryStream out;
  EXPECT_TRUE(w.Write(out));
  return out.Bytes();
}

// A tile of one colour (its channels in the table entry, no data of its
// own) fills its part of the picture; the other tiles stay as written.
TEST(FPX, OneColourTilesFillTheirPart) {
  for (const TIEPixelFormat format : {ie24RGB, ie8g}) {
    SCOPED_TRACE(std::to_string(format));
    TIEBitmap source;
    Fill(source, format, 100, 70);  // 2 x 2 tiles at full size, the last 36 x 6
    TIOParamsVals params;
    const auto back = ReadBack(WithTileTable(Write(source, params), [](uint8_t* entries) {
      uint8_t* entry = entries + 16 * 3;
      IEPutLE32(entry + 8, 1);
      entry[12] = 10, entry[13] = 20, entry[14] = 30;
    }));
    ASSERT_FALSE(back->Aborting);
    ASSERT_EQ(back->Bitmap.GetWidth(), 100);
    ASSERT_EQ(back->Bitmap.GetHeight(), 70);
    const TRGB colour = format == ie8g ? TRGB{10, 10, 10} : TRGB{30, 20, 10};
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(back->Bitmap.GetPixelAsRGB(x, y), x >= 64 && y >= 64 ? colour : source.GetPixelAsRGB(x, y))
            << x << "," << y;
  }
}

// Tiles whose table entries all point at the first tile's data would repeat
// it over the picture: the file is refused, and says why.
TEST(FPX, TilesSharingTheirDataAreRefused) {
  TIEBitmap source;
  Fill(source, ie24RGB, 100, 70);  // 2 x 2 tiles at full size
  TIOParamsVals params;
  const Bytes good = Write(source, params);
  const auto back = ReadBack(WithTileTable(good, [](uint8_t* entries) {
    for (int t = 1; t < 4; ++t) std::memcpy(entries + 16 * t, entries, 8);  // offset and size
  }));
  EXPECT_TRUE(back->Aborting);
  EXPECT_EQ(back->Params.LOAD_FAILREASON, "damaged: several tiles point at the same data");
  EXPECT_FALSE(ReadBack(good)->Aborting);
}

// ---- JPEG tiles

const std::string kStore = "Data Object Store 000001", kContents = "\x05" "Image Contents";

// A picture's tiles as PIL (libjpeg) encodes them (tests/data/fpxjpegtiles.py):
// the tables they share and each tile's abbreviated stream. Empty when PIL
// is missing.
struct TJPEGTiles {
  Bytes Tables;
  std::vector<Bytes> Tiles;
};

TJPEGTiles EncodeTiles(TIEBitmap& picture, const TempDir& dir, int quality, int subsampling, int tile = 64) {
  const bool gray = picture.GetPixelFormat() == ie8g;
  const int w = picture.GetWidth(), h = picture.GetHeight();
  std::string map = (gray ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB c = picture.GetPixelAsRGB(x, y);
      map += char(c.r);
      if (!gray) map += {char(c.g), char(c.b)};
    }
  std::ofstream(dir.File("picture.pnm"), std::ios::binary) << map;
  TJPEGTiles t;
  const std::string python = PythonWithPIL();
  if (python.empty()) return t;
  const std::string cmd = python + " '" + MORVANE_TEST_DATA + "/fpxjpegtiles.py' '" + dir.File("picture.pnm") + "' '" +
                          dir.File("") + "' " + std::to_string(quality) + " " + std::to_string(subsampling) + " " +
                          std::to_string(tile);
  const int count = std::atoi(RunOutput(cmd).c_str());
  t.Tables = ReadWholeFile<Bytes>(dir.File("tables.jpg"));
  for (int i = 0; i < count; ++i)
    t.Tiles.push_back(ReadWholeFile<Bytes>(dir.File("tile-" + std::to_string(i) + ".jpg")));
  return t;
}

// A property set stream with one blob property more.
Bytes WithBlob(const Bytes& set, uint32_t id, const Bytes& blob) {
  const uint32_t at = IEGetLE32(&set[44]), size = IEGetLE32(&set[at]), count = IEGetLE32(&set[at + 4]);
  Bytes section(8, 0);
  for (uint32_t i = 0; i < count; ++i) {  // each value 8 bytes further on
    const size_t pair = section.size();
    section.resize(pair + 8);
    IEPutLE32(&section[pair], IEGetLE32(&set[at + 8 + 8 * i]));
    IEPutLE32(&section[pair + 4], IEGetLE32(&set[at + 12 + 8 * i]) + 8);
  }
  section.resize(section.size() + 8);
  section.insert(section.end(), set.begin() + at + 8 + 8 * count, set.begin() + at + size);
  IEPutLE32(&section[8 + 8 * count], id);
  IEPutLE32(&section[12 + 8 * count], uint32_t(section.size()));
  section.resize(section.size() + 8);
  IEPutLE32(&section[section.size() - 8], 65);  // a blob
  IEPutLE32(&section[section.size() - 4], uint32_t(blob.size()));
  section.insert(section.end(), blob.begin(), blob.end());
  section.resize((section.size() + 3) / 4 * 4);
  IEPutLE32(&section[0], uint32_t(section.size()));
  IEPutLE32(&section[4], count + 1);
  Bytes out(set.begin(), set.begin() + at);
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

// A picture of smooth colours (or grays), which JPEG keeps well also with
// its chroma subsampled; no two tiles alike.
void FillSmooth(TIEBitmap& b, TIEPixelFormat format, int w, int h) {
  b.Allocate(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t r = uint8_t(x * 255 / w), g = uint8_t(y * 255 / h), bl = uint8_t(128 + (x - y) / 3);
      if (format == ie8g) b.GetScanline(y)[x] = uint8_t((r + g) / 2);
      else b.SetPixel_ie24RGB(x, y, TRGB{r, g, bl});
    }
}

// The resolutions our writer makes of a picture: the larger side halved
// until it fits a tile.
int LevelsOf(int width, int height) {
  int levels = 1;
  for (int side = std::max(width, height); side > 64; side = (side + 1) / 2) ++levels;
  return levels;
}

// Our file of the picture with its full resolution in the JPEG tiles given:
// each entry's subtype is {interleave 0, subsampling, conversion, tables}
// (the tables under that index in the image contents, where it is not 0).
Bytes WithJPEGTiles(const Bytes& ours, const TJPEGTiles& t, uint8_t subsampling, uint8_t conversion,
                    uint8_t tablesIndex, int levels) {
  const std::string full = "Resolution " + std::string(4 - std::to_string(levels - 1).size(), '0') +
                           std::to_string(levels - 1);
  Bytes header = StreamAt(ours, {kStore, full, "Subimage 0000 Header"});
  Bytes data = StreamAt(ours, {kStore, full, "Subimage 0000 Data"});
  data.resize(28);
  for (size_t i = 0; i < t.Tiles.size(); ++i) {
    uint8_t* entry = &header[28 + 36 + 16 * i];
    IEPutLE32(entry, uint32_t(data.size() - 28));
    IEPutLE32(entry + 4, uint32_t(t.Tiles[i].size()));
    IEPutLE32(entry + 8, 2);
    entry[12] = 0, entry[13] = subsampling, entry[14] = conversion, entry[15] = tablesIndex;
    data.insert(data.end(), t.Tiles[i].begin(), t.Tiles[i].end());
  }
  Bytes contents = StreamAt(ours, {kStore, kContents});
  contents = WithBlob(contents, 0x03000001 | 1 << 16, t.Tables);
  TCompoundWriter w;
  w.SetClassId(0, CompoundClassId("56616700-C154-11CE-8553-00AA00A1F95B"));
  const int s = w.AddStorage(0, kStore);
  w.AddStream(s, kContents, contents);
  const int r = w.AddStorage(s, full);
  w.AddStream(r, "Subimage 0000 Header", header);
  w.AddStream(r, "Subimage 0000 Data", data);
  TMemoryStream out;
  EXPECT_TRUE(w.Write(out));
  return out.Bytes();
}

// The largest difference of a sample between our picture and PIL's.
int MaxDifference(TIEBitmap& ours, const writerchecks::TPicture& theirs) {
  int worst = 0;
  for (int y = 0; y < ours.GetHeight(); ++y)
    for (int x = 0; x < ours.GetWidth(); ++x) {
      const TRGB c = ours.GetPixelAsRGB(x, y);
      const size_t i = size_t(y) * theirs.Width + x;
      worst = std::max({worst, std::abs(c.r - theirs.Sample(i, 0)), std::abs(c.g - theirs.Sample(i, 1)),
                        std::abs(c.b - theirs.Sample(i, 2))});
    }
  return worst;
}

// Files of JPEG tiles (the form most FlashPIX files in the world have) made
// by an independent encoder, PIL's libjpeg, with the tables the tiles share,
// in colour (YCbCr, with and without chroma subsampling) and in gray: ours
// reads them within a level of PIL's FlashPIX reader, and near the picture
// they were made of. PIL reads pictures of whole tiles only (it decodes an
// edge tile's 64 x 64 pixels into the clipped part, past its buffer): the
// edge tiles are checked against the picture.
TEST(FPX, JPEGTilesReadAsPILReadsThem) {
  if (PythonWithPIL().empty()) GTEST_SKIP() << "python3-pil missing: it encodes the tiles";
  if (!Succeeds(PythonWithPIL() + " -c 'import olefile'"))
    GTEST_SKIP() << "python3-olefile missing: PIL reads FlashPIX through it";
  struct TCase {
    const char* Name;
    TIEPixelFormat Format;
    int Width, Height;
    int Subsampling;     // PIL's
    uint8_t Subtype;     // the tile entry's
    uint8_t Conversion;  // YCbCr in the tiles
  };
  const TCase cases[] = {
      {"colour 4:2:0", ie24RGB, 192, 128, 2, 0x22, 1},
      {"colour 4:4:4", ie24RGB, 256, 64, 0, 0x11, 1},
      {"gray", ie8g, 128, 192, 0, 0x11, 0},
      {"colour at the edges", ie24RGB, 200, 130, 2, 0x22, 1},  // the last tiles 8 and 2 pixels wide and high
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TIEBitmap source;
    FillSmooth(source, c.Format, c.Width, c.Height);
    TIOParamsVals params;
    const TJPEGTiles tiles = EncodeTiles(source, dir, 90, c.Subsampling);
    const int across = (c.Width + 63) / 64, down = (c.Height + 63) / 64;
    ASSERT_EQ(tiles.Tiles.size(), size_t(across * down));
    const Bytes file =
        WithJPEGTiles(Write(source, params), tiles, c.Subtype, c.Conversion, 1, LevelsOf(c.Width, c.Height));
    const auto back = ReadBack(file);
    ASSERT_FALSE(back->Aborting);
    ASSERT_EQ(back->Bitmap.GetWidth(), c.Width);
    ASSERT_EQ(back->Bitmap.GetHeight(), c.Height);
    // Near the picture itself: the tiles' JPEG loss alone, in every row.
    EXPECT_EQ(writerchecks::Compare(back->Bitmap, source, {writerchecks::TAlphaKept::Exact, 38, 2}), "");
    if (c.Width % 64 || c.Height % 64) continue;
    std::ofstream(dir.File("tiles.fpx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const auto pil = writerchecks::ReadPictures(writerchecks::TReader::PIL, {dir.File("tiles.fpx")},
                                                {{c.Width, c.Height}}, dir.File(""));
    ASSERT_EQ(pil[0].Error, "");
    ASSERT_EQ(pil[0].Width, c.Width);
    EXPECT_LE(MaxDifference(back->Bitmap, pil[0]), 1);
  }
}

// JPEG tiles that give no tile fail the file: tables that are not there, a
// stream that is no JPEG, a JPEG larger than a tile (refused before it is
// decoded) or smaller than the tile's part of the picture.
TEST(FPX, JPEGTilesThatGiveNoTileAreRefused) {
  if (PythonWithPIL().empty()) GTEST_SKIP() << "python3-pil missing: it encodes the tiles";
  TempDir dir;
  TIEBitmap source;
  Fill(source, ie24RGB, 100, 70);
  TIOParamsVals params;
  const Bytes ours = Write(source, params);
  const TJPEGTiles tiles = EncodeTiles(source, dir, 80, 2);
  ASSERT_EQ(tiles.Tiles.size(), 4u);
  ASSERT_FALSE(ReadBack(WithJPEGTiles(ours, tiles, 0x22, 1, 1, 2))->Aborting);
  EXPECT_TRUE(ReadBack(WithJPEGTiles(ours, tiles, 0x22, 1, 2, 2))->Aborting) << "tables of index 2";
  EXPECT_TRUE(ReadBack(WithJPEGTiles(ours, tiles, 0x22, 1, 0, 2))->Aborting) << "no tables";
  TJPEGTiles spoilt = tiles;
  spoilt.Tiles[3] = Bytes(spoilt.Tiles[3].size(), 0x55);
  EXPECT_TRUE(ReadBack(WithJPEGTiles(ours, spoilt, 0x22, 1, 1, 2))->Aborting) << "no JPEG";
  for (const int side : {128, 32}) {  // the last tile holds 36 x 6 pixels of the picture
    TempDir other;
    spoilt.Tiles[3] = EncodeTiles(source, other, 80, 2, side).Tiles.at(0);
    EXPECT_TRUE(ReadBack(WithJPEGTiles(ours, spoilt, 0x22, 1, 1, 2))->Aborting) << "a tile of " << side;
  }
}

// A compound file of another class (an office document) is no FlashPIX image.
TEST(FPX, OtherCompoundFilesAreNotTaken) {
  TCompoundWriter w;
  w.AddStream(0, "WordDocument", Bytes(5000, 1));
  TMemoryStream out;
  ASSERT_TRUE(w.Write(out));
  EXPECT_FALSE(IsFPXStream(out));
  EXPECT_TRUE(ReadBack(out.Bytes())->Aborting);
}

}  // namespace

}  // namespace codecs_fpx_test
