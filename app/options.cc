/*
 * Turns the argument list into a CommandLine in one left-to-right pass, then checks combinations
 * of options that no single argument can reveal. Each failure fills the error text with the reason
 * and returns nullopt, so a caller gets either a complete result or a message. The accepted map
 * endings live in MapFileFormat alone, which the parser calls to validate a name before storing
 * it. No file is opened here.
 */
#include "app/options.h"

#include <cstddef>
#include <string_view>

namespace pagelore {

namespace {

constexpr std::string_view kFormatOption = "--format";
constexpr std::string_view kMapOption = "--map";

// Matching is exact and case-sensitive, so "CSV" is refused. On failure the target keeps its
// former value.
bool ParseFormat(std::string_view value, OutputFormat* format) {
  if (value == "text") {
    *format = OutputFormat::kText;
  } else if (value == "csv") {
    *format = OutputFormat::kCsv;
  } else if (value == "json") {
    *format = OutputFormat::kJson;
  } else if (value == "openmetrics") {
    *format = OutputFormat::kOpenMetrics;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* error) {
  CommandLine line;
  size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Stepping past the lone "--" keeps it out of the positional arguments, so a file whose name
    // starts with "--" can follow it.
    if (argument == "--") {
      ++i;
      break;
    }
    // A single "-" also ends the options, which lets it serve as an output name.
    if (argument.substr(0, 2) != "--") break;

    const size_t equals = argument.find('=');
    // Only the first '=' splits: "--map=a=b.png" gives the value "a=b.png". Without one, find
    // returns npos and substr keeps the whole argument as the name.
    const std::string_view name = argument.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? argument.substr(equals + 1) : std::string_view();
    if (name == kFormatOption) {
      if (!ParseFormat(value, &line.options.format)) {
        *error = "option " + std::string(kFormatOption) +
                 " takes text, csv, json or openmetrics: \"" + std::string(argument) + "\"";
        return std::nullopt;
      }
    } else if (name == kMapOption) {
      if (!has_value || MapFileFormat(std::string(value)).empty()) {
        *error = "option " + std::string(kMapOption) +
                 " takes a file name ending in .png or .svg: \"" + std::string(argument) + "\"";
        return std::nullopt;
      }
      line.options.map = std::string(value);
    } else if (name == "--cached" || name == "--help" || name == "--version" ||
               name == "--header" || name == "--problems" || name == "--tables") {
      if (has_value) {
        *error =
            "option " + std::string(name) + " takes no value: \"" + std::string(argument) + "\"";
        return std::nullopt;
      }
      // Help and version are only recorded, so a wrong option later in the list still fails the
      // parse.
      if (name == "--cached") line.options.cached = true;
      if (name == "--tables") line.options.tables = true;
      if (name == "--help") line.help = true;
      if (name == "--version") line.version = true;
      if (name == "--header") line.options.header_only = true;
      if (name == "--problems") line.options.problems = true;
    } else {
      *error = "unknown option \"" + std::string(argument) + "\"";
      return std::nullopt;
    }
  }
  // Tested after the loop because the options come in any order and a repeated --format overrides
  // the earlier one.
  if (line.options.problems && line.options.format == OutputFormat::kCsv) {
    *error = "option --problems lists the damaged pages after a text table, not in CSV (the "
             "JSON report always has them)";
    return std::nullopt;
  }
  // Here i is the first positional index, or the size when none remain, which gives an empty list.
  line.positional.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  if (line.options.header_only) {
    if (line.options.format != OutputFormat::kText && line.options.format != OutputFormat::kJson) {
      *error = "option --header takes --format=text or --format=json";
      return std::nullopt;
    }
    if (!line.options.map.empty()) {
      *error = "option --header reads only the header page: it cannot draw a page map";
      return std::nullopt;
    }
  }
  return line;
}

std::string MapFileFormat(const std::string& file_name) {
  for (const char* format : {"png", "svg"}) {
    // A name of the ending alone names no file.
    if (file_name.size() <= 4 || file_name[file_name.size() - 4] != '.') continue;
    bool same = true;
    for (size_t i = 0; i < 3; ++i) {
      const char c = file_name[file_name.size() - 3 + i];
      // Either case matches, letter by letter: for 'p', 112 - 97 + 65 is 80, 'P'. So "a.PnG"
      // yields "png".
      same = same && (c == format[i] || c == format[i] - 'a' + 'A');
    }
    if (same) return format;
  }
  return {};
}

std::string UsageText() {
  return "Usage: pagelore [--format=text|csv|json|openmetrics] [--cached] [--tables]\n"
         "                [--map=FILE.png|FILE.svg] [--problems] [--] DBFILE OUTPUTFILE\n"
         "       pagelore --header [--format=text|json] [--] DBFILE [OUTPUTFILE]\n"
         "       pagelore [--help | --version]\n"
         "An OUTPUTFILE of - is standard output. See pagelore --help.\n";
}

}  // namespace pagelore
