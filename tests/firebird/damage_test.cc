// Damaged copies of one real Firebird 3 database, one per kind of damage, each found by the
// integrity checks at the right pages with the right reason; nothing on the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "census/file_identity.h"
#include "census/integrity_checks.h"
#include "census/ods.h"
#include "stats/damage_report.h"
#include "tests/firebird/engine_suite.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/page_driver.h"

namespace pagelore {
namespace {

using testing::EngineSuite;

// Page p starts at byte p * 4096 of an image. The original is created with this size, and the
// sample file is read with it too.
constexpr size_t kPageSize = 4096;
constexpr size_t kBitmapOffset = 28;  // Firebird 3's inventory page

// A database file in memory, read by the documented layout alone.
struct Image {
  // The page accessors below index this without a range check, so callers keep page numbers under
  // pages().
  std::vector<uint8_t> bytes;

  // The division drops a partial last page: 10000 bytes count as 2 pages.
  uint32_t pages() const { return static_cast<uint32_t>(bytes.size() / kPageSize); }
  uint8_t* page(uint32_t p) { return bytes.data() + size_t{p} * kPageSize; }
  uint8_t type(uint32_t p) const { return bytes[size_t{p} * kPageSize]; }
  // By the first inventory page's bitmap; these files have only one.
  bool free(uint32_t p) const {
    // The bitmap lies in page 1, hence the first kPageSize. Page 21 is bit 5 of byte 4096 + 28 + 2
    // = 4126, and a set bit means free.
    const size_t at = kPageSize + kBitmapOffset + p / 8;
    return ((bytes[at] >> (p % 8)) & 1) != 0;
  }
  bool zero(uint32_t p) const {
    const auto first = bytes.begin() + static_cast<long>(size_t{p} * kPageSize);
    return std::all_of(first, first + kPageSize, [](uint8_t b) { return b == 0; });
  }
  // The n-th page in use of `type` after the first few structure pages.
  uint32_t InUse(uint8_t wanted, int n = 0) const {
    // `n` is counted down only on a page that is in use and of the wanted type, so n = 0 gives the
    // first match and n = 5 the sixth.
    for (uint32_t p = 3; p < pages(); ++p) {
      if (!free(p) && type(p) == wanted && n-- == 0) return p;
    }
    throw std::runtime_error("no such page in the fixture");
  }
  // Free pages at the end of the file are passed over, so this can be well below pages() - 1. With
  // no page in use it returns 0.
  uint32_t LastInUse() const {
    uint32_t last = 0;
    for (uint32_t p = 0; p < pages(); ++p) {
      if (!free(p)) last = p;
    }
    return last;
  }
};

// Scans with fresh checks unless the caller hands in its own. An incomplete scan fails the test
// but does not end it, so the problems found so far are still compared.
std::vector<Problem> Check(const Image& image, IntegrityChecks* checks = nullptr) {
  IntegrityChecks local;
  IntegrityChecks& c = checks != nullptr ? *checks : local;
  EXPECT_EQ(testing::ScanWith(image.bytes, c), ScanStatus::kComplete);
  return c.problems();
}

// Both images are made once and shared by every test of the suite, so a test damages a copy and
// leaves these as they are.
class DamagedCopyTest : public EngineSuite<DamagedCopyTest> {
 public:
  static void Make() {
    const std::string path = CreateDatabase("original.fdb", kPageSize, {"mixed.sql"});
    original_ = std::make_unique<Image>(Image{testing::FileBytes(path)});
    other_ = std::make_unique<Image>(Image{testing::FileBytes(PAGELORE_SAMPLES_DIR "/sample.fdb")});
  }
  // Runs at the end of the suite even when Make was not called or threw, in which case the
  // pointers may still be null; reset() accepts that.
  static void Release() {
    original_.reset();
    other_.reset();
  }

 protected:
  // Static because gtest builds a new fixture object for each test, while Make runs once, before
  // the first of them.
  static inline std::unique_ptr<Image> original_;
  static inline std::unique_ptr<Image> other_;
};

using R = ProblemReason;

// The baseline for the damage cases: they expect exact lists, which hold only if the undamaged
// pages yield no problem of their own.
TEST_F(DamagedCopyTest, NothingOnTheOriginal) {
  IntegrityChecks checks;
  EXPECT_EQ(Check(*original_, &checks), std::vector<Problem>{});
  EXPECT_EQ(Check(*other_), std::vector<Problem>{});
}

// nbackup's difference file is no database; the refusal names it. Its allocation table and the
// page copies after it are recognised whatever its fifth entry makes of the "page size".
TEST_F(DamagedCopyTest, NbackupDifferenceFileIsRecognised) {
  // FirebirdTools::Missing() does not count nbackup, so the suite's SetUp lets this test run
  // without it, and LockAndWrite would then throw.
  if (tools().nbackup.empty()) GTEST_SKIP() << "nbackup not found";
  const std::string locked = File("locked.fdb");
  // The lock is put on a copy, since it changes the file and stays in place afterwards.
  testing::WriteFile(locked, std::string(original_->bytes.begin(), original_->bytes.end()));
  const std::string script = File("write.sql");
  testing::WriteFile(script,
                     "create table after_lock (a integer, b varchar(200));\n"
                     "insert into after_lock select rdb$relation_id, rdb$relation_name from "
                     "rdb$relations;\ncommit;\n");
  engine().LockAndWrite(locked, script);
  const std::vector<uint8_t> delta = testing::FileBytes(locked + ".delta");
  // Only the start of the file is handed over, with the full size beside it. The minimum keeps the
  // read inside a delta shorter than kIdentifyBytes.
  const FileIdentity facts =
      IdentifyFile(delta.data(), std::min(delta.size(), kIdentifyBytes), delta.size());
  EXPECT_FALSE(facts.header_page);
  EXPECT_TRUE(facts.difference_file);
  EXPECT_EQ(facts.difference_page_size, kPageSize);
  EXPECT_GT(facts.difference_pages, 0u);
  EXPECT_NE(NotDatabaseMessage(facts).find("nbackup difference file (.delta)"), std::string::npos);
  // The database itself is still one.
  EXPECT_TRUE(
      IdentifyFile(original_->bytes.data(), kIdentifyBytes, original_->bytes.size()).header_page);
}

TEST_F(DamagedCopyTest, EachKindFoundAtItsPages) {
  const Image& o = *original_;
  // Pages are picked on the undamaged image, so the same numbers hold in each copy. Indices count
  // from zero: 20 and 40 are the 21st and 41st data pages in use, hence two different pages.
  const uint32_t data = o.InUse(ods::kDataPage, 20);
  const uint32_t btree = o.InUse(ods::kBtreePage, 5);
  const uint32_t pointer = o.InUse(ods::kPointerPage);
  const uint32_t data2 = o.InUse(ods::kDataPage, 40);

  // `expected` is a function of the damaged copy because some details, such as a random type byte,
  // are known only once `damage` has run.
  struct Case {
    const char* name;
    std::function<void(Image&)> damage;
    std::function<std::vector<Problem>(const Image&)> expected;
  };
  const Case cases[] = {
      {"random bytes over a data page",
       [&](Image& c) {
         // The fixed seed gives the same bytes on every run, so a failure can be repeated.
         std::mt19937 random(18);
         std::generate(c.page(data), c.page(data) + kPageSize,
                       [&] { return static_cast<uint8_t>(random()); });
       },
       [&](const Image& c) {
         // Whatever the random type byte says, the page is reported, for the first reason its
         // bytes give.
         const uint8_t t = c.type(data);
         // The page number that the page states about itself, read at byte 12 of its header.
         const uint32_t stated = ods::LoadU32(c.bytes.data() + size_t{data} * kPageSize + 12);
         // The type is judged before the page number, so the stated number becomes the detail only
         // when the type is a known one.
         if (t >= ods::kFirstUnknownPageType)
           return std::vector<Problem>{{data, t, R::kUnknownType, 0}};
         if (t == 0) return std::vector<Problem>{{data, t, R::kUndefinedType, 0}};
         return std::vector<Problem>{{data, t, R::kPageNumberMismatch, stated}};
       }},
      {"a data page zeroed",
       [&](Image& c) { std::fill(c.page(data), c.page(data) + kPageSize, 0); },
       [&](const Image&) {
         // The type byte is 0 here as well, but a page that is zero throughout is reported as
         // zeroed, not as of undefined type.
         return std::vector<Problem>{{data, 0, R::kZeroedPage, 0}};
       }},
      {"two pages swapped",
       [&](Image& c) { std::swap_ranges(c.page(data), c.page(data) + kPageSize, c.page(btree)); },
       [&](const Image&) {
         // Each place reports the type it now holds, and as detail the place that page came from.
         std::vector<Problem> p{{data, ods::kBtreePage, R::kPageNumberMismatch, btree},
                                {btree, ods::kDataPage, R::kPageNumberMismatch, data}};
         // The lists are compared element by element in page order, and which of the two pages
         // comes first depends on the fixture.
         std::sort(p.begin(), p.end(), [](auto& a, auto& b) { return a.page < b.page; });
         return p;
       }},
      {"truncated in the middle of the used area",
       [&](Image& c) { c.bytes.resize(size_t{o.LastInUse() / 2} * kPageSize); },
       [&](const Image&) {
         // The missing tail is one problem at its first page, with the count of lost pages up to
         // the last used one. If that is page 201, the cut is at 100 and the detail is 201 + 1 -
         // 100 = 102.
         const uint32_t cut = o.LastInUse() / 2;
         return std::vector<Problem>{{cut, 0, R::kTruncated, o.LastInUse() + 1 - cut}};
       }},
      {"inventory bits flipped over never written pages",
       [&](Image& c) {
         // The first bitmap byte whose 8 pages are free and were never written.
         for (uint32_t p = 8; p + 8 <= o.pages(); p += 8) {
           bool all = true;
           for (uint32_t q = p; q < p + 8; ++q) all = all && o.free(q) && o.zero(q);
           if (all) {
             // All eight bits are set, so the XOR clears them and the pages count as in use while
             // still zero. For p = 16 this is byte 28 + 2 of page 1.
             c.page(1)[kBitmapOffset + p / 8] ^= 0xFF;
             return;
           }
         }
         throw std::runtime_error("no free pages never written in the fixture");
       },
       [&](const Image& c) {
         std::vector<Problem> p;
         for (uint32_t q = 0; q < c.pages(); ++q) {
           if (!c.free(q) && o.free(q)) p.push_back({q, 0, R::kZeroedPage, 0});
         }
         // Guards the expectation itself: had the flip changed nothing, an empty list would match
         // an empty result.
         EXPECT_EQ(p.size(), 8u);
         return p;
       }},
      {"a page of another database pasted in",
       [&](Image& c) {
         const uint32_t from = other_->InUse(ods::kDataPage, 5);
         std::copy_n(other_->bytes.data() + size_t{from} * kPageSize, kPageSize, c.page(data2));
       },
       [&](const Image& c) {
         const uint32_t stated = ods::LoadU32(c.bytes.data() + size_t{data2} * kPageSize + 12);
         // The pasted page can be told from a native one here only by its number, so the case
         // needs a donor page whose number differs from its new place.
         EXPECT_NE(stated, data2);
         return std::vector<Problem>{{data2, ods::kDataPage, R::kPageNumberMismatch, stated}};
       }},
      {"encryption flags set",
       [&](Image& c) {
         // The flag is ORed in to keep the page's other flags. The two page types are expected to
         // give different reasons.
         c.page(data)[ods::kPageFlagsOffset] |= ods::kEncryptedPageFlag;
         c.page(pointer)[ods::kPageFlagsOffset] |= ods::kEncryptedPageFlag;
       },
       [&](const Image&) {
         std::vector<Problem> p{{data, ods::kDataPage, R::kEncryptedPlainDatabase, 0},
                                {pointer, ods::kPointerPage, R::kEncryptedPlainType, 0}};
         std::sort(p.begin(), p.end(), [](auto& a, auto& b) { return a.page < b.page; });
         return p;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one kind of damage from showing up in the next.
    Image copy = o;
    c.damage(copy);
    EXPECT_EQ(Check(copy), c.expected(copy));
  }
}

}  // namespace

// gtest finds this by argument-dependent lookup, so it has to stand in Problem's namespace and not
// in the unnamed one. The type is widened to int to print as a number, not as a character.
void PrintTo(const Problem& p, std::ostream* out) {
  *out << "{page " << p.page << ", type " << int{p.type} << ", " << ProblemCode(p.reason)
       << ", detail " << p.detail << "}";
}

}  // namespace pagelore
