// The options of the command line: how the run without a window reads and what it writes.
#ifndef PAGELORE_APP_OPTIONS_H_
#define PAGELORE_APP_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace pagelore {

// Exit status when the options cannot be understood; nothing is scanned then.
constexpr int kExitBadOptions = 2;

// What the run without a window writes.
enum class OutputFormat {
  kText,         // the table as the window copies it: tab-separated, locale decimals, CR LF
  kCsv,          // RFC 4180, comma, "." decimals, CR LF
  kJson,         // one JSON object describing the scan
  kOpenMetrics,  // OpenMetrics text for monitoring, ending "# EOF"
};

struct UnattendedOptions {
  OutputFormat format = OutputFormat::kText;
  bool cached = false;  // read through the system cache instead of around it
  bool tables = false;  // add the per-table and per-index analysis
  // The page map picture to write after the scan, its format named by its ending (.png or
  // .svg, any case); empty: none.
  std::string map;
  // --header: the header page's report alone (text or JSON), no scan.
  bool header_only = false;
  // List the damaged pages after the table (text only: the JSON report always lists them).
  bool problems = false;
};

// "png" or "svg" for a page map file name ending in .png or .svg (any case), else empty.
std::string MapFileFormat(const std::string& file_name);

// The output file name that means standard output.
inline constexpr char kStandardOutputName[] = "-";

struct CommandLine {
  UnattendedOptions options;
  bool help = false;     // --help
  bool version = false;  // --version
  // The arguments after the options. Their count alone decides what the program does.
  std::vector<std::string> positional;
};

// Reads the options, which come first and start with "--", up to the first other argument or a
// lone "--"; everything after that is positional. Returns nothing, with `error` saying which
// option is wrong and why, for an unknown option or a bad value.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* error);

// The short usage printed on standard error after an option error.
std::string UsageText();

}  // namespace pagelore

#endif  // PAGELORE_APP_OPTIONS_H_
