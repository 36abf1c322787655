/*
 * Copies the argument bytes after the program's name unchanged and leaves the console alone.
 */
#include "app/arguments.h"

namespace pagelore {

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
  if (argc <= 1 || argv == nullptr) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

void UseUtf8Console() {}

}  // namespace pagelore
