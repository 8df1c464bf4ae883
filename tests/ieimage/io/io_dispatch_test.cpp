// Load and save dispatch: by file name, content, stated type, stream and
// buffer, shown with the layers format and a plug-in format; the paths that
// load or save nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"
#include "io_fakecodec.h"

namespace io_dispatch_test {

namespace {

class Dispatch : public ::testing::Test {
protected:
  void SetUp() override {
    FakeCodec::Register();
    FillGradient(*Source.WorkingBitmap(), 9, 5);
  }
  void TearDown() override { FakeCodec::Unregister(); }

  // Loads with a fresh object; it must succeed with the source's pixels.
  void ExpectLoads(const std::function<void(TIEImageIO&)>& load, int32_t fileType) {
    TIEImageIO io;
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    load(io);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(SamePixels(*io.WorkingBitmap(), *Source.WorkingBitmap()));
    EXPECT_EQ(io.Params.FILETYPE, fileType);
  }

  TempDir Dir;
  TIEImageIO Source;
};

}  // namespace

TEST_F(Dispatch, LayersFileByNameStreamBufferAndType) {
  const std::string lyr = Dir.File("a.LYR"), disguised = Dir.File("a.bin"), wrong = Dir.File("b.png");
  Source.SaveToFile(lyr);
  ASSERT_FALSE(Source.Aborting);
  EXPECT_EQ(Source.Params.FILENAME, lyr);
  EXPECT_EQ(Source.Params.FILETYPE, 26);
  const auto bytes = ReadWholeFile<std::vector<uint8_t>>(lyr);
  PutFile(disguised, bytes);
  PutFile(wrong, bytes);

  ExpectLoads([&](TIEImageIO& io) { io.LoadFromFile(lyr); }, 26);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromFileFormat(disguised, 26); }, 26);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromFileAuto(wrong); }, 26);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0); }, 26);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 26); }, 26);

  // The stream form is the file's, at the stream's position (its block
  // positions are the stream's).
  TMemoryStream stream;
  stream.WriteBuffer("junk", 4);
  Source.SaveToStream(stream, 26);
  ASSERT_FALSE(Source.Aborting);
  EXPECT_EQ(stream.Size(), 4 + static_cast<int64_t>(bytes.size()));
  stream.Position(4);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromStream(stream); }, 26);
  stream.Position(4);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromStreamFormat(stream, 26); }, 26);

  // A loaded file by the wrong extension fails, and by content it loads.
  TIEImageIO io;
  io.LoadFromFile(wrong);
  EXPECT_TRUE(io.Aborting);
}

TEST_F(Dispatch, LayersOfAViewAndMergedWithoutOne) {
  FakeView view;
  FillGradient(view.Bitmap(), 6, 6);
  const int top = view.AddLayer();
  view.LayerBitmap(top).Allocate(2, 2, ie24RGB);
  view.LayerBitmap(top).Fill(0x0000FF);  // red
  view.Layers.GetLayer(top)->PosX = 1, view.Layers.GetLayer(top)->PosY = 1;
  TIEImageIO writer;
  writer.SetAttachedIEImage(&view);
  writer.SaveToFile(Dir.File("v.lyr"));
  ASSERT_FALSE(writer.Aborting);

  FakeView into;
  TIEImageIO reader;
  reader.SetAttachedIEImage(&into);
  reader.LoadFromFile(Dir.File("v.lyr"));
  ASSERT_FALSE(reader.Aborting);
  ASSERT_EQ(into.Layers.LayersCount(), 2);
  EXPECT_EQ(into.Layers.GetLayer(1)->PosX, 1);
  EXPECT_TRUE(SamePixels(into.LayerBitmap(0), view.LayerBitmap(0)));
  EXPECT_EQ(reader.WorkingBitmap(), into.GetIEBitmap());
  EXPECT_GE(into.UpdateCount, 1);

  // Without a view the layers are merged into the working bitmap.
  TIEImageIO merged;
  merged.LoadFromFile(Dir.File("v.lyr"));
  ASSERT_FALSE(merged.Aborting);
  TIEBitmap& b = *merged.WorkingBitmap();
  EXPECT_EQ(b.GetWidth(), 6);
  const TRGB red{0, 0, 255};
  const TRGB corner = b.GetPixel_ie24RGB(1, 1), outside = b.GetPixel_ie24RGB(0, 0);
  EXPECT_EQ(std::tie(corner.r, corner.g, corner.b), std::tie(red.r, red.g, red.b));
  const TRGB source = view.LayerBitmap(0).GetPixel_ie24RGB(0, 0);
  EXPECT_EQ(std::tie(outside.r, outside.g, outside.b), std::tie(source.r, source.g, source.b));
}

TEST_F(Dispatch, VectorObjectsNeedAVectorView) {
  FakeView vect(FakeView::ImageVect);
  FillGradient(vect.Bitmap(), 3, 3);
  vect.Objects = "two lines";
  TIEImageIO io;
  io.SetAttachedIEImage(&vect);
  io.SaveToFile(Dir.File("o.all"));
  ASSERT_FALSE(io.Aborting);

  FakeView back(FakeView::ImageVect);
  TIEImageIO reader;
  reader.SetAttachedIEImage(&back);
  reader.LoadFromFile(Dir.File("o.all"));
  ASSERT_FALSE(reader.Aborting);
  EXPECT_EQ(back.Objects, "two lines");
  EXPECT_TRUE(SamePixels(back.Bitmap(), vect.Bitmap()));

  // Without a vector view: the layers of the file load; objects cannot be saved.
  TIEImageIO plain;
  plain.LoadFromFile(Dir.File("o.all"));
  EXPECT_FALSE(plain.Aborting);
  EXPECT_TRUE(SamePixels(*plain.WorkingBitmap(), vect.Bitmap()));
  plain.SaveToFile(Dir.File("p.all"));
  EXPECT_TRUE(plain.Aborting);
  plain.SaveToFile(Dir.File("p.iev"));
  EXPECT_TRUE(plain.Aborting);
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"o.all"});
}

// Layer pixels stored in a file type go through the I/O object's savers and
// loaders (here the plug-in format).
TEST_F(Dispatch, LayersStreamStoresPixelsInAFileType) {
  TIELayers layers;
  FillGradient(*layers.GetIEBitmap(), 5, 4);
  const int top = layers.LayersAdd();
  FillGradient(*layers.GetLayer(top)->Bitmap, 3, 2);
  TMemoryStream stream;
  layers.SaveLayersToStream(stream, kFakeType);
  EXPECT_EQ(FakeCodec::Writes, 2);
  stream.Position(0);
  TIELayers back;
  ASSERT_TRUE(back.LoadLayersFromStream(stream));
  EXPECT_EQ(FakeCodec::Reads, 2);
  ASSERT_EQ(back.LayersCount(), 2);
  EXPECT_TRUE(SamePixels(*back.GetLayer(0)->Bitmap, *layers.GetLayer(0)->Bitmap));
  EXPECT_TRUE(SamePixels(*back.GetLayer(1)->Bitmap, *layers.GetLayer(1)->Bitmap));

  // A file type that cannot be written makes the save fail.
  TMemoryStream bad;
  EXPECT_THROW(layers.SaveLayersToStream(bad, 7), EWriteError);
  // Layers files cannot hold layer pixels (they would nest without end).
  EXPECT_THROW(layers.SaveLayersToStream(bad, 26), EWriteError);
}

// A layers stream whose layer pixels are another layers stream is refused.
TEST_F(Dispatch, NestedLayersStreamsAreRefused) {
  TIELayers one;
  FillGradient(*one.GetIEBitmap(), 2, 2);
  TMemoryStream outer;
  one.SaveLayersToStream(outer, -2);
  // The pixel block starts where the layer record's last field, its own
  // 64-bit position, says.
  int64_t block = 0;
  for (int64_t i = 25; i + 8 <= outer.Size() && !block; ++i) {
    int64_t v;
    std::memcpy(&v, outer.Memory() + i, 8);
    if (v == i + 8) block = v;
  }
  ASSERT_GT(block, 0);
  TMemoryStream nested;
  nested.WriteBuffer(outer.Memory(), block);
  one.SaveLayersToStream(nested, -2);  // the inner stream, at the block's position
  const int32_t layersCode = 26;
  std::memcpy(nested.Memory() + 17, &layersCode, 4);  // the outer pixel encoding
  nested.Position(0);
  TIELayers back;
  EXPECT_FALSE(back.LoadLayersFromStream(nested));
  EXPECT_EQ(back.LayersCount(), 1);
}

TEST_F(Dispatch, PluginFormatsGoThroughTheRegistry) {
  const std::string name = Dir.File("p.FAK");
  Source.SaveToFile(name);
  ASSERT_FALSE(Source.Aborting);
  EXPECT_EQ(Source.Params.FILETYPE, kFakeType);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromFile(name); }, kFakeType);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromFileFormat(name, kFakeType); }, kFakeType);
  TMemoryStream stream;
  Source.SaveToStream(stream, kFakeType);
  stream.Position(0);
  ExpectLoads([&](TIEImageIO& io) { io.LoadFromStream(stream); }, kFakeType);

  // Parameters only: the size, without touching the pixels.
  TIEImageIO params;
  FillGradient(*params.WorkingBitmap(), 2, 2);
  params.ReadParamsFromFile(name);
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(FakeCodec::Previews, 1);
  EXPECT_EQ(params.Params.WIDTH, 9);
  EXPECT_EQ(params.Params.HEIGHT, 5);
  EXPECT_EQ(params.Params.FILETYPE, kFakeType);
  EXPECT_EQ(params.WorkingBitmap()->GetWidth(), 2);
  stream.Position(0);
  params.ReadParamsFromStream(stream);
  EXPECT_EQ(params.Params.FILETYPE, kFakeType);
  EXPECT_EQ(FakeCodec::Previews, 2);
  // A content that its extension contradicts gives no parameters.
  PutFile(Dir.File("p.lyr"), ReadWholeFile<std::vector<uint8_t>>(name));
  params.ReadParamsFromFile(Dir.File("p.lyr"));
  EXPECT_EQ(params.Params.FILETYPE, 0);
  EXPECT_EQ(params.Params.FILENAME, Dir.File("p.lyr"));
}

TEST_F(Dispatch, PluginSavesTake24BitOr1Bit) {
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(3, 3, ie16g);
  io.SaveToFile(Dir.File("g.fak"));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(FakeCodec::WrittenFormat, ie24RGB);
  EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie24RGB);  // the caller's bitmap stays converted
  io.WorkingBitmap()->Allocate(3, 3, ie1g);
  TMemoryStream stream;
  io.SaveToStream(stream, kFakeType);
  EXPECT_EQ(FakeCodec::WrittenFormat, ie1g);
}

TEST_F(Dispatch, PluginReaderExceptions) {
  Source.SaveToFile(Dir.File("e.fak"));
  FakeCodec::ThrowOnRead = true;
  TIEImageIO io;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFile(Dir.File("e.fak"));  // caught
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_THROW(io.LoadFromFileFormat(Dir.File("e.fak"), kFakeType), EReadError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 2);
}

// Calls that can load or save nothing end with Aborting set; files are
// neither made nor touched.
TEST_F(Dispatch, PathsThatDoNothingFail) {
  TMemoryStream garbage(std::vector<uint8_t>(40, 0x55));
  garbage.Position(3);
  TMemoryStream out;
  const std::vector<uint8_t> buffer(16, 0);
  struct Case {
    const char* what;
    std::function<void(TIEImageIO&)> call;
    int finishes;
  };
  const std::vector<Case> cases = {
      {"empty name", [](TIEImageIO& io) { io.LoadFromFile(""); }, 1},
      {"unknown extension", [&](TIEImageIO& io) { io.LoadFromFile(Dir.File("a.xyz")); }, 1},
      {"video file", [&](TIEImageIO& io) { io.LoadFromFile(Dir.File("a.avi")); }, 1},
      {"registered without reader", [&](TIEImageIO& io) { io.LoadFromFile(Dir.File("a.ps")); }, 1},
      {"vector objects without a view", [&](TIEImageIO& io) { io.LoadFromStreamLayers(garbage, 25); }, 1},
      {"unregistered type", [&](TIEImageIO& io) { io.LoadFromFileFormat(Dir.File("a.lyr"), 9999); }, 0},
      {"unknown content", [&](TIEImageIO& io) { io.LoadFromStream(garbage); }, 0},
      {"type without entry", [&](TIEImageIO& io) { io.LoadFromStreamFormat(garbage, 15); }, 0},
      {"null buffer", [](TIEImageIO& io) { io.LoadFromBuffer(nullptr, 10, 0); }, 0},
      {"empty buffer", [&](TIEImageIO& io) { io.LoadFromBuffer(buffer.data(), 0, 0); }, 0},
      {"buffer of unknown content", [&](TIEImageIO& io) { io.LoadFromBuffer(buffer.data(), 16, 0); }, 0},
      {"parameters of unknown content", [&](TIEImageIO& io) { io.ReadParamsFromStream(garbage); }, 1},
      {"cursor file", [&](TIEImageIO& io) { io.SaveToFile(Dir.File("a.cur")); }, 0},
      {"unregistered extension", [&](TIEImageIO& io) { io.SaveToFile(Dir.File("a.xyz")); }, 0},
      {"unwritable type", [&](TIEImageIO& io) { io.SaveToStream(out, 7); }, 0},
      {"raw pixels have no stream saver", [&](TIEImageIO& io) { io.SaveToStream(out, 21); }, 0},
      {"unregistered stream type", [&](TIEImageIO& io) { io.SaveToStream(out, 9999); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEImageIO io;
    FillGradient(*io.WorkingBitmap(), 2, 2);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    io.Aborting = false;
    c.call(io);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, c.finishes);
    EXPECT_EQ(garbage.Position(), 3);
  }
  EXPECT_EQ(out.Size(), 0);
  EXPECT_TRUE(Dir.Entries().empty());

  // An empty name saves nothing and changes nothing.
  TIEImageIO io;
  io.SaveToFile("");
  EXPECT_FALSE(io.Aborting);
}

TEST_F(Dispatch, FileErrorsPassWithAbortingSet) {
  TIEImageIO io;
  EXPECT_THROW(io.LoadFromFile(Dir.File("missing.lyr")), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  io.Aborting = false;
  EXPECT_THROW(io.SaveToFile(Dir.File("no/such/folder/a.lyr")), EFCreateError);
  EXPECT_TRUE(io.Aborting);
  io.Aborting = false;
  EXPECT_THROW(io.SaveToFile(Dir.File("no/such/folder/a.fak")), EFCreateError);
  EXPECT_TRUE(io.Aborting);
  // Parameters of a file that cannot be read: FILETYPE 0, no exception.
  io.ReadParamsFromFileFormat(Dir.File("missing.fak"), kFakeType);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, 0);
  EXPECT_EQ(io.Params.FILENAME, Dir.File("missing.fak"));
}

}  // namespace io_dispatch_test
