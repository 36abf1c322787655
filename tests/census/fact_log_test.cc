// The page-ordered fact stores the table analysis joins through: every lookup, in any order,
// must find what a plain binary search finds, across block boundaries and for pages it lacks,
// and after a fact added past the last lookup; the bitmap-keyed one at any time.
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
    page += 70;
    pages.push_back(page);
    log.push_back({page, static_cast<uint32_t>(count)});
    asked.push_back(page);
    check("added after lookups");
    size_t walked = 0;
    for (const Fact& f : log) EXPECT_EQ(f.page, pages[walked++]);
    EXPECT_EQ(walked, count + 1);
  }
}

// The log whose facts hold no page: the same lookups, at any time as the facts come, and the
// pages handed back in order; a page outside its range or not above the last is refused.
TEST(FactLogTest, BitmapLogFindsWhatABinarySearchFinds) {
  using Log = BitmapFactLog<uint32_t>;
  std::mt19937 random(11);
  for (const size_t count : {size_t{0}, size_t{1}, size_t{70}, BlockArray<uint32_t>::kPerBlock,
                             2 * BlockArray<uint32_t>::kPerBlock + 5}) {
    const uint32_t first = 1000;
    const uint64_t span = 6 * count + 200;
    Log log;
    log.Reset(first, span);
    std::vector<uint32_t> pages;
    uint32_t page = first;
    const auto check = [&](uint32_t p) {
      const auto it = std::lower_bound(pages.begin(), pages.end(), p);
      const uint32_t* found = log.Find(p);
      if (it != pages.end() && *it == p) {
        ASSERT_NE(found, nullptr) << "page " << p << " of " << count;
        EXPECT_EQ(*found, static_cast<uint32_t>(it - pages.begin()));
        EXPECT_EQ(log.IndexOf(p), static_cast<size_t>(it - pages.begin()));
      } else {
        EXPECT_EQ(found, nullptr) << "page " << p << " of " << count;
        EXPECT_EQ(log.IndexOf(p), Log::kNone);
      }
    };
    for (size_t i = 0; i < count; ++i) {
      page += static_cast<uint32_t>(random() % 6);  // 0: the first page itself, then gaps
      if (!pages.empty() && page == pages.back()) ++page;
      ASSERT_TRUE(log.push_back(page, static_cast<uint32_t>(i)));
      pages.push_back(page);
      check(page);
      check(static_cast<uint32_t>(first + random() % span));
    }
    ASSERT_EQ(log.size(), count);
    for (uint32_t p = first - 3; p < first + span + 3; ++p) check(p);
    if (!pages.empty()) {
      EXPECT_FALSE(log.push_back(pages.back(), 0));   // not above the last
      EXPECT_FALSE(log.push_back(pages.front(), 0));  // nor in a word before its own
      EXPECT_FALSE(log.push_back(first + static_cast<uint32_t>(span) + 64, 0));  // past the range
    }
    EXPECT_FALSE(log.push_back(first - 1, 0));  // before it
    EXPECT_EQ(log.size(), count);
    size_t walked = 0;
    log.ForEach([&](uint32_t p, uint32_t fact) {
      ASSERT_LT(walked, pages.size());
      EXPECT_EQ(p, pages[walked]);
      EXPECT_EQ(fact, walked);
      ++walked;
    });
    EXPECT_EQ(walked, count);
  }
}

}  // namespace
}  // namespace pagelore
