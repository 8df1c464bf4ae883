// PSD members of the I/O object: the merged image, the layers of a view
// (added or replacing, with PSD_LOADLAYERS), the alpha channel of an only
// layer, the savers with and without a view, and dispatch by name and content.
#include <gtest/gtest.h>

#include "../codecs/codecs_gifbmp_fixture.h"
#include "../fakeview.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"

namespace io_psd_test {

using namespace gifbmp_fixture;

namespace {

// A view of a 10 x 8 background and two layers above it, the upper one hidden.
void FillView(FakeView& view) {
  // The factors keep every channel inside a byte on this 10 x 8 picture: x * 20 ends at 180 and y
  // * 30 at 210, so no colour wraps around and repeats.
  FillRGB(view.Bitmap(), 10, 8, [](int x, int y) { return TRGB{uint8_t(x * 20), uint8_t(y * 30), 90}; });
  TIELayer& bg = *view.Layers.GetLayer(0);
  bg.Name = "Background";
  // The returned index is kept because both the bitmap and the layer record are looked up by it.
  const int a = view.AddLayer();
  TIEBitmap& ab = view.LayerBitmap(a);
  FillRGB(ab, 4, 3, [](int x, int y) { return TRGB{200, uint8_t(x * 50), uint8_t(y * 70)}; });
  // Alpha rises by column through 0, 80, 160 and 240, so a save that lost or flattened it shows up
  // in the RGBA comparison of this layer.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) ab.GetAlphaChannel()->SetPixel_ie8(x, y, uint8_t(x * 80));
  TIELayer& la = *view.Layers.GetLayer(a);
  // At (2, 3) the 4 x 3 layer covers columns 2 to 5 and rows 3 to 5. Canvas pixel (5, 3) is
  // therefore its pixel (3, 0), with alpha 240, which the merged-image check relies on.
  la.PosX = 2;
  la.PosY = 3;
  la.Transparency = 128;
  la.Name = "Middle";
  const int b = view.AddLayer();
  FillRGB(view.LayerBitmap(b), 2, 2, [](int, int) { return TRGB{1, 2, 3}; });
  TIELayer& lb = *view.Layers.GetLayer(b);
  // At (7, 5) the 2 x 2 layer covers canvas pixels up to (8, 6). The merged-image check samples
  // that corner, so moving this layer means moving the sample too.
  lb.PosX = 7;
  lb.PosY = 5;
  lb.Visible = false;
  lb.Name = "Top";
}

}  // namespace

TEST(PSDImageIO, ViewLayersRoundTripIntoAViewAndMergedWithoutOne) {
  TempDir dir;
  const std::string file = dir.File("layers.psd");
  FakeView view;
  FillView(view);
  TIEImageIO writer;
  // With a view attached the save takes all its layers, not just the current bitmap.
  writer.SetAttachedIEImage(&view);
  writer.SaveToFile(file);
  ASSERT_FALSE(writer.Aborting);
  EXPECT_EQ(view.Layers.LayersCount(), 3);
  EXPECT_EQ(view.LayerBitmap(2).GetWidth(), 2);  // the view's layers are not changed

  // Into a view, replacing its layers.
  FakeView into;
  // The view now holds two layers. Ending with three proves that they were replaced, since adding
  // would give five; PSD_REPLACELAYERS is left at its default.
  into.AddLayer();
  TIEImageIO reader;
  reader.SetAttachedIEImage(&into);
  reader.Params.PSD_LOADLAYERS = true;
  reader.LoadFromFile(file);
  ASSERT_FALSE(reader.Aborting);
  ASSERT_EQ(into.Layers.LayersCount(), 3);
  for (int i = 0; i < 3; ++i) {
    TIELayer& got = *into.Layers.GetLayer(i);
    TIELayer& want = *view.Layers.GetLayer(i);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.PosX, want.PosX);
    EXPECT_EQ(got.PosY, want.PosY);
    EXPECT_EQ(got.Transparency, want.Transparency);
    EXPECT_EQ(got.Visible, want.Visible);
    EXPECT_EQ(BitmapRGB(*got.Bitmap), BitmapRGB(*want.Bitmap));
  }
  // The loop above compares colours only; the alpha channel is compared here, for the one layer
  // that was given varying alpha.
  EXPECT_EQ(BitmapRGBA(into.LayerBitmap(1)), BitmapRGBA(view.LayerBitmap(1)));
  // The object keeps working on the view's own bitmap after the layers were exchanged, so the two
  // pointers must still agree.
  EXPECT_EQ(reader.WorkingBitmap(), into.GetIEBitmap());
  EXPECT_EQ(reader.Params.FILETYPE, 24);

  // Added to the layers a view has.
  FakeView added;
  FillRGB(added.Bitmap(), 3, 3, [](int, int) { return TRGB{9, 9, 9}; });
  TIEImageIO adder;
  adder.SetAttachedIEImage(&added);
  adder.Params.PSD_LOADLAYERS = true;
  adder.Params.PSD_REPLACELAYERS = false;
  adder.LoadFromFile(file);
  ASSERT_FALSE(adder.Aborting);
  // One layer of the view's own plus three from the file.
  ASSERT_EQ(added.Layers.LayersCount(), 4);
  EXPECT_EQ(added.LayerBitmap(0).GetWidth(), 3);
  // The file's layers go above the existing one, so "Middle" moves from index 1 to index 2.
  EXPECT_EQ(added.Layers.GetLayer(2)->Name, "Middle");

  // Without a view, or without PSD_LOADLAYERS: the merged image of the visible layers.
  TIEImageIO plain;
  // The switch is on, yet no view is attached to receive layers, so the load falls back to the
  // merged image.
  plain.Params.PSD_LOADLAYERS = true;
  plain.LoadFromFile(file);
  ASSERT_FALSE(plain.Aborting);
  TIEBitmap& m = *plain.WorkingBitmap();
  ASSERT_EQ(m.GetWidth(), 10);
  ASSERT_EQ(m.GetHeight(), 8);
  // No upper layer reaches (0, 0), so the background must come through unchanged.
  EXPECT_EQ(m.GetPixelAsRGB(0, 0), view.LayerBitmap(0).GetPixelAsRGB(0, 0));
  EXPECT_EQ(m.GetPixelAsRGB(8, 6), view.LayerBitmap(0).GetPixelAsRGB(8, 6));  // under the hidden layer
  const TRGB blended = m.GetPixelAsRGB(5, 3);  // alpha 240 at opacity 128 over the background
  // The layer has 200, 150, 0 here over a background of 100, 90, 90. Only a difference is asked
  // for, so the exact rounding of the blend stays open.
  EXPECT_NE(blended, view.LayerBitmap(0).GetPixelAsRGB(5, 3));
}

TEST(PSDImageIO, AFirstLayerOffTheOriginGetsATransparentBackground) {
  TIEBitmap merged;
  // The merged image sets the canvas to 6 x 5, larger than both layers, and the added background
  // must take this size.
  FillRGB(merged, 6, 5, [](int, int) { return TRGB{1, 1, 1}; });
  TIEPSDLayerList own;
  own.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
  FillRGB(*own[0]->Bitmap, 2, 2, [](int, int) { return TRGB{5, 6, 7}; });
  // The shift to column 3 is what makes the first layer unfit as a background, which has to start
  // at the origin.
  own[0]->PosX = 3;
  own.push_back(std::make_unique<TIELayer>(nullptr, false, nullptr));
  FillRGB(*own[1]->Bitmap, 1, 1, [](int, int) { return TRGB{5, 6, 7}; });
  TMemoryStream s;
  TProgress progress;
  TIOParamsVals params;
  // The stream is written directly from hand-made layers. The writer gets plain pointers while the
  // list keeps ownership, so the list must outlive this call.
  WritePSDStream(s, params, progress.Record, merged, {own[0].get(), own[1].get()});
  FakeView view;
  TIEImageIO io;
  io.SetAttachedIEImage(&view);
  io.Params.PSD_LOADLAYERS = true;
  // Writing left the position at the end, and the load reads from the current position.
  s.Position(0);
  io.LoadFromStream(s);
  ASSERT_FALSE(io.Aborting);
  // Two layers from the file and the background put in below them.
  ASSERT_EQ(view.Layers.LayersCount(), 3);
  TIELayer& bg = *view.Layers.GetLayer(0);
  EXPECT_TRUE(bg.Locked);
  EXPECT_EQ(bg.Bitmap->GetWidth(), 6);
  EXPECT_EQ(bg.Bitmap->GetHeight(), 5);
  EXPECT_EQ(bg.Bitmap->GetAlphaChannel()->GetPixel_ie8(2, 2), 0);
  // The added background takes index 0, so the file's first layer is now at 1 and keeps its
  // offset.
  EXPECT_EQ(view.Layers.GetLayer(1)->PosX, 3);
}

TEST(PSDImageIO, TransparentImagesKeepTheirAlphaThroughAFile) {
  TempDir dir;
  for (TIEPixelFormat format : {ie24RGB, ie8g, ieRGB48}) {
    SCOPED_TRACE(format);
    TIEImageIO writer;
    TIEBitmap& b = *writer.WorkingBitmap();
    FillRGB(b, 7, 4, [](int x, int y) { return TRGB{uint8_t(x * 30), uint8_t(y * 60), 77}; });
    // The conversion comes before the alpha is filled and before the comparison, so the file is
    // measured against the converted colours, for example grays for ie8g.
    b.SetPixelFormat(format);
    // Adding y makes the rows differ as well, and the largest value, 6 * 40 + 3 = 243, still fits
    // a byte.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) b.GetAlphaChannel()->SetPixel_ie8(x, y, uint8_t(x * 40 + y));
    const std::string file = dir.File("a.psd");
    writer.SaveToFile(file);
    ASSERT_FALSE(writer.Aborting);
    TIEImageIO reader;
    reader.LoadFromFile(file);  // by extension, then by content below
    ASSERT_FALSE(reader.Aborting);
    EXPECT_EQ(BitmapRGBA(*reader.WorkingBitmap()), BitmapRGBA(b));
    TIEImageIO byContent;
    byContent.LoadFromFileAuto(file);
    EXPECT_EQ(byContent.Params.FILETYPE, 24);
    EXPECT_EQ(BitmapRGBA(*byContent.WorkingBitmap()), BitmapRGBA(b));
  }
}

TEST(PSDImageIO, ParametersOnly) {
  TempDir dir;
  TIEImageIO writer;
  FillRGB(*writer.WorkingBitmap(), 33, 21, [](int, int) { return TRGB{1, 2, 3}; });
  writer.Params.DPIX = writer.Params.DPIY = 200;
  writer.SaveToFile(dir.File("p.psd"));
  TIEImageIO reader;
  reader.ReadParamsFromFile(dir.File("p.psd"));
  EXPECT_EQ(reader.Params.FILETYPE, 24);
  EXPECT_EQ(reader.Params.WIDTH, 33);
  EXPECT_EQ(reader.Params.HEIGHT, 21);
  EXPECT_EQ(reader.Params.DPIX, 200);
  // Three samples, because the saved image has no alpha channel.
  EXPECT_EQ(reader.Params.SAMPLESPERPIXEL, 3);
  // Reading parameters must not decode pixels, so the bitmap stays empty.
  EXPECT_TRUE(reader.WorkingBitmap()->IsEmpty());
}

}  // namespace io_psd_test
