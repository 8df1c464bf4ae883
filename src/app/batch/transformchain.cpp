#include "app/batch/transformchain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/common/imagecompose.h"
#include "app/common/shrinkload.h"
#include "app/common/sizeguard.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "platform/exception.h"
#include "platform/formstorage.h"
#include "ieimage/core/ieutils.h"

const TChainFilter ChainFilters[13] = {
    {"CheckBox10_Checked", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9},        // Blur
    {"CheckBox11_Checked", {{1, 0, 1}, {0, 0, 0}, {1, 0, -2}}, 1},       // Emboss
    {"XPCheckBox1_Checked", {{2, 0, 2}, {0, 1, 0}, {2, 0, -6}}, 1},      // Emboss more
    {"CheckBox18_Checked", {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1},    // Enhance
    {"XPCheckBox2_Checked", {{-1, -1, -1}, {-1, 8, -1}, {-1, -1, -1}}, 1},  // Find all
    {"XPCheckBox3_Checked", {{1, 1, 1}, {1, -2, 1}, {-1, -1, -1}}, 1},   // Find vertically
    {"CheckBox21_Checked", {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1},    // Focus
    {"CheckBox22_Checked", {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16},       // Gaussian soft
    {"CheckBox20_Checked", {{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1},  // Hi pass
    {"CheckBox12_Checked", {{-1, -1, -1}, {-1, 16, -1}, {-1, -1, -1}}, 8},  // Sharpen
    {"CheckBox13_Checked", {{0, 1, 0}, {1, 2, 1}, {0, 1, 0}}, 6},        // Soften
    {"XPCheckBox4_Checked", {{2, 2, 2}, {2, 0, 2}, {2, 2, 2}}, 16},      // Soften more
    {"XPCheckBox5_Checked", {{1, 2, 1}, {2, 0, 2}, {1, 2, 1}}, 5},       // Sun
};

namespace {

struct TResizeSize {
  int Width, Height;
};


// Runs a step or one operation; its failure ends only itself, but for a
// picture too large to hold, which fails the row.
void Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const EImageTooLarge&) {
    throw;
  } catch (const std::exception&) {
  }
}

// The size rule: the requested size (w, h) for an image of W x H.
void ApplySizeRule(bool keepAspect, int W, int H, int& w, int& h) {
  if (keepAspect) {
    if (w != 0 && h == 0) h = IERoundHalfEven(static_cast<double>(static_cast<int32_t>(static_cast<int64_t>(H) * w)) / W);
    const double g = static_cast<double>(static_cast<int32_t>(static_cast<int64_t>(W) * h)) / H;
    if (h != 0 && w == 0) {
      w = IERoundHalfEven(g);
    } else if (w != 0 && h != 0) {
      const int k = IERoundHalfEven(static_cast<double>(static_cast<int32_t>(static_cast<int64_t>(H) * w)) / W);
      if (h < k) w = IERoundHalfEven(g);
      else h = k;
    }
  } else {
    if (w <= 0) w = W;
    if (h <= 0) h = H;
  }
}

// The sizes the resize step resamples an image of W x H to, in their order:
// the resize rule, then the first of the "larger than", "smaller than",
// landscape and portrait rules that applies (each from W x H).
std::vector<TResizeSize> ResizeSizes(const TFormValues& a, int W, int H) {
  std::vector<TResizeSize> sizes;
  if (W <= 0 || H <= 0) return sizes;
  const bool keepAspect = a.Bool("CheckBox1_Checked");
  auto add = [&](int w, int h) {
    ApplySizeRule(keepAspect, W, H, w, h);
    sizes.push_back({w, h});
  };
  if (a.Bool("ElGroupBox1_Checked")) {
    const int logic = a.Int("Logic_ItemIndex");
    const int e1 = a.IntOfText("Edit1_Text"), e2 = a.IntOfText("Edit2_Text");
    if (logic == 0) add(e1, e2);
    else if (logic == 1) add(IERoundHalfEven(W * static_cast<double>(e1) / 100), IERoundHalfEven(H * static_cast<double>(e2) / 100));
    else add(0, 0);
  }
  if (a.Bool("ElGroupBox2_Checked") && (W > a.Int("UpDown7_Position") || H > a.Int("UpDown8_Position")))
    add(a.IntOfText("Edit14_Text"), a.IntOfText("Edit15_Text"));
  else if (a.Bool("ElGroupBox3_Checked") && (W < a.Int("UpDown11_Position") || H < a.Int("UpDown12_Position")))
    add(a.IntOfText("Edit18_Text"), a.IntOfText("Edit19_Text"));
  else if (a.Bool("ElGroupBox4_Checked") && H < W)
    add(a.Int("UpDown15_Position"), a.Int("UpDown16_Position"));
  else if (a.Bool("ElGroupBox5_Checked") && W < H)
    add(a.IntOfText("Edit22_Text"), a.IntOfText("Edit23_Text"));
  return sizes;
}

TResampleFilter ResizeFilter(const TFormValues& a) {
  return static_cast<TResampleFilter>(std::clamp(a.Int("RadioGroup1_ItemIndex"), 0, 11));
}

// The rules take the file's own size while the image is a reduced decode of it.
// The first resize of a reduced decode places its samples in the full picture.
void StepResize(TIEImageProc& proc, const TFormValues& a, const TChainContext& context) {
  const TIEBitmap& image = *proc.GetBitmap();
  TReducedDecode reduced;
  const bool shrunk = context.InputParams && DecodedFromFullSize(*context.InputParams, reduced);
  const int W = shrunk ? reduced.FullWidth : image.GetWidth(), H = shrunk ? reduced.FullHeight : image.GetHeight();
  bool first = true;
  for (const TResizeSize& size : ResizeSizes(a, W, H)) {
    RequireResampleFits(*proc.GetBitmap(), size.Width, size.Height, ResizeFilter(a));
    if (first && shrunk) ResampleReducedDecode(proc, reduced, size.Width, size.Height, ResizeFilter(a));
    else proc.Resample(size.Width, size.Height, ResizeFilter(a));
    first = false;
  }
}

void StepRotate(TIEImageProc& proc, const TFormValues& a) {
  double angle;
  if (a.Bool("RadioButton13_Checked")) angle = 270;
  else if (a.Bool("RadioButton14_Checked")) angle = 180;
  else if (a.Bool("RadioButton15_Checked")) angle = 90;
  else if (a.Bool("RadioButton16_Checked")) angle = 360 - a.Integer("Edit3_Text");
  else return;
  RequireRotateFits(*proc.GetBitmap(), angle);
  proc.Rotate(angle, a.Bool("XPCheckBox8_Checked"), 0, TColor(-1));
}

void StepCanvas(TIEImageProc& proc, const TFormValues& a) {
  const int w = a.IntOfText("Edit5_Text"), h = a.IntOfText("Edit6_Text");
  if (w <= 0 || h <= 0) return;
  int position = 5;
  for (int i = 1; i <= 9; ++i)
    if (a.Bool("a" + std::to_string(i) + "_Checked")) {
      position = i;
      break;
    }
  PlaceOnCanvas(*proc.GetBitmap(), w, h, position, static_cast<uint32_t>(a.Int("ElColorCombo3_SelectedColor")));
  proc.Update();
}

void StepColorDepth(TIEImageProc& proc, const TFormValues& a) {
  if (a.Bool("RadioButton8_Checked")) Guarded([&] { proc.ConvertTo24Bit(); });
  if (a.Bool("RadioButton9_Checked")) Guarded([&] { proc.ConvertTo(256, false); });
  if (a.Bool("RadioButton10_Checked")) Guarded([&] { proc.ConvertTo(16, false); });
  if (a.Bool("RadioButton11_Checked")) Guarded([&] { proc.ConvertToBWOrdered(); });
  if (a.Bool("RadioButton17_Checked")) Guarded([&] { proc.ConvertToBWThreshold(-1); });
  if (a.Bool("RadioButton12_Checked")) Guarded([&] { proc.ConvertTo(a.Integer("Edit35_Text"), false); });
}

// Any pixel format is first made 24-bit, and rows of any width are taken.
void StepSwapColors(TIEImageProc& proc, const TFormValues& a) {
  // New red, green, blue from the old channels (0 red, 1 green, 2 blue).
  struct TSwap {
    const char* Key;
    int R, G, B;
  };
  static const TSwap kSwaps[] = {{"RadioButton3_Checked", 0, 2, 1}, {"RadioButton4_Checked", 2, 1, 0},
                                 {"RadioButton5_Checked", 1, 2, 0}, {"RadioButton6_Checked", 1, 0, 2},
                                 {"RadioButton7_Checked", 2, 0, 1}};
  const TSwap* swap = nullptr;
  for (const TSwap& s : kSwaps)
    if (a.Bool(s.Key)) {
      swap = &s;
      break;
    }
  if (!swap) return;
  TIEBitmap& image = *proc.GetBitmap();
  To24Bit(image);
  const int width = image.GetWidth();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = image.GetScanline(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const uint8_t old[3] = {p[2], p[1], p[0]};  // red, green, blue
      p[2] = old[swap->R];
      p[1] = old[swap->G];
      p[0] = old[swap->B];
    }
  }
  proc.Update();
}

void StepFilters(TIEImageProc& proc, const TFormValues& a) {
  TIEBitmap& image = *proc.GetBitmap();
  for (const TChainFilter& f : ChainFilters) {
    if (!a.Bool(f.Key)) continue;
    Guarded([&] {
      if (image.GetPixelFormat() != ie24RGB) return;
      TIEFilter3x3 filter;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) filter.Values[r][c] = f.Values[r][c];
      filter.Divisor = f.Divisor;
      IEApplyFilter3x3(image, filter, 0, 0, image.GetWidth(), image.GetHeight());
    });
  }
  proc.Update();
}

// What a step works with beside the image (width x height of bitsPerPixel),
// weighed like a new picture: a step that cannot have it fails the row
// before it allocates anything.
void RequireWork(int64_t width, int64_t height, int bitsPerPixel) {
  if (width > 0 && height > 0) IERequireImageSize(width, height, bitsPerPixel);
}

// The morphological filter a step names by its index; it keeps a gray level,
// a copy of the pixels and two row indexes of every pixel.
void Morph(TIEImageProc& p, int which) {
  RequireWork(p.GetBitmap()->GetWidth(), p.GetBitmap()->GetHeight(), 8 + 24 + 2 * 32);
  if (which == 0) p.Maximum(1);
  else if (which == 1) p.Minimum(1);
  else if (which == 2) p.Opening(1);
  else p.Closing(1);
}

}  // namespace

bool ChainShrinkTarget(const TFormValues& advanced, int width, int height, int& targetWidth, int& targetHeight) {
  if (!CanShrinkFor(ResizeFilter(advanced))) return false;
  const std::vector<TResizeSize> sizes = ResizeSizes(advanced, width, height);
  if (sizes.empty() || sizes[0].Width < 1 || sizes[0].Height < 1) return false;
  targetWidth = sizes[0].Width;
  targetHeight = sizes[0].Height;
  return true;
}

void RunTransformChain(TIEImageProc& proc, const TFormValues& a, const TChainContext& context) {
  TIEBitmap& image = *proc.GetBitmap();
  Guarded([&] { StepResize(proc, a, context); });
  if (a.Bool("ElGroupBox13_Checked"))
    Guarded([&] {
      CropToPicture(image, a.Integer("Edit42_Text"), a.Integer("Edit43_Text"), a.Integer("Edit44_Text"),
                    a.Integer("Edit45_Text"), 0xFFFFFF);
      proc.Update();
    });
  if (a.Bool("ElGroupBox22_Checked"))
    Guarded([&] {
      proc.AutoCrop(a.Int("UpDown46_Position"), true, ColorToRGB(static_cast<uint32_t>(a.Int("acolor_Color"))));
    });
  if (a.Bool("CheckBox3_Checked")) Guarded([&] { proc.Flip(1); });
  if (a.Bool("CheckBox5_Checked")) Guarded([&] { proc.Flip(0); });
  if (a.Bool("ElGroupBox14_Checked")) Guarded([&] { StepRotate(proc, a); });
  if (a.Bool("ElGroupBox18_Checked")) Guarded([&] { StepCanvas(proc, a); });
  if (a.Bool("ElGroupBox15_Checked")) Guarded([&] { AddTextWatermark(proc, a, context); });
  if (a.Bool("ElGroupBox17_Checked")) Guarded([&] { AddImageWatermark(proc, a); });
  if (a.Bool("CheckBox8_Checked")) Guarded([&] { proc.Negative(); });
  if (a.Bool("CheckBox9_Checked")) Guarded([&] { proc.ConvertToGray(); });
  if (a.Bool("CheckBox14_Checked"))
    Guarded([&] {
      const int v = a.Integer("Edit7_Text");
      proc.IntensityRGBall(v, v, v);
    });
  if (a.Bool("CheckBox15_Checked")) Guarded([&] { proc.Contrast(a.Integer("Edit8_Text")); });
  if (a.Bool("ElGroupBox9_Checked")) StepColorDepth(proc, a);
  if (a.Bool("ElGroupBox10_Checked")) StepSwapColors(proc, a);
  if (a.Bool("ElGroupBox6_Checked"))
    Guarded([&] { proc.HSVvar(a.Integer("Edit25_Text"), a.Integer("Edit26_Text"), a.Integer("Edit27_Text")); });
  if (a.Bool("ElGroupBox7_Checked"))
    Guarded([&] { proc.HSLvar(a.Integer("Edit24_Text"), a.Integer("Edit28_Text"), a.Integer("Edit29_Text")); });
  if (a.Bool("ElGroupBox8_Checked"))
    Guarded([&] {
      proc.IntensityRGBall(a.Integer("Edit30_Text"), a.Integer("Edit31_Text"), a.Integer("Edit32_Text"));
    });
  StepFilters(proc, a);
  if (a.Bool("ElGroupBox11_Checked"))
    Guarded([&] {
      const int x = a.Integer("Edit33_Text"), y = a.Integer("Edit34_Text");
      const int width = a.Integer("Edit36_Text"), height = a.Integer("Edit37_Text");
      const double refraction = a.Real("Edit38_Text");
      // The lens is made apart, at most the image's size.
      RequireWork(std::min<int64_t>(std::abs(int64_t{width}), image.GetWidth()),
                  std::min<int64_t>(std::abs(int64_t{height}), image.GetHeight()), 24);
      proc.Lens(x, y, width, height, refraction);
    });
  if (a.Bool("ElGroupBox12_Checked"))
    Guarded([&] {
      const int amplitude = a.Integer("Edit39_Text"), length = a.Integer("Edit40_Text");
      const int phase = a.Integer("Edit41_Text");
      RequireWork(image.GetWidth(), image.GetHeight(), 24);  // the waves are drawn from a copy
      proc.Wave(amplitude, length, phase, a.Bool("CheckBox23_Checked"));
    });
  static const char* const kMorphs[] = {"XPCheckBox6_Checked", "XPCheckBox7_Checked", "XPCheckBox14_Checked",
                                        "XPCheckBox10_Checked"};
  for (int i = 0; i < 4; ++i)
    if (a.Bool(kMorphs[i])) Guarded([&] { Morph(proc, i); });
  if (a.Bool("QAddMask_Checked")) AddMaskFrame(proc, a, context);
}
