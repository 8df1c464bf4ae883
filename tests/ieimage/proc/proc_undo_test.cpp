// Undo and redo of the processing object: bounded histories, captions, exact
// restoration of images kept in temporary files, and the view's selection,
// layers and objects kept as streams.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"

namespace proc_undo_test {

namespace {

// Open descriptors of files that have no name any more: our temporary files.
int UnlinkedFiles() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    char target[512];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::string(target).find("(deleted)") != std::string::npos) ++count;
  }
  closedir(dir);
  return count;
}

// An image whose every byte tells the step it was made at.
void Paint(TIEBitmap& b, int step, int w = 5, int h = 4) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, IECreateRGB(uint8_t(step), uint8_t(x), uint8_t(y)));
}

int StepOf(TIEBitmap& b) { return b.GetPixel_ie24RGB(0, 0).r; }

}  // namespace

TEST(ImageProcUndo, HistoryIsBoundedAndCaptioned) {
  TIEImageProc proc;
  TIEBitmap& b = *proc.GetBitmap();
  std::vector<TIEUndoSource> events;
  proc.OnSaveUndo = [&](TObject*, TIEUndoSource s) { events.push_back(s); };

  // Limit 1: every save replaces the entry before.
  for (int step = 1; step <= 2; ++step) {
    Paint(b, step);
    proc.SaveUndoCaptioned("Step " + std::to_string(step), ieuImage);
  }
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.GetUndoCaption(0), "Step 2");

  // Limit 3 and five saves: the third, fourth and fifth remain, newest first.
  proc.ClearAllUndo();
  proc.SetUndoLimit(3);
  for (int step = 1; step <= 5; ++step) {
    Paint(b, step);
    proc.SaveUndoCaptioned("Step " + std::to_string(step), ieuImage);
  }
  ASSERT_EQ(proc.UndoCount(), 3);
  EXPECT_EQ(proc.GetUndoCaption(0), "Step 5");
  EXPECT_EQ(proc.GetUndoCaption(2), "Step 3");
  EXPECT_EQ(proc.GetUndoCaption(3), "");
  EXPECT_EQ(proc.GetUndoCaption(-1), "");
  EXPECT_EQ(proc.GetUndoSource(0), ieuImage);
  EXPECT_EQ(proc.GetUndoSource(3), ieuUnknown);
  proc.UndoAt(2, false);
  EXPECT_EQ(StepOf(b), 3);

  // Removing one in the middle keeps the others in order.
  proc.ClearUndoAt(1);
  EXPECT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(proc.GetUndoCaption(1), "Step 3");
  proc.ClearUndoAt(5);
  proc.ClearUndo();
  EXPECT_EQ(proc.GetUndoCaption(0), "Step 3");

  // Nothing is saved of a 1-pixel-wide image; the plain save still tells.
  events.clear();
  Paint(b, 9, 1, 4);
  proc.SaveUndoCaptioned("Thin", ieuImage);
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(events, std::vector<TIEUndoSource>{ieuImage});

  // Limit 0 (or below): nothing saved and nothing told.
  for (int limit : {0, -2}) {
    events.clear();
    proc.SetUndoLimit(limit);
    Paint(b, 10);
    proc.SaveUndo(ieuImage);
    proc.SaveRedo(ieuImage);
    EXPECT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.RedoCount(), 0);
    EXPECT_TRUE(events.empty());
  }

  // Sources that need a view store nothing without one, but are told.
  proc.SetUndoLimit(5);
  for (TIEUndoSource s : {ieuSelection, ieuObject, ieuLayer, ieuFullLayer, ieuObjectsAndLayers, ieuUnknown})
    proc.SaveUndo(s);
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(events.size(), 6u);
}

TEST(ImageProcUndo, ImagesComeBackExactlyFromTheirTemporaryFiles) {
  TIEImageProc proc;
  proc.SetUndoLimit(3);
  TIEBitmap& b = *proc.GetBitmap();
  // The work image itself in a temporary file, with palette and alpha channel.
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_TRUE(b.Allocate(7, 5, ie8p));
  for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, uint32_t(i * 0x010203));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      b.GetScanline(y)[x] = uint8_t(x * 31 + y);
      b.SetAlpha(x, y, uint8_t(x * y));
    }
  TIEBitmap original;
  original.Assign(&b);

  const int filesBefore = UnlinkedFiles();
  proc.SaveUndo(ieuImage);
  proc.SaveUndo(ieuImage);
  EXPECT_EQ(UnlinkedFiles() - filesBefore, 2 * 2);  // pixels and alpha channel of each entry

  b.Fill(0);
  b.SetPaletteColor(3, 0);
  b.RemoveAlphaChannel(false, 0);
  proc.Undo(false);
  EXPECT_TRUE(IESameBitmaps(b, original));
  EXPECT_EQ(b.GetPaletteColor(200), original.GetPaletteColor(200));
  b.Fill(1);
  proc.Undo(false);  // the entry stays until cleared
  EXPECT_TRUE(IESameBitmaps(b, original));
  EXPECT_EQ(proc.UndoCount(), 2);

  proc.ClearAllUndo();
  EXPECT_EQ(UnlinkedFiles(), filesBefore);
}

TEST(ImageProcUndo, UndoSavesRedoAndRedoReturns) {
  TIEImageProc proc;
  TIEBitmap& b = *proc.GetBitmap();
  Paint(b, 1);
  proc.SaveUndoCaptioned("First", ieuImage);
  Paint(b, 2);
  proc.UndoAt(0, true);
  EXPECT_EQ(StepOf(b), 1);
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_TRUE(proc.CanRedo());
  proc.Redo();
  EXPECT_EQ(StepOf(b), 2);
  EXPECT_EQ(proc.UndoCount(), 1);  // restoring moves nothing between the lists

  proc.SaveRedoCaptioned("Again", ieuImage);
  EXPECT_EQ(proc.GetRedoCaption(0), "Again");  // limit 1: replaced
  EXPECT_EQ(proc.RedoCount(), 1);
  proc.ClearRedo();
  EXPECT_FALSE(proc.CanRedo());
  proc.Redo();  // nothing to restore
  EXPECT_EQ(StepOf(b), 2);
}

TEST(ImageProcUndo, OperationsCaptionTheirEntries) {
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetUndoLimit(10);
  Paint(*proc.GetBitmap(), 100);
  TIEBitmap other;
  Paint(other, 5);
  proc.HSLvar(10, -5, 0);
  proc.HSVvar(-20, 3, 1);
  proc.IntensityRGBall(1, 2, -3);
  proc.Contrast(1.5);
  proc.HistAutoEqualize();
  proc.Merge(other, 40);
  const char* expected[] = {"Merge 40",           "HistAutoEqualize", "Contrast 1.5",
                            "IntensityRGBall 1,2,-3", "HSVvar -20,3,1",  "HSLvar 10,-5,0"};
  ASSERT_EQ(proc.UndoCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(proc.GetUndoCaption(i), expected[i]);

  // The oldest entry holds the image before the first operation.
  proc.UndoAt(5, false);
  EXPECT_EQ(StepOf(*proc.GetBitmap()), 100);
}

TEST(ImageProcUndo, ImageEntryGoesBackToItsLayer) {
  FakeView view;
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  proc.SetUndoLimit(2);
  Paint(view.Bitmap(), 10);
  view.AddLayer();
  Paint(view.Bitmap(), 11);
  view.AddLayer();  // layer 2
  Paint(view.Bitmap(), 12);
  proc.SaveUndo(ieuImage);
  Paint(view.Bitmap(), 99);

  // Layer 0 is current now; the entry still goes to layer 2.
  view.SetCurrent(0);
  proc.Undo(false);
  EXPECT_EQ(StepOf(view.LayerBitmap(2)), 12);
  EXPECT_EQ(StepOf(view.LayerBitmap(0)), 10);

  // With fewer layers, into the last one.
  Paint(view.LayerBitmap(2), 99);
  view.Layers.LayersRemove(2);
  proc.Undo(false);
  EXPECT_EQ(StepOf(view.LayerBitmap(1)), 12);

  // A plain view has no layers: into the work bitmap.
  FakeView plain(FakeView::Plain);
  proc.SetAttachedIEImage(&plain);
  Paint(plain.Bitmap(), 20);
  proc.SaveUndo(ieuImage);
  Paint(plain.Bitmap(), 21);
  proc.Undo(false);
  EXPECT_EQ(StepOf(plain.Bitmap()), 20);
}

TEST(ImageProcUndo, ViewStatesAsStreams) {
  FakeView view(FakeView::ImageVect);
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  proc.SetUndoLimit(10);
  Paint(view.Bitmap(), 1);
  view.Layers.GetLayer(0)->Name = "background";
  view.AddLayer();
  Paint(view.Bitmap(), 2);
  view.Layers.GetLayer(1)->Name = "middle";
  view.AddLayer();
  Paint(view.Bitmap(), 3);
  view.Layers.GetLayer(2)->Name = "top";

  // Selection.
  view.SelectRect(1, 1, 2, 2);
  proc.SaveUndo(ieuSelection);
  view.Selected = false;
  view.Mask.Allocate(5, 4, 1);
  view.Outline.clear();
  proc.Undo(false);
  EXPECT_TRUE(view.Selected);
  EXPECT_EQ(view.Outline.size(), 4u);
  EXPECT_NE(view.Mask.GetPixel(2, 2), 0);
  EXPECT_EQ(view.Mask.GetPixel(3, 2), 0);

  // Objects.
  view.Objects = "circle";
  proc.SaveUndo(ieuObject);
  view.Objects = "square";
  proc.Undo(false);
  EXPECT_EQ(view.Objects, "circle");

  // Layer records go back to the layers of the same GUID (a removed layer's
  // record is passed over); only the full form carries the current layer's
  // pixels.
  proc.SaveUndo(ieuLayer);
  proc.SaveUndo(ieuFullLayer);
  view.Layers.GetLayer(0)->Name = "renamed";
  view.Layers.GetLayer(2)->Name = "renamed too";
  Paint(view.Bitmap(), 50);  // layer 2
  view.Layers.LayersRemove(1);
  const int updates = view.UpdateCount;
  proc.UndoAt(1, false);  // ieuLayer
  ASSERT_EQ(view.Layers.LayersCount(), 2);
  EXPECT_EQ(view.Layers.GetLayer(0)->Name, "background");
  EXPECT_EQ(view.Layers.GetLayer(1)->Name, "top");
  EXPECT_EQ(StepOf(view.LayerBitmap(1)), 50);
  EXPECT_EQ(view.UpdateCount, updates + 1);
  proc.UndoAt(0, false);  // ieuFullLayer
  EXPECT_EQ(StepOf(view.LayerBitmap(1)), 3);
  EXPECT_EQ(StepOf(view.LayerBitmap(0)), 1);

  // Objects and layers together from a vector view.
  view.Objects = "ellipse";
  proc.SaveUndo(ieuObjectsAndLayers);
  view.Objects = "line";
  view.AddLayer();
  proc.Undo(false);
  EXPECT_EQ(view.Objects, "ellipse");
  EXPECT_EQ(view.Layers.LayersCount(), 2);
  EXPECT_EQ(proc.GetBitmap(), &view.Bitmap());

  // A plain image view keeps its layers stream.
  FakeView layered;
  proc.SetAttachedIEImage(&layered);
  Paint(layered.Bitmap(), 7);
  proc.SaveUndo(ieuObjectsAndLayers);
  layered.AddLayer();
  proc.UndoAt(0, true);  // also keeps the current state for redo
  EXPECT_EQ(layered.Layers.LayersCount(), 1);
  EXPECT_EQ(StepOf(layered.Bitmap()), 7);
  EXPECT_EQ(proc.GetBitmap(), &layered.Bitmap());
  proc.Redo();
  EXPECT_EQ(layered.Layers.LayersCount(), 2);
}

// Conversions run without undo: operations leave no entry and call no undo hook.
TEST(ImageProcUndo, ConversionProcessorKeepsNoUndo) {
  TIEImageProc proc(TIEImageProc::NoUndo);
  EXPECT_FALSE(proc.GetAutoUndo());
  int hooks = 0;
  proc.OnSaveUndo = [&](TObject*, TIEUndoSource) { ++hooks; };
  Paint(*proc.GetBitmap(), 100);
  proc.Negative();
  proc.Resample(20, 10, rfTriangle);
  proc.Rotate(30, true, 1, TColor(0));
  EXPECT_FALSE(proc.CanUndo());
  EXPECT_EQ(hooks, 0);
  EXPECT_GT(proc.GetBitmap()->GetWidth(), 20);  // the operations ran
}

}  // namespace proc_undo_test
