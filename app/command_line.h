// The command line: the unattended run and the texts of --help and --version.
#ifndef PAGELORE_APP_COMMAND_LINE_H_
#define PAGELORE_APP_COMMAND_LINE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "census/page_map.h"
#include "stats/statistics_table.h"

namespace pagelore {

// Exit status of the unattended run.
enum ExitCode : int {
  kExitScanned = 0,         // the scan ran to its end, bad pages found or not
  kExitDatabaseFailed = 1,  // not opened, not read in full, or its page size rejected
  kExitOutputFailed = 2,    // the output file could not be written
};

// What --help prints: the usage and the exit codes.
std::string HelpText();
// What --version prints: "Pagelore 1.3.0.15".
std::string VersionText();

// What every program block does first with its arguments (argv[1] on): parses them and answers
// an option error (message and usage on standard error), --help or -h alone, and --version.
// Returns the exit status when it answered, or nullopt with `*line` set for the caller to go on.
std::optional<int> AnswerWithoutScanning(const std::vector<std::string>& arguments,
                                         CommandLine* line);

// Reads only the header page of `database` and writes its report to `output` ("-": standard
// output) as labelled lines, or as JSON with options.format kJson. Returns 0, 1 when the
// database cannot be opened or read, 2 when the output cannot be written.
int RunHeaderReport(const std::string& database, const std::string& output,
                    const UnattendedOptions& options);

// All that a program block does without Qt: answers as AnswerWithoutScanning does, and runs the
// scan without a window for two positional arguments and no page map. Returns the exit status
// when that was all, or nullopt with `*line` set when the window or the page map picture is
// wanted.
std::optional<int> RunWithoutWindow(int argc, const char* const* argv, CommandLine* line);

// Scans `database` and writes the whole table as tab-separated text (CR LF lines) to `output`,
// without a window, a display or the clipboard. The scan's messages go to standard error, one
// line each, prefixed "pagelore: "; when standard error is a terminal a progress line is shown
// there while the file is read. The table is written even when the database cannot be read (its
// counts are then those it was left with), but never over the database file itself. Returns the
// exit status. The command line's options say what is written (the text table, CSV or the JSON
// report, each also when the database cannot be read), whether reads go through the system
// cache, and "-" as `output` is standard output, with no progress line drawn then.
int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options);

// Draws the page map as the bytes of a picture file in `format` ("png" or "svg"), headed by
// `title`; empty when it cannot. Supplied by the program, which links the drawing library:
// this library stays free of Qt.
using MapRenderer = std::function<std::string(const std::string& format, const PageMap& map,
                                              const StatisticsTable& table, int32_t page_size,
                                              const std::string& title)>;

// The same, also writing the page map to options.map when it is set: after the table, replaced
// atomically like it, never over the database or the output file (refused before the scan).
// The map shows what was read: after a read failure the pages not read are blank. It is not
// written when the database could not be opened or its page size was rejected (the old file,
// if any, is left as it was and a message says so). A map that cannot be written gives
// kExitOutputFailed, as the output file does.
int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options, const MapRenderer& render_map);

}  // namespace pagelore

#endif  // PAGELORE_APP_COMMAND_LINE_H_
