// The page-ordered fact store the table analysis joins through: every lookup, in any order,
// must find what a plain binary search finds, across block boundaries and for pages it lacks,
// searching or through its index, and after a fact added past the index.
#include "census/fact_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace pagelore {
namespace {

struct Fact {
  uint32_t page = 0;
  uint32_t value = 0;
};

TEST(FactLogTest, FindsWhatABinarySearchFindsInAnyOrder) {
  using Log = FactLog<Fact>;
  std::mt19937 random(7);
  for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, Log::kPerBlock - 1, Log::kPerBlock,
                             3 * Log::kPerBlock + 17}) {
    Log log;
    std::vector<uint32_t> pages;
    uint32_t page = 3;
    for (size_t i = 0; i < count; ++i) {
      page += 1 + random() % 5;  // gaps: pages the log lacks
      pages.push_back(page);
      log.push_back({page, static_cast<uint32_t>(i)});
    }
    ASSERT_EQ(log.size(), count);
    std::vector<uint32_t> asked;
    for (uint32_t p = 0; p <= page + 3; ++p) asked.push_back(p);  // rising
    for (uint32_t p = page + 3;; --p) {                           // falling
      asked.push_back(p);
      if (p == 0) break;
    }
    for (int i = 0; i < 3000; ++i) asked.push_back(random() % (page + 4));  // far jumps
    const auto check = [&](const char* how) {
      for (const uint32_t p : asked) {
        const auto it = std::lower_bound(pages.begin(), pages.end(), p);
        const Fact* found = log.Find(p);
        if (it != pages.end() && *it == p) {
          ASSERT_NE(found, nullptr) << how << ": page " << p << " of " << count;
          EXPECT_EQ(found->page, p);
          EXPECT_EQ(found->value, static_cast<uint32_t>(it - pages.begin()));
        } else {
          EXPECT_EQ(found, nullptr) << how << ": page " << p << " of " << count;
        }
      }
    };
    check("searched");
    log.Index();
    check("indexed");
    page += 70;  // past the index's last word
    pages.push_back(page);
    log.push_back({page, static_cast<uint32_t>(count)});
    asked.push_back(page);
    check("added after the index");
    size_t walked = 0;
    for (const Fact& f : log) EXPECT_EQ(f.page, pages[walked++]);
    EXPECT_EQ(walked, count + 1);
  }
}

}  // namespace
}  // namespace pagelore
