// The size of the database after a backup and a restore into a new file, estimated from what
// one pass read: the live records and blobs written afresh onto full data pages (each record
// keeping room for a next version, as a restore does unless told to use all space), every
// index rebuilt from its leaf nodes onto full pages, blob pages and big records' tails as they
// are, bookkeeping pages for the new size, and no free pages.
#ifndef PAGELORE_STATS_RESTORE_ESTIMATE_H_
#define PAGELORE_STATS_RESTORE_ESTIMATE_H_

#include <cstdint>
#include <string>

#include "census/record_sizes.h"
#include "census/table_facts.h"

namespace pagelore {

struct RestoreEstimate {
  bool available = false;  // Firebird 3 and later files read to the end
  uint32_t page_size = 0;
  uint64_t pages = 0;
  uint64_t bytes = 0;
  // The parts of `pages`.
  uint64_t data_pages = 0;  // data pages refilled, big records' tails included
  uint64_t pointer_pages = 0;
  uint64_t index_root_pages = 0;
  uint64_t index_pages = 0;
  uint64_t blob_pages = 0;
  uint64_t other_pages = 0;  // header, inventory, generator and other bookkeeping pages
  uint64_t file_pages = 0;   // the file now, for comparison
  std::string method;        // one sentence
};

RestoreEstimate EstimateRestore(const TableCensus& tables, const RecordSizes& records);

// A short section for the text report (CR LF line ends), and the JSON object
// {"pages", "bytes", "method", ...} for a field of the top object.
std::string RestoreEstimateText(const RestoreEstimate& estimate);
std::string RestoreEstimateJson(const RestoreEstimate& estimate);

}  // namespace pagelore

#endif  // PAGELORE_STATS_RESTORE_ESTIMATE_H_
