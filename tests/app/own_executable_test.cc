// Finding the program's own file from argv[0], PATH and the current folder, as on a Unix
// without /proc: `pagelore` looks for `pagelore-window` beside what this finds.
#include "app/own_executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/fixtures/database_builder.h"

namespace pagelore {
namespace {

using testing::TempDir;
using testing::WriteFile;

void Program(const std::string& path, mode_t mode) {
  WriteFile(path, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(OwnExecutableTest, FoundAsTheShellWouldHaveRunIt) {
  TempDir temp;
  // The expected paths are real ones: the temporary folder may itself lie behind a link.
  const std::string root = std::filesystem::canonical(temp.path()).string();
  for (const char* dir : {"bin", "work", "other", "real", "links", "dirbin/pagelore"}) {
    std::filesystem::create_directories(root + "/" + dir);
  }
  Program(root + "/bin/pagelore", 0755);
  Program(root + "/work/pagelore", 0755);
  Program(root + "/other/pagelore", 0644);  // not executable
  Program(root + "/real/pagelore", 0755);
  ASSERT_EQ(::symlink("../real/pagelore", (root + "/links/pagelore").c_str()), 0);
  const std::string work = root + "/work";

  struct Case {
    const char* what;
    std::string argv0;
    std::optional<std::string> path;
    std::string current_dir;
    std::string expected;  // empty: not found
  };
  const Case kCases[] = {
      {"absolute", root + "/bin/pagelore", "/nowhere", "/", root + "/bin/pagelore"},
      {"relative with a slash", "../bin/pagelore", "/nowhere", work, root + "/bin/pagelore"},
      {"through a link", root + "/links/pagelore", "", "/", root + "/real/pagelore"},
      // The fault this mends: a bare name was taken as a file of the current folder.
      {"bare name: PATH, not the current folder", "pagelore", "/nowhere:" + root + "/bin", work,
       root + "/bin/pagelore"},
      {"not executable, a folder: passed over", "pagelore",
       root + "/other:" + root + "/dirbin:" + root + "/bin", "/", root + "/bin/pagelore"},
      {"PATH entry that is a link", "pagelore", root + "/links", "/", root + "/real/pagelore"},
      {"empty PATH entry: the current folder", "pagelore", "/nowhere::" + root + "/bin", work,
       root + "/work/pagelore"},
      {"relative PATH entry", "pagelore", "../bin", work, root + "/bin/pagelore"},
      {"nowhere on PATH", "pagelore", "/nowhere:" + root + "/other", work, ""},
      {"relative, current folder unknown", "../bin/pagelore", "", "", ""},
      {"missing", root + "/bin/gone", "", "/", ""},
      {"no argv[0]", "", root + "/bin", "/", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExecutableFromArgv0(c.argv0, c.path, c.current_dir), c.expected);
  }

  // With PATH unset, the system's default search path, as a shell has it.
  char shell[PATH_MAX];
  ASSERT_NE(::realpath("/bin/sh", shell), nullptr);
  EXPECT_EQ(ExecutableFromArgv0("sh", std::nullopt, work), shell);
}

TEST(OwnExecutableTest, TheRunningProgramIsFound) {
  if (!std::filesystem::exists("/proc/self/exe")) GTEST_SKIP() << "no /proc on this system";
  const std::string own = OwnExecutable("no-such-name");
  EXPECT_EQ(own, std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace pagelore
