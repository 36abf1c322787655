/*
 * Feeds argument lists straight to ParseCommandLine, with no process started. A list is either
 * accepted, giving a CommandLine, or rejected, giving an empty optional and a text in the string
 * passed by pointer. Two tests walk tables of accepted and rejected lists, and a third covers help
 * and version.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagelore {
namespace {

// The lists leave out the program name. Format, cached and positional are checked together in each
// row, so a row that sets one option also shows the other at its default.
TEST(OptionsTest, OptionsComeFirstAndTheRestIsPositional) {
  struct Case {
    std::vector<std::string> arguments;
    OutputFormat format;
    bool cached;
    std::vector<std::string> positional;
  };
  // A repeated option replaces the earlier value: --format=json, then --format=text, gives kText.
  // The last row names no files and still parses.
  const Case kCases[] = {
      {{"db.fdb", "out.txt"}, OutputFormat::kText, false, {"db.fdb", "out.txt"}},
      {{"--format=csv", "db", "-"}, OutputFormat::kCsv, false, {"db", "-"}},
      {{"--cached", "--format=json", "db", "out"}, OutputFormat::kJson, true, {"db", "out"}},
      {{"--format=json", "--format=text", "db", "out"}, OutputFormat::kText, false, {"db", "out"}},
      // After the first positional argument nothing is an option any more.
      {{"db", "--cached", "--format=json"},
       OutputFormat::kText,
       false,
       {"db", "--cached", "--format=json"}},
      // A lone "--" ends the options, so a file may start with "--".
      {{"--cached", "--", "--odd.fdb", "out"}, OutputFormat::kText, true, {"--odd.fdb", "out"}},
      {{"--", "--"}, OutputFormat::kText, false, {"--"}},
      // "-" and "-h" are not options: one dash.
      {{"-", "-h"}, OutputFormat::kText, false, {"-", "-h"}},
      {{"--format=json"}, OutputFormat::kJson, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(c.arguments, &error);
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_EQ(line->options.format, c.format);
    EXPECT_EQ(line->options.cached, c.cached);
    EXPECT_EQ(line->positional, c.positional);
    EXPECT_FALSE(line->help || line->version);
  }
}

TEST(OptionsTest, WrongOptionsAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  // A value must be joined to its option by "=": in {"--format", "json", ...} the bare --format is
  // already the error. Case counts too, so JSON fails where json passes.
  const Case kCases[] = {
      {{"--frmat=json", "db", "out"}, "unknown option \"--frmat=json\""},
      {{"--verbose"}, "unknown option \"--verbose\""},
      {{"---", "db", "out"}, "unknown option \"---\""},
      {{"--format=xml", "db", "out"},
       "option --format takes text, csv, json or openmetrics: \"--format=xml\""},
      {{"--format", "json", "db", "out"},
       "option --format takes text, csv, json or openmetrics: \"--format\""},
      {{"--format=JSON", "db", "out"},
       "option --format takes text, csv, json or openmetrics: \"--format=JSON\""},
      {{"--cached=yes", "db", "out"}, "option --cached takes no value: \"--cached=yes\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.arguments, &error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

TEST(OptionsTest, HelpAndVersionAreOptionsToo) {
  std::string error;
  // No file names are needed beside --help or --version, and an option may come before --help.
  const std::optional<CommandLine> help = ParseCommandLine({"--cached", "--help"}, &error);
  ASSERT_TRUE(help.has_value());
  EXPECT_TRUE(help->help);
  const std::optional<CommandLine> version = ParseCommandLine({"--version"}, &error);
  ASSERT_TRUE(version.has_value());
  EXPECT_TRUE(version->version);
}

}  // namespace
}  // namespace pagelore
