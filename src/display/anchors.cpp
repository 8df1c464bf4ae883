/*
 * Turns an anchor's index, 0 to 8, into an arrow or a name, the latter in the column
 * IELanguageColumn picks.
 */
#include "display/anchors.h"

namespace {

struct TAnchorPlace {
  const char* Arrow;
  const char* Names[3];  // English, German, Russian
};
// Row by row from the top left, so the index is row * 3 + column: 5 is row 1, column 2, the middle
// right.
const TAnchorPlace kAnchorPlaces[9] = {
    {"\u2196", {"Top left", "Oben links", "Сверху слева"}},
    {"\u2191", {"Top centre", "Oben Mitte", "Сверху по центру"}},
    {"\u2197", {"Top right", "Oben rechts", "Сверху справа"}},
    {"\u2190", {"Middle left", "Mitte links", "Посередине слева"}},
    {"\u2022", {"Centre", "Mitte", "По центру"}},
    {"\u2192", {"Middle right", "Mitte rechts", "Посередине справа"}},
    {"\u2199", {"Bottom left", "Unten links", "Снизу слева"}},
    {"\u2193", {"Bottom centre", "Unten Mitte", "Снизу по центру"}},
    {"\u2198", {"Bottom right", "Unten rechts", "Снизу справа"}},
};

}  // namespace

QString IEAnchorArrow(int place) {
  return place >= 0 && place < 9 ? QString::fromUtf8(kAnchorPlaces[place].Arrow) : QString();
}

QString IEAnchorName(int place, int column) {
  // A bad place gives an empty string, but a bad column falls back to English.
  if (place < 0 || place >= 9) return QString();
  return QString::fromUtf8(kAnchorPlaces[place].Names[column >= 0 && column < 3 ? column : 0]);
}

// The match is exact: "deutsch" gives 0, English.
int IELanguageColumn(const std::string& language) {
  return language == "Deutsch" ? 1 : language == "Russian" ? 2 : 0;
}
