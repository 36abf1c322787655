// The program's arguments as UTF-8, whatever the platform hands over.
#ifndef PAGELORE_APP_ARGUMENTS_H_
#define PAGELORE_APP_ARGUMENTS_H_

#include <string>
#include <vector>

namespace pagelore {

// argv[1] on. On Unix the bytes as given (file names are bytes there). On Windows `argv` is
// ignored: it is in the ANSI code page, which cannot hold every file name, so the UTF-16
// command line (GetCommandLineW) is split as the system splits it and converted to UTF-8.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);

// Makes the console show the UTF-8 messages on standard error as such (Windows only).
void UseUtf8Console();

}  // namespace pagelore

#endif  // PAGELORE_APP_ARGUMENTS_H_
