/*
 * Takes the arguments from the process's own command line and returns them, without the program's
 * name, as UTF-8.
 */
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "app/arguments.h"
#include "census/text_windows.h"

namespace pagelore {

std::vector<std::string> ProgramArguments(int, const char* const*) {
  int count = 0;
  // The array is one block, so a single LocalFree releases it.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace pagelore
