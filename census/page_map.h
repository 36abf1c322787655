// Where the pages of each row lie in the file, kept in bounded memory whatever its size.
#ifndef PAGELORE_CENSUS_PAGE_MAP_H_
#define PAGELORE_CENSUS_PAGE_MAP_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "census/large_buffer.h"

namespace pagelore {

// Asks the processor to bring `address` into its caches for writing: a hint that never faults,
// and nothing where the compiler has no such hint.
inline void PrefetchForWrite(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 1);
#else
  (void)address;
#endif
}

// The file cut into cells: runs of `pages_per_cell()` consecutive pages (the last one may be
// shorter), at most kMaxCells of them. Each cell holds, for every row number below kRows, how
// many of its pages were recorded under that row. Row numbers are the host's own (see
// PageCounters); the map only keeps them apart.
//
// A cell spans a power of two of pages, so that a page's cell is a shift away. With at most
// 2^31 pages (all the scan accepts) a cell spans at most 2^15 pages, so 16-bit counts suffice
// and the map never exceeds kMaxCells x kRows x 2 bytes = 2 MiB. Cells never span more: a
// larger file would get more cells.
//
// Recording a page costs two increments, its cell's count and its row's total, so that the scan
// can take its rows' counts from the map too.
class PageMap {
 public:
  static constexpr uint32_t kMaxCells = 1u << 16;
  static constexpr size_t kRows = 16;
  using Cell = std::span<const uint16_t, kRows>;

  // Empty, for `page_count` pages, one page per cell while they fit in kMaxCells.
  void Reset(uint32_t page_count);

  // Adds page `page` to `row` (below kRows). Pages must come in file order from page 0, and
  // below page_count().
  void Record(uint32_t page, unsigned row) {
    ++totals_[row];
    const size_t at = size_t{page >> cell_shift_} * kRows;
    // A large map has left the processor's caches by the time the scan reaches its later cells:
    // ask for the cells ahead early. Prefetching never faults, so passing the map's end is
    // harmless.
    PrefetchForWrite(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(counts_data_ + at) + kAhead));
    ++counts_data_[at | row];
  }
  // Tells readers of the map that pages 0 to `pages` - 1 are recorded.
  void Publish(uint32_t pages);

  uint32_t page_count() const { return page_count_; }
  uint32_t pages_per_cell() const { return cell_mask_ + 1; }
  uint32_t cell_count() const { return cell_count_; }
  // Pages published as recorded: cell() is complete from page 0 up to here.
  uint32_t pages_recorded() const { return pages_published_; }
  // Pages recorded under `row` so far.
  uint32_t row_total(size_t row) const { return totals_[row]; }

  // The counts of cell `index` by row number, and the pages it spans.
  Cell cell(uint32_t index) const { return Cell(counts_data_ + size_t{index} * kRows, kRows); }
  uint32_t first_page(uint32_t index) const { return index << cell_shift_; }
  uint32_t pages_in(uint32_t index) const;
  // The cell that holds page `page`.
  uint32_t cell_of(uint32_t page) const { return page >> cell_shift_; }

  // Bytes of counts Reset asks for, for a file of `page_count` pages (2 MiB at most
  // up to 2^31 pages).
  static size_t BytesFor(uint32_t page_count);

 private:
  static constexpr uintptr_t kAhead = 2048;  // bytes of map ahead of the page being recorded

  // cell_count_ x kRows counts. Up to 2 MiB, all touched at Reset: on huge pages where the
  // system has them, so that those are a few page faults rather than hundreds.
  LargeBuffer counts_;
  uint16_t* counts_data_ = nullptr;
  std::array<uint32_t, kRows> totals_{};  // pages recorded, by row
  unsigned cell_shift_ = 0;               // log2 of the pages per cell
  uint32_t cell_mask_ = 0;                // pages per cell - 1
  uint32_t cell_count_ = 0;
  uint32_t page_count_ = 0;
  uint32_t pages_published_ = 0;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_PAGE_MAP_H_
