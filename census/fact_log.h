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

  // The fact of page `page`, or nullptr.
  const T* Find(uint32_t page) const {
    // The last block whose first page is not past `page`, then within it.
    const auto block =
        std::upper_bound(blocks_.begin(), blocks_.end(), page,
                         [](uint32_t p, const std::unique_ptr<T[]>& b) { return p < b[0].page; });
    if (block == blocks_.begin()) return nullptr;
    const size_t index = static_cast<size_t>(block - blocks_.begin()) - 1;
    const T* first = blocks_[index].get();
    const T* last = first + std::min(kPerBlock, size_ - index * kPerBlock);
    const T* at =
        std::lower_bound(first, last, page, [](const T& f, uint32_t p) { return f.page < p; });
    return at != last && at->page == page ? at : nullptr;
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
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_FACT_LOG_H_
