// Photoshop reader and writer: every document form both ways, layers with
// their masks, resources, zlib and PackBits channels, damaged documents, and
// ImageMagick and psd-tools as oracles.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "../codecs_gifbmp_fixture.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/layers/ielayers.h"

namespace codecs_psd_test {

using namespace gifbmp_fixture;

namespace {

// ---- documents built by hand

void BE16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
void BE32(Bytes& b, uint32_t v) {
  BE16(b, v >> 16);
  BE16(b, v & 0xFFFF);
}
uint32_t GetBE32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint16_t GetBE16(const Bytes& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }

Bytes Header(int channels, int w, int h, int depth, int mode) {
  Bytes b = {'8', 'B', 'P', 'S'};
  BE16(b, 1);
  b.insert(b.end(), 6, 0);
  BE16(b, channels);
  BE32(b, h);
  BE32(b, w);
  BE16(b, depth);
  BE16(b, mode);
  return b;
}

// A document without resources or layers whose merged image is data (after
// the compression word).
Bytes Document(const Bytes& header, uint16_t compression, const Bytes& data, const Bytes& resources = {},
               const Bytes& layers = {}) {
  Bytes b = header;
  BE32(b, 0);
  BE32(b, static_cast<uint32_t>(resources.size()));
  b.insert(b.end(), resources.begin(), resources.end());
  BE32(b, static_cast<uint32_t>(layers.size()));
  b.insert(b.end(), layers.begin(), layers.end());
  BE16(b, compression);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct TRead {
  TIOParamsVals Params;
  TProgress Progress;
  TIEBitmap Bitmap;
  TIEPSDLayerList Layers;
  explicit TRead(const Bytes& file, bool loadLayers = false, bool native = true) {
    Params.ISNATIVEPIXELFORMAT = native;
    TMemoryStream s(file);
    ReadPSDStream(s, &Bitmap, Params, Progress.Record, loadLayers, &Layers);
  }
};

Bytes Write(TIEBitmap& merged, const std::vector<TIELayer*>& layers = {}, TIOParamsVals* params = nullptr) {
  TIOParamsVals own;
  TProgress progress;
  TMemoryStream s;
  WritePSDStream(s, params ? *params : own, progress.Record, merged, layers);
  EXPECT_FALSE(progress.Aborting);
  return StreamBytes(s);
}

// Every sample of two bitmaps of one format, and their alpha channels.
void ExpectSame(TIEBitmap& a, TIEBitmap& b) {
  ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat());
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  const size_t rowBytes = static_cast<size_t>((int64_t{a.GetWidth()} * a.GetBitCount() + 7) / 8);
  for (int y = 0; y < a.GetHeight(); ++y)
    EXPECT_EQ(0, std::memcmp(a.GetScanline(y), b.GetScanline(y), rowBytes)) << "row " << y;
  ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
  if (a.HasAlphaChannel()) ExpectSame(*a.GetAlphaChannel(), *b.GetAlphaChannel());
}

// A bitmap of the format with varied samples, from a colour pattern.
// spread: both bytes of 16-bit samples vary; else they are 8-bit values x 257.
std::unique_ptr<TIEBitmap> Pattern(TIEPixelFormat format, int w, int h, bool alpha, bool spread = true) {
  auto b = std::make_unique<TIEBitmap>();
  FillRGB(*b, w, h, [](int x, int y) { return TRGB{uint8_t(x * 37 + y), uint8_t(y * 53), uint8_t(x * y * 11 + 7)}; });
  b->SetPixelFormat(format);
  if (format == ie16g || format == ieRGB48) {
    // Both bytes of every word differ.
    for (int y = 0; y < h; ++y) {
      auto* words = reinterpret_cast<uint16_t*>(b->GetScanline(y));
      const int n = w * (format == ie16g ? 1 : 3);
      for (int i = 0; i < n; ++i)
        words[i] = spread ? static_cast<uint16_t>(words[i] ^ (i * 97 + y * 13)) : static_cast<uint16_t>((words[i] >> 8) * 257);
    }
  }
  if (format == ie32RGB)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->GetScanline(y)[x * 4 + 3] = 0;
  if (alpha)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->GetAlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(x * 40 + y * 3);
  return b;
}

}  // namespace

// ---- header and content test

TEST(PSDCodec, ContentTestAndHeaderFailures) {
  const Bytes good = Document(Header(3, 1, 1, 8, 3), 0, {1, 2, 3});
  TMemoryStream s(good);
  s.Position(0);
  EXPECT_TRUE(IsPSDStream(s));
  EXPECT_EQ(s.Position(), 0);
  for (auto bad : {Header(0, 1, 1, 8, 3), Header(25, 1, 1, 8, 3), Header(3, 1, 1, 0, 3), Header(3, 1, 1, 17, 3),
                   Header(3, 1, 1, 8, 10)}) {
    TMemoryStream t(bad);
    EXPECT_FALSE(IsPSDStream(t));
    TRead r(bad);
    EXPECT_TRUE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.WIDTH, 0);  // nothing taken from a header that fails
  }
}

// ---- every form both ways

TEST(PSDCodec, EveryPixelFormatRoundTrips) {
  struct Case {
    TIEPixelFormat Format;
    bool Alpha;
    int Channels, Depth, Mode;
  };
  const Case cases[] = {
      {ie1g, false, 1, 1, 0},     {ie8p, false, 1, 8, 2},       {ie8g, false, 1, 8, 1},  {ie8g, true, 2, 8, 1},
      {ie16g, false, 1, 16, 1},   {ie16g, true, 2, 16, 1},      {ie24RGB, false, 3, 8, 3}, {ie24RGB, true, 4, 8, 3},
      {ieRGB48, false, 3, 16, 3}, {ieRGB48, true, 4, 16, 3},    {ieCMYK, false, 4, 8, 4}, {ieCMYK, true, 5, 8, 4},
      {ieCIELab, false, 3, 8, 9}, {ieCIELab, true, 4, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + (c.Alpha ? " with alpha" : ""));
    auto image = Pattern(c.Format, 13, 5, c.Alpha);
    const Bytes file = Write(*image);
    EXPECT_EQ(GetBE16(file, 12), c.Channels);
    EXPECT_EQ(GetBE16(file, 22), c.Depth);
    EXPECT_EQ(GetBE16(file, 24), c.Mode);
    TRead r(file);
    ASSERT_FALSE(r.Progress.Aborting);
    ExpectSame(*image, r.Bitmap);
    EXPECT_EQ(r.Params.BITSPERSAMPLE, c.Depth);
    EXPECT_EQ(r.Params.SAMPLESPERPIXEL, c.Channels);
  }
}

TEST(PSDCodec, ThirtyTwoBitRGBWritesRedGreenBlue) {
  auto image = Pattern(ie32RGB, 4, 3, false);
  TRead r(Write(*image));
  ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(BitmapRGB(r.Bitmap), BitmapRGB(*image));
  EXPECT_EQ(r.Params.SAMPLESPERPIXEL, 3);  // the fourth byte is not a channel
}

TEST(PSDCodec, WithoutNativeFormatEverythingButBilevelBecomesRGB) {
  for (TIEPixelFormat f : {ie8g, ie16g, ieRGB48, ieCMYK, ie8p}) {
    auto image = Pattern(f, 6, 4, f != ie8p);
    TRead r(Write(*image), false, false);
    EXPECT_EQ(r.Bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(r.Bitmap.HasAlphaChannel(), f != ie8p);
  }
  auto bilevel = Pattern(ie1g, 9, 2, false);
  EXPECT_EQ(TRead(Write(*bilevel), false, false).Bitmap.GetPixelFormat(), ie1g);
}

// ---- resources

TEST(PSDCodec, ResourcesAreEvenAndTheTransparentIndexOnlyWhenThereIsOne) {
  auto palette = Pattern(ie8p, 8, 4, false);
  TIOParamsVals params;
  params.DPIX = 150;
  params.DPIY = 72;
  params.XMP_INFO = "<x:xmpmeta/>";  // odd length: a pad byte follows
  const Bytes plain = Write(*palette, {}, &params);
  EXPECT_EQ(GetBE32(plain, 26), 768u);
  const size_t resources = 26 + 4 + 768;
  const uint32_t length = GetBE32(plain, resources);
  EXPECT_EQ(length % 2, 0u);
  std::vector<int> ids;
  for (size_t at = resources + 4; at < resources + 4 + length; ) {
    EXPECT_EQ(at % 2, 0u);
    ASSERT_EQ(std::string(plain.begin() + at, plain.begin() + at + 4), "8BIM");
    ids.push_back(GetBE16(plain, at + 4));
    const uint32_t size = GetBE32(plain, at + 8);
    at += 12 + size + (size & 1);
  }
  EXPECT_EQ(ids, (std::vector<int>{1005, 1060}));
  TRead r(plain);
  EXPECT_EQ(r.Params.DPIX, 150);
  EXPECT_EQ(r.Params.DPIY, 72);
  EXPECT_EQ(r.Params.XMP_INFO, "<x:xmpmeta/>");
  EXPECT_FALSE(r.Bitmap.HasAlphaChannel());  // no index 255 made transparent
  // Pixels of index 3, and only they, transparent: resource 1047 with 3.
  palette->GetAlphaChannel()->Fill(255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      if (palette->GetPixel_ie8(x, y) == palette->GetPixel_ie8(1, 1)) palette->GetAlphaChannel()->SetPixel_ie8(x, y, 0);
  TRead t(Write(*palette));
  ASSERT_TRUE(t.Bitmap.HasAlphaChannel());
  ExpectSame(*palette->GetAlphaChannel(), *t.Bitmap.GetAlphaChannel());
  // No layer section: four zero bytes before the merged image.
  const size_t layers = resources + 4 + length;
  EXPECT_EQ(GetBE32(plain, layers), 0u);
  EXPECT_EQ(GetBE16(plain, layers + 4), 1);  // PackBits
}

TEST(PSDCodec, WithoutResolutionTheReaderSays96) {
  TRead r(Document(Header(1, 2, 1, 8, 1), 0, {5, 6}));
  ASSERT_FALSE(r.Progress.Aborting);
  EXPECT_EQ(r.Params.DPIX, 96);
  EXPECT_EQ(r.Bitmap.GetPixel_ie8(1, 0), 6);
}

TEST(PSDCodec, ResourceNamesAndOddSizesAreSkipped) {
  Bytes res;
  for (const char* sig : {"8BIM"}) res.insert(res.end(), sig, sig + 4);
  BE16(res, 2000);  // a path with a name
  res.insert(res.end(), {4, 'P', 'a', 't', 'h', 0});
  BE32(res, 3);
  res.insert(res.end(), {1, 2, 3, 0});
  res.insert(res.end(), {'8', 'B', 'I', 'M'});
  BE16(res, 1047);
  BE16(res, 0);
  BE32(res, 2);
  BE16(res, 1);
  Bytes doc = Header(1, 3, 1, 8, 2);
  BE32(doc, 768);
  for (int i = 0; i < 768; ++i) doc.push_back(uint8_t(i));
  BE32(doc, static_cast<uint32_t>(res.size()));
  doc.insert(doc.end(), res.begin(), res.end());
  BE32(doc, 0);
  BE16(doc, 0);
  doc.insert(doc.end(), {0, 1, 2});
  TRead r(doc);
  ASSERT_FALSE(r.Progress.Aborting);
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  EXPECT_EQ(r.Bitmap.GetAlphaChannel()->GetPixel_ie8(1, 0), 0);
  EXPECT_EQ(r.Bitmap.GetAlphaChannel()->GetPixel_ie8(2, 0), 255);
  EXPECT_EQ(r.Bitmap.GetPaletteColor(2), (TRGB{2, 2, 2}));  // blue, green, red from the three tables
}

TEST(PSDCodec, ThumbnailResourceRoundTripsAndGetThumbnailTakesIt) {
  auto image = Pattern(ie24RGB, 40, 30, false);
  TIOParamsVals params;
  params.EXIF_THUMBNAIL = Pattern(ie24RGB, 16, 12, false);
  const Bytes file = Write(*image, {}, &params);
  TRead r(file);
  ASSERT_TRUE(r.Params.EXIF_THUMBNAIL);
  EXPECT_EQ(r.Params.EXIF_THUMBNAIL->GetWidth(), 16);
  EXPECT_EQ(r.Bitmap.GetWidth(), 40);
  TIOParamsVals p;
  p.GETTHUMBNAIL = true;
  TProgress progress;
  TIEBitmap bitmap;
  TMemoryStream s(file);
  ReadPSDStream(s, &bitmap, p, progress.Record, false, nullptr);
  EXPECT_EQ(bitmap.GetWidth(), 16);
  EXPECT_EQ(bitmap.GetHeight(), 12);
}

// ---- channel codings

TEST(PSDCodec, PackBitsRowsTake128AsARepeat) {
  // Rows of 4 bytes: a literal of 4; a run of 2 (255) and a literal of 2; 128 repeats 129 times, cut to the row.
  Bytes data;
  BE16(data, 5);
  BE16(data, 5);
  BE16(data, 2);
  data.insert(data.end(), {3, 1, 2, 3, 4, 255, 9, 1, 7, 8, 128, 6});
  TRead r(Document(Header(1, 4, 3, 8, 1), 1, data));
  ASSERT_FALSE(r.Progress.Aborting);
  EXPECT_EQ(Bytes(r.Bitmap.GetScanline(0), r.Bitmap.GetScanline(0) + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(r.Bitmap.GetScanline(1), r.Bitmap.GetScanline(1) + 4), (Bytes{9, 9, 7, 8}));
  EXPECT_EQ(Bytes(r.Bitmap.GetScanline(2), r.Bitmap.GetScanline(2) + 4), (Bytes{6, 6, 6, 6}));
}

TEST(PSDCodec, ZipChannelsWithAndWithoutPrediction) {
  // Two 16-bit gray rows of three samples and a layer channel after them.
  const uint16_t samples[6] = {1000, 1010, 990, 50000, 0, 65535};
  for (int compression : {2, 3}) {
    SCOPED_TRACE(compression);
    Bytes raw;
    for (int r = 0; r < 2; ++r)
      for (int x = 0; x < 3; ++x) {
        uint16_t v = samples[r * 3 + x];
        if (compression == 3 && x > 0) v = static_cast<uint16_t>(v - samples[r * 3 + x - 1]);
        BE16(raw, v);
      }
    Bytes packed(compressBound(raw.size()));
    uLongf n = packed.size();
    ASSERT_EQ(compress(packed.data(), &n, raw.data(), raw.size()), Z_OK);
    packed.resize(n);
    // One layer of the same pixels (channel 0 by zlib, then a raw transparency) and the merged image by zlib.
    Bytes info;
    BE16(info, 1);
    for (uint32_t v : {0u, 0u, 2u, 3u}) BE32(info, v);
    BE16(info, 2);
    BE16(info, 0);
    BE32(info, static_cast<uint32_t>(packed.size() + 2));
    BE16(info, 0xFFFF);
    BE32(info, 2 + 12);
    info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 200, 0, 0, 0});
    BE32(info, 12);
    BE32(info, 0);
    BE32(info, 0);
    info.insert(info.end(), {3, 'a', 'b', 'c'});
    BE16(info, static_cast<uint32_t>(compression));
    info.insert(info.end(), packed.begin(), packed.end());
    BE16(info, 0);
    for (int i = 0; i < 12; ++i) info.push_back(uint8_t(i * 20));
    Bytes layers;
    BE32(layers, static_cast<uint32_t>(info.size()));
    layers.insert(layers.end(), info.begin(), info.end());
    BE32(layers, 0);
    TRead r(Document(Header(1, 3, 2, 16, 1), static_cast<uint16_t>(compression), packed, {}, layers), false);
    ASSERT_FALSE(r.Progress.Aborting);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), ie16g);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.Bitmap.GetPixel_ie16g(i % 3, i / 3), samples[i]);
    ASSERT_EQ(r.Layers.size(), 1u);  // an only layer is read with layers off
    TIELayer& l = *r.Layers[0];
    EXPECT_EQ(l.Name, "abc");
    EXPECT_EQ(l.Transparency, 200);
    ASSERT_EQ(l.Bitmap->GetPixelFormat(), ie16g);
    EXPECT_EQ(l.Bitmap->GetPixel_ie16g(2, 1), 65535);
    EXPECT_EQ(l.Bitmap->GetAlphaChannel()->GetPixel_ie8(1, 1), 160);  // the high byte of the sample at bytes 8 and 9
  }
}

// ---- layers

namespace {

struct TLayerSpec {
  int X, Y, W, H, Transparency;
  bool Visible;
  const char* Name;
};

std::unique_ptr<TIELayer> MakeLayer(const TLayerSpec& s, TIEPixelFormat format, bool spread = true) {
  auto l = std::make_unique<TIELayer>(nullptr, false, nullptr);
  auto b = Pattern(format, s.W, s.H, true, spread);
  l->Bitmap->Assign(b.get());
  l->PosX = s.X;
  l->PosY = s.Y;
  l->Transparency = s.Transparency;
  l->Visible = s.Visible;
  l->Name = s.Name;
  return l;
}

}  // namespace

TEST(PSDCodec, LayersWithMasksRoundTripAndTheCallersLayersStay) {
  for (TIEPixelFormat format : {ie24RGB, ieRGB48, ie8g}) {
    SCOPED_TRACE(format);
    const TLayerSpec specs[] = {{0, 0, 12, 8, 255, true, "Background"},
                                {3, -2, 5, 4, 128, false, "second"},
                                {-1, 4, 7, 3, 10, true, "third layer"}};
    TIEPSDLayerList owned;
    for (const TLayerSpec& s : specs) owned.push_back(MakeLayer(s, format));
    auto mask = std::make_unique<TIELayer>(nullptr, false, nullptr);
    mask->IsMask = true;
    mask->Bitmap->Allocate(4, 2, ie8g);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) mask->Bitmap->SetPixel_ie8(x, y, uint8_t(x * 60 + y));
    mask->PosX = 2;
    mask->PosY = 1;
    owned.insert(owned.begin() + 2, std::move(mask));
    // A layer shown at another size than its bitmap's is written at that size.
    owned[3]->Width = 14;
    owned[3]->Height = 6;
    std::vector<TIELayer*> list;
    for (auto& l : owned) list.push_back(l.get());
    auto merged = Pattern(format, 12, 8, false);
    const Bytes file = Write(*merged, list);
    EXPECT_EQ(owned[0]->Bitmap->GetWidth(), 12);
    EXPECT_EQ(owned[3]->Bitmap->GetWidth(), 7);  // the caller's layer keeps its bitmap

    TRead r(file, true);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_TRUE(r.Bitmap.IsEmpty());  // layers read: no merged image
    ASSERT_EQ(r.Layers.size(), 4u);
    for (int i : {0, 1, 3}) {
      const TLayerSpec& s = specs[i == 3 ? 2 : i];
      TIELayer& l = *r.Layers[static_cast<size_t>(i)];
      EXPECT_EQ(l.Name, s.Name);
      EXPECT_EQ(l.PosX, s.X);
      EXPECT_EQ(l.PosY, s.Y);
      EXPECT_EQ(l.Transparency, s.Transparency);
      EXPECT_EQ(l.Visible, s.Visible);
      EXPECT_FALSE(l.IsMask);
      if (i < 3) ExpectSame(*owned[static_cast<size_t>(i)]->Bitmap, *l.Bitmap);
    }
    EXPECT_EQ(r.Layers[3]->Bitmap->GetWidth(), 14);
    EXPECT_EQ(r.Layers[3]->Bitmap->GetHeight(), 6);
    TIELayer& m = *r.Layers[2];
    EXPECT_TRUE(m.IsMask);
    EXPECT_FALSE(m.Visible);
    EXPECT_EQ(m.PosX, 2);
    EXPECT_EQ(m.PosY, 1);
    ExpectSame(*owned[2]->Bitmap, *m.Bitmap);

    // With layers off, the merged image only.
    TRead merged2(file, false);
    EXPECT_TRUE(merged2.Layers.empty());
    ExpectSame(*merged, merged2.Bitmap);
  }
}

// Every written layer carries its transparency (-1), bitmap documents'
// too, and its user mask at the document's depth (psd-tools, like
// Photoshop, reads a 16-bit document's masks as 16-bit samples); psd-tools
// reads the layer's alpha and mask as written, and so does our reader.
TEST(PSDCodec, LayerTransparencyAndMasksAtEveryDepth) {
  const bool psdTools = ReadBackByOutsideTools() && Succeeds("/usr/bin/python3 -c 'import psd_tools, numpy'");
  TempDir dir;
  for (TIEPixelFormat format : {ie1g, ie8g, ie24RGB, ieRGB48}) {
    SCOPED_TRACE(format);
    // psd-tools takes 1-bit rows as width / 8 bytes rounded down: a width of 8.
    auto layer = MakeLayer({1, 2, 8, 5, 255, true, "layer"}, format, false);
    TIEBitmap& alpha = *layer->Bitmap->GetAlphaChannel();
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) alpha.SetPixel_ie8(x, y, (x + y) % 3 ? 255 : 0);  // binary: a bit holds it
    auto mask = std::make_unique<TIELayer>(nullptr, false, nullptr);
    mask->IsMask = true;
    mask->Bitmap->Allocate(6, 3, ie8g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) mask->Bitmap->SetPixel_ie8(x, y, (x + 2 * y) % 4 ? 255 : 0);
    mask->PosX = 3;
    mask->PosY = 1;
    std::vector<TIELayer*> list = {layer.get(), mask.get()};
    auto merged = Pattern(format, 12, 8, false, false);
    const Bytes file = Write(*merged, list);

    TRead r(file, true);
    ASSERT_FALSE(r.Progress.Aborting);
    ASSERT_EQ(r.Layers.size(), 2u);
    ExpectSame(*mask->Bitmap, *r.Layers[1]->Bitmap);
    if (format != ie1g) ExpectSame(*layer->Bitmap->GetAlphaChannel(), *r.Layers[0]->Bitmap->GetAlphaChannel());
    if (!psdTools) continue;
    const std::string psd = dir.File("layers.psd"), script = dir.File("read.py");
    WriteBytes(psd, file);
    std::ofstream(script) << "import sys\nfrom psd_tools import PSDImage\np = PSDImage.open(sys.argv[1])\n"
                             "l = p[0]\nr = l._record\n"
                             "print([int(c.id) for c in r.channel_info])\n"
                             "print(l.topil(-1).convert('L').tobytes().hex())\n"
                             "print(l.mask.topil().convert('L').tobytes().hex())\n";
    std::string hexAlpha, hexMask;
    char buf[3];
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) std::snprintf(buf, sizeof buf, "%02x", alpha.GetPixel_ie8(x, y)), hexAlpha += buf;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) std::snprintf(buf, sizeof buf, "%02x", mask->Bitmap->GetPixel_ie8(x, y)), hexMask += buf;
    const std::string ids = format == ie1g || format == ie8g ? "[-1, 0, -2]" : "[-1, 0, 1, 2, -2]";
    EXPECT_EQ(RunOutput("/usr/bin/python3 '" + script + "' '" + psd + "' 2>&1"), ids + "\n" + hexAlpha + "\n" + hexMask + "\n");
  }
}

TEST(PSDCodec, LayersOfAnIndexedDocumentTakeItsPalette) {
  auto merged = Pattern(ie8p, 6, 5, false);
  auto layer = std::make_unique<TIELayer>(nullptr, false, nullptr);
  layer->Bitmap->Assign(merged.get());
  layer->Bitmap->SetPixelFormat(ie24RGB);  // the palette's colours, in another order
  for (int y = 0; y < 5; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(layer->Bitmap->GetScanline(y));
    std::reverse(row, row + 6);
  }
  TRead r(Write(*merged, {layer.get()}), true);
  ASSERT_EQ(r.Layers.size(), 1u);
  ASSERT_EQ(r.Layers[0]->Bitmap->GetPixelFormat(), ie8p);
  EXPECT_EQ(BitmapRGB(*r.Layers[0]->Bitmap), BitmapRGB(*layer->Bitmap));
}

TEST(PSDCodec, EmptyLayersAreDroppedAndANegativeCountIsItsSize) {
  TIEPSDLayerList owned;
  owned.push_back(MakeLayer({0, 0, 3, 2, 255, true, "a"}, ie24RGB));
  owned.push_back(MakeLayer({1, 1, 2, 1, 255, true, "b"}, ie24RGB));
  std::vector<TIELayer*> list{owned[0].get(), owned[1].get()};
  auto merged = Pattern(ie24RGB, 3, 2, true);
  Bytes file = Write(*merged, list);
  // The count is negative: the merged image has transparency.
  const size_t resources = 26 + 4;
  const size_t layers = resources + 4 + GetBE32(file, resources);
  EXPECT_EQ(GetBE16(file, layers + 8), 0xFFFE);
  // Layer b made empty: its bottom equals its top.
  const size_t second = layers + 10 + (16 + 2 + 6 * 4 + 12 + 4 + 4 + 4 + 4);  // first record, name "a" padded to 4
  ASSERT_EQ(GetBE32(file, second), 1u);
  file[second + 8 + 3] = 1;
  TRead r(file, true);
  ASSERT_FALSE(r.Progress.Aborting);
  ASSERT_EQ(r.Layers.size(), 1u);
  EXPECT_EQ(r.Layers[0]->Name, "a");
}

// ---- damaged documents

// A document cut short fails, and says it ends early, unless the cut falls
// inside its merged picture after a row of it: that keeps the rows it
// holds, and says so. Damaged bytes read or fail, never more.
TEST(PSDCodec, CutAndDamagedDocumentsFailOrSayWhatTheyKept) {
  TIEPSDLayerList owned;
  owned.push_back(MakeLayer({0, 0, 9, 7, 255, true, "a"}, ie24RGB));
  owned.push_back(MakeLayer({2, 1, 4, 3, 90, true, "b"}, ie24RGB));
  std::vector<TIELayer*> list{owned[0].get(), owned[1].get()};
  auto merged = Pattern(ie24RGB, 9, 7, false);
  TIOParamsVals params;
  params.XMP_INFO = "xmp";
  const Bytes file = Write(*merged, list, &params);
  TRead whole(file, false);
  ASSERT_FALSE(whole.Progress.Aborting);
  int kept = 0;
  for (size_t n = 0; n < file.size(); n += n < 64 ? 1 : 5) {
    SCOPED_TRACE(n);
    Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
    TRead r(cut, false);
    if (r.Progress.Aborting) {
      if (n >= 26) {
        EXPECT_EQ(r.Params.LOAD_FAILREASON, "damaged: the file ends before its picture data");
      }
      continue;
    }
    // Kept: the rows of the merged picture's first channel (red) that were
    // read are the whole file's, the others blank; the first row was read.
    ++kept;
    EXPECT_EQ(r.Params.LOAD_DAMAGE,
              "the file ends before its picture does; the picture is kept as far as it was read, the rest is blank");
    for (int y = 0; y < 7; ++y) {
      bool same = true, blank = true;
      for (int x = 0; x < 9; ++x) {
        same = same && r.Bitmap.GetPixelAsRGB(x, y).r == whole.Bitmap.GetPixelAsRGB(x, y).r;
        blank = blank && r.Bitmap.GetPixelAsRGB(x, y).r == 0;
      }
      EXPECT_TRUE(same || (blank && y > 0)) << "row " << y;
    }
  }
  EXPECT_GT(kept, 0);
  // Sizes far beyond the data.
  TRead huge(Document(Header(3, 30000, 30000, 8, 3), 0, Bytes(100, 1)));
  EXPECT_TRUE(huge.Progress.Aborting);
  EXPECT_TRUE(huge.Bitmap.IsEmpty());
  // Bytes changed here and there: read or abort, never more.
  for (size_t i = 26; i < file.size(); i += 17) {
    Bytes bad = file;
    bad[i] ^= 0xA5;
    TRead r(bad, true);
    for (auto& l : r.Layers) EXPECT_FALSE(l->Bitmap->IsEmpty());
  }
}

// ---- oracles

namespace {

// The pixels of ImageMagick's reading of an image as 8-bit samples (rgba or cmyka).
Bytes Magick(const std::string& source, const std::string& layout = "rgba") {
  const std::string out = RunOutput("convert '" + source + "' -depth 8 " + layout + ":-");
  return Bytes(out.begin(), out.end());
}

// The largest difference of two sample lists (1000 when their sizes differ).
int MaxDiff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// An ieCMYK image as ink amounts with alpha, as ImageMagick's cmyka gives them.
Bytes InkAndAlpha(TIEBitmap& b) {
  Bytes out;
  TIEBitmap* alpha = b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TCMYK c = b.GetPixel_ieCMYK(x, y);
      out.insert(out.end(), {uint8_t(255 - c.c), uint8_t(255 - c.m), uint8_t(255 - c.y), uint8_t(255 - c.k),
                             alpha ? alpha->GetPixel_ie8(x, y) : uint8_t{255}});
    }
  return out;
}

}  // namespace

// Documents ImageMagick writes: the merged image and every layer as it reads them.
TEST(PSDCodec, ReadsImageMagicksDocuments) {
  if (!HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  TempDir dir;
  const std::string a = dir.File("a.png"), b = dir.File("b.png"), c = dir.File("c.png");
  ASSERT_TRUE(Succeeds("convert -size 9x7 gradient:red-blue '" + a + "'"));
  ASSERT_TRUE(Succeeds("convert -size 9x7 plasma:fractal -seed 4 -alpha set -channel A -fx 'i/w' +channel '" + b + "'"));
  ASSERT_TRUE(Succeeds("convert -size 9x7 gradient:yellow-green -alpha set -channel A -evaluate set 60% +channel '" + c +
                       "'"));
  // Bits: 16 when ImageMagick's 8-bit rendering rounds where this reader takes the high byte.
  struct Case {
    const char* Options;
    bool CMYK, Alpha;
    int Tolerance;
  };
  const Case cases[] = {
      {"-type TrueColorAlpha -depth 8", false, true, 0},
      {"-type TrueColorAlpha -depth 16", false, true, 1},
      {"-type TrueColorAlpha -depth 8 -compress RLE", false, true, 0},
      {"-type TrueColor -depth 8", false, false, 0},
      {"-type GrayscaleAlpha -depth 8", false, true, 0},
      {"-type Grayscale -depth 16", false, false, 1},
      {"-colorspace CMYK -depth 8", true, false, 0},
      {"-colorspace CMYK -type ColorSeparationAlpha -depth 8", true, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Options);
    const std::string psd = dir.File("out.psd");
    ASSERT_TRUE(Succeeds("convert '" + a + "' '" + b + "' '" + c + "' " + k.Options + " -adjoin '" + psd + "'"));
    // CMYK is compared as ink (the library converts it to RGB through a press profile).
    TRead r(ReadBytes(psd), true, k.CMYK);
    ASSERT_FALSE(r.Progress.Aborting);
    ASSERT_EQ(r.Layers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      TIEBitmap& l = *r.Layers[static_cast<size_t>(i)]->Bitmap;
      const std::string page = psd + "[" + std::to_string(i + 1) + "]";
      if (k.CMYK) EXPECT_LE(MaxDiff(InkAndAlpha(l), Magick(page, "cmyka")), k.Tolerance);
      else EXPECT_LE(MaxDiff(BitmapRGBA(l), Magick(page)), k.Tolerance);
    }
    // ImageMagick un-mattes a transparent merged image from white.
    if (k.Alpha) continue;
    TRead m(ReadBytes(psd), false, k.CMYK);
    ASSERT_FALSE(m.Progress.Aborting);
    if (k.CMYK) EXPECT_LE(MaxDiff(InkAndAlpha(m.Bitmap), Magick(psd + "[0]", "cmyka")), k.Tolerance);
    else EXPECT_LE(MaxDiff(BitmapRGBA(m.Bitmap), Magick(psd + "[0]")), k.Tolerance);
  }
}

// Documents written here, read by ImageMagick and by psd-tools: layer count,
// names, offsets, opacity, visibility and pixels.
TEST(PSDCodec, OurDocumentsOpenInImageMagickAndPsdTools) {
  const bool magick = ReadBackByOutsideTools() && HaveTool("convert");
  const bool psdTools = ReadBackByOutsideTools() && Succeeds("/usr/bin/python3 -c 'import psd_tools, numpy'");
  if (ReadBackByOutsideTools() && !magick && !psdTools) GTEST_SKIP() << "no ImageMagick and no psd-tools";
  TempDir dir;
  for (TIEPixelFormat format : {ie24RGB, ieRGB48}) {
    SCOPED_TRACE(format);
    const TLayerSpec specs[] = {{0, 0, 10, 6, 255, true, "Background"},
                                {2, 1, 5, 4, 128, true, "Middle"},
                                {6, 3, 3, 2, 200, false, "Top"}};
    TIEPSDLayerList owned;
    for (const TLayerSpec& s : specs) owned.push_back(MakeLayer(s, format, false));
    std::vector<TIELayer*> list;
    for (auto& l : owned) list.push_back(l.get());
    auto merged = Pattern(format, 10, 6, false, false);
    const std::string psd = dir.File("ours.psd");
    WriteBytes(psd, Write(*merged, list));
    if (magick) {
      EXPECT_EQ(Magick(psd + "[0]"), BitmapRGBA(*merged));
      for (int i = 0; i < 3; ++i) {
        const std::string page = psd + "[" + std::to_string(i + 1) + "]";
        // ImageMagick multiplies a layer's alpha by its opacity.
        Bytes expected = BitmapRGBA(*owned[static_cast<size_t>(i)]->Bitmap);
        for (size_t j = 3; j < expected.size(); j += 4) expected[j] = uint8_t(expected[j] * specs[i].Transparency / 255.0 + 0.5);
        EXPECT_LE(MaxDiff(Magick(page), expected), 1) << i;
        EXPECT_EQ(RunOutput("identify -format '%X%Y %[label]' '" + page + "'"),
                  "+" + std::to_string(specs[i].X) + "+" + std::to_string(specs[i].Y) + " " + specs[i].Name);
      }
      // Written again by ImageMagick, the document reads back here.
      const std::string again = dir.File("again.psd");
      ASSERT_TRUE(Succeeds("convert '" + psd + "' '" + again + "'"));
      TRead r(ReadBytes(again), true);
      ASSERT_FALSE(r.Progress.Aborting);
      ASSERT_EQ(r.Layers.size(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TIELayer& l = *r.Layers[i];
        EXPECT_EQ(l.Name, specs[i].Name);
        EXPECT_EQ(l.PosX, specs[i].X);
        EXPECT_EQ(l.PosY, specs[i].Y);
        EXPECT_EQ(l.Transparency, specs[i].Transparency);  // ImageMagick writes every layer visible
        EXPECT_LE(MaxDiff(BitmapRGB(*l.Bitmap), BitmapRGB(*owned[i]->Bitmap)), 0);
      }
    }
    if (psdTools) {
      const std::string script = dir.File("read.py");
      std::ofstream(script) << "import sys\nfrom psd_tools import PSDImage\np = PSDImage.open(sys.argv[1])\n"
                               "print(len(p), p.width, p.height)\n"
                               "for l in p:\n"
                               "    im = l.topil().convert('RGBA')\n"
                               "    print(l.name, l.left, l.top, l.width, l.height, l.opacity, l.visible, "
                               "im.tobytes().hex())\n";
      std::string expected = "3 10 6\n";
      for (int i = 0; i < 3; ++i) {
        const TLayerSpec& s = specs[i];
        std::string hex;
        char buf[3];
        for (uint8_t v : BitmapRGBA(*owned[static_cast<size_t>(i)]->Bitmap)) {
          std::snprintf(buf, sizeof buf, "%02x", v);
          hex += buf;
        }
        expected += std::string(s.Name) + " " + std::to_string(s.X) + " " + std::to_string(s.Y) + " " +
                    std::to_string(s.W) + " " + std::to_string(s.H) + " " + std::to_string(s.Transparency) + " " +
                    (s.Visible ? "True" : "False") + " " + hex + "\n";
      }
      EXPECT_EQ(RunOutput("/usr/bin/python3 '" + script + "' '" + psd + "'"), expected);
    }
  }
}

}  // namespace codecs_psd_test
