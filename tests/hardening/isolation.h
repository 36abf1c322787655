// What only the hostile cases need around a child process: running it as nobody, and checking
// that a run left a file exactly as it was.
#ifndef PAGELORE_TESTS_HARDENING_ISOLATION_H_
#define PAGELORE_TESTS_HARDENING_ISOLATION_H_

#include <sys/stat.h>

#include <string>

#include "tests/fixtures/subprocess.h"

namespace pagelore::testing {

// Who a child process runs as.
enum class Identity {
  kSelf,
  kUnprivileged,  // uid and gid 65534 (nobody), no supplementary groups
};

// Options for a child that runs as `identity` for at most `timeout_seconds`. A child that
// cannot drop root ends with kCannotSetUp.
RunOptions RunAs(Identity identity, double timeout_seconds);

// True when this process can start children as kUnprivileged (it is root and may change its
// ids, or it is not root to begin with); otherwise `why` says why not.
bool CanRunUnprivileged(std::string* why);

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
