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

// Runs a program with standard input from /dev/null, capturing its output. `unset_env` names
// variables removed from its environment.
ChildOutcome RunProgram(const std::vector<std::string>& argv, double timeout_seconds,
                        Identity identity = Identity::kSelf,
                        const std::vector<std::string>& unset_env = {});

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
