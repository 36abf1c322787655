#include "census/consumer_pass.h"

#include <exception>

#include "census/scan.h"

namespace pagelore {

namespace {

// Pages read between two looks at the scan's status.
constexpr uint32_t kPagesPerStep = 1u << 16;

// What stopped the pass, in a few words (the window puts them after its own sentence).
std::string PassError(const ScanError& e) {
  const std::string in = e.later_file ? " of \"" + e.file + "\"" : "";
  switch (e.what) {
    case ScanError::What::kOpen:
      return "Cannot open file \"" + e.file + "\". " + e.reason;
    case ScanError::What::kRead:
      return "page " + std::to_string(e.page) + in + ": " + e.reason;
    case ScanError::What::kNotNextFile:
      return "\"" + e.file + "\" is not the next file of this database";
    case ScanError::What::kPageSize:
    case ScanError::What::kTooManyPages:
      return "the page size is not acceptable";
    case ScanError::What::kNotDatabase:
      return "the first page is no header page";
    case ScanError::What::kNoMemory:
      return e.reason;
    case ScanError::What::kNone:
      break;
  }
  return "the pages cannot be read";
}

}  // namespace

bool ReadPagesInto(const std::string& path, bool uncached, PageConsumer& consumer,
                   std::string* error) {
  try {
    // The census's own pass: it follows a multi-file database's files and numbers a later file
    // read alone from its first database page, as the scan does.
    Census census;
    census.AddConsumer(&consumer);
    ScanStatus status = census.Open(path, Census::Options{uncached});
    if (status == ScanStatus::kReading && census.page_count() == 0) {
      *error = "the page size is not acceptable";
      census.Cancel();
      return false;
    }
    while (status == ScanStatus::kReading) status = census.Step(kPagesPerStep);
    if (status == ScanStatus::kComplete) return true;
    *error = PassError(census.error());
    return false;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

}  // namespace pagelore
