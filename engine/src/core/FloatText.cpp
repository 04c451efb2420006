#include "eng/FloatText.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace eng {
namespace {

// The C library's conversions are correctly rounded (glibc and musl alike); only their decimal point
// follows the locale, so they are always given the "C" locale explicitly.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The grammar both parsers accept; the C library would also take spaces, '+', hex, inf and nan.
bool isDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

template <typename T>
bool parse(std::string_view text, T& out) {
  if (!isDecimal(text)) return false;
  char small[64];
  std::string_view s = text;
  // Long runs of digits are rare (and the C library needs a terminated copy): keep them on the heap.
  char* copy = s.size() < sizeof small ? small : static_cast<char*>(std::malloc(s.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, s.data(), s.size());
  copy[s.size()] = '\0';
  char* end = nullptr;
  errno = 0;
  T v{};
  if constexpr (sizeof(T) == sizeof(float)) v = strtof_l(copy, &end, cLocale());
  else v = strtod_l(copy, &end, cLocale());
  bool whole = end == copy + s.size();
  bool range = errno != ERANGE || (std::isfinite(v) && v != T(0));  // underflow to a subnormal is a value
  if (copy != small) std::free(copy);
  if (!whole || !range) return false;
  out = v;
  return true;
}

template <typename T>
char* format(char* first, char* last, T value, int maxDigits) {
  char buf[48];
  int n = 0;
  if (std::isnan(value)) {
    n = std::snprintf(buf, sizeof buf, "%s", std::signbit(value) ? "-nan" : "nan");
  } else if (std::isinf(value)) {
    n = std::snprintf(buf, sizeof buf, "%s", value < 0 ? "-inf" : "inf");
  } else {
    locale_t previous = uselocale(cLocale());
    for (int digits = 1; digits <= maxDigits; ++digits) {
      n = std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
      T back{};
      if (parse(std::string_view(buf, static_cast<size_t>(n)), back) && back == value) break;
    }
    uselocale(previous);
  }
  if (n <= 0 || n > last - first) return nullptr;
  std::memcpy(first, buf, static_cast<size_t>(n));
  return first + n;
}

}  // namespace

bool parseFloat(std::string_view text, float& out) { return parse(text, out); }
bool parseFloat(std::string_view text, double& out) { return parse(text, out); }
char* formatFloat(char* first, char* last, float value) { return format(first, last, value, 9); }
char* formatFloat(char* first, char* last, double value) { return format(first, last, value, 17); }

}  // namespace eng
