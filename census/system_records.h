// Names of tables and indexes read from the records of RDB$RELATIONS and RDB$INDICES in the file,
// and the record formats RDB$FORMATS lists,
// without an engine: record headers, fragments, back versions and the run-length compression
// of each ODS.
//
// Which version counts: the one a transaction starting now would see. A record's primary
// version counts when its transaction committed; otherwise (active, in limbo or rolled back)
// the back version it points to is tried, and so on. A counting version marked deleted means
// no record. A transaction is committed when it is older than the header's oldest interesting
// transaction, or when the transaction inventory pages say so; those pages are kept for the
// join only while they are few (kMaxKeptTipBytes), and beyond that every version from the
// oldest interesting transaction on is taken as committed (counted in Undecided()).
#ifndef PAGELORE_CENSUS_SYSTEM_RECORDS_H_
#define PAGELORE_CENSUS_SYSTEM_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "census/ods.h"
#include "census/page_consumer.h"

namespace pagelore {

// A record of RDB$RELATIONS or RDB$INDICES that could not be read; the names it held are
// missing, nothing else.
struct RecordProblem {
  enum class Kind : uint8_t {
    kPastPage,         // its slot's offset and length run past the page
    kShortHeader,      // shorter than its own header
    kCompression,      // the compressed data overruns its input or the record image
    kFragmentMissing,  // a fragment it points to is not a fragment of the same relation
    kFragmentLoop,     // its fragment chain comes back on itself
    kVersionMissing,   // the back version it points to is not there
    kDeltaVersion,     // the version that counts is stored as differences: not decoded
    kShortImage,       // the record image ends before the name fields
  };
  Kind kind;
  uint16_t relation;  // 4, 6 or 8
  uint32_t page;
  uint16_t line;
};

// Where a table's name holds, from ODS 14 on: its schema and, for a package's temporary table,
// its package.
struct NamePlace {
  std::string schema;   // RDB$SCHEMA_NAME; empty before ODS 14 or when null
  std::string package;  // RDB$PACKAGE_NAME
  // The record ends before the schema or the package field its ODS has (Firebird 6 builds
  // older than those fields, or damage): that name is unknown, not empty.
  bool schema_cut = false;
  bool package_cut = false;

  // Whether `other` may be the same place: each name equal, or unknown on either side.
  bool Matches(const NamePlace& other) const {
    return (schema_cut || other.schema_cut || schema == other.schema) &&
           (package_cut || other.package_cut || package == other.package);
  }
};

struct RelationName {
  std::string name;
  NamePlace place;
  int16_t system_flag = 0;  // RDB$SYSTEM_FLAG: 0 user, 1 system, others by the engine
};

struct IndexName {
  std::string name;
  std::string relation_name;
  NamePlace place;  // its table's
  bool inactive = false;
};

class SystemRecords {
 public:
  // Transaction inventory kept for the join, at most (bytes).
  static constexpr size_t kMaxKeptTipBytes = size_t{8} << 20;

  void Begin(const ScanFormat& format);
  // Every page, as a PageConsumer gets it; reads only transaction inventory pages and data
  // pages of relations 4, 6 and 8.
  void Page(uint32_t number, const uint8_t* page, bool free);
  void End();

  // After End.
  const std::map<uint16_t, RelationName>& Relations() const { return relations_; }
  // By relation id and index root slot (RDB$INDEX_ID - 1); indexes whose relation name has no
  // relation record are left out.
  const std::map<std::pair<uint16_t, uint8_t>, IndexName>& Indexes() const { return indexes_; }
  // The format numbers RDB$FORMATS holds for each relation (the engine's own relations have
  // none: their formats are built in).
  const std::map<uint16_t, std::set<uint16_t>>& Formats() const { return formats_; }
  // The record length of each (relation, format) whose descriptor blob could be read, as
  // Firebird's statistics tool takes it from RDB$FORMATS.
  const std::map<std::pair<uint16_t, uint16_t>, uint32_t>& FormatLengths() const {
    return format_lengths_;
  }
  const std::vector<RecordProblem>& Problems() const { return problems_; }
  // Encrypted data pages in use: any of them may hold names that cannot be read.
  uint64_t EncryptedPages() const { return encrypted_pages_; }
  // Versions taken as committed without the transaction inventory to say so.
  uint64_t Undecided() const { return undecided_; }

  // Expands the run-length compressed `in` into `out` (resized to the image); false when the
  // input ends inside a control or the image would pass `limit` bytes.
  static bool Decompress(const uint8_t* in, size_t size, bool long_runs, size_t limit,
                         std::vector<uint8_t>& out);

 private:
  struct StoredRecord {
    uint16_t relation;
    uint16_t flags;
    uint32_t page;
    uint16_t line;
    uint64_t transaction;
    uint32_t back_page;
    uint16_t back_line;
    uint32_t fragment_page;
    uint16_t fragment_line;
    std::vector<uint8_t> data;  // after the header, as stored
  };
  struct KeptTip {
    uint32_t page;
    uint32_t next;
    std::vector<uint8_t> bits;
  };

  const StoredRecord* Find(uint32_t page, uint16_t line) const;
  // 3 committed, 0 active, 1 limbo, 2 dead; committed when not known.
  int State(uint64_t transaction);
  // The counting version's record image; false when there is none (deleted, never committed)
  // or it cannot be read (a problem is noted).
  bool Image(const StoredRecord& primary, std::vector<uint8_t>& image);
  // The record's fragments in chain order, the head first.
  bool Assemble(const StoredRecord& head, std::vector<const StoredRecord*>& pieces);
  void ReadRelation(const std::vector<uint8_t>& image, const StoredRecord& r);
  void ReadIndex(const std::vector<uint8_t>& image, const StoredRecord& r);
  void ReadFormat(const std::vector<uint8_t>& image, const StoredRecord& r);

  const ods::SystemRecordLayout* layout_ = nullptr;
  uint32_t page_size_ = 0;
  uint64_t oldest_interesting_ = 0;
  std::vector<StoredRecord> records_;  // in page and line order
  std::vector<KeptTip> tips_;
  size_t tip_bytes_ = 0;
  bool tips_complete_ = true;
  std::vector<uint8_t> tip_states_;  // 2 bits per transaction from 0, after End's join
  std::map<uint16_t, RelationName> relations_;
  std::map<std::pair<uint16_t, uint8_t>, IndexName> indexes_;
  std::map<uint16_t, std::set<uint16_t>> formats_;
  std::map<std::pair<uint16_t, uint16_t>, uint32_t> format_lengths_;
  // RDB$FORMATS' own blobs stored whole on its data pages (level 0), by record number: their
  // data after the blob header, and whether they are stream blobs.
  std::map<uint64_t, std::pair<std::vector<uint8_t>, bool>> format_blobs_;
  const ods::BlobHeaderLayout* blob_header_ = nullptr;
  // The indexes read, with the slot each names, until End finds their tables by schema, package
  // and name.
  std::vector<std::pair<uint8_t, IndexName>> index_rows_;
  std::vector<RecordProblem> problems_;
  uint64_t encrypted_pages_ = 0;
  uint64_t undecided_ = 0;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_SYSTEM_RECORDS_H_
