// The `pagelore` program on Unix: the run without a window, with no Qt loaded. Everything that
// needs Qt (the window, drawing the page map) is in `pagelore-window` beside it, which this
// program becomes, with the same arguments, when asked for either. Loading Qt's libraries costs
// a run tens of milliseconds and most of its memory; a scan from cron or a script needs none.
// On Windows it is the program of a build without Qt (a build with Qt makes one program of
// main.cc there, since a Windows program cannot become another).
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/arguments.h"
#include "app/command_line.h"
#include "app/options.h"
#include "app/own_executable.h"

namespace {

#ifndef _WIN32
constexpr char kWindowProgram[] = "pagelore-window";

#ifndef PAGELORE_WINDOW_INSTALL_DIR
#error "PAGELORE_WINDOW_INSTALL_DIR must be defined by the build"
#endif
// Where an installed `pagelore-window` lies, relative to this program's folder (the build
// computes it from the install layout, for example "../libexec/pagelore"): relative, so that
// an installed tree can be moved and no path of the build is kept in the program.
constexpr char kWindowInstallDir[] = PAGELORE_WINDOW_INSTALL_DIR;
#endif

}  // namespace

int main(int argc, char** argv) {
  pagelore::UseUtf8Console();
  pagelore::CommandLine line;
  if (const std::optional<int> done = pagelore::RunWithoutWindow(argc, argv, &line)) return *done;

#ifdef _WIN32
  // Built without Qt: there is no window to become.
  std::fputs(
      "pagelore: this build has no window and cannot draw the page map; to scan without a "
      "window: pagelore DBFILE OUTPUTFILE (see pagelore --help)\n",
      stderr);
  return 1;
#else
  // Beside this program's own file, wherever it was started from and through whatever link;
  // in the install layout's folder once installed.
  const std::string self = pagelore::OwnExecutable(argc > 0 ? argv[0] : nullptr);
  if (self.empty()) {
    std::fprintf(stderr,
                 "pagelore: cannot start \"%s\" (the window and the page map): the folder of "
                 "this program cannot be found\n",
                 kWindowProgram);
    return 1;
  }
  const std::string own = self.substr(0, self.rfind('/'));
  std::string window = own + "/" + kWindowProgram;
  const std::string installed = own + "/" + kWindowInstallDir + "/" + kWindowProgram;
  if (::access(window.c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0) {
    window = installed;
  }
  ::execv(window.c_str(), argv);
  const int saved = errno;
  std::fprintf(stderr, "pagelore: cannot start \"%s\" (the window and the page map): %s\n",
               window.c_str(), std::strerror(saved));
  return 1;
#endif
}
