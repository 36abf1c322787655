// The real pagelore executable, run as a user's shell or cron would; for the tests whose
// targets define PAGELORE_EXE.
#ifndef PAGELORE_TESTS_APP_RUN_PAGELORE_H_
#define PAGELORE_TESTS_APP_RUN_PAGELORE_H_

#include <string>
#include <vector>

#include "tests/fixtures/subprocess.h"

namespace pagelore::testing {

inline const std::string kPagelore = PAGELORE_EXE;

// In the C locale, which pins the decimal separator of the numbers written.
inline RunResult Pagelore(const std::vector<std::string>& arguments, RunOptions options = {}) {
  options.env.insert(options.env.begin(), "LC_ALL=C");
  return Run(kPagelore, arguments, options);
}

}  // namespace pagelore::testing

#endif  // PAGELORE_TESTS_APP_RUN_PAGELORE_H_
