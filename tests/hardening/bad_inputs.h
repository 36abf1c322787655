// The bad inputs every run of the scan must survive, each with the outcome it must end in. The
// library test and the executable test both walk this one table.
#ifndef PAGELORE_TESTS_HARDENING_BAD_INPUTS_H_
#define PAGELORE_TESTS_HARDENING_BAD_INPUTS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stats/statistics_table.h"
#include "tests/fixtures/database_builder.h"
#include "tests/hardening/isolation.h"

namespace pagelore::testing {

// Returned by a fixture that this machine's file system cannot hold; the case is then skipped.
inline const std::string kFixtureUnsupported = "(fixture unsupported here)";

struct BadInput {
  const char* what;
  // Builds the fixture in the case's own directory; returns the path to scan, or
  // kFixtureUnsupported.
  std::function<std::string(const TempDir&)> make;
  // The outcome in one line, "$PATH" standing for the absolute path scanned:
  //   "open error: <message>", "rejected: <message>",
  //   "read failed: <message>; <counts>", "complete: <counts>[; corruption report]",
  // where <counts> is "total N" followed by the other rows that are not 0, in table order.
  std::string expected;
  // Runs while the scan lets messages through (before the first page, then at every tick),
  // with the path and the number of the call: the file changing under the scan. Such cases
  // need a hook into the scan and run through the library only.
  std::function<void(const std::string& path, int call)> during = nullptr;
  Identity identity = Identity::kSelf;
};

const std::vector<BadInput>& BadInputs();

// "total N" followed by "<row> N" for every other row whose count is not 0, rows in table order:
// the <counts> of an outcome line.
std::string CountsLine(const std::array<int32_t, kRowCount>& counts);

// `expected` with "$PATH" replaced by `path`.
std::string WithPath(std::string expected, const std::string& path);

}  // namespace pagelore::testing

#endif  // PAGELORE_TESTS_HARDENING_BAD_INPUTS_H_
