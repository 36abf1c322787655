#include "census/page_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "census/page_file_testing.h"
#include "tests/fixtures/database_builder.h"
#include "tests/fixtures/subprocess.h"

namespace pagelore {
namespace {

using testing::TempDir;

constexpr size_t kMiB = size_t{1} << 20;
// Longer than a mapped window of a cached scan (32 MiB) and many read blocks of an uncached one.
constexpr uint64_t kLong = 40 * kMiB;

// Byte `i` of a test file: a page handed out from the wrong place, or put together wrong
// across two blocks, differs from what its place should hold.
uint8_t ByteAt(uint64_t i) {
  return static_cast<uint8_t>(i * 31 + (i >> 8) * 7 + (i >> 16));
}

std::string PatternFile(const TempDir& dir, uint64_t bytes) {
  std::string content(bytes, '\0');
  for (uint64_t i = 0; i < bytes; ++i) content[i] = static_cast<char>(ByteAt(i));
  const std::string path = dir.File("pattern");
  testing::WriteFile(path, content);
  return path;
}

bool PageHolds(const uint8_t* page, uint64_t index, size_t page_size) {
  for (size_t j = 0; j < page_size; ++j) {
    if (page[j] != ByteAt(index * page_size + j)) return false;
  }
  return true;
}

struct Mode {
  const char* name;
  bool uncached;
};
constexpr Mode kModes[] = {{"uncached", true}, {"cached", false}};

// Clears the read failure a test asked for, however the test ends.
struct InjectedFailure {
  InjectedFailure(uint64_t offset, int error) { testing::FailPageFileReadsAt(offset, error); }
  ~InjectedFailure() { testing::FailPageFileReadsAt(0, 0); }
};

// Takes the page cache to hold every file in `folios` while it lives. A file a test has just
// written mostly lies in small folios, and would be read rather than mapped.
struct SeenFolios {
  explicit SeenFolios(testing::Folios folios) { testing::SeeFolios(folios); }
  ~SeenFolios() { testing::SeeFolios(testing::Folios::kAsTheSystemSays); }
};

TEST(PageFileTest, PagesComeInFileOrderAcrossBlocksAndWindows) {
  // Past a mapped window and many read blocks, ending in a part page, and a file of whole
  // blocks (a page asked for past its end once waited for a read never made); page sizes that
  // do and do not divide a block, up to the largest a database has.
  const SeenFolios large(testing::Folios::kLarge);
  for (const uint64_t bytes : {kLong + 12345, 4 * kMiB}) {
    TempDir dir;
    const std::string path = PatternFile(dir, bytes);
    for (const Mode& mode : kModes) {
      for (const size_t page_size : {1024, 1500, 4099, 8192, 32768}) {
        SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(bytes) + " bytes, page size " +
                     std::to_string(page_size));
        PageFile file(path, mode.uncached);
        EXPECT_EQ(file.size(), bytes);
        EXPECT_EQ(file.mapped(), !mode.uncached);
        file.BeginPages(page_size);
        std::string error;
        const uint64_t pages = bytes / page_size;
        uint64_t wrong = 0;
        for (uint64_t i = 0; i < pages; ++i) {
          const uint8_t* page = file.NextPage(&error);
          ASSERT_NE(page, nullptr) << "page " << i << ": " << error;
          if (!PageHolds(page, i, page_size)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // A part page at the end is no page, nor is one past the end.
        EXPECT_EQ(file.NextPage(&error), nullptr);
        EXPECT_EQ(error, "unexpected end of file");
      }
    }
  }
}

TEST(PageFileTest, ReadErrorInALaterBlockStopsAtTheFirstPageItHolds) {
  // The block at 8 MiB (a block boundary for any block size up to 8 MiB) fails while the blocks
  // around it are in flight (cached: the mapped window that holds it cannot be faulted in, and
  // reading takes over).
  const SeenFolios large(testing::Folios::kLarge);
  TempDir dir;
  const std::string path = PatternFile(dir, 10 * kMiB);
  const InjectedFailure failure(8 * kMiB + 100, EIO);
  for (const Mode& mode : kModes) {
    for (const size_t page_size : {1500, 8192}) {
      SCOPED_TRACE(std::string(mode.name) + ", page size " + std::to_string(page_size));
      PageFile file(path, mode.uncached);
      file.BeginPages(page_size);
      const uint64_t first_failing = 8 * kMiB / page_size;
      std::string error;
      uint64_t i = 0;
      for (; i < 10 * kMiB / page_size; ++i) {
        const uint8_t* page = file.NextPage(&error);
        if (page == nullptr) break;
        ASSERT_TRUE(PageHolds(page, i, page_size)) << "page " << i;
      }
      EXPECT_EQ(i, first_failing);
      EXPECT_EQ(error, "Input/output error");
    }
  }
}

TEST(PageFileTest, CachedFileInSmallFoliosOrSmallIsReadNotMapped) {
  // A file the page cache holds in small folios (written, or read page by page by a server)
  // costs a page walk per page when mapped, and a small file's first pages lie in small folios
  // even after a sequential read: either is read instead, from its first page on, and read
  // through to an end of file at the right page.
  TempDir dir;
  const std::string path = PatternFile(dir, kLong + 12345);
  for (const testing::Folios folios :
       {testing::Folios::kSmall, testing::Folios::kAsTheSystemSays}) {
    for (const size_t page_size : {1500, 4099, 8192, 32768}) {
      const SeenFolios seen(folios);
      SCOPED_TRACE(
          std::string(folios == testing::Folios::kSmall ? "small folios" : "a small file") +
          ", page size " + std::to_string(page_size));
      PageFile file(path, false);
      file.BeginPages(page_size);
      std::string error;
      const uint64_t pages = (kLong + 12345) / page_size;
      for (uint64_t i = 0; i < pages; ++i) {
        const uint8_t* page = file.NextPage(&error);
        ASSERT_NE(page, nullptr) << "page " << i << ": " << error;
        ASSERT_TRUE(PageHolds(page, i, page_size)) << "page " << i;
        if (i == 0) {
          EXPECT_FALSE(file.mapped());
        }
      }
      EXPECT_EQ(file.NextPage(&error), nullptr);
      EXPECT_EQ(error, "unexpected end of file");
    }
  }
}

TEST(PageFileTest, CachedFileCutShortBeforeItsWindowIsReadToItsNewEnd) {
  // The window cannot be faulted in past the new end; reading takes over and finds the end at
  // the right page, as the scan's error needs it.
  const SeenFolios large(testing::Folios::kLarge);
  TempDir dir;
  const std::string path = PatternFile(dir, 10 * kMiB);
  PageFile file(path, false);
  ASSERT_TRUE(file.mapped());
  file.BeginPages(1024);
  ASSERT_EQ(::truncate(path.c_str(), 1024 * 1500 + 10), 0);
  std::string error;
  uint64_t i = 0;
  for (; i < 10 * 1024; ++i) {
    const uint8_t* page = file.NextPage(&error);
    if (page == nullptr) break;
    ASSERT_TRUE(PageHolds(page, i, 1024)) << "page " << i;
  }
  EXPECT_EQ(i, 1500u);
  EXPECT_EQ(error, "unexpected end of file");
  EXPECT_FALSE(file.mapped());
}

TEST(PageFileTest, CachedFileCutShortUnderAMappedWindowEndsInAnErrorNotACrash) {
  // Pages already faulted in go when the file is cut: a touch of one would be a SIGBUS. The
  // scan must end with an error at or after the new end, with the pages before it intact.
  TempDir dir;
  const std::string path = PatternFile(dir, kLong);
  const testing::RunResult child = testing::RunFunction(
      [&] {
        const SeenFolios large(testing::Folios::kLarge);
        PageFile file(path, false);
        if (!file.mapped()) return std::string("not mapped");
        file.BeginPages(1024);
        std::string error;
        uint64_t i = 0;
        uint64_t wrong = 0;
        for (; i < kLong / 1024; ++i) {
          const uint8_t* page = file.NextPage(&error);
          if (page == nullptr) break;
          if (i == 0 && ::truncate(path.c_str(), 1024 * 100) != 0) return std::string("truncate");
          // Every byte is touched, as a reader of the page would.
          if (i < 100 && !PageHolds(page, i, 1024)) ++wrong;
          unsigned sum = 0;
          for (size_t j = 0; j < 1024; ++j) sum += page[j];
          asm volatile("" : : "r"(sum));
        }
        // At the end of the window that was mapped when the file was cut, at the latest.
        const bool after_the_new_end = i >= 100 && i < kLong / 1024;
        return (after_the_new_end ? "stopped after the new end"
                                  : "stopped at " + std::to_string(i)) +
               ": " + error + (wrong != 0 ? ", pages changed" : "");
      },
      testing::TimeLimit(60));
  EXPECT_EQ(child.out, "stopped after the new end: unexpected end of file") << child.Describe();
}

}  // namespace
}  // namespace pagelore
