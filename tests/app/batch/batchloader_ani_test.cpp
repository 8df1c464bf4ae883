// The batch loader draws animated cursors with the Options' background,
// orientation and colour reduction.
#include <gtest/gtest.h>

#include "anigen.h"
#include "app/batch/batchloader.h"
#include "app/batch/batchrun.h"
#include "app/batch/batchsettings.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "platform/stream.h"
#include "tempdir.h"

namespace batchloader_ani_test {

namespace {

using namespace ani_test;

// Two 8 x 8 cursor frames, red then blue, each with pixel (0, 0) transparent.
std::string WriteCursor(const TempDir& dir) {
  Bytes body;
  Chunk(body, "anih", Anih(2, 2, 10));
  Chunk(body, "LIST", List("fram", {{"icon", IconFile(8, 8, {255, 0, 0}, 2, 3, 4)},
                                    {"icon", IconFile(8, 8, {0, 0, 255}, 2, 3, 4)}}));
  const Bytes file = Riff(body);
  const std::string path = dir.File("c.ani");
  WriteFileBytesAtomic(path, file.data(), file.size());
  return path;
}

// One set of options and the strip expected from it: two 8 x 8 frames make 16 x 8 side by side or
// 8 x 16 when stacked.
struct TStripCase {
  const char* Name;
  TColor Background;
  bool Vertical, Decrease;
  int Width, Height;
  TRGB Corner, SecondFrame;  // pixel (0, 0), and a pixel of the second frame
  TRGB SecondCorner;         // the second frame's transparent pixel
};

TEST(BatchLoaderAni, StripFollowsTheOptions) {
  // TRGB lists blue first, so {0, 0, 255} is red.
  const TRGB white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0}, lime{0, 255, 0};
  const TRGB odd{30, 200, 10};  // (10, 200, 30): no standard colour
  // The background values hold red in the low byte: 0x1EC80A is red 10, green 200, blue 30, the
  // same colour as odd. With the reduction on, lime is expected in its place.
  const TStripCase cases[] = {
      {"defaults", 0xFFFFFF, false, false, 16, 8, white, blue, white},
      {"vertical on the colour", 0x1EC80A, true, false, 8, 16, odd, blue, odd},
      {"decreased to 16 colours", 0x1EC80A, false, true, 16, 8, lime, blue, lime},
  };
  TempDir dir;
  const std::string path = WriteCursor(dir);
  for (const TStripCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Taken afresh for each case, so no option carries over from the one before.
    TFormValues options = InputOptionsSettings();
    options.SetInt("ElColorCombo3_SelectedColor", static_cast<int32_t>(c.Background));
    options.SetBool("CheckBox30_Checked", c.Vertical);
    options.SetBool("CheckBox9_Checked", c.Decrease);
    TBatchLoader loader(options);
    TIEImageIO io;
    std::string error;
    ASSERT_TRUE(loader.Load(io, path, -1, error)) << error;
    TIEBitmap& bitmap = *io.WorkingBitmap();
    ASSERT_EQ(bitmap.GetWidth(), c.Width);
    ASSERT_EQ(bitmap.GetHeight(), c.Height);
    // The transparent pixel of the first frame lets the background through.
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(0, 0), c.Corner);
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(1, 1), red);
    // The second frame's origin: (0, 8) in a vertical strip, (8, 0) in a horizontal one.
    const int sx = c.Vertical ? 0 : 8, sy = c.Vertical ? 8 : 0;
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(sx, sy), c.SecondCorner);
    EXPECT_EQ(bitmap.GetPixel_ie24RGB(sx + 2, sy + 3), c.SecondFrame);
  }
}

// The settings reach the loader through the store a run restores them from.
TEST(BatchLoaderAni, BatchRunFromStoredSettings) {
  TempDir dir;
  const std::string path = WriteCursor(dir);
  ::setenv("MORVANE_HOME", dir.File("home").c_str(), 1);
  // MORVANE_HOME is set before the settings are stored and stays set until the run is over, so
  // storing, restoring and running all see the same home.
  TBatchSettings settings;
  settings.Panel.SetText("DirectoryEdit1_Text", dir.File("out"));
  settings.Panel.SetInt("combobox2_ItemIndex", 8);  // ".png"
  settings.Panel.SetBool("CheckBox1_Checked", false);
  // Red, since the low byte is the red one.
  settings.Options.SetInt("ElColorCombo3_SelectedColor", 0x0000FF);
  settings.Options.SetBool("CheckBox30_Checked", true);
  ASSERT_TRUE(settings.StoreToSettings());
  // A new object, so the run can get the values above only through RestoreFromSettings.
  TBatchSettings stored;
  stored.RestoreFromSettings();
  TBatchRun run(std::move(stored), {path});
  run.Run();
  ::unsetenv("MORVANE_HOME");
  // Must stop the test on failure, because the next line indexes the first row.
  ASSERT_EQ(run.Rows().size(), 1u);
  EXPECT_EQ(run.Rows()[0].Info, "Done.");
  TIEImageIO io;
  io.LoadFromFile(dir.File("out/c.png"));
  ASSERT_FALSE(io.Aborting);
  // 8 x 16 shows that the vertical option survived the store; a horizontal strip would be 16 x 8.
  ASSERT_EQ(io.WorkingBitmap()->GetWidth(), 8);
  ASSERT_EQ(io.WorkingBitmap()->GetHeight(), 16);
  // The transparent corner of the second frame, which is itself blue, so red here can only be the
  // stored background.
  EXPECT_EQ(io.WorkingBitmap()->GetPixelAsRGB(0, 8), (TRGB{0, 0, 255}));  // red background
}

}  // namespace

}  // namespace batchloader_ani_test
