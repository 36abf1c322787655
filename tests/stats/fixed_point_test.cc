/*
 * Checks FormatFixed2 against exact strings: two decimals, ties rounded away from zero, spaces on
 * the left up to the width, and the decimal separator the caller names.
 */
#include "stats/fixed_point.h"

#include <gtest/gtest.h>

namespace pagelore {
namespace {

TEST(FixedPointTest, RoundsHalfAwayFromZeroAtTheSecondDecimal) {
  struct Case {
    long double value;
    int width;
    char separator;
    const char* text;
  };
  // The width is a minimum: 123456789.13 takes 12 characters in a field of 8. Negative zero prints
  // without its sign.
  const Case kCases[] = {
      {0.125L, 9, '.', "     0.13"}, {1.0L, 9, '.', "     1.00"},
      {0.0L, 9, '.', "     0.00"},   {0.0L, 8, '.', "    0.00"},
      {0.005L, 8, '.', "    0.01"},  {0.004999L, 8, '.', "    0.00"},
      {2.675L, 8, ',', "    2,68"},  // binary 2.67499999... rounds up at 18 digits
      {99.995L, 8, '.', "  100.00"}, {-0.125L, 8, '.', "   -0.13"},
      {-0.0L, 8, '.', "    0.00"},   {123456789.126L, 8, '.', "123456789.13"},
      {1e-30L, 6, '.', "  0.00"},    {0.9999999L, 4, '.', "1.00"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatFixed2(c.value, c.width, c.separator), c.text) << (double)c.value;
  }
}

}  // namespace
}  // namespace pagelore
