// Where the running program's own file lies, so that `pagelore` finds `pagelore-window` beside
// it however it was started.
#ifndef PAGELORE_APP_OWN_EXECUTABLE_H_
#define PAGELORE_APP_OWN_EXECUTABLE_H_

#include <optional>
#include <string>

namespace pagelore {

// The file a shell would have run for `argv0`: a name with a slash is taken as it stands
// (relative to `current_dir`), a bare name is looked up in the folders of `path` (PATH's value,
// colon separated, an empty entry meaning the current folder; nullopt when PATH is unset, for
// the system's default search path), the first executable regular file winning. The result has
// symbolic links resolved and is absolute; empty when no such file exists.
std::string ExecutableFromArgv0(const std::string& argv0, const std::optional<std::string>& path,
                                const std::string& current_dir);

// The absolute path of the running program's file: /proc/self/exe where it exists, the
// system's own call on the BSDs and macOS, else ExecutableFromArgv0 with this process's PATH and
// current folder. Empty when none of them tells.
std::string OwnExecutable(const char* argv0);

}  // namespace pagelore

#endif  // PAGELORE_APP_OWN_EXECUTABLE_H_
