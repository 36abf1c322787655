// Runs hostile cases out of the test's own process: a crash, a hang or a lost privilege in one
// case must fail that case, not take the whole test program with it.
#ifndef PAGELORE_TESTS_HARDENING_ISOLATION_H_
#define PAGELORE_TESTS_HARDENING_ISOLATION_H_

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace pagelore::testing {

// Who a child process runs as.
enum class Identity {
  kSelf,
  kUnprivileged,  // uid and gid 65534 (nobody), no supplementary groups
};

// True when this process can start children as kUnprivileged (it is root and may change its
// ids, or it is not root to begin with); otherwise `why` says why not.
bool CanRunUnprivileged(std::string* why);

// What a child did. `finished` is false when it was killed for running past its time.
struct ChildOutcome {
  bool finished = false;
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  std::string output;    // what `body` returned, or standard output of a program
  std::string error;     // standard error of a program
  // The outcome in words, for failure messages.
  std::string Describe() const;
};

// Runs `body` in a forked child and returns what it returned, or how the child died.
ChildOutcome RunIsolated(const std::function<std::string()>& body, double timeout_seconds,
                         Identity identity = Identity::kSelf);

struct ProgramOptions {
  Identity identity = Identity::kSelf;
  std::string working_dir;             // empty: the test's own
  std::vector<std::string> unset_env;  // names removed from the environment
  std::vector<std::string> set_env;    // "NAME=value" added to it
};

// Exit status of a child whose program could not be started (or could not drop root).
constexpr int kCannotExec = 127;
constexpr int kCannotDropRoot = 126;

// Runs the program argv[0] (a path, not looked up) with standard input from /dev/null,
// capturing standard output and standard error.
ChildOutcome RunProgram(const std::vector<std::string>& argv, double timeout_seconds,
                        const ProgramOptions& options = ProgramOptions());

// What a run may not change about a file: its bytes and its times of change.
struct FileSnapshot {
  bool exists = false;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::string bytes;  // empty for files over kMaxSnapshotBytes (a sparse giant, say)

  static constexpr off_t kMaxSnapshotBytes = off_t{64} << 20;
  static FileSnapshot Take(const std::string& path);
  // Empty when equal, else what differs.
  std::string Diff(const FileSnapshot& before) const;
};

}  // namespace pagelore::testing

#endif  // PAGELORE_TESTS_HARDENING_ISOLATION_H_
