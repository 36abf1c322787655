#include "app/command_line.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app/messages.h"
#include "app/output_file.h"
#include "census/page_file.h"
#include "census/scan.h"
#include "stats/machine_output.h"
#include "stats/statistics_table.h"

#ifndef PAGELORE_VERSION
#error "PAGELORE_VERSION must be defined by the build"
#endif

namespace pagelore {

namespace {

using Clock = std::chrono::steady_clock;

// How often the progress line changes: often enough to look alive, rarely enough to cost nothing.
constexpr Clock::duration kProgressRefresh = std::chrono::milliseconds(250);
constexpr const char kMessagePrefix[] = "pagelore: ";

// One message per line: runs of blanks holding a line break become one space.
std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    bool breaks = false;
    while (j < text.size() &&
           (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) {
      breaks = breaks || text[j] == '\r' || text[j] == '\n';
      ++j;
    }
    if (j > i) {
      line += breaks ? std::string(" ") : text.substr(i, j - i);
      i = j;
    } else {
      line += text[i++];
    }
  }
  return line;
}

// "1:05" or "2:03:07".
std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return ::_isatty(::_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

// The locale's decimal separator when it is one character, else ".".
char LocaleDecimalSeparator() {
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr && std::strlen(point) == 1 ? point[0] : '.';
}

// The scan's host without a window: messages and progress on standard error, rows in a table.
class ConsoleHost : public ScanHost {
 public:
  ConsoleHost(StatisticsTable& table, const Census& census, bool terminal)
      : table_(table), census_(census), terminal_(terminal) {}
  ~ConsoleHost() override { EraseProgress(); }

  void SetProgressMax(uint32_t maximum) override {
    maximum_ = maximum;
    start_ = Clock::now();
    next_refresh_ = start_;
  }
  void SetProgressPosition(uint32_t position) override {
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_refresh_) return;
    next_refresh_ = now + kProgressRefresh;
    DrawProgress(position, now);
  }
  void ProcessMessages() override {}
  void ShowError(const std::string& text) override { Message(text); }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void RepaintNow() override {}
  bool CancelRequested() override { return false; }
  bool PaintWhileReading() override { return true; }
  void SetSizeLine(const std::string&) override {}
  void SetFormatLine(const std::string&) override {}
  void ResetRowCounters() override { table_.ResetRowCounters(); }
  PageCounters Counters() override { return table_.Counters(); }

  void Message(const std::string& text) {
    EraseProgress();
    std::fputs((kMessagePrefix + OneLine(text) + "\n").c_str(), stderr);
  }

  void EraseProgress() {
    if (shown_ == 0) return;
    std::fputs(("\r" + std::string(shown_, ' ') + "\r").c_str(), stderr);
    shown_ = 0;
  }

 private:
  void DrawProgress(uint32_t position, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double done = maximum_ > 0 ? static_cast<double>(position) / maximum_ : 0.0;
    std::string line = kMessagePrefix + std::to_string(static_cast<int>(done * 100)) + "%";
    if (seconds >= 0.1 && position > 0) {
      const double megabytes = static_cast<double>(position) * census_.page_size() / 1048576.0;
      char rate[64];
      std::snprintf(rate, sizeof rate, ", %.1f MB/s", megabytes / seconds);
      line += rate;
      line += ", " + Duration(seconds * (maximum_ - position) / position) + " left";
    }
    std::string padded = "\r" + line;
    if (line.size() < shown_) padded += std::string(shown_ - line.size(), ' ');
    std::fputs(padded.c_str(), stderr);
    shown_ = line.size();
  }

  StatisticsTable& table_;
  const Census& census_;
  const bool terminal_;
  uint32_t maximum_ = 0;
  Clock::time_point start_{};
  Clock::time_point next_refresh_{};
  size_t shown_ = 0;  // characters of the progress line on screen
};

// Writes the page map of the scan that gave `result` (none when the database was not opened)
// to `path`. Returns false when the file cannot be written; a scan with nothing to draw writes
// nothing and says so, which is not a failure of the map (the scan's own status tells).
bool WriteMap(const std::string& database, const std::string& path,
              const std::optional<ScanResult>& result, const Census& census,
              const StatisticsTable& table, const MapRenderer& render_map, ConsoleHost& host) {
  const std::string absolute = AbsolutePath(path);
  // Unopened, rejected, the header unreadable, or not one whole page: an empty grid would say
  // nothing, and might pass for a picture of the file.
  if (!result || result->status == ScanStatus::kRejected || census.page_map().cell_count() == 0) {
    host.Message("No page map written to \"" + absolute +
                 "\": no page of the database was counted.");
    return true;
  }
  const PageMap& map = census.page_map();
  const std::string title = AbsolutePath(database) + " (" + std::to_string(map.page_count()) +
                            (map.page_count() == 1 ? " page)" : " pages)");
  const std::string bytes = render_map(MapFileFormat(path), map, table, census.page_size(), title);
  std::string error;
  if (bytes.empty()) {
    error = CreateErrorMessage(absolute, "The page map could not be drawn");
  } else if (WriteOutputFile(path, bytes, &error)) {
    return true;
  }
  host.Message(WithFullStop(error));
  return false;
}

}  // namespace

std::string HelpText() {
  return "Usage: pagelore [DBFILE OUTPUTFILE]\n"
         "\n"
         "Reads an InterBase or Firebird database file directly, without a server, and counts\n"
         "its pages by kind: free, data, index, blob, bookkeeping, and pages of no known kind.\n"
         "\n"
         "  pagelore                     open the window\n"
         "  pagelore DBFILE OUTPUTFILE   scan DBFILE without a window and write the table to\n"
         "                               OUTPUTFILE (tab-separated, CR LF line ends); the file\n"
         "                               is replaced whole or left as it was\n"
         "  pagelore --help, -h          show this help\n"
         "  pagelore --version           show the version\n"
         "\n"
         "Options, before DBFILE; a lone -- ends them:\n"
         "  --format=text   the table as the window copies it (the default)\n"
         "  --format=csv    the table as CSV (RFC 4180): comma separated, \".\" as decimal\n"
         "                  point, CR LF line ends, a header line of column names\n"
         "  --format=json   one JSON object (UTF-8): the file, its header, the status of the\n"
         "                  scan and the rows as numbers\n"
         "  --cached        read through the system cache (faster for a small database read\n"
         "                  again; by default the scan leaves the cache to the server)\n"
         "  --map=FILE      also draw where the pages of each kind lie: the file as a grid of\n"
         "                  cells from page 0 at the top left, coloured like the table's bars\n"
         "                  (a cell with any bad page red), with a legend; FILE ends in .png\n"
         "                  or .svg. Needs no display. Written after OUTPUTFILE, the same way;\n"
         "                  after a read error it shows the pages read, and it is not written\n"
         "                  when the database could not be opened or its page size was rejected\n"
         "An OUTPUTFILE of - is standard output (no progress line is drawn then).\n"
         "\n"
         "The database file is only read, shared with a running server, around the system\n"
         "cache unless --cached. Messages go to standard error, one line each; a progress line\n"
         "is shown there when it is a terminal.\n"
         "\n"
         "Exit status of the run without a window:\n"
         "  0  the scan ran to its end (a database with bad pages too: see standard error)\n"
         "  1  the database could not be opened or read, or its page size was rejected;\n"
         "     the table is still written, with the counts it then holds (all 0 when the\n"
         "     database could not be opened)\n"
         "  2  the output file or the map could not be written, or names the database\n"
         "     file itself; or an option is unknown or wrong (nothing is scanned then)\n";
}

std::string VersionText() {
  return std::string("Pagelore ") + PAGELORE_VERSION + "\n";
}

std::optional<int> AnswerWithoutScanning(const std::vector<std::string>& arguments,
                                         CommandLine* line) {
  std::string error;
  std::optional<CommandLine> parsed = ParseCommandLine(arguments, &error);
  if (!parsed) {
    std::fputs(("pagelore: " + error + "\n" + UsageText()).c_str(), stderr);
    return kExitBadOptions;
  }
  if (parsed->help || (arguments.size() == 1 && arguments[0] == "-h")) {
    std::fputs(HelpText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parsed->version) {
    std::fputs(VersionText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  *line = std::move(*parsed);
  return std::nullopt;
}

int RunUnattended(const std::string& database, const std::string& output) {
  return RunUnattended(database, output, UnattendedOptions{});
}

int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options) {
  return RunUnattended(database, output, options, MapRenderer());
}

int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options, const MapRenderer& render_map) {
  std::setlocale(LC_ALL, "");
  const char decimal_separator = LocaleDecimalSeparator();
  const bool to_standard_output = output == kStandardOutputName;

  StatisticsTable table;
  Census census;
  census.set_decimal_separator(decimal_separator);
  // Drawn on a terminal that also shows the output, or behind a pager's back, the progress line
  // would spoil what it shows.
  ConsoleHost host(table, census, !to_standard_output && StandardErrorIsTerminal());

  if (!to_standard_output && IsSameFile(database, output)) {
    host.Message(WithFullStop(CreateErrorMessage(
        AbsolutePath(output), "It is the database file, which is never written to")));
    return kExitOutputFailed;
  }
  const bool map_wanted = !options.map.empty();
  if (map_wanted) {
    std::string refusal;
    if (IsSameFile(database, options.map)) {
      refusal = "It is the database file, which is never written to";
    } else if (!to_standard_output && IsSameFile(output, options.map)) {
      refusal = "It is also the output file";
    } else if (!render_map) {
      refusal = "This build cannot draw the page map";
    }
    if (!refusal.empty()) {
      host.Message(WithFullStop(CreateErrorMessage(AbsolutePath(options.map), refusal)));
      return kExitOutputFailed;
    }
  }

  int status = kExitScanned;
  Census::Options scan_options;
  scan_options.uncached_reads = !options.cached;
  std::optional<ScanResult> result;
  std::string failure;  // why the scan could not even start
  try {
    result = census.ScanDatabase(database, scan_options, host);
    if (result->status != ScanStatus::kComplete) status = kExitDatabaseFailed;
  } catch (const OpenError& e) {
    failure = e.what();
  } catch (const std::exception& e) {
    // Out of memory for the free-page map of a huge file, say: the table is still written.
    failure = ScanFailedMessage(database, e.what());
  }
  if (!result) {
    host.Message(WithFullStop(failure));
    status = kExitDatabaseFailed;
  }
  host.EraseProgress();

  std::string text;
  if (options.format == OutputFormat::kText) {
    text = RenderTableText(table, "\t", kInitialColumnOrder, census.page_size(), decimal_separator);
  } else {
    const ScanReport report = result ? ReportScan(database, *result, census, table)
                                     : ReportUnopened(database, failure, table, census.page_size());
    text = options.format == OutputFormat::kJson ? RenderJson(report) : RenderCsv(report);
  }
  std::string error;
  const bool written = to_standard_output ? WriteStandardOutput(text, &error)
                                          : WriteOutputFile(output, text, &error);
  if (!written) {
    host.Message(WithFullStop(error));
    status = kExitOutputFailed;
  }
  // The table and the map are independent outputs: one failing does not keep back the other.
  if (map_wanted && !WriteMap(database, options.map, result, census, table, render_map, host)) {
    status = kExitOutputFailed;
  }
  return status;
}

}  // namespace pagelore
