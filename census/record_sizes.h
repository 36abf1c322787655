// What a rebuild of the file would keep: per relation, the record versions a backup would read
// (committed primary versions: no back versions, no deleted stubs) with their stored lengths,
// the blobs stored on data pages, and the pages kept whole (blob pages, big records' tails).
// Read from data pages in the same sequential pass; bounded by the number of relations.
#ifndef PAGELORE_CENSUS_RECORD_SIZES_H_
#define PAGELORE_CENSUS_RECORD_SIZES_H_

#include <cstdint>
#include <map>

#include "census/ods.h"
#include "census/page_consumer.h"

namespace pagelore {

struct RelationRecordSizes {
  uint64_t records = 0;       // primary versions not deleted (a big record's head included)
  uint64_t record_bytes = 0;  // their data after the record header, as stored (compressed)
  uint64_t blobs = 0;         // blobs stored as records on data pages
  uint64_t blob_bytes = 0;    // their stored length, header included
  // Data pages they fill when written afresh in the order read, each page taking records while
  // Firebird's test for room says yes (tails' pages apart).
  uint64_t rewritten_pages = 0;
  uint32_t open_used = 0;   // bytes of the page being filled: header, slots, records, room kept
  uint32_t open_items = 0;  // its slots
  uint64_t back_versions = 0;
  uint64_t deleted = 0;
  uint64_t tail_pages = 0;  // data pages in use holding only big records' tails
};

// Bytes a data page written afresh keeps per primary record for its next version (Firebird's
// fragmented record header), unless the database is set to use all space.
inline constexpr uint32_t kReservePerRecord = ods::kRhdfSize;

class RecordSizes : public PageConsumer {
 public:
  RecordSizes() = default;
  // Not copied: it points into its own map. A move takes the map's nodes along.
  RecordSizes(const RecordSizes&) = delete;
  RecordSizes& operator=(const RecordSizes&) = delete;
  RecordSizes(RecordSizes&&) = default;
  RecordSizes& operator=(RecordSizes&&) = default;

  void Begin(const ScanFormat& format) override;
  void Page(uint32_t number, const uint8_t* page, bool free) override;
  void End(bool /*complete*/) override {}

  bool Supported() const { return supported_; }
  const std::map<uint16_t, RelationRecordSizes>& Relations() const { return relations_; }
  // Pages in use by type (the type byte), every page of the file.
  uint64_t PagesOfType(uint8_t type) const { return pages_by_type_[type]; }
  // Data pages whose records could not be read (encrypted, or slots past the page).
  uint64_t UnreadDataPages() const { return unread_data_pages_; }

 private:
  bool supported_ = false;
  uint32_t page_size_ = 0;
  std::map<uint16_t, RelationRecordSizes> relations_;
  uint64_t pages_by_type_[256] = {};
  uint64_t unread_data_pages_ = 0;
  uint32_t max_items_ = 0;               // records a data page can number
  RelationRecordSizes* last_ = nullptr;  // the relation of the last data page read
  uint16_t last_relation_ = 0;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_RECORD_SIZES_H_
