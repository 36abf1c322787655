// Pages per relation and per index counted as the scan goes, for a view of the tables that fills
// in while reading: each page's type byte and owner fields, nothing joined. The full analysis
// (TableCensus) joins its chains only at the end; this is what can be shown before then.
#ifndef PAGELORE_CENSUS_TABLE_TALLY_H_
#define PAGELORE_CENSUS_TABLE_TALLY_H_

#include <cstdint>
#include <map>
#include <vector>

#include "census/page_consumer.h"

namespace pagelore {

struct TableTallyCounts {
  uint64_t pointer_pages = 0;
  uint64_t data_pages = 0;
  uint64_t index_root_pages = 0;
  std::vector<uint64_t> index_pages;  // b-tree pages in use by index id, released ones left out

  uint64_t IndexPages() const;
  uint64_t Pages() const { return pointer_pages + data_pages + index_root_pages + IndexPages(); }
};

class TableTally : public PageConsumer {
 public:
  void Begin(const ScanFormat& format) override;
  void Page(uint32_t number, const uint8_t* page, bool free) override;
  void End(bool /*complete*/) override {}

  // False for files older than ODS 12, whose pages lay these fields out otherwise.
  bool Supported() const { return supported_; }
  uint32_t PageSize() const { return page_size_; }
  uint32_t PageCount() const { return page_count_; }
  uint32_t PagesSeen() const { return pages_seen_; }
  const std::map<uint16_t, TableTallyCounts>& Tables() const { return tables_; }

 private:
  bool supported_ = false;
  uint32_t page_size_ = 0;
  uint32_t page_count_ = 0;
  uint32_t pages_seen_ = 0;
  std::map<uint16_t, TableTallyCounts> tables_;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_TABLE_TALLY_H_
