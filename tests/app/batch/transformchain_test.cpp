// The transform chain's steps on images made here, pixel by pixel.
#include "app/batch/transformchain.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/batch/batchsettings.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "tempdir.h"

namespace transformchain_test {

namespace {

struct TChain {
  TIEImageProc Proc;
  TFormValues A = AdvancedOptionsSettings();
  TChainContext Context;

  TChain(int w, int h, TIEPixelFormat format = ie24RGB) {
    TIEBitmap& b = *Proc.GetBitmap();
    EXPECT_TRUE(b.Allocate(w, h, format));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (format == ie24RGB) *b.GetPixelAddr_ie24RGB(x, y) = TRGB{30, 20, 10};
        else if (format == ie8g) b.GetScanline(y)[x] = 77;
    Context.MaskFolder = "/nonexistent/";
  }
  TIEBitmap& Image() { return *Proc.GetBitmap(); }
  void Run() { RunTransformChain(Proc, A, Context); }
};

}  // namespace

TEST(TransformChainTest, ResizeRules) {
  struct Case {
    int W, H;
    int Logic;
    const char* E1;
    const char* E2;
    bool Aspect;
    int ExpectW, ExpectH;
  } cases[] = {
      {160, 120, 0, "80", "0", true, 80, 60},    {160, 120, 0, "80", "80", true, 80, 60},
      {160, 120, 0, "0", "0", true, 160, 120},  {160, 120, 0, "0", "0", false, 160, 120},
      {81, 61, 1, "50", "50", true, 40, 30},     // 40.5 and 30.5 round to even
      {160, 120, 0, "x", "50", false, 160, 50},  // a text that is no number counts as 0
  };
  for (const Case& c : cases) {
    TChain chain(c.W, c.H);
    chain.A.SetBool("ElGroupBox1_Checked", true);
    chain.A.SetInt("Logic_ItemIndex", c.Logic);
    chain.A.SetText("Edit1_Text", c.E1);
    chain.A.SetText("Edit2_Text", c.E2);
    chain.A.SetBool("CheckBox1_Checked", c.Aspect);
    chain.Run();
    EXPECT_EQ(chain.Image().GetWidth(), c.ExpectW) << c.E1 << " " << c.E2;
    EXPECT_EQ(chain.Image().GetHeight(), c.ExpectH) << c.E1 << " " << c.E2;
  }
  // Conditional sizes: larger than 100 x 100, landscape and portrait.
  TChain larger(90, 120);
  larger.A.SetBool("ElGroupBox2_Checked", true);
  larger.A.SetInt("UpDown7_Position", 100);
  larger.A.SetInt("UpDown8_Position", 100);
  larger.A.SetText("Edit14_Text", "45");
  larger.A.SetText("Edit15_Text", "0");
  larger.Run();
  EXPECT_EQ(larger.Image().GetWidth(), 45);
  EXPECT_EQ(larger.Image().GetHeight(), 60);
  TChain square(50, 50);
  square.A.SetBool("ElGroupBox4_Checked", true);
  square.A.SetBool("ElGroupBox5_Checked", true);
  square.A.SetInt("UpDown15_Position", 10);
  square.A.SetText("Edit22_Text", "10");
  square.Run();
  EXPECT_EQ(square.Image().GetWidth(), 50);  // a square is neither
}

TEST(TransformChainTest, CropCanvasFlipAndSwap) {
  // Crop beyond the image: white outside; a gray image is cropped in colour.
  TChain crop(40, 40, ie8g);
  crop.A.SetBool("ElGroupBox13_Checked", true);
  for (const char* k : {"Edit42_Text", "Edit43_Text"}) crop.A.SetText(k, "10");
  for (const char* k : {"Edit44_Text", "Edit45_Text"}) crop.A.SetText(k, "50");
  crop.Run();
  ASSERT_EQ(crop.Image().GetWidth(), 50);
  EXPECT_EQ(crop.Image().GetPixelAsRGB(0, 0), (TRGB{77, 77, 77}));
  EXPECT_EQ(crop.Image().GetPixelAsRGB(30, 30), (TRGB{255, 255, 255}));

  TChain canvas(51, 51);
  canvas.A.SetBool("ElGroupBox18_Checked", true);
  canvas.A.SetText("Edit5_Text", "100");
  canvas.A.SetText("Edit6_Text", "100");
  canvas.A.SetInt("ElColorCombo3_SelectedColor", 0x0000FF);
  canvas.Run();
  EXPECT_EQ(canvas.Image().GetPixelAsRGB(23, 24), (TRGB{0, 0, 255}));
  EXPECT_EQ(canvas.Image().GetPixelAsRGB(24, 24), (TRGB{30, 20, 10}));
  EXPECT_EQ(canvas.Image().GetPixelAsRGB(74, 74), (TRGB{30, 20, 10}));
  EXPECT_EQ(canvas.Image().GetPixelAsRGB(75, 75), (TRGB{0, 0, 255}));

  // RGB to BRG: red 10, green 20, blue 30 gives red 20, green 30, blue 10;
  // a gray image is swapped too, as 24-bit.
  TChain swap(3, 2);
  swap.A.SetBool("ElGroupBox10_Checked", true);
  swap.A.SetBool("RadioButton3_Checked", false);
  swap.A.SetBool("RadioButton5_Checked", true);
  swap.Run();
  EXPECT_EQ(swap.Image().GetPixelAsRGB(2, 1), (TRGB{10, 30, 20}));
  // Rows of any width are swapped (no limit of 32768 pixels here).
  TChain wide(40000, 1);
  wide.A = swap.A;
  wide.Run();
  EXPECT_EQ(wide.Image().GetPixelAsRGB(39999, 0), (TRGB{10, 30, 20}));
  EXPECT_EQ(wide.Image().GetPixelAsRGB(32768, 0), (TRGB{10, 30, 20}));
  TChain gray(3, 2, ie8g);
  gray.A = swap.A;
  gray.Run();
  EXPECT_EQ(gray.Image().GetPixelFormat(), ie24RGB);

  TChain flip(2, 2);
  *flip.Image().GetPixelAddr_ie24RGB(0, 0) = TRGB{1, 2, 3};
  flip.A.SetBool("CheckBox3_Checked", true);
  flip.A.SetBool("CheckBox5_Checked", true);
  flip.Run();
  EXPECT_EQ(flip.Image().GetPixelAsRGB(1, 1), (TRGB{1, 2, 3}));
}

TEST(TransformChainTest, RotateColourAndFilterSteps) {
  TChain rotate(40, 20);
  rotate.A.SetBool("ElGroupBox14_Checked", true);
  rotate.Run();  // "90"
  EXPECT_EQ(rotate.Image().GetWidth(), 20);
  EXPECT_EQ(rotate.Image().GetHeight(), 40);

  TChain colour(4, 4);
  colour.A.SetBool("CheckBox8_Checked", true);  // negative
  colour.Run();
  EXPECT_EQ(colour.Image().GetPixelAsRGB(1, 1), (TRGB{225, 235, 245}));

  TChain depth(4, 4);
  depth.A.SetBool("ElGroupBox9_Checked", true);
  depth.A.SetBool("RadioButton8_Checked", false);
  depth.A.SetBool("RadioButton11_Checked", true);
  depth.Run();
  EXPECT_EQ(depth.Image().GetPixelFormat(), ie1g);

  // Blur on a uniform image changes nothing; Sun divides by 5 with a zero centre.
  TChain sun(5, 5);
  sun.A.SetBool("XPCheckBox5_Checked", true);
  sun.Run();
  EXPECT_EQ(sun.Image().GetPixelAsRGB(2, 2), (TRGB{static_cast<uint8_t>(30 * 12 / 5), static_cast<uint8_t>(20 * 12 / 5),
                                                   static_cast<uint8_t>(10 * 12 / 5)}));
  TChain bits(5, 5);
  bits.A = sun.A;
  bits.Image().SetPixelFormat(ie1g);
  bits.Run();
  EXPECT_EQ(bits.Image().GetPixelFormat(), ie1g);  // no filter changes a 1-bit image
}

// The maximum filter step spreads a bright pixel over its neighbours; the
// minimum step then takes it back to one pixel's worth of dark surroundings.
TEST(TransformChainTest, MorphologicalSteps) {
  TChain grow(7, 7);
  *grow.Image().GetPixelAddr_ie24RGB(3, 3) = TRGB{250, 250, 250};
  grow.A.SetBool("XPCheckBox6_Checked", true);  // maximum
  grow.Run();
  EXPECT_EQ(grow.Image().GetPixelAsRGB(2, 3), (TRGB{250, 250, 250}));
  EXPECT_EQ(grow.Image().GetPixelAsRGB(0, 0), (TRGB{30, 20, 10}));

  TChain shrink(7, 7);
  *shrink.Image().GetPixelAddr_ie24RGB(3, 3) = TRGB{250, 250, 250};
  shrink.A.SetBool("XPCheckBox7_Checked", true);  // minimum
  shrink.Run();
  EXPECT_EQ(shrink.Image().GetPixelAsRGB(3, 3), (TRGB{30, 20, 10}));
}

TEST(TransformChainTest, WatermarkVariables) {
  TChainContext c;
  c.InputFile = "/in/a.jpg";
  c.OutputFile = "/out/b.png";
  TIOParamsVals params;
  params.EXIF_COPYRIGHT = "Kestrin";
  params.EXIF_EXIFIMAGEWIDTH = 4000;
  c.InputParams = &params;
  const struct {
    const char* Line;
    const char* Expected;
  } cases[] = {
      {"%w x %h", "640 x 480"}, {"100%", "100"},          {"%%w", "w"},        {"%W", ""},
      {"%f (%p)", "a.jpg (/in/)"}, {"%s in %d", "b.png in /out/"}, {"%2 %4 %5", "Kestrin 4000 0"},
      {"%c", "\xC2\xA9"},
  };
  for (const auto& t : cases) EXPECT_EQ(ExpandWatermarkLine(t.Line, 640, 480, c), t.Expected) << t.Line;
}

TEST(TransformChainTest, TextAndImageWatermarks) {
  TChain text(200, 100);
  text.A.SetBool("ElGroupBox15_Checked", true);
  text.A.SetLines("Memo1_Lines", {"%w x %h", "line two"});
  text.A.SetInt("Panel2_Color", 0xFF0000);  // a blue box, opaque
  text.Run();
  EXPECT_EQ(text.Image().GetPixelAsRGB(199, 0), (TRGB{255, 0, 0}));
  EXPECT_EQ(text.Image().GetPixelAsRGB(199, 99), (TRGB{30, 20, 10}));
  int dark = 0;  // the text is drawn black on the box
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) dark += text.Image().GetPixelAsRGB(x, y).b < 100;
  EXPECT_GT(dark, 20);

  // Half transparent, at the bottom.
  TChain half(100, 100);
  half.A = text.A;
  half.A.SetLines("Memo1_Lines", {"."});
  half.A.SetText("Edit4_Text", "50");
  half.A.SetBool("XPRadioButton4_Checked", false);
  half.A.SetBool("XPRadioButton5_Checked", true);
  half.Run();
  const TRGB blended = half.Image().GetPixelAsRGB(99, 99);
  EXPECT_NEAR(blended.b, (30 + 255) / 2, 1);
  EXPECT_EQ(half.Image().GetPixelAsRGB(99, 0), (TRGB{30, 20, 10}));

  // A picture, white transparent, at (2, 3); a missing picture changes nothing.
  TempDir dir;
  {
    TIEImageIO io;
    io.WorkingBitmap()->Allocate(4, 4, ie24RGB);
    io.WorkingBitmap()->Fill(0xFFFFFF);
    *io.WorkingBitmap()->GetPixelAddr_ie24RGB(1, 1) = TRGB{0, 200, 0};
    io.SaveToFile(dir.File("wm.png"));
  }
  TChain picture(20, 20);
  picture.A.SetBool("ElGroupBox17_Checked", true);
  picture.A.SetText("Edit49_Text", dir.File("wm.png"));
  picture.A.SetText("Edit10_Text", "2");
  picture.A.SetText("Edit11_Text", "3");
  picture.A.SetInt("UpDown43_Position", 2);
  picture.A.SetInt("UpDown44_Position", 3);
  picture.Run();
  EXPECT_EQ(picture.Image().GetPixelAsRGB(3, 4), (TRGB{0, 200, 0}));
  EXPECT_EQ(picture.Image().GetPixelAsRGB(2, 3), (TRGB{30, 20, 10}));
  TChain missing(20, 20);
  missing.A = picture.A;
  missing.A.SetText("Edit49_Text", dir.File("none.png"));
  missing.Run();
  EXPECT_EQ(missing.Image().GetPixelAsRGB(3, 4), (TRGB{30, 20, 10}));
}

// A watermark path that names a FIFO or a folder: the picture cannot be read
// and the image stays as it was, without waiting for a writer that never
// comes. (Should the open wait, the FIFO gets a writer after ten minutes so
// that the test ends and fails.)
TEST(TransformChainTest, AWatermarkOpensOnlyRegularFiles) {
  TempDir dir;
  const std::string fifo = dir.File("wm.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, dir.File("")}) {
    TChain chain(20, 20);
    chain.A.SetBool("ElGroupBox17_Checked", true);
    chain.A.SetText("Edit49_Text", path);
    std::atomic<bool> done{false}, unblocked{false};
    std::thread unblock([&] {
      for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) {
        unblocked = true;
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      }
    });
    chain.Run();
    done = true;
    unblock.join();
    EXPECT_FALSE(unblocked) << path;
    EXPECT_EQ(chain.Image().GetPixelAsRGB(3, 4), (TRGB{30, 20, 10})) << path;
  }
}

TEST(TransformChainTest, MaskFrames) {
  const std::string folder = std::string(MORVANE_BIN_DIR) + "/data/mask/";
  for (int n = 1; n <= 26; ++n) {
    TIEImageIO io;
    io.LoadFromFile(folder + MaskFrameFileName(n));
    ASSERT_FALSE(io.Aborting) << MaskFrameFileName(n);
    EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 300);
    EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 400);
  }
  EXPECT_EQ(MaskFrameFileName(1), "mask.jpg");
  EXPECT_EQ(MaskFrameFileName(26), "mask25.jpg");
  // "Draft" (a white border): the border covers the image, the middle shows it.
  TChain frame(120, 90);
  frame.Context.MaskFolder = folder;
  frame.A.SetBool("QAddMask_Checked", true);
  frame.A.SetBool("Q1_Checked", false);
  frame.A.SetBool("Q4_Checked", true);
  frame.A.SetBool("QRotateMask_Checked", true);
  frame.Run();
  ASSERT_EQ(frame.Image().GetWidth(), 120);
  EXPECT_EQ(frame.Image().GetPixelAsRGB(0, 0), (TRGB{255, 255, 255}));
  const TRGB middle = frame.Image().GetPixelAsRGB(60, 45);
  EXPECT_NEAR(middle.r, 10, 3);
  // A frame that cannot be read fails the chain.
  TempDir dir;
  std::ofstream(dir.File("mask.jpg")) << "not a picture";
  TChain broken(10, 10);
  broken.Context.MaskFolder = dir.File("");
  broken.A.SetBool("QAddMask_Checked", true);
  EXPECT_ANY_THROW(broken.Run());
}

}  // namespace transformchain_test
