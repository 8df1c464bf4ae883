#pragma once
// Shared routines of the imaging library: bits and rows, byte swaps, a hash set
// of colour values, numbers and their locale-free text, small text helpers,
// GUIDs and memory blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A colour value: red in bits 0-7, green 8-15, blue 16-23; values with the top
// bit set name a system colour (resolved by IETColor2TRGB).
using TColor = uint32_t;

// One ie24RGB pixel, and a palette entry: blue, green, red in memory.
struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
// One ieRGB48 pixel: red, green, blue words.
struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
// One ieCIELab pixel: L 0..255 for lightness 0..100, a and b signed.
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0, b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TCIELab) == 3);

// ---- bits and rows (bit 7 of byte 0 is the first pixel)

inline bool IEGetBitAt(const uint8_t* row, int64_t index) { return row[index >> 3] & (0x80 >> (index & 7)); }
inline void IESetBitAt(uint8_t* row, int64_t index, bool value) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (index & 7));
  if (value) row[index >> 3] |= mask; else row[index >> 3] &= static_cast<uint8_t>(~mask);
}
// Consecutive 1 bits starting at the lowest set bit (0 for 0).
int IEBitFieldWidth(uint32_t mask);
// -1 for 0; the bit index for a single bit; else the highest set bit's index + 1.
int IEBitFieldHighBit(uint32_t mask);
// Bytes per row of width pixels at bitsPerPixel, padded to alignBits (8, 16, 32, 64...).
// 64-bit throughout; an alignment below 8 bits gives 0.
int64_t IEBitmapRowLen(int64_t width, int64_t bitsPerPixel, int alignBits);

void IEReverseByteBits(uint8_t& b);
void IEReverseBits32(uint32_t& v);
inline uint32_t IESwapWord(uint32_t v) { return (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
inline uint32_t IESwapWordIf(uint32_t v, bool flag) { return flag ? IESwapWord(v) : v; }
void IESwapWords(uint16_t* data, int64_t count);
inline uint32_t IESwapDWord(uint32_t v) { return __builtin_bswap32(v); }
inline uint32_t IESwapDWordIf(uint32_t v, bool flag) { return flag ? IESwapDWord(v) : v; }
// 2^bits raised to samples, saturated at INT64_MAX.
int64_t IEColorsFromBits(int bitsPerSample, int samplesPerPixel);

// ---- a set of 32-bit values (counts distinct colours)
class THash1 {
public:
  explicit THash1(int bits);
  // True when the value was not there before.
  bool Insert(uint32_t value);
  int64_t Count() const { return FCount; }

private:
  int FBits;
  uint32_t FBucketMask;
  std::vector<uint32_t> FValues;
  std::vector<uint8_t> FStates;  // 0 empty, 1 one value, 2 chain
  std::vector<std::vector<uint32_t>> FChains;
  int64_t FCount = 0;
};

// ---- numbers
long double IEIntPower(int32_t exponent, long double base);
long double IEPower(long double base, long double exponent);
double IEPowerDouble(double base, double exponent);
// Continued-fraction approximation; numerator and denominator saturate at 32 bits.
void IEFloatToFraction(long double value, long double tolerance, int32_t& numerator, int32_t& denominator);
inline long double IEIfThenFloat(bool flag, long double a, long double b) { return flag ? a : b; }
inline int IEIfThenInt(bool flag, int a, int b) { return flag ? a : b; }
// Round to the nearest integer, halves to even (the default rounding mode).
inline int IERoundHalfEven(double v) { return static_cast<int>(__builtin_nearbyint(v)); }
// Text to number: "." and "," both read as the decimal separator.
long double IEStrToFloatDef(const std::string& text, long double def);
// Number to text with "." as the separator (15 significant digits, general form).
std::string IEFloatToStr(long double value);
// Formatted number text with the separators of the C library's locale (or
// of settings given), as the run-time library of the original program gave
// it. precision: significant digits, 1 to 18; digits: the exponent's least
// digits (0 to 4) for ffGeneral and ffExponent, the decimals (0 to 18)
// otherwise.
//   ffGeneral   the shorter of plain and scientific, trailing zeros cut:
//               plain while the value has at most precision digits before
//               the point and is at least 0.0001 (1E-5, 1.5E20)
//   ffExponent  precision digits, sign and exponent: -1.2340E+003
//   ffFixed     digits decimals: 1234.50; a value with more than precision
//               digits before the point is written as ffGeneral
//   ffNumber    ffFixed with thousands grouped: 1,234.50
//   ffCurrency  ffNumber in the locale's money form: $1,234.50
// NaN and the infinities read "NAN", "INF" and "-INF".
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
struct TIEFormatSettings {
  std::string DecimalSeparator = ".", ThousandSeparator;  // empty: no grouping
  std::string CurrencyString;
  bool CurrencyFirst = true, CurrencySpace = false;  // "$1" or "1 EUR"
  std::string CurrencyDecimalSeparator = ".", CurrencyThousandSeparator;
};
// The settings of the C library's current locale (LC_NUMERIC, LC_MONETARY).
TIEFormatSettings IELocaleFormatSettings();
std::string IEFloatToStrF(long double value, TFloatFormat format, int precision, int digits);
std::string IEFloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                          const TIEFormatSettings& settings);
std::string IEIntToStr(int64_t value);
int64_t IEStrToIntDef(const std::string& text, int64_t def);
std::string IEIntToHex(uint64_t value, int minDigits);

// Sorts items 0..count-1 through compare(i, j) and swap(i, j) (not stable).
using TIECompareFunc = int (*)(void* context, int i, int j);
using TIESwapFunc = void (*)(void* context, int i, int j);
void IEQuickSort(int count, TIECompareFunc compare, TIESwapFunc swap, void* context);

// ---- text
std::string IETrim(const std::string& s);
std::string IEUpperCase(const std::string& s);
std::string IELowerCase(const std::string& s);
std::string IECopy(const std::string& s, int64_t start1, int64_t count);  // 1-based start
int64_t IEPos(const std::string& part, const std::string& s);           // 1-based, 0 when absent
// A heap copy of a zero-terminated text, terminator included; nullptr for nullptr.
std::unique_ptr<char[]> IEStrDup(const char* text);
std::string IERemoveControlChars(const std::string& s);
std::string IEColorToStr(uint32_t packedRGB);  // "r,g,b"
void IEStrToRGB(const std::string& text, TRGB& rgb);
inline std::string IEBoolToStr(bool v) { return v ? "1" : "0"; }
bool IEStrToBool(const std::string& text);
std::string IEExtractFileExt(const std::string& name, bool withDot);
std::string IEExtractFilePath(const std::string& name);  // up to and including the last "/"
std::string IEExtractFileName(const std::string& name);

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  uint8_t D4[8] = {};
};
std::string IEGUIDToStr(const TGUID& g);
TGUID IEStrToGUID(const std::string& text);
bool IEEqualGUID(const TGUID& a, const TGUID& b);

// ---- files and system
// How IEFileExists decides (false at set-up): false, by the name's attributes
// (anything but a folder is a file: devices and pipes too); true, by the C++
// run-time library's test (a regular file; symbolic links followed).
extern bool IEFileExistsByRuntime;
bool IEFileExists(const std::string& name);
int64_t IEGetPhysicalMemory(bool available);
// Windows version code of the original platform: always 9 ("other") here.
inline int IEGetWindowsVersion() { return 9; }
void IEFitProportional(int width, int height, int boxWidth, int boxHeight, int& newWidth, int& newHeight);

// ---- memory
// Every large block of the library comes from here. A test may install a hook
// that refuses chosen sizes (Linux overcommit never refuses), so that the
// fall-backs of the pixel container can be driven.
using TIEAllocHook = void* (*)(size_t size);
extern TIEAllocHook IEAllocHook;
void* IEGlobalAlloc(size_t size);  // zero-filled; nullptr on failure
void IEGlobalFree(void*& block);
void* IEAutoAlloc(size_t size);    // nullptr on failure
void IEAutoFree(void*& block);
void* IESafeGetMem(size_t size);   // uninitialised; nullptr on failure
