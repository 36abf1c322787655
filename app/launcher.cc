// The `pagelore` program on Unix: the run without a window, with no Qt loaded. Everything that
// needs Qt (the window, drawing the page map) is in `pagelore-window` beside it, which this
// program becomes, with the same arguments, when asked for either. Loading Qt's libraries costs
// a run tens of milliseconds and most of its memory; a scan from cron or a script needs none.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/options.h"
#include "app/own_executable.h"

namespace {

constexpr char kWindowProgram[] = "pagelore-window";

}  // namespace

int main(int argc, char** argv) {
  pagelore::CommandLine line;
  if (const std::optional<int> done = pagelore::RunWithoutWindow(argc, argv, &line)) return *done;

  // Beside this program's own file, wherever it was started from and through whatever link.
  const std::string self = pagelore::OwnExecutable(argc > 0 ? argv[0] : nullptr);
  if (self.empty()) {
    std::fprintf(stderr,
                 "pagelore: cannot start \"%s\" (the window and the page map): the folder of "
                 "this program cannot be found\n",
                 kWindowProgram);
    return 1;
  }
  const std::string window = self.substr(0, self.rfind('/') + 1) + kWindowProgram;
  ::execv(window.c_str(), argv);
  const int saved = errno;
  std::fprintf(stderr, "pagelore: cannot start \"%s\" (the window and the page map): %s\n",
               window.c_str(), std::strerror(saved));
  return 1;
}
