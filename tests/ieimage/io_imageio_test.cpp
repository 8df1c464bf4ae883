// The I/O object: ownership and attachment, the operation steps, progress,
// abort and the finish event, re-entrant calls, square pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "io_fakecodec.h"

namespace {

// Records the events of one I/O object.
struct Events {
  // Kept in the order of arrival, so a test can compare the whole sequence and not just the last
  // value.
  std::vector<int> Percents;
  int Finished = 0;
  // Both handlers capture this, so the recorder must stay alive and at the same address for as
  // long as the I/O object can fire events.
  explicit Events(TIEImageIO& io) {
    io.OnProgress = [this](TObject*, int p) { Percents.push_back(p); };
    io.OnFinishWork = [this](TObject*) { ++Finished; };
  }
  int Hundreds() const { return static_cast<int>(std::count(Percents.begin(), Percents.end(), 100)); }
};

// The codec is registered anew around each test. The tests compare its counters with absolute
// numbers and one sets FailAfterRows, so they rely on that state not carrying over.
class ImageIO : public ::testing::Test {
protected:
  void SetUp() override { FakeCodec::Register(); }
  void TearDown() override { FakeCodec::Unregister(); }
  TempDir Dir;
};

}  // namespace

TEST(ImageIOObject, OwnsItsBitmapOrBorrowsOne) {
  TIEImageIO io;
  EXPECT_TRUE(io.OwnsBitmap());
  ASSERT_NE(io.WorkingBitmap(), nullptr);
  EXPECT_TRUE(io.PrepareBitmap());  // also an empty (ieNull) bitmap
  // With a list of formats the bitmap's own format must be in it, so the still empty bitmap is
  // refused here. Once it holds a gradient, one match in the list is enough.
  EXPECT_FALSE(io.PrepareBitmap(IEPixelFormats({ie24RGB})));
  FillGradient(*io.WorkingBitmap(), 4, 3);
  EXPECT_TRUE(io.PrepareBitmap(IEPixelFormats({ie8g, ie24RGB})));

  auto given = std::make_unique<TIEBitmap>();
  {
    // The inner scope destroys the borrower while the bitmap lives on. If the borrower freed it,
    // the Allocate after the scope would touch released memory.
    auto borrower = TIEImageIO::CreateForBitmap(given.get());
    EXPECT_FALSE(borrower->OwnsBitmap());
    EXPECT_EQ(borrower->WorkingBitmap(), given.get());
  }
  given->Allocate(2, 2, ie8g);  // still alive after the borrower went

  io.SetAttachedBitmap(nullptr);  // nothing attached: the object then has no bitmap
  EXPECT_EQ(io.WorkingBitmap(), nullptr);
  EXPECT_FALSE(io.PrepareBitmap());
  io.Aborting = false;
  io.LoadFromFile("x.lyr");
  EXPECT_TRUE(io.Aborting);
}

TEST(ImageIOObject, FollowsAnAttachedView) {
  TIEImageIO io;
  auto view = std::make_unique<FakeView>();
  view->Background = 0x123456;
  view->DpiX = 150, view->DpiY = 75;
  io.SetAttachedIEImage(view.get());
  EXPECT_EQ(io.WorkingBitmap(), &view->Bitmap());
  EXPECT_FALSE(io.OwnsBitmap());

  io.SetBackground(0xFFFFFF);  // the view keeps its own
  EXPECT_EQ(io.GetBackground(), 0x123456u);
  EXPECT_EQ(view->Background, 0x123456u);

  // The view changes its image: the object follows and takes its resolution.
  view->Bitmap().Allocate(3, 3, ie24RGB);
  // Adding a layer is what makes the object move on to the new layer's bitmap. The two resolutions
  // differ, 150 and 75, so swapped axes would show.
  const int layer = view->AddLayer();
  EXPECT_EQ(io.WorkingBitmap(), &view->LayerBitmap(layer));
  EXPECT_EQ(io.Params.DPIX, 150);
  EXPECT_EQ(io.Params.DPIY, 75);

  // The record's resolution reaches the view; CheckDPI fills in only what is missing.
  io.Params.SetDpiX(1);
  EXPECT_EQ(view->DpiX, 1);
  io.Params.DPIY = 72;
  // A DPIX of 1 counts as missing and becomes 300, while the 72 in DPIY is a real value and stays.
  io.CheckDPI();
  EXPECT_EQ(io.Params.DPIX, 300);
  EXPECT_EQ(io.Params.DPIY, 72);
  // SetDpiX reached the view at once; the 72 assigned to DPIY is checked there only after this
  // call.
  io.UpdateViewDPI();
  EXPECT_EQ(view->DpiY, 72);

  // The view goes away: the object must not keep its freed image.
  view.reset();
  EXPECT_EQ(io.GetAttachedIEImage(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  EXPECT_TRUE(io.WorkingBitmap()->IsEmpty());
  // With no view attached the object keeps the colour itself, unlike the call above that the view
  // overrode.
  io.SetBackground(7);
  EXPECT_EQ(io.GetBackground(), 7u);
}

TEST(ImageIOObject, SettingNoBitmapKeepsTheViewsAndDetachingGivesAnOwnOne) {
  TIEImageIO io;
  FakeView view;
  io.SetAttachedIEImage(&view);
  // While a view is attached a null bitmap changes nothing. Without a view the same call leaves
  // the object with no bitmap.
  io.SetAttachedBitmap(nullptr);
  EXPECT_EQ(io.WorkingBitmap(), &view.Bitmap());
  io.SetAttachedIEImage(nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  view.AddLayer();  // no longer followed
  EXPECT_TRUE(io.OwnsBitmap());
}

TEST(ImageIOObject, WrapsAnAttachedTBitmap) {
  TIEImageIO io;
  TBitmap picture(5, 4, pf24bit);
  io.SetAttachedVclBitmap(&picture);
  EXPECT_EQ(io.GetTBitmap(), &picture);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 5);
  picture.SetSize(7, 2);  // changed by its owner: the next operation sees it
  // PrepareBitmap brings the wrapper up to date with the picture, here from 5 x 4 to 7 x 2, so it
  // has to run before the size is read.
  ASSERT_TRUE(io.PrepareBitmap());
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 7);
  EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 2);
  // Asking for the alpha channel creates it. Update then drops it, as a pf24bit picture has no
  // room for alpha.
  io.WorkingBitmap()->GetAlphaChannel();
  io.Update();
  EXPECT_FALSE(io.WorkingBitmap()->HasAlphaChannel());
  io.SetAttachedVclBitmap(nullptr);
  EXPECT_EQ(io.GetTBitmap(), nullptr);
  EXPECT_TRUE(io.WorkingBitmap()->IsEmpty());
}

TEST(ImageIOObject, FinishWorkReportsHundredThenFinishes) {
  TIEImageIO io;
  // Both handlers write to one list, which is how the order between the two events can be checked.
  std::vector<std::string> order;
  io.OnProgress = [&](TObject* s, int p) {
    EXPECT_EQ(s, &io);
    order.push_back("progress " + std::to_string(p));
  };
  io.OnFinishWork = [&](TObject* s) {
    EXPECT_EQ(s, &io);
    order.push_back("finish");
  };
  io.DoFinishWork();
  EXPECT_EQ(order, (std::vector<std::string>{"progress 100", "finish"}));
}

TEST_F(ImageIO, ProgressAndFinishOfASuccessfulLoad) {
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 10, 4);
  io.SaveToFile(Dir.File("a.fak"));
  ASSERT_FALSE(io.Aborting);
  TIEImageIO loader;
  Events events(loader);
  loader.LoadFromFile(Dir.File("a.fak"));
  ASSERT_FALSE(loader.Aborting);
  // Four rows give 25, 50, 75 and 100. The second 100 comes from the finishing step, which reports
  // it before the finish event.
  EXPECT_EQ(events.Percents, (std::vector<int>{25, 50, 75, 100, 100}));
  EXPECT_EQ(events.Finished, 1);
  EXPECT_TRUE(SamePixels(*loader.WorkingBitmap(), *io.WorkingBitmap()));
  EXPECT_EQ(loader.Params.FILETYPE, kFakeType);
  EXPECT_EQ(loader.Params.FILENAME, Dir.File("a.fak"));
}

// Stopping from the progress handler stops the save: Aborting stays set, the
// existing file is untouched and no temporary file is left; the finish event
// fires once, after 100.
TEST_F(ImageIO, AbortFromProgressKeepsTheTargetFile) {
  const std::string target = Dir.File("keep.fak");
  const std::vector<uint8_t> before = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};
  PutFile(target, before);
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 8, 20);
  Events events(io);
  // This replaces the handler set by Events but still fills its list; the finish counter stays in
  // place.
  io.OnProgress = [&](TObject*, int p) {
    events.Percents.push_back(p);
    if (p >= 10 && p < 100) io.Aborting = true;
  };
  io.SaveToFile(target);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(FileBytes(target), before);
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"keep.fak"});
  EXPECT_EQ(events.Finished, 1);
  EXPECT_EQ(events.Percents.back(), 100);
  // A completed run has two hundreds, one from the last row and one from finishing. A stopped run
  // has only the latter.
  EXPECT_EQ(events.Hundreds(), 1);
  // The writer did start, so the stop came during encoding and the old file survived a save
  // already under way.
  EXPECT_EQ(FakeCodec::Writes, 1);
}

TEST_F(ImageIO, FailingWriterAndMissingBitmapLeaveNoFile) {
  const std::string target = Dir.File("t.fak");
  const std::vector<uint8_t> before = {1, 2, 3};
  PutFile(target, before);
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 3, 3);
  // The bitmap has three rows, so the writer fails partway through the image.
  FakeCodec::FailAfterRows = 1;
  Events events(io);
  io.SaveToFile(target);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(FileBytes(target), before);
  EXPECT_EQ(events.Finished, 1);

  io.SetAttachedBitmap(nullptr);
  io.SaveToFile(Dir.File("new.fak"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"t.fak"});
  // The count runs on from the first save: a save that has no bitmap to write also fires the
  // finish event once.
  EXPECT_EQ(events.Finished, 2);
}

TEST_F(ImageIO, AbortedLoadStopsAndStaysAborted) {
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 4, 50);
  TMemoryStream stream;
  io.SaveToStream(stream, kFakeType);
  ASSERT_FALSE(io.Aborting);
  // Saving leaves the position at the end of the data, so the stream must be rewound before
  // loading.
  stream.Position(0);
  TIEImageIO loader;
  Events events(loader);
  loader.OnProgress = [&](TObject*, int p) {
    events.Percents.push_back(p);
    if (p == 10) loader.Aborting = true;
  };
  loader.LoadFromStream(stream);
  EXPECT_TRUE(loader.Aborting);
  // With 50 rows each one is 2 percent, so the handler stops the load after the fifth. The closing
  // 100 is still reported.
  EXPECT_EQ(events.Percents, (std::vector<int>{2, 4, 6, 8, 10, 100}));
  EXPECT_EQ(events.Finished, 1);
}

TEST_F(ImageIO, ReentrantCallsFail) {
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 4, 4);
  TMemoryStream first, second;
  io.SaveToStream(first, kFakeType);
  io.SaveToStream(second, kFakeType);
  first.Position(0);
  second.Position(0);
  TIEImageIO loader;
  int nested = 0;
  bool nestedAborting = false;
  loader.OnProgress = [&](TObject*, int p) {
    // Four rows report 25, 50, 75 and 100, so the nested calls run once, in the middle of the
    // load.
    if (p != 50) return;
    ++nested;
    TMemoryStream out;
    loader.LoadFromStream(second);  // from the handler, while the load runs
    nestedAborting = loader.Aborting;
    // The refused load has set the flag. It is cleared so that the save has to set it again by
    // itself.
    loader.Aborting = false;
    loader.SaveToStream(out, kFakeType);
    nestedAborting = nestedAborting && loader.Aborting && out.Size() == 0;
    // The flag is shared with the outer load, which would stop if the refused save left it set.
    loader.Aborting = false;
  };
  int finishes = 0;
  loader.OnFinishWork = [&](TObject*) {
    ++finishes;
    // This load is refused too and fires no finish event of its own; otherwise the handler would
    // call itself again and finishes would pass 1.
    loader.LoadFromFile(Dir.File("any.fak"));
  };
  loader.LoadFromStream(first);
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(nestedAborting);
  EXPECT_EQ(second.Position(), 0);  // the nested load read nothing
  EXPECT_EQ(finishes, 1);
  EXPECT_TRUE(loader.Aborting);  // set by the call from the finish event
  // Only the outer load reached the codec.
  EXPECT_EQ(FakeCodec::Reads, 1);
  // Between operations the object works again.
  loader.OnFinishWork = nullptr;
  loader.LoadFromStream(second);
  EXPECT_FALSE(loader.Aborting);
}

TEST(ImageIOObject, SquarePixels) {
  struct Case {
    int w, h, dpiX, dpiY;
    // Expected result: the axis with the lower resolution is enlarged until both match. For the
    // first case, 500 / 150 x 300 gives 1000 rows.
    int newW, newH, newDpiX, newDpiY;
  };
  const Case cases[] = {
      {1000, 500, 300, 150, 1000, 1000, 300, 300},   // the shorter side grows
      {500, 1000, 100, 200, 1000, 1000, 200, 200},   // Trunc(500 / 100 x 200)
      {30, 20, 72, 72, 30, 20, 72, 72},              // already square
      {30, 20, 72, 0, 30, 20, 72, 0},                // unknown resolution
      {40, 30, 30000, 1, 40, 30, 30000, 1},          // would need 900000 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TIEImageIO io;
    FillGradient(*io.WorkingBitmap(), c.w, c.h);
    // The alpha channel must be resized with the image, so the far corner of the enlarged channel
    // is later expected to hold this 7.
    io.WorkingBitmap()->GetAlphaChannel()->Fill(7);
    io.Params.WIDTH = c.w, io.Params.HEIGHT = c.h, io.Params.DPIX = c.dpiX, io.Params.DPIY = c.dpiY;
    io.AdjustDPI();
    TIEBitmap& b = *io.WorkingBitmap();
    EXPECT_EQ(b.GetWidth(), c.newW);
    EXPECT_EQ(b.GetHeight(), c.newH);
    EXPECT_EQ(io.Params.WIDTH, c.newW);
    EXPECT_EQ(io.Params.HEIGHT, c.newH);
    EXPECT_EQ(io.Params.DPIX, c.newDpiX);
    EXPECT_EQ(io.Params.DPIY, c.newDpiY);
    EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlphaChannel()->GetWidth(), c.newW);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixel_ie8(c.newW - 1, c.newH - 1), 7);
  }
}

TEST(ImageIOObject, SquarePixelsOfAFreeBitmap) {
  TIEBitmap b;
  b.Allocate(100, 50, ie8g);
  b.Fill(9);
  TIOParamsVals p;
  p.WIDTH = 100, p.HEIGHT = 50, p.DPIX = 200, p.DPIY = 100;
  // The result is a new bitmap and the record is updated to match: 50 / 100 x 200 gives 100 rows.
  // Without filtering the 8-bit format is kept.
  auto nearest = IEAdjustDPIBitmap(b, p, false);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->GetPixelFormat(), ie8g);
  EXPECT_EQ(nearest->GetHeight(), 100);
  EXPECT_EQ(nearest->GetPixel_ie8(99, 99), 9);
  EXPECT_EQ(p.DPIY, 200);
  EXPECT_EQ(p.EXIF_YRESOLUTION, 200);  // through the setter
  EXPECT_EQ(p.HEIGHT, 100);
  p.DPIX = 50;  // now 100 x 100 pixels at 50 x 200
  // Now the width grows, 100 / 50 x 200 = 400. Filtering turns the grey source into a 24-bit
  // result.
  auto filtered = IEAdjustDPIBitmap(b, p, true);
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(filtered->GetWidth(), 400);
  EXPECT_EQ(p.DPIX, 200);
  // Both resolutions are 200 by now; null means there was nothing to adjust, so a caller must go
  // on using its own bitmap.
  EXPECT_EQ(IEAdjustDPIBitmap(b, p, true), nullptr);  // square now
}
