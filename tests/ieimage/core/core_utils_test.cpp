// Shared routines: bits and rows, numbers and their text, colour spaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/ieutils.h"
#include "platform/download.h"

namespace core_utils_test {

TEST(CoreUtils, RowLength) {
  // The row's bits are rounded up to a multiple of align and given in bytes: 5 pixels of 8 bits
  // are 40 bits, which become 48 for align 16, so 6 bytes. An align of 0 gives 0.
  struct Case {
    int64_t width, bits;
    int align;
    int64_t expected;
  } cases[] = {
      {1, 1, 32, 4},   {3, 24, 32, 12}, {5, 8, 16, 6},  {5, 16, 32, 12}, {3, 24, 8, 9},
      {9, 1, 8, 2},    {1, 48, 64, 8},  {7, 48, 16, 42}, {0, 24, 32, 0}, {3, 24, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IEBitmapRowLen(c.width, c.bits, c.align), c.expected) << c.width << "x" << c.bits << "/" << c.align;
}

TEST(CoreUtils, RowLengthIn64BitsUpTo2Pow31At48Bits) {
  // Widths that overflow 32-bit products: the exact value for every alignment.
  for (int64_t width : {int64_t{1} << 26, (int64_t{1} << 31) - 1, int64_t{1} << 31}) {
    for (int align : {8, 16, 32, 64}) {
      // Even the smallest width, 2^26, gives 3221225472 bits, more than a signed 32-bit integer
      // holds.
      const int64_t bits = width * 48;
      const int64_t expected = (bits + align - 1) / align * (align / 8);
      EXPECT_EQ(IEBitmapRowLen(width, 48, align), expected) << width << "/" << align;
    }
  }
}

TEST(CoreUtils, RowLengthOfTheWidestRow) {
  // 2^31 pixels of 6 bytes each; the product is already a multiple of 4, so no padding is added.
  EXPECT_EQ(IEBitmapRowLen(int64_t{1} << 31, 48, 32), int64_t{12884901888});
}

TEST(CoreUtils, BitFieldsAndBits) {
  // high is not simply the index of the top set bit. In these cases a mask of several bits gives
  // one more than that index (0xF800 ends at bit 15 and gives 16), while a mask with a single bit
  // gives the index itself (0x8000 gives 15). An empty mask gives -1.
  struct Case {
    uint32_t mask;
    int width, high;
  } cases[] = {{0x0000F800, 5, 16}, {0x00000001, 1, 0}, {0x00FF0000, 8, 24}, {0x00008000, 1, 15},
               {0, 0, -1},          {0xFFFFFFFF, 32, 32}, {0x80000000, 1, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(IEBitFieldWidth(c.mask), c.width) << std::hex << c.mask;
    EXPECT_EQ(IEBitFieldHighBit(c.mask), c.high) << std::hex << c.mask;
  }
  uint8_t row[2] = {0, 0};
  // Bit 0 is the highest bit of the first byte, so bit 9 is the second highest of the second byte,
  // 0x40.
  IESetBitAt(row, 0, true);
  IESetBitAt(row, 9, true);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x40);
  EXPECT_TRUE(IEGetBitAt(row, 9));
  IESetBitAt(row, 9, false);
  EXPECT_EQ(row[1], 0);

  uint8_t b = 0x01;
  IEReverseByteBits(b);
  EXPECT_EQ(b, 0x80);
  uint32_t v = 0x00000001;
  IEReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  // This value is not its own mirror image, so getting it back takes two correct reversals.
  v = 0x12345678;
  IEReverseBits32(v);
  IEReverseBits32(v);
  EXPECT_EQ(v, 0x12345678u);
  // Just the two low bytes change places; the upper half, 0xAABB, stays as it is.
  EXPECT_EQ(IESwapWord(0xAABB1234), 0xAABB3412u);
  EXPECT_EQ(IESwapWordIf(0x1234, false), 0x1234u);
  EXPECT_EQ(IESwapDWord(0x11223344), 0x44332211u);
  uint16_t words[2] = {0x1234, 0xABCD};
  IESwapWords(words, 2);
  EXPECT_EQ(words[0], 0x3412);
  EXPECT_EQ(words[1], 0xCDAB);
}

TEST(CoreUtils, ColorsFromBitsDoesNotOverflow) {
  EXPECT_EQ(IEColorsFromBits(8, 3), 16777216);
  EXPECT_EQ(IEColorsFromBits(1, 1), 2);
  EXPECT_EQ(IEColorsFromBits(8, 4), int64_t{1} << 32);  // 0 in 32-bit arithmetic
  // 2^64 does not fit, so the result stops at the largest int64_t instead of wrapping to 0.
  EXPECT_EQ(IEColorsFromBits(16, 4), std::numeric_limits<int64_t>::max());
}

TEST(CoreUtils, Hash1CountsDistinctValues) {
  THash1 hash(2);  // 4 buckets: chains form quickly
  const uint32_t values[] = {1, 5, 9, 1, 5, 2, 2, 13, 9};
  int inserted = 0;
  // Insert adds 1 for a new value and 0 for one already present. The distinct values are 1, 5, 9,
  // 2 and 13, and five values in four buckets must share at least one of them.
  for (uint32_t v : values) inserted += hash.Insert(v);
  EXPECT_EQ(inserted, 5);
  EXPECT_EQ(hash.Count(), 5);
}

TEST(CoreUtils, Powers) {
  // IEIntPower takes the exponent first and the base second, the reverse of IEPower and
  // IEPowerDouble below: this is 2 to the power 10.
  EXPECT_DOUBLE_EQ(static_cast<double>(IEIntPower(10, 2.0L)), 1024.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(IEIntPower(-2, 2.0L)), 0.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(IEIntPower(0, 7.0L)), 1.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(IEPower(0.0L, 3.5L)), 0.0);
  EXPECT_NEAR(static_cast<double>(IEPower(2.0L, 0.5L)), std::sqrt(2.0), 1e-15);
  // Zero to the power zero counts as 1, while zero to a positive power is 0.
  EXPECT_DOUBLE_EQ(IEPowerDouble(0.0, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(IEPowerDouble(0.0, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(IEPowerDouble(3.0, -2.0), 1.0 / 9.0);
  EXPECT_DOUBLE_EQ(IEPowerDouble(2.0, 10.0), 1024.0);
  EXPECT_NEAR(IEPowerDouble(0.5, 2.4), std::pow(0.5, 2.4), 1e-14);
}

TEST(CoreUtils, FloatToFraction) {
  // The sign goes to the numerator and the denominator stays positive. For pi, 22/7 is off by
  // about 1.3e-3 and 333/106 by 8e-5; 355/113 is the first of these within 1e-6, at about 2.7e-7.
  // A value as small as 1e-25 ends as 0/1.
  struct Case {
    long double value, tolerance;
    int32_t num, den;
  } cases[] = {
      {0.5L, 1e-6L, 1, 2},          {0.333333333L, 1e-6L, 1, 3},  {-2.0L, 1e-6L, -2, 1},
      {3.14159265358979L, 1e-6L, 355, 113}, {0.0L, 1e-6L, 0, 1},   {1e-25L, 1e-6L, 0, 1},
      {5e12L, 1e-6L, 2147483647, 1},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    int32_t n = 0, d = 0;
    IEFloatToFraction(c.value, c.tolerance, n, d);
    EXPECT_EQ(n, c.num) << static_cast<double>(c.value);
    EXPECT_EQ(d, c.den) << static_cast<double>(c.value);
  }
  // Denominators never leave 32 bits, whatever the value.
  int32_t n = 0, d = 0;
  // So tight a tolerance drives the search towards ever larger denominators. One that wrapped past
  // 32 bits would show as a negative d or as a quotient far from the value.
  IEFloatToFraction(0.1234567890123L, 1e-30L, n, d);
  EXPECT_GT(d, 0);
  EXPECT_NEAR(static_cast<double>(n) / d, 0.1234567890123, 1e-12);
}

TEST(CoreUtils, NumberTextIsLocaleFree) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the text that old points to.
  const std::string saved = old ? old : "C";
  // A comma-decimal locale when the machine has one; the routines must not care.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // Point and comma both serve as the decimal mark, and blanks around the number are ignored. Text
  // with a second mark, without a number or with nothing in it gives the default, 7.
  struct Case {
    const char* text;
    double expected;
  } cases[] = {{"1.5", 1.5}, {"1,5", 1.5}, {" -2.25 ", -2.25}, {"+3", 3}, {"1e3", 1000}, {"abc", 7}, {"", 7},
               {"1,5,5", 7}, {"1.5.5", 7}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(static_cast<double>(IEStrToFloatDef(c.text, 7)), c.expected) << c.text;
  EXPECT_EQ(IEFloatToStr(1.5L), "1.5");
  EXPECT_EQ(IEFloatToStr(0.1L), "0.1");
  EXPECT_EQ(IEFloatToStr(-2.0L), "-2");
  // The checks above are EXPECTs, which carry on after a failure, so this line is reached even
  // then and later tests do not inherit the German locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!german) GTEST_LOG_(INFO) << "no comma-decimal locale on this machine; checked under C only";
  EXPECT_EQ(IEStrToIntDef("42", 0), 42);
  // The whole text has to be a number; the leading 4 is not taken on its own.
  EXPECT_EQ(IEStrToIntDef("4x2", -1), -1);
  EXPECT_EQ(IEIntToHex(255, 4), "00FF");
}

// The five formats, under the C library's separators and under German ones.
TEST(CoreUtils, FloatToStrFFormats) {
  TIEFormatSettings c;  // the C locale's: "." and no grouping
  TIEFormatSettings german;
  german.DecimalSeparator = german.CurrencyDecimalSeparator = ",";
  german.ThousandSeparator = german.CurrencyThousandSeparator = ".";
  german.CurrencyString = "EUR";
  // Together with CurrencySpace, this places the unit after the amount with a blank between:
  // -1.234,50 EUR.
  german.CurrencyFirst = false;
  german.CurrencySpace = true;
  // precision counts significant digits. digits is the least number of exponent digits for
  // ffGeneral and ffExponent, but the number of decimals for ffFixed, ffNumber and ffCurrency. So
  // 1234.5 with 5 and 3 gives 1.2345E+003 under ffExponent, and with 15 and 2 gives 1234.50 under
  // ffFixed. ffGeneral turns to exponent form for 0.00001 but not for 0.0001, and when the whole
  // part needs more digits than precision allows.
  struct Case {
    long double value;
    TFloatFormat format;
    int precision, digits;
    const char *plain, *inGerman;
  } cases[] = {
      {1234.5L, ffGeneral, 15, 0, "1234.5", "1234,5"},
      {0.0001L, ffGeneral, 15, 0, "0.0001", "0,0001"},
      {0.00001L, ffGeneral, 15, 0, "1E-5", "1E-5"},
      {1e20L, ffGeneral, 15, 0, "1E20", "1E20"},
      {123456.0L, ffGeneral, 3, 2, "1.23E05", "1,23E05"},  // more digits than precision
      {-2.0L, ffGeneral, 15, 0, "-2", "-2"},
      {1.0L / 3, ffGeneral, 4, 0, "0.3333", "0,3333"},
      {0.0L, ffGeneral, 15, 0, "0", "0"},
      {1234.5L, ffExponent, 5, 3, "1.2345E+003", "1,2345E+003"},
      {-0.00125L, ffExponent, 3, 0, "-1.25E-3", "-1,25E-3"},
      {0.0L, ffExponent, 4, 2, "0.000E+00", "0,000E+00"},
      {99.996L, ffExponent, 4, 1, "1.000E+2", "1,000E+2"},  // rounding carries into the exponent
      {1234.5L, ffFixed, 15, 2, "1234.50", "1234,50"},
      {123.456L, ffFixed, 4, 2, "123.50", "123,50"},  // rounded to the precision, then padded
      {0.000123456L, ffFixed, 3, 8, "0.00012300", "0,00012300"},
      {2.5L, ffFixed, 15, 0, "2", "2"},  // halves to even, as the C library rounds
      {-0.001L, ffFixed, 15, 2, "0.00", "0,00"},  // no sign on a zero
      {123456.0L, ffFixed, 4, 2, "1.235E5", "1,235E5"},  // too many digits before the point
      {1234567.891L, ffNumber, 15, 2, "1234567.89", "1.234.567,89"},
      {-999.0L, ffNumber, 15, 1, "-999.0", "-999,0"},
      {-1234.5L, ffCurrency, 15, 2, "-1234.50", "-1.234,50 EUR"},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(IEFloatToStrF(t.value, t.format, t.precision, t.digits, c), t.plain) << t.plain;
    EXPECT_EQ(IEFloatToStrF(t.value, t.format, t.precision, t.digits, german), t.inGerman) << t.inGerman;
  }
  // Values that are not finite come out as words, without digits or padding.
  EXPECT_EQ(IEFloatToStrF(std::numeric_limits<double>::quiet_NaN(), ffFixed, 15, 2, c), "NAN");
  EXPECT_EQ(IEFloatToStrF(-std::numeric_limits<double>::infinity(), ffGeneral, 15, 0, c), "-INF");
  // Without settings: the C library's locale, the C locale in this process.
  const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_TRUE(numeric != nullptr);
  // Under another locale the digits might be grouped or the decimal mark might differ, so the
  // fixed text is compared only under C.
  if (std::string(numeric) == "C") {
    EXPECT_EQ(IEFloatToStrF(1234567.891L, ffNumber, 15, 2), "1234567.89");
  }
}

TEST(CoreUtils, StrDupCopiesUpToTheTerminator) {
  EXPECT_EQ(IEStrDup(nullptr), nullptr);
  // The array goes on after the embedded terminator; the copy must end there and be a block of its
  // own.
  const char text[] = "ab\0cd";
  const std::unique_ptr<char[]> copy = IEStrDup(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), text);
  EXPECT_STREQ(copy.get(), "ab");
  EXPECT_EQ(copy[2], '\0');
  // An empty text gives a block with just the terminator, not null. The temporary owner lives
  // until the comparison is done.
  EXPECT_STREQ(IEStrDup("").get(), "");
}

// By attributes, anything that is not a folder is a file; the run-time test
// takes regular files only. A dangling link is no file either way.
TEST(CoreUtils, FileExistsByAttributesOrByRuntime) {
  const std::string dir = std::filesystem::temp_directory_path() / ("morvane-exists-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/file") << "x";
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir + "/file", dir + "/link");
  std::filesystem::create_symlink(dir + "/missing", dir + "/dangling");
  // The empty name stands for the folder itself. Links are judged by their target, so /link counts
  // as a regular file. The pipe is neither folder nor regular file, which makes it the one case
  // where the two modes differ.
  struct Case {
    const char* name;
    bool byAttributes, byRuntime;
  } cases[] = {{"/file", true, true},   {"/link", true, true},         {"/pipe", true, false},
               {"", false, false},      {"/dangling", false, false},    {"/missing", false, false}};
  // The switch is global, so it is put back after the loop for the sake of other tests.
  const bool saved = IEFileExistsByRuntime;
  for (const Case& c : cases) {
    IEFileExistsByRuntime = false;
    EXPECT_EQ(IEFileExists(dir + c.name), c.byAttributes) << c.name;
    IEFileExistsByRuntime = true;
    EXPECT_EQ(IEFileExists(dir + c.name), c.byRuntime) << c.name;
  }
  IEFileExistsByRuntime = saved;
  std::filesystem::remove_all(dir);
}

TEST(CoreUtils, QuickSortSortsThroughCallbacks) {
  std::vector<int> v = {5, 3, 9, 1, 5, 0, -4, 8, 2, 2, 7};
  // The sort never sees the items: it passes two indices and the context pointer to the callbacks,
  // which compare or swap inside the vector.
  IEQuickSort(
      static_cast<int>(v.size()),
      [](void* c, int i, int j) {
        auto& a = *static_cast<std::vector<int>*>(c);
        // Negative when item i belongs first. The difference cannot overflow for values between -4
        // and 9; numbers near the int limits would need a real comparison.
        return a[i] - a[j];
      },
      [](void* c, int i, int j) { std::swap((*static_cast<std::vector<int>*>(c))[i], (*static_cast<std::vector<int>*>(c))[j]); },
      &v);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  // With a count of 0 neither callback is called, so null is accepted for both.
  IEQuickSort(0, nullptr, nullptr, nullptr);  // nothing happens
}

TEST(CoreUtils, TextHelpers) {
  EXPECT_EQ(IETrim("  a b \t"), "a b");
  // Positions count from 1 here and in IEPos, where 0 means not found. A start past the end gives
  // an empty text.
  EXPECT_EQ(IECopy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(IECopy("abc", 5, 1), "");
  EXPECT_EQ(IEPos("cd", "abcdef"), 3);
  EXPECT_EQ(IEPos("x", "abc"), 0);
  // The literal is split because \x takes as many hex digits as follow, and the b would otherwise
  // join the escape. The explicit length covers all 6 bytes.
  EXPECT_EQ(IERemoveControlChars(std::string("a\x01" "b\x7f" "c\n", 6)), "abc");
  EXPECT_EQ(IEColorToStr(0xFF8000), "255,128,0");
  TRGB rgb{9, 9, 9};
  IEStrToRGB(" 10 , 20,30,40", rgb);
  // The text lists red, green, blue, while TRGB is filled in the order blue, green, red. The
  // fourth number is ignored.
  EXPECT_EQ(rgb, (TRGB{30, 20, 10}));
  IEStrToRGB("5", rgb);  // missing parts keep their bytes
  EXPECT_EQ(rgb, (TRGB{30, 20, 5}));
  EXPECT_TRUE(IEStrToBool("true"));
  EXPECT_TRUE(IEStrToBool("T"));
  EXPECT_FALSE(IEStrToBool("yes"));
  EXPECT_EQ(IEExtractFileExt("/a.b/c.JPG", true), ".jpg");
  // The dot belongs to a folder name, not to the file, so there is no extension.
  EXPECT_EQ(IEExtractFileExt("/a.b/c", false), "");
  EXPECT_EQ(IEExtractFilePath("/x/y/z.png"), "/x/y/");
  EXPECT_EQ(IEExtractFileName("/x/y/z.png"), "z.png");
  // The scheme is matched without regard to case; one that is not http, https or ftp, such as
  // file, gives 0.
  EXPECT_EQ(IEGetURLType("HTTPS://example"), 2);
  EXPECT_EQ(IEGetURLType("http://a"), 1);
  EXPECT_EQ(IEGetURLType("ftp://a"), 3);
  EXPECT_EQ(IEGetURLType("file:///a"), 0);
  TGUID g{0x0123ABCD, 0x4567, 0x89EF, {1, 2, 3, 4, 5, 6, 7, 0xFF}};
  const std::string text = IEGUIDToStr(g);
  // The first two bytes of the last field form a group of their own, and the other six follow
  // after the dash. Parsing the upper-case form back must give an equal value.
  EXPECT_EQ(text, "{0123abcd-4567-89ef-0102-0304050607ff}");
  EXPECT_TRUE(IEEqualGUID(IEStrToGUID(IEUpperCase(text)), g));
  int w = 0, h = 0;
  // The smaller of the two ratios, 100/400 and 100/100, sets the scale, so 400 x 100 becomes 100 x
  // 25.
  IEFitProportional(400, 100, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 25);
}

TEST(CoreUtils, MemoryQueriesAndAllocators) {
  EXPECT_GT(IEGetPhysicalMemory(false), 0);
  EXPECT_GT(IEGetPhysicalMemory(true), 0);
  EXPECT_LE(IEGetPhysicalMemory(true), IEGetPhysicalMemory(false));
  void* block = IEAutoAlloc(0x100000);
  ASSERT_NE(block, nullptr);
  // The pointer is passed by reference and set to null once the block is freed; IEGlobalFree does
  // the same.
  IEAutoFree(block);
  EXPECT_EQ(block, nullptr);
  void* zeroed = IEGlobalAlloc(64);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(zeroed), static_cast<uint8_t*>(zeroed) + 64),
            std::vector<uint8_t>(64, 0));
  IEGlobalFree(zeroed);
  EXPECT_EQ(zeroed, nullptr);
  // Whole-image blocks (from 8 MB on) are rounded up to whole huge pages:
  // each is still usable to its last byte and freed like any other, and a
  // size that cannot be rounded up gets no block rather than a short one.
  for (const size_t size : {(size_t{8} << 20) - 1, size_t{8} << 20, (size_t{9} << 20) + 123}) {
    SCOPED_TRACE(size);
    // The sizes are one byte below the 8 MB threshold, exactly on it, and 9 MB plus 123 bytes,
    // which needs rounding up.
    void* big = IEAutoAlloc(size);
    ASSERT_NE(big, nullptr);
    static_cast<uint8_t*>(big)[0] = 1;
    static_cast<uint8_t*>(big)[size - 1] = 2;
    IEAutoFree(big);
  }
  EXPECT_EQ(IESafeGetMem(std::numeric_limits<size_t>::max() - 1), nullptr);
}

// ---- colour spaces

namespace {
// An independent double-precision sRGB (D65) <-> CIELab reference.
struct Lab {
  // L runs from 0 to 100 here but from 0 to 255 in TCIELab, so the comparison scales it by
  // 255/100.
  double L, a, b;
};
double ToLinear(int c) {
  const double v = c / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Below the threshold a straight line replaces the cube root, whose slope grows without limit
// towards zero. Both branches give about 0.2069 at 0.008856, so there is no jump.
double F(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
// Linear RGB goes to XYZ, and X and Z are divided by the D65 white point. White gives very nearly
// 1 for all three, hence L = 116 - 16 = 100 and a and b close to 0.
Lab RefLab(int r, int g, int b) {
  const double R = ToLinear(r), G = ToLinear(g), B = ToLinear(b);
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.08883;
  return {Y > 0.008856 ? 116 * F(Y) - 16 : 903.3 * Y, 500 * (F(X) - F(Y)), 200 * (F(Y) - F(Z))};
}
struct Rgb {
  double r, g, b;
};
// Inverse of F; the cube of f tells which branch produced it.
double Finv(double f) { return f * f * f <= 0.008856 ? (f - 16.0 / 116.0) / 7.787 : f * f * f; }
double ToByte(double c) {
  // Lab values can lie outside the RGB range. Negative input takes the linear branch, so pow never
  // gets it, and the clamp brings the result back to a byte's range.
  c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return std::clamp(c * 255, 0.0, 255.0);
}
// Takes L in byte scale, as TCIELab stores it: 255 becomes 100, so fy is 116/116 = 1 and Y is 1.
Rgb RefRGB(int lByte, int a, int b) {
  const double fy = (lByte * 100.0 / 255 + 16) / 116, fx = fy + a / 500.0, fz = fy - b / 200.0;
  const double X = Finv(fx) * 0.95047, Y = Finv(fy), Z = Finv(fz) * 1.08883;
  return {ToByte(3.2406 * X - 1.5372 * Y - 0.4986 * Z), ToByte(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
          ToByte(0.0557 * X - 0.204 * Y + 1.057 * Z)};
}
}  // namespace

TEST(CoreColorSpace, CIELabPinnedValues) {
  const TCIELab white = IERGBToCIELab(TRGB{255, 255, 255});
  EXPECT_EQ(white.l, 255);
  EXPECT_NEAR(white.a, 0, 1);
  EXPECT_NEAR(white.b, 0, 1);
  EXPECT_EQ(IECIELabToRGB(white), (TRGB{255, 255, 255}));
  const TCIELab black = IERGBToCIELab(TRGB{0, 0, 0});
  EXPECT_EQ(black.l, 0);
  EXPECT_EQ(black.a, 0);
  EXPECT_EQ(black.b, 0);
  EXPECT_EQ(IECIELabToRGB(black), (TRGB{0, 0, 0}));
}

TEST(CoreColorSpace, CIELabAgainstDoubleReference) {
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) {
        // Steps of 17 reach both 0 and 255, giving 16 levels per channel and 4096 colours. The
        // ASSERTs stop at the first mismatch instead of reporting thousands.
        const Lab ref = RefLab(r, g, b);
        const TCIELab lab = IERGBToCIELab(TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
        ASSERT_NEAR(lab.l, ref.L * 255 / 100, 1) << r << "," << g << "," << b;
        ASSERT_NEAR(lab.a, ref.a, 1) << r << "," << g << "," << b;
        ASSERT_NEAR(lab.b, ref.b, 1) << r << "," << g << "," << b;
        const TRGB back = IECIELabToRGB(lab);
        // The reference starts from the rounded lab under test, not from ref, so rounding on the
        // way to Lab is not counted against the way back.
        const Rgb refBack = RefRGB(lab.l, lab.a, lab.b);
        ASSERT_NEAR(back.r, refBack.r, 1) << r << "," << g << "," << b;
        ASSERT_NEAR(back.g, refBack.g, 1) << r << "," << g << "," << b;
        ASSERT_NEAR(back.b, refBack.b, 1) << r << "," << g << "," << b;
      }
}

TEST(CoreColorSpace, YCbCr) {
  int32_t y, cb, cr;
  IERGBToYCbCr(0xFF0000, y, cb, cr);  // pure red
  // The fractions are dropped: y is 76.2, cb is 128 - 43.03 = 84.97 and cr is 255.5, which give
  // 76, 84 and 255.
  EXPECT_EQ(y, 76);
  EXPECT_EQ(cb, 84);
  EXPECT_EQ(cr, 255);
  for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x123456u, 0x00FF00u, 0x0000FFu, 0x808080u, 0xFF8040u}) {
    IERGBToYCbCr(rgb, y, cb, cr);
    const double R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF, B = rgb & 0xFF;
    EXPECT_NEAR(y, 0.299 * R + 0.587 * G + 0.114 * B, 1) << std::hex << rgb;
    EXPECT_NEAR(cb, std::clamp(-0.16874 * R - 0.33126 * G + 0.5 * B + 128, 0.0, 255.0), 1) << std::hex << rgb;
    EXPECT_NEAR(cr, std::clamp(0.5 * R - 0.41869 * G - 0.08131 * B + 128, 0.0, 255.0), 1) << std::hex << rgb;
    const TRGB back = IEYCbCrToRGB(y, cb, cr);
    // The way back multiplies the rounding errors of y, cb and cr by factors of up to about 1.8
    // and adds them, so 3 is allowed here instead of 1.
    EXPECT_NEAR(back.r, R, 3) << std::hex << rgb;
    EXPECT_NEAR(back.g, G, 3) << std::hex << rgb;
    EXPECT_NEAR(back.b, B, 3) << std::hex << rgb;
  }
  // Red would be about 433 and blue about 480, so both stop at 255; green is 255 - 43.7 - 90.7 =
  // 120.6, cut to 120.
  EXPECT_EQ(IEYCbCrToRGB(255, 255, 255), (TRGB{255, 120, 255}));  // clamped, not wrapped
}

}  // namespace core_utils_test
