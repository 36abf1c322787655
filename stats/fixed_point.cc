#include "stats/fixed_point.h"

#include <cstdio>
#include <cstdlib>

namespace pagelore {

namespace {

// Significant digits kept before rounding at the second decimal.
constexpr int kSignificantDigits = 18;
constexpr int kDecimals = 2;

}  // namespace

std::string FormatFixed2(long double value, int width, char decimal_separator) {
  // "%.17Le" yields d.ddddddddddddddddde±x: 18 significant digits, correctly rounded.
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.*Le", kSignificantDigits - 1, value);
  const char* p = scientific;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  std::string digits;
  for (; *p != '\0' && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  }
  if (digits.size() != kSignificantDigits || *p != 'e') {
    return std::string(static_cast<size_t>(width > 4 ? width - 3 : 0), ' ') + "nan";
  }
  const int exponent = std::atoi(p + 1);

  // Digits of the result as an integer number of hundredths: the first `keep` significant
  // digits, rounded half away from zero on the digit after them.
  const int keep = exponent + 1 + kDecimals;
  std::string hundredths;
  if (keep >= kSignificantDigits) {
    hundredths = digits + std::string(static_cast<size_t>(keep - kSignificantDigits), '0');
  } else if (keep >= 0) {
    hundredths = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
      int i = static_cast<int>(hundredths.size()) - 1;
      for (; i >= 0 && hundredths[static_cast<size_t>(i)] == '9'; --i) {
        hundredths[static_cast<size_t>(i)] = '0';
      }
      if (i >= 0) {
        ++hundredths[static_cast<size_t>(i)];
      } else {
        hundredths.insert(hundredths.begin(), '1');
      }
    }
  }
  while (hundredths.size() < kDecimals + 1) hundredths.insert(hundredths.begin(), '0');
  // Leading zeros come from values below one; the integer part keeps a single 0.
  while (hundredths.size() > kDecimals + 1 && hundredths[0] == '0') hundredths.erase(0, 1);

  const bool all_zero = hundredths.find_first_not_of('0') == std::string::npos;
  std::string text;
  if (negative && !all_zero) text.push_back('-');
  text.append(hundredths, 0, hundredths.size() - kDecimals);
  text.push_back(decimal_separator);
  text.append(hundredths, hundredths.size() - kDecimals, kDecimals);
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return text;
}

}  // namespace pagelore
