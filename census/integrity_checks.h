// Damage visible to the one pass over the pages, without an engine: which pages, and why.
// Facts only; the words are in stats/.
#ifndef PAGELORE_CENSUS_INTEGRITY_CHECKS_H_
#define PAGELORE_CENSUS_INTEGRITY_CHECKS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "census/owner_mismatch.h"
#include "census/page_consumer.h"

namespace pagelore {

// Why a page is reported. The first two are the pages the Bad Pages row counts; the others are
// suspect pages reported beside it. Each page is reported once, for the first reason that holds
// in this order. The values are stable: they index counts and name codes in the reports.
enum class ProblemReason : uint8_t {
  kUnknownType,             // in use, type byte names no page kind (13 and above)
  kMisplacedInventory,      // in use, an inventory page (type 2) where the layout puts none
  kZeroedPage,              // in use, every byte zero
  kUndefinedType,           // in use, type byte 0 but other bytes set
  kPageNumberMismatch,      // in use, its own number field names another page (ODS 12 on)
  kEncryptedPlainType,      // encryption flag on a page kind that is never encrypted
  kEncryptedPlainDatabase,  // an encrypted page in a database whose header says it is not
  kMissingInventoryPage,    // the inventory says the next inventory page is in use here, and the
                            // file has no inventory page there (or ends before it)
  kTruncated,               // the inventory marks pages in use beyond the end of the file
  // From the per-table analysis's chains, joined in by the damage summary:
  kBtreeMismatch,            // a b-tree page on an index's path: other relation, index or level
  kPointerRelationMismatch,  // a data page listed by a pointer page of another relation
};
inline constexpr size_t kProblemReasonCount = 11;

// Whether the Bad Pages row counts pages of this reason.
constexpr bool IsBadPageReason(ProblemReason reason) {
  return reason == ProblemReason::kUnknownType || reason == ProblemReason::kMisplacedInventory;
}

struct Problem {
  uint32_t page = 0;  // database page number (for kTruncated: the first missing page)
  uint8_t type = 0;   // the page's type byte (0 for pages the file does not have)
  ProblemReason reason = ProblemReason::kUnknownType;
  // kPageNumberMismatch: the number the page holds; kTruncated: pages missing; else 0.
  uint32_t detail = 0;
  // kBtreeMismatch and kPointerRelationMismatch: the page that names it, and the owner that page
  // expects against the one found.
  uint32_t from = 0;
  OwnerMismatch owner{};

  bool operator==(const Problem&) const = default;
};

// The checks, as a consumer of every page of one scan. Memory is bounded: the first
// `max_stored` problems are kept, every problem is counted.
class IntegrityChecks : public PageConsumer {
 public:
  static constexpr size_t kDefaultMaxStored = 10000;

  explicit IntegrityChecks(size_t max_stored = kDefaultMaxStored) : max_stored_(max_stored) {}

  void Begin(const ScanFormat& format) override;
  void Page(uint32_t number, const uint8_t* page, bool free) override;
  void End(bool complete) override;

  // Problems in page order, at most max_stored.
  const std::vector<Problem>& problems() const { return problems_; }
  uint64_t count(ProblemReason reason) const { return counts_[static_cast<size_t>(reason)]; }
  const std::array<uint64_t, kProblemReasonCount>& counts() const { return counts_; }
  uint64_t total() const { return total_; }
  // Problems not kept in problems().
  uint64_t not_stored() const { return total_ - problems_.size(); }
  // Pages the Bad Pages row counts, and the others reported.
  uint64_t bad_pages() const;
  uint64_t suspect_pages() const { return total_ - bad_pages(); }

 private:
  void Add(uint32_t page, uint8_t type, ProblemReason reason, uint32_t detail = 0);
  // Returns whether an inventory page at `number` is where the layout puts the next one; takes
  // its bitmap when it is.
  bool TakeInventoryPage(uint32_t number, const uint8_t* page);
  void CheckPageInUse(uint32_t number, const uint8_t* page, uint8_t type);

  size_t max_stored_;
  std::vector<Problem> problems_;
  std::array<uint64_t, kProblemReasonCount> counts_{};
  uint64_t total_ = 0;

  size_t page_size_ = 0;      // bytes
  size_t bitmap_offset_ = 0;  // first bitmap byte of an inventory page
  uint64_t pages_per_inventory_ = 0;
  bool own_page_numbers_ = false;
  uint8_t encrypted_flag_ = 0;        // pag_flags bit of an encrypted page; 0 where none
  bool encryption_expected_ = false;  // the header says encrypted, or encryption under way
  uint64_t file_end_ = 0;             // database page number after the file's last page
  bool last_file_ = true;             // no later file of the database follows

  // The inventory bitmaps read so far cover database pages [covered_begin_, covered_end_); the
  // next inventory page lies at covered_end_ - 1. The last bitmap is kept for End.
  uint64_t covered_begin_ = 0;
  uint64_t covered_end_ = 0;
  bool first_inventory_taken_ = false;
  uint64_t last_bitmap_first_page_ = 0;
  std::vector<uint8_t> last_bitmap_;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_INTEGRITY_CHECKS_H_
