#include "tests/hardening/isolation.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

namespace pagelore::testing {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
bool DropRoot() {
  if (::geteuid() != 0) return true;  // already unprivileged
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

using Clock = std::chrono::steady_clock;

// Reads the pipes until both close or the deadline passes; false on timeout.
bool Drain(int out_fd, int err_fd, std::string* out, std::string* err, Clock::time_point deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = err_fd >= 0 ? 2 : 1;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, err_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

// Waits for the child until the deadline (at once when its pipes already timed out), then
// kills it.
void Reap(pid_t pid, bool drained, Clock::time_point deadline, ChildOutcome* outcome) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return;
    if (!drained || Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      outcome->finished = false;
      return;
    }
    ::usleep(2000);
  }
  outcome->finished = true;
  if (WIFEXITED(status)) outcome->exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome->signal = WTERMSIG(status);
}

Clock::time_point DeadlineAfter(double seconds) {
  return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

bool CanRunUnprivileged(std::string* why) {
  if (::geteuid() != 0) return true;
  const ChildOutcome probe =
      RunIsolated([] { return std::string("ok"); }, 10, Identity::kUnprivileged);
  if (probe.finished && probe.exit_status == 0 && probe.output == "ok") return true;
  if (why != nullptr) *why = "running as root and cannot switch to uid 65534: " + probe.Describe();
  return false;
}

std::string ChildOutcome::Describe() const {
  std::ostringstream text;
  if (!finished) {
    text << "killed after its time ran out";
  } else if (signal != 0) {
    text << "died of signal " << signal << " (" << ::strsignal(signal) << ")";
  } else {
    text << "exited with status " << exit_status;
  }
  if (!output.empty()) text << "; output: " << output;
  if (!error.empty()) text << "; standard error: " << error;
  return text.str();
}

ChildOutcome RunIsolated(const std::function<std::string()>& body, double timeout_seconds,
                         Identity identity) {
  ChildOutcome outcome;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.output = "pipe failed";
    return outcome;
  }
  const auto deadline = DeadlineAfter(timeout_seconds);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (identity == Identity::kUnprivileged && !DropRoot()) ::_exit(kCannotDropRoot);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      result = "uncaught exception";
    }
    WriteAll(pipe_fds[1], result);
    ::_exit(0);  // no destructors or exit handlers of the parent's state
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    outcome.output = "fork failed";
    return outcome;
  }
  std::string unused;
  const bool drained = Drain(pipe_fds[0], -1, &outcome.output, &unused, deadline);
  ::close(pipe_fds[0]);
  Reap(pid, drained, deadline, &outcome);
  return outcome;
}

ChildOutcome RunProgram(const std::vector<std::string>& argv, double timeout_seconds,
                        const ProgramOptions& options) {
  ChildOutcome outcome;
  int out_fds[2], err_fds[2];
  if (::pipe2(out_fds, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(err_fds, O_CLOEXEC) != 0) {
    ::close(out_fds[0]);
    ::close(out_fds[1]);
    return outcome;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto deadline = DeadlineAfter(timeout_seconds);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(out_fds[1], STDOUT_FILENO);
    ::dup2(err_fds[1], STDERR_FILENO);
    if (options.identity == Identity::kUnprivileged && !DropRoot()) ::_exit(kCannotDropRoot);
    for (const std::string& name : options.unset_env) ::unsetenv(name.c_str());
    for (const std::string& assignment : options.set_env) {
      const size_t equals = assignment.find('=');
      ::setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
    }
    if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) {
      WriteAll(STDERR_FILENO, "cannot enter " + options.working_dir);
      ::_exit(kCannotExec);
    }
    ::execv(args[0], args.data());
    const std::string message = std::string("cannot run ") + args[0] + ": " + std::strerror(errno);
    WriteAll(STDERR_FILENO, message);
    ::_exit(kCannotExec);
  }
  ::close(out_fds[1]);
  ::close(err_fds[1]);
  bool drained = false;
  if (pid > 0) drained = Drain(out_fds[0], err_fds[0], &outcome.output, &outcome.error, deadline);
  ::close(out_fds[0]);
  ::close(err_fds[0]);
  if (pid > 0) Reap(pid, drained, deadline, &outcome);
  return outcome;
}

FileSnapshot FileSnapshot::Take(const std::string& path) {
  FileSnapshot snapshot;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return snapshot;
  snapshot.exists = true;
  snapshot.size = st.st_size;
  snapshot.modified = st.st_mtim;
  snapshot.changed = st.st_ctim;
  if (S_ISREG(st.st_mode) && st.st_size <= kMaxSnapshotBytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    snapshot.bytes = bytes.str();
  }
  return snapshot;
}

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
