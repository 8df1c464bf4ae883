#pragma once
// The drawing colour of the edit bar and the web colours, without widgets:
// the texts of the four colour edits (HTML code, red, green, blue), reading
// them back, the 140 web colour names and the chart of their swatches.
//
// A colour is a TColor: red in the low byte, then green, then blue.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ieimage/core/ieutils.h"

class TIEBitmap;

// The four edits' texts for a colour.
struct TColorTexts {
  std::string Hex, R, G, B;  // "FF8000", "255", "128", "0"
};
TColorTexts ColorTexts(TColor color);
// "RRGGBB", upper case.
std::string ColorHex(TColor color);

// The colour of the R, G, B texts: nothing while one is empty; a text that is
// not a whole number counts as 0; values are held within 0..255.
std::optional<TColor> ColorFromRGBTexts(const std::string& r, const std::string& g, const std::string& b);
// The colour of an HTML text: only six hex digits (either case) make one.
std::optional<TColor> ColorFromHex(const std::string& hex);

struct TWebColor {
  const char* Name;  // "HONEYDEW"
  const char* Code;  // "F0FFF0", red green blue
};
// The 140 names in table order.
const std::vector<TWebColor>& WebColors();
TColor WebColorValue(const TWebColor& color);
// The name of code: of two rows with the same code the later one ("CYAN",
// never "AQUA"); nothing when no row has it.
std::optional<std::string> WebColorName(const std::string& code);

// The chart: 210 x 150 pixels, 24 bits, a 15 x 15 swatch per row of the
// table, 14 to a line in table order.
constexpr int WebChartWidth = 210, WebChartHeight = 150, WebChartSwatch = 15, WebChartColumns = 14;
void DrawWebColorChart(TIEBitmap& chart);
