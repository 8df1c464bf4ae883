// IEFloatToStrF: number text in the five formats of the original run-time
// library, with the separators of the locale or of the settings given.
#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ieimage/core/ieutils.h"

namespace {

// A finite value rounded to n significant digits (1 to 18): the n digits
// without sign and point, and the exponent E of value = 0.DIGITS x 10^E
// (0 for zero).
struct TDecimal {
  std::string Digits;
  int Exponent = 0;
  bool IsZero() const { return Digits.find_first_not_of('0') == std::string::npos; }
  // The digits without the zeros at their end ("0" for zero).
  std::string Cut() const { return IsZero() ? "0" : Digits.substr(0, Digits.find_last_not_of('0') + 1); }
};

TDecimal Significant(long double value, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", n - 1, std::fabs(value));  // d.ddde+XX; the point is the locale's
  TDecimal d;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.Digits += *p;
  d.Exponent = d.IsZero() ? 0 : std::atoi(p + 1) + 1;
  return d;
}

// The value rounded to decimals places (0 to 18; the value below 10^18): the
// digits before the point and those after it.
void Fixed(long double value, int decimals, std::string& whole, std::string& fraction) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Lf", decimals, std::fabs(value));
  const std::string text = buf;
  whole = text.substr(0, text.find_first_not_of("0123456789"));
  fraction = text.substr(text.size() - static_cast<size_t>(decimals));
}

std::string Group(const std::string& whole, const std::string& separator) {
  if (separator.empty()) return whole;
  std::string out;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += separator;
    out += whole[i];
  }
  return out;
}

// d.ddd and the exponent (at least expDigits digits, "+" when asked).
std::string Scientific(const TDecimal& d, const std::string& digits, int expDigits, bool plusSign,
                       const std::string& point) {
  std::string out(1, digits[0]);
  if (digits.size() > 1) out += point + digits.substr(1);
  const int exponent = d.IsZero() ? 0 : d.Exponent - 1;
  std::string e = std::to_string(std::abs(exponent));
  if (static_cast<int>(e.size()) < expDigits) e.insert(0, static_cast<size_t>(expDigits) - e.size(), '0');
  return out + "E" + (exponent < 0 ? "-" : plusSign ? "+" : "") + e;
}

// The general form without sign.
std::string General(const TDecimal& d, int precision, int expDigits, const std::string& point) {
  const std::string digits = d.Cut();
  if (d.IsZero()) return "0";
  if (d.Exponent > precision || d.Exponent < -3) return Scientific(d, digits, expDigits, false, point);
  if (d.Exponent <= 0) return "0" + point + std::string(static_cast<size_t>(-d.Exponent), '0') + digits;
  if (static_cast<int>(digits.size()) <= d.Exponent)
    return digits + std::string(static_cast<size_t>(d.Exponent) - digits.size(), '0');
  return digits.substr(0, static_cast<size_t>(d.Exponent)) + point + digits.substr(static_cast<size_t>(d.Exponent));
}

}  // namespace

TIEFormatSettings IELocaleFormatSettings() {
  const lconv* c = std::localeconv();
  TIEFormatSettings s;
  const auto text = [](const char* t, const char* def) { return std::string(t && *t ? t : def); };
  // A grouping of CHAR_MAX or none at all means the locale groups nothing.
  const bool groups = c->grouping && *c->grouping > 0 && *c->grouping != CHAR_MAX;
  const bool monGroups = c->mon_grouping && *c->mon_grouping > 0 && *c->mon_grouping != CHAR_MAX;
  s.DecimalSeparator = text(c->decimal_point, ".");
  s.ThousandSeparator = groups ? text(c->thousands_sep, "") : "";
  s.CurrencyString = text(c->currency_symbol, "");
  s.CurrencyFirst = c->p_cs_precedes != 0;  // CHAR_MAX (unknown) counts as before
  s.CurrencySpace = c->p_sep_by_space == 1;
  s.CurrencyDecimalSeparator = text(c->mon_decimal_point, s.DecimalSeparator.c_str());
  s.CurrencyThousandSeparator = monGroups ? text(c->mon_thousands_sep, "") : "";
  return s;
}

std::string IEFloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return IEFloatToStrF(value, format, precision, digits, IELocaleFormatSettings());
}

std::string IEFloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                          const TIEFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 1, 18);
  const TDecimal d = Significant(value, precision);
  // A value that rounds to zero has no sign.
  const std::string sign = std::signbit(value) && !d.IsZero() ? "-" : "";
  const std::string& point = settings.DecimalSeparator;
  if (format == ffGeneral) return sign + General(d, precision, std::clamp(digits, 0, 4), point);
  if (format == ffExponent) return sign + Scientific(d, d.Digits, std::clamp(digits, 0, 4), true, point);
  // The fixed forms; more digits before the point than precision: the general form.
  if (d.Exponent > precision) return sign + General(d, precision, 0, point);
  const int decimals = std::clamp(digits, 0, 18);
  std::string whole, fraction;
  if (d.IsZero() || d.Exponent + decimals <= precision) {
    Fixed(value, decimals, whole, fraction);
  } else {  // more digits than precision: the precision's rounding, padded with zeros
    const std::string all = d.Digits + std::string(static_cast<size_t>(d.Exponent + decimals - precision), '0');
    const size_t before = static_cast<size_t>(std::max(d.Exponent, 0));
    whole = before > 0 ? all.substr(0, before) : "0";
    fraction = (std::string(static_cast<size_t>(std::max(-d.Exponent, 0)), '0') + all.substr(before))
                   .substr(0, static_cast<size_t>(decimals));
  }
  const bool zero = (whole + fraction).find_first_not_of('0') == std::string::npos;
  const bool money = format == ffCurrency;
  if (format != ffFixed) whole = Group(whole, money ? settings.CurrencyThousandSeparator : settings.ThousandSeparator);
  std::string body = whole + (decimals > 0 ? (money ? settings.CurrencyDecimalSeparator : point) + fraction : "");
  if (money && !settings.CurrencyString.empty()) {
    const std::string gap = settings.CurrencySpace ? " " : "";
    body = settings.CurrencyFirst ? settings.CurrencyString + gap + body : body + gap + settings.CurrencyString;
  }
  return (zero ? "" : sign) + body;
}
