// The composing work without widgets: the mask frames (opacity from the
// frame's red channel, the black-corner rule, the turn), a picture laid over
// the image (transparency, the transparent colour, clipping, its own alpha),
// the caption box (geometry and the blend of the box on pixels without
// glyphs), the new image and the size texts of its dialog.
#include <gtest/gtest.h>

#include <cmath>

#include "app/common/imagecompose.h"
#include "app/common/textdraw.h"
#include "app/mainwindow/composing.h"
#include "ieimage/bitmap/iebitmap.h"
#include "samepixels.h"

namespace {

TRGB ComposeRgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

// A width x height image, red on the left half, blue on the right.
void Halves(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, x < w / 2 ? ComposeRgb(255, 0, 0) : ComposeRgb(0, 0, 255));
}

void Solid(TIEBitmap& b, int w, int h, TRGB c) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, c);
}

// Within one step of each channel.
bool Near(TRGB a, TRGB b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

}  // namespace

// The frame's red value is its opacity over the image; a pure black top-left
// corner inverts the frame first (built-in frames), a frame from a file is
// never inverted; the result is the image's size, 24-bit, without alpha.
TEST(Composing, MaskFrameOpacityAndTheBlackCornerRule) {
  const struct {
    TRGB Frame;
    bool Invert;
    TRGB Left;  // the red half under the frame
  } cases[] = {
      {ComposeRgb(255, 255, 255), true, ComposeRgb(255, 255, 255)},  // white covers
      {ComposeRgb(0, 0, 0), true, ComposeRgb(255, 255, 255)},        // black corner: inverted to white
      {ComposeRgb(0, 0, 0), false, ComposeRgb(255, 0, 0)},           // from a file: black lets the image show
      {ComposeRgb(1, 1, 1), true, ComposeRgb(254, 1, 1)},            // (1, 1, 1) is not inverted
      {ComposeRgb(128, 0, 0), true, ComposeRgb(191, 0, 0)},          // half opaque: 128 x 128 / 255 + 255 x 127 / 255
  };
  for (const auto& c : cases) {
    TIEBitmap image, frame;
    Halves(image, 12, 8);
    Solid(frame, 5, 3, c.Frame);
    LayMaskFrame(image, frame, false, c.Invert, 0x808080);
    EXPECT_EQ(image.GetWidth(), 12);
    EXPECT_EQ(image.GetHeight(), 8);
    EXPECT_EQ(image.GetPixelFormat(), ie24RGB);
    EXPECT_FALSE(image.HasAlphaChannel());
    EXPECT_TRUE(Near(image.GetPixel_ie24RGB(2, 4), c.Left))
        << int(c.Frame.r) << " " << c.Invert << ": " << int(image.GetPixel_ie24RGB(2, 4).r) << ","
        << int(image.GetPixel_ie24RGB(2, 4).g);
  }
  // A gray frame (8 bits) works by its gray as red.
  TIEBitmap image, gray;
  Halves(image, 12, 8);
  gray.Allocate(4, 4, ie8g);
  gray.Fill(255);
  LayMaskFrame(image, gray, false, true, 0);
  EXPECT_EQ(image.GetPixel_ie24RGB(10, 1), ComposeRgb(255, 255, 255));
}

// Turned by 90 degrees counter-clockwise first: a frame white on its left
// half covers the image's bottom half.
TEST(Composing, MaskFrameTurned) {
  TIEBitmap image, frame;
  Halves(image, 12, 8);
  frame.Allocate(6, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) frame.SetPixel_ie24RGB(x, y, x < 3 ? ComposeRgb(255, 255, 255) : ComposeRgb(0, 0, 1));
  LayMaskFrame(image, frame, true, true, 0);
  ASSERT_EQ(image.GetWidth(), 12);
  EXPECT_EQ(image.GetPixel_ie24RGB(2, 0), ComposeRgb(255, 0, 0));
  EXPECT_EQ(image.GetPixel_ie24RGB(9, 0), ComposeRgb(0, 0, 255));
  EXPECT_EQ(image.GetPixel_ie24RGB(2, 7), ComposeRgb(255, 255, 255));
  EXPECT_EQ(image.GetPixel_ie24RGB(9, 7), ComposeRgb(255, 255, 255));
}

// Transparency 0 leaves the image, 255 lays the picture opaque; the picture's
// pixels of the transparent colour and the parts outside the image are left
// out; its own transparent parts let the image show.
TEST(Composing, PictureOverTheImage) {
  // The picture: 4 x 4, green on its left half, white on its right.
  const auto picture = [](TIEBitmap& p) {
    p.Allocate(4, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) p.SetPixel_ie24RGB(x, y, x < 2 ? ComposeRgb(0, 255, 0) : ComposeRgb(255, 255, 255));
  };
  TIEBitmap before;
  Halves(before, 10, 10);
  {
    TIEBitmap image, p;
    image.Assign(&before);
    picture(p);
    LayPictureOver(image, p, 0x000000, 3, 3, 0);
    EXPECT_TRUE(SamePixels(image, before));
  }
  {
    TIEBitmap image, p;
    image.Assign(&before);
    picture(p);
    LayPictureOver(image, p, 0xFFFFFF, -1, 2, 255);  // white is transparent; column 0 of the picture is cut
    EXPECT_EQ(image.GetPixel_ie24RGB(0, 2), ComposeRgb(0, 255, 0));
    EXPECT_EQ(image.GetPixel_ie24RGB(1, 2), ComposeRgb(255, 0, 0));  // white: the image shows
    EXPECT_EQ(image.GetPixel_ie24RGB(0, 1), ComposeRgb(255, 0, 0));
    EXPECT_EQ(image.GetPixel_ie24RGB(0, 6), ComposeRgb(255, 0, 0));
    EXPECT_EQ(image.GetWidth(), 10);
  }
  {
    TIEBitmap image, p;
    image.Assign(&before);
    picture(p);
    LayPictureOver(image, p, 0x000000, 4, 4, 255);  // black transparent: the white shows opaque
    EXPECT_EQ(image.GetPixel_ie24RGB(4, 4), ComposeRgb(0, 255, 0));
    EXPECT_EQ(image.GetPixel_ie24RGB(7, 7), ComposeRgb(255, 255, 255));
  }
  {
    TIEBitmap image, p;
    image.Assign(&before);
    picture(p);
    p.GetAlphaChannel()->Fill(0);  // wholly transparent of its own
    LayPictureOver(image, p, 0x000000, 0, 0, 255);
    EXPECT_EQ(image.GetPixel_ie24RGB(0, 0), ComposeRgb(255, 0, 0));
  }
  int x, y;
  CentredPosition(before, 5, 3, x, y);  // (10 - 5) / 2 = 2.5 -> 2, (10 - 3) / 2 = 3.5 -> 4
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 4);
}

// The caption's box: its size and place, and the blend of its colour with
// the image where no glyph is (its first four columns), at (100 - t) %.
TEST(Composing, CaptionBoxGeometryAndBlend) {
  TTextBox box;
  box.Lines = {"Hello", "World", "x"};
  box.Font = "DejaVu Sans";
  box.Size = 12;
  box.TextColor = 0x000000;
  box.BoxColor = 0xFF0000;  // blue
  const TTextBoxMetrics m = MeasureTextLines(box.Font, box.Size, box.Lines);
  ASSERT_GT(m.LineHeight, 0);
  for (const auto place : {TTextBoxPlace::Top, TTextBoxPlace::Bottom, TTextBoxPlace::Custom}) {
    box.Place = place;
    box.X = 7;
    box.Y = -3;
    const TTextBoxRect r = TextBoxRect(box, 200, 90);
    EXPECT_EQ(r.Width, m.Width + 8);
    EXPECT_EQ(r.Height, 3 * m.LineHeight);
    EXPECT_EQ(r.Left, place == TTextBoxPlace::Custom ? 7 : 0);
    EXPECT_EQ(r.Top, place == TTextBoxPlace::Top ? 0 : place == TTextBoxPlace::Bottom ? 90 - r.Height : -3);
  }
  box.FullWidth = true;
  box.Place = TTextBoxPlace::Bottom;
  EXPECT_EQ(TextBoxRect(box, 200, 90).Width, 200);

  for (const int t : {0, 30, 100}) {
    TIEBitmap image;
    Halves(image, 200, 90);
    box.Transparency = t;
    const TTextBoxRect r = AddTextBox(image, box);
    const auto blend = [t](int image, int boxColour) {
      return static_cast<int>(std::nearbyint(image * t / 100.0 + boxColour * (100 - t) / 100.0));
    };
    for (int y = r.Top; y < 90; ++y)
      for (int x = 0; x < 4; ++x)
        ASSERT_TRUE(Near(image.GetPixel_ie24RGB(x, y), ComposeRgb(blend(255, 0), 0, blend(0, 255)))) << t << " " << y;
    EXPECT_EQ(image.GetPixel_ie24RGB(150, r.Top + 1), ComposeRgb(0, 0, 255));  // blue on blue
    EXPECT_EQ(image.GetPixel_ie24RGB(3, r.Top - 1), ComposeRgb(255, 0, 0));    // above the box
  }
  // No line: no box, no change.
  TIEBitmap image, before;
  Halves(image, 20, 10);
  before.Assign(&image);
  box.Lines.clear();
  EXPECT_EQ(AddTextBox(image, box).Height, 0);
  EXPECT_TRUE(SamePixels(image, before));
}

TEST(Composing, NewImageKeepsThePixelFormat) {
  TIEBitmap image;
  image.Allocate(3, 3, ie1g);
  MakeNewImage(image, TNewImage{17, 9, 96, 96, 0xFFFFFF});
  EXPECT_EQ(image.GetWidth(), 17);
  EXPECT_EQ(image.GetHeight(), 9);
  EXPECT_EQ(image.GetPixelFormat(), ie1g);
  EXPECT_EQ(image.GetPixelAsRGB(16, 8), ComposeRgb(255, 255, 255));
  TIEBitmap colour;
  Halves(colour, 4, 4);
  colour.GetAlphaChannel()->Fill(7);
  MakeNewImage(colour, TNewImage{5, 6, 72, 72, 0x123456});
  EXPECT_EQ(colour.GetPixelFormat(), ie24RGB);
  EXPECT_FALSE(colour.HasAlphaChannel());
  EXPECT_EQ(colour.GetPixel_ie24RGB(4, 5), ComposeRgb(0x56, 0x34, 0x12));
}

TEST(Composing, NewImageTexts) {
  const struct {
    const char* Text;
    bool Ok;
    const char *Half, *Double;
  } cases[] = {{"321", true, "160", "642"}, {"323", true, "162", "646"}, {"320", true, "160", "640"},
               {"1", true, "0", "2"},       {"abc", false, "", ""},      {"", false, "", ""}};
  for (const auto& c : cases) {
    std::string half, twice;
    EXPECT_EQ(HalfSizeText(c.Text, half), c.Ok) << c.Text;
    EXPECT_EQ(DoubleSizeText(c.Text, twice), c.Ok) << c.Text;
    if (!c.Ok) continue;
    EXPECT_EQ(half, c.Half);
    EXPECT_EQ(twice, c.Double);
  }
  TNewImage spec;
  std::string bad;
  EXPECT_TRUE(ReadNewImageTexts("640", "480", "300", "72", spec, bad));
  EXPECT_EQ(spec.Width, 640);
  EXPECT_EQ(spec.DpiY, 72);
  EXPECT_FALSE(ReadNewImageTexts("640", "4x0", "300", "72", spec, bad));
  EXPECT_EQ(bad, "4x0");
}

TEST(Composing, MaskFramePathsAndWarning) {
  EXPECT_EQ(MaskFramePath("/m/", 1), "/m/mask.jpg");
  EXPECT_EQ(MaskFramePath("/m/", 8), "/m/mask7.jpg");
  EXPECT_EQ(MaskMissingText("/m/", 26), "File /m/mask25.jpg not found !");
}
