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

  void push_back(const T& fact) { facts_.push_back(fact); }
  size_t size() const { return facts_.size(); }
  bool empty() const { return facts_.empty(); }
  size_t capacity() const { return facts_.capacity(); }
  const T& operator[](size_t i) const { return facts_[i]; }

  // The fact of page `page`, or nullptr. Lookups mostly follow one another in page order (a
  // pointer page's slots): the search gallops from where the last one ended, a few steps for a
  // near page, a binary search's for a far one.
  const T* Find(uint32_t page) const {
    const size_t count = facts_.size();
    if (count == 0) return nullptr;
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
};

// Facts appended with rising pages and found by page, where the facts do not hold their page: a
// bit for each page of a range says which pages have one, and a count per 64 pages how many
// facts lie before them (12 bytes per 64 pages of the range, kept as the facts come), so that
// Find takes one step at any time.
template <typename T>
class BitmapFactLog {
 public:
  // Empties the log for pages `first` to `first + count - 1`.
  void Reset(uint32_t first, uint64_t count) {
    facts_ = {};
    first_ = first;
    bits_.assign(count / 64 + 1, 0);
    counts_.assign(bits_.size(), 0);
    counted_words_ = 0;
  }
  // Appends the fact of `page`; false, with nothing kept, for a page outside the range or not
  // above the last one appended.
  bool push_back(uint32_t page, const T& fact) {
    if (page < first_) return false;
    const uint64_t at = uint64_t{page} - first_;
    const size_t word = static_cast<size_t>(at / 64);
    if (word >= bits_.size()) return false;
    if (word + 1 < counted_words_ ||
        (word + 1 == counted_words_ && bits_[word] >> (at % 64) != 0)) {
      return false;
    }
    for (; counted_words_ <= word; ++counted_words_) {
      counts_[counted_words_] = static_cast<uint32_t>(facts_.size());
    }
    bits_[word] |= uint64_t{1} << (at % 64);
    facts_.push_back(fact);
    return true;
  }
  size_t size() const { return facts_.size(); }
  size_t capacity() const { return facts_.capacity(); }
  // Bytes of the bits and counts.
  size_t IndexBytes() const { return bits_.capacity() * 8 + counts_.capacity() * 4; }

  // The fact of page `page`, or nullptr.
  const T* Find(uint32_t page) const {
    const size_t i = IndexOf(page);
    return i == kNone ? nullptr : &facts_[i];
  }
  // Where the fact of page `page` is among all the facts (in page order), or kNone.
  static constexpr size_t kNone = SIZE_MAX;
  size_t IndexOf(uint32_t page) const {
    if (page < first_) return kNone;
    const uint64_t at = uint64_t{page} - first_;
    if (at / 64 >= bits_.size()) return kNone;
    const uint64_t word = bits_[at / 64];
    const uint64_t bit = uint64_t{1} << (at % 64);
    if (!(word & bit)) return kNone;
    return counts_[at / 64] + static_cast<size_t>(std::popcount(word & (bit - 1)));
  }
  const T& operator[](size_t i) const { return facts_[i]; }
  // Calls `visit(page, fact)` for every fact, in page order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    size_t i = 0;
    for (size_t w = 0; w < bits_.size(); ++w) {
      for (uint64_t word = bits_[w]; word != 0; word &= word - 1) {
        const uint64_t at = uint64_t{w} * 64 + static_cast<uint64_t>(std::countr_zero(word));
        visit(static_cast<uint32_t>(first_ + at), facts_[i++]);
      }
    }
  }

 private:
  BlockArray<T> facts_;
  uint32_t first_ = 0;
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> counts_;
  size_t counted_words_ = 0;  // words whose count is set: up to the last fact's
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_FACT_LOG_H_
