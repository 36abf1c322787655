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

#include "app/arguments.h"
#include "app/messages.h"
#include "app/output_file.h"
#include "app/version.h"
#include "census/header_fields.h"
#include "census/integrity_checks.h"
#include "census/page_file.h"
#include "census/record_sizes.h"
#include "census/scan.h"
#include "census/table_facts.h"
#include "stats/damage_report.h"
#include "stats/header_report.h"
#include "stats/machine_output.h"
#include "stats/openmetrics.h"
#include "stats/restore_estimate.h"
#include "stats/scan_text.h"
#include "stats/statistics_table.h"
#include "stats/table_report.h"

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
  // Each round takes either a whole run of blanks or one other character. "No file \r\n found"
  // becomes "No file found", since the run holds a break, while the two spaces in "a  b" are kept
  // as they are.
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
  // Rounds to the nearest second before splitting, so that 59.6 gives "1:00" and not "0:60". For
  // 7387 the parts are 7387 / 3600 = 2, 123 % 60 = 3 and 7387 % 60 = 7, shown as "2:03:07".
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
  // _isatty promises just a nonzero value for a terminal, not 1 as isatty does.
  return ::_isatty(::_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

// The locale's decimal separator when it is one character, else ".".
char LocaleDecimalSeparator() {
  // Reads the locale in force at the moment of the call, so setlocale has to come before it. A
  // separator of several bytes does not fit the single char returned, hence the fallback.
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr && std::strlen(point) == 1 ? point[0] : '.';
}

// The run's messages and progress line on standard error.
class Console {
 public:
  // Keeps a reference to `census`, which must therefore outlive this object.
  Console(const Census& census, bool terminal) : census_(census), terminal_(terminal) {}
  // Whichever way the run returns, no half-erased progress line is left in front of the shell's
  // prompt.
  ~Console() { EraseProgress(); }

  // The scan starts counting `maximum` pages.
  void StartProgress(uint32_t maximum) {
    maximum_ = maximum;
    start_ = Clock::now();
    // Due at once, so the first tick draws without waiting a quarter of a second.
    next_refresh_ = start_;
  }
  // A tick at page `position`: the line is drawn again when it is due.
  void Tick(uint32_t position) {
    // Without a terminal nothing is drawn, so shown_ stays 0 and the erasing calls elsewhere print
    // nothing.
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_refresh_) return;
    // Counted from now and not from the missed due time: after one slow step the line is drawn
    // once, not several times to catch up.
    next_refresh_ = now + kProgressRefresh;
    DrawProgress(position, now);
  }

  void Message(const std::string& text) {
    // The progress line has no line end, so a message printed without this would be glued to its
    // tail. The next tick that is due draws the line again.
    EraseProgress();
    std::fputs((kMessagePrefix + OneLine(text) + "\n").c_str(), stderr);
  }

  void EraseProgress() {
    if (shown_ == 0) return;
    // The first return goes to the start of the line, the blanks cover the shown_ characters, and
    // the second return leaves the cursor where the next text should begin.
    std::fputs(("\r" + std::string(shown_, ' ') + "\r").c_str(), stderr);
    shown_ = 0;
  }

 private:
  void DrawProgress(uint32_t position, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // A maximum of 0 shows 0% and avoids the division. The percentage is cut, not rounded: 1999 of
    // 2000 pages still reads 99%.
    const double done = maximum_ > 0 ? static_cast<double>(position) / maximum_ : 0.0;
    std::string line = kMessagePrefix + std::to_string(static_cast<int>(done * 100)) + "%";
    // The first tick is at position 0, by which the time left could not be divided, and a rate
    // taken over less than a tenth of a second would say little.
    if (seconds >= 0.1 && position > 0) {
      // The cast comes before the multiplication because a 32-bit product would wrap at 4 GB.
      // 12800 pages of 8192 bytes are 100 MB; read in 2 seconds they show as 50.0 MB/s.
      const double megabytes = static_cast<double>(position) * census_.page_size() / 1048576.0;
      char rate[64];
      std::snprintf(rate, sizeof rate, ", %.1f MB/s", megabytes / seconds);
      line += rate;
      // Assumes the remaining pages take as long as those done: 10 seconds for 1000 of 4000 pages
      // give 10 * 3000 / 1000 = 30, shown as "0:30 left". The subtraction is unsigned, so
      // `position` must not exceed maximum_.
      line += ", " + Duration(seconds * (maximum_ - position) / position) + " left";
    }
    std::string padded = "\r" + line;
    // A shorter line would leave the end of the longer one visible. Going from 30 characters to 27
    // adds 3 blanks; shown_ then becomes 27, as the blanks need no erasing later.
    if (line.size() < shown_) padded += std::string(shown_ - line.size(), ' ');
    std::fputs(padded.c_str(), stderr);
    shown_ = line.size();
  }

  const Census& census_;
  const bool terminal_;
  uint32_t maximum_ = 0;
  Clock::time_point start_{};
  Clock::time_point next_refresh_{};
  size_t shown_ = 0;  // characters of the progress line on screen
};

// Scans the database into `table`, drawing the progress line at ticks and saying what went
// wrong; the database is closed before any message. Returns the exit status of the scan.
int Scan(const std::string& database, bool cached, Census& census, StatisticsTable& table,
         Console& console) {
  Census::Options scan_options;
  scan_options.uncached_reads = !cached;
  census.SetRows(table.Rows());
  if (census.Open(database, scan_options) == ScanStatus::kReading) {
    table.ResetRowCounters();
    console.StartProgress(census.page_count());
    // With a progress step of 100 the requests are 1, 100, 100, so pages_read() goes 1, 101, 201
    // and the ticks fall on pages 0, 100 and 200.
    uint32_t request = 1;  // page 0 ticks, then every progress step
    while (census.status() == ScanStatus::kReading) {
      const uint32_t before = census.pages_read();
      census.Step(request);
      // A step short of its pages ended the file or failed: no tick there.
      if (census.pages_read() - before < request) break;
      // pages_read() is a count and pages are numbered from 0, so the last page read is one less.
      console.Tick(census.pages_read() - 1);
      request = census.progress_step();
    }
    // Also reached when reading broke off, so the table then holds the counts up to that point.
    // After a failed Open it is skipped.
    table.TakeCounts(census);
  }
  switch (census.status()) {
    case ScanStatus::kComplete:
      // Pages of unknown kind cause a message but no failure: the exit status tells whether the
      // scan finished, not whether the database is sound.
      if (census.unknown_pages() > 0) console.Message(CorruptionReport());
      return kExitScanned;
    case ScanStatus::kOpenFailed:
      console.Message(WithFullStop(ScanErrorText(census.error())));
      return kExitDatabaseFailed;
    // Takes every status not named above, a rejected page size among them, so a status added later
    // counts as a failure until it gets a case of its own.
    default:
      console.Message(ScanErrorText(census.error()));
      return kExitDatabaseFailed;
  }
}

// Writes the page map of the scan `census` ran to `path`. Returns false when the file cannot be
// written; a scan with nothing to draw writes nothing and says so, which is not a failure of the
// map (the scan's own status tells).
bool WriteMap(const std::string& path, const Census& census, const StatisticsTable& table,
              const MapRenderer& render_map, Console& console) {
  // The absolute path is for the messages; the file itself is written under the name as given.
  const std::string absolute = AbsolutePath(path);
  // Unopened, rejected, the header unreadable, or not one whole page: an empty grid would say
  // nothing, and might pass for a picture of the file.
  if (census.status() == ScanStatus::kOpenFailed || census.status() == ScanStatus::kRejected ||
      census.page_map().cell_count() == 0) {
    console.Message("No page map written to \"" + absolute +
                    "\": no page of the database was counted.");
    return true;
  }
  const PageMap& map = census.page_map();
  const std::string title = census.path() + " (" + std::to_string(map.page_count()) +
                            (map.page_count() == 1 ? " page)" : " pages)");
  const std::string bytes = render_map(MapFileFormat(path), map, table, census.page_size(), title);
  // An empty picture and a failed write both end at the single message below. In the first case
  // nothing is written, so a file already there keeps its contents.
  std::string error;
  if (bytes.empty()) {
    error = CreateErrorMessage(absolute, "The page map could not be drawn");
  } else if (WriteOutputFile(path, bytes, &error)) {
    return true;
  }
  console.Message(WithFullStop(error));
  return false;
}

// The header page of `database`, decoded; none when the file cannot be opened or read, with
// `error` saying why (a whole message).
std::optional<HeaderFields> ReadHeaderFields(const std::string& database, uint64_t* file_size,
                                             std::string* error) {
  try {
    std::string reason;
    const std::optional<std::vector<uint8_t>> bytes = ReadHeaderPage(database, file_size, &reason);
    // Three outcomes are told apart: no value means reading failed and `reason` says why, an empty
    // vector means the file has no bytes, and anything else is decoded. The two failures are
    // wrapped into a whole message here, whereas an OpenError brings its own text.
    if (!bytes) {
      *error = ScanFailedMessage(database, reason);
    } else if (bytes->empty()) {
      *error = ScanFailedMessage(database, "the file is empty");
    } else {
      return DecodeHeader(bytes->data(), bytes->size());
    }
  } catch (const OpenError& e) {
    *error = e.what();
  }
  return std::nullopt;
}

// Fills in the JSON and the CSV pieces alike, whichever format is rendered afterwards.
// RunUnattended calls it after complete scans alone, so a report never carries figures from
// half-read tables.
void AddTables(ScanReport& report, const TableCensus& tables) {
  report.tables_json = RenderTablesJson(tables);
  report.accounting_json = RenderAccountingJson(tables);
  report.tables_csv_columns = TablesCsvColumns();
  report.tables_csv_column_count = static_cast<size_t>(TablesCsvColumnCount());
  report.tables_csv_lines = RenderTablesCsv(tables);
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
         "  pagelore --header DBFILE [OUTPUTFILE]\n"
         "                               read only the header page and print its report\n"
         "                               (transactions, attributes, files, a verdict) to\n"
         "                               OUTPUTFILE or standard output; text or --format=json\n"
         "  pagelore --help, -h          show this help\n"
         "  pagelore --version           show the version\n"
         "\n"
         "Options, before DBFILE; a lone -- ends them:\n"
         "  --format=text   the table as the window copies it (the default)\n"
         "  --format=csv    the table as CSV (RFC 4180): comma separated, \".\" as decimal\n"
         "                  point, CR LF line ends, a header line of column names\n"
         "  --format=json   one JSON object (UTF-8): the file, its header, the status of the\n"
         "                  scan, the rows as numbers, every header field (header) and\n"
         "                  the damaged pages found\n"
         "  --format=openmetrics\n"
         "                  OpenMetrics text for Prometheus and node_exporter's textfile\n"
         "                  collector: pagelore_* gauges labelled with the path (scan status\n"
         "                  and duration, sizes, pages by kind, header transactions, gaps,\n"
         "                  sweep interval, attributes), ending # EOF\n"
         "  --header        the header report alone, read from the header page (no scan)\n"
         "  --cached        read through the system cache (faster for a small database read\n"
         "                  again; by default the scan leaves the cache to the server)\n"
         "  --tables        also analyse every table and index (Firebird 3 and later files):\n"
         "                  in text, a report after the table, largest first, with each\n"
         "                  figure Firebird's statistics tool prints (fbstat -a -r -s:\n"
         "                  records, versions, fragments and blobs too), computed\n"
         "                  the same way from the pages alone, no server needed: Firebird\n"
         "                  3.0's formulas for ODS 12, 4.0's for ODS 13.0, 5.0's for 13.1 and\n"
         "                  later (the same for these figures; as from 5.0.2 a line per blob\n"
         "                  level and the table's size in bytes), in ODS 14 names quoted after\n"
         "                  their schema (\"PUBLIC\".\"ORDERS\"); our own figures (pages and MB\n"
         "                  with indexes and blobs, as the accounting below gives them to the\n"
         "                  table, share of the file, index pages by level) on lines of their\n"
         "                  own; then \"Where the space is\": every page of the file\n"
         "                  counted once, under a table, the database's structures, the free\n"
         "                  pages or the pages in use that nothing owns. In CSV, a line per\n"
         "                  table (level 2) and per index (level 3) after the rows; in JSON,\n"
         "                  a \"tables\" array and an \"accounting\" object. Then the size\n"
         "                  after a backup and restore (gbak -b, gbak -c), estimated from the\n"
         "                  live records, blobs and index nodes (text, and JSON\n"
         "                  \"restore_estimate\": pages, bytes, method)\n"
         "  --map=FILE      also draw where the pages of each kind lie: the file as a grid of\n"
         "                  cells from page 0 at the top left, coloured like the table's bars\n"
         "                  (a cell with any bad page red), with a legend; FILE ends in .png\n"
         "                  or .svg. Needs no display. Written after OUTPUTFILE, the same way;\n"
         "                  after a read error it shows the pages read, and it is not written\n"
         "                  when the database could not be opened or its page size was rejected\n"
         "  --problems      after the table, list the damaged pages: bad pages (unknown type,\n"
         "                  inventory page out of place) and suspect ones (zeroed, another\n"
         "                  page's number, encryption flag where none belongs, pages missing\n"
         "                  from a file cut short), grouped by reason, runs as ranges\n"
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

// The first operand must be a std::string, since + cannot join two character literals.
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
  // "-h" counts here as a sole argument; beside others it is left to what the parser made of it.
  if (parsed->help || (arguments.size() == 1 && arguments[0] == "-h")) {
    std::fputs(HelpText().c_str(), stdout);
    // Output is buffered, so a full disk or a closed standard output may show up no earlier than
    // at the flush; the exit status then is 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parsed->version) {
    std::fputs(VersionText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parsed->options.header_only) {
    const std::vector<std::string>& files = parsed->positional;
    // One name sends the report to standard output, and a second one is the file to write. No
    // name, or three and more, is answered like an option error, with the usage text.
    if (files.size() == 1 || files.size() == 2) {
      return RunHeaderReport(files[0], files.size() == 2 ? files[1] : kStandardOutputName,
                             parsed->options);
    }
    std::fputs(
        ("pagelore: option --header takes DBFILE and, optionally, OUTPUTFILE\n" + UsageText())
            .c_str(),
        stderr);
    return kExitBadOptions;
  }
  *line = std::move(*parsed);
  // `*line` is assigned on this path alone; when a status is returned it is still as the caller
  // passed it.
  return std::nullopt;
}

int RunHeaderReport(const std::string& database, const std::string& output,
                    const UnattendedOptions& options) {
  const bool to_standard_output = output == kStandardOutputName;
  const auto message = [](const std::string& text) {
    std::fputs((kMessagePrefix + OneLine(text) + "\n").c_str(), stderr);
  };
  // Checked before anything is read or written, because writing the report would replace the
  // database with it.
  if (!to_standard_output && IsSameFile(database, output)) {
    message(WithFullStop(CreateErrorMessage(AbsolutePath(output),
                                            "It is the database file, which is never written to")));
    return kExitOutputFailed;
  }
  uint64_t file_size = 0;
  std::string failure;
  const std::optional<HeaderFields> header = ReadHeaderFields(database, &file_size, &failure);
  // Unlike the scan, which still writes its table after a failure, the header report writes
  // nothing here and leaves an existing output file alone.
  if (!header) {
    message(WithFullStop(failure));
    return kExitDatabaseFailed;
  }
  const std::string path = AbsolutePath(database);
  std::string text;
  if (options.format == OutputFormat::kJson) {
    // The object is put together by hand, so the path goes through JsonString to be quoted and
    // escaped. Formats other than JSON all get the labelled text.
    text = "{\n  \"path\": " + JsonString(path) +
           ",\n  \"file_size\": " + std::to_string(file_size) +
           ",\n  \"header\": " + RenderHeaderJson(*header, "  ") + "\n}\n";
  } else {
    text = RenderHeaderText(path, *header);
  }
  std::string error;
  const bool written = to_standard_output ? WriteStandardOutput(text, &error)
                                          : WriteOutputFile(output, text, &error);
  if (!written) {
    message(WithFullStop(error));
    return kExitOutputFailed;
  }
  return kExitScanned;
}

std::optional<int> RunWithoutWindow(int argc, const char* const* argv, CommandLine* line) {
  if (const std::optional<int> answered =
          AnswerWithoutScanning(ProgramArguments(argc, argv), line)) {
    return answered;
  }
  // A map needs the drawing code that the caller supplies, so two names with a map go back to the
  // caller, as do fewer names, which mean the window. `*line` already holds the parsed options for
  // either.
  if (line->positional.size() == 2 && line->options.map.empty()) {
    return RunUnattended(line->positional[0], line->positional[1], line->options);
  }
  return std::nullopt;
}

int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options) {
  // The empty renderer is enough for runs without a map. If options.map is set all the same, the
  // run is refused before the scan with kExitOutputFailed.
  return RunUnattended(database, output, options, MapRenderer());
}

int RunUnattended(const std::string& database, const std::string& output,
                  const UnattendedOptions& options, const MapRenderer& render_map) {
  // A C program starts in the "C" locale, where the separator is "."; this call adopts the user's,
  // for example "," in a German one. It must precede the next line, which reads it.
  std::setlocale(LC_ALL, "");
  const char decimal_separator = LocaleDecimalSeparator();
  const bool to_standard_output = output == kStandardOutputName;

  StatisticsTable table;
  Census census;
  // Drawn on a terminal that also shows the output, or behind a pager's back, the progress line
  // would spoil what it shows.
  Console host(census, !to_standard_output && StandardErrorIsTerminal());

  if (!to_standard_output && IsSameFile(database, output)) {
    host.Message(WithFullStop(CreateErrorMessage(
        AbsolutePath(output), "It is the database file, which is never written to")));
    return kExitOutputFailed;
  }
  const bool map_wanted = !options.map.empty();
  if (map_wanted) {
    // The first clash found is the one reported. All of them are looked for before the scan, so a
    // long read is not spent on a picture that could not be written.
    std::string refusal;
    if (IsSameFile(database, options.map)) {
      refusal = "It is the database file, which is never written to";
    } else if (!to_standard_output && IsSameFile(output, options.map)) {
      // The map is written after the table and would replace it.
      refusal = "It is also the output file";
    } else if (!render_map) {
      refusal = "This build cannot draw the page map";
    }
    if (!refusal.empty()) {
      host.Message(WithFullStop(CreateErrorMessage(AbsolutePath(options.map), refusal)));
      return kExitOutputFailed;
    }
  }

  const Clock::time_point scan_start = Clock::now();
  // The census is given the addresses of the consumers, so they have to stay alive through Scan,
  // and they are registered before it so that they miss no page.
  IntegrityChecks checks;
  // Only where the damaged pages are shown: the JSON report always lists them.
  const bool problems_wanted = options.problems || options.format == OutputFormat::kJson;
  if (problems_wanted) census.AddConsumer(&checks);
  // The per-table analysis reads the pages in the same pass, for --tables and for the chain
  // checks among the damaged pages of --problems; otherwise nothing is added to the scan's loop.
  // JSON alone does not take it: it keeps about 7 bytes per data page, 56 per index page and 8
  // per back version and record having one, which a plain report should not cost on a large file.
  TableCensus tables;
  if (options.tables || options.problems) census.AddConsumer(&tables);
  // What a backup and restore would give back, with the tables.
  RecordSizes records;
  if (options.tables) census.AddConsumer(&records);
  int status = Scan(database, options.cached, census, table, host);
  // Taken directly after the scan so that rendering and writing do not count; it includes opening
  // the file. The OpenMetrics text is the one format that uses it.
  const double scan_seconds = std::chrono::duration<double>(Clock::now() - scan_start).count();
  host.EraseProgress();
  const DamageSummary damage =
      SummarizeDamage(checks, tables, census.status() == ScanStatus::kComplete);
  // After a scan that broke off the tables would be incomplete, so their reports are left out even
  // though --tables was given. With --problems alone `tables` was filled too, but just for the
  // damage summary.
  const bool tables_read = options.tables && census.status() == ScanStatus::kComplete;

  std::string text;
  if (options.format == OutputFormat::kText) {
    // The text table alone follows the user's decimal separator; the formats below are rendered
    // without being given it.
    text = RenderTableText(table, "\t", kInitialColumnOrder, census.page_size(), decimal_separator);
    // Pages were checked only once the file was accepted and read from.
    const bool checked = census.status() == ScanStatus::kComplete || census.pages_read() > 0;
    if (options.problems && checked) text += "\r\n" + RenderProblemsText(damage);
    if (tables_read) text += RenderTablesText(tables);
    if (tables_read) text += RestoreEstimateText(EstimateRestore(tables, records));
  } else {
    // Built whatever the scan's status was, so a database that could not be read still yields a
    // report in the chosen format.
    ScanReport report = ReportScan(census, table);
    report.damage = damage;
    if (tables_read) {
      AddTables(report, tables);
      report.restore_estimate_json = RestoreEstimateJson(EstimateRestore(tables, records));
    }
    // The header page as the scan read it: the file is not opened again for it.
    if (options.format != OutputFormat::kCsv && census.header_read() &&
        !census.header_page().empty()) {
      report.header_page = DecodeHeader(census.header_page().data(), census.header_page().size());
    }
    switch (options.format) {
      case OutputFormat::kJson:
        text = RenderJson(report);
        break;
      case OutputFormat::kOpenMetrics:
        text = RenderOpenMetrics(report, scan_seconds);
        break;
      // CSV ends up here: text was dealt with in the branch above.
      default:
        text = RenderCsv(report);
    }
  }
  std::string error;
  const bool written = to_standard_output ? WriteStandardOutput(text, &error)
                                          : WriteOutputFile(output, text, &error);
  if (!written) {
    host.Message(WithFullStop(error));
    // Replaces the scan's own status: a database that failed (1) together with an output that
    // failed (2) exits with 2.
    status = kExitOutputFailed;
  }
  // The table and the map are independent outputs: one failing does not keep back the other.
  if (map_wanted && !WriteMap(options.map, census, table, render_map, host)) {
    status = kExitOutputFailed;
  }
  return status;
}

}  // namespace pagelore
