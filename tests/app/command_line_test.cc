// The unattended run and the command-line texts, through the real executable with no display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "census/ods.h"
#include "stats/statistics_table.h"
#include "tests/app/run_pagelore.h"
#include "tests/fixtures/database_builder.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::kPagelore;
using testing::Pagelore;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

RunOptions InDir(const std::string& dir) {
  RunOptions options;
  options.working_dir = dir;
  return options;
}

// Caps the size of a file the run may write; cases that need no cap pass -1.
RunOptions FileSizeLimit(long bytes) {
  RunOptions options;
  options.file_size_limit = bytes;
  return options;
}

RunOptions StderrOnTerminal() {
  RunOptions options;
  options.stderr_on_terminal = true;
  return options;
}

// 64 pages of 4096 bytes: one or more of every kind but the write-ahead log, 25 free.
DatabaseBuilder SoundDatabase() {
  // Pages 0 and 1 are left as the builder makes them, which the expected table counts as the
  // header and the inventory page. Pages 4 to 19 give 16 record pages, 21 to 36 give 16 index
  // pages, and 39 to 63 the 25 free ones.
  DatabaseBuilder db(4096, 64);
  db.Type(2, 3).Type(3, 4).Types(4, 19, 5).Type(20, 6).Types(21, 36, 7).Type(37, 8).Type(38, 9);
  db.FreeRange(39, 63);
  return db;
}

// Each percentage is rounded by itself, so the rows need not add up to 100: 1 of 64 pages is 1.56,
// shown as 2. Megabytes follow from the page size: 25 * 4096 / 1048576 is 0.098, shown as 0.10. A
// change to SoundDatabase has to be worked through here.
constexpr char kSoundTable[] =
    "Pages\t\tCount\t%\tmb\r\n"
    "Summary, Total pages\t\t64\t100\t     0.25\r\n"
    "\tHeader\t1\t2\t     0.00\r\n"
    "\tWrite Ahead Log\t0\t0\t     0.00\r\n"
    "\tGenerator Pages\t1\t2\t     0.00\r\n"
    "\tUnused (free)\t25\t39\t     0.10\r\n"
    "\tBad Pages\t0\t0\t     0.00\r\n"
    "\tPage Inventory Pages\t1\t2\t     0.00\r\n"
    "\tTransaction Inventory Pages\t1\t2\t     0.00\r\n"
    "\tPointer Pages\t1\t2\t     0.00\r\n"
    "\tRecord Pages\t16\t25\t     0.06\r\n"
    "\tIndex Root Pages\t1\t2\t     0.00\r\n"
    "\tIndex Pages\t16\t25\t     0.06\r\n"
    "\tBlob Pages\t1\t2\t     0.00\r\n";

// The table as created: every count 0.
std::string ZeroTable() {
  // Uses the program's own renderer, so a comparison with it proves that zeros were written, not
  // that the layout is right; kSoundTable pins the layout.
  return RenderTableText(StatisticsTable{}, "\t", kInitialColumnOrder, 0, '.');
}

TEST(CommandLineTest, HelpAndVersionPrintToStandardOutput) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const RunResult r = Pagelore({flag});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // rfind from position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(r.out.rfind("Usage: pagelore [DBFILE OUTPUTFILE]\n", 0), 0u) << r.out;
    // The codes the other tests rely on: 0 for a finished run, 1 when the database or the window
    // cannot be opened, 2 when the output cannot be created.
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  "}) {
      EXPECT_NE(r.out.find(code), std::string::npos) << "exit code line " << code;
    }
  }
  const RunResult version = Pagelore({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "Pagelore 1.3.0.15\n");
  EXPECT_EQ(version.err, "");
}

// The message of a `pagelore` that has no window program beside it.
std::string NoWindowMessage(const std::string& folder) {
  // `folder` comes without a trailing slash, since one is added here.
  return "pagelore: cannot start \"" + folder + "/pagelore-window\" (the window and the page " +
         "map): No such file or directory\n";
}

TEST(CommandLineTest, OtherArgumentCountsOpenTheWindowAndScanNothing) {
  TempDir dir;
#if !PAGELORE_WINDOW_BUILT
  // Built without the window: asking for it says what is missing, and scans nothing.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {dir.File("db.fdb")}, {dir.File("db.fdb"), dir.File("out.txt"), "extra"}}) {
    const RunResult r = Pagelore(arguments);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, NoWindowMessage(kPagelore.substr(0, kPagelore.rfind('/'))));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
  }
  // GTEST_SKIP returns from the test, so nothing below runs in a build without the window.
  GTEST_SKIP() << "built without the window";
#endif
  SoundDatabase().Write(dir.File("db.fdb"));
  const std::vector<std::vector<std::string>> kCases = {
      {dir.File("db.fdb")},
      {dir.File("db.fdb"), dir.File("out.txt"), "extra"},
  };
  for (const auto& arguments : kCases) {
    SCOPED_TRACE(arguments.size());
    RunOptions options;
    // Qt's offscreen platform lets the window open where there is no display.
    options.env = {"QT_QPA_PLATFORM=offscreen"};
    options.timeout_seconds = 1.5;
    // The usage box, then the window: both wait for the user.
    const RunResult r = testing::Run(kPagelore, arguments, options);
    // Being stopped by the timeout is the success here: a run that scanned and finished, or failed
    // to start, would have ended by itself.
    EXPECT_TRUE(r.timed_out) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
    EXPECT_EQ(r.out, "");
  }
}

// Unlike the test above, this one sets no offscreen platform. The message must point to the form
// that needs no window.
TEST(CommandLineTest, WithoutADisplayTheWindowIsRefusedClearly) {
  if (!PAGELORE_WINDOW_BUILT) GTEST_SKIP() << "built without the window";
  const RunResult r = Pagelore({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("pagelore: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("pagelore DBFILE OUTPUTFILE"), std::string::npos) << r.err;
}

TEST(CommandLineTest, SoundDatabaseGivesTheTableAndNothingElse) {
  TempDir dir;
  SoundDatabase().Write(dir.File("db.fdb"));
  const RunResult r = Pagelore({dir.File("db.fdb"), dir.File("out.txt")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");  // not a terminal: no progress line
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir.File("out.txt")), kSoundTable);
}

TEST(CommandLineTest, QuotedPathsWithBlanks) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("out dir"));
  SoundDatabase().Write(dir.File("my db.fdb"));
  // The shell splits the line as a user would type it.
  const RunResult r = testing::Run(
      "/bin/sh", {"-c", "LC_ALL=C '" + kPagelore + "' \"my db.fdb\" \"out dir/my out.txt\""},
      InDir(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("out dir/my out.txt")), kSoundTable);
}

TEST(CommandLineTest, UnreadableDatabasesStillWriteTheTable) {
  TempDir dir;
  // The header claims 512 while the pages are written with 1024, so the stored value is what gets
  // refused.
  DatabaseBuilder(1024, 4).StoredPageSize(512).Write(dir.File("small.fdb"));
  DatabaseBuilder(1024, 4).Type(0, 5).Write(dir.File("data.fdb"));
  struct Case {
    const char* database;
    std::string message;
  };
  const Case kCases[] = {
      {"missing.fdb", "pagelore: Cannot open file \"" + dir.File("missing.fdb") +
                          "\". No such file or directory.\n"},
      {"small.fdb",
       "pagelore: Maybe not a database, or corrupted database. Page size is invalid (512)\n"},
      // Its page size passes by chance: its first page is still no header page.
      {"data.fdb",
       "pagelore: Maybe not a database, or corrupted database. The file starts with page type 5 "
       "(data page), where every database starts with its header page (type 1)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.database);
    // Relative names: the message gives the absolute path.
    const RunResult r = Pagelore({c.database, "out.txt"}, InDir(dir.path()));
    // The run fails with 1, yet the output is still written, as a table of zeros.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(ReadFile(dir.File("out.txt")), ZeroTable());
  }
}

TEST(CommandLineTest, BadPagesAreAResultNotAFailure) {
  TempDir dir;
  // Page 5 is one of the 16 record pages; type 200 turns it into the single bad page, 1 of 64 or 2
  // percent.
  SoundDatabase().Type(5, 200).Write(dir.File("db.fdb"));
  const RunResult r = Pagelore({dir.File("db.fdb"), dir.File("out.txt")});
  // The scan itself succeeded, so the code is 0 and the warning on standard error is the sign of
  // damage.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "pagelore: Database is corrupted and need emergency repair - try to use gfix. If gfix "
            "will not help, ask for Vorlane Database Repair Tools or Services at "
            "www.vorlane.example .\n");
  EXPECT_NE(ReadFile(dir.File("out.txt")).find("\tBad Pages\t1\t2\t     0.00\r\n"),
            std::string::npos);
}

TEST(CommandLineTest, DamagedPagesIncludeTheTablesChains) {
  // Firebird 3: pointer page 2 of table 200 lists data page 3, which names table 201.
  DatabaseBuilder db(4096, 6, 0x800C, 0);
  // Every page carries its own number; one byte is enough for 0 to 5. The report must count one
  // suspect page in all, so the rest of the file has to look sound.
  for (uint32_t p = 0; p < 6; ++p) db.Byte(p, ods::kPageNumberOffset, static_cast<uint8_t>(p));
  // The inventory page has bits for many more pages than the file has; those from 6 on are marked
  // free.
  db.FreeRange(6, db.PagesPerInventoryPage() - 1);
  db.Type(2, ods::kPointerPage)
      .Byte(2, ods::kPpgRelationOffset, 200)
      .Byte(2, ods::kPpgCountOffset, 1)
      .Byte(2, ods::kPpgPagesOffset, 3);
  // Page 3 is the only mismatch: pages 4 and 5 are data pages that no pointer page lists.
  db.Type(3, ods::kDataPage).Byte(3, ods::kDpgRelationOffset, 201).Types(4, 5, ods::kDataPage);
  TempDir dir;
  db.Write(dir.File("db.fdb"));
  const RunResult text = Pagelore({"--problems", dir.File("db.fdb"), dir.File("out.txt")});
  EXPECT_EQ(text.exit_code, 0);
  const std::string listed = ReadFile(dir.File("out.txt"));
  // The page listed is 3, the data page, not pointer page 2 that refers to it. It is suspect
  // rather than bad, since its type is valid and only the comparison of the two pages shows the
  // mismatch.
  EXPECT_NE(listed.find("Damaged pages: 0 bad pages, 1 suspect page\r\n\r\n"
                        "pointer_relation_mismatch: 1 page. A pointer page lists a data page of "
                        "another table.\r\n  3\r\n"),
            std::string::npos)
      << listed;
  const RunResult json =
      Pagelore({"--format=json", "--problems", dir.File("db.fdb"), dir.File("out.json")});
  EXPECT_EQ(json.exit_code, 0);
  const std::string report = ReadFile(dir.File("out.json"));
  EXPECT_NE(report.find("\"reason\": \"pointer_relation_mismatch\""), std::string::npos) << report;
  EXPECT_NE(report.find("pointer page 2 of table 200 lists it, but it belongs to table 201."),
            std::string::npos);
  EXPECT_NE(report.find("\"pointer_relation_mismatch\": 1"), std::string::npos);
}

TEST(CommandLineTest, UnwritableOutputLeavesTheEarlierFileIntact) {
  TempDir dir;
  SoundDatabase().Write(dir.File("db.fdb"));
  WriteFile(dir.File("out.txt"), "earlier output");
  struct Case {
    const char* what;
    std::string output;
    long file_size_limit;
    std::string reason;
  };
  const Case kCases[] = {
      {"missing directory", dir.File("nowhere/out.txt"), -1, "No such file or directory"},
      // Fails half way through the write, as a full disk would, whoever runs the test.
      {"write fails", dir.File("out.txt"), 100, "File too large"},
      {"a directory", dir.path(), -1, "Is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The table is longer than 100 bytes, so under that limit the write starts and then breaks
    // off.
    const RunResult r = Pagelore({dir.File("db.fdb"), c.output}, FileSizeLimit(c.file_size_limit));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pagelore: Cannot create file \"" + c.output + "\". " + c.reason + ".\n");
    // Checked in each case, including those that name another output.
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "earlier output");
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"db.fdb", "out.txt"}));
  }
}

TEST(CommandLineTest, TheDatabaseIsNeverTheOutput) {
  TempDir dir;
  SoundDatabase().Write(dir.File("db.fdb"));
  const std::string before = ReadFile(dir.File("db.fdb"));
  // A hard link is a second name for the same file, which comparing resolved paths would not
  // reveal.
  ASSERT_EQ(::link(dir.File("db.fdb").c_str(), dir.File("hard.fdb").c_str()), 0);
  ASSERT_EQ(::symlink("db.fdb", dir.File("soft.fdb").c_str()), 0);
  const char* kOutputs[] = {"db.fdb", "./db.fdb", "hard.fdb", "soft.fdb"};
  for (const char* output : kOutputs) {
    SCOPED_TRACE(output);
    const RunResult r = Pagelore({"db.fdb", output}, InDir(dir.path()));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Cannot create file \"" + dir.File("")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("It is the database file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.File("db.fdb")), before);
  }
  // A missing database named twice is refused too: the run would create a file by its name.
  const RunResult r = Pagelore({"gone.fdb", "./gone.fdb"}, InDir(dir.path()));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("gone.fdb")));
}

TEST(CommandLineTest, OutputReplacesFilesAndFollowsLinks) {
  TempDir dir;
  SoundDatabase().Write(dir.File("db.fdb"));
  // Longer than the table, so that a write over the old content without cutting it off would leave
  // a tail and fail the comparison.
  WriteFile(dir.File("kept.txt"),
            "earlier output, longer than the table will ever be............"
            "................................................................"
            "................................................................"
            "................................................................"
            "................................................................"
            "................................................................"
            "................................................................"
            "................................................................");
  // A mode that differs from the usual 0644, to show that replacing the content keeps the file's
  // permissions.
  ASSERT_EQ(::chmod(dir.File("kept.txt").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("kept.txt", dir.File("link.txt").c_str()), 0);

  const RunResult r = Pagelore({dir.File("db.fdb"), dir.File("link.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("kept.txt")), kSoundTable);
  // The link must survive: putting a new file in place of link.txt itself would leave kept.txt
  // with its old content.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  struct stat st;
  ASSERT_EQ(::stat(dir.File("kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Standard output is no file to replace: the table goes down the pipe.
  const RunResult piped = Pagelore({dir.File("db.fdb"), "/dev/stdout"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, kSoundTable);
}

TEST(CommandLineTest, ProgressLineOnlyOnATerminalAndErasedAtTheEnd) {
  TempDir dir;
  SoundDatabase().Write(dir.File("db.fdb"));
  const RunResult r = Pagelore({dir.File("db.fdb"), dir.File("out.txt")}, StderrOnTerminal());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err.rfind("\rpagelore: 0%", 0), 0u) << r.err;
  // Erased: blanks over it, the cursor back at the start of the line, no line left behind.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\r');
  // The line is rewritten in place with carriage returns, so a line feed would mean that a
  // progress line stayed on the screen.
  EXPECT_EQ(r.err.find('\n'), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("out.txt")), kSoundTable);
}

#ifndef _WIN32
TEST(CommandLineTest, RunWithoutAWindowLoadsNoQtAndHandsTheRestOn) {
  // Whatever the window needs is in pagelore-window beside the program; a run without a window
  // must not even load Qt's libraries.
  TempDir dir;
  SoundDatabase().Write(dir.File("db.fdb"));
  // The NEEDED entries that readelf -d prints name the shared libraries the program is linked to.
  // Started through env, a missing readelf gives a non-zero exit code and the test is skipped.
  const RunResult needed = testing::Run("/usr/bin/env", {"readelf", "-d", kPagelore});
  if (needed.exit_code != 0) GTEST_SKIP() << "readelf is not available";
  // Guards the next check, which would also pass on empty output.
  EXPECT_NE(needed.out.find("NEEDED"), std::string::npos) << needed.out;
  EXPECT_EQ(needed.out.find("Qt"), std::string::npos) << needed.out;

  // Without pagelore-window beside it, asking for the window or a map says what is missing.
  const std::string alone = dir.File("pagelore");
  // The copy stands alone in the temporary folder, so nothing from the build folder can be found
  // beside it.
  std::filesystem::copy_file(kPagelore, alone);
  std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
  // No arguments ask for the window, --map for a picture of the pages; both need the window
  // program, so both fail the same way.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--map=" + dir.File("m.png"), dir.File("db.fdb"), "-"}}) {
    const RunResult r = testing::Run(alone, arguments);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(r.err, NoWindowMessage(dir.path()));
  }
  // The run without a window needs nothing beside it.
  const RunResult r = testing::Run(alone, {dir.File("db.fdb"), "-"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, kSoundTable);

  // Started by its bare name through PATH, from another folder, by a link: the window program
  // is the one beside the real file.
  std::filesystem::create_directory(dir.File("links"));
  // The links folder holds only the link, so a search beside the link instead of beside the file
  // it points to would find no window program.
  ASSERT_EQ(::symlink(alone.c_str(), dir.File("links/pagelore").c_str()), 0);
  // A small script takes the place of the window program: it prints a word and its arguments,
  // which shows both that it was started and what it was given.
  WriteFile(dir.File("pagelore-window"), "#!/bin/sh\necho window \"$@\"\n");
  std::filesystem::permissions(dir.File("pagelore-window"), std::filesystem::perms::owner_all);
  RunOptions through_path = InDir(dir.File("links"));
  // With the links folder alone in PATH, env can find no other pagelore; the script needs no PATH,
  // as echo is built into the shell.
  through_path.env = {"PATH=" + dir.File("links")};
  const RunResult handed = testing::Run("/usr/bin/env", {"pagelore", "db.fdb"}, through_path);
  EXPECT_EQ(handed.exit_code, 0) << handed.Describe();
  // The name is handed on as typed, and the run does not fail although the links folder has no
  // db.fdb.
  EXPECT_EQ(handed.out, "window db.fdb\n");
}
#endif

}  // namespace
}  // namespace pagelore
