// Runs the real pagelore executable as a child process, as a user's shell or cron would.
#ifndef PAGELORE_TESTS_APP_RUN_PAGELORE_H_
#define PAGELORE_TESTS_APP_RUN_PAGELORE_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace pagelore::testing {

struct RunOptions {
  // Environment changes: "NAME=value" sets, "NAME" alone unsets. DISPLAY, WAYLAND_DISPLAY and
  // QT_QPA_PLATFORM are always unset first, so the child has no display unless given one.
  std::vector<std::string> env;
  std::string working_dir;          // empty: the test's own
  bool stderr_on_terminal = false;  // a pseudo-terminal instead of a pipe
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1: none
  double timeout_seconds = 30;
};

struct RunResult {
  int exit_code = -1;  // -1 when killed or still running at the timeout
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error (or what the terminal received)
};

// Runs `executable` with `arguments` (argv[1] on) and waits for it.
RunResult Run(const std::string& executable, const std::vector<std::string>& arguments,
              const RunOptions& options = {});

// Starts the child and reports whether it is still running after `seconds`, then kills it.
// For runs that open a window and wait for the user.
bool StillRunningAfter(const std::string& executable, const std::vector<std::string>& arguments,
                       const RunOptions& options, double seconds, RunResult* result);

}  // namespace pagelore::testing

#endif  // PAGELORE_TESTS_APP_RUN_PAGELORE_H_
