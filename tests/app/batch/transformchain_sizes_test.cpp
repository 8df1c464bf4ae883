// Sizes asked of the transform chain: a step that would make a picture larger
// than the process can still hold is refused before it allocates anything and
// fails the chain; honoured sizes hold their result once (a big intermediate
// is freed as the chain goes on); a text watermark draws only what lands on
// the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "app/batch/batchsettings.h"
#include "app/batch/transformchain.h"
#include "app/common/textdraw.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/proc/ieimageproc.h"
#include "peakmemory.h"

namespace transformchain_sizes_test {

namespace {

struct TSizedChain {
  TIEImageProc Proc{TIEImageProc::NoUndo};
  TFormValues A = AdvancedOptionsSettings();
  TChainContext Context;

  TSizedChain(int w, int h) {
    Proc.GetBitmap()->Allocate(w, h, ie24RGB);
    Proc.GetBitmap()->Fill(0x0A141E);
    Context.MaskFolder = "/nonexistent/";
  }
  TIEBitmap& Image() { return *Proc.GetBitmap(); }
  void Run() { RunTransformChain(Proc, A, Context); }
};

// The settings of a case on the chain's options.
using TSetUp = std::function<void(TFormValues&)>;

void ResizeWidth(TFormValues& a, int width, int filter) {
  a.SetBool("ElGroupBox1_Checked", true);
  a.SetInt("Logic_ItemIndex", 0);
  a.SetText("Edit1_Text", std::to_string(width));
  a.SetText("Edit2_Text", "0");
  a.SetBool("CheckBox1_Checked", true);
  a.SetInt("RadioGroup1_ItemIndex", filter);
}

// "Resize if image larger than" 50 x 50, to width (of the image the step began with).
void LargerThan50(TFormValues& a, int width) {
  a.SetBool("ElGroupBox2_Checked", true);
  a.SetInt("UpDown7_Position", 50);
  a.SetInt("UpDown8_Position", 50);
  a.SetText("Edit14_Text", std::to_string(width));
  a.SetText("Edit15_Text", "0");
  a.SetBool("CheckBox1_Checked", true);
}

void Crop(TFormValues& a, int width, int height) {
  a.SetBool("ElGroupBox13_Checked", true);
  a.SetText("Edit44_Text", std::to_string(width));
  a.SetText("Edit45_Text", std::to_string(height));
}

void Canvas(TFormValues& a, int width, int height) {
  a.SetBool("ElGroupBox18_Checked", true);
  a.SetText("Edit5_Text", std::to_string(width));
  a.SetText("Edit6_Text", std::to_string(height));
}

void RotateFree(TFormValues& a, int degrees) {
  a.SetBool("ElGroupBox14_Checked", true);
  for (const char* turn : {"RadioButton13_Checked", "RadioButton14_Checked", "RadioButton15_Checked"})
    a.SetBool(turn, false);
  a.SetBool("RadioButton16_Checked", true);
  a.SetText("Edit3_Text", std::to_string(degrees));
}

size_t gLargestBlock = 0;
void* RecordLargest(size_t size) {
  gLargestBlock = std::max(gLargestBlock, size);
  return std::malloc(size ? size : 1);
}

struct TGuardReset {
  ~TGuardReset() {
    IESetImageMemoryLimit(0);
    IEAllocHook = nullptr;
  }
};

}  // namespace

// Each case asks an 80 x 60 image for a picture of a few megabytes, or an
// 800 x 600 one (1.4 MB, loaded) for working memory of its size or more: with
// 1 MB left the chain raises EImageTooLarge, no block near that size was
// asked for and the image is what the steps before the refused one made of
// it; with the machine's memory the same settings are honoured.
TEST(ChainSizes, StepsAskingTooMuchAreRefusedBeforeTheyAllocate) {
  struct Case {
    const char* Name;
    TSetUp Set;
    int RefusedWidth, RefusedHeight;  // the image as the refusal leaves it (80 x 60: it began so)
    int Width, Height;                // honoured (0: only wider than RefusedWidth)
  };
  const Case cases[] = {
      {"resize", [](TFormValues& a) { ResizeWidth(a, 1000, 5); }, 80, 60, 1000, 750},
      {"second resize of the step",
       [](TFormValues& a) {
         ResizeWidth(a, 100, 5);
         LargerThan50(a, 1000);
       },
       100, 75, 1000, 750},
      {"crop", [](TFormValues& a) { Crop(a, 1000, 800); }, 80, 60, 1000, 800},
      {"canvas", [](TFormValues& a) { Canvas(a, 1000, 800); }, 80, 60, 1000, 800},
      {"rotation after a resize",
       [](TFormValues& a) {
         ResizeWidth(a, 400, 0);
         RotateFree(a, 45);
       },
       400, 300, 0, 0},
      {"lens over the whole image",
       [](TFormValues& a) {
         a.SetBool("ElGroupBox11_Checked", true);
         for (const auto& [key, value] : {std::pair{"Edit33_Text", "400"}, {"Edit34_Text", "300"},
                                          {"Edit36_Text", "800"}, {"Edit37_Text", "600"}, {"Edit38_Text", "2"}})
           a.SetText(key, value);
       },
       800, 600, 800, 600},
      {"wave",
       [](TFormValues& a) {
         a.SetBool("ElGroupBox12_Checked", true);
         a.SetText("Edit39_Text", "5");
         a.SetText("Edit40_Text", "20");
       },
       800, 600, 800, 600},
      {"morphing", [](TFormValues& a) { a.SetBool("XPCheckBox6_Checked", true); }, 800, 600, 800, 600},
  };
  TGuardReset reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool loadedLarge = c.RefusedWidth == 800;
    TSizedChain refused(loadedLarge ? 800 : 80, loadedLarge ? 600 : 60);
    c.Set(refused.A);
    IESetImageMemoryLimit(1 << 20);
    gLargestBlock = 0;
    IEAllocHook = RecordLargest;
    EXPECT_THROW(refused.Run(), EImageTooLarge);
    IEAllocHook = nullptr;
    IESetImageMemoryLimit(0);
    EXPECT_LT(gLargestBlock, size_t{1} << 20);
    EXPECT_EQ(refused.Image().GetWidth(), c.RefusedWidth);
    EXPECT_EQ(refused.Image().GetHeight(), c.RefusedHeight);
    EXPECT_EQ(refused.Image().GetPixelAsRGB(0, 0), (TRGB{10, 20, 30}));

    TSizedChain honoured(loadedLarge ? 800 : 80, loadedLarge ? 600 : 60);
    c.Set(honoured.A);
    honoured.Run();
    if (c.Width > 0) {
      EXPECT_EQ(honoured.Image().GetWidth(), c.Width);
      EXPECT_EQ(honoured.Image().GetHeight(), c.Height);
    } else {
      EXPECT_GT(honoured.Image().GetWidth(), c.RefusedWidth);
    }
  }
}

// Honoured sizes, each chain in a child process: the peak stays within 1.5
// times the largest picture the chain must make (its result, or the resize
// that a later step makes small again, which is freed as the chain goes on).
TEST(ChainSizes, HonouredSizesHoldTheirLargestPictureOnce) {
  struct Case {
    const char* Name;
    TSetUp Set;
    int Width, Height;          // the result
    int64_t Largest;            // bytes of the largest picture made
  };
  constexpr int64_t kBig = 3000LL * 3 * 2250;  // 3000 x 2250, 24-bit
  const Case cases[] = {
      {"resize, Lanczos", [](TFormValues& a) { ResizeWidth(a, 3000, 5); }, 3000, 2250, kBig},
      {"crop", [](TFormValues& a) { Crop(a, 3000, 2250); }, 3000, 2250, kBig},
      {"canvas", [](TFormValues& a) { Canvas(a, 3000, 2250); }, 3000, 2250, kBig},
      {"resize, then crop",
       [](TFormValues& a) {
         ResizeWidth(a, 3000, 0);
         Crop(a, 40, 30);
       },
       40, 30, kBig},
      {"resize, then resize if larger",
       [](TFormValues& a) {
         ResizeWidth(a, 3000, 0);
         LargerThan50(a, 100);
       },
       100, 75, kBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string size;
    const auto run = [&c](int w, int h) {
      TSizedChain chain(w, h);
      c.Set(chain.A);
      chain.Run();
      return std::to_string(chain.Image().GetWidth()) + " x " + std::to_string(chain.Image().GetHeight());
    };
    // A small image through the same steps first: what the workers and the
    // libraries take once does not count.
    const TPeakMemory peak = MeasurePeakMemory([&] { return run(80, 60); }, &size, 0, [&] {
      TSizedChain warm(8, 6);
      ResizeWidth(warm.A, 16, 5);
      warm.Run();
    });
    ASSERT_TRUE(peak.Ran);
    EXPECT_EQ(size, std::to_string(c.Width) + " x " + std::to_string(c.Height));
    if (!SanitizedBuild()) { EXPECT_LE(peak.Growth, c.Largest * 3 / 2 + (int64_t{4} << 20)); }
  }
}

// A caption of 100,000 lines on a small picture: only the lines that land on
// it are drawn, with the same pixels as a caption of those lines alone, and
// the box is never made whole (120 pixels by 100,000 lines would be some
// hundreds of megabytes).
TEST(ChainSizes, ATextBoxDrawsOnlyWhatLandsOnThePicture) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) lines.push_back("Line " + std::to_string(i) + " gjpqy");
  TTextBox box;
  box.Font = "DejaVu Sans";
  box.Size = 9;
  box.TextColor = 0x2040C0;
  box.BoxColor = 0xF0E0D0;
  box.Transparency = 30;
  box.FullWidth = true;
  const int lineHeight = MeasureTextLines(box.Font, box.Size, {}).LineHeight;
  ASSERT_GT(lineHeight, 0);
  const auto paint = [](TIEBitmap& b) {
    b.Allocate(120, 40, ie24RGB);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(2 * x), uint8_t(6 * y), 90};
  };
  TIEBitmap plain;
  paint(plain);
  const auto same = [](TIEBitmap& a, TIEBitmap& b) {
    for (int y = 0; y < a.GetHeight(); ++y)
      if (std::memcmp(a.GetScanline(y), b.GetScanline(y), size_t(a.GetWidth()) * 3) != 0) return false;
    return true;
  };
  struct Case {
    const char* Name;
    TTextBoxPlace Place;
    int First;  // the first line the picture shows
  } cases[] = {{"custom, a box that starts far above", TTextBoxPlace::Custom, 54321},
               {"bottom", TTextBoxPlace::Bottom, 100000 - (40 + lineHeight - 1) / lineHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTextBox alone = box;
    alone.Place = c.Place;
    alone.X = 3;
    alone.Lines.assign(lines.begin() + c.First, lines.begin() + std::min(c.First + 10, 100000));
    if (c.Place == TTextBoxPlace::Bottom) alone.Lines.assign(lines.begin() + c.First, lines.end());
    TIEBitmap expected;
    paint(expected);
    AddTextBox(expected, alone);

    TTextBox all = box;
    all.Lines = lines;
    all.Place = c.Place;
    all.X = 3;
    all.Y = -c.First * lineHeight;
    TIEBitmap drawn;
    paint(drawn);
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = ProcStatusBytes("VmRSS");
    AddTextBox(drawn, all);
    const int64_t growth = ProcStatusBytes("VmHWM") - before;
    EXPECT_TRUE(same(drawn, expected));
    EXPECT_FALSE(same(drawn, plain));
    if (!SanitizedBuild()) { EXPECT_LT(growth, int64_t{32} << 20); }
  }
}

}  // namespace transformchain_sizes_test
