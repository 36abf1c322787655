#include "census/consumer_pass.h"

#include <exception>

#include "census/scan.h"

namespace pagelore {

namespace {

// Pages read between two looks at the scan's status.
constexpr uint32_t kPagesPerStep = 1u << 16;

// What stopped the pass, in a few words (the window puts them after its own sentence).
std::string PassError(const ScanError& e) {
  const std::string in = e.later_file ? " of \"" + e.file + "\"" : "";
  switch (e.what) {
    case ScanError::What::kOpen:
      return "Cannot open file \"" + e.file + "\". " + e.reason;
    case ScanError::What::kRead:
      return "page " + std::to_string(e.page) + in + ": " + e.reason;
    case ScanError::What::kNotNextFile:
      return "\"" + e.file + "\" is not the next file of this database";
    case ScanError::What::kPageSize:
    case ScanError::What::kTooManyPages:
      return "the page size is not acceptable";
    case ScanError::What::kPageNumbersTooHigh:
      return "its page numbers run past 2147483647";
    case ScanError::What::kNotDatabase:
      return "the first page is no header page";
    case ScanError::What::kNoMemory:
      return e.reason;
    case ScanError::What::kNone:
      break;
  }
  return "the pages cannot be read";
}

}  // namespace

ConsumerPass::ConsumerPass(PageConsumer& consumer)
    : gate_(consumer), census_(std::make_unique<Census>()) {
  census_->AddConsumer(&gate_);
}

ConsumerPass::~ConsumerPass() = default;

bool ConsumerPass::Fail(const std::string& error) {
  error_ = error.empty() ? std::string("the pages cannot be read") : error;
  return false;
}

bool ConsumerPass::Open(const std::string& path, bool uncached) {
  try {
    // The census's own pass: it follows a multi-file database's files and numbers a later file
    // read alone from its first database page, as the scan does.
    const ScanStatus status = census_->Open(path, Census::Options{uncached});
    if (status == ScanStatus::kReading && census_->page_count() == 0) {
      census_->Cancel();
      return Fail("the page size is not acceptable");
    }
    if (status == ScanStatus::kReading || status == ScanStatus::kComplete) return true;
    return Fail(PassError(census_->error()));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

bool ConsumerPass::Step(uint32_t max_pages) {
  if (census_->status() != ScanStatus::kReading) return false;
  try {
    const ScanStatus status = census_->Step(max_pages);
    if (status == ScanStatus::kReading) return true;
    if (status != ScanStatus::kComplete) Fail(PassError(census_->error()));
    return false;
  } catch (const std::exception& e) {
    // A consumer out of memory: the pass cannot go on, nor can the consumer end it.
    census_->Cancel();
    gate_.ended_ = false;
    return Fail(e.what());
  }
}

bool ConsumerPass::Finish() {
  if (!finished_ && gate_.ended_) {
    finished_ = true;
    try {
      gate_.consumer_.End(gate_.complete_);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  return error_.empty() && census_->status() == ScanStatus::kComplete;
}

uint32_t ConsumerPass::pages_read() const {
  return census_->pages_read();
}

uint32_t ConsumerPass::page_count() const {
  return census_->page_count();
}

uint32_t ConsumerPass::progress_step() const {
  return census_->progress_step();
}

bool ReadPagesInto(const std::string& path, bool uncached, PageConsumer& consumer,
                   std::string* error) {
  try {
    ConsumerPass pass(consumer);
    if (pass.Open(path, uncached)) {
      while (pass.Step(kPagesPerStep)) {
      }
    }
    if (pass.Finish()) return true;
    *error = pass.error();
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}

}  // namespace pagelore
