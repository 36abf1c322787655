/*
 * Fills HeaderFields by hand and checks the words made from them: verdict, attributes,
 * implementation, GUIDs, dates, and the JSON and text renderings. Each test starts from the same
 * healthy header and changes just the fields it is about, so a difference in the output traces
 * back to those. No database is read; the JSON test alone writes a file, to pass it through an
 * outside parser.
 */
#include "stats/header_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/read_back.h"

namespace pagelore {
namespace {

// A sound Firebird 3 header: forced writes on, dialect 3, a valid date.
HeaderFields Healthy() {
  HeaderFields h;
  h.layout = &ods::HeaderLayoutFor(0x800C);
  h.ods_pattern = 0x800C;
  h.ods_major = 12;
  h.page_size = 8192;
  h.force_write = true;
  h.dialect = 3;
  h.sequence = 0;
  h.next_header_page = 0;
  h.cpu_os_cc_compat = std::array<uint8_t, 4>{1, 1, 1, 0};
  // Day 61389, counted from 1858-11-17, is 2026-12-15. The time is in 1/10000 seconds: 570040470
  // is 57004.047 s, or 15:50:04 once the fraction is dropped.
  h.creation_date = DecodeTimestamp(61389, 570040470);
  return h;
}

bool Has(const std::vector<std::string>& sentences, const std::string& part) {
  return std::any_of(sentences.begin(), sentences.end(),
                     [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

TEST(HeaderReportTest, SweepVerdictAgainstTheInterval) {
  struct Case {
    uint64_t oldest_transaction, oldest_snapshot;
    std::optional<uint32_t> interval;
    const char* expected;
  };
  // The gap is oldest_snapshot - oldest_transaction, and a sweep is due only when it exceeds the
  // interval: 5100 - 100 = 5000 is still within 5000, 5101 - 100 = 5001 is not. Interval 0 turns
  // sweeping off however wide the gap; a missing one falls back to 20000, which 20002 - 1 = 20001
  // just passes. In the last row a plain unsigned 10 - 500 would wrap to a huge gap.
  const Case cases[] = {
      {100, 5100, 5000, "Automatic sweep is not due: the gap 5000 is within the sweep interval"},
      {100, 5101, 5000, "Automatic sweep is due: the gap 5001 exceeds the sweep interval 5000."},
      {100, 900000, 0, "Automatic sweep is disabled (sweep interval 0)."},
      {1, 20002, std::nullopt, "exceeds the default sweep interval 20000."},
      // A snapshot behind the oldest transaction (a torn header) is no gap at all.
      {500, 10, 100, "the gap 0 is within"},
  };
  for (const Case& c : cases) {
    HeaderFields h = Healthy();
    h.oldest_transaction = c.oldest_transaction;
    h.oldest_snapshot = c.oldest_snapshot;
    h.sweep_interval = c.interval;
    EXPECT_TRUE(Has(Verdict(h), c.expected)) << c.expected;
  }
  HeaderFields h = Healthy();
  h.oldest_active = 10;
  // The difference is exactly 2^32, which would print as 0 if cut to 32 bits.
  h.next_transaction = 0x1'0000'0000ULL + 10;  // 48-bit: no narrowing in the arithmetic
  EXPECT_EQ(Verdict(h)[0], "Next transaction - oldest active: 4294967296.");
  EXPECT_FALSE(Has(Verdict(h), "Warning"));
}

TEST(HeaderReportTest, WarningsAndAttributesInFirebirdsWords) {
  HeaderFields h = Healthy();
  h.force_write = false;
  h.no_reserve = true;
  h.encrypted = true;
  h.crypt_process = true;
  h.crypt_plugin = "DbCrypt";
  h.crypt_page = 77;
  h.shutdown = ShutdownMode::kMulti;
  h.backup = BackupMode::kMerge;
  h.replica = ReplicaMode::kReadOnly;
  // The whole list is compared, so order counts as well as wording. With force_write off its word
  // drops out, and page 77 is named in the verdict, not here.
  EXPECT_EQ(AttributeWords(h), (std::vector<std::string>{"no reserve", "encrypted", "crypt process",
                                                         "plugin DbCrypt", "multi-user maintenance",
                                                         "backup merge", "read-only replica"}));
  const std::vector<std::string> v = Verdict(h);
  EXPECT_TRUE(Has(v, "forced writes are off"));
  EXPECT_TRUE(Has(v, "merged back"));
  EXPECT_TRUE(Has(v, "shut down (multi-user maintenance)"));
  EXPECT_TRUE(Has(v, "encryption is in progress, at page 77"));

  h.backup = BackupMode::kUnknown;
  // An unrecognised state keeps its raw value for the report: 0xC00 prints in decimal as 3072.
  h.backup_raw = 0xC00;
  EXPECT_TRUE(Has(AttributeWords(h), "wrong backup state 3072"));
}

TEST(HeaderReportTest, ImplementationGuidsAndDates) {
  HeaderFields h = Healthy();
  EXPECT_EQ(ImplementationText(h), "HW=AMD/Intel/x64 little-endian OS=Linux CC=gcc");
  h.cpu_os_cc_compat = std::array<uint8_t, 4>{3, 5, 200, 1};
  EXPECT_EQ(ImplementationText(h), "HW=PowerPC big-endian OS=AIX CC=** Unknown **");

  // Bytes of a real Firebird 3 backup GUID, printed by its fbstat as below.
  const Guid guid = {0xd7, 0xad, 0xc7, 0x39, 0x82, 0x69, 0x9f, 0x4a,
                     0x9d, 0xed, 0x4d, 0x52, 0x0d, 0x0d, 0xef, 0x3d};
  // Firebird 3's form swaps the bytes of every pair, all the way to the end: d7 ad c7 39 prints as
  // ADD739C7, and the closing ef 3d as 3DEF.
  EXPECT_EQ(GuidText(guid, h), "{ADD739C7-6982-4A9F-ED9D-524D0D0D3DEF}");
  // Firebird 4 on: Data1, Data2, Data3 little-endian, then the bytes as stored.
  HeaderFields four = Healthy();
  // Only the layout changes while ods_pattern stays 0x800C, so it is the layout that selects the
  // GUID form. The first four bytes now swap as one number, 39C7ADD7, and 9d ed stays 9DED.
  four.layout = &ods::HeaderLayoutFor(0x800D);
  EXPECT_EQ(GuidText(guid, four), "{39C7ADD7-6982-4A9F-9DED-4D520D0DEF3D}");

  EXPECT_EQ(CreationDateText(h.creation_date), "Dec 15, 2026 15:50:04");
  EXPECT_EQ(CreationDateIso(h.creation_date), "2026-12-15T15:50:04");
  const HeaderTimestamp first = DecodeTimestamp(0, 0);  // the epoch of the day count
  EXPECT_EQ(CreationDateIso(first), "1858-11-17T00:00:00");
  EXPECT_EQ(CreationDateIso(DecodeTimestamp(-700000, 0)), "");  // before year 1
}

// The JSON object read back by Python's parser: exactly the documented fields, numbers exact.
TEST(HeaderReportTest, JsonObjectHasExactlyTheDocumentedFields) {
  HeaderFields h = Healthy();
  h.next_transaction = 0xABCD'0000'0001ULL;
  h.encrypted = true;
  h.crypt_plugin = "Plug\"in";
  h.crypt_key = "Key1";
  h.crypt_page = 5;
  h.continuation_files = {"/db/b.fdb", "/db/c.fdb"};
  HeaderFields bad_date = Healthy();
  bad_date.creation_date = DecodeTimestamp(0x7FFFFFFF, 0);
  bad_date.damage.push_back({HeaderDamage::kCreationDateOutOfRange, 44});

  testing::TempDir dir;
  const std::string file = dir.File("header.json");
  testing::WriteFile(file, "{\"header\": " + RenderHeaderJson(h, "") +
                               ", \"bad\": " + RenderHeaderJson(bad_date, "") + "}\n");
  const testing::ReadBack back = testing::ReadBackFile("json", file);
  ASSERT_TRUE(back.ok) << back.output;
  const char* const kFields[] = {"flags",
                                 "generation",
                                 "system_change_number",
                                 "page_size",
                                 "ods_version",
                                 "oldest_transaction",
                                 "oldest_active",
                                 "oldest_snapshot",
                                 "next_transaction",
                                 "sequence_number",
                                 "next_attachment_id",
                                 "implementation",
                                 "shadow_count",
                                 "page_buffers",
                                 "next_header_page",
                                 "database_dialect",
                                 "creation_date",
                                 "attributes",
                                 "sweep_interval",
                                 "files",
                                 "encryption",
                                 "verdict"};
  size_t header_leaves = 0;
  for (const std::string& line : back.lines) {
    if (line.rfind("header.", 0) != 0) continue;
    ++header_leaves;
    // "header." is 7 characters; the key runs from there to the next dot or tab. So
    // header.encryption.plugin is checked as encryption, and header.files.1 as files.
    const std::string key = line.substr(7, line.find_first_of(".\t", 7) - 7);
    EXPECT_TRUE(std::find(std::begin(kFields), std::end(kFields), key) != std::end(kFields)) << key;
  }
  EXPECT_GT(header_leaves, std::size(kFields));
  EXPECT_EQ(back["header.ods_version"], "str:\"12.0\"");
  EXPECT_EQ(back["header.next_transaction"], "int:" + std::to_string(0xABCD'0000'0001ULL));
  EXPECT_EQ(back["header.creation_date"], "str:\"2026-12-15T15:50:04\"");
  // An interval absent from the header is null, distinct from a stored 0, which means disabled.
  EXPECT_EQ(back["header.sweep_interval"], "NoneType:null");
  EXPECT_EQ(back["header.files.1"], "str:\"/db/c.fdb\"");
  EXPECT_EQ(back["header.attributes.0"], "str:\"force write\"");
  EXPECT_EQ(back["header.encryption.plugin"], "str:\"Plug\\\"in\"");
  EXPECT_EQ(back["header.encryption.key_name"], "str:\"Key1\"");
  EXPECT_EQ(back["header.encryption.key_hash"], "NoneType:null");
  EXPECT_EQ(back["header.encryption.progress_page"], "int:5");
  EXPECT_EQ(back["bad.creation_date"], "NoneType:null");
  // Without encryption the whole group is a single null; an encrypted header gives an object in
  // which unset members, such as key_hash above, are null one by one.
  EXPECT_EQ(back["bad.encryption"], "NoneType:null");
  EXPECT_TRUE(Has(back.lines, "bad.verdict.") && Has(back.lines, "creation date is out of range"));
}

TEST(HeaderReportTest, TextReportHasVerdictFirstAndEveryGroup) {
  HeaderFields h = Healthy();
  h.sweep_interval = 0;
  h.backup_guid = Guid{};
  h.clumplet_order = {7, 4};  // printed in the page's order, as Firebird does
  const std::string text = RenderHeaderText("/db/a.fdb", h);
  // rfind from position 0 can match only at the very start, so this is a prefix test: nothing may
  // precede the database line.
  EXPECT_EQ(text.rfind("Database \"/db/a.fdb\"\n\nVerdict:\n", 0), 0u) << text;
  for (const char* part :
       {"\nFile:\n", "\nTransactions:\n", "\nAttributes:\n", "\nVariable header data:\n",
        "    Sweep interval           0\n", "    Creation date            Dec 15, 2026 15:50:04\n",
        "    Attributes               force write\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_LT(text.find("disabled"), text.find("\nFile:\n"));
  // The verdict writes "sweep interval" in lower case, so the capitalised search lands on the data
  // row. The two rows compared here take their order from clumplet_order.
  EXPECT_LT(text.find("Database backup GUID"), text.find("Sweep interval"));
}

}  // namespace
}  // namespace pagelore
