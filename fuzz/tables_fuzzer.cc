// Fuzzes the per-table analysis. Its inputs are edits of one real Firebird 3 database (made by
// scripts/test --fuzz with the engine, named by PAGELORE_FUZZ_DATABASE): mostly damaged real
// pages, not noise, and small enough to mutate quickly. The edited file is scanned as `pagelore
// --tables --problems` scans it (the census with its consumers: the integrity checks, the table
// analysis with each page's owner kept, as the window asks, the record sizes and the tally), then
// every report is made from them.
//
// An input: 4 bytes (little endian) of pages to keep, 0 for all of them; then edits, each 4
// bytes of offset (taken modulo the file's length), a byte of length and that many bytes.
//
// Besides the sanitizers, it checks what must hold for any file the analysis took whole: every
// page is accounted for once (tables, structures, free, owned by nothing), the pages given to
// tables are the pages their figures add up to, and every page named is a page of the file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "census/integrity_checks.h"
#include "census/ods.h"
#include "census/record_sizes.h"
#include "census/scan.h"
#include "census/table_facts.h"
#include "census/table_tally.h"
#include "stats/damage_report.h"
#include "stats/restore_estimate.h"
#include "stats/table_report.h"
#include "tests/fixtures/feed_pages.h"
#include "tests/fixtures/recording_host.h"

namespace {

// Says which check failed: the edited files are too large to look into by hand.
void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "tables_fuzzer.cc:%d: check failed\n", line);
  std::abort();
}

const std::vector<uint8_t>& Database() {
  static const std::vector<uint8_t> bytes = [] {
    const char* path = std::getenv("PAGELORE_FUZZ_DATABASE");
    if (path == nullptr) {
      std::fprintf(stderr, "tables_fuzzer: set PAGELORE_FUZZ_DATABASE to a database file\n");
      std::exit(2);
    }
    std::vector<uint8_t> b;
    try {
      b = pagelore::testing::ReadWholeFile(path);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tables_fuzzer: %s\n", e.what());
      std::exit(2);
    }
    if (b.size() < 4096) {
      std::fprintf(stderr, "tables_fuzzer: %s is no database\n", path);
      std::exit(2);
    }
    return b;
  }();
  return bytes;
}

void WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    Check(n > 0);
    done += static_cast<size_t>(n);
  }
}

// The database in memory (memfd), written once; each input's edits are made in place and
// undone after its scan, so that a run copies a few bytes, not the whole file.
class EditedFile {
 public:
  EditedFile() : fd_(::memfd_create("pagelore-fuzz", MFD_CLOEXEC)), length_(Database().size()) {
    Check(fd_ >= 0);
    WriteAt(fd_, Database().data(), Database().size(), 0);
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  void Edit(const uint8_t* data, size_t size) {
    const std::vector<uint8_t>& base = Database();
    if (size < 4) return;
    const uint32_t page_size = uint32_t{base[16]} | uint32_t{base[17]} << 8;  // the base's
    if (page_size < 8) return;
    // Eighths of a page: a cut inside a page, too.
    const uint64_t keep = pagelore::ods::LoadU32(data) % (base.size() / page_size * 8 + 1);
    length_ = base.size();
    if (keep != 0 && keep * page_size / 8 < base.size()) {
      length_ = keep * page_size / 8;
      Check(::ftruncate(fd_, static_cast<off_t>(length_)) == 0);
    }
    for (size_t at = 4; at + 5 <= size;) {
      const uint64_t offset = pagelore::ods::LoadU32(data + at) % length_;
      const size_t length = std::min<size_t>({data[at + 4], size - (at + 5), length_ - offset});
      at += 5;
      WriteAt(fd_, data + at, length, offset);
      edits_.push_back({offset, length});
      at += length;
    }
  }

  void Undo() {
    const std::vector<uint8_t>& base = Database();
    for (const auto& [offset, length] : edits_) WriteAt(fd_, base.data() + offset, length, offset);
    edits_.clear();
    if (length_ < base.size()) WriteAt(fd_, base.data() + length_, base.size() - length_, length_);
    length_ = base.size();
  }

 private:
  int fd_;
  uint64_t length_;  // of the file as edited
  std::vector<std::pair<uint64_t, size_t>> edits_;
};

// `pages` are pages read (numbered from `first` in a later file of a multi-file database), in
// page order, each once; `line` is the caller's, for the message.
void CheckPages(const std::vector<uint32_t>& pages, uint64_t first, uint64_t count,
                int line = __builtin_LINE()) {
  for (size_t i = 0; i < pages.size(); ++i) {
    Check(pages[i] >= first && pages[i] - first < count, line);
    Check(i == 0 || pages[i - 1] < pages[i], line);
  }
}

}  // namespace

// See scan_fuzzer.cc: the read block's shadow is cleared in place.
extern "C" const char* __asan_default_options() {
  return "clear_shadow_mmap_threshold=16777216";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EditedFile file;
  file.Edit(data, size);

  pagelore::testing::RecordingHost host;
  pagelore::Census census;
  pagelore::IntegrityChecks checks;
  pagelore::TableCensus tables;
  tables.KeepOwners(true);
  pagelore::RecordSizes records;
  pagelore::TableTally tally;
  census.AddConsumer(&checks);
  census.AddConsumer(&tables);
  census.AddConsumer(&records);
  census.AddConsumer(&tally);
  host.RunScan(census, file.path(), pagelore::Census::Options{false});
  file.Undo();

  const bool complete = census.status() == pagelore::ScanStatus::kComplete;
  const pagelore::DamageSummary damage = pagelore::SummarizeDamage(checks, tables, complete);
  std::string text = pagelore::RenderProblemsText(damage);
  text += pagelore::DamagedPagesLine(damage);
  if (!complete || !tables.Supported()) return 0;

  text += pagelore::RenderTablesText(tables);
  text += pagelore::RenderTablesCsv(tables);
  text += pagelore::RenderTablesJson(tables);
  text += pagelore::RenderAccountingText(tables);
  text += pagelore::RenderAccountingJson(tables);
  const pagelore::RestoreEstimate estimate = pagelore::EstimateRestore(tables, records);
  text += pagelore::RestoreEstimateText(estimate);
  text += pagelore::RestoreEstimateJson(estimate);
  Check(!text.empty());

  // Every page counted once.
  const pagelore::SpaceAccounting& a = tables.Accounting();
  const uint64_t page_count = a.page_count;
  const uint64_t first = tables.FirstPage();
  Check(a.tables_pages + a.structure_pages + a.free_pages + a.unowned_pages == page_count);
  Check(a.free_tail_pages <= a.free_pages);
  Check(a.conflicts.size() <= pagelore::SpaceAccounting::kMaxConflictsKept);
  Check(a.conflicts.size() <= a.conflict_count);
  const std::vector<uint32_t> unowned = tables.UnownedPages();
  Check(unowned.size() == a.unowned_pages);
  CheckPages(unowned, first, page_count);

  // The tables' pages are the ones given to them, and each table's are its own.
  uint64_t owned = 0;
  for (const auto& [id, table] : tables.Tables()) {
    owned += table.owned.Total();
    Check(table.owned.orphan <= table.owned.data);
    const std::vector<uint32_t> pages = tables.PagesOf(id);
    CheckPages(pages, first, page_count);
    Check(pages.size() == table.owned.Total());
    // Each index's pages are among its table's, no two indexes share one, and together they are
    // the index pages the table owns.
    std::vector<uint32_t> index_pages;
    for (const pagelore::IndexFacts& index : table.indexes) {
      const std::vector<uint32_t> of_index = tables.PagesOf(id, index.id);
      CheckPages(of_index, first, page_count);
      for (uint32_t page : of_index) {
        Check(std::binary_search(pages.begin(), pages.end(), page));
      }
      index_pages.insert(index_pages.end(), of_index.begin(), of_index.end());
      if (index.walked && index.readable) {
        Check(index.max_dup <= index.total_dup);
        Check(index.leaf_buckets <= page_count);
      }
    }
    std::sort(index_pages.begin(), index_pages.end());
    CheckPages(index_pages, first, page_count);
    Check(index_pages.size() == table.owned.index);
  }
  Check(owned == a.tables_pages);
  return 0;
}
