// The multi-image I/O object against a grid of our own.
#include <gtest/gtest.h>

#include <map>

#include "ieimage/io/iemio.h"

namespace io_mio_test {

namespace {

// Holds image sizes and tags in memory and passes changes on to the registered events, which is
// how the I/O object's records follow it. CurrentBitmap returns null while the selection is -1.
class FakeGrid : public TIEMView {
public:
  // A grid that dies first tells its listeners, so that none keeps a dangling pointer. A handler
  // must not call RemoveChangeEvent from here, since erasing the entry being visited breaks the
  // loop.
  ~FakeGrid() override {
    for (auto& [handle, event] : Events) event(ieDestroying, 0, 0);
  }
  int ImageCount() override { return static_cast<int>(Images.size()); }
  int RegisterChangeEvent(TChangeEvent event) override {
    Events[++LastHandle] = std::move(event);
    return LastHandle;
  }
  void RemoveChangeEvent(int handle) override { Events.erase(handle); }
  void InsertImage(int index) override {
    // The image goes in before the notice, so a handler that asks for ImageCount gets the new
    // count.
    Images.insert(Images.begin() + index, Image{});
    Notify(ieInsert, index, 0);
  }
  void SetImage(int index, TIEBitmap& bitmap) override {
    Images[index].Width = bitmap.GetWidth();
    Images[index].Height = bitmap.GetHeight();
  }
  void SetImageTag(int index, int value) override { Images[index].Tag = value; }
  int SelectedImage() override { return Selected; }
  void SelectImage(int index) override { Selected = index; }
  TIEBitmap* CurrentBitmap() override { return Selected >= 0 ? &Current : nullptr; }
  void Repaint() override { ++Repaints; }

  // Grid operations as a user does them.
  void Append(int count) {
    for (int i = 0; i < count; ++i) InsertImage(ImageCount());
  }
  // Sends the notice and leaves Images as it is. The tests use it for delete, swap and move, where
  // just the I/O object's records are checked.
  void Notify(TChangeKind kind, int index, int index2) {
    for (auto& [handle, event] : Events) event(kind, index, index2);
  }

  struct Image {
    int Width = 0, Height = 0, Tag = 0;
  };
  std::vector<Image> Images;
  std::map<int, TChangeEvent> Events;
  int LastHandle = 0, Selected = -1, Repaints = 0;
  TIEBitmap Current;
};

// Records are told apart by their JPEG quality, a saving option.
std::vector<int> Qualities(TIEImageMIO& mio) {
  std::vector<int> q;
  for (int i = 0; i < mio.ParamsCount(); ++i) q.push_back(mio.GetParams(i)->JPEG_QUALITY);
  return q;
}

// Gives record i the quality 10 + i, so its place of origin can still be read after moves.
void Number(TIEImageMIO& mio) {
  for (int i = 0; i < mio.ParamsCount(); ++i) mio.GetParams(i)->JPEG_QUALITY = 10 + i;
}

TEST(ImageMIO, FollowsTheGrid) {
  FakeGrid grid;
  grid.Images.resize(5);
  TIEImageMIO mio;
  mio.SetAttachedMView(&grid);
  ASSERT_EQ(mio.ParamsCount(), 5);
  Number(mio);
  grid.InsertImage(2);  // takes the saving options of the record that was at 2
  EXPECT_EQ(Qualities(mio), (std::vector<int>{10, 11, 12, 12, 13, 14}));
  grid.Append(1);  // at the end: those of the last
  EXPECT_EQ(mio.GetParams(6)->JPEG_QUALITY, 14);
  grid.Notify(TIEMView::ieDelete, 0, 0);
  EXPECT_EQ(Qualities(mio), (std::vector<int>{11, 12, 12, 13, 14, 14}));
  grid.Notify(TIEMView::ieSwap, 0, 4);
  EXPECT_EQ(Qualities(mio), (std::vector<int>{14, 12, 12, 13, 11, 14}));
  // The record is taken out before it goes back in: 14 leaves place 0, the rest shift down, and it
  // lands at 2, behind the two 12s.
  grid.Notify(TIEMView::ieMove, 0, 2);
  EXPECT_EQ(Qualities(mio), (std::vector<int>{12, 12, 14, 13, 11, 14}));
  // Detaching has to remove the event: mio is destroyed before grid, whose destructor would
  // otherwise call into a dead object.
  mio.SetAttachedMView(nullptr);
  EXPECT_TRUE(grid.Events.empty());
}

TEST(ImageMIO, OutOfRangeIndexesAreIgnored) {
  FakeGrid grid;
  grid.Images.resize(4);
  TIEImageMIO mio;
  mio.SetAttachedMView(&grid);
  Number(mio);
  mio.MoveParams(1, 10);  // past the end: to the end
  EXPECT_EQ(Qualities(mio), (std::vector<int>{10, 12, 13, 11}));
  const std::vector<int> before = Qualities(mio);
  // With four records the valid indexes are 0 to 3, so 4 is already out of range. MoveParams
  // clamps a target past the end but gives up on a negative one.
  mio.MoveParams(-1, 2);
  mio.MoveParams(4, 0);
  mio.MoveParams(2, -1);
  mio.MoveParams(2, 2);
  mio.SwapParams(-1, 2);
  mio.SwapParams(1, 4);
  mio.DeleteParams(4);
  mio.DeleteParams(-1);
  EXPECT_EQ(Qualities(mio), before);
  EXPECT_EQ(mio.GetParams(-1), nullptr);
  EXPECT_EQ(mio.GetParams(4), nullptr);
  mio.DuplicateFirstParams();
  EXPECT_EQ(Qualities(mio), (std::vector<int>{10, 10, 10, 10}));
}

TEST(ImageMIO, ScannedPagesGoIntoTheGrid) {
  FakeGrid grid;
  grid.Images.resize(2);
  TIEImageMIO mio;
  mio.SetAttachedMView(&grid);
  TIEBitmap page;
  page.Allocate(40, 20, ie24RGB);
  std::vector<int> after;
  mio.OnAfterAcquireBitmap = [&](TObject*, int index) { after.push_back(index); };
  TIOParamsVals* params = nullptr;
  // Pages go in at the acquire index, which starts at 0 and grows by one per inserted page, so
  // they land in front of the two images already there.
  ASSERT_TRUE(mio.TakeAcquiredBitmap(page, params));
  ASSERT_TRUE(mio.TakeAcquiredBitmap(page, params));
  EXPECT_EQ(after, (std::vector<int>{0, 1}));
  EXPECT_EQ(params, mio.GetParams(1));
  EXPECT_EQ(mio.ParamsCount(), 4);
  EXPECT_EQ(grid.Images[1].Tag, 100);
  EXPECT_EQ(grid.Images[1].Width, 40);
  // AutoAdjustDPI with equal resolutions keeps the page as it is.
  mio.AutoAdjustDPI = true;
  mio.OnAfterAcquireBitmap = nullptr;
  TIOParamsVals* third = nullptr;
  ASSERT_TRUE(mio.TakeAcquiredBitmap(page, third));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(grid.Images[2].Width, 40);
  // A handled page goes nowhere and leaves the acquire index.
  mio.OnAcquireBitmap = [](TObject*, TIEBitmap&, bool& handled) { handled = true; };
  TIOParamsVals* none = nullptr;
  EXPECT_FALSE(mio.TakeAcquiredBitmap(page, none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(mio.NextAcquireIndex(), 3);
  EXPECT_EQ(grid.ImageCount(), 5);
}

TEST(ImageMIO, Previews) {
  FakeGrid grid;
  grid.Images.resize(3);
  grid.Current.Allocate(5, 5, ie24RGB);
  TIEImageMIO mio;
  EXPECT_FALSE(mio.DoPreviews(0, 0));  // no grid
  mio.SetAttachedMView(&grid);
  Number(mio);
  int shown = 0;
  mio.PreviewsDialog = [&](TIOParamsVals& params, TIEBitmap& bitmap, int) {
    ++shown;
    EXPECT_EQ(bitmap.GetWidth(), 5);
    params.JPEG_QUALITY = 77;
    return true;
  };
  // Index -1 puts the dialog's result into all three records, though the dialog runs once. The
  // selection moves from -1 to 0, so there is a current bitmap to show.
  EXPECT_TRUE(mio.DoPreviews(-1, 0));
  EXPECT_EQ(grid.Selected, 0);
  EXPECT_EQ(Qualities(mio), (std::vector<int>{77, 77, 77}));
  EXPECT_EQ(grid.Repaints, 1);
  mio.OnDoPreviews = [](TObject*, bool& handled) { handled = true; };
  EXPECT_TRUE(mio.DoPreviews(1, 0));
  EXPECT_EQ(shown, 1);
}

TEST(ImageMIO, GridGoingAway) {
  TIEImageMIO mio;
  {
    // The inner block ends the grid's life while it is still attached. The pointer is cleared, but
    // the two records stay.
    FakeGrid grid;
    grid.Images.resize(2);
    mio.SetAttachedMView(&grid);
  }
  EXPECT_EQ(mio.GetAttachedMView(), nullptr);
  EXPECT_EQ(mio.ParamsCount(), 2);
}

}  // namespace

}  // namespace io_mio_test
