#include "stats/machine_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "census/page_file.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/read_back.h"
#include "tests/fixtures/recording_host.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::ReadBack;
using testing::ReadBackFile;
using testing::RecordingHost;
using testing::ScanResult;
using testing::TempDir;
using testing::WriteFile;

constexpr uint16_t kFirebird3 = 0x800C;

// Scans `path` as the command-line run does and reports the outcome.
ScanReport ScanAndReport(const std::string& path, RecordingHost& host) {
  Census census;
  host.RunScan(census, path, Census::Options{});
  return ReportScan(census, host.table);
}

ReadBack JsonReadBack(const TempDir& dir, const ScanReport& report) {
  const std::string file = dir.File("report.json");
  WriteFile(file, RenderJson(report));
  return ReadBackFile("json", file);
}

// 64 pages of 4096 bytes (0.25 MB) in Firebird 3's layout: 32 data pages (0.125 MB, shown as
// 0.13), 10 free pages, and one page of an unknown type when `bad`.
DatabaseBuilder SmallDatabase(bool bad) {
  DatabaseBuilder db(4096, 64, kFirebird3, 0);
  db.Types(2, 33, 5).FreeRange(40, 49);
  if (bad) db.Type(60, 200);
  return db;
}

TEST(MachineOutputTest, JsonOfASoundScanParsesBackWithEveryField) {
  TempDir dir;
  const std::string path = dir.File("sound.fdb");
  SmallDatabase(false).Write(path);
  RecordingHost host;
  const ReadBack json = JsonReadBack(dir, ScanAndReport(path, host));
  ASSERT_TRUE(json.ok) << json.output;

  EXPECT_EQ(json["path"], "str:\"" + path + "\"");
  EXPECT_EQ(json["file_size"], "int:262144");
  EXPECT_EQ(json["page_size"], "int:4096");
  EXPECT_EQ(json["ods_major"], "int:12");
  EXPECT_EQ(json["ods_minor"], "int:0");
  EXPECT_EQ(json["firebird"], "bool:true");
  EXPECT_EQ(json["server"], "str:\"Firebird 3.0\"");
  EXPECT_EQ(json["size_line"], "str:\"Page size: 4096. Database size:     0.25 mb\"");
  EXPECT_EQ(json["format_line"], "str:\"Database format: ODS 12.0, Firebird 3.0\"");
  EXPECT_EQ(json["status"], "str:\"complete\"");
  EXPECT_EQ(json["error"], "NoneType:null");
  EXPECT_EQ(json["page_count"], "int:64");
  EXPECT_EQ(json["bad_pages"], "int:0");
  EXPECT_EQ(json["corrupted"], "bool:false");

  // The rows in table order, figures as numbers: the total row, then "Record Pages".
  EXPECT_EQ(json["rows.length"], "int:13");
  const int32_t kKinds[kRowCount] = {1000, 1, 10, 9, 0, 100, 2, 3, 4, 5, 6, 7, 8};
  for (size_t i = 0; i < kRowCount; ++i) {
    EXPECT_EQ(json["rows." + std::to_string(i) + ".kind"], "int:" + std::to_string(kKinds[i]));
    EXPECT_EQ(json["rows." + std::to_string(i) + ".level"], i == 0 ? "int:0" : "int:1");
  }
  EXPECT_EQ(json["rows.0.name"], "str:\"Summary, Total pages\"");
  EXPECT_EQ(json["rows.0.count"], "int:64");
  EXPECT_EQ(json["rows.0.percent"], "int:100");
  EXPECT_EQ(json["rows.0.megabytes"], "float:0.25");
  EXPECT_EQ(json["rows.9.name"], "str:\"Record Pages\"");
  EXPECT_EQ(json["rows.9.count"], "int:32");
  EXPECT_EQ(json["rows.9.percent"], "int:50");
  EXPECT_EQ(json["rows.9.megabytes"], "float:0.13");  // 0.125 rounded as the table shows it
  // Free by the bitmap (10) and in use with type byte 0 (64 - header - inventory - 32 - 10).
  EXPECT_EQ(json["rows.4.count"], "int:30");
  EXPECT_EQ(json["rows.4.percent"], "int:47");  // 46.875
  EXPECT_EQ(json["rows.5.megabytes"], "float:0.0");
}

TEST(MachineOutputTest, ProblemsAlwaysPresentInJson) {
  TempDir dir;
  ScanReport report;
  report.path = "/x.fdb";
  SetReportRows(report, StatisticsTable(), 4096);
  {
    const std::string text = RenderJson(report);
    EXPECT_NE(text.find("\"problems\": [],\n  \"problem_counts\": {}\n}"), std::string::npos)
        << text;
  }
  report.damage.problems = {{57, 200, ProblemReason::kUnknownType, 0},
                            {63, 5, ProblemReason::kPageNumberMismatch, 64},
                            {828, 0, ProblemReason::kTruncated, 12}};
  report.damage.counts[static_cast<size_t>(ProblemReason::kUnknownType)] = 4;  // 3 not stored
  report.damage.counts[static_cast<size_t>(ProblemReason::kPageNumberMismatch)] = 1;
  report.damage.counts[static_cast<size_t>(ProblemReason::kTruncated)] = 1;
  const ReadBack json = JsonReadBack(dir, report);
  ASSERT_TRUE(json.ok) << json.output;
  EXPECT_EQ(json["problems.length"], "int:3");
  EXPECT_EQ(json["problems.0.page"], "int:57");
  EXPECT_EQ(json["problems.0.type"], "int:200");
  EXPECT_EQ(json["problems.0.reason"], "str:\"unknown_type\"");
  EXPECT_EQ(json["problems.1.reason"], "str:\"page_number_mismatch\"");
  EXPECT_EQ(json["problems.1.text"],
            "str:\"Page 63 (type 5, data page): it holds the number of page 64: written to the "
            "wrong place, or torn.\"");
  EXPECT_EQ(json["problems.2.text"],
            "str:\"Pages 828 to 839 (12 pages) are in use by the inventory but missing: the file "
            "was cut short.\"");
  EXPECT_EQ(json["problem_counts.unknown_type"], "int:4");
  EXPECT_EQ(json["problem_counts.page_number_mismatch"], "int:1");
  EXPECT_EQ(json["problem_counts.truncated_file"], "int:1");
  EXPECT_EQ(json["problem_counts.zeroed_page"], "missing");
}

TEST(MachineOutputTest, CorruptedScanInJsonAndCsv) {
  TempDir dir;
  const std::string path = dir.File("bad.fdb");
  SmallDatabase(true).Write(path);
  RecordingHost host;
  const ScanReport report = ScanAndReport(path, host);

  const ReadBack json = JsonReadBack(dir, report);
  ASSERT_TRUE(json.ok) << json.output;
  EXPECT_EQ(json["status"], "str:\"complete\"");
  EXPECT_EQ(json["error"], "NoneType:null");
  EXPECT_EQ(json["bad_pages"], "int:1");
  EXPECT_EQ(json["corrupted"], "bool:true");
  EXPECT_EQ(json["rows.5.name"], "str:\"Bad Pages\"");
  EXPECT_EQ(json["rows.5.count"], "int:1");
  EXPECT_EQ(json["rows.5.percent"], "int:2");  // 1.5625

  const std::string csv_file = dir.File("report.csv");
  WriteFile(csv_file, RenderCsv(report));
  const ReadBack csv = ReadBackFile("csv", csv_file);
  ASSERT_TRUE(csv.ok) << csv.output;
  const std::vector<std::string> kRecords = {
      "kind|name|level|count|percent|megabytes",
      "1000|Summary, Total pages|0|64|100|0.25",
      "1|Header|1|1|2|0.00",
      "10|Write Ahead Log|1|0|0|0.00",
      "9|Generator Pages|1|0|0|0.00",
      "0|Unused (free)|1|29|45|0.11",
      "100|Bad Pages|1|1|2|0.00",
      "2|Page Inventory Pages|1|1|2|0.00",
      "3|Transaction Inventory Pages|1|0|0|0.00",
      "4|Pointer Pages|1|0|0|0.00",
      "5|Record Pages|1|32|50|0.13",
      "6|Index Root Pages|1|0|0|0.00",
      "7|Index Pages|1|0|0|0.00",
      "8|Blob Pages|1|0|0|0.00",
  };
  EXPECT_EQ(csv.lines, kRecords);
}

// Every way a scan can end, with what a script can and cannot know then.
TEST(MachineOutputTest, EndStatesSayWhatIsKnown) {
  TempDir dir;
  const std::string cancelled = dir.File("long.fdb");
  // A bad page before the scan is cancelled at page 100: counted, but no corruption report.
  DatabaseBuilder(1024, 300).Type(50, 200).Write(cancelled);
  const std::string rejected = dir.File("rejected.fdb");
  DatabaseBuilder(4096, 4).StoredPageSize(512).Write(rejected);
  const std::string missing = dir.File("missing.fdb");

  struct Case {
    const char* name;
    std::string path;
    const char* status;
    const char* error;  // the error as JSON, or the start of it
    const char* file_size;
    const char* page_size;
    const char* format_line;
    const char* bad_pages;
  };
  const Case kCases[] = {
      {"cancelled", cancelled, "cancelled", "NoneType:null", "int:307200", "int:1024",
       "str:\"Database format: ODS 10.1, Firebird 1.5.x\"", "int:1"},
      {"rejected", rejected, "rejected",
       "str:\"Maybe not a database, or corrupted database. Page size is invalid (512)\"",
       "int:16384", "int:512", "NoneType:null", "int:0"},
      {"unopened", missing, "unreadable", "str:\"Cannot open file \\\"", "NoneType:null",
       "NoneType:null", "NoneType:null", "int:0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.cancel_at_tick = 2;
    const ReadBack json = JsonReadBack(dir, ScanAndReport(c.path, host));
    ASSERT_TRUE(json.ok) << json.output;
    EXPECT_EQ(json["status"], std::string("str:\"") + c.status + "\"");
    EXPECT_EQ(json["error"].rfind(c.error, 0), 0u) << json["error"];
    EXPECT_EQ(json["file_size"], c.file_size);
    EXPECT_EQ(json["page_size"], c.page_size);
    EXPECT_EQ(json["format_line"], c.format_line);
    EXPECT_EQ(json["bad_pages"], c.bad_pages);
    EXPECT_EQ(json["corrupted"], "bool:false");
    EXPECT_EQ(json["rows.length"], "int:13");
  }
}

// A failed read of the first bytes leaves nothing known of the header; a failed page read keeps
// the header and the counts reached.
TEST(MachineOutputTest, UnreadableFileReportsNoHeaderItNeverRead) {
  TempDir dir;
  {
    // A regular file whose first bytes cannot be read: the memory of this process at address 0.
    RecordingHost host;
    Census census;
    host.RunScan(census, "/proc/self/mem", Census::Options{false});
    ASSERT_EQ(census.status(), ScanStatus::kReadFailed);
    const ReadBack json = JsonReadBack(dir, ReportScan(census, host.table));
    ASSERT_TRUE(json.ok) << json.output;
    EXPECT_EQ(json["status"], "str:\"unreadable\"");
    EXPECT_EQ(json["error"], "str:\"Read error at page 0: Input/output error\"");
    EXPECT_EQ(json["file_size"], "int:0");
    EXPECT_EQ(json["server"], "NoneType:null");
    EXPECT_EQ(json["size_line"], "NoneType:null");
  }
  // The file shrinks under the scan: the header was read and stays in the report.
  class ShrinkingHost : public RecordingHost {
   public:
    std::string path;
    void ProcessMessages() override {
      RecordingHost::ProcessMessages();
      if (messages_processed == 1) ::truncate(path.c_str(), 4096 + 10);
    }
  };
  ShrinkingHost host;
  host.path = dir.File("x.fdb");
  DatabaseBuilder(4096, 2, kFirebird3, 0).Write(host.path);
  Census census;
  host.RunScan(census, host.path, Census::Options{false});
  const ReadBack later = JsonReadBack(dir, ReportScan(census, host.table));
  ASSERT_TRUE(later.ok) << later.output;
  EXPECT_EQ(later["status"], "str:\"unreadable\"");
  EXPECT_EQ(later["error"], "str:\"Read error at page 1: unexpected end of file\"");
  EXPECT_EQ(later["server"], "str:\"Firebird 3.0\"");
  EXPECT_EQ(later["size_line"], "str:\"Page size: 4096. Database size:     0.01 mb\"");
}

// Paths are bytes: quotes, backslashes and control characters must be escaped, and bytes that
// are not UTF-8 replaced, or a parser rejects the whole report.
TEST(MachineOutputTest, AnyBytesInTextsGiveValidJson) {
  TempDir dir;
  StatisticsTable table;
  const std::string path =
      "/tmp/a\"b\\c\td\x01"
      "e\x7f|\xff|\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|"
      "\xe2\x82(|\xed\xa0\x80|\xc0\xaf|\xf4\x90\x80\x80";
  const std::string error = "line\r\nnext\xf0\x9f\x98";  // ends inside a sequence
  const ReadBack json = JsonReadBack(dir, ReportUnopened(path, error, table, 0));
  ASSERT_TRUE(json.ok) << json.output;
  // As Python decodes the same bytes with errors="replace": one U+FFFD per maximal ill-formed
  // piece.
  EXPECT_EQ(json["path"],
            "str:\"/tmp/a\\\"b\\\\c\\td\\u0001e\\u007f|\\ufffd|\\u00e9\\u20ac\\ud83d\\ude00|"
            "\\ufffd(|\\ufffd\\ufffd\\ufffd|\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd\\ufffd\"");
  EXPECT_EQ(json["error"], "str:\"line\\r\\nnext\\ufffd\"");
}

}  // namespace
}  // namespace pagelore
