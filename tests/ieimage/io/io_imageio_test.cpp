// The I/O object: ownership and attachment, the operation steps, progress,
// abort and the finish event, re-entrant calls, square pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "io_fakecodec.h"

namespace io_imageio_test {

namespace {

// Records the events of one I/O object.
struct Events {
  // Kept in the order of delivery with repeats, because tests compare the whole sequence and a
  // repeated 100 carries meaning.
  std::vector<int> Percents;
  int Finished = 0;
  // Both handlers capture this, so the recorder must neither move nor be destroyed while the I/O
  // object can still fire events. A test may replace one handler afterwards and keep the other.
  explicit Events(TIEImageIO& io) {
    io.OnProgress = [this](TObject*, int p) { Percents.push_back(p); };
    io.OnFinishWork = [this](TObject*) { ++Finished; };
  }
  // A codec that gets through its last row reports 100 itself and the finish step reports it
  // again. A single 100 therefore shows that the codec stopped early.
  int Hundreds() const { return static_cast<int>(std::count(Percents.begin(), Percents.end(), 100)); }
};

// Used by the tests that need a codec for the .fak extension; those that only exercise the object
// itself use plain TEST.
class ImageIO : public ::testing::Test {
protected:
  // Tests compare FakeCodec::Writes and FakeCodec::Reads with absolute numbers, so these counters
  // have to start from zero in each test.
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
  // The new bitmap has no pixel format yet, so it fails as soon as a list of accepted formats is
  // given. Once filled as ie24RGB it passes a list that contains that format.
  EXPECT_FALSE(io.PrepareBitmap(IEPixelFormats({ie24RGB})));
  FillGradient(*io.WorkingBitmap(), 4, 3);
  EXPECT_TRUE(io.PrepareBitmap(IEPixelFormats({ie8g, ie24RGB})));

  auto given = std::make_unique<TIEBitmap>();
  {
    auto borrower = TIEImageIO::CreateForBitmap(given.get());
    EXPECT_FALSE(borrower->OwnsBitmap());
    EXPECT_EQ(borrower->WorkingBitmap(), given.get());
  }
  // Writing to the bitmap would touch freed memory if the borrower had deleted it on destruction.
  given->Allocate(2, 2, ie8g);  // still alive after the borrower went

  io.SetAttachedBitmap(nullptr);  // nothing attached: the object then has no bitmap
  EXPECT_EQ(io.WorkingBitmap(), nullptr);
  EXPECT_FALSE(io.PrepareBitmap());
  // Cleared first, so that the flag seen below can only come from the load. An exception would
  // fail the test, so the missing bitmap has to be reported through Aborting alone.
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

  // With a view attached the background belongs to the view: the setter changes neither side, and
  // the getter reads the view's value.
  io.SetBackground(0xFFFFFF);  // the view keeps its own
  EXPECT_EQ(io.GetBackground(), 0x123456u);
  EXPECT_EQ(view->Background, 0x123456u);

  // The view changes its image: the object follows and takes its resolution.
  view->Bitmap().Allocate(3, 3, ie24RGB);
  // Adding a layer changes which bitmap the view shows. The object must move its pointer to the
  // layer's bitmap and copy 150 x 75 into the record without being asked.
  const int layer = view->AddLayer();
  EXPECT_EQ(io.WorkingBitmap(), &view->LayerBitmap(layer));
  EXPECT_EQ(io.Params.DPIX, 150);
  EXPECT_EQ(io.Params.DPIY, 75);

  // The record's resolution reaches the view; CheckDPI fills in only what is missing.
  io.Params.SetDpiX(1);
  // The setter passes the value on to the view at once. DPIY is assigned as a plain field next,
  // which is why UpdateViewDPI is called for it further down.
  EXPECT_EQ(view->DpiX, 1);
  io.Params.DPIY = 72;
  // A resolution of 1 counts as missing and becomes the default 300, while the 72 in the other
  // direction is kept.
  io.CheckDPI();
  EXPECT_EQ(io.Params.DPIX, 300);
  EXPECT_EQ(io.Params.DPIY, 72);
  io.UpdateViewDPI();
  EXPECT_EQ(view->DpiY, 72);

  // The view goes away: the object must not keep its freed image.
  view.reset();
  // Destroying the view has to clear the link from the object's side too. The object then falls
  // back to an empty bitmap of its own, so later calls still have something to work on.
  EXPECT_EQ(io.GetAttachedIEImage(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  EXPECT_TRUE(io.WorkingBitmap()->IsEmpty());
  // With no view left, the object stores the background itself and the setter takes effect again.
  io.SetBackground(7);
  EXPECT_EQ(io.GetBackground(), 7u);
}

TEST(ImageIOObject, SettingNoBitmapKeepsTheViewsAndDetachingGivesAnOwnOne) {
  TIEImageIO io;
  FakeView view;
  io.SetAttachedIEImage(&view);
  // Null means "no bitmap" only when no view is attached. Here the view still supplies one, so its
  // bitmap stays in use.
  io.SetAttachedBitmap(nullptr);
  EXPECT_EQ(io.WorkingBitmap(), &view.Bitmap());
  io.SetAttachedIEImage(nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  // The view is still alive and still announces changes, so this shows that detaching also ended
  // the notifications and did not just swap the pointer.
  view.AddLayer();  // no longer followed
  EXPECT_TRUE(io.OwnsBitmap());
}

TEST(ImageIOObject, WrapsAnAttachedTBitmap) {
  TIEImageIO io;
  TBitmap picture(5, 4, pf24bit);
  io.SetAttachedVclBitmap(&picture);
  EXPECT_EQ(io.GetTBitmap(), &picture);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 5);
  // Resizing the picture sends no notice to the I/O object. PrepareBitmap is the step that brings
  // the wrapper in line with the new 7 x 2 size, so it has to run before the pixels are used.
  picture.SetSize(7, 2);  // changed by its owner: the next operation sees it
  ASSERT_TRUE(io.PrepareBitmap());
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 7);
  EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 2);
  // Asking for the alpha channel creates it. Update has to drop it again, since the wrapped
  // picture is the real owner of the image.
  io.WorkingBitmap()->GetAlphaChannel();
  io.Update();
  EXPECT_FALSE(io.WorkingBitmap()->HasAlphaChannel());
  io.SetAttachedVclBitmap(nullptr);
  EXPECT_EQ(io.GetTBitmap(), nullptr);
  EXPECT_TRUE(io.WorkingBitmap()->IsEmpty());
}

TEST(ImageIOObject, FinishWorkReportsHundredThenFinishes) {
  TIEImageIO io;
  std::vector<std::string> order;
  io.OnProgress = [&](TObject* s, int p) {
    EXPECT_EQ(s, &io);
    order.push_back("progress " + std::to_string(p));
  };
  io.OnFinishWork = [&](TObject* s) {
    EXPECT_EQ(s, &io);
    order.push_back("finish");
  };
  // Called directly, without a load or save before it, to check the order of the two events and
  // that the sender is the I/O object.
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
  // Four rows give 25 percent each, so the reader ends with its own 100. The second 100 comes from
  // the finish step.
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
  // Replaces only the progress handler; the finish counter installed by Events stays. The 20 rows
  // make one row worth 5 percent, so the stop comes long before the last row.
  io.OnProgress = [&](TObject*, int p) {
    events.Percents.push_back(p);
    if (p >= 10 && p < 100) io.Aborting = true;
  };
  io.SaveToFile(target);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(target), before);
  // A temporary file left beside the target would show up as a second entry.
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"keep.fak"});
  EXPECT_EQ(events.Finished, 1);
  EXPECT_EQ(events.Percents.back(), 100);
  EXPECT_EQ(events.Hundreds(), 1);
  // The writer did start, so the abort happened in the middle of writing and the save was not
  // simply refused beforehand.
  EXPECT_EQ(FakeCodec::Writes, 1);
}

TEST_F(ImageIO, FailingWriterAndMissingBitmapLeaveNoFile) {
  const std::string target = Dir.File("t.fak");
  const std::vector<uint8_t> before = {1, 2, 3};
  PutFile(target, before);
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 3, 3);
  // The image has three rows, so the writer fails after producing part of its output. That part
  // must not reach the target.
  FakeCodec::FailAfterRows = 1;
  Events events(io);
  io.SaveToFile(target);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(target), before);
  EXPECT_EQ(events.Finished, 1);

  io.SetAttachedBitmap(nullptr);
  // A new name is used so that a file created too early would show in the directory listing. The
  // finish event fires even though there was nothing to save, which brings the count to 2.
  io.SaveToFile(Dir.File("new.fak"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"t.fak"});
  EXPECT_EQ(events.Finished, 2);
}

TEST_F(ImageIO, AbortedLoadStopsAndStaysAborted) {
  TIEImageIO io;
  FillGradient(*io.WorkingBitmap(), 4, 50);
  TMemoryStream stream;
  io.SaveToStream(stream, kFakeType);
  ASSERT_FALSE(io.Aborting);
  // Saving leaves the position behind the written data, so the stream is rewound before the loader
  // looks at its content.
  stream.Position(0);
  TIEImageIO loader;
  Events events(loader);
  loader.OnProgress = [&](TObject*, int p) {
    events.Percents.push_back(p);
    if (p == 10) loader.Aborting = true;
  };
  loader.LoadFromStream(stream);
  EXPECT_TRUE(loader.Aborting);
  // Fifty rows make 2 percent each. The flag is set at 10, after the fifth row, and no sixth row
  // is reported; the closing 100 belongs to the finish step.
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
    // Four rows report 25, 50, 75 and 100, so the nested calls run exactly once, in the middle of
    // the outer load.
    if (p != 50) return;
    ++nested;
    TMemoryStream out;
    loader.LoadFromStream(second);  // from the handler, while the load runs
    nestedAborting = loader.Aborting;
    // Reset between the two nested calls so that the save has to set the flag itself. The second
    // reset lets the outer load go on, because its reader watches the same flag.
    loader.Aborting = false;
    loader.SaveToStream(out, kFakeType);
    nestedAborting = nestedAborting && loader.Aborting && out.Size() == 0;
    loader.Aborting = false;
  };
  int finishes = 0;
  loader.OnFinishWork = [&](TObject*) {
    ++finishes;
    // The object still counts as busy while the finish event runs. The call is refused before the
    // file, which does not exist, is opened, and it fires no finish event of its own; otherwise
    // this handler would call itself without end.
    loader.LoadFromFile(Dir.File("any.fak"));
  };
  loader.LoadFromStream(first);
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(nestedAborting);
  EXPECT_EQ(second.Position(), 0);  // the nested load read nothing
  EXPECT_EQ(finishes, 1);
  EXPECT_TRUE(loader.Aborting);  // set by the call from the finish event
  EXPECT_EQ(FakeCodec::Reads, 1);
  // Between operations the object works again.
  loader.OnFinishWork = nullptr;
  // The refused nested load left this stream at position 0, so it can be read now without
  // rewinding.
  loader.LoadFromStream(second);
  EXPECT_FALSE(loader.Aborting);
}

TEST(ImageIOObject, SquarePixels) {
  struct Case {
    // The size and resolution before the call; the next line holds the expected values after it.
    int w, h, dpiX, dpiY;
    int newW, newH, newDpiX, newDpiY;
  };
  // The direction with the lower resolution is stretched to match the higher one, so no pixels are
  // lost: 500 rows at 150 dpi become 500 / 150 x 300 = 1000 rows at 300 dpi. Where no sensible
  // result exists, both size and resolution stay unchanged.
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
    // A uniform alpha keeps its value under any interpolation, so the last pixel can be checked
    // for exactly 7 after resizing.
    io.WorkingBitmap()->GetAlphaChannel()->Fill(7);
    // Filling the bitmap by hand does not go through a loader, so the record is set to match it
    // here.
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
  // The result is a new bitmap and the source stays as it is, while the record is updated in
  // place. Without filtering the pixel format is kept: 50 rows at 100 dpi become 100 rows at 200
  // dpi, still ie8g.
  auto nearest = IEAdjustDPIBitmap(b, p, false);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(nearest->GetPixelFormat(), ie8g);
  EXPECT_EQ(nearest->GetHeight(), 100);
  EXPECT_EQ(nearest->GetPixel_ie8(99, 99), 9);
  EXPECT_EQ(p.DPIY, 200);
  EXPECT_EQ(p.EXIF_YRESOLUTION, 200);  // through the setter
  EXPECT_EQ(p.HEIGHT, 100);
  p.DPIX = 50;  // now 100 x 100 pixels at 50 x 200
  // The width becomes 100 / 50 x 200 = 400. Filtering delivers ie24RGB even though the source is
  // ie8g.
  auto filtered = IEAdjustDPIBitmap(b, p, true);
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(filtered->GetWidth(), 400);
  EXPECT_EQ(p.DPIX, 200);
  EXPECT_EQ(IEAdjustDPIBitmap(b, p, true), nullptr);  // square now
}

namespace {

// The frames the typed members are built on, driven with hand-written codecs.
class FrameIO : public TIEImageIO {
public:
  using TIEImageIO::LoadFileFrame;
  using TIEImageIO::LoadFileWrapper;
  using TIEImageIO::LoadStreamFrame;
  using TIEImageIO::SaveFileFrame;
  using TIEImageIO::SaveFileWrapper;
  using TIEImageIO::SaveStreamFrame;
  // Runs on across all operations of one object. The tests compare totals, so an operation
  // inserted in the middle shifts the expected numbers after it.
  int Finished = 0;
  FrameIO() {
    OnFinishWork = [this](TObject*) { ++Finished; };
  }
};

// Reads a 2 x 2 image without resolution, handing back a 1-bit mask whose
// left column is transparent.
void ReadSmallWithMask(TIEImageIO& io, std::unique_ptr<TIEMask>& mask) {
  io.WorkingBitmap()->Allocate(2, 2, ie24RGB);
  // Stands for a file that states no resolution, which lets the tests see whether the frame fills
  // in the default.
  io.Params.DPIX = 0, io.Params.DPIY = 0;
  mask = std::make_unique<TIEMask>();
  mask->Allocate(2, 2, 1);
  mask->SetPixel(1, 0, 1);
  mask->SetPixel(1, 1, 1);
}

}  // namespace

TEST(ImageIOFrames, LoadFrameCompletesTheBitmapAndRecord) {
  FrameIO io;
  FakeView view;
  FillGradient(view.Bitmap(), 4, 4);
  view.Bitmap().GetAlphaChannel();
  io.SetAttachedIEImage(&view);
  io.Params.GIF_COMMENTTEXTS = {"from the last image"};
  io.Params.JPEG_QUALITY = 42;  // an option: stays
  TMemoryStream stream;
  // By the time the reader runs, the frame has already cleared what belonged to the previous
  // image, while options such as JPEG_QUALITY survive. The abort flag points at the object's own
  // Aborting, so a handler that sets it is seen by the reader directly.
  io.LoadStreamFrame(stream, 77, [&](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    EXPECT_EQ(&s, &stream);
    EXPECT_EQ(progress.AbortFlag, &io.Aborting);
    EXPECT_TRUE(progress.Callback);
    EXPECT_FALSE(io.WorkingBitmap()->HasAlphaChannel());  // the last image's alpha is gone
    EXPECT_TRUE(io.Params.GIF_COMMENTTEXTS.empty());
    ReadSmallWithMask(io, mask);
  });
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Finished, 1);
  EXPECT_EQ(io.Params.FILETYPE, 77);
  EXPECT_EQ(io.Params.FILENAME, "");
  EXPECT_EQ(io.Params.JPEG_QUALITY, 42);
  EXPECT_EQ(io.Params.DPIX, 300);
  EXPECT_EQ(view.DpiX, 300);  // the view is told
  EXPECT_GE(view.UpdateCount, 1);
  TIEBitmap* alpha = io.WorkingBitmap()->GetAlphaChannel();
  EXPECT_EQ(alpha->GetPixelFormat(), ie8g);
  // The 1-bit mask is expanded to 8 bits: 0 in the left column stays 0 and 1 in the right column
  // becomes 255.
  EXPECT_EQ(alpha->GetPixel_ie8(0, 1), 0);
  EXPECT_EQ(alpha->GetPixel_ie8(1, 1), 255);

  // Left-out steps: no default resolution, the view is not told.
  view.DpiX = 1234;
  // The flags name steps to skip. The record therefore keeps the reader's 0, and the marker value
  // 1234 in the view is not overwritten.
  io.LoadStreamFrame(
      stream, 77, [&](TStream&, TIEProgressRecord&, std::unique_ptr<TIEMask>& mask) { ReadSmallWithMask(io, mask); },
      FrameIO::ielsCheckDPI | FrameIO::ielsViewDPI);
  EXPECT_EQ(io.Params.DPIX, 0);
  EXPECT_EQ(view.DpiX, 1234);
}

TEST(ImageIOFrames, LoadFramesOnFailure) {
  TempDir dir;
  FrameIO io;
  TMemoryStream stream;
  const auto raising = [](TStream&, TIEProgressRecord&, std::unique_ptr<TIEMask>&) { throw EReadError("bad"); };
  // An exception from the reader passes through to the caller, but only after Aborting is set and
  // the finish event has fired.
  EXPECT_THROW(io.LoadStreamFrame(stream, 1, raising), EReadError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Finished, 1);
  // A reader that reports bad data: the frame still completes the record.
  io.LoadStreamFrame(stream, 5, [](TStream&, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) { p.Abort(); });
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, 5);
  EXPECT_EQ(io.Finished, 2);
  // Files that cannot be opened.
  int reads = 0;
  const auto counting = [&](TStream&, TIEProgressRecord&, std::unique_ptr<TIEMask>&) { ++reads; };
  EXPECT_THROW(io.LoadFileFrame(dir.File("missing"), 5, counting), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Finished, 3);
  // The failed call above left the flag set, so it is cleared to show that the wrapper sets it on
  // its own.
  io.Aborting = false;
  EXPECT_THROW(io.LoadFileWrapper(dir.File("missing"), [&](TStream&) { ++reads; }), EFOpenError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(reads, 0);
  // Files that can.
  PutFile(dir.File("f"), {1, 2, 3});
  io.LoadFileFrame(dir.File("f"), 5, counting);
  // The flag was still set from the failed open, so this also shows that a new operation clears it
  // at the start.
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.FILENAME, dir.File("f"));
  // The wrapper only opens the file, and the stream frame inside does the work. That inner frame
  // knows no file name, yet the record must still hold one afterwards.
  io.LoadFileWrapper(dir.File("f"), [&](TStream& s) { io.LoadStreamFrame(s, 5, counting); });
  EXPECT_EQ(io.Params.FILENAME, dir.File("f"));
  EXPECT_EQ(reads, 2);
  // No bitmap: nothing is read.
  io.SetAttachedBitmap(nullptr);
  io.LoadStreamFrame(stream, 5, counting);
  io.LoadFileFrame(dir.File("f"), 5, counting);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(reads, 2);
}

TEST(ImageIOFrames, SaveFramesReplaceTheFileOnlyOnSuccess) {
  TempDir dir;
  const std::string target = dir.File("out");
  const std::vector<uint8_t> old = {9, 9, 9};
  FrameIO io;
  io.WorkingBitmap()->Allocate(2, 2, ie16g);
  // Writes the bitmap's pixel format as the only byte, so the file content tells which format the
  // writer was given.
  const auto writeFormat = [&](TStream& s, TIEProgressRecord& p) {
    EXPECT_EQ(p.AbortFlag, &io.Aborting);
    s.WriteValue<uint8_t>(io.WorkingBitmap()->GetPixelFormat());
  };
  // Writes a byte before giving up, so there is partial output that must not replace the old file.
  const auto failing = [](TStream& s, TIEProgressRecord& p) {
    s.WriteValue<uint8_t>(1);
    p.Abort();
  };
  for (const bool wrapper : {false, true}) {
    SCOPED_TRACE(wrapper ? "wrapper" : "full");
    // Lets the same checks run on both ways to save: the complete file frame, and the file wrapper
    // around a stream frame.
    const auto save = [&](const FrameIO::TIEWriteCall& write, bool to24) {
      if (wrapper) io.SaveFileWrapper(target, 9, [&](TStream& s) { io.SaveStreamFrame(s, to24, write); });
      else io.SaveFileFrame(target, 9, to24, write);
    };
    PutFile(target, old);
    save(failing, false);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(target), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"});
    save(writeFormat, false);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(target), std::vector<uint8_t>{ie16g});
    save(writeFormat, true);  // converted, and the caller's bitmap stays so
    EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(target), std::vector<uint8_t>{ie24RGB});
    EXPECT_EQ(io.Params.FILENAME, target);
    EXPECT_EQ(io.Params.FILETYPE, 9);
    // The conversion changed the bitmap in place, so it is set back for the next pass. The checks
    // after the loop also expect ie16g in the file.
    io.WorkingBitmap()->Allocate(2, 2, ie16g);
  }
  // A replaced file keeps its permissions.
  namespace fs = std::filesystem;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  io.SaveFileFrame(target, 9, false, writeFormat);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The exception reaches the caller, and the target keeps the byte from the save before it.
  EXPECT_THROW(io.SaveFileFrame(target, 9, false, [](TStream&, TIEProgressRecord&) { throw EWriteError("full"); }),
               EWriteError);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(target), std::vector<uint8_t>{ie16g});
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"});
  // Without a bitmap no file is made.
  io.SetAttachedBitmap(nullptr);
  io.SaveFileFrame(dir.File("new"), 9, false, writeFormat);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"});
}

}  // namespace io_imageio_test
