/*
 * Supplies the small helpers the library shares: bit and row arithmetic, a set of 32-bit values,
 * number and text conversion, sorting through callbacks, file name handling and raw memory blocks.
 * Most functions stand alone and report bad input through a default, zero or empty result instead
 * of an exception. Text is handled as bytes and independently of the locale, so UTF-8 sequences
 * pass through the case and trim functions unchanged. The allocation functions share one optional
 * hook, and their blocks are released with std::free.
 */
#include "ieimage/core/ieutils.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/sysinfo.h"

// ---- bits and rows

int IEBitFieldWidth(uint32_t mask) {
  // Measures the lowest run of set bits only: 0x7E0 starts at bit 5 and gives 6, and further bits
  // above a gap are not counted.
  if (mask == 0) return 0;
  int start = 0;
  while (start < 31 && !(mask & (1u << start))) ++start;
  int width = 0;
  while (start + width < 32 && (mask & (1u << (start + width)))) ++width;
  return width;
}

// A single-bit mask gives that bit's index, a mask of several bits gives one more than its highest
// index: 0x8 gives 3, 0xF800 gives 16. The zero test must come first, since __builtin_clz is
// undefined for 0.
int IEBitFieldHighBit(uint32_t mask) {
  if (mask == 0) return -1;
  const int high = 31 - __builtin_clz(mask);
  return (mask & (mask - 1)) == 0 ? high : high + 1;
}

// Bytes per row, rounded up to the alignment given in bits. Ten pixels of 24 bits are 240 bits,
// which is 8 units of 32 bits, or 32 bytes; ten 1-bit pixels aligned to 8 take 2 bytes. Arguments
// out of range give 0.
int64_t IEBitmapRowLen(int64_t width, int64_t bitsPerPixel, int alignBits) {
  if (alignBits < 8 || width <= 0 || bitsPerPixel <= 0) return 0;
  const int64_t bits = width * bitsPerPixel;
  if (alignBits == 32) return ((bits + 31) >> 5) << 2;
  return (bits + alignBits - 1) / alignBits * (alignBits / 8);
}

// Evaluated at compile time, so the table is ready before any static initializer runs. Bit b moves
// to bit 7 - b: 0x01 becomes 0x80.
static constexpr std::array<uint8_t, 256> MakeBitReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
static constexpr auto kBitReverse = MakeBitReverseTable();

void IEReverseByteBits(uint8_t& b) { b = kBitReverse[b]; }

void IEReverseBits32(uint32_t& v) {
  // Each byte is mirrored and also moved to the opposite end, which together mirror the whole
  // word: 0x00000001 becomes 0x80000000.
  v = (static_cast<uint32_t>(kBitReverse[v & 0xFF]) << 24) |
      (static_cast<uint32_t>(kBitReverse[(v >> 8) & 0xFF]) << 16) |
      (static_cast<uint32_t>(kBitReverse[(v >> 16) & 0xFF]) << 8) | kBitReverse[v >> 24];
}

void IESwapWords(uint16_t* data, int64_t count) {
  for (int64_t i = 0; i < count; ++i) data[i] = __builtin_bswap16(data[i]);
}

int64_t IEColorsFromBits(int bitsPerSample, int samplesPerPixel) {
  const int64_t totalBits = static_cast<int64_t>(std::max(bitsPerSample, 0)) * std::max(samplesPerPixel, 0);
  // 2^63 does not fit a signed 64-bit integer, so larger depths saturate. Three samples of 8 bits
  // give 16777216.
  if (totalBits >= 63) return std::numeric_limits<int64_t>::max();
  return int64_t{1} << totalBits;
}

// ---- THash1

THash1::THash1(int bits) : FBits(std::clamp(bits, 0, 30)) {
  // The bucket count is a power of two, so the mask picks a value's low bits. With 4 bits the mask
  // is 15, and 5 and 21 both fall into bucket 5.
  const size_t n = size_t{1} << FBits;
  FBucketMask = static_cast<uint32_t>(n - 1);
  FValues.assign(n, 0);
  FStates.assign(n, 0);
  FChains.resize(n);
}

// Returns true when the value is new, so FCount is the number of distinct values. A bucket's state
// is 0 when empty, 1 with a lone value in FValues and 2 once a chain is in use; a chain is thus
// built only for buckets that really collide.
bool THash1::Insert(uint32_t value) {
  const uint32_t b = value & FBucketMask;
  switch (FStates[b]) {
    case 0:
      FStates[b] = 1;
      FValues[b] = value;
      break;
    case 1:
      if (FValues[b] == value) return false;
      // The first value is copied into the chain, because from state 2 on only the chain is
      // searched.
      FChains[b] = {FValues[b], value};
      FStates[b] = 2;
      break;
    default:
      if (std::find(FChains[b].begin(), FChains[b].end(), value) != FChains[b].end()) return false;
      FChains[b].push_back(value);
      break;
  }
  ++FCount;
  return true;
}

// ---- numbers

long double IEIntPower(int32_t exponent, long double base) {
  // Widened to 64 bits so that negating -2147483648 does not overflow.
  int64_t n = exponent;
  const bool negative = n < 0;
  if (negative) n = -n;
  long double result = 1.0L;
  while (n > 0) {
    // Square and multiply, one step per exponent bit: exponent 5 is binary 101, so the result
    // takes base and base^4 and skips base^2.
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return negative ? 1.0L / result : result;
}

long double IEPower(long double base, long double exponent) {
  if (exponent == 0.0L) return 1.0L;
  if (base == 0.0L && exponent > 0.0L) return 0.0L;
  // Whole exponents use repeated multiplication, which also handles negative bases, for which a
  // logarithm does not exist.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0L)
    return IEIntPower(static_cast<int32_t>(exponent), base);
  // 2^(exponent x log2 base), split into integral and fractional parts.
  const long double e = exponent * std::log2(base);
  // For 4^2.5, e is 2.5 x 2 = 5, so the fraction is 0 and ldexp(1, 5) gives 32. The clamp keeps
  // the conversion to int in range for huge results.
  const long double ip = std::trunc(e);
  return std::ldexp(std::exp2(e - ip), static_cast<int>(std::clamp(ip, -65536.0L, 65536.0L)));
}

double IEPowerDouble(double base, double exponent) {
  if (std::fabs(exponent) < 2147483647.0 && std::trunc(exponent) == exponent) {
    const int64_t n = static_cast<int64_t>(exponent);
    // Zero to any whole power but 0 gives 0, negative powers included, so the divisions below
    // never see a zero base.
    if (base == 0.0) return n == 0 ? 1.0 : 0.0;
    switch (n) {
      case 0: return 1.0;
      case 1: return base;
      case 2: return base * base;
      case -1: return 1.0 / base;
      case -2: return 1.0 / (base * base);
      default: break;
    }
    const long double p = IEIntPower(static_cast<int32_t>(n < 0 ? -n : n), base);
    return static_cast<double>(n < 0 ? 1.0L / p : p);
  }
  if (base == 0.0) return 0.0;
  return std::exp(exponent * std::log(base));
}

// Builds the denominator as a continued fraction: each round inverts the fractional part of e and
// adds its whole part times den to prev. The numerator is simply f times den, rounded. For 2.5, e
// becomes 2, den becomes 2 and num trunc(5.5) = 5, giving 5/2. It stops when the error is below
// the tolerance or e is whole; the sign goes on the numerator and the denominator is at least 1.
void IEFloatToFraction(long double value, long double tolerance, int32_t& numerator, int32_t& denominator) {
  constexpr long double kMax = 2147483647.0L;
  const int sign = value >= 0 ? 1 : -1;
  const long double f = std::fabs(value);
  auto sat = [&](long double v) { return static_cast<int32_t>(std::min(v, kMax)); };
  if (std::isnan(value)) { numerator = 0; denominator = 1; return; }
  if (std::trunc(f) == f || f > 1e19L) {
    // Whole values above 2147483647 saturate there, while those beyond 1e19 become 999999999.
    numerator = sign * sat(f > 1e19L ? 999999999.0L : f);
    denominator = 1;
    return;
  }
  if (f < 1e-19L) { numerator = 0; denominator = 1; return; }  // closer than 1/999999999
  long double e = f, den = 1, prev = 0, num = std::trunc(f + 0.5L);
  for (int guard = 0; guard < 64; ++guard) {
    e = 1.0L / (e - std::trunc(e));
    const long double a = std::trunc(e);
    const long double next = prev + a * den;
    prev = den;
    den = next;
    num = std::trunc(f * den + 0.5L);
    if (den > kMax || num > kMax) {
      // Past 32 bits: keep the previous (representable) approximation.
      den = prev;
      num = std::trunc(f * den + 0.5L);
      break;
    }
    if (std::fabs(f - num / den) < tolerance || e == std::trunc(e)) break;
  }
  numerator = sign * sat(num);
  denominator = std::max<int32_t>(1, sat(den));
}

// Reads the whole text (surrounding blanks allowed) as a number with "." as separator.
static bool ParseFloat(std::string s, long double& out) {
  s = IETrim(s);
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  double d = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // Trailing characters make the whole text invalid: "12px" is refused instead of read as 12.
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  out = d;
  return true;
}

long double IEStrToFloatDef(const std::string& text, long double def) {
  long double v = 0;
  if (ParseFloat(text, v)) return v;
  std::string t = text;
  const size_t comma = t.find(',');
  if (comma != std::string::npos) {
    // Only the first comma is replaced, as a decimal separator: "1,5" gives 1.5, but "1,234.5"
    // becomes "1.234.5" and ends in the default.
    t[comma] = '.';
    if (ParseFloat(t, v)) return v;
  }
  return def;
}

std::string IEFloatToStr(long double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

std::string IEIntToStr(int64_t value) { return std::to_string(value); }

int64_t IEStrToIntDef(const std::string& text, int64_t def) {
  std::string s = IETrim(text);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty text, trailing characters and values outside 64 bits all give the default.
  if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return def;
  return v;
}

std::string IEIntToHex(uint64_t value, int minDigits) {
  char buf[32];
  // The digit count is a minimum: 255 with 4 gives "00FF", and longer values are not cut.
  std::snprintf(buf, sizeof buf, "%0*llX", std::clamp(minDigits, 0, 16), static_cast<unsigned long long>(value));
  return buf;
}

// Sorts by index through the callbacks, without seeing the elements. It recurses into the left
// part and loops over the right one.
static void QuickSortRange(int start, int end, TIECompareFunc compare, TIESwapFunc swap, void* ctx) {
  while (start < end) {
    int i = start, j = end, pivot = start + (end - start) / 2;
    do {
      while (compare(ctx, i, pivot) < 0) ++i;
      while (compare(ctx, j, pivot) > 0) --j;
      if (i <= j) {
        // The pivot is an index, not a copy, so when the swap moves its element the index must
        // follow, or later comparisons would use another element.
        if (i == pivot) pivot = j;
        else if (j == pivot) pivot = i;
        swap(ctx, i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (start < j) QuickSortRange(start, j, compare, swap, ctx);
    start = i;
  }
}

void IEQuickSort(int count, TIECompareFunc compare, TIESwapFunc swap, void* context) {
  if (count > 0) QuickSortRange(0, count - 1, compare, swap, context);
}

// ---- text

std::string IETrim(const std::string& s) {
  // Everything up to the space character counts as blank, control characters included. The
  // unsigned cast keeps bytes from 0x80 up, which a signed char would make negative.
  size_t a = 0, b = s.size();
  while (a < b && static_cast<uint8_t>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<uint8_t>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

std::string IEUpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string IELowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Positions start at 1: IECopy("abcdef", 3, 2) is "cd". A start below 1 is moved to 1 without
// shortening count, and a count past the end stops there.
std::string IECopy(const std::string& s, int64_t start1, int64_t count) {
  if (start1 < 1) start1 = 1;
  if (count <= 0 || start1 > static_cast<int64_t>(s.size())) return {};
  return s.substr(static_cast<size_t>(start1 - 1), static_cast<size_t>(count));
}

// Also counts from 1, leaving 0 to mean not found; an empty part is never found.
int64_t IEPos(const std::string& part, const std::string& s) {
  if (part.empty()) return 0;
  const size_t p = s.find(part);
  return p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1;
}

std::unique_ptr<char[]> IEStrDup(const char* text) {
  if (!text) return nullptr;
  const size_t size = std::strlen(text) + 1;
  auto copy = std::make_unique_for_overwrite<char[]>(size);
  std::memcpy(copy.get(), text, size);
  return copy;
}

std::string IERemoveControlChars(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 32 && c != 127) r += c;
  return r;
}

std::string IEColorToStr(uint32_t packedRGB) {
  return std::to_string((packedRGB >> 16) & 0xFF) + "," + std::to_string((packedRGB >> 8) & 0xFF) + "," +
         std::to_string(packedRGB & 0xFF);
}

void IEStrToRGB(const std::string& text, TRGB& rgb) {
  uint8_t* channels[3] = {&rgb.r, &rgb.g, &rgb.b};
  size_t start = 0;
  // Channels the text does not reach keep their old values: "10,20" leaves blue alone. An empty or
  // unreadable field sets its channel to 0. The test is <= so that the empty field after a
  // trailing comma still counts.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    *channels[i] = static_cast<uint8_t>(IEStrToIntDef(text.substr(start, end - start), 0));
    if (end == text.size()) break;
    start = end + 1;
  }
}

bool IEStrToBool(const std::string& text) {
  const std::string u = IEUpperCase(text);
  return u == "1" || u == "TRUE" || u == "T";
}

std::string IEExtractFileExt(const std::string& name, bool withDot) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return IELowerCase(name.substr(withDot ? dot : dot + 1));
}

std::string IEExtractFilePath(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string IEExtractFileName(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string IEGUIDToStr(const TGUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

static uint32_t HexAt(const std::string& s, size_t pos, size_t digits) {
  uint32_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    // Positions past the end and characters that are not hex digits read as 0, so malformed text
    // gives a value instead of an error.
    const char c = pos + i < s.size() ? s[pos + i] : '0';
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 0;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

TGUID IEStrToGUID(const std::string& text) {
  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" at fixed positions.
  TGUID g;
  // The offsets count the opening brace and skip the dashes at 9, 14, 19 and 24; text without the
  // brace would be read one character off.
  g.D1 = HexAt(text, 1, 8);
  g.D2 = static_cast<uint16_t>(HexAt(text, 10, 4));
  g.D3 = static_cast<uint16_t>(HexAt(text, 15, 4));
  g.D4[0] = static_cast<uint8_t>(HexAt(text, 20, 2));
  g.D4[1] = static_cast<uint8_t>(HexAt(text, 22, 2));
  for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(HexAt(text, 25 + 2 * i, 2));
  return g;
}

bool IEEqualGUID(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
}

// ---- files and system

bool IEFileExistsByRuntime = false;

bool IEFileExists(const std::string& name) {
  // The two ways differ for devices and pipes: the runtime's test accepts regular files only, the
  // other anything that is not a folder. Both follow symbolic links, and an error counts as not
  // existing.
  if (IEFileExistsByRuntime) {
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
  }
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t IEGetPhysicalMemory(bool available) { return available ? SysAvailableMemory() : SysTotalMemory(); }

void IEFitProportional(int width, int height, int boxWidth, int boxHeight, int& newWidth, int& newHeight) {
  if (width == 0 || height == 0) return;
  const long double scale = std::min(static_cast<long double>(boxWidth) / width,
                                     static_cast<long double>(boxHeight) / height);
  newWidth = std::max(1, static_cast<int>(std::trunc(width * scale)));
  newHeight = std::max(1, static_cast<int>(std::trunc(height * scale)));
}

// ---- memory

TIEAllocHook IEAllocHook = nullptr;

// Large blocks (whole images) take small pages, like every other block. Huge
// pages cost more here: on a virtual machine whose host takes back the
// guest's free memory in large blocks, a fresh huge page is nearly always
// one the host must supply again, and clearing it cost two to four times the
// processor time of the same bytes in small pages, which the system takes
// from memory it still holds; and where memory is short or scattered, a
// fault in memory advised for them waits while the system compacts memory
// to make one (thousands of such stalls in one run of the tests). Only the
// view's drawing buffer and the PNG writer's buffers take them
// (platform/largepages.h).
void* IESafeGetMem(size_t size) {
  // The free functions below pass every block to std::free, so a hook must return memory that
  // std::free can release, or null.
  if (IEAllocHook) return IEAllocHook(size);
  // malloc(0) may return null, so at least one byte is requested and null can only mean failure.
  return std::malloc(size ? size : 1);
}

void* IEGlobalAlloc(size_t size) {
  if (!IEAllocHook) return std::calloc(size ? size : 1, 1);
  void* p = IEAllocHook(size);
  // The hook does not promise cleared memory, unlike calloc, so its block is zeroed here.
  if (p) std::memset(p, 0, size);
  return p;
}

// Clears the caller's pointer as well, so a repeated call frees null, which does nothing.
void IEGlobalFree(void*& block) {
  std::free(block);
  block = nullptr;
}

void* IEAutoAlloc(size_t size) { return IESafeGetMem(size); }

void IEAutoFree(void*& block) {
  std::free(block);
  block = nullptr;
}
