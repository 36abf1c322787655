/*
 * Sets up child processes with a time limit and, where a case asks for it, without root's rights,
 * and records a file's state to show whether a run changed it. RunAs hooks DropRoot into the
 * child, so the test process keeps its own identity, and CanRunUnprivileged tries that out
 * beforehand. Take is called before and after a run, and Diff names what differs.
 */
#include "tests/hardening/isolation.h"

#include <grp.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pagelore::testing {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
bool DropRoot() {
  if (::geteuid() != 0) return true;  // already unprivileged
  // The user id goes last: once uid 0 is given up, the process may no longer change its groups.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

}  // namespace

RunOptions RunAs(Identity identity, double timeout_seconds) {
  RunOptions options = TimeLimit(timeout_seconds);
  if (identity == Identity::kUnprivileged) options.in_child = DropRoot;
  return options;
}

bool CanRunUnprivileged(std::string* why) {
  if (::geteuid() != 0) return true;
  const RunResult probe =
      RunFunction([] { return std::string("ok"); }, RunAs(Identity::kUnprivileged, 10));
  if (!probe.timed_out && probe.exit_code == 0 && probe.out == "ok") return true;
  if (why != nullptr) *why = "running as root and cannot switch to uid 65534: " + probe.Describe();
  return false;
}

FileSnapshot FileSnapshot::Take(const std::string& path) {
  FileSnapshot snapshot;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return snapshot;
  snapshot.exists = true;
  snapshot.size = st.st_size;
  snapshot.modified = st.st_mtim;
  snapshot.changed = st.st_ctim;
  // Only regular files are read, since a FIFO could block and /dev/zero never ends. A file that
  // cannot be opened leaves bytes empty.
  if (S_ISREG(st.st_mode) && st.st_size <= kMaxSnapshotBytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    snapshot.bytes = bytes.str();
  }
  return snapshot;
}

// Called on the later snapshot with the earlier one as argument; an empty result means no
// difference. Access time is not compared, as reading alone can move it.
std::string FileSnapshot::Diff(const FileSnapshot& before) const {
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  std::string diff;
  if (exists != before.exists) diff += exists ? "created; " : "removed; ";
  if (size != before.size) diff += "size changed; ";
  if (!same(modified, before.modified)) diff += "modification time changed; ";
  if (!same(changed, before.changed)) diff += "status change time changed; ";
  if (bytes != before.bytes) diff += "bytes changed; ";
  return diff;
}

}  // namespace pagelore::testing
