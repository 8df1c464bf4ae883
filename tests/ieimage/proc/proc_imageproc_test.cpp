// The processing object: attachment to bitmaps and views, the pixel-format
// preferences, and the operation frame over the selection.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"

namespace proc_imageproc_test {

namespace {

// An ie24RGB image whose pixel (x, y) is (10 x, 10 y, 7).
void FillRamp(TIEBitmap& b, int w, int h) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, IECreateRGB(uint8_t(10 * x), uint8_t(10 * y), 7));
}

TRGB Inverted(TRGB p) { return IECreateRGB(uint8_t(255 - p.r), uint8_t(255 - p.g), uint8_t(255 - p.b)); }

// Runs an inverting worker in the frame, as every operation does.
void InvertInFrame(TIEImageProc& proc, TIEPixelFormatSet allowed = IEPixelFormats({ie24RGB})) {
  int x1, y1, x2, y2;
  TIEBitmap* bitmap;
  TIEMask* mask;
  if (!proc.BeginImageProcessing(allowed, x1, y1, x2, y2, "Invert", bitmap, mask)) return;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) bitmap->SetPixel_ie24RGB(x, y, Inverted(bitmap->GetPixel_ie24RGB(x, y)));
  proc.EndImageProcessing(bitmap, mask);
  proc.DoFinishWork();
}

}  // namespace

TEST(ImageProcAttachment, OwnerHandedBitmapAndDefaults) {
  TIEImageProc free;
  EXPECT_FALSE(free.GetAutoUndo());
  EXPECT_TRUE(free.GetAutoConvertFormat());
  EXPECT_EQ(free.GetUndoLimit(), 1);
  ASSERT_NE(free.GetBitmap(), nullptr);
  EXPECT_TRUE(free.GetBitmap()->IsEmpty());

  TObject owner;
  TIEImageProc owned(&owner);
  EXPECT_TRUE(owned.GetAutoUndo());

  // A handed bitmap is worked on in place and outlives the processor.
  TIEBitmap bitmap;
  FillRamp(bitmap, 4, 3);
  {
    auto proc = TIEImageProc::CreateFromBitmap(&bitmap);
    EXPECT_FALSE(proc->GetAutoUndo());
    EXPECT_EQ(proc->GetBitmap(), &bitmap);
    proc->IntensityRGBall(1, 0, 0);
  }
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(3, 2), IECreateRGB(31, 20, 7));

  // Handing nothing leaves nothing to work on.
  TIEImageProc none;
  none.SetAttachedBitmap(nullptr);
  EXPECT_EQ(none.GetBitmap(), nullptr);
  EXPECT_FALSE(none.PrepareBitmap(ieAnyFormat));
}

TEST(ImageProcAttachment, FollowsTheViewAndSurvivesIt) {
  auto view = std::make_unique<FakeView>();
  FillRamp(view->Bitmap(), 4, 4);
  TIEImageProc proc;
  proc.SetAttachedIEImage(view.get());
  EXPECT_EQ(proc.GetBitmap(), &view->Bitmap());

  // Background goes to the view while it is attached.
  proc.SetBackground(0x123456);
  EXPECT_EQ(view->Background, 0x123456u);
  view->Background = 0xABCDEF;
  EXPECT_EQ(proc.GetBackground(), 0xABCDEFu);

  // The view switches its image: the processor follows.
  view->AddLayer();
  EXPECT_EQ(proc.GetBitmap(), &view->Bitmap());

  // A null bitmap leaves the view attached and listened to.
  proc.SetAttachedBitmap(nullptr);
  EXPECT_EQ(proc.GetAttachedIEImage(), view.get());

  const int updates = view->UpdateCount;
  FillRamp(view->Bitmap(), 2, 2);
  proc.IntensityRGBall(0, 0, 1);
  EXPECT_EQ(view->UpdateCount, updates + 1);

  // The view goes away: its bitmap is no longer used (ASan would see it).
  view.reset();
  EXPECT_EQ(proc.GetAttachedIEImage(), nullptr);
  ASSERT_NE(proc.GetBitmap(), nullptr);
  EXPECT_TRUE(proc.GetBitmap()->IsEmpty());
  proc.IntensityRGBall(0, 0, 1);
  proc.SetBackground(5);
  EXPECT_EQ(proc.GetBackground(), 5u);

  // Detaching gives an own bitmap; a processor that dies first leaves the view clean.
  auto second = std::make_unique<FakeView>();
  {
    TIEImageProc shortLived;
    shortLived.SetAttachedIEImage(second.get());
  }
  second->AddLayer();  // no callback into the freed processor
  TIEImageProc detached;
  detached.SetAttachedIEImage(second.get());
  detached.SetAttachedIEImage(nullptr);
  EXPECT_NE(detached.GetBitmap(), &second->Bitmap());
}

TEST(ImageProcFrame, PixelFormatPreferences) {
  struct Case {
    TIEPixelFormat from;
    TIEPixelFormatSet allowed;
    TIEPixelFormat to;
  } cases[] = {
      {ie8g, IEPixelFormats({ie24RGB}), ie24RGB},
      {ie8p, IEPixelFormats({ie24RGB}), ie24RGB},
      {ie1g, IEPixelFormats({ie1g, ie24RGB}), ie1g},         // accepted as it is
      {ie16g, IEPixelFormats({ie24RGB, ieRGB48}), ieRGB48},  // ieRGB48 comes first for 16-bit gray
      {ie32RGB, IEPixelFormats({ie8g, ie1g}), ie8g},
      {ie24RGB, IEPixelFormats({ie1g}), ie1g},  // no preference: the formats from 10 down
      {ie1g, IEPixelFormats({ie8p}), ie8p},
      {ieCMYK, IEPixelFormats({ie24RGB, ieRGB48}), ie24RGB},
      {ie24RGB, ieAnyFormat, ie24RGB},
  };
  for (const Case& c : cases) {
    TIEBitmap bitmap(3, 2, c.from);
    auto proc = TIEImageProc::CreateFromBitmap(&bitmap);
    EXPECT_TRUE(proc->PrepareBitmap(c.allowed)) << int(c.from);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.to) << int(c.from);
  }
}

TEST(ImageProcFrame, FormatNotReachableStillLeavesTheUndoEntry) {
  TObject owner;
  TIEImageProc proc(&owner);
  TIEBitmap& bitmap = *proc.GetBitmap();
  ASSERT_TRUE(bitmap.Allocate(4, 4, ie8p));
  bitmap.Fill(3);
  proc.SetAutoConvertFormat(false);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  proc.HSLvar(10, 0, 0);
  EXPECT_EQ(bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(finished, 0);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.GetUndoCaption(0), "HSLvar 10,0,0");

  // With conversion on, an ie8g image becomes ie24RGB and stays so.
  ASSERT_TRUE(bitmap.Allocate(4, 4, ie8g));
  bitmap.Fill(50);
  proc.SetAutoConvertFormat(true);
  proc.HSLvar(0, 0, 0);
  EXPECT_EQ(bitmap.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(1, 1), IECreateRGB(50, 50, 50));
  EXPECT_EQ(finished, 1);
}

TEST(ImageProcFrame, SelectionWorksOnItsBoundingCopy) {
  FakeView view;
  FillRamp(view.Bitmap(), 8, 6);
  TIEBitmap before;
  before.Assign(&view.Bitmap());
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);

  // An L-shaped selection: its bounding rectangle is 2..5 x 1..3.
  view.SelectRect(2, 1, 5, 1);
  view.Mask.SetPixel(2, 2, 1);
  view.Mask.SetPixel(2, 3, 1);
  int x1, y1, x2, y2, count;
  const TIEPoint* outline;
  TIEMask* mask;
  EXPECT_TRUE(proc.GetSelectionBounds(x1, y1, x2, y2, outline, count, mask));
  EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{2, 1, 6, 4}));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(mask, &view.Mask);

  InvertInFrame(proc);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool selected = (y == 1 && x >= 2 && x <= 5) || (x == 2 && (y == 2 || y == 3));
      const TRGB old = before.GetPixel_ie24RGB(x, y);
      EXPECT_EQ(view.Bitmap().GetPixel_ie24RGB(x, y), selected ? Inverted(old) : old) << x << "," << y;
    }
}

TEST(ImageProcFrame, WholeImageWithoutAUsableSelection) {
  struct Case {
    const char* name;
    bool selected;
    bool maskBits;
  } cases[] = {
      {"selected, empty mask", true, false},
      {"mask left over, not selected", false, true},
  };
  for (const Case& c : cases) {
    FakeView view;
    FillRamp(view.Bitmap(), 5, 4);
    view.Mask.Allocate(5, 4, 1);
    if (c.maskBits) view.Mask.SetPixel(1, 1, 1);
    view.Selected = c.selected;
    TIEImageProc proc;
    proc.SetAttachedIEImage(&view);
    InvertInFrame(proc);
    EXPECT_EQ(view.Bitmap().GetPixel_ie24RGB(4, 3), Inverted(IECreateRGB(40, 30, 7))) << c.name;
    EXPECT_EQ(view.Bitmap().GetPixel_ie24RGB(0, 0), Inverted(IECreateRGB(0, 0, 7))) << c.name;
  }
}

TEST(ImageProcFrame, AlphaOfTheSelectionCopyGoesBackThroughTheMask) {
  FakeView view;
  FillRamp(view.Bitmap(), 6, 4);
  view.Bitmap().GetAlphaChannel()->Fill(200);
  view.Bitmap().GetAlphaChannel()->SetFull(false);
  view.SelectRect(1, 1, 3, 2);
  view.Mask.SetPixel(1, 1, 0);  // a hole inside the bounds
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);

  int x1, y1, x2, y2;
  TIEBitmap* copy;
  TIEMask* mask;
  ASSERT_TRUE(proc.BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2, "", copy, mask));
  ASSERT_NE(copy, &view.Bitmap());
  EXPECT_EQ(copy->GetWidth(), 3);
  EXPECT_EQ(copy->GetHeight(), 2);
  EXPECT_EQ(copy->GetAlpha(0, 0), 200);
  EXPECT_EQ(copy->GetPixel_ie24RGB(2, 1), IECreateRGB(30, 20, 7));
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) copy->SetAlpha(x, y, 9);
  proc.EndImageProcessing(copy, mask);

  TIEBitmap& alpha = *view.Bitmap().GetAlphaChannel();
  EXPECT_FALSE(alpha.GetFull());
  EXPECT_EQ(view.Bitmap().GetAlpha(1, 1), 200);  // the hole
  EXPECT_EQ(view.Bitmap().GetAlpha(2, 1), 9);
  EXPECT_EQ(view.Bitmap().GetAlpha(3, 2), 9);
  EXPECT_EQ(view.Bitmap().GetAlpha(4, 2), 200);  // outside the bounds
}

TEST(ImageProcFrame, ProgressThenFinish) {
  TIEBitmap bitmap;
  FillRamp(bitmap, 2, 3);
  auto proc = TIEImageProc::CreateFromBitmap(&bitmap);
  std::vector<int> reports;
  int finished = 0;
  proc->OnProgress = [&](TObject* sender, int percent) {
    EXPECT_EQ(sender, proc.get());
    reports.push_back(percent);
  };
  proc->OnFinishWork = [&](TObject* sender) {
    EXPECT_EQ(sender, proc.get());
    ++finished;
  };
  proc->Contrast(0);
  // trunc(row x 100 / 2.5) after each of three rows, then exactly 100.
  EXPECT_EQ(reports, (std::vector<int>{40, 80, 120, 100}));
  EXPECT_EQ(finished, 1);
}

TEST(ImageProcFrame, CaptionsOfParameters) {
  EXPECT_EQ(IEProcCaption("HSLvar", 10, -5, 0), "HSLvar 10,-5,0");
  EXPECT_EQ(IEProcCaption("Contrast", 1.5), "Contrast 1.5");
  EXPECT_EQ(IEProcCaption("Rotate", 30.0), "Rotate 30");
  EXPECT_EQ(IEProcCaption("Resample", -1, 100), "Resample -1,100");
  EXPECT_EQ(IEProcCaption("Contrast", 0.1), "Contrast 0.1");
  EXPECT_EQ(IEProcCaption("Flip"), "Flip");
}

}  // namespace proc_imageproc_test
