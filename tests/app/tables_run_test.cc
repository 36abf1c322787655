// --tables through the real executable on the committed Firebird 3 sample: the page table
// unchanged, then the report; CSV lines per table and index; the JSON "tables" array with its
// fields. Output is read back by Python's json and csv.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/run_pagelore.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/read_back.h"

namespace pagelore {
namespace {

using testing::Pagelore;
using testing::ReadBack;
using testing::ReadBackFile;
using testing::ReadFile;
using testing::RunResult;
using testing::TempDir;

// The macro must expand to a quoted string, since the compiler joins it to the literal after it.
const std::string kSample = PAGELORE_SAMPLES_DIR "/sample.fdb";

// The same database is written twice, without and with --tables. The plain output must be an exact
// prefix of the other, and the report's heading is searched for only after that prefix.
TEST(TablesRunTest, TextKeepsThePageTableThenReportsTables) {
  TempDir dir;
  ASSERT_EQ(Pagelore({kSample, dir.File("plain.txt")}).exit_code, 0);
  const RunResult run = Pagelore({"--tables", kSample, dir.File("tables.txt")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string plain = ReadFile(dir.File("plain.txt"));
  const std::string text = ReadFile(dir.File("tables.txt"));
  ASSERT_EQ(text.compare(0, plain.size(), plain), 0);
  EXPECT_NE(text.find("\r\nTables and indexes by size (figures as Firebird 3.0's", plain.size()),
            std::string::npos);
  EXPECT_NE(text.find("\r\nRDB$RELATIONS (6)\r\n    Size: "), std::string::npos);
  EXPECT_NE(text.find("\r\n    Index RDB$INDEX_0 (0)\r\n\tRoot page: "), std::string::npos);
  // Last, the size a rebuild would give, and how it was estimated.
  const size_t estimate = text.find("\r\nAfter a backup and restore (estimate)\r\n    ");
  // The next search starts at this position, so it must be a real one; it ties the "How" line to
  // the estimate and not to earlier text.
  ASSERT_NE(estimate, std::string::npos);
  EXPECT_NE(text.find("    How: records and blobs as stored now", estimate), std::string::npos);
}

TEST(TablesRunTest, JsonTablesCarryTheirFields) {
  TempDir dir;
  const RunResult run = Pagelore({"--tables", "--format=json", kSample, dir.File("t.json")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The JSON is looked up by dotted paths, with array positions as numbers: "tables.0.name" is the
  // name of the first table. Values come back as text with their type in front, such as "int:" or
  // "float:", and an absent path gives "missing".
  const ReadBack json = ReadBackFile("json", dir.File("t.json"));
  ASSERT_TRUE(json.ok) << json.output;
  for (const char* field :
       {"name", "id", "system", "primary_pointer_page", "index_root_page", "pointer_pages",
        "data_page_slots", "data_pages", "average_fill", "primary_pages", "secondary_pages",
        "swept_pages", "empty_pages", "full_pages", "fill_distribution.4", "pages", "megabytes"}) {
    EXPECT_NE(json[std::string("tables.0.") + field], "missing") << field;
  }
  // The first table with an index.
  std::string index;
  // A table without indexes, or a position past the last table, gives "missing" as well, so the
  // search just moves on. It stops at the first hit or after 60 tables.
  for (int t = 0; t < 60 && index.empty(); ++t) {
    const std::string at = "tables." + std::to_string(t) + ".indexes.0.";
    if (json[at + "name"] != "missing") index = at;
  }
  ASSERT_FALSE(index.empty());
  for (const char* field :
       {"name", "id", "root_page", "depth", "leaf_buckets", "nodes", "average_node_length",
        "total_dup", "max_dup", "average_key_length", "key_compression_ratio",
        "average_prefix_length", "average_data_length", "clustering_factor", "clustering_ratio",
        "fill_distribution.0", "pages", "pages_by_level.0"}) {
    EXPECT_NE(json[index + field], "missing") << field;
  }
  EXPECT_EQ(json[index + "average_node_length"].rfind("float:", 0), 0u);
  // Beside the tables: the size after a backup and restore, in whole pages.
  const std::string pages = json["restore_estimate.pages"];
  const std::string bytes = json["restore_estimate.bytes"];
  // Both values must be integers before the arithmetic below: substr(4) drops "int:", but would
  // turn "missing" into "ing", on which stoull throws. With 4096 bytes to a page, 100 pages must
  // come with 409600 bytes.
  ASSERT_EQ(pages.rfind("int:", 0), 0u) << pages;
  ASSERT_EQ(bytes.rfind("int:", 0), 0u) << bytes;
  EXPECT_EQ(std::stoull(bytes.substr(4)), std::stoull(pages.substr(4)) * 4096);
  EXPECT_EQ(json["restore_estimate.method"].rfind("str:\"records and blobs", 0), 0u);
}

TEST(TablesRunTest, CsvAddsALinePerTableAndIndex) {
  TempDir dir;
  const RunResult run = Pagelore({"--tables", "--format=csv", kSample, dir.File("t.csv")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const ReadBack csv = ReadBackFile("csv", dir.File("t.csv"));
  ASSERT_TRUE(csv.ok) << csv.output;
  ASSERT_GT(csv.lines.size(), 14u + 40u);
  // Fields are joined by bars in the lines read back, so a line with two bars has three fields.
  // Every line must have as many as the header, whatever its kind.
  const auto fields = [](const std::string& line) {
    return std::count(line.begin(), line.end(), '|') + 1;
  };
  const long columns = fields(csv.lines[0]);
  EXPECT_EQ(csv.lines[0].rfind("kind|name|level|count|percent|megabytes|id|", 0), 0u);
  int tables = 0, indexes = 0;
  for (size_t i = 1; i < csv.lines.size(); ++i) {
    EXPECT_EQ(fields(csv.lines[i]), columns) << csv.lines[i];
    // The comparison yields 0 or 1, which is added to the count. rfind with position 0 can match
    // only at the start of the line, making it a prefix test.
    tables += csv.lines[i].rfind("table|", 0) == 0;
    indexes += csv.lines[i].rfind("index|", 0) == 0;
    if (i > 13) {
      EXPECT_TRUE(csv.lines[i].find("|2|") != std::string::npos ||
                  csv.lines[i].find("|3|") != std::string::npos);
    }
  }
  // Lower bounds, not exact counts: 31 tables and 41 indexes would be enough.
  EXPECT_GT(tables, 30);  // the sample holds 39
  EXPECT_GT(indexes, 40);
}

}  // namespace
}  // namespace pagelore
