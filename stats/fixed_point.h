// Fixed-point number text: two decimals, rounded half away from zero.
#ifndef PAGELORE_STATS_FIXED_POINT_H_
#define PAGELORE_STATS_FIXED_POINT_H_

#include <string>

namespace pagelore {

// Formats `value` with exactly two decimals, right-aligned in a field of at least `width`
// characters (padded on the left with spaces). The value is first taken to 18 significant
// decimal digits and then rounded at the second decimal half away from zero, so 0.125 prints
// as "0.13". `decimal_separator` is the locale's one-character separator.
std::string FormatFixed2(long double value, int width, char decimal_separator);

}  // namespace pagelore

#endif  // PAGELORE_STATS_FIXED_POINT_H_
