// The field reader of command-line options and the file masks.
#include <gtest/gtest.h>

#include "app/cmdline/cmdoptions.h"
#include "app/cmdline/filemask.h"

namespace cmdoptions_test {

namespace {

TEST(OptionFields, NumbersTextsAndTheLastField) {
  struct Case {
    const char* Param;
    size_t Start;
    const char* Kinds;  // n number, t text, c char, N last number, T last text
    bool Ok;
    const char* Read;   // the values read, joined by "|"
  };
  const Case cases[] = {
      {"-resize=(800,0,5)", 9, "nnc", true, "800|0|5"},
      {"-resize=(,,5)", 9, "nnc", true, "0|0|5"},          // empty number fields read 0
      {"-resize=(+8,0,5)", 9, "nnc", false, ""},          // a sign before a comma
      {"-resize=(8 ,0,5)", 9, "nnc", false, ""},
      {"-resize=(800,600)", 9, "nnc", false, "800"},      // no comma before the end
      {"-crop=(1,2,3,-4)", 7, "nnnN", true, "1|2|3|-4"},
      {"-crop=(1,2,3,$1F)", 7, "nnnN", true, "1|2|3|31"},
      {"-crop=(1,2,3,4x)", 7, "nnnN", false, "1|2|3"},
      {"-crop=(1,2,3,)", 7, "nnnN", false, "1|2|3"},      // an empty last number
      {"-crop=(99999999999,0,0,0)", 7, "nnnN", false, ""},
      {"-addtext=(0,0,Sans,T, with, commas)", 10, "nntT", true, "0|0|Sans|T, with, commas"},
      {"-eps=(3,4,Title)", 6, "cnT", true, "3|4|Title"},  // the character after the code is not examined
      {"-eps=(3x4,Title)", 6, "cnT", true, "3|4|Title"},
      {"-filter=5", 8, "c", true, "5"},
      {"-filter=", 8, "c", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Param);
    const std::string param = c.Param;
    TOptionFields fields(param, c.Start);
    std::string read;
    bool ok = true;
    for (const char* k = c.Kinds; *k && ok; ++k) {
      int32_t n;
      std::string t;
      char ch;
      switch (*k) {
        case 'n': ok = fields.Number(n); t = std::to_string(n); break;
        case 'N': ok = fields.LastNumber(n); t = std::to_string(n); break;
        case 't': ok = fields.Text(t); break;
        case 'T': ok = fields.LastText(t); break;
        case 'c': ok = fields.Char(ch); t = std::string(1, ch); break;
      }
      if (ok) read += (read.empty() ? "" : "|") + t;
    }
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(read, c.Read);
  }
}

TEST(FileMask, StarAndQuestionMark) {
  struct Case {
    const char* Name;
    const char* Mask;
    bool Match;
  };
  const Case cases[] = {
      {"photo.jpg", "*.jpg", true},   {"photo.JPG", "*.jpg", false}, {".hidden.jpg", "*.jpg", true},
      {"a.jpg.png", "*.jpg", false},  {"ab.jpg", "?.jpg", false},    {"é.jpg", "?.jpg", true},
      {"a[1].jpg", "a[1].jpg", true}, {"abcabd", "*ab?", true},      {"readme", "*", true},
      {"x", "", false},               {"aaa", "a*a*a", true},        {"aa", "a*a*a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " " << c.Mask;
}

}  // namespace

}  // namespace cmdoptions_test
