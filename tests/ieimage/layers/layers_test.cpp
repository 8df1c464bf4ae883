// Layers: the layer list, the merge, the layer record and the layers stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ielists.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/layers/ielayers.h"

namespace layers_test {

namespace {

void FillRandom(TIEBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
}

TRGB Px(uint8_t b, uint8_t g, uint8_t r) { return TRGB{b, g, r}; }

// A list of three layers with every property away from its default: a 24-bit
// background, a 24-bit layer with alpha, an 8-bit gray mask, and a 1-bit layer.
void MakeLayers(TIELayers& layers) {
  TIEBitmap& bg = *layers.GetIEBitmap();
  bg.Allocate(9, 7, ie24RGB);
  FillRandom(bg, 1);
  layers.GetLayer(0)->Name = "background";
  layers.LayersAdd();
  TIELayer& a = *layers.CurrentLayer();
  FillRandom(*a.Bitmap, 2);
  FillRandom(*a.Bitmap->GetAlphaChannel(), 3);
  a.Bitmap->GetAlphaChannel()->SetFull(false);
  a.Visible = false;
  a.VisibleBox = false;
  a.Transparency = 77;
  a.PosX = -3;
  a.PosY = 4;
  a.Cropped = true;
  a.Locked = true;
  a.Selectable = false;
  a.Magnify = TIEMagnify{true, 3.5, 2, 0};
  a.Operation = roScreen;
  a.Width = 12;
  a.Height = 5;
  a.ResampleFilter = rfLanczos3;
  a.UseResampleFilter = true;
  a.Name = "overlay";
  const char data[] = "user block";
  a.SetUserData(data, sizeof data);
  a.DecorateWhenCurrent = true;
  layers.LayersAdd();
  TIELayer& m = *layers.CurrentLayer();
  m.Bitmap->Allocate(4, 3, ie8g);
  FillRandom(*m.Bitmap, 4);
  m.IsMask = true;
  layers.LayersAdd();
  TIELayer& bits = *layers.CurrentLayer();
  bits.Bitmap->Allocate(13, 2, ie1g);
  FillRandom(*bits.Bitmap, 5);
}

void ExpectSameLayer(TIELayer& a, TIELayer& b, int version = 6) {
  EXPECT_TRUE(IESameBitmaps(*a.Bitmap, *b.Bitmap));
  EXPECT_EQ(a.Bitmap->GetPixelFormat(), b.Bitmap->GetPixelFormat());
  EXPECT_EQ(a.Visible, b.Visible);
  EXPECT_EQ(a.VisibleBox, b.VisibleBox);
  EXPECT_EQ(a.Transparency, b.Transparency);
  EXPECT_EQ(a.PosX, b.PosX);
  EXPECT_EQ(a.PosY, b.PosY);
  EXPECT_EQ(a.Cropped, b.Cropped);
  EXPECT_EQ(a.Locked, b.Locked);
  EXPECT_EQ(a.Operation, b.Operation);
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  if (version < 3) return;
  EXPECT_EQ(a.Magnify, b.Magnify);
  EXPECT_EQ(a.ResampleFilter, b.ResampleFilter);
  EXPECT_EQ(a.UseResampleFilter, b.UseResampleFilter);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.IsMask, b.IsMask);
  ASSERT_EQ(a.GetUserDataLen(), b.GetUserDataLen());
  if (a.GetUserDataLen() > 0) {
    EXPECT_EQ(0, std::memcmp(a.GetUserData(), b.GetUserData(), a.GetUserDataLen()));
  }
  EXPECT_EQ(a.Selectable, b.Selectable);
  EXPECT_EQ(a.DecorateWhenCurrent, b.DecorateWhenCurrent);
}

std::vector<uint8_t> Save(TIELayers& layers, int code) {
  TMemoryStream s;
  layers.SaveLayersToStream(s, code);
  return s.Bytes();
}

// Keeps the library (set up) and its layer coders, and puts the coders back
// at its end, so that tests after it in the process find them as the
// library set them up.
struct TKeptLayerCoders {
  TIELayerBitmapSaver Saver;
  TIELayerBitmapLoader Loader;
  TKeptLayerCoders() {
    IEInitialize();
    Saver = IELayersBitmapSaver;
    Loader = IELayersBitmapLoader;
  }
  ~TKeptLayerCoders() {
    IELayersBitmapSaver = Saver;
    IELayersBitmapLoader = Loader;
    IEFinalize();
  }
};

// The raw form of the bitmaps from an in-memory "file type" for codes >= 0.
struct TFakeCodec : TKeptLayerCoders {
  std::vector<bool> native;
  TFakeCodec() {
    IELayersBitmapSaver = [](TIEBitmap& b, TStream& s, int) { b.SaveRawToStream(s); };
    IELayersBitmapLoader = [this](TIEBitmap& b, TStream& s, int, bool nativeFormat) {
      native.push_back(nativeFormat);
      return b.LoadRawFromStream(s);
    };
  }
};

}  // namespace

TEST(LayersStream, RoundTripKeepsLayersBitmapsAndProperties) {
  TIELayers layers;
  MakeLayers(layers);
  for (int code : {-1, -2, 8}) {
    SCOPED_TRACE(code);
    TFakeCodec codec;
    TMemoryStream s(Save(layers, code));
    TIELayers loaded;
    loaded.LayersAdd();  // something to replace
    s.Position(0);
    ASSERT_TRUE(IEIsLayersStream(s));
    EXPECT_EQ(s.Position(), 0);
    ASSERT_TRUE(loaded.LoadLayersFromStream(s));
    ASSERT_EQ(loaded.LayersCount(), layers.LayersCount());
    for (int i = 0; i < layers.LayersCount(); ++i) ExpectSameLayer(*layers.GetLayer(i), *loaded.GetLayer(i));
    EXPECT_EQ(loaded.GetLayersCurrent(), 3);  // the last loaded layer
    EXPECT_EQ(loaded.GetLayer(2)->ClientAreaBox, TIERect{});
    if (code == 8) {
      EXPECT_EQ(codec.native, (std::vector<bool>{false, false, true, false}));  // the mask keeps its format
    }
  }
}

// Blocks coded by the library's own writers (PNG, JPEG, TIFF) read back one
// per layer: a reader may read ahead past its block's end into the next one.
TEST(LayersStream, BlocksOfTheLibrarysFileTypesReadBackEveryLayer) {
  TKeptLayerCoders kept;
  TIELayers layers;
  MakeLayers(layers);
  for (int code : {8, 3, 1}) {
    SCOPED_TRACE(code);
    TMemoryStream s(Save(layers, code));
    TIELayers loaded;
    ASSERT_TRUE(loaded.LoadLayersFromStream(s));
    ASSERT_EQ(loaded.LayersCount(), layers.LayersCount());
    for (int i = 0; i < layers.LayersCount(); ++i) {
      EXPECT_EQ(loaded.GetLayer(i)->Bitmap->GetWidth(), layers.GetLayer(i)->Bitmap->GetWidth());
      EXPECT_EQ(loaded.GetLayer(i)->Bitmap->GetHeight(), layers.GetLayer(i)->Bitmap->GetHeight());
    }
  }
}

TEST(LayersStream, LayoutOfTheHeaderRecordsAndPixelBlocks) {
  TIELayers one;
  one.GetIEBitmap()->Allocate(3, 2, ie24RGB);
  FillRandom(*one.GetIEBitmap(), 8);
  const auto bytes = Save(one, -2);
  ASSERT_GE(bytes.size(), 25u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "IEIMAGELAYERS");
  int32_t head[3];
  std::memcpy(head, &bytes[13], 12);
  EXPECT_EQ(head[0], 6);
  EXPECT_EQ(head[1], -2);
  EXPECT_EQ(head[2], 1);
  // A record without name or user data is 57 bytes, the last 8 the block's position.
  int64_t offset;
  std::memcpy(&offset, &bytes[25 + 49], 8);
  EXPECT_EQ(offset, 25 + 57);
  int32_t count;
  std::memcpy(&count, &bytes[offset], 4);
  EXPECT_EQ(count, one.GetIEBitmap()->GetRawSize());
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), 25 + 57 + 4 + count);

  // Code -1: the block is one zlib stream of the raw form.
  const auto packed = Save(one, -1);
  std::memcpy(&offset, &packed[25 + 49], 8);
  std::memcpy(&count, &packed[offset], 4);
  std::vector<uint8_t> raw(static_cast<size_t>(one.GetIEBitmap()->GetRawSize()));
  uLongf n = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &n, &packed[offset + 4], count), Z_OK);
  EXPECT_EQ(n, raw.size());
  TIEBitmap back;
  ASSERT_TRUE(back.LoadRawFromStream(raw.data(), static_cast<int64_t>(raw.size())));
  EXPECT_TRUE(IESameBitmaps(back, *one.GetIEBitmap()));

  // Code 1 is written as 8.
  TFakeCodec codec;
  const auto png = Save(one, 1);
  std::memcpy(head, &png[13], 12);
  EXPECT_EQ(head[1], 8);
}

TEST(LayersStream, OlderVersionsReadTheFieldsTheyHave) {
  // A version-2 stream of two layers, written field by field.
  TIEBitmap b0(2, 2, ie24RGB), b1(3, 1, ie8g);
  FillRandom(b0, 1);
  FillRandom(b1, 2);
  TMemoryStream s;
  s.WriteBuffer("IEIMAGELAYERS", 13);
  s.WriteValue<int32_t>(2);
  s.WriteValue<int32_t>(-2);
  s.WriteValue<int32_t>(2);
  std::vector<int64_t> slots;
  for (int i = 0; i < 2; ++i) {
    s.WriteValue<uint8_t>(0);        // Visible
    s.WriteValue<uint8_t>(1);        // VisibleBox
    s.WriteValue<int32_t>(100 + i);  // Transparency
    s.WriteValue<int32_t>(5);
    s.WriteValue<int32_t>(6);
    s.WriteValue<uint8_t>(1);
    s.WriteValue<uint8_t>(0);
    s.WriteValue<uint8_t>(1);  // magnifier enabled, rate, style
    s.WriteValue<double>(4.0);
    s.WriteValue<uint8_t>(3);
    s.WriteValue<uint8_t>(roMultiply);
    s.WriteValue<int32_t>(0);
    s.WriteValue<int32_t>(0);
    slots.push_back(s.Position());
    s.WriteValue<int64_t>(0);
  }
  for (int i = 0; i < 2; ++i) {
    const int64_t p = s.Position();
    s.Position(slots[i]);
    s.WriteValue<int64_t>(p);
    s.Position(p);
    TIEBitmap& b = i == 0 ? b0 : b1;
    s.WriteValue<int32_t>(static_cast<int32_t>(b.GetRawSize()));
    b.SaveRawToStream(s);
  }
  TIELayers layers;
  layers.GetLayer(0)->Name = "kept";
  layers.GetLayer(0)->Magnify.Source = 9;
  s.Position(0);
  ASSERT_TRUE(layers.LoadLayersFromStream(s));
  ASSERT_EQ(layers.LayersCount(), 2);
  TIELayer& l0 = *layers.GetLayer(0);
  TIELayer& l1 = *layers.GetLayer(1);
  EXPECT_EQ(l0.Name, "kept");  // not in version 2: layer 0 keeps its values
  EXPECT_EQ(l0.Magnify.Source, 9);
  EXPECT_EQ(l1.Magnify.Source, 1);  // the others keep the defaults
  EXPECT_EQ(l1.Transparency, 101);
  EXPECT_FALSE(l1.Visible);
  EXPECT_EQ(l1.Magnify.Rate, 4.0);
  EXPECT_EQ(l1.Operation, roMultiply);
  EXPECT_TRUE(IESameBitmaps(*l1.Bitmap, b1));
  EXPECT_TRUE(IESameBitmaps(*l0.Bitmap, b0));
}

// Every cut of a valid stream, and streams with huge counts or bad offsets,
// fail without touching the layers.
TEST(LayersStream, DamagedStreamsFailAndLeaveTheLayersAsTheyWere) {
  TIELayers source;
  MakeLayers(source);
  TIELayers target;
  target.GetIEBitmap()->Allocate(5, 5, ie24RGB);
  FillRandom(*target.GetIEBitmap(), 9);
  target.LayersAdd();
  TIEBitmap before;
  before.Assign(target.GetLayer(0)->Bitmap);
  auto unchanged = [&] {
    EXPECT_EQ(target.LayersCount(), 2);
    EXPECT_EQ(target.GetLayersCurrent(), 1);
    EXPECT_TRUE(IESameBitmaps(*target.GetLayer(0)->Bitmap, before));
  };
  for (int code : {-1, -2}) {
    const auto bytes = Save(source, code);
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 200 ? 1 : 37)) {
      TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
      ASSERT_FALSE(target.LoadLayersFromStream(s)) << "cut at " << cut;
    }
    unchanged();
    auto patch = [&](size_t at, const void* v, size_t n) {
      auto b = bytes;
      std::memcpy(&b[at], v, n);
      TMemoryStream s(b);
      EXPECT_FALSE(target.LoadLayersFromStream(s)) << "patch at " << at;
    };
    const int32_t huge = 0x7FFFFFFF, zero = 0;
    const int32_t badCode = -3;
    patch(21, &huge, 4);     // layer count
    patch(13, &zero, 4);     // version 0
    patch(17, &badCode, 4);  // no such pixel code
    const int64_t pastEnd = static_cast<int64_t>(bytes.size()) + 10, negative = -1;
    patch(25 + 49 + 10, &pastEnd, 8);  // position of layer 0's block (its name has 10 bytes)
    patch(25 + 49 + 10, &negative, 8);
    // Layer 1's block pointed at layer 0's, or inside it: a block read for
    // two layers (a file of many records on one block held its pixels as
    // many times).
    int64_t block0;
    int32_t length0;
    std::memcpy(&block0, &bytes[25 + 49 + 10], 8);
    std::memcpy(&length0, &bytes[static_cast<size_t>(block0)], 4);
    const int64_t block1 = block0 + 4 + length0;
    size_t field1 = 25 + 49 + 10 + 8;
    while (field1 + 8 <= static_cast<size_t>(block0) && std::memcmp(&bytes[field1], &block1, 8) != 0) ++field1;
    ASSERT_LT(field1 + 8, static_cast<size_t>(block0));
    const int64_t inside = block0 + 4;
    patch(field1, &block0, 8);
    patch(field1, &inside, 8);
    unchanged();
  }
  // A file type code with no codec installed reads nothing; a wrong magic neither.
  TFakeCodec* codec = new TFakeCodec;
  const auto typed = Save(source, 8);
  delete codec;
  TKeptLayerCoders kept;
  IELayersBitmapSaver = nullptr;
  IELayersBitmapLoader = nullptr;
  TMemoryStream s(typed);
  EXPECT_FALSE(target.LoadLayersFromStream(s));
  TMemoryStream junk(std::vector<uint8_t>(100, 'x'));
  EXPECT_FALSE(target.LoadLayersFromStream(junk));
  unchanged();
  TIELayers none;
  TMemoryStream out;
  EXPECT_THROW(none.SaveLayersToStream(out, 8), EWriteError);
  EXPECT_THROW(none.SaveLayersToStream(out, -3), EWriteError);
}

TEST(LayersRecord, RoundTripWithPixelsAndNoAddress) {
  TIELayers layers;
  MakeLayers(layers);
  TIELayer& a = *layers.GetLayer(1);
  a.SetRotate(33.5);
  a.RotateCenterX = 0.25;
  TMemoryStream s;
  s.WriteValue<int32_t>(1234);  // records start where the stream is
  a.SaveToStream(s, true);
  int32_t length;
  std::memcpy(&length, s.Bytes().data() + 4, 4);
  EXPECT_EQ(length, static_cast<int64_t>(s.Bytes().size()) - 4);
  int32_t address;
  std::memcpy(&address, s.Bytes().data() + 4 + 86, 4);
  EXPECT_EQ(address, 0);

  TIELayer b(&layers, false, nullptr);
  const char mine[] = "mine";
  b.SetUserData(mine, sizeof mine);
  s.Position(4);
  ASSERT_TRUE(b.LoadFromStream(s));
  EXPECT_EQ(s.Position(), 4 + length);
  EXPECT_TRUE(IEEqualGUID(a.GUID, b.GUID));
  EXPECT_EQ(b.GetRotate(), 33.5);
  EXPECT_EQ(b.RotateCenterX, 0.25);
  EXPECT_EQ(b.Name, "overlay");
  EXPECT_TRUE(IESameBitmaps(*a.Bitmap, *b.Bitmap));
  EXPECT_EQ(std::string(static_cast<const char*>(b.GetUserData())), "mine");  // its own data stays

  // A short record leaves the layer as it was.
  const auto bytes = s.Bytes();
  TIELayer c(&layers, false, nullptr);
  c.Name = "untouched";
  for (size_t cut = 4; cut < bytes.size(); cut += 11) {
    TMemoryStream shortRecord(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_FALSE(c.LoadFromStream(shortRecord));
  }
  EXPECT_EQ(c.Name, "untouched");
  EXPECT_TRUE(c.Bitmap->IsEmpty());
}

TEST(Layers, ListOperations) {
  TIELayers layers;
  layers.Background = 0x0000FF;  // red
  layers.GetIEBitmap()->Allocate(4, 3, ie24RGB);
  int updates = 0;
  layers.OnUpdate = [&](TObject*) { ++updates; };
  EXPECT_EQ(layers.LayersAdd(), 1);
  EXPECT_EQ(layers.GetIEBitmap()->GetWidth(), 4);
  EXPECT_EQ(layers.GetIEBitmap()->GetPixel_ie24RGB(3, 2), Px(0, 0, 255));
  EXPECT_GT(updates, 0);
  layers.LayersAdd();
  layers.GetLayer(2)->IsMask = true;
  layers.LayersAdd();  // 3
  // Removing a layer takes its mask along; the current layer above stays current.
  layers.LayersRemove(1);
  EXPECT_EQ(layers.LayersCount(), 2);
  EXPECT_EQ(layers.GetLayersCurrent(), 1);
  layers.LayersAdd();  // 2
  layers.SetLayersCurrent(1);
  layers.LayersRemove(1);  // the current one: the layer now at its index
  EXPECT_EQ(layers.GetLayersCurrent(), 1);
  layers.LayersRemove(1);
  EXPECT_EQ(layers.GetLayersCurrent(), 0);
  layers.LayersRemove(0);  // the background stays
  EXPECT_EQ(layers.LayersCount(), 1);

  // Current layer restricted to selectable ones passes to the one below.
  layers.LayersAdd();
  layers.LayersAdd();
  layers.GetLayer(2)->Selectable = false;
  layers.SelectableOnly = true;
  layers.SetLayersCurrent(0);
  layers.SetLayersCurrent(2);
  EXPECT_EQ(layers.GetLayersCurrent(), 1);

  layers.GetLayer(0)->Transparency = 3;
  layers.LayersClear();
  EXPECT_EQ(layers.LayersCount(), 1);
  EXPECT_EQ(layers.GetLayer(0)->Transparency, 255);
  EXPECT_FALSE(layers.GetLayer(0)->VisibleBox);
  EXPECT_TRUE(layers.GetLayer(0)->Locked);

  TIELayer& l = *layers.GetLayer(0);
  for (auto [angle, stored] : {std::pair{720.0, 0.0}, std::pair{-360.0, 0.0}, std::pair{360.5, 360.5}}) {
    l.SetRotate(angle);
    EXPECT_EQ(l.GetRotate(), stored);
  }
  // Assign copies owned user data: the copy outlives its source.
  TIELayer copy(&layers, false, nullptr);
  {
    TIELayer source(&layers, false, nullptr);
    const char data[] = "abc";
    source.SetUserData(data, sizeof data);
    copy.Assign(source);
  }
  EXPECT_EQ(copy.GetUserDataLen(), 4);
  EXPECT_EQ(std::string(static_cast<const char*>(copy.GetUserData())), "abc");
}

// The merge on small hand-made layers.
TEST(LayersMerge, ComposesPositionsOpacityMasksAndOperations) {
  TIELayers layers;
  layers.Background = 0x00FF00;  // green
  TIEBitmap& bg = *layers.GetIEBitmap();
  bg.Allocate(6, 4, ie24RGB);
  bg.Fill(0x404040);
  layers.LayersAdd();
  TIELayer& top = *layers.CurrentLayer();
  top.Bitmap->Allocate(2, 2, ie24RGB);
  top.Bitmap->Fill(0xC8C8C8);  // 200
  top.PosX = 3;
  top.PosY = 1;

  // Opaque inside the background: pasted, no alpha channel left.
  TIEBitmap out;
  layers.MergeLayersToBitmap(0, 1, out);
  EXPECT_EQ(out.GetWidth(), 6);
  EXPECT_FALSE(out.HasAlphaChannel());
  EXPECT_EQ(out.GetPixel_ie24RGB(3, 1), Px(200, 200, 200));
  EXPECT_EQ(out.GetPixel_ie24RGB(2, 1), Px(64, 64, 64));

  // Opacity 128: Round(c2 128/255 + c1 (1 - 128/255)); alpha stays 255 everywhere.
  top.Transparency = 128;
  layers.MergeLayersToBitmap(0, 1, out);
  const uint8_t mixed = static_cast<uint8_t>(std::nearbyint(200 * 128 / 255.0 + 64 * (1 - 128 / 255.0)));
  EXPECT_EQ(out.GetPixel_ie24RGB(4, 2), Px(mixed, mixed, mixed));
  EXPECT_FALSE(out.HasAlphaChannel());
  top.Transparency = 255;

  // A negative position grows the result; outside both: background colour, alpha 0.
  top.PosX = -2;
  top.PosY = -1;
  layers.MergeLayersToBitmap(0, 1, out);
  EXPECT_EQ(out.GetWidth(), 8);
  EXPECT_EQ(out.GetHeight(), 5);
  EXPECT_EQ(out.GetPixel_ie24RGB(0, 0), Px(200, 200, 200));
  EXPECT_EQ(out.GetPixel_ie24RGB(2, 1), Px(64, 64, 64));  // background moved by (2, 1)
  ASSERT_TRUE(out.HasAlphaChannel());
  EXPECT_EQ(out.GetPixel_ie24RGB(7, 0), Px(0, 255, 0));
  EXPECT_EQ(out.GetAlpha(7, 0), 0);
  EXPECT_EQ(out.GetAlpha(7, 1), 255);

  // A mask smaller than the layer hides the rest of it.
  top.PosX = 3;
  top.PosY = 1;
  layers.LayersAdd();
  TIELayer& mask = *layers.CurrentLayer();
  mask.Bitmap->Allocate(1, 2, ie8g);
  mask.Bitmap->Fill(255);
  mask.PosX = 3;
  mask.PosY = 1;
  mask.IsMask = true;
  layers.MergeLayersToBitmap(0, 1, out);
  EXPECT_EQ(out.GetPixel_ie24RGB(3, 2), Px(200, 200, 200));
  EXPECT_EQ(out.GetPixel_ie24RGB(4, 2), Px(64, 64, 64));
  layers.LayersRemove(2);

  // The blend operation of the upper layer.
  top.Operation = roDifference;
  layers.MergeLayersToBitmap(0, 1, out);
  EXPECT_EQ(out.GetPixel_ie24RGB(3, 1), Px(136, 136, 136));
  top.Operation = roCopy;

  // Shown at another size: stretched to its display size.
  top.Width = 3;
  top.Height = 1;
  layers.MergeLayersToBitmap(0, 1, out);
  EXPECT_EQ(out.GetPixel_ie24RGB(5, 1), Px(200, 200, 200));
  EXPECT_EQ(out.GetPixel_ie24RGB(3, 2), Px(64, 64, 64));
  top.Width = top.Height = 0;

  // Crop: layers 1 and 2 at (10, 10) and (30, 40) merge from (10, 10).
  layers.LayersAdd();
  TIELayer& third = *layers.CurrentLayer();
  third.Bitmap->Allocate(5, 5, ie24RGB);
  top.PosX = 10;
  top.PosY = 10;
  third.PosX = 30;
  third.PosY = 40;
  layers.MergeLayersToBitmap(1, 2, out);
  EXPECT_EQ(out.GetWidth(), 25);
  EXPECT_EQ(out.GetHeight(), 35);
  layers.LayersMerge(1, 2, true);
  EXPECT_EQ(layers.LayersCount(), 2);
  EXPECT_EQ(layers.GetLayer(1)->PosX, 10);
  EXPECT_EQ(layers.GetLayer(1)->PosY, 10);
  EXPECT_EQ(layers.GetLayersCurrent(), 1);
}

// Layers of every pixel format compose as their 24-bit pictures do.
TEST(LayersMerge, EveryPixelFormatGivesTheComposedPicture) {
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
  for (TIEPixelFormat f : formats) {
    SCOPED_TRACE(static_cast<int>(f));
    TIELayer lower(nullptr, false, nullptr), upper(nullptr, false, nullptr);
    TIELayer lower24(nullptr, false, nullptr), upper24(nullptr, false, nullptr);
    lower.Bitmap->Allocate(5, 4, f);
    FillRandom(*lower.Bitmap, 11);
    upper.Bitmap->Allocate(3, 3, f);
    FillRandom(*upper.Bitmap, 12);
    if (f == ie32f)
      for (TIEBitmap* b : {lower.Bitmap, upper.Bitmap}) b->Fill(0.25);
    upper.PosX = 3;
    upper.PosY = -1;
    upper.Transparency = 200;
    upper.Bitmap->GetAlphaChannel()->Fill(180);
    for (auto [from, to] : {std::pair{&lower, &lower24}, std::pair{&upper, &upper24}}) {
      to->Bitmap->Allocate(from->Bitmap->GetWidth(), from->Bitmap->GetHeight(), ie24RGB);
      for (int y = 0; y < from->Bitmap->GetHeight(); ++y)
        for (int x = 0; x < from->Bitmap->GetWidth(); ++x)
          to->Bitmap->SetPixel_ie24RGB(x, y, from->Bitmap->GetPixelAsRGB(x, y));
      if (from->Bitmap->HasAlphaChannel()) to->Bitmap->GetAlphaChannel()->Assign(from->Bitmap->GetAlphaChannel());
      to->AssignProperties(*from);
    }
    TIEBitmap merged, expected;
    IEMergeLayers(lower, upper, nullptr, merged, rfNone, 0xFF00FF, false);
    IEMergeLayers(lower24, upper24, nullptr, expected, rfNone, 0xFF00FF, false);
    EXPECT_EQ(merged.GetWidth(), 6);
    EXPECT_EQ(merged.GetHeight(), 5);
    EXPECT_TRUE(IESameBitmaps(merged, expected));
  }
}

}  // namespace layers_test
