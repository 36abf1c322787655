// A pass of its own over a database for page consumers: its pages read in order, each handed
// to the consumer with whether the inventory pages read so far mark it free. It serves
// consumers until the scan itself takes them.
#ifndef PAGELORE_CENSUS_CONSUMER_PASS_H_
#define PAGELORE_CENSUS_CONSUMER_PASS_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "census/page_consumer.h"

namespace pagelore {

// Several consumers fed as one, in the order given; not owned.
class ConsumerList : public PageConsumer {
 public:
  ConsumerList(std::initializer_list<PageConsumer*> consumers) : consumers_(consumers) {}
  void Begin(const ScanFormat& format) override {
    for (PageConsumer* c : consumers_) c->Begin(format);
  }
  void Page(uint32_t number, const uint8_t* page, bool free) override {
    for (PageConsumer* c : consumers_) c->Page(number, page, free);
  }
  void Pages(uint32_t first, const uint8_t* pages, size_t page_size, uint32_t count,
             const uint8_t* free) override {
    for (PageConsumer* c : consumers_) c->Pages(first, pages, page_size, count, free);
  }
  void End(bool complete) override {
    for (PageConsumer* c : consumers_) c->End(complete);
  }

 private:
  std::vector<PageConsumer*> consumers_;
};

// Reads `path` (around the system cache when `uncached`; the files after it when it is the
// first of a multi-file database) and feeds every database page to `consumer`, then calls End.
// Returns false with `error` set when a file cannot be opened, the header gives no acceptable
// page size, or a read fails (End(false) was called then, after the pages read). Throws nothing.
bool ReadPagesInto(const std::string& path, bool uncached, PageConsumer& consumer,
                   std::string* error);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_CONSUMER_PASS_H_
