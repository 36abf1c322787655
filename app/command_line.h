// The command line: the unattended run and the texts of --help and --version.
#ifndef PAGELORE_APP_COMMAND_LINE_H_
#define PAGELORE_APP_COMMAND_LINE_H_

#include <string>

#include "app/options.h"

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

// Scans `database` and writes the whole table as tab-separated text (CR LF lines) to `output`,
// without a window, a display or the clipboard. The scan's messages go to standard error, one
// line each, prefixed "pagelore: "; when standard error is a terminal a progress line is shown
// there while the file is read. The table is written even when the database cannot be read (its
// counts are then those it was left with), but never over the database file itself. Returns the
// exit status.
int RunUnattended(const std::string& database, const std::string& output);
// The same with the command line's options: what is written (the text table, CSV or the JSON
// report, each also when the database cannot be read), reads through the system cache, and
// "-" as `output` for standard output, with no progress line drawn then.
int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options);

}  // namespace pagelore

#endif  // PAGELORE_APP_COMMAND_LINE_H_
