#pragma once
// The icon tool's window skin and drop shadow, as pictures: the nine pieces
// cut from a skin picture, the rounded window outline, and the shadow
// picture (the form's area blurred into a halo and coloured).
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>
#include <QRegion>

// The two skin layouts: the main window's and the export dialog's.
enum class TSkinLayout { Main, Export };

// One piece: a source rectangle of the skin, its target on the form, and
// whether it is stretched (else copied at its size). Rectangles as left, top,
// right, bottom with right and bottom outside.
struct TSkinPiece {
  int SrcLeft, SrcTop, SrcRight, SrcBottom;
  int DstLeft, DstTop, DstRight, DstBottom;
  bool Stretched;
};

// The nine pieces for a skin of W x H on a form background of F x G.
std::vector<TSkinPiece> SkinPieces(TSkinLayout layout, int W, int H, int F, int G);
// The form's background painted from the skin.
QImage PaintSkin(TSkinLayout layout, const QImage& skin, int width, int height);
// The window outline: the rectangle (1, 1) to (width, height) with corners
// rounded by 9 x 9 ellipses.
QRegion SkinWindowRegion(int width, int height);

// i x j div 255 for i, j in 0..255 (a colour channel times an alpha).
const uint8_t* ShadowMultiplyTable();

// One blur pass in place, row by row from the top: every pixel's blue, green
// and red become the average (sum div 4) of the pixels at (x -+ d, y -+ d),
// coordinates limited to the picture. picture is ARGB32.
void BlurShadowPass(QImage& picture, int d);

// The shadow of a form of width x height (outline: region, empty for the
// whole rectangle): a picture of (width + 32) x (height + 32), the form's area
// at (16, 16) white, blurred with distances 1, 2 and 3, the form's area
// cleared again, then each pixel coloured with colour (red in the low byte)
// times its blue value, premultiplied, alpha the blue value.
QImage BuildShadowPicture(int width, int height, const QRegion& region, uint32_t colour);
// Recolours a shadow picture: alpha from blue when takeAlpha, then blue,
// green and red the colour's times the alpha through the table.
void ColourShadowPicture(QImage& picture, uint32_t colour, bool takeAlpha);
