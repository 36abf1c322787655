// Facts about pages, appended in page order during a scan and looked up by page number after
// it. Kept in fixed blocks rather than one growing array: growing never copies what is there,
// never holds two copies at once, and touches no memory beyond the last block's end.
#ifndef PAGELORE_CENSUS_FACT_LOG_H_
#define PAGELORE_CENSUS_FACT_LOG_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pagelore {

// T has a uint32_t `page`; facts are appended with rising pages.
template <typename T>
class FactLog {
 public:
  static constexpr size_t kPerBlock = 4096;

  void push_back(const T& fact) {
    if (size_ % kPerBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kPerBlock));
    blocks_.back()[size_ % kPerBlock] = fact;
    ++size_;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return blocks_.size() * kPerBlock; }
  const T& operator[](size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }

  // The fact of page `page`, or nullptr. Lookups mostly follow one another in page order (a
  // pointer page's slots, a level's right siblings): the search gallops from where the last one
  // ended, a few steps for a near page, a binary search's for a far one.
  const T* Find(uint32_t page) const {
    if (size_ == 0) return nullptr;
    const size_t at = std::min(finger_, size_ - 1);
    const uint32_t there = (*this)[at].page;
    if (there == page) return &(*this)[at];
    // Bounds of the first fact not below `page`: at least `low`, at most `high`.
    size_t low;
    size_t high;
    size_t step = 1;
    if (there < page) {
      low = high = at + 1;
      while (high < size_ && (*this)[high].page < page) {
        low = high + 1;
        high += step;
        step *= 2;
      }
      high = std::min(high, size_);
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
    if (low >= size_ || (*this)[low].page != page) return nullptr;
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
  Iterator end() const { return Iterator(this, size_); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
  mutable size_t finger_ = 0;  // where the last lookup ended
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_FACT_LOG_H_
