#include "census/page_map.h"

#include <algorithm>

namespace pagelore {

namespace {

// 16-bit counts hold a cell of at most 2^15 pages.
constexpr unsigned kMostCellShift = 15;

// log2 of the fewest pages per cell, a power of two, that keeps the cells within kMaxCells.
// Files of more than 2^31 pages (which the scan refuses) would get more cells instead of cells
// too large to count.
unsigned CellShift(uint32_t page_count) {
  unsigned shift = 0;
  while (shift < kMostCellShift &&
         ((uint64_t{page_count} + (uint64_t{1} << shift) - 1) >> shift) > PageMap::kMaxCells) {
    ++shift;
  }
  return shift;
}

uint32_t CellCount(uint32_t page_count) {
  const unsigned shift = CellShift(page_count);
  return static_cast<uint32_t>((uint64_t{page_count} + (uint64_t{1} << shift) - 1) >> shift);
}

}  // namespace

size_t PageMap::BytesFor(uint32_t page_count) {
  return size_t{CellCount(page_count)} * kRows * sizeof(uint16_t);
}

void PageMap::Reset(uint32_t page_count) {
  page_count_ = page_count;
  cell_shift_ = CellShift(page_count);
  cell_mask_ = (uint32_t{1} << cell_shift_) - 1;
  cell_count_ = CellCount(page_count);
  // New each time: a small file after a large one gives the memory back.
  counts_ = LargeBuffer(size_t{cell_count_} * kRows * sizeof(uint16_t));
  counts_data_ = reinterpret_cast<uint16_t*>(counts_.data());
  totals_ = {};
  pages_published_ = 0;
}

void PageMap::Publish(uint32_t pages) {
  pages_published_ = std::min(pages, page_count_);
}

uint32_t PageMap::pages_in(uint32_t index) const {
  if (index >= cell_count_) return 0;
  const uint32_t rest = page_count_ - first_page(index);
  return rest < pages_per_cell() ? rest : pages_per_cell();
}

}  // namespace pagelore
