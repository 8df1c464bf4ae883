/*
 * Converts colours between TColor, decimal channel texts and six-digit hex codes, and holds the
 * table of named web colours. TColor has red in the lowest byte while hex codes are written red
 * first, so conversions go through the small channel helpers. The table text is split once, on the
 * first call of WebColors(); the name lookup and the chart drawing both walk that list, so its
 * order also fixes where each swatch lies.
 */
#include "app/mainwindow/drawcolor.h"

#include <algorithm>
#include <cstdio>

#include "app/mainwindow/commandtable.h"
#include "ieimage/bitmap/iebitmap.h"
#include "platform/formstorage.h"

namespace {

uint8_t Red(TColor c) { return c & 0xFF; }
uint8_t Green(TColor c) { return (c >> 8) & 0xFF; }
uint8_t Blue(TColor c) { return (c >> 16) & 0xFF; }
// The channels are not masked, so each must be 0 to 255; a red of 256 would spill into green.
TColor MakeColor(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

// An integer text as the edits read it: optional sign and digits, nothing
// else; 0 for anything that is not one (or does not fit).
int IntOrZero(const std::string& text) {
  int32_t value = 0;
  return TFormValues::TextToInt(text, value) ? value : 0;
}

// -1 marks a character that is no hex digit; ColorFromHex relies on it being negative.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One "NAME|RRGGBB" per line. Codes need exactly six hex digits, because WebColorValue does not
// check them, and capital letters, because WebColorName compares them with ColorHex output as
// text.
const char* const kWebColors =
    "ALICEBLUE|F0F8FF\nANTIQUEWHITE|FAEBD7\nAQUA|00FFFF\nAQUAMARINE|7FFFD4\nAZURE|F0FFFF\nBEIGE|F5F5DC\n"
    "BISQUE|FFE4C4\nBLACK|000000\nBLANCHEDALMOND|FFEBCD\nBLUE|0000FF\nBLUEVIOLET|8A2BE2\nBROWN|A52A2A\n"
    "BURLYWOOD|DEB887\nCADETBLUE|5F9EA0\nCHARTREUSE|7FFF00\nCHOCOLATE|D2691E\nCORAL|FF7F50\n"
    "CORNFLOWERBLUE|6495ED\nCORNSILK|FFF8DC\nCRIMSON|DC143C\nCYAN|00FFFF\nDARKBLUE|00008B\nDARKCYAN|008B8B\n"
    "DARKGOLDENROD|B8860B\nDARKGRAY|A9A9A9\nDARKGREEN|006400\nDARKKHAKI|BDB76B\nDARKMAGENTA|8B008B\n"
    "DARKOLIVEGREEN|556B2F\nDARKORANGE|FF8C00\nDARKORCHID|9932CC\nDARKRED|8B0000\nDARKSALMON|E9967A\n"
    "DARKSEAGREEN|8FBC8F\nDARKSLATEBLUE|483D8B\nDARKSLATEGRAY|2F4F4F\nDARKTURQUOISE|00CED1\nDARKVIOLET|9400D3\n"
    "DEEPPINK|FF1493\nDEEPSKYBLUE|00BFFF\nDIMGRAY|696969\nDODGERBLUE|1E90FF\nFIREBRICK|B22222\n"
    "FLORALWHITE|FFFAF0\nFORESTGREEN|228B22\nFUCHSIA|FF00FF\nGAINSBORO|DCDCDC\nGHOSTWHITE|F8F8FF\nGOLD|FFD700\n"
    "GOLDENROD|DAA520\nGRAY|808080\nGREEN|008000\nGREENYELLOW|ADFF2F\nHONEYDEW|F0FFF0\nHOTPINK|FF69B4\n"
    "INDIANRED|CD5C5C\nINDIGO|4B0082\nIVORY|FFFFF0\nKHAKI|F0E68C\nLAVENDER|E6E6FA\nLAVENDERBLUSH|FFF0F5\n"
    "LAWNGREEN|7CFC00\nLEMONCHIFFON|FFFACD\nLIGHTBLUE|ADD8E6\nLIGHTCORAL|F08080\nLIGHTCYAN|E0FFFF\n"
    "LIGHTGOLDENRODYELLOW|FAFAD2\nLIGHTGREEN|90EE90\nLIGHTGRAY|D3D3D3\nLIGHTPINK|FFB6C1\nLIGHTSALMON|FFA07A\n"
    "LIGHTSEAGREEN|20B2AA\nLIGHTSKYBLUE|87CEFA\nLIGHTSLATEGRAY|778899\nLIGHTSTEELBLUE|B0C4DE\n"
    "LIGHTYELLOW|FFFFE0\nLIME|00FF00\nLIMEGREEN|32CD32\nLINEN|FAF0E6\nMAGENTA|FF00FF\nMAROON|800000\n"
    "MEDIUMAQUAMARINE|66CDAA\nMEDIUMBLUE|0000CD\nMEDIUMORCHID|BA55D3\nMEDIUMPURPLE|9370DB\n"
    "MEDIUMSEAGREEN|3CB371\nMEDIUMSLATEBLUE|7B68EE\nMEDIUMSPRINGGREEN|00FA9A\nMEDIUMTURQUOISE|48D1CC\n"
    "MEDIUMVIOLETRED|C71585\nMIDNIGHTBLUE|191970\nMINTCREAM|F5FFFA\nMISTYROSE|FFE4E1\nMOCCASIN|FFE4B5\n"
    "NAVAJOWHITE|FFDEAD\nNAVY|000080\nOLDLACE|FDF5E6\nOLIVE|808000\nOLIVEDRAB|6B8E23\nORANGE|FFA500\n"
    "ORANGERED|FF4500\nORCHID|DA70D6\nPALEGOLDENROD|EEE8AA\nPALEGREEN|98FB98\nPALETURQUOISE|AFEEEE\n"
    "PALEVIOLETRED|DB7093\nPAPAYAWHIP|FFEFD5\nPEACHPUFF|FFDAB9\nPERU|CD853F\nPINK|FFC0CB\nPLUM|DDA0DD\n"
    "POWDERBLUE|B0E0E6\nPURPLE|800080\nRED|FF0000\nROSYBROWN|BC8F8F\nROYALBLUE|4169E1\nSADDLEBROWN|8B4513\n"
    "SALMON|FA8072\nSANDYBROWN|F4A460\nSEAGREEN|2E8B57\nSEASHELL|FFF5EE\nSIENNA|A0522D\nSILVER|C0C0C0\n"
    "SKYBLUE|87CEEB\nSLATEBLUE|6A5ACD\nSLATEGRAY|708090\nSNOW|FFFAFA\nSPRINGGREEN|00FF7F\nSTEELBLUE|4682B4\n"
    "TAN|D2B48C\nTEAL|008080\nTHISTLE|D8BFD8\nTOMATO|FF6347\nTURQUOISE|40E0D0\nVIOLET|EE82EE\nWHEAT|F5DEB3\n"
    "WHITE|FFFFFF\nWHITESMOKE|F5F5F5\nYELLOW|FFFF00\nYELLOWGREEN|9ACD32\n";

}  // namespace

std::string ColorHex(TColor color) {
  // Six digits and the closing zero need seven bytes. Each channel is masked to a byte, so it
  // never prints more than two digits.
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", Red(color), Green(color), Blue(color));
  return text;
}

TColorTexts ColorTexts(TColor color) {
  return {ColorHex(color), std::to_string(Red(color)), std::to_string(Green(color)), std::to_string(Blue(color))};
}

// An empty text means there is no colour yet, but any other text gives one: "300" counts as 255,
// while "-5" and "abc" count as 0.
std::optional<TColor> ColorFromRGBTexts(const std::string& r, const std::string& g, const std::string& b) {
  if (r.empty() || g.empty() || b.empty()) return std::nullopt;
  const auto channel = [](const std::string& text) { return std::clamp(IntOrZero(text), 0, 255); };
  return MakeColor(channel(r), channel(g), channel(b));
}

// Takes exactly six digits in either case, without a leading "#". "FF7F50" gives 15*16+15 = 255,
// 7*16+15 = 127 and 5*16+0 = 80, so the result is 0x507FFF.
std::optional<TColor> ColorFromHex(const std::string& hex) {
  if (hex.size() != 6) return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i)
    if ((v[i] = HexDigit(hex[i])) < 0) return std::nullopt;
  return MakeColor(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
}

const std::vector<TWebColor>& WebColors() {
  static const std::vector<TWebColor> colors = [] {
    // The rows are filled from c_str() pointers into these strings, so the lines are static too
    // and must not change afterwards.
    static const std::vector<std::vector<std::string>> lines = SplitTableLines(kWebColors, 2);
    std::vector<TWebColor> list;
    for (const auto& line : lines) list.push_back({line[0].c_str(), line[1].c_str()});
    return list;
  }();
  return colors;
}

// Dereferences without a test, so the code must be a valid one, as those in the table are.
TColor WebColorValue(const TWebColor& color) { return *ColorFromHex(color.Code); }

// The loop does not stop at a match, so of several names with one code the last is returned:
// 00FFFF gives CYAN, not AQUA, and FF00FF gives MAGENTA, not FUCHSIA. An unknown code gives no
// value.
std::optional<std::string> WebColorName(const std::string& code) {
  std::optional<std::string> name;
  for (const TWebColor& row : WebColors())
    if (code == row.Code) name = row.Name;
  return name;
}

void DrawWebColorChart(TIEBitmap& chart) {
  chart.Allocate(WebChartWidth, WebChartHeight, ie24RGB);
  // Cells after the last colour stay black.
  chart.Fill(0);
  const std::vector<TWebColor>& colors = WebColors();
  for (size_t i = 0; i < colors.size(); ++i) {
    const TColor c = WebColorValue(colors[i]);
    // TRGB is initialised blue first, the reverse of the order in the hex code.
    const TRGB rgb{Blue(c), Green(c), Red(c)};
    // Fills the grid row by row: the remainder gives the column and the quotient the row, so index
    // WebChartColumns starts the second row at x 0. The chart's width and height must have room
    // for every row of the table, as the loops below write without a bounds test.
    const int x0 = static_cast<int>(i % WebChartColumns) * WebChartSwatch;
    const int y0 = static_cast<int>(i / WebChartColumns) * WebChartSwatch;
    for (int y = y0; y < y0 + WebChartSwatch; ++y)
      for (int x = x0; x < x0 + WebChartSwatch; ++x) chart.SetPixel_ie24RGB(x, y, rgb);
  }
}
