/*
 * Drives Firebird's command line tools as child processes and reads the figures out of fbstat's
 * text. The tools are located first; the engine then keeps their paths with an environment that
 * points them at its own working directory. Its operations build argument lists and pass them to
 * one runner, which returns the output or throws FirebirdToolError. SQL made here reaches isql
 * through script files with fixed names in the working directory, so calls that write them must
 * not overlap on one directory. The parser needs no engine and works on any saved output.
 */
#include "tests/firebird/firebird_engine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/fixtures/subprocess.h"

namespace pagelore::testing {

namespace {

// The user the embedded engine attaches as; it checks no password.
constexpr const char kUser[] = "SYSDBA";
// The limit for one tool run, not for a whole operation: CreateDatabase starts several.
constexpr double kToolSeconds = 300;

// The order of names outranks the order of directories: isql-fb in the last directory wins over
// isql in the first, as other software also installs a program called isql. Returns an empty
// string when none is found.
std::string FindExecutable(const std::vector<std::string>& names) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');) {
      if (!dir.empty()) dirs.push_back(dir);
    }
  }
  dirs.push_back("/opt/firebird/bin");
  for (const std::string& name : names) {
    for (const std::string& dir : dirs) {
      const std::string candidate = dir + "/" + name;
      // X_OK also holds for a directory that may be searched, so directories are ruled out
      // separately.
      if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
        return candidate;
      }
    }
  }
  return {};
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Short texts may sit in the buffer until the flush, so a write error can first show here. A
  // failed open is caught here too.
  if (!out.flush()) throw FirebirdToolError("cannot write " + path);
}

// `text` as an SQL string literal.
std::string SqlString(const std::string& text) {
  // Quotes inside the text are doubled: O'Neil becomes 'O''Neil'.
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  // For a blank string `first` is npos, and substr would throw.
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A whole decimal number, or false.
bool ParseNumber(const std::string& text, int64_t* value) {
  // Eighteen digits always fit in int64_t, so the loop cannot overflow. On false, *value is left
  // untouched.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    // A sign, point or percent mark refuses the whole text: "12.5" is not read as 12.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

FirebirdTools FirebirdTools::Find() {
  FirebirdTools tools;
  tools.isql = FindExecutable({"isql-fb", "isql"});
  tools.gfix = FindExecutable({"gfix"});
  tools.fbstat = FindExecutable({"fbstat", "gstat"});
  tools.nbackup = FindExecutable({"nbackup"});
  tools.gbak = FindExecutable({"gbak"});
  return tools;
}

// Names only the tools that the suite cannot do without. nbackup and gbak may be absent, and the
// operations that use them check for that themselves.
std::string FirebirdTools::Missing() const {
  std::string missing;
  for (const auto& [path, name] :
       {std::pair{isql, "isql-fb"}, std::pair{gfix, "gfix"}, std::pair{fbstat, "fbstat"}}) {
    // With isql and fbstat absent the result is "isql-fb fbstat"; with none absent it is empty,
    // which callers take as success.
    if (path.empty()) missing += missing.empty() ? name : std::string(" ") + name;
  }
  return missing;
}

FirebirdEngine::FirebirdEngine(FirebirdTools tools, std::string work_dir)
    : tools_(std::move(tools)), work_dir_(std::move(work_dir)) {
  const std::string lock_dir = work_dir_ + "/engine-locks";
  std::filesystem::create_directories(lock_dir);
  // The caller's settings would send the tools to a shared lock area or another user.
  environment_ = {"FIREBIRD_LOCK=" + lock_dir, "FIREBIRD_TMP=" + work_dir_,
                  std::string("ISC_USER=") + kUser, "ISC_PASSWORD"};
}

std::string FirebirdEngine::Run(const std::vector<std::string>& argv) const {
  std::string command;
  // This joined text serves the error message only. The tool gets its arguments as a list, so a
  // space in a path does not split it.
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
  RunOptions options;
  options.env = environment_;
  // Generous for the largest script on a busy machine; a hung tool must not stall the suite.
  options.timeout_seconds = kToolSeconds;
  const RunResult result =
      testing::Run(argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()), options);
  // Standard error follows standard output as a block, so the order in which the tool wrote the
  // two is not kept.
  const std::string output = result.out + result.err;
  if (result.timed_out || result.exit_code != 0) {
    throw FirebirdToolError(command + ": " + result.Describe() + ":\n" + output);
  }
  return output;
}

// The order matters: the file must exist before gfix can change its write mode, and the mode must
// change before the scripts to speed them up. It stays asynchronous afterwards.
void FirebirdEngine::CreateDatabase(
    const std::string& path, int page_size, const std::vector<std::string>& scripts,
    const std::vector<std::pair<std::string, int>>& continuation_files) const {
  const std::string create_script = work_dir_ + "/create-database.sql";
  std::string files;
  for (const auto& [file, start] : continuation_files) {
    // A pair {"b.fdb", 1000} adds: file 'b.fdb' starting at page 1000.
    files += " file " + SqlString(file) + " starting at page " + std::to_string(start);
  }
  WriteWhole(create_script, "create database " + SqlString(path) + " user " + SqlString(kUser) +
                                " page_size " + std::to_string(page_size) + files + ";\n");
  // With -bail isql stops at the first error and exits with a failure code, which Run turns into
  // an exception; without it, later statements would still run.
  Run({tools_.isql, "-q", "-bail", "-i", create_script});
  // Synchronous writes would make a large script take minutes.
  Run({tools_.gfix, "-write", "async", path});
  // Each script gets its own isql process and connection, in the order given, so a later one can
  // use the tables committed by an earlier one.
  for (const std::string& script : scripts) {
    Run({tools_.isql, "-q", "-bail", "-i", script, path});
  }
  // Sweeping last clears out old record versions that the scripts left behind.
  Run({tools_.gfix, "-sweep", path});
}

std::string FirebirdEngine::Fbstat(const std::string& path) const {
  return Run({tools_.fbstat, "-a", "-r", "-s", path});
}

std::string FirebirdEngine::FbstatHeader(const std::string& path) const {
  return Run({tools_.fbstat, "-h", path});
}

// With no database given, the SQL has to create or connect to one itself. Each call overwrites the
// previous script.
std::string FirebirdEngine::Isql(const std::string& sql, const std::string& database) const {
  const std::string script = work_dir_ + "/script.sql";
  WriteWhole(script, sql);
  std::vector<std::string> argv = {tools_.isql, "-q", "-bail", "-i", script};
  if (!database.empty()) argv.push_back(database);
  return Run(argv);
}

std::string FirebirdEngine::Gfix(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {tools_.gfix};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

// The second run reads the file written by the first. With -c gbak creates the target and refuses
// one that already exists.
void FirebirdEngine::BackupAndRestore(const std::string& path, const std::string& backup,
                                      const std::string& restored) const {
  if (tools_.gbak.empty()) throw FirebirdToolError("gbak not found");
  Run({tools_.gbak, "-b", path, backup});
  Run({tools_.gbak, "-c", backup, restored});
}

std::string FirebirdEngine::Nbackup(const std::vector<std::string>& arguments) const {
  if (tools_.nbackup.empty()) throw FirebirdToolError("nbackup not found");
  std::vector<std::string> argv = {tools_.nbackup};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

// The lock must come first: from then on changes go to the .delta file beside the database instead
// of into it. Nothing here unlocks, so the database is left in that state.
void FirebirdEngine::LockAndWrite(const std::string& path, const std::string& script) const {
  if (tools_.nbackup.empty()) throw FirebirdToolError("nbackup not found");
  Run({tools_.nbackup, "-L", path});
  Run({tools_.isql, "-q", "-bail", "-i", script, path});
}

// Like Fbstat but without -r, so the average record and version lengths are left out.
std::string FirebirdEngine::FbstatTables(const std::string& path) const {
  return Run({tools_.fbstat, "-a", "-s", path});
}

// Makes one pass without tracking sections: a name alone decides where its number goes. Figures
// are totals over all tables and indices in the text, and unknown names are ignored.
FbstatFigures ParseFbstat(const std::string& text) {
  FbstatFigures f;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = Trim(line);
    if (trimmed.rfind("Expected ", 0) == 0) f.warnings.push_back(trimmed);

    // Header section: "Page size<tabs>4096".
    const size_t tab = trimmed.find('\t');
    // The line is already trimmed, so a tab here separates name from value. "Page size", two tabs
    // and "4096" gives the name up to the first tab, and trimming drops the second. Lines with a
    // colon are left to the pair loop.
    if (tab != std::string::npos && trimmed.find(':') == std::string::npos) {
      const std::string name = trimmed.substr(0, tab);
      const std::string value = Trim(trimmed.substr(tab));
      int64_t number = 0;
      if (name == "Page size" && ParseNumber(value, &number)) {
        f.page_size = static_cast<int32_t>(number);
      }
      if (name == "ODS version") f.ods_version = value;
      continue;
    }

    // Table and index sections: "Pointer pages: 1, data page slots: 0".
    std::stringstream pairs(trimmed);
    // In the example the first pair adds 1 to pointer_pages, and the second matches no name and is
    // dropped.
    for (std::string pair; std::getline(pairs, pair, ',');) {
      const size_t colon = pair.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = Trim(pair.substr(0, colon));
      int64_t value = 0;
      if (!ParseNumber(Trim(pair.substr(colon + 1)), &value)) continue;
      // Counts the lines, one for each table; the page number itself is not kept.
      if (name == "Primary pointer page") {
        ++f.tables;
      } else if (name == "Index root page") {
        f.index_root_pages.insert(value);
      } else if (name == "Pointer pages") {
        f.pointer_pages += value;
      } else if (name == "Data pages") {
        f.data_pages += value;
      } else if (name == "blob pages") {
        f.blob_pages += value;
      } else if (name == "Level 0" || name == "Level 1" || name == "Level 2") {
        // The last character of the name is the index, and the condition limits it to 0, 1 or 2.
        f.blobs_level[name.back() - '0'] += value;
      } else if (name == "Root page") {
        ++f.indices;
      } else if (name == "depth") {
        // Depths are summed over the indices, so this is not the depth of the deepest one.
        f.depths += value;
      } else if (name == "leaf buckets") {
        f.leaf_buckets += value;
      }
    }
  }
  return f;
}

}  // namespace pagelore::testing
