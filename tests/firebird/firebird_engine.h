// Real Firebird databases for the tests: made with the embedded engine through Firebird's own
// command-line tools (isql, gfix, fbstat), no server process, and the figures fbstat reports
// about them.
#ifndef PAGELORE_TESTS_FIREBIRD_FIREBIRD_ENGINE_H_
#define PAGELORE_TESTS_FIREBIRD_FIREBIRD_ENGINE_H_

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pagelore::testing {

// A Firebird tool that could not be run or reported failure; what() holds its command line,
// exit status and output.
class FirebirdToolError : public std::runtime_error {
 public:
  explicit FirebirdToolError(const std::string& message) : std::runtime_error(message) {}
};

// The tools by full path. Debian names them isql-fb and fbstat; Firebird's own packages
// install isql and gstat under /opt/firebird/bin.
struct FirebirdTools {
  std::string isql;
  std::string gfix;
  std::string fbstat;
  std::string nbackup;  // optional: tests that need it skip without it
  std::string gbak;     // optional, as nbackup

  // Looks the tools up on PATH, then in /opt/firebird/bin.
  static FirebirdTools Find();
  // The names of the tools not found, blank-separated; empty when all are there.
  std::string Missing() const;
};

// Runs the tools in embedded mode against files in one private working directory. The engine's
// lock files go there too, so nothing is shared with a running server or another test process.
class FirebirdEngine {
 public:
  // `work_dir` must exist and stay for the engine's lifetime.
  FirebirdEngine(FirebirdTools tools, std::string work_dir);

  // Creates the database `path` (absolute) with `page_size` bytes per page, runs each SQL
  // script (absolute paths) against it in order, stopping at the first failing statement, and
  // sweeps it, so that rows deleted by the scripts leave free pages. Writes are asynchronous
  // while the scripts run. Throws FirebirdToolError.
  // `continuation_files` (absolute paths, each with the database page it starts at) make it a
  // multi-file database.
  void CreateDatabase(
      const std::string& path, int page_size, const std::vector<std::string>& scripts,
      const std::vector<std::pair<std::string, int>>& continuation_files = {}) const;

  // The output of `fbstat -a -r -s path`: every table, system ones included, with record and
  // blob analysis. Throws FirebirdToolError.
  std::string Fbstat(const std::string& path) const;
  // The output of `fbstat -a -s path`: the per-table and per-index figures without the record
  // analysis. Throws FirebirdToolError.
  std::string FbstatTables(const std::string& path) const;

  // The output of `fbstat -h path`: the header page only.
  std::string FbstatHeader(const std::string& path) const;
  // Runs `isql -q -bail` with `sql` as its input script, on `database` (empty when the script
  // creates or names it itself).
  std::string Isql(const std::string& sql, const std::string& database) const;
  // Runs gfix or nbackup with these arguments. Throws FirebirdToolError.
  std::string Gfix(const std::vector<std::string>& arguments) const;
  std::string Nbackup(const std::vector<std::string>& arguments) const;
  // Backs `path` up with gbak into `backup` and restores that into the new database `restored`
  // (both absolute), as a DBA rebuilds a file. Throws FirebirdToolError.
  void BackupAndRestore(const std::string& path, const std::string& backup,
                        const std::string& restored) const;
  // Locks `path` for a physical backup (nbackup -L): from then on the engine writes changed
  // pages to the difference file `path`.delta. Then runs the SQL script `script` against it.
  // Throws FirebirdToolError.
  void LockAndWrite(const std::string& path, const std::string& script) const;

 private:
  // Runs `argv` (argv[0] a full path) with stdin from /dev/null; returns its standard output,
  // then its standard error. Throws FirebirdToolError when it cannot start, exits non-zero or
  // runs for more than a few minutes (it is killed then).
  std::string Run(const std::vector<std::string>& argv) const;

  FirebirdTools tools_;
  std::string work_dir_;
  std::vector<std::string> environment_;  // changes to this process's, for every tool
};

// What fbstat -a -r -s reports, summed over all tables and indices.
struct FbstatFigures {
  int32_t page_size = 0;      // "Page size" of the header section
  std::string ods_version;    // "ODS version", as "12.0"
  int32_t tables = 0;         // tables with pages ("Primary pointer page" lines)
  int64_t pointer_pages = 0;  // sum of "Pointer pages"
  int64_t data_pages = 0;     // sum of "Data pages"
  // Distinct "Index root page" numbers: every table with pages has exactly one.
  std::set<int64_t> index_root_pages;
  int64_t blob_pages = 0;              // sum of "blob pages"
  int64_t blobs_level[3] = {0, 0, 0};  // sums of "Level 0", "Level 1", "Level 2"
  int32_t indices = 0;                 // "Root page" lines, one per index
  int64_t leaf_buckets = 0;            // sum of "leaf buckets"
  int64_t depths = 0;                  // sum of "depth"
  // fbstat's own complaints about the file ("Expected data on page ...").
  std::vector<std::string> warnings;
};

// Parses fbstat's report: each line read as "name: value" pairs separated by commas (the
// table and index sections) or as a name and a value separated by tabs (the header section).
FbstatFigures ParseFbstat(const std::string& text);

}  // namespace pagelore::testing

#endif  // PAGELORE_TESTS_FIREBIRD_FIREBIRD_ENGINE_H_
