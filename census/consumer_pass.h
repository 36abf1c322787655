// A pass of its own over a database for page consumers: its pages read in order, each handed
// to the consumer with whether the inventory pages read so far mark it free. It serves
// consumers until the scan itself takes them.
#ifndef PAGELORE_CENSUS_CONSUMER_PASS_H_
#define PAGELORE_CENSUS_CONSUMER_PASS_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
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
  void End(bool complete) override {
    for (PageConsumer* c : consumers_) c->End(complete);
  }

 private:
  std::vector<PageConsumer*> consumers_;
};

class Census;

// The same pass taken in steps, for a caller that serves a window between them:
//
//   ConsumerPass pass(consumer);
//   if (pass.Open(path, uncached)) while (pass.Step(pass.progress_step())) { ...progress... }
//   pass.Finish();  // the consumer's End: its joins, which take a while on a large file
//
// Dropping the pass before Finish abandons it: the file is closed and the consumer never sees
// End, so a cancelled pass costs nothing more. Open, Step and Finish throw nothing.
class ConsumerPass {
 public:
  explicit ConsumerPass(PageConsumer& consumer);
  ~ConsumerPass();
  ConsumerPass(const ConsumerPass&) = delete;
  ConsumerPass& operator=(const ConsumerPass&) = delete;

  // Opens `path` (see ReadPagesInto) and reads its header; false with error() set when the
  // pages cannot be read.
  bool Open(const std::string& path, bool uncached);
  // Reads up to `max_pages` more pages; false once none are left, or a read failed (error()).
  bool Step(uint32_t max_pages);
  // Hands the end of the pass to the consumer (End), when the pass got as far as its Begin;
  // true when every page was read.
  bool Finish();

  uint32_t pages_read() const;
  uint32_t page_count() const;
  // Pages between two looks at the progress, for this file's size.
  uint32_t progress_step() const;
  // What stopped the pass, in a few words; empty while none did.
  const std::string& error() const { return error_; }

 private:
  // Stands between the census and the consumer, holding End back for Finish.
  class Gate : public PageConsumer {
   public:
    explicit Gate(PageConsumer& consumer) : consumer_(consumer) {}
    void Begin(const ScanFormat& format) override { consumer_.Begin(format); }
    void Page(uint32_t number, const uint8_t* page, bool free) override {
      consumer_.Page(number, page, free);
    }
    void End(bool complete) override {
      ended_ = true;
      complete_ = complete;
    }
    PageConsumer& consumer_;
    bool ended_ = false;
    bool complete_ = false;
  };

  bool Fail(const std::string& error);

  Gate gate_;
  std::unique_ptr<Census> census_;
  std::string error_;
  bool finished_ = false;
};

// Reads `path` (around the system cache when `uncached`; the files after it when it is the
// first of a multi-file database) and feeds every database page to `consumer`, then calls End.
// Returns false with `error` set when a file cannot be opened, the header gives no acceptable
// page size, or a read fails (End(false) was called then, after the pages read). Throws nothing.
bool ReadPagesInto(const std::string& path, bool uncached, PageConsumer& consumer,
                   std::string* error);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_CONSUMER_PASS_H_
