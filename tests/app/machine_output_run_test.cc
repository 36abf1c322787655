// The options of the run without a window, through the real executable: --format, "-" for
// standard output, --cached, and option errors. Output is read back by Python's json and csv.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_pagelore.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/read_back.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::Pagelore;
using testing::ReadBack;
using testing::ReadBackFile;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

// Runs the real executable on a database and checks its exit code, its two output streams and the
// files it writes. The databases are the bundled sample or ones that DatabaseBuilder writes into
// the test's own TempDir, so the tests leave no state for one another. Machine output goes through
// ReadBackBytes, which saves the bytes and has them parsed outside the program. The result is
// flat: a dotted path such as rows.0.count looks up a JSON value as text with its Python type in
// front, such as int:0, while CSV comes back as lines that CsvRecord searches.
const std::string kSample = PAGELORE_SAMPLES_DIR "/sample.fdb";

// The mode picks the parser and is also the extension of the scratch file. A second call with the
// same directory and mode therefore writes to the same file name.
ReadBack ReadBackBytes(const TempDir& dir, const std::string& mode, const std::string& bytes) {
  const std::string file = dir.File("read_back." + mode);
  WriteFile(file, bytes);
  return ReadBackFile(mode, file);
}

// 64 pages of 4096 bytes with one page of no known type in use.
DatabaseBuilder CorruptedDatabase() {
  DatabaseBuilder db(4096, 64, 0x800B, 2);
  // Both ends of a range count, so pages 2 to 33 are 32 pages of type 5. Page 60 carries the
  // unknown type and must stay outside the free range 40 to 49: it is a bad page because it is in
  // use.
  db.Types(2, 33, 5).FreeRange(40, 49).Type(60, 200);
  return db;
}

// The CSV record of the row named `name`, split at "|" (names hold no "|").
std::vector<std::string> CsvRecord(const ReadBack& csv, const std::string& name) {
  // The first line whose second field equals the name wins. With no such line the result is an
  // empty vector, which callers notice by its size or by comparing it with a full record.
  for (const std::string& line : csv.lines) {
    std::vector<std::string> fields;
    size_t start = 0;
    // The search runs inside the loop condition and start moves just past the bar found. For
    // 100|Bad Pages|1|1|2|0.00 the loop yields five fields and leaves start at 0.00, which has no
    // bar after it and is added below the loop.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      fields.push_back(line.substr(start, bar - start));
    }
    fields.push_back(line.substr(start));
    // The size is tested first because a line without a bar has a single field and no fields[1].
    if (fields.size() > 1 && fields[1] == name) return fields;
  }
  return {};
}

TEST(MachineOutputRunTest, SampleDatabaseInEveryFormat) {
  TempDir dir;
  const RunResult text = Pagelore({kSample, dir.File("plain.txt")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  const RunResult explicit_text = Pagelore({"--format=text", kSample, dir.File("text.txt")});
  ASSERT_EQ(explicit_text.exit_code, 0) << explicit_text.err;
  // Text is the default format, so naming it must not change a byte of the report.
  EXPECT_EQ(ReadFile(dir.File("text.txt")), ReadFile(dir.File("plain.txt")));

  const RunResult json_run = Pagelore({"--format=json", kSample, dir.File("out.json")});
  ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
  EXPECT_EQ(json_run.err, "");
  const std::string json_bytes = ReadFile(dir.File("out.json"));
  const ReadBack json = ReadBackBytes(dir, "json", json_bytes);
  ASSERT_TRUE(json.ok) << json.output;
  // The report is expected to give the path in normal form, so any dot segments in the samples
  // directory are resolved here before comparing.
  EXPECT_EQ(json["path"],
            "str:\"" + std::filesystem::path(kSample).lexically_normal().string() + "\"");
  EXPECT_EQ(json["status"], "str:\"complete\"");
  EXPECT_EQ(json["server"], "str:\"Firebird 3.0\"");
  EXPECT_EQ(json["firebird"], "bool:true");
  // Row 0 is the total, so this equality means that the scan counted as many pages as the file is
  // said to have.
  EXPECT_EQ(json["page_count"], json["rows.0.count"]);
  EXPECT_EQ(json["corrupted"], "bool:false");
  EXPECT_EQ(json["bad_pages"], "int:0");

  const RunResult csv_run = Pagelore({"--format=csv", kSample, dir.File("out.csv")});
  ASSERT_EQ(csv_run.exit_code, 0) << csv_run.err;
  const ReadBack csv = ReadBackBytes(dir, "csv", ReadFile(dir.File("out.csv")));
  ASSERT_TRUE(csv.ok) << csv.output;
  // One header line and 13 rows.
  ASSERT_EQ(csv.lines.size(), 14u);
  // The bars come from the reading back; the file itself separates its fields with commas.
  EXPECT_EQ(csv.lines[0], "kind|name|level|count|percent|megabytes");
  // The CSV and the JSON carry the same figures, row by row.
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    const std::string row = "rows." + std::to_string(i) + ".";
    const std::string name = json[row + "name"];
    // This must hold before the name is cut out below: on a shorter value substr could throw or
    // the length could wrap around.
    ASSERT_EQ(name.rfind("str:\"", 0), 0u);
    // Five characters go in front (str: and the opening quote) and one behind, six in all. A value
    // of 15 characters holding Bad Pages leaves the 9 of the name.
    const std::vector<std::string> record = CsvRecord(csv, name.substr(5, name.size() - 6));
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ("int:" + record[0], json[row + "kind"]);
    EXPECT_EQ("int:" + record[3], json[row + "count"]);
    EXPECT_EQ("int:" + record[4], json[row + "percent"]);
    // Six characters are the length of the float: prefix. The figures are compared as numbers
    // because the same value may be spelt 0.00 in one format and 0.0 in the other.
    EXPECT_EQ(std::stod(record[5]), std::stod(json[row + "megabytes"].substr(6)));
  }

  // Read through the cache or around it, the file is the same.
  const RunResult cached = Pagelore({"--cached", "--format=json", kSample, "-"});
  ASSERT_EQ(cached.exit_code, 0) << cached.err;
  EXPECT_EQ(cached.out, json_bytes);
}

TEST(MachineOutputRunTest, CorruptedDatabaseToStandardOutput) {
  TempDir dir;
  const std::string db = dir.File("bad.fdb");
  CorruptedDatabase().Write(db);

  const RunResult json_run = Pagelore({"--format=json", db, "-"});
  EXPECT_EQ(json_run.exit_code, 0);  // bad pages are a finding, not a failure
  // The finding goes to standard error, which keeps standard output pure JSON for the parser
  // below.
  EXPECT_NE(json_run.err.find("Database is corrupted"), std::string::npos) << json_run.err;
  const ReadBack json = ReadBackBytes(dir, "json", json_run.out);
  ASSERT_TRUE(json.ok) << json.output;
  EXPECT_EQ(json["status"], "str:\"complete\"");
  EXPECT_EQ(json["corrupted"], "bool:true");
  EXPECT_EQ(json["bad_pages"], "int:1");
  EXPECT_EQ(json["server"], "str:\"Firebird 2.5\"");
  EXPECT_EQ(json["rows.5.count"], "int:1");

  const RunResult csv_run = Pagelore({"--format=csv", db, "-"});
  EXPECT_EQ(csv_run.exit_code, 0);
  const ReadBack csv = ReadBackBytes(dir, "csv", csv_run.out);
  ASSERT_TRUE(csv.ok) << csv.output;
  // One page of 64 is 1.56 percent, rounded to 2, and its 4096 bytes round to 0.00 megabytes. The
  // total below is 64 times 4096 bytes, exactly 0.25.
  EXPECT_EQ(CsvRecord(csv, "Bad Pages"),
            std::vector<std::string>({"100", "Bad Pages", "1", "1", "2", "0.00"}));
  EXPECT_EQ(CsvRecord(csv, "Summary, Total pages"),
            std::vector<std::string>({"1000", "Summary, Total pages", "0", "64", "100", "0.25"}));

  const RunResult text_run = Pagelore({db, "-"});
  EXPECT_EQ(text_run.exit_code, 0);
  // The text report separates its columns with tabs, pads megabytes to nine characters and ends
  // lines with CR LF.
  EXPECT_NE(text_run.out.find("\tBad Pages\t1\t2\t     0.00\r\n"), std::string::npos)
      << text_run.out;
}

TEST(MachineOutputRunTest, UnreadableDatabasesAreReportedInEveryFormat) {
  TempDir dir;
  const std::string rejected = dir.File("rejected.fdb");
  // The pages are 4096 bytes long but the header claims 512, so this file can be opened and is
  // then turned down for its content, unlike the missing one.
  DatabaseBuilder(4096, 4).StoredPageSize(512).Write(rejected);
  struct Case {
    std::string database;
    const char* status;
    const char* error_start;
  };
  // The backslash before the last quote in the first error text belongs to the value read back,
  // where quotes inside a string are escaped.
  const Case kCases[] = {
      {dir.File("missing.fdb"), "unreadable", "str:\"Cannot open file \\\""},
      {rejected, "rejected", "str:\"Maybe not a database"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    // Both cases write the same out.json. Their statuses differ, so a report left over from the
    // first case cannot pass for the second one's.
    const RunResult r = Pagelore({"--format=json", c.database, dir.File("out.json")});
    EXPECT_EQ(r.exit_code, 1);
    const ReadBack json = ReadBackBytes(dir, "json", ReadFile(dir.File("out.json")));
    ASSERT_TRUE(json.ok) << json.output;
    EXPECT_EQ(json["status"], std::string("str:\"") + c.status + "\"");
    EXPECT_EQ(json["error"].rfind(c.error_start, 0), 0u) << json["error"];
    EXPECT_EQ(json["rows.0.count"], "int:0");

    const RunResult csv_run = Pagelore({"--format=csv", c.database, "-"});
    EXPECT_EQ(csv_run.exit_code, 1);
    const ReadBack csv = ReadBackBytes(dir, "csv", csv_run.out);
    ASSERT_TRUE(csv.ok) << csv.output;
    // A failed scan still gives the header line and all 13 rows, so a consumer meets the same
    // shape as after a good one.
    EXPECT_EQ(csv.lines.size(), 14u);
  }
}

TEST(MachineOutputRunTest, StandardOutputGetsNoProgressLine) {
  TempDir dir;
  const std::string db = dir.File("db.fdb");
  DatabaseBuilder(1024, 3000).Write(db);
  RunOptions terminal;
  // Standard error is made a terminal, the place for a progress line, and it must stay empty even
  // so.
  terminal.stderr_on_terminal = true;
  const RunResult r = Pagelore({"--format=csv", db, "-"}, terminal);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("kind,name,level,count,percent,megabytes\r\n", 0), 0u) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}

TEST(MachineOutputRunTest, OptionErrorsScanNothing) {
  TempDir dir;
  const std::string db = dir.File("db.fdb");
  DatabaseBuilder(1024, 8).Write(db);
  const std::string out = dir.File("out.txt");
  // In order: a misspelt option, an unknown value, a value given as a separate argument, a value
  // on a plain switch, and an unknown option alone. The faulty option comes first in each, since
  // the loop looks for arguments[0] in the message.
  const std::vector<std::vector<std::string>> kCases = {
      {"--frmat=json", db, out},
      {"--format=xml", db, out},
      {"--format", "json", db, out},
      {"--cached=no", db, out},
      {"--verbose"},
  };
  for (const auto& arguments : kCases) {
    SCOPED_TRACE(arguments[0]);
    const RunResult r = Pagelore(arguments);
    // Exit code 2 means a wrong command line, while 1 means that the database could not be read.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind("pagelore: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(arguments[0]), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nUsage: pagelore "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The database is sound, so an output file would appear if a scan had been started.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(MachineOutputRunTest, PositionalArgumentsAfterTheOptionsOnly) {
  TempDir dir;
  const std::string db = dir.File("--odd.fdb");
  DatabaseBuilder(1024, 8).Write(db);
  RunOptions in_dir;
  // The relative names used below, --odd.fdb and --format=json, are looked up or created in this
  // directory.
  in_dir.working_dir = dir.path();

  // A lone "--" lets a file name start with "--".
  const RunResult dashes = Pagelore({"--format=csv", "--", "--odd.fdb", "-"}, in_dir);
  EXPECT_EQ(dashes.exit_code, 0) << dashes.err;
  // The name is quoted because it contains a comma. Eight pages of 1024 bytes are 0.0078
  // megabytes, shown as 0.01.
  EXPECT_NE(dashes.out.find("1000,\"Summary, Total pages\",0,8,100,0.01\r\n"), std::string::npos)
      << dashes.out;

  // After the first positional argument an option is a file name: here the output's.
  const RunResult late = Pagelore({dir.File("--odd.fdb"), "--format=json"}, in_dir);
  EXPECT_EQ(late.exit_code, 0) << late.err;
  // The content is the plain text report, which shows that the argument named the file and did not
  // choose a format.
  EXPECT_EQ(ReadFile(dir.File("--format=json")).rfind("Pages\t\tCount\t%\tmb\r\n", 0), 0u);
}

}  // namespace
}  // namespace pagelore

namespace pagelore {
namespace {

TEST(HeaderOptionRunTest, HeaderAloneAndInTheScanReport) {
  TempDir dir;
  const testing::RunResult alone = testing::Pagelore({"--header", "--format=json", kSample, "-"});
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(alone.err, "");
  const testing::ReadBack header = ReadBackBytes(dir, "json", alone.out);
  ASSERT_TRUE(header.ok) << header.output;
  EXPECT_EQ(header["header.ods_version"], "str:\"12.0\"");
  EXPECT_EQ(header["header.implementation"],
            "str:\"HW=AMD/Intel/x64 little-endian OS=Linux CC=gcc\"");

  // The scan's JSON carries the same object beside its own fields.
  const testing::RunResult scan = testing::Pagelore({"--format=json", kSample, "-"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  const testing::ReadBack report = ReadBackBytes(dir, "json", scan.out);
  ASSERT_TRUE(report.ok) << report.output;
  // Counts the header fields compared, so that the loop cannot pass by finding nothing to compare.
  size_t compared = 0;
  for (const std::string& line : header.lines) {
    if (line.rfind("header.", 0) != 0) continue;
    EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), line), report.lines.end())
        << line;
    ++compared;
  }
  EXPECT_GT(compared, 20u);
  EXPECT_EQ(report["header.page_size"], report["page_size"]);

  // Text, to standard output when no output file is named.
  const testing::RunResult text = testing::Pagelore({"--header", kSample});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out.rfind("Database \"", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("\n    ODS version              12.0\n"), std::string::npos);
  const testing::RunResult to_file = testing::Pagelore({"--header", kSample, dir.File("h.txt")});
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(ReadFile(dir.File("h.txt")), text.out);
}

TEST(HeaderOptionRunTest, FailuresAndOptionErrors) {
  TempDir dir;
  const std::string missing = dir.File("missing.fdb");
  const testing::RunResult absent = testing::Pagelore({"--header", missing});
  EXPECT_EQ(absent.exit_code, 1);
  EXPECT_EQ(absent.err.rfind("pagelore: Cannot open file \"" + missing + "\"", 0), 0u)
      << absent.err;
  EXPECT_EQ(absent.out, "");
  const testing::RunResult scan = testing::Pagelore({"--format=json", missing, "-"});
  const testing::ReadBack json = ReadBackBytes(dir, "json", scan.out);
  ASSERT_TRUE(json.ok) << json.output;
  // The key is present with a null value when no header could be read.
  EXPECT_EQ(json["header"], "NoneType:null");

  const std::string empty = dir.File("empty.fdb");
  WriteFile(empty, "");
  const testing::RunResult nothing = testing::Pagelore({"--header", empty});
  EXPECT_EQ(nothing.exit_code, 1);
  EXPECT_NE(nothing.err.find("empty"), std::string::npos) << nothing.err;

  // In order: a format and an option that do not go with the header alone, no database, and one
  // positional argument too many.
  const std::vector<std::vector<std::string>> kBad = {
      {"--header", "--format=csv", kSample},
      {"--header", "--map=x.png", kSample, "-"},
      {"--header"},
      {"--header", kSample, "-", "extra"},
  };
  for (const auto& arguments : kBad) {
    SCOPED_TRACE(arguments.size());
    const testing::RunResult r = testing::Pagelore(arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--header"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// OpenMetrics read back by the prometheus_client parser: gauges only, "# EOF" at the end, the
// path label escaped, the figures those of the JSON report.
TEST(HeaderOptionRunTest, OpenMetricsForMonitoring) {
  TempDir dir;
  // Quote, backslash, line feed and a byte that is not UTF-8 in the path label.
  const std::string db = dir.File("we\"ird\\na\nme\xff.fdb");
  std::filesystem::copy_file(kSample, db);
  const testing::RunResult run = testing::Pagelore({"--format=openmetrics", db, "-"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.substr(run.out.size() - 6), "# EOF\n");
  const testing::ReadBack metrics = ReadBackBytes(dir, "openmetrics", run.out);
  ASSERT_TRUE(metrics.ok) << metrics.output;
  // The path label as the parser's output spells it: the quote stays, the backslash is doubled,
  // the line feed becomes a backslash and n, and the byte FF is replaced by U+FFFD, the three
  // bytes EF BF BD. In the keys below labels stand in alphabetical order, so kind and attribute
  // come before the path, status and source after it.
  const std::string path = "|path=" + dir.path() + "/we\"ird\\\\na\\nme\xEF\xBF\xBD.fdb";
  // The status is a set of samples, one per possible value: 1 for the one that holds and 0 for the
  // others.
  EXPECT_EQ(metrics["pagelore_scan_status" + path + "|status=complete"], "1");
  EXPECT_EQ(metrics["pagelore_scan_status" + path + "|status=unreadable"], "0");
  EXPECT_EQ(metrics["pagelore_pages|kind=total" + path], "828");
  EXPECT_EQ(metrics["pagelore_pages|kind=free" + path], "252");
  // 828 pages of 4096 bytes.
  EXPECT_EQ(metrics["pagelore_file_size_bytes" + path], "3391488");
  EXPECT_EQ(metrics["pagelore_header_attribute|attribute=force write" + path], "1");
  EXPECT_EQ(metrics["pagelore_header_attribute|attribute=read only" + path], "0");
  EXPECT_EQ(metrics["pagelore_header_sweep_interval" + path + "|source=default"], "20000");
  // The duration differs from run to run, so only its presence is checked; a key that was not
  // exported reads as missing.
  EXPECT_NE(metrics["pagelore_scan_duration_seconds" + path], "missing");

  const testing::RunResult json_run = testing::Pagelore({"--header", "--format=json", db});
  const testing::ReadBack json = ReadBackBytes(dir, "json", json_run.out);
  ASSERT_TRUE(json.ok) << json.output;
  for (const char* field : {"next_transaction", "oldest_active", "oldest_transaction"}) {
    // The parser's figures carry no type, so int: is put in front to match the JSON side.
    EXPECT_EQ("int:" + metrics[std::string("pagelore_header_") + field + path],
              json[std::string("header.") + field]);
  }

  // An unreadable database: its status, no header figures, still a whole exposition.
  const std::string missing = dir.File("missing.fdb");
  const testing::RunResult failed = testing::Pagelore({"--format=openmetrics", missing, "-"});
  EXPECT_EQ(failed.exit_code, 1);
  const testing::ReadBack none = ReadBackBytes(dir, "openmetrics", failed.out);
  ASSERT_TRUE(none.ok) << none.output;
  EXPECT_EQ(none["pagelore_scan_status|path=" + missing + "|status=unreadable"], "1");
  EXPECT_EQ(none["pagelore_header_next_transaction|path=" + missing], "missing");
}
}  // namespace
}  // namespace pagelore
