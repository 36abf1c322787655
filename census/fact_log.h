// Facts about pages, appended in page order during a scan and looked up by page number after
// it. Kept in fixed blocks rather than one growing array: growing never copies what is there,
// never holds two copies at once, and touches no memory beyond the last block's end. A growing
// vector, by contrast, holds up to twice what it needs (the table analysis's slot lists on the
// benchmark's real database: 1.28 MB for 89,082 slots of 9 bytes).
#ifndef PAGELORE_CENSUS_FACT_LOG_H_
#define PAGELORE_CENSUS_FACT_LOG_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pagelore {

// An array that only grows at its end, in blocks of kPerBlock elements.
template <typename T>
class BlockArray {
 public:
  static constexpr size_t kPerBlock = 4096;

  void push_back(const T& value) {
    if (size_ % kPerBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kPerBlock));
    blocks_.back()[size_ % kPerBlock] = value;
    ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return blocks_.size() * kPerBlock; }
  T& operator[](size_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
  const T& operator[](size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
  T& back() { return (*this)[size_ - 1]; }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

// T has a uint32_t `page`; facts are appended with rising pages.
template <typename T>
class FactLog {
 public:
  static constexpr size_t kPerBlock = BlockArray<T>::kPerBlock;

  void push_back(const T& fact) {
    facts_.push_back(fact);
    bits_.clear();
  }
  size_t size() const { return facts_.size(); }
  bool empty() const { return facts_.empty(); }
  size_t capacity() const { return facts_.capacity(); }
  // Bytes of the index, when built.
  size_t IndexBytes() const { return bits_.capacity() * 8 + counts_.capacity() * 4; }
  const T& operator[](size_t i) const { return facts_[i]; }

  // Once the log is complete: a bit for each page from the first fact's to the last's and a
  // count per 64 of them (12 bytes per 64 pages spanned), so that Find takes one step. A walk
  // along an index level jumps back and forth across the file, and each search of the log took
  // a dozen or more cache misses. The next push_back drops it.
  void Index() {
    bits_.clear();
    counts_.clear();
    const size_t count = facts_.size();
    if (count == 0) return;
    base_ = (*this)[0].page;
    const uint64_t span = uint64_t{(*this)[count - 1].page} - base_ + 1;
    bits_.assign(span / 64 + 1, 0);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && (*this)[i].page <= (*this)[i - 1].page) {  // not in page order: no index
        bits_.clear();
        return;
      }
      const uint64_t at = (*this)[i].page - base_;
      bits_[at / 64] |= uint64_t{1} << (at % 64);
    }
    counts_.resize(bits_.size());
    uint32_t before = 0;
    for (size_t w = 0; w < bits_.size(); ++w) {
      counts_[w] = before;
      before += static_cast<uint32_t>(std::popcount(bits_[w]));
    }
  }

  // The fact of page `page`, or nullptr. Without the index, lookups mostly follow one another in
  // page order (a pointer page's slots): the search gallops from where the last one ended, a
  // few steps for a near page, a binary search's for a far one.
  const T* Find(uint32_t page) const {
    const size_t count = facts_.size();
    if (count == 0) return nullptr;
    if (!bits_.empty()) {
      if (page < base_) return nullptr;
      const uint64_t at = page - base_;
      if (at / 64 >= bits_.size()) return nullptr;
      const uint64_t word = bits_[at / 64];
      const uint64_t bit = uint64_t{1} << (at % 64);
      if (!(word & bit)) return nullptr;
      return &(*this)[counts_[at / 64] + static_cast<size_t>(std::popcount(word & (bit - 1)))];
    }
    const size_t at = std::min(finger_, count - 1);
    const uint32_t there = (*this)[at].page;
    if (there == page) return &(*this)[at];
    // Bounds of the first fact not below `page`: at least `low`, at most `high`.
    size_t low;
    size_t high;
    size_t step = 1;
    if (there < page) {
      low = high = at + 1;
      while (high < count && (*this)[high].page < page) {
        low = high + 1;
        high += step;
        step *= 2;
      }
      high = std::min(high, count);
    } else {
      low = high = at;
      while (low > 0 && (*this)[low - 1].page >= page) {
        high = low - 1;
        low = high > step ? high - step : 0;
        step *= 2;
      }
    }
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if ((*this)[middle].page < page) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low >= count || (*this)[low].page != page) return nullptr;
    finger_ = low;
    return &(*this)[low];
  }

  class Iterator {
   public:
    Iterator(const FactLog* log, size_t i) : log_(log), i_(i) {}
    const T& operator*() const { return (*log_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    const FactLog* log_;
    size_t i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, facts_.size()); }

 private:
  BlockArray<T> facts_;
  mutable size_t finger_ = 0;  // where the last lookup ended
  // The index: pages from base_ on, and the facts before each word's pages.
  uint32_t base_ = 0;
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> counts_;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_FACT_LOG_H_
