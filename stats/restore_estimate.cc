#include "stats/restore_estimate.h"

#include <algorithm>
#include <cmath>

#include "census/ods.h"
#include "stats/machine_output.h"
#include "stats/table_report.h"

namespace pagelore {
namespace {

constexpr uint64_t kPagesInExtent = 8;

uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return b == 0 ? 0 : (a + b - 1) / b;
}

// Pages of one index built afresh: the leaf nodes packed onto full pages (less the jump nodes
// Firebird spreads over each page and its end-of-level node), then a level above for every
// level with more than one page.
uint64_t RebuiltIndexPages(const IndexFacts& index, uint32_t page_size) {
  if (!index.walked || !index.readable || index.nodes == 0) {
    uint64_t pages = 0;
    for (uint64_t n : index.pages_by_level) pages += n;
    return std::max<uint64_t>(pages, 1);
  }
  const double nodes = static_cast<double>(index.nodes);
  const double key = static_cast<double>(index.unpacked_length) / nodes;
  const double stored = static_cast<double>(index.data_length) / nodes;
  const double room = page_size - ods::kBtrNodesOffset - 2.0;
  // Firebird's interval between jump nodes grows with the key; a jump node holds an offset and
  // a key part.
  const double interval = 512.0 + std::floor(std::sqrt(key)) * 16.0;
  const double jump_node = 4.0 + std::min(stored, 32.0);
  const double leaf_room = room - std::floor(room / interval) * jump_node;
  uint64_t level_pages = std::max<uint64_t>(
      1, static_cast<uint64_t>(std::ceil(static_cast<double>(index.total_length) / leaf_room)));
  uint64_t pages = level_pages;
  // An upper node: its key (as compressed as the leaf's), record and page numbers.
  const double upper_node = static_cast<double>(index.total_length) / nodes + 5.0;
  const double upper_room = room - std::floor(room / interval) * jump_node;
  while (level_pages > 1) {
    level_pages =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<double>(level_pages) *
                                                              upper_node / upper_room)));
    pages += level_pages;
  }
  return pages;
}

std::string MegabytesText(uint64_t bytes) {
  return TwoDecimals(static_cast<double>(bytes) / 1048576.0);
}

}  // namespace

RestoreEstimate EstimateRestore(const TableCensus& tables, const RecordSizes& records) {
  RestoreEstimate e;
  if (!tables.Supported() || !records.Supported()) return e;
  e.available = true;
  const uint32_t page_size = tables.PageSize();
  e.page_size = page_size;
  e.file_pages = tables.PageCount();
  const uint32_t slots = ods::PointerPageSlots(page_size);
  for (const auto& [id, t] : tables.Tables()) {
    uint64_t data = 0;
    if (const auto r = records.Relations().find(id); r != records.Relations().end()) {
      const RelationRecordSizes& s = r->second;
      // Past its first extent a table gets its data pages 8 at a time, the last ones maybe empty.
      data = s.rewritten_pages <= kPagesInExtent
                 ? s.rewritten_pages
                 : CeilDiv(s.rewritten_pages, kPagesInExtent) * kPagesInExtent;
      data += s.tail_pages;
    }
    e.data_pages += data;
    if (t.pointer_pages_in_use > 0 || t.primary_pointer_page != 0) {
      e.pointer_pages += std::max<uint64_t>(1, CeilDiv(data, slots));
    }
    if (t.index_root_page != 0) ++e.index_root_pages;
    for (const IndexFacts& index : t.indexes) {
      if (index.root_page == 0 && index.pages_by_level.empty()) continue;
      e.index_pages += RebuiltIndexPages(index, page_size);
    }
  }
  // Data pages that could not be read stay as they are.
  e.data_pages += records.UnreadDataPages();
  e.blob_pages = records.PagesOfType(ods::kBlobPage);
  // A new file's bookkeeping: its header, one transaction inventory page, the generator pages
  // and pages of other kinds as now, and page inventories for its size.
  uint64_t other = 0;
  for (int type = 0; type < 256; ++type) {
    switch (type) {
      case 0:  // allocated, never written
      case ods::kHeaderPage:
      case ods::kInventoryPage:
      case ods::kTransactionPage:
      case ods::kPointerPage:
      case ods::kDataPage:
      case ods::kIndexRootPage:
      case ods::kBtreePage:
      case ods::kBlobPage:
        break;
      default:
        other += records.PagesOfType(static_cast<uint8_t>(type));
    }
  }
  const uint64_t counted = e.data_pages + e.pointer_pages + e.index_root_pages + e.index_pages +
                           e.blob_pages + other + 2;
  const uint64_t per_inventory = (page_size - ods::kPipBitsOffsetOds12) * 8ull;
  other += 2 + CeilDiv(counted + 1, per_inventory);
  e.other_pages = other;
  e.pages = e.data_pages + e.pointer_pages + e.index_root_pages + e.index_pages + e.blob_pages +
            e.other_pages;
  e.bytes = e.pages * page_size;
  e.method =
      "records and blobs as stored now, back versions and deleted records left out, written "
      "onto full data pages keeping " +
      std::to_string(kReservePerRecord) +
      " bytes per record for a next version (as gbak -c does without -use_all_space); each "
      "index rebuilt from its leaf nodes onto full pages; blob pages and big records' tail "
      "pages as now; no free pages";
  return e;
}

std::string RestoreEstimateText(const RestoreEstimate& e) {
  if (!e.available) return {};
  const uint64_t file_bytes = e.file_pages * uint64_t{e.page_size};
  std::string s = "\r\nAfter a backup and restore (estimate)\r\n";
  s += "    " + std::to_string(e.pages) + " pages, " + MegabytesText(e.bytes) + " MB (now " +
       std::to_string(e.file_pages) + " pages, " + MegabytesText(file_bytes) + " MB";
  if (file_bytes > 0) {
    s += ", " + TwoDecimals(100.0 * static_cast<double>(e.bytes) / file_bytes) + "% of it";
  }
  s += ")\r\n";
  s += "    data " + std::to_string(e.data_pages) + ", pointer " + std::to_string(e.pointer_pages) +
       ", index root " + std::to_string(e.index_root_pages) + ", index " +
       std::to_string(e.index_pages) + ", blob " + std::to_string(e.blob_pages) + ", other " +
       std::to_string(e.other_pages) + "\r\n";
  s += "    How: " + e.method + ".\r\n";
  return s;
}

std::string RestoreEstimateJson(const RestoreEstimate& e) {
  if (!e.available) return "null";
  const auto n = [](uint64_t v) { return std::to_string(v); };
  return "{\"pages\": " + n(e.pages) + ", \"bytes\": " + n(e.bytes) +
         ", \"method\": " + JsonString(e.method) + ", \"data_pages\": " + n(e.data_pages) +
         ", \"pointer_pages\": " + n(e.pointer_pages) +
         ", \"index_root_pages\": " + n(e.index_root_pages) +
         ", \"index_pages\": " + n(e.index_pages) + ", \"blob_pages\": " + n(e.blob_pages) +
         ", \"other_pages\": " + n(e.other_pages) + "}";
}

}  // namespace pagelore
