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
#include <vector>

#include "app/command_line.h"
#include "app/options.h"

namespace {

constexpr char kWindowProgram[] = "pagelore-window";

// The folder this program was started from: where `pagelore-window` lies.
std::string OwnDirectory(const char* argv0) {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  std::string self = length > 0 ? std::string(path.data(), static_cast<size_t>(length))
                                : std::string(argv0 == nullptr ? "" : argv0);
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  pagelore::CommandLine line;
  if (const std::optional<int> answered =
          pagelore::AnswerWithoutScanning(std::vector<std::string>(argv + 1, argv + argc), &line)) {
    return *answered;
  }
  if (line.positional.size() == 2 && line.options.map.empty()) {
    return pagelore::RunUnattended(line.positional[0], line.positional[1], line.options);
  }

  const std::string window = OwnDirectory(argc > 0 ? argv[0] : nullptr) + "/" + kWindowProgram;
  ::execv(window.c_str(), argv);
  const int saved = errno;
  std::fprintf(stderr, "pagelore: cannot start \"%s\" (the window and the page map): %s\n",
               window.c_str(), std::strerror(saved));
  return 1;
}
