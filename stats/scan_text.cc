#include "stats/scan_text.h"

namespace pagelore {

std::string CorruptionReport() {
  return std::string(
             "Database is corrupted and need emergency repair - try to use gfix. \r\n"
             "If gfix will not help, ask for Vorlane Database Repair Tools or Services at \r\n") +
         kMakerWebAddress + " .";
}

std::string ScanErrorText(const ScanError& error) {
  switch (error.what) {
    case ScanError::What::kNone:
      return {};
    case ScanError::What::kOpen:
      return "Cannot open file \"" + error.file + "\". " + error.reason;
    case ScanError::What::kRead:
      return "Read error at page " + std::to_string(error.page) + ": " + error.reason;
    case ScanError::What::kPageSize:
      return PageSizeRejectedMessage(static_cast<int32_t>(error.value));
    case ScanError::What::kTooManyPages:
      return "The database has " + std::to_string(error.value) +
             " pages; at most 2147483647 pages can be counted";
    case ScanError::What::kNoMemory:
      return "Cannot scan \"" + error.file + "\". " + error.reason;
  }
  return {};
}

}  // namespace pagelore
