/*
 * Runs a program as a child process and gathers its output, error text and exit code. Spawn sets
 * up the pipes, or a pseudo-terminal for standard error, then forks and prepares the child's
 * environment, folder, limits and streams before execv. Collect takes the resulting Child, reads
 * both streams, reaps the process and closes the descriptors. Run and StillRunningAfter join the
 * two and differ in the deadline they pass.
 */
#include "tests/app/run_pagelore.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace pagelore::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A stream descriptor of -1 means closed; poll ignores such an entry, so Collect can keep both in
// its array.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read ends in the parent
  int err = -1;
};

Child Spawn(const std::string& executable, const std::vector<std::string>& arguments,
            const RunOptions& options) {
  int out_pipe[2], err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string terminal;
  if (options.stderr_on_terminal) {
    err_pipe[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err_pipe[0] < 0 || ::grantpt(err_pipe[0]) != 0 || ::unlockpt(err_pipe[0]) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal = ::ptsname(err_pipe[0]);
  } else if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  std::vector<std::string> argv_text = {executable};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of argv_text, so that vector must be complete by now:
  // growing it later could move them.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    // Entries apply in order after the display variables are cleared, so a test can set DISPLAY
    // again and a later entry wins. "NAME=value" sets, "NAME=" sets an empty value, and a bare
    // "NAME" unsets.
    for (const std::string& e : options.env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) {
        ::unsetenv(e.c_str());
      } else {
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    // A failed chdir shows up as exit code 126, and a failed execv below as 127.
    if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(126);
    // Zero is a real limit; a negative value means none. The limit and the ignored signal both
    // survive execv.
    if (options.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // so a write past the limit fails with EFBIG instead
      const rlim_t limit = static_cast<rlim_t>(options.file_size_limit);
      const struct rlimit rl = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    if (options.stderr_on_terminal) {
      const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
      ::dup2(slave, 2);
    } else {
      ::dup2(err_pipe[1], 2);
    }
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  // A write end left open in the parent would keep read from ever reporting the end of the pipe.
  // With a terminal there is none to close.
  if (!options.stderr_on_terminal) ::close(err_pipe[1]);
  return Child{pid, out_pipe[0], err_pipe[0]};
}

// Reads both streams until the child ends or `deadline` passes; kills it then if `kill_late`.
void Collect(Child& child, Clock::time_point deadline, RunResult* result) {
  int status = 0;
  bool exited = false;
  while (true) {
    struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 20);
    if (ready > 0) {
      char buffer[4096];
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // At most 4096 bytes per stream are taken in a pass, turn by turn, so a child filling one
        // pipe is not left blocked while the other is read to its end.
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? result->out : result->err).append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // End of a pipe, or EIO once the pseudo-terminal's last user is gone.
          ::close(fds[i].fd);
          (i == 0 ? child.out : child.err) = -1;
        }
      }
    }
    if (!exited && ::waitpid(child.pid, &status, WNOHANG) == child.pid) exited = true;
    // After the exit, reading goes on until both streams have closed or a poll finds nothing for
    // 20 ms. A silent descendant holding a pipe open therefore cannot keep the loop going.
    if (exited && (child.out < 0 || ready == 0) && (child.err < 0 || ready == 0)) break;
    if (!exited && Clock::now() > deadline) {
      result->timed_out = true;
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      exited = true;
      break;
    }
  }
  if (child.out >= 0) ::close(child.out);
  if (child.err >= 0) ::close(child.err);
  child.out = child.err = -1;
  // After a timeout or a death by signal, exit_code keeps the value it came in with.
  if (!result->timed_out && WIFEXITED(status)) result->exit_code = WEXITSTATUS(status);
}

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

RunResult Run(const std::string& executable, const std::vector<std::string>& arguments,
              const RunOptions& options) {
  RunResult result;
  Child child = Spawn(executable, arguments, options);
  Collect(child, After(options.timeout_seconds), &result);
  return result;
}

// Uses `seconds` in place of options.timeout_seconds and kills a child that outlives it. Collect
// appends to the streams and never clears timed_out, so a reused result would carry old values
// over.
bool StillRunningAfter(const std::string& executable, const std::vector<std::string>& arguments,
                       const RunOptions& options, double seconds, RunResult* result) {
  Child child = Spawn(executable, arguments, options);
  Collect(child, After(seconds), result);
  return result->timed_out;
}

}  // namespace pagelore::testing
