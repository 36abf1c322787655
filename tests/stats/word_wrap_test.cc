/*
 * Checks WrapText with a table of texts, widths and exact results, in which a break only inserts
 * \r\n and drops no character of the input.
 */
#include "stats/word_wrap.h"

#include <gtest/gtest.h>

namespace pagelore {
namespace {

TEST(WordWrapTest, Rules) {
  struct Case {
    const char* what;
    const char* in;
    int width;
    const char* out;
  };
  // The blank before a break may exceed the width: at width 4, "aaaa " is five characters long.
  const Case kCases[] = {
      {"short", "abc def", 10, "abc def"},
      {"breaks after the last blank", "aaa bbb ccc", 8, "aaa bbb \r\nccc"},
      {"hyphen stays at the end", "aaaa-bbbb cc", 6, "aaaa-\r\nbbbb \r\ncc"},
      {"a further blank stays at the start", "aaaa  bb", 4, "aaaa \r\n bb"},
      {"runs on to its first break", "aaaaaaaaaa bb", 4, "aaaaaaaaaa \r\nbb"},
      {"not inside quotes", "a 'b c d e f' g", 4, "a \r\n'b c d e f' \r\ng"},
      {"nothing but blanks left", "aaaa    ", 4, "aaaa    "},
      {"existing line break kept", "ab\r\ncd ef", 80, "ab\r\ncd ef"},
      {"blank at the start does not count", " aaaaaa bb", 4, " aaaaaa \r\nbb"},
  };
  for (const Case& c : kCases) EXPECT_EQ(WrapText(c.in, c.width), c.out) << c.what;
}

}  // namespace
}  // namespace pagelore
