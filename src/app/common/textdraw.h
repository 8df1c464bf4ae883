#pragma once
// Text drawn on an image for the command line, through Qt's font engine on
// its offscreen platform (no display is needed), in the text module beside
// the program ("mvntext.so"), which is opened only when text is drawn.
#include <cstdint>
#include <string>
#include <vector>

class TIEBitmap;

// Draws text (UTF-8) on an ie24RGB bitmap with the top left of its cell at
// (x, y): the cell is painted white, the glyphs in color (red in the low
// byte). size is in points at 96 dpi (below 0: pixels; 0: the font's default);
// style 0 plain, 1 bold, 2 italic, any other leaves the font's own. Raises
// Exception when the text module cannot be loaded.
void DrawTextOnBitmap(TIEBitmap& bitmap, int x, int y, const std::string& font, int style, int size,
                      uint32_t color, const std::string& text);

// The width of the widest line and the height of one line, in pixels, in the
// font (size as above).
struct TTextBoxMetrics {
  int Width = 0, LineHeight = 0;
};
TTextBoxMetrics MeasureTextLines(const std::string& font, int size, const std::vector<std::string>& lines);

// Draws the lines in color into a box of boxWidth x boxHeight at (x, y) of an
// ie24RGB bitmap: line i starts at (x + indent, y + i x lineHeight), on the
// box's background colour; only the pixels that differ from the background
// (the glyphs) reach the bitmap.
void DrawTextLinesOpaque(TIEBitmap& bitmap, int x, int y, int boxWidth, int boxHeight, uint32_t background,
                         const std::string& font, int size, uint32_t color, const std::vector<std::string>& lines,
                         int lineHeight, int indent);

// A caption: lines written opaque on a box of one colour that shows with the
// opacity 100 - Transparency percent. The box spans the image's width
// (FullWidth) or the widest line + 8 pixels, and is the lines times the line
// height high; line i starts at (4, i x line height) of the box. Glyph pixels
// of exactly the box colour are not drawn.
enum class TTextBoxPlace { Top, Bottom, Custom };
struct TTextBox {
  std::vector<std::string> Lines;
  std::string Font;  // a family, or a font description (QFont::toString()) with its own style
  int Size = 0;      // as above; 0 with a description: its own size
  uint32_t TextColor = 0, BoxColor = 0xFFFFFF;
  int Transparency = 0;  // percent, 0 (opaque box) to 100 (no box)
  bool FullWidth = false;
  TTextBoxPlace Place = TTextBoxPlace::Top;
  int X = 0, Y = 0;  // the custom place
};
// Where the box lands on a width x height image.
struct TTextBoxRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
TTextBoxRect TextBoxRect(const TTextBox& box, int imageWidth, int imageHeight);
// Writes the caption on the image (made 24-bit); the box's rectangle.
TTextBoxRect AddTextBox(TIEBitmap& image, const TTextBox& box);

// Frees the application object made for drawing, if any.
void ReleaseTextDrawing();
