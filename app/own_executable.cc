#include "app/own_executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__) || defined(__NetBSD__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace pagelore {

namespace {

// `name` made absolute against `current_dir`, symbolic links resolved; empty when it is not an
// executable regular file (or `name` is relative and the current folder unknown).
std::string ResolvedExecutable(const std::string& name, const std::string& current_dir) {
  std::string absolute = name;
  if (name.empty() || name[0] != '/') {
    if (current_dir.empty()) return {};
    absolute = current_dir + "/" + name;
  }
  struct stat st;
  if (::stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(absolute.c_str(), X_OK) != 0) {
    return {};
  }
  char resolved[PATH_MAX];
  if (::realpath(absolute.c_str(), resolved) == nullptr) return {};
  return resolved;
}

// What a shell searches when PATH is unset.
std::string DefaultSearchPath() {
  const size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size <= 1) return "/bin:/usr/bin";
  std::string value(size, '\0');
  ::confstr(_CS_PATH, value.data(), size);
  value.resize(size - 1);
  return value;
}

// The path the system itself gives for the running program; empty where it gives none.
std::string SystemExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // Linux and the systems that mimic it; a full buffer may be a cut path.
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer - 1) {
    return std::string(buffer, static_cast<size_t>(length));
  }
#if defined(__APPLE__)
  uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::vector<char> path(size + 1, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) == 0 && ::realpath(path.data(), buffer)) {
    return buffer;
  }
#elif defined(__FreeBSD__) || defined(__DragonFly__) || defined(__NetBSD__)
#if defined(__NetBSD__)
  int name[] = {CTL_KERN, KERN_PROC_ARGS, -1, KERN_PROC_PATHNAME};
#else
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
#endif
  size_t size = sizeof buffer;
  if (::sysctl(name, 4, buffer, &size, nullptr, 0) == 0 && size > 1) return buffer;
#endif
  return {};
}

}  // namespace

std::string ExecutableFromArgv0(const std::string& argv0, const std::optional<std::string>& path,
                                const std::string& current_dir) {
  if (argv0.empty()) return {};
  if (argv0.find('/') != std::string::npos) return ResolvedExecutable(argv0, current_dir);
  const std::string search = path ? *path : DefaultSearchPath();
  size_t start = 0;
  while (true) {
    const size_t colon = search.find(':', start);
    const std::string dir =
        search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string found =
        ResolvedExecutable((dir.empty() ? std::string(".") : dir) + "/" + argv0, current_dir);
    if (!found.empty()) return found;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

std::string OwnExecutable(const char* argv0) {
  std::string own = SystemExecutablePath();
  if (!own.empty()) return own;
  if (argv0 == nullptr) return {};
  const char* path = std::getenv("PATH");
  char current_dir[PATH_MAX];
  return ExecutableFromArgv0(argv0, path ? std::optional<std::string>(path) : std::nullopt,
                             ::getcwd(current_dir, sizeof current_dir) ? current_dir : "");
}

}  // namespace pagelore
