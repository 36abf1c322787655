/*
 * Checks the tidying of error text: trailing dots, blanks and line ends go, inner dots stay, and
 * at most 256 bytes are kept, never ending in half a UTF-8 character.
 */
#include "census/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace pagelore {
namespace {

TEST(ErrorTextTest, TrailingPunctuationAndBlanksGo) {
  const struct {
    std::string raw;
    std::string tidy;
  } cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"No such file or directory", "No such file or directory"},
      {"Trailing dots... \t", "Trailing dots"},
      {"v1.2 inside stays", "v1.2 inside stays"},
      {". \r\n", ""},
      {"Zugriff verweigert: Prüfung.", "Zugriff verweigert: Prüfung"},
  };
  for (const auto& c : cases) EXPECT_EQ(TidyErrorText(c.raw), c.tidy) << c.raw;
}

TEST(ErrorTextTest, LongTextIsCutBetweenCharacters) {
  // 255 ASCII bytes, then a two-byte character straddling the 256-byte limit.
  const std::string text = std::string(255, 'a') + "ü and more";
  // Byte 256 would be the first half of the ü, so the whole character is dropped.
  EXPECT_EQ(TidyErrorText(text), std::string(255, 'a'));
  EXPECT_EQ(TidyErrorText(std::string(300, 'b')).size(), 256u);
}

TEST(ErrorTextTest, SystemTextHasNoFullStop) {
  const std::string text = SystemErrorText(ENOENT);
  // Calling back() on an empty string is undefined, so this must stop the test first.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
}

}  // namespace
}  // namespace pagelore
