#include "stats/table_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>

#include "stats/machine_output.h"
#include "stats/statistics_table.h"

namespace pagelore {
namespace {

constexpr const char* kEol = "\r\n";
// One label per bucket, in the order of FillDistribution; the leading space keeps the lines
// aligned. The CSV columns fill_0_19 to fill_80_99 follow the same order.
constexpr const char* kFillLabels[kFillBuckets] = {" 0 - 19%", "20 - 39%", "40 - 59%", "60 - 79%",
                                                   "80 - 99%"};

std::string Megabytes(uint64_t pages, uint32_t page_size) {
  // The page count becomes a double before the multiplication, so the byte size is not formed in
  // integer arithmetic. Three pages of 8192 bytes are 24576 bytes, shown as "0.02".
  return TwoDecimals(static_cast<double>(pages) * page_size / 1048576.0);
}

// A zero divisor gives 0, so a table without records or an index without nodes shows "0.00" and no
// NaN or infinity reaches the JSON, which has no way to write them.
double Per(uint64_t a, uint64_t b) {
  return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
}

// A plain function with one signature, so it can be handed to a helper by name, as
// RenderTablesJson does; the overloaded std::to_string could not be.
std::string Num(uint64_t v) {
  return std::to_string(v);
}

IndexReport MakeIndex(const TableFacts& t, const IndexFacts& i, uint32_t page_size,
                      bool qualified) {
  IndexReport r;
  r.name_read = !i.name.empty();
  r.name = r.name_read ? i.name
                       : "index " + std::to_string(i.id) + " of relation " + std::to_string(t.id);
  r.schema = t.schema;
  r.qualified = qualified;
  r.id = i.id;
  r.root_page = i.root_page;
  r.readable = i.readable;
  r.depth = i.depth;
  r.leaf_buckets = i.leaf_buckets;
  r.nodes = i.nodes;
  r.average_node_length = TwoDecimals(Per(i.total_length, i.nodes));
  r.total_dup = i.total_dup;
  r.max_dup = i.max_dup;
  r.average_key_length = TwoDecimals(Per(i.packed_length, i.nodes));
  r.key_compression_ratio = TwoDecimals(Per(i.unpacked_length, i.packed_length));
  r.average_prefix_length = TwoDecimals(Per(i.prefix_length, i.nodes));
  r.average_data_length = TwoDecimals(Per(i.data_length, i.nodes));
  r.clustering_factor = i.clustering_factor;
  r.clustering_ratio = TwoDecimals(Per(i.clustering_factor, i.nodes));
  r.fill = i.fill;
  r.pages_by_level = i.pages_by_level;
  for (uint64_t n : i.pages_by_level) r.pages += n;
  r.megabytes = Megabytes(r.pages, page_size);
  r.released_pages = i.released_pages;
  return r;
}

TableReport MakeTable(const TableFacts& t, uint32_t page_size, uint32_t page_count,
                      bool blob_levels, bool qualified) {
  TableReport r;
  r.name_read = !t.name.empty();
  r.name = r.name_read ? t.name : "relation " + std::to_string(t.id);
  r.schema = t.schema;
  r.qualified = qualified;
  r.id = t.id;
  r.system = t.system;
  r.primary_pointer_page = t.primary_pointer_page;
  r.index_root_page = t.index_root_page;
  r.pointer_pages = t.pointer_pages;
  r.data_page_slots = t.data_page_slots;
  r.data_pages = t.data_pages;
  if (const std::optional<double> fill = t.AverageFill(page_size)) {
    // printf("%.0f"): to nearest, ties to even, as the tool prints it.
    r.average_fill = static_cast<int64_t>(std::nearbyint(*fill));
  }
  r.primary_pages = t.primary_pages;
  r.secondary_pages = t.data_pages - std::min(t.data_pages, t.primary_pages);
  r.swept_pages = t.swept_pages;
  r.empty_pages = t.empty_pages;
  r.full_pages = t.full_pages;
  if (t.fill_readable) r.fill = t.fill;
  r.pages = t.owned.Total();
  r.megabytes = Megabytes(r.pages, page_size);
  r.percent_of_file = TwoDecimals(page_count ? 100.0 * r.pages / page_count : 0.0);
  r.orphan_pages = t.orphan_pages;
  const RecordFigures& f = t.records;
  RecordReport& rec = r.records;
  rec.known = f.readable;
  rec.total_formats = f.total_formats;
  rec.used_formats = f.used_formats;
  rec.average_record_length = TwoDecimals(Per(f.record_space, f.records));
  rec.records = f.records;
  rec.average_version_length = TwoDecimals(Per(f.version_space, f.versions));
  rec.versions = f.versions;
  rec.max_versions = f.max_versions;
  rec.average_fragment_length = TwoDecimals(Per(f.fragment_space, f.fragments));
  rec.fragments = f.fragments;
  rec.max_fragments = f.max_fragments;
  rec.average_unpacked_length = TwoDecimals(Per(f.format_space, f.records));
  rec.compression_ratio = TwoDecimals(Per(f.format_space, f.record_space));
  rec.big_record_pages = f.big_record_pages;
  rec.blobs = f.Blobs();
  rec.blob_length = f.BlobLength();
  rec.blob_pages = f.BlobPages();
  rec.blobs_by_level = f.blobs_by_level;
  rec.blob_levels = blob_levels;
  rec.blob_length_by_level = f.blob_length_by_level;
  rec.blob_pages_by_level = f.blob_pages_by_level;
  rec.table_bytes = uint64_t{page_size} * (t.pointer_pages + t.data_pages + f.BlobPages());
  r.owned = t.owned;
  for (const IndexFacts& i : t.indexes) {
    r.indexes.push_back(MakeIndex(t, i, page_size, qualified));
  }
  std::sort(r.indexes.begin(), r.indexes.end(), [](const IndexReport& a, const IndexReport& b) {
    if (a.name_read != b.name_read) return a.name_read;
    return a.name_read ? a.name < b.name : a.id < b.id;
  });
  return r;
}

std::string FillLines(const FillDistribution& fill, const char* indent) {
  std::string s;
  for (int b = 0; b < kFillBuckets; ++b) {
    s += std::string(indent) + kFillLabels[b] + " = " + Num(fill[b]) + kEol;
  }
  return s;
}

std::string FillJson(const FillDistribution& fill) {
  std::string s = "[";
  for (int b = 0; b < kFillBuckets; ++b) s += (b ? ", " : "") + Num(fill[b]);
  return s + "]";
}

std::string ListJson(const std::vector<uint64_t>& values) {
  std::string s = "[";
  for (size_t k = 0; k < values.size(); ++k) s += (k ? ", " : "") + Num(values[k]);
  return s + "]";
}

// Each text continues a sentence that TableNotes begins with "Page <n> ". %F marks where the page
// in the problem's from field goes; the texts for an owner mismatch in a b-tree and for a damaged
// page have no such mark. The switch has no default, so a compiler can warn when a new kind is
// left without words.
const char* ProblemWords(ChainProblem::Kind kind) {
  switch (kind) {
    case ChainProblem::Kind::kNotADataPage:
      return "is listed as a data page by pointer page %F but is not a data page";
    case ChainProblem::Kind::kNotABtreePage:
      return "is named as an index page by page %F but is not an index b-tree page";
    case ChainProblem::Kind::kPointerChainBroken:
      return "is named as the next pointer page by page %F but is not a pointer page";
    case ChainProblem::Kind::kChainLoops:
      return "is reached again by a chain of pages (from page %F): the walk stopped there";
    case ChainProblem::Kind::kBtreeOwnerMismatch:
      return "is on an index's path but names another table, index or level";
    case ChainProblem::Kind::kDataRelationMismatch:
      return "is listed by pointer page %F of another table than the one it names";
    case ChainProblem::Kind::kDamagedPage:
      return "holds counts or lengths that run past the page; they were cut at its end";
  }
  return "";
}

// Each text stands in the middle of a sentence in TableNotes, after the page and slot and before
// the words on the name, so it needs a verb at its start and no full stop.
const char* RecordWords(RecordProblem::Kind kind) {
  switch (kind) {
    case RecordProblem::Kind::kPastPage:
      return "runs past the end of its page";
    case RecordProblem::Kind::kShortHeader:
      return "is shorter than its own header";
    case RecordProblem::Kind::kCompression:
      return "has compressed data that overruns the record";
    case RecordProblem::Kind::kFragmentMissing:
      return "points to a fragment that is not there";
    case RecordProblem::Kind::kFragmentLoop:
      return "has a fragment or version chain that loops";
    case RecordProblem::Kind::kVersionMissing:
      return "points to an older version that is not there";
    case RecordProblem::Kind::kDeltaVersion:
      return "counts in an older version stored as differences, which is not decoded";
    case RecordProblem::Kind::kShortImage:
      return "ends before the fields read from it";
  }
  return "";
}

}  // namespace

std::string FormulaRelease(int32_t ods_major, int32_t ods_minor) {
  if (ods_major <= 12) return "Firebird 3.0";
  if (ods_major == 13 && ods_minor == 0) return "Firebird 4.0";
  return "Firebird 5.0";
}

// to_chars ignores the locale, so the decimal mark is a point everywhere and the result can go
// into CSV and JSON as it is. A number too long for the buffer falls back to "0.00".
std::string TwoDecimals(double value) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(text, end) : "0.00";
}

std::string ShownName(const std::string& name, bool name_read, const std::string& schema,
                      bool qualified) {
  if (!qualified || !name_read) return name;
  return (schema.empty() ? std::string() : DoubleQuoted(schema) + ".") + DoubleQuoted(name);
}

std::vector<TableReport> ReportTables(const TableCensus& census) {
  std::vector<TableReport> tables;
  const bool blob_levels = FormulaRelease(census.OdsMajor(), census.OdsMinor()) == "Firebird 5.0";
  const bool qualified = census.OdsMajor() >= 14;
  for (const auto& [id, t] : census.Tables()) {
    tables.push_back(MakeTable(t, census.PageSize(), census.PageCount(), blob_levels, qualified));
  }
  std::sort(tables.begin(), tables.end(), [](const TableReport& a, const TableReport& b) {
    if (a.pages != b.pages) return a.pages > b.pages;
    return std::tie(a.schema, a.name) < std::tie(b.schema, b.name);
  });
  return tables;
}

std::vector<std::string> TableNotes(const TableCensus& census) {
  std::vector<std::string> notes;
  const SystemRecords& names = census.Names();
  const bool unnamed = std::any_of(census.Tables().begin(), census.Tables().end(),
                                   [](const auto& t) { return t.second.name.empty(); });
  // Encrypted name pages matter to the reader only if some table is left without a name; when all
  // table names were read, the note is left out.
  if (names.EncryptedPages() > 0 && unnamed) {
    notes.push_back(
        "Data pages are encrypted: tables and indexes whose names they hold are "
        "shown by number.");
  }
  // One note per record that could not be read properly. A problem whose relation is not
  // RDB$RELATIONS is reported as one of RDB$INDICES, so a third source of names would need its own
  // case here.
  for (const RecordProblem& p : names.Problems()) {
    notes.push_back(std::string("The record of ") +
                    (p.relation == ods::kRelationRelations ? "RDB$RELATIONS" : "RDB$INDICES") +
                    " at page " + Num(p.page) + ", slot " + Num(p.line) + " " +
                    RecordWords(p.kind) + ": the name it holds is not shown.");
  }
  if (names.Undecided() > 0) {
    notes.push_back(Num(names.Undecided()) +
                    " versions of name records were taken as committed: the transaction "
                    "inventory was too large to keep.");
  }
  // One note covers both kinds of page, so one of its two numbers may be 0.
  if (census.EncryptedDataPages() + census.EncryptedBtreePages() > 0) {
    notes.push_back(Num(census.EncryptedDataPages()) + " data pages and " +
                    Num(census.EncryptedBtreePages()) +
                    " index pages are encrypted: the figures that need their contents are "
                    "unknown.");
  }
  for (const ChainProblem& p : census.Problems()) {
    std::string words = ProblemWords(p.kind);
    // Only the first %F is replaced, so a text may hold one at most; those without it are used
    // unchanged.
    const size_t at = words.find("%F");
    if (at != std::string::npos) words.replace(at, 2, Num(p.from));
    notes.push_back("Page " + Num(p.page) + " " + words + ".");
  }
  return notes;
}

std::string TableBlockText(const TableReport& t) {
  std::string s = t.Shown() + " (" + std::to_string(t.id) + ")" + kEol;
  s += "    Size: " + Num(t.pages) + " pages, " + t.megabytes + " MB, " + t.percent_of_file +
       "% of the file, with its indexes and blobs" + (t.system ? "; system table" : "") + kEol;
  s += "    Primary pointer page: " + Num(t.primary_pointer_page) +
       ", Index root page: " + Num(t.index_root_page) + kEol;
  const RecordReport& r = t.records;
  if (!r.known) {
    s += "    Records: unknown (encrypted)" + std::string(kEol);
  } else {
    s += "    Total formats: " + Num(r.total_formats) + ", used formats: " + Num(r.used_formats) +
         kEol;
    s += "    Average record length: " + r.average_record_length +
         ", total records: " + Num(r.records) + kEol;
    s += "    Average version length: " + r.average_version_length +
         ", total versions: " + Num(r.versions) + ", max versions: " + Num(r.max_versions) + kEol;
    s += "    Average fragment length: " + r.average_fragment_length +
         ", total fragments: " + Num(r.fragments) + ", max fragments: " + Num(r.max_fragments) +
         kEol;
    s += "    Average unpacked length: " + r.average_unpacked_length +
         ", compression ratio: " + r.compression_ratio + kEol;
  }
  s += "    Pointer pages: " + Num(t.pointer_pages) +
       ", data page slots: " + Num(t.data_page_slots) + kEol;
  s += "    Data pages: " + Num(t.data_pages) + ", average fill: " +
       (t.average_fill ? std::to_string(*t.average_fill) + "%" : "unknown (encrypted)") + kEol;
  s += "    Primary pages: " + Num(t.primary_pages) +
       ", secondary pages: " + Num(t.secondary_pages) + ", swept pages: " + Num(t.swept_pages) +
       kEol;
  s += "    Empty pages: " + (t.empty_pages ? Num(*t.empty_pages) : "unknown") +
       ", full pages: " + Num(t.full_pages) + kEol;
  if (r.known && r.big_record_pages > 0) {
    s += "    Big record pages: " + Num(r.big_record_pages) + kEol;
  }
  if (r.known && r.blobs > 0) {
    s += "    Blobs: " + Num(r.blobs) + ", total length: " + Num(r.blob_length) +
         ", blob pages: " + Num(r.blob_pages) + kEol;
    if (!r.blob_levels) {
      s += "        Level 0: " + Num(r.blobs_by_level[0]) +
           ", Level 1: " + Num(r.blobs_by_level[1]) + ", Level 2: " + Num(r.blobs_by_level[2]) +
           kEol;
    }
    for (size_t level = 0; r.blob_levels && level < r.blobs_by_level.size(); ++level) {
      if (r.blobs_by_level[level] == 0) continue;
      s += "        Level " + Num(level) + ": " + Num(r.blobs_by_level[level]) +
           ", total length: " + Num(r.blob_length_by_level[level]) +
           ", blob pages: " + Num(r.blob_pages_by_level[level]) + kEol;
    }
  }
  if (r.known && r.blob_levels) s += "    Table size: " + Num(r.table_bytes) + " bytes" + kEol;
  if (t.orphan_pages > 0) s += "    Big record tail pages: " + Num(t.orphan_pages) + kEol;
  s += "    Pages it owns: " + Num(t.owned.pointer) + " pointer, " + Num(t.owned.data) + " data (" +
       Num(t.owned.orphan) + " big record tails), " + Num(t.owned.blob) + " blob, " +
       Num(t.owned.index) + " index" + kEol;
  s += "    Fill distribution:";
  s += t.fill ? kEol + FillLines(*t.fill, "\t") : std::string(" unknown (encrypted)") + kEol;
  return s;
}

std::string IndexBlockText(const IndexReport& i) {
  std::string s = "    Index " + i.Shown() + " (" + std::to_string(i.id) + ")" + kEol;
  if (!i.readable) {
    s += "\tRoot page: " + Num(i.root_page) + "; figures unknown (encrypted)" + kEol;
  } else {
    s += "\tRoot page: " + Num(i.root_page) + ", depth: " + Num(i.depth) +
         ", leaf buckets: " + Num(i.leaf_buckets) + ", nodes: " + Num(i.nodes) + kEol;
    s += "\tAverage node length: " + i.average_node_length + ", total dup: " + Num(i.total_dup) +
         ", max dup: " + Num(i.max_dup) + kEol;
    s += "\tAverage key length: " + i.average_key_length +
         ", compression ratio: " + i.key_compression_ratio + kEol;
    s += "\tAverage prefix length: " + i.average_prefix_length +
         ", average data length: " + i.average_data_length + kEol;
    s += "\tClustering factor: " + Num(i.clustering_factor) + ", ratio: " + i.clustering_ratio +
         kEol;
    s += "\tFill distribution:" + std::string(kEol) + FillLines(i.fill, "\t    ");
  }
  s += "\tSize: " + Num(i.pages) + " pages, " + i.megabytes + " MB; pages by level, leaf first: ";
  for (size_t k = 0; k < i.pages_by_level.size(); ++k) {
    s += (k ? ", " : "") + Num(i.pages_by_level[k]);
  }
  if (i.pages_by_level.empty()) s += "none";
  if (i.released_pages > 0) s += "; released pages: " + Num(i.released_pages);
  return s + kEol;
}

std::string RenderTablesText(const TableCensus& census) {
  std::string s = kEol;
  // Without support there are no tables, accounting or notes to show, so one sentence takes the
  // place of the whole section.
  if (!census.Supported()) {
    return s + "Tables and indexes: not analysed (Firebird 3 and later files only)." + kEol;
  }
  s += "Tables and indexes by size (figures as " +
       FormulaRelease(census.OdsMajor(), census.OdsMinor()) + "'s statistics tool computes them)" +
       kEol;
  for (const TableReport& t : ReportTables(census)) {
    s += kEol + TableBlockText(t);
    for (const IndexReport& i : t.indexes) s += kEol + IndexBlockText(i);
  }
  // The accounting follows the tables and the notes come last, separated by an empty line only
  // when there are some.
  s += RenderAccountingText(census);
  const std::vector<std::string> notes = TableNotes(census);
  if (!notes.empty()) {
    s += kEol;
    for (const std::string& n : notes) s += n + kEol;
  }
  return s;
}

namespace {

// The names must stay in the order in which RecordCsv writes its values, records first and owned
// pages after. RecordColumnCount counts these names to pad the index lines, so a column added here
// needs a value there as well.
constexpr const char* kRecordColumns =
    "total_formats,used_formats,average_record_length,total_records,average_version_length,"
    "total_versions,max_versions,average_fragment_length,total_fragments,max_fragments,"
    "average_unpacked_length,compression_ratio,big_record_pages,blobs,blob_length,blob_pages,"
    "blobs_level_0,blobs_level_1,blobs_level_2,owned_pointer_pages,owned_data_pages,"
    "owned_orphan_pages,owned_blob_pages,owned_index_pages";

// The record and ownership columns of a table line, each after a comma.
std::string RecordCsv(const TableReport& t) {
  const RecordReport& r = t.records;
  std::string s;
  if (r.known) {
    for (const std::string& v :
         {Num(r.total_formats), Num(r.used_formats), r.average_record_length, Num(r.records),
          r.average_version_length, Num(r.versions), Num(r.max_versions), r.average_fragment_length,
          Num(r.fragments), Num(r.max_fragments), r.average_unpacked_length, r.compression_ratio,
          Num(r.big_record_pages), Num(r.blobs), Num(r.blob_length), Num(r.blob_pages),
          Num(r.blobs_by_level[0]), Num(r.blobs_by_level[1]), Num(r.blobs_by_level[2])}) {
      s += "," + v;
    }
  } else {
    // One comma for each of the nineteen values in the list above, so unknown records leave empty
    // fields and the owned pages stay in their columns. The two have to change together.
    s += std::string(19, ',');
  }
  // Ownership is written whether or not the records could be read, just as the text and JSON forms
  // do.
  for (uint64_t v : {t.owned.pointer, t.owned.data, t.owned.orphan, t.owned.blob, t.owned.index}) {
    s += "," + Num(v);
  }
  return s;
}

int RecordColumnCount() {
  const std::string columns = kRecordColumns;
  // The list neither starts nor ends with a comma, so there is one name more than there are
  // commas: 23 commas, 24 columns.
  return static_cast<int>(std::count(columns.begin(), columns.end(), ',')) + 1;
}

}  // namespace

std::string TablesCsvColumns() {
  // The leading comma lets the names be appended to a header that already holds the six columns
  // each line opens with, from the line's kind to its megabytes. The order here is the one
  // RenderTablesCsv writes in.
  return ",id,system,primary_pointer_page,index_root_page,pointer_pages,data_page_slots,"
         "data_pages,average_fill,primary_pages,secondary_pages,swept_pages,empty_pages,"
         "full_pages,fill_0_19,fill_20_39,fill_40_59,fill_60_79,fill_80_99,orphan_pages,"
         "index_id,root_page,depth,leaf_buckets,nodes,average_node_length,total_dup,max_dup,"
         "average_key_length,key_compression_ratio,average_prefix_length,average_data_length,"
         "clustering_factor,clustering_ratio,pages_by_level,released_pages," +
         std::string(kRecordColumns);
}

int TablesCsvColumnCount() {
  const std::string columns = TablesCsvColumns();
  // Because of the leading comma each name has one comma before it, so the number of commas is the
  // number of columns, with nothing to add.
  return static_cast<int>(std::count(columns.begin(), columns.end(), ','));
}

std::string RenderTablesCsv(const TableCensus& census) {
  const auto fill = [](const std::optional<FillDistribution>& f) {
    std::string s;
    for (int b = 0; b < kFillBuckets; ++b) s += "," + (f ? Num((*f)[b]) : std::string());
    return s;
  };
  const uint32_t page_count = census.PageCount();
  std::string csv;
  for (const TableReport& t : ReportTables(census)) {
    const auto percent = [&](uint64_t pages) {
      return page_count ? std::to_string(
                              static_cast<int64_t>(std::floor(100.0 * pages / page_count + 0.5)))
                        : std::string("0");
    };
    csv += "table," + QuotedField(t.Shown(), ",") + ",2," + Num(t.pages) + "," + percent(t.pages) +
           "," + t.megabytes + "," + std::to_string(t.id) + "," + (t.system ? "1" : "0") + "," +
           Num(t.primary_pointer_page) + "," + Num(t.index_root_page) + "," + Num(t.pointer_pages) +
           "," + Num(t.data_page_slots) + "," + Num(t.data_pages) + "," +
           (t.average_fill ? std::to_string(*t.average_fill) : "") + "," + Num(t.primary_pages) +
           "," + Num(t.secondary_pages) + "," + Num(t.swept_pages) + "," +
           (t.empty_pages ? Num(*t.empty_pages) : "") + "," + Num(t.full_pages) + fill(t.fill) +
           "," + Num(t.orphan_pages) + ",,,,,,,,,,,,,,,," + RecordCsv(t) + "\r\n";
    for (const IndexReport& i : t.indexes) {
      std::string levels;
      for (size_t k = 0; k < i.pages_by_level.size(); ++k) {
        levels += (k ? " " : "") + Num(i.pages_by_level[k]);
      }
      const bool r = i.readable;
      csv += "index," + QuotedField(i.Shown(), ",") + ",3," + Num(i.pages) + "," +
             percent(i.pages) + "," + i.megabytes + "," + std::to_string(t.id) + "," +
             (t.system ? "1" : "0") + ",,,,,,,,,,," +
             (r ? fill(std::optional<FillDistribution>(i.fill)) : fill(std::nullopt)) + ",," +
             std::to_string(i.id) + "," + Num(i.root_page) + "," +
             (r ? Num(i.depth) + "," + Num(i.leaf_buckets) + "," + Num(i.nodes) + "," +
                      i.average_node_length + "," + Num(i.total_dup) + "," + Num(i.max_dup) + "," +
                      i.average_key_length + "," + i.key_compression_ratio + "," +
                      i.average_prefix_length + "," + i.average_data_length + "," +
                      Num(i.clustering_factor) + "," + i.clustering_ratio
                : std::string(",,,,,,,,,,,")) +
             "," + levels + "," + Num(i.released_pages) + std::string(RecordColumnCount(), ',') +
             "\r\n";
    }
  }
  return csv;
}

namespace {

// A table's record figures as a JSON object; null when unknown.
std::string RecordJson(const RecordReport& r) {
  // null tells unknown records apart from a table that has none, whose object holds zeros. The
  // averages below go in without quotes because TwoDecimals has already written them as plain
  // numbers.
  if (!r.known) return "null";
  return "{\"total_formats\": " + Num(r.total_formats) +
         ", \"used_formats\": " + Num(r.used_formats) +
         ", \"average_record_length\": " + r.average_record_length +
         ", \"total_records\": " + Num(r.records) +
         ", \"average_version_length\": " + r.average_version_length +
         ", \"total_versions\": " + Num(r.versions) + ", \"max_versions\": " + Num(r.max_versions) +
         ", \"average_fragment_length\": " + r.average_fragment_length +
         ", \"total_fragments\": " + Num(r.fragments) +
         ", \"max_fragments\": " + Num(r.max_fragments) +
         ", \"average_unpacked_length\": " + r.average_unpacked_length +
         ", \"compression_ratio\": " + r.compression_ratio +
         ", \"big_record_pages\": " + Num(r.big_record_pages) + ", \"blobs\": " + Num(r.blobs) +
         ", \"blob_length\": " + Num(r.blob_length) + ", \"blob_pages\": " + Num(r.blob_pages) +
         ", \"blobs_by_level\": [" + Num(r.blobs_by_level[0]) + ", " + Num(r.blobs_by_level[1]) +
         ", " + Num(r.blobs_by_level[2]) + "]}";
}

// Short keys for the JSON form; ConflictWords gives the same kinds as sentences for the text form,
// so a new kind needs an entry in both.
const char* ConflictKey(SpaceAccounting::Conflict::Kind kind) {
  switch (kind) {
    case SpaceAccounting::Conflict::Kind::kReferencedTwice:
      return "referenced_twice";
    case SpaceAccounting::Conflict::Kind::kReferencedFree:
      return "referenced_but_free";
    case SpaceAccounting::Conflict::Kind::kRelationMismatch:
      return "relation_differs";
  }
  return "";
}

// The from page plays a different part in each kind: the second owner, the page that refers to a
// free one, or the pointer page that lists the data page.
std::string ConflictWords(const SpaceAccounting::Conflict& c) {
  switch (c.kind) {
    case SpaceAccounting::Conflict::Kind::kReferencedTwice:
      return "Page " + Num(c.page) + " is referred to by two owners (the second: page " +
             Num(c.from) + ").";
    case SpaceAccounting::Conflict::Kind::kReferencedFree:
      return "Page " + Num(c.page) + " is referred to by page " + Num(c.from) +
             " but marked free in the inventory.";
    case SpaceAccounting::Conflict::Kind::kRelationMismatch:
      return "Data page " + Num(c.page) + " names another table than its pointer page " +
             Num(c.from) + ".";
  }
  return "";
}

std::string Percent(uint64_t pages, uint64_t total) {
  return TwoDecimals(total ? 100.0 * static_cast<double>(pages) / static_cast<double>(total) : 0.0);
}

}  // namespace

// An unlisted type keeps its number in the name, so two of them, say 200 and 201, remain separate
// entries in the lists and separate keys in the JSON.
std::string PageKindName(uint8_t type) {
  switch (type) {
    case ods::kUndefinedPage:
      return "undefined";
    case ods::kHeaderPage:
      return "header";
    case ods::kInventoryPage:
      return "page inventory";
    case ods::kTransactionPage:
      return "transaction inventory";
    case ods::kPointerPage:
      return "pointer";
    case ods::kDataPage:
      return "data";
    case ods::kIndexRootPage:
      return "index root";
    case ods::kBtreePage:
      return "index";
    case ods::kBlobPage:
      return "blob";
    case ods::kGeneratorPage:
      return "generator";
    case ods::kScnPage:
      return "SCN inventory";
    default:
      return "unknown type " + std::to_string(type);
  }
}

std::string RenderAccountingText(const TableCensus& census) {
  if (!census.Supported()) return "";
  const SpaceAccounting& a = census.Accounting();
  const uint32_t page_size = census.PageSize();
  const auto line = [&](const std::string& label, uint64_t pages) {
    std::string l = "    " + label + ":";
    l += std::string(l.size() < 36 ? 36 - l.size() : 1, ' ');
    return l + Num(pages) + " pages, " + Megabytes(pages, page_size) + " MB, " +
           Percent(pages, a.page_count) + "%" + kEol;
  };
  std::string s = std::string(kEol) + "Where the space is (" + Num(a.page_count) + " pages of " +
                  Num(page_size) + " bytes, each counted once)" + kEol;
  s += line("Tables with indexes and blobs", a.tables_pages);
  const std::vector<TableReport> tables = ReportTables(census);  // largest first
  // The largest by name; the rest summed, so that a file of thousands of tables stays readable.
  constexpr size_t kNamed = 25;
  uint64_t rest_pages = 0;
  size_t rest = 0;
  for (size_t k = 0; k < tables.size(); ++k) {
    const TableReport& t = tables[k];
    if (t.owned.Total() == 0) continue;
    if (k >= kNamed) {
      rest_pages += t.owned.Total();
      ++rest;
      continue;
    }
    s += "        " + t.Shown() + ": " + Num(t.owned.Total()) + " (pointer " +
         Num(t.owned.pointer) + ", data " + Num(t.owned.data) + " with " + Num(t.owned.orphan) +
         " big record tails, blob " + Num(t.owned.blob) + ", index " + Num(t.owned.index) + ")" +
         kEol;
  }
  if (rest > 0) {
    s += "        " + Num(rest) + " more tables: " + Num(rest_pages) + kEol;
  }
  s += line("Database structures", a.structure_pages);
  if (!a.structure_by_type.empty()) {
    std::string kinds;
    for (const auto& [type, n] : a.structure_by_type) {
      kinds += (kinds.empty() ? "" : ", ") + PageKindName(type) + " " + Num(n);
    }
    s += "        " + kinds + kEol;
  }
  s += line("Free pages", a.free_pages);
  s += "        inside the used area " + Num(a.free_pages - a.free_tail_pages) +
       ", after the last page in use " + Num(a.free_tail_pages) + kEol;
  s += line("In use, owned by nothing", a.unowned_pages);
  if (!a.unowned_by_type.empty()) {
    std::string kinds;
    for (const auto& [type, n] : a.unowned_by_type) {
      kinds += (kinds.empty() ? "" : ", ") + PageKindName(type) + " " + Num(n);
    }
    s += "        " + kinds + kEol;
  }
  s += line("Total", a.tables_pages + a.structure_pages + a.free_pages + a.unowned_pages);
  if (a.conflict_count > 0) {
    s += "    Contradictions: " + Num(a.conflict_count) + kEol;
    const size_t shown = std::min<size_t>(a.conflicts.size(), 20);
    for (size_t i = 0; i < shown; ++i) s += "        " + ConflictWords(a.conflicts[i]) + kEol;
    if (a.conflict_count > shown) {
      s += "        and " + Num(a.conflict_count - shown) + " more" + kEol;
    }
  }
  return s;
}

std::string RenderAccountingJson(const TableCensus& census) {
  if (!census.Supported()) return "null";
  const SpaceAccounting& a = census.Accounting();
  // Keys are page kind names. The text starts as a single brace, so a length above 1 means an
  // entry is already there and a comma is due.
  const auto kinds = [](const std::map<uint8_t, uint64_t>& by_type) {
    std::string s = "{";
    for (const auto& [type, n] : by_type) {
      s += (s.size() > 1 ? ", " : "") + JsonString(PageKindName(type)) + ": " + Num(n);
    }
    return s + "}";
  };
  std::string s = "{\"page_count\": " + Num(a.page_count) +
                  ", \"tables_pages\": " + Num(a.tables_pages) +
                  ", \"structure_pages\": " + Num(a.structure_pages) +
                  ", \"structure_by_kind\": " + kinds(a.structure_by_type) +
                  ", \"free_pages\": " + Num(a.free_pages) +
                  ", \"free_tail_pages\": " + Num(a.free_tail_pages) +
                  ", \"unowned_pages\": " + Num(a.unowned_pages) +
                  ", \"unowned_by_kind\": " + kinds(a.unowned_by_type) +
                  ", \"conflict_count\": " + Num(a.conflict_count) + ", \"conflicts\": [";
  // Every conflict held in the list is written, without the limit of 20 that the text form has.
  // conflict_count is written separately and is the figure to use for how many there are.
  for (size_t i = 0; i < a.conflicts.size(); ++i) {
    const SpaceAccounting::Conflict& c = a.conflicts[i];
    s += (i ? ", " : "") + std::string("{\"kind\": \"") + ConflictKey(c.kind) +
         "\", \"page\": " + Num(c.page) + ", \"from\": " + Num(c.from) + "}";
  }
  return s + "]}";
}

std::string RenderTablesJson(const TableCensus& census) {
  const auto opt = [](const auto& v, auto f) { return v ? f(*v) : std::string("null"); };
  std::string s = "[";
  bool first_table = true;
  for (const TableReport& t : ReportTables(census)) {
    s += first_table ? "\n    {" : ",\n    {";
    first_table = false;
    s +=
        "\"name\": " + JsonString(t.name) + ", \"name_read\": " + (t.name_read ? "true" : "false") +
        ", \"schema\": " + (t.schema.empty() ? std::string("null") : JsonString(t.schema)) +
        ", \"id\": " + std::to_string(t.id) + ", \"system\": " + (t.system ? "true" : "false") +
        ", \"primary_pointer_page\": " + Num(t.primary_pointer_page) +
        ", \"index_root_page\": " + Num(t.index_root_page) +
        ", \"pointer_pages\": " + Num(t.pointer_pages) +
        ", \"data_page_slots\": " + Num(t.data_page_slots) +
        ", \"data_pages\": " + Num(t.data_pages) +
        ", \"average_fill\": " + opt(t.average_fill, [](int64_t v) { return std::to_string(v); }) +
        ", \"primary_pages\": " + Num(t.primary_pages) +
        ", \"secondary_pages\": " + Num(t.secondary_pages) +
        ", \"swept_pages\": " + Num(t.swept_pages) +
        ", \"empty_pages\": " + opt(t.empty_pages, Num) + ", \"full_pages\": " + Num(t.full_pages) +
        ", \"fill_distribution\": " + opt(t.fill, FillJson) + ", \"pages\": " + Num(t.pages) +
        ", \"megabytes\": " + t.megabytes + ", \"percent_of_file\": " + t.percent_of_file +
        ", \"orphan_pages\": " + Num(t.orphan_pages) + ", \"records\": " + RecordJson(t.records) +
        ", \"owned_pages\": {\"pointer\": " + Num(t.owned.pointer) +
        ", \"data\": " + Num(t.owned.data) + ", \"orphan\": " + Num(t.owned.orphan) +
        ", \"blob\": " + Num(t.owned.blob) + ", \"index\": " + Num(t.owned.index) +
        ", \"total\": " + Num(t.owned.Total()) + "}, \"indexes\": [";
    bool first_index = true;
    for (const IndexReport& i : t.indexes) {
      s += first_index ? "\n      {" : ",\n      {";
      first_index = false;
      const bool r = i.readable;
      const auto known = [&](const std::string& v) { return r ? v : std::string("null"); };
      s += "\"name\": " + JsonString(i.name) +
           ", \"name_read\": " + (i.name_read ? "true" : "false") +
           ", \"id\": " + std::to_string(i.id) + ", \"root_page\": " + Num(i.root_page) +
           ", \"depth\": " + known(Num(i.depth)) +
           ", \"leaf_buckets\": " + known(Num(i.leaf_buckets)) +
           ", \"nodes\": " + known(Num(i.nodes)) +
           ", \"average_node_length\": " + known(i.average_node_length) +
           ", \"total_dup\": " + known(Num(i.total_dup)) +
           ", \"max_dup\": " + known(Num(i.max_dup)) +
           ", \"average_key_length\": " + known(i.average_key_length) +
           ", \"key_compression_ratio\": " + known(i.key_compression_ratio) +
           ", \"average_prefix_length\": " + known(i.average_prefix_length) +
           ", \"average_data_length\": " + known(i.average_data_length) +
           ", \"clustering_factor\": " + known(Num(i.clustering_factor)) +
           ", \"clustering_ratio\": " + known(i.clustering_ratio) +
           ", \"fill_distribution\": " + known(FillJson(i.fill)) + ", \"pages\": " + Num(i.pages) +
           ", \"pages_by_level\": " + ListJson(i.pages_by_level) +
           ", \"megabytes\": " + i.megabytes + ", \"released_pages\": " + Num(i.released_pages) +
           "}";
    }
    s += first_index ? "]}" : "\n    ]}";
  }
  s += first_table ? "]" : "\n  ]";
  return s;
}

}  // namespace pagelore
