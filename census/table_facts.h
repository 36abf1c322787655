// Per-table and per-index facts of a Firebird 3 or later file (ODS 12 on), gathered in the one
// sequential pass as a PageConsumer, the way Firebird's statistics tool defines them
// (src/utilities/gstat/dba.epp; its formulas for these figures are the same in Firebird 3, 4
// and 5, which from 5.0.2 also prints the blobs by level).
//
// The tool follows chains (a table's pointer pages, an index's leftmost path and leaf level by
// right siblings); a sequential pass meets those pages in file order. So each page leaves a
// small fact behind, and End joins them along the chains:
//   - a pointer page: its relation, sequence, next page and slot list (7 bytes per slot: the
//     page it lists, and the figures below);
//   - a data page: its relation, space in use and flags. A data page names its place in its
//     table (sequence): where the pointer page listing it came first, as it does on a sound
//     file, these go into that pointer page's slot at once (3 of the slot's bytes); otherwise
//     they wait for End (12 bytes per data page);
//   - a b-tree page: relation, index, level, siblings and, for a leaf page, its sums and what
//     joining it to its neighbours needs: the record pages of its first and last nodes, its
//     duplicate runs, and 64-bit hashes of its first and last keys (sizeof(BtreePageFact) bytes
//     per b-tree page, and 12 bytes per 64 pages of the file to find them by page).
//   - records: summed per relation as their pages pass; a record that has back versions or
//     fragments, and each back version and fragment, leaves a link (sizeof(RecordLinkFact)
//     bytes each, a big record's pieces sizeof(RecordPieceFact) more, one whose back version is
//     far 8 more, and 8 bytes for each data page holding links) for End to follow its chain, and
//     a bit at End; a swept database holds few, one whose old versions wait for collection two
//     for each record updated;
//   - blob pages: a bit each; a level 2 blob's pointer pages 12 bytes and 4 more per page they
//     list; blob header records of levels 1 and 2: 4 bytes per page they list, and 12 for each
//     data page holding them;
//   - four bits per page during the pass (free, structure, blob page, data page placed in its
//     slot), one more at End (referenced), and with KeepOwners 2 bytes and a bit per page at End
//     (the owning table, and whether its index's walk took it, for the page map).
// Everything else is bounded by the number of relations and indexes.
#ifndef PAGELORE_CENSUS_TABLE_FACTS_H_
#define PAGELORE_CENSUS_TABLE_FACTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "census/fact_log.h"
#include "census/ods.h"
#include "census/owner_mismatch.h"
#include "census/page_consumer.h"
#include "census/system_records.h"

namespace pagelore {

// Fill distribution buckets: 0-19, 20-39, 40-59, 60-79, 80-99 %.
constexpr int kFillBuckets = 5;
using FillDistribution = std::array<uint64_t, kFillBuckets>;

// Something a chain walk met that the file should not hold; the analysis goes on past it.
struct ChainProblem {
  enum class Kind : uint8_t {
    kNotADataPage,          // a pointer page slot names a page that is not a data page
    kNotABtreePage,         // an index root or sibling names a page that is not a b-tree page
    kPointerChainBroken,    // a pointer page's next is not a pointer page of the relation
    kChainLoops,            // a chain comes back to a page it has visited
    kBtreeOwnerMismatch,    // a b-tree page on an index's path: other relation, index or level
    kDataRelationMismatch,  // a data page listed by a relation's pointer page names another
    kDamagedPage,           // a page's own fields overrun it (counts, lengths, nodes)
  };
  Kind kind;
  uint32_t page;  // the page at fault
  uint32_t from;  // the page that named it (0 when none)
  // kBtreeOwnerMismatch and kDataRelationMismatch: the owner the chain expects against the one
  // the page carries.
  OwnerMismatch owner{};
};

// What record-level analysis adds for a table, as Firebird's statistics tool computes it with
// its record switch: the records, back versions, fragments and blobs found on the data pages.
// They are summed over every data page in use that names the table, as the pages pass; on a
// sound file those are the pages its pointer pages list, the ones the tool reads.
struct RecordFigures {
  uint64_t total_formats = 0;  // RDB$FORMATS rows of the table
  uint64_t used_formats = 0;   // of those, formats some record is stored in
  uint64_t records = 0;        // primary record versions, deleted stubs included
  uint64_t record_space = 0;   // their bytes after the header, fragments included
  uint64_t versions = 0;       // back versions
  uint64_t version_space = 0;
  uint64_t max_versions = 0;  // longest chain of one record
  uint64_t fragments = 0;     // continuation fragments of records and versions
  uint64_t fragment_space = 0;
  uint64_t max_fragments = 0;
  uint64_t format_space = 0;      // the records' unpacked lengths (formats in RDB$FORMATS only)
  uint64_t big_record_pages = 0;  // fragment pages holding one fragment alone, as visited
  std::array<uint64_t, 3> blobs_by_level{};
  std::array<uint64_t, 3> blob_length_by_level{};  // bytes of the blobs
  // Pages the blob headers list, and for level 2 the pages those list.
  std::array<uint64_t, 3> blob_pages_by_level{};
  bool readable = true;  // false when some data pages of the table are encrypted

  uint64_t Blobs() const { return Sum(blobs_by_level); }
  uint64_t BlobLength() const { return Sum(blob_length_by_level); }
  uint64_t BlobPages() const { return Sum(blob_pages_by_level); }

 private:
  static uint64_t Sum(const std::array<uint64_t, 3>& a) { return a[0] + a[1] + a[2]; }
};

// The pages a table owns: referenced by its pointer page chain, its pointer pages' slots, the
// fragment chains of its records, its blob headers and the b-tree levels of its indexes, each
// counted once. The index root page counts among the database's structures.
struct OwnedPages {
  uint64_t pointer = 0;
  uint64_t data = 0;    // listed data pages and the big records' tail pages
  uint64_t orphan = 0;  // of `data`, the tail pages
  uint64_t blob = 0;
  uint64_t index = 0;  // every level
  uint64_t Total() const { return pointer + data + blob + index; }
};

// One index of a relation: its slot in the index root page and the figures of its b-tree.
struct IndexFacts {
  std::string name;        // from RDB$INDICES; empty when not readable
  uint8_t id = 0;          // slot in the index root page (RDB$INDEX_ID - 1)
  uint8_t flags = 0;       // ods::kIndexUnique and friends
  uint32_t root_page = 0;  // 0: not built (inactive or being created)
  // Leaf-level figures as Firebird's tool computes them; valid when `walked`.
  bool walked = false;   // the root and leaf level were read
  bool readable = true;  // false when pages it needs are encrypted: the figures are unknown
  uint32_t depth = 0;    // levels, the leaf level included
  uint64_t leaf_buckets = 0;
  uint64_t nodes = 0;
  uint64_t total_length = 0;     // bytes of all leaf nodes
  uint64_t prefix_length = 0;    // sum of node prefixes
  uint64_t data_length = 0;      // sum of node key bytes stored
  uint64_t packed_length = 0;    // key bytes plus their length fields
  uint64_t unpacked_length = 0;  // sum of prefix + stored length
  uint64_t total_dup = 0;
  uint64_t max_dup = 0;
  uint64_t clustering_factor = 0;  // changes of data page between consecutive nodes
  FillDistribution fill{};
  // Beyond Firebird's tool: b-tree pages in use carrying this relation and index id, by level
  // (leaf first), and those marked released.
  std::vector<uint64_t> pages_by_level;
  uint64_t released_pages = 0;
  // Leaf pages of this index in use that the leaf walk did not reach (a damaged chain, or pages
  // of an interrupted operation).
  uint64_t unreached_leaf_pages = 0;
};

// One relation, as found in the file: from its pointer pages, data pages, index root page and
// b-tree pages.
struct TableFacts {
  std::string name;    // from RDB$RELATIONS; empty when not readable
  std::string schema;  // from ODS 14 on, its RDB$SCHEMA_NAME (its indexes' too)
  uint16_t id = 0;
  bool system = false;                // RDB$SYSTEM_FLAG set; without a name, an id below 128
  uint32_t primary_pointer_page = 0;  // the pointer page of sequence 0; 0 when none found
  uint32_t index_root_page = 0;       // 0 when none found
  // Along the pointer page chain, as Firebird's tool counts them.
  uint64_t pointer_pages = 0;
  uint64_t data_page_slots = 0;
  uint64_t data_pages = 0;       // non-zero slots
  bool fill_readable = true;     // false when listed data pages are encrypted
  uint64_t total_space = 0;      // bytes in use on the data pages read (slots and records)
  uint64_t data_pages_read = 0;  // data pages in the fill figures
  uint64_t primary_pages = 0;
  uint64_t swept_pages = 0;
  uint64_t empty_pages = 0;
  uint64_t full_pages = 0;
  FillDistribution fill{};
  // Beyond Firebird's tool, from every page in use that carries this relation id.
  uint64_t pointer_pages_in_use = 0;
  uint64_t data_pages_in_use = 0;   // orphans included
  uint64_t orphan_pages = 0;        // data pages holding only tails of big records
  std::vector<IndexFacts> indexes;  // by id
  RecordFigures records;
  // What the accounting gives the table: its total everywhere a table's size is shown.
  OwnedPages owned;

  // average fill as Firebird's tool defines it, in percent; nullopt when unknown
  std::optional<double> AverageFill(uint32_t page_size) const;
};

// A b-tree page as the join needs it (56 bytes: there is one for every index page of the file).
// Its page number is where the log keeps it (BitmapFactLog), not here.
struct BtreePageFact {
  uint32_t sibling = 0;  // right sibling
  union {
    uint32_t child;              // non-leaf: the page of its first node
    uint32_t first_record_page;  // leaf: data page sequence of its first node's record
  };
  uint32_t last_record_page = 0;  // leaf: of its last node's record
  uint32_t prefix_length = 0;
  uint16_t relation = 0;
  uint8_t id = 0;
  uint8_t level = 0;
  uint8_t flags = 0;  // kBtreeFact* below
  uint8_t fill_bucket = 0;
  uint16_t nodes = 0;
  uint16_t total_length = 0;   // bytes of its nodes: less than a page
  uint16_t data_length = 0;    // key bytes stored: less than a page
  uint16_t packed_length = 0;  // no more than total_length: each byte it counts is one of them
  uint16_t page_changes = 0;   // changes of record page between nodes of this page
  uint16_t inner_dups = 0;     // duplicates among nodes 2..n (their key equals the one before)
  uint16_t lead_run = 0;       // duplicates from node 2 before the first non-duplicate
  uint16_t inner_max_run = 0;  // longest run after that, the trailing one included
  uint16_t trail_run = 0;      // run of duplicates ending at the last node
  // Hashes of the first and last node's whole keys, their lengths included; the first's is 0
  // when its key is not all on the page.
  uint64_t first_key_hash = 0;
  uint64_t last_key_hash = 0;

  BtreePageFact() : child(0) {}
};
static_assert(sizeof(BtreePageFact) == 56);
inline constexpr uint8_t kBtreeFactReleased = 0x01;
inline constexpr uint8_t kBtreeFactEncrypted = 0x02;
inline constexpr uint8_t kBtreeFactEndLevel = 0x04;  // its nodes end with the level's end
inline constexpr uint8_t kBtreeFactFree = 0x08;      // marked free in the inventory
inline constexpr uint8_t kBtreeFactDamaged = 0x10;
inline constexpr uint8_t kBtreeFactAllInnerDup = 0x20;  // every node after the first a duplicate

// A data page as the join needs it (12 bytes).
struct DataPageFact {
  uint32_t page = 0;
  uint16_t relation = 0;
  uint16_t space = 0;  // bytes: 4 per slot plus record lengths (saturated)
  uint8_t flags = 0;   // the page's pag_flags
  uint8_t state = 0;   // kDataFact* below
};
inline constexpr uint8_t kDataFactEmpty = 0x01;  // no record slots
inline constexpr uint8_t kDataFactEncrypted = 0x02;
inline constexpr uint8_t kDataFactBucketShift = 4;  // bits 4-6: fill bucket
inline constexpr uint8_t kDataFactPlaced = 0x80;    // in a slot: its data page's figures are here

// Where every page of the file went: to a table, to the database's own structures, free, or in
// use with nothing referring to it. The four add up to the pages read.
struct SpaceAccounting {
  // A page the references disagree about; it is counted once all the same.
  struct Conflict {
    enum class Kind : uint8_t {
      kReferencedTwice,   // two owners refer to it (`from` the second)
      kReferencedFree,    // an owner refers to it but the inventory marks it free
      kRelationMismatch,  // a data page naming another relation than its pointer page's
    };
    Kind kind;
    uint32_t page;
    uint32_t from;  // the page whose reference it is
  };
  static constexpr size_t kMaxConflictsKept = 1000;

  uint64_t page_count = 0;
  uint64_t tables_pages = 0;
  uint64_t structure_pages = 0;
  uint64_t free_pages = 0;       // marked free in the inventory, the tail included
  uint64_t free_tail_pages = 0;  // free pages after the last page in use
  uint64_t unowned_pages = 0;    // in use, referred to by nothing
  // Structures by page type (header, inventory, transaction inventory, index root, generator,
  // SCN) and unowned pages by page type (any byte value, unknown ones included).
  std::map<uint8_t, uint64_t> structure_by_type;
  std::map<uint8_t, uint64_t> unowned_by_type;
  uint64_t conflict_count = 0;
  std::vector<Conflict> conflicts;  // the first kMaxConflictsKept
};

// A record that is, or leads to, a back version or fragment: what following its chains needs,
// in 8 bytes (a database whose old versions wait for collection holds one for each version and
// each record that has one). Its page, table and page flags are its page's (LinkPageFact); its
// back version's page is kept as the distance to its own, and where that is too far, apart
// (TableCensus::FarBack).
class RecordLinkFact {
 public:
  enum class Back : uint8_t { kNone, kNear, kFar };
  static constexpr int32_t kNearest = -(1 << 14);
  static constexpr int32_t kFarthest = (1 << 14) - 1;
  static constexpr uint16_t kKeptFlags = ods::kRecChain | ods::kRecFragment | ods::kRecIncomplete;
  static_assert(kKeptFlags == 7 << 1);

  RecordLinkFact() = default;
  // A record of `length` bytes at `line` of page `page`, with its flags and back version. A
  // back line no page has (past 16,383) leads nowhere, as a back page of 0 does.
  RecordLinkFact(uint32_t page, uint16_t line, uint16_t length, uint16_t flags, uint32_t back_page,
                 uint16_t back_line);
  uint16_t Line() const { return static_cast<uint16_t>(bits_ & kLineMask); }
  uint16_t Length() const { return static_cast<uint16_t>(bits_ >> kLengthShift); }
  uint16_t BackLine() const { return static_cast<uint16_t>((bits_ >> kBackLineShift) & kLineMask); }
  // Of the record's flags, those its chains need (kKeptFlags).
  uint16_t Flags() const { return static_cast<uint16_t>(((bits_ >> kFlagsShift) & 7) << 1); }
  Back BackKind() const { return static_cast<Back>((bits_ >> kBackShift) & 3); }
  // The back version's page when it is near (`page`: the record's own).
  uint32_t NearBackPage(uint32_t page) const {
    const int32_t distance =
        static_cast<int32_t>(static_cast<uint32_t>(bits_ >> kDistanceShift) << 17) >> 17;
    return page + static_cast<uint32_t>(distance);
  }

 private:
  // line 14 bits | back line 14 | flags 3 | back kind 2 | distance 15 | length 16
  static constexpr uint64_t kLineMask = 0x3FFF;
  static constexpr int kBackLineShift = 14;
  static constexpr int kFlagsShift = 28;
  static constexpr int kBackShift = 31;
  static constexpr int kDistanceShift = 33;
  static constexpr int kLengthShift = 48;
  uint64_t bits_ = 0;
};
static_assert(sizeof(RecordLinkFact) == 8);

// What a link of a record in pieces adds: a big record's head and its fragments.
struct RecordPieceFact {
  uint32_t link = 0;  // its link's place among all links
  uint32_t fragment_page = 0;
  uint32_t unpacked = 0;  // bytes its stored data expands to
  uint16_t fragment_line = 0;
  uint8_t format = 0;
};

// A data page holding links, found by page (BitmapFactLog): its links follow one another.
struct LinkPageFact {
  uint32_t first = 0;  // its first link's place among all links
  uint16_t relation = 0;
  uint8_t page_flags = 0;
  bool alone = false;  // the page has one slot
};

// A level 2 blob's pointer page, listing blob pages.
struct BlobPageFact {
  uint32_t page = 0;
  uint32_t first_listed = 0;  // into the list of listed pages
  uint16_t listed = 0;        // pages it lists
};

// The consumer. After End, Tables() holds every relation found, by id.
class TableCensus : public PageConsumer {
 public:
  TableCensus() = default;
  // Not copied: it points into its own maps. A move takes the maps' nodes along.
  TableCensus(const TableCensus&) = delete;
  TableCensus& operator=(const TableCensus&) = delete;
  TableCensus(TableCensus&&) = default;
  TableCensus& operator=(TableCensus&&) = default;

  void Begin(const ScanFormat& format) override;
  void Page(uint32_t number, const uint8_t* page, bool free) override;
  void End(bool complete) override;

  // Nothing is gathered from files older than ODS 12 (their pointer and b-tree pages differ).
  bool Supported() const { return supported_; }
  uint32_t PageSize() const { return page_size_; }
  int32_t OdsMajor() const { return ods_major_; }
  int32_t OdsMinor() const { return ods_minor_; }
  uint32_t PageCount() const { return page_count_; }
  // The database page number of the first page read: above 0 in a later file of a multi-file
  // database read alone.
  uint32_t FirstPage() const { return first_page_; }
  const std::map<uint16_t, TableFacts>& Tables() const { return tables_; }
  const std::vector<ChainProblem>& Problems() const { return problems_; }
  // The name records and what kept some of them from being read.
  const SystemRecords& Names() const { return names_; }
  // Released b-tree pages, and b-tree or data pages whose relation is unreadable (encrypted).
  uint64_t ReleasedBtreePages() const { return released_btree_pages_; }
  uint64_t EncryptedBtreePages() const { return encrypted_btree_pages_; }
  uint64_t EncryptedDataPages() const { return encrypted_data_pages_; }
  // Bytes held for the join at End (measured, the vectors' capacity).
  size_t JoinBytes() const { return join_bytes_; }
  const SpaceAccounting& Accounting() const { return accounting_; }
  // Whether page `number` is in use, not one of the database's structures, and referred to by
  // nothing (after End; from the three bits per page the accounting keeps).
  bool Unowned(uint32_t number) const;
  // Those pages, in page order.
  std::vector<uint32_t> UnownedPages() const;
  // Asks, before the scan, for each page's owning table to be kept at End (2 bytes and a bit per
  // page), for PagesOf.
  void KeepOwners(bool keep) { keep_owners_ = keep; }
  // The pages table `relation` owns, or of those the ones the walk of its index `index` took (on
  // a damaged file, a page there may name another index), in page order; empty unless
  // KeepOwners was asked for.
  std::vector<uint32_t> PagesOf(uint16_t relation, std::optional<uint8_t> index = {}) const;
  // The database's own structures: header, inventories, index root, generator and SCN pages.
  static bool IsStructure(uint8_t type);

 private:
  struct PointerPageFact {
    uint32_t page;
    uint32_t next;
    uint32_t sequence;
    uint16_t relation;
    bool free;
    uint32_t first_slot;  // into slots_, slot_space_ and slot_bits_
    uint32_t slot_count;
  };

  // A leaf page's nodes' places, for rebuilding its last key.
  struct BtreeScratch {
    std::vector<uint64_t> pieces;
    std::vector<uint8_t> key;
  };
  // A b-tree page's facts, and their adding in page order.
  BtreePageFact ReadBtreePage(const uint8_t* page, bool free, BtreeScratch& scratch) const;
  void AddBtreePage(uint32_t number, const BtreePageFact& fact);
  void ReadPointerPage(uint32_t number, const uint8_t* page, bool free);
  void ReadDataPage(uint32_t number, const uint8_t* page, bool free);
  // Puts a data page's figures into the slot of the pointer page listing it at its sequence;
  // false when no such pointer page has come yet.
  bool PlaceDataPage(const DataPageFact& fact, uint32_t sequence);
  // The data page `page` as a pointer page slot names it: from that slot, from the facts that
  // waited for End, or from the slot it was placed in (a page two slots name); nullptr when
  // it is no data page.
  const DataPageFact* DataPageOf(uint32_t page, size_t slot, uint16_t relation,
                                 DataPageFact& scratch);
  void ReadIndexRootPage(uint32_t number, const uint8_t* page, bool free);
  void ReadBlobPage(uint32_t number, const uint8_t* page, bool free);
  void ReadRecords(uint32_t number, const uint8_t* page, uint32_t count, uint16_t relation);
  void JoinRecords();
  // A link as the walks meet it: its place among all links, its page and that page's facts.
  struct LinkAt {
    size_t index = SIZE_MAX;
    uint32_t page = 0;
    const LinkPageFact* on = nullptr;
    const RecordLinkFact* link = nullptr;
  };
  // Appends a link of data page `page` (links come in page and line order); false, with nothing
  // kept, for a page outside the file's range or before the last one's, or past 2^32 links.
  bool AddLink(uint32_t page, uint16_t relation, uint8_t page_flags, bool alone,
               const RecordLinkFact& link);
  void AddPiece(uint32_t fragment_page, uint16_t fragment_line, uint32_t unpacked, uint8_t format);
  LinkAt FindLink(uint32_t page, uint16_t line) const;
  const RecordPieceFact* PieceOf(size_t link) const;  // nullptr when it has none
  uint32_t BackPage(const LinkAt& at) const;          // 0 when it leads nowhere
  int64_t FollowFragments(TableFacts& table, const LinkAt& head, uint64_t& unpacked);
  int64_t FollowVersions(TableFacts& table, const LinkAt& head);
  // Whether the current walk meets link `index` for the first time (and marks it).
  bool FirstVisit(size_t index);
  const BlobPageFact* FindBlob(uint32_t page) const;  // a level 2 blob's pointer page
  bool IsBlobPage(uint32_t page) const;
  void JoinBlobs();
  void Account();
  // Marks `page`, of page type `type`, referred to by page `from` for table `owner`; false when
  // it was already (a second owner) or is free (a conflict either way), or the table is not
  // one RDB$RELATIONS lists; the caller then counts it for no one.
  bool Reference(uint32_t page, uint32_t from, uint8_t type, uint16_t owner);
  bool IsFree(uint32_t page) const;
  // Bit `page` of one of the per-page bit vectors; false outside the pages they cover.
  bool PageBit(const std::vector<uint64_t>& bits, uint32_t page) const;
  void AddConflict(SpaceAccounting::Conflict::Kind kind, uint32_t page, uint32_t from);
  void JoinPointerChains();
  void JoinIndexes();
  void WalkIndex(TableFacts& table, IndexFacts& index);
  // Notes, for PagesOf, that the walk of `relation`'s index `index` took b-tree page `page`.
  void TakeIndexPage(uint32_t page, const BtreePageFact& fact, uint16_t relation, uint8_t index);
  const DataPageFact* FindData(uint32_t page) const;
  const BtreePageFact* FindBtree(uint32_t page) const;
  TableFacts& Table(uint16_t id);
  void AttachNames();

  bool supported_ = false;
  uint32_t page_size_ = 0;
  uint32_t page_count_ = 0;
  int32_t ods_major_ = 0;
  int32_t ods_minor_ = 0;
  uint32_t slots_per_pointer_page_ = 0;
  uint32_t records_per_data_page_ = 0;
  std::map<uint16_t, TableFacts> tables_;
  std::vector<PointerPageFact> pointer_pages_;
  BlockArray<uint32_t> slots_;
  // Per slot, a data page's figures once it is placed there: its space in use, and in
  // slot_bits_ kDataFactPlaced with its flags of kPlacedPageFlags (its fill bucket and
  // whether it is empty follow from the space). Besides, the pointer page's empty flag for the
  // slot (kSlotEmpty), which stands in for an encrypted page's record count.
  BlockArray<uint16_t> slot_space_;
  BlockArray<uint8_t> slot_bits_;
  static constexpr uint8_t kSlotEmpty = 0x01;
  static constexpr uint8_t kPlacedPageFlags = ods::kDpgFull | ods::kDpgSwept | ods::kDpgSecondary;
  static_assert((kPlacedPageFlags & (kSlotEmpty | kDataFactPlaced)) == 0);
  // Pointer pages by relation and sequence, for the data pages they list.
  std::multimap<std::pair<uint16_t, uint32_t>, uint32_t> pointer_by_sequence_;
  // The pointer page the last data page went into: the next one is mostly its neighbour.
  size_t last_placer_ = SIZE_MAX;
  std::vector<uint64_t> placed_bits_;  // data pages whose figures went into a slot
  // At End, only where a page placed in one slot is named by another: where it was placed.
  std::map<uint32_t, std::pair<size_t, uint16_t>> placed_slot_;  // slot, its relation
  bool placed_slot_built_ = false;
  FactLog<DataPageFact> data_pages_;  // in page order
  BitmapFactLog<BtreePageFact> btree_pages_;
  BlockArray<RecordLinkFact> links_;  // in page and line order
  BitmapFactLog<LinkPageFact> link_pages_;
  uint64_t last_link_visit_ = 0;        // pages_seen_ when the last link's page came
  BlockArray<RecordPieceFact> pieces_;  // in their links' order
  // Back versions further than RecordLinkFact keeps in itself, in their links' order.
  struct FarBack {
    uint32_t link;
    uint32_t page;
  };
  BlockArray<FarBack> far_backs_;
  FactLog<BlobPageFact> blob_pages_;  // pointer pages only, in page order
  std::vector<uint64_t> blob_bits_;   // blob pages
  BlockArray<uint32_t> blob_lists_;   // pages listed by blob pointer pages
  // Pages blob headers list (level 2 headers list pointer pages), in the order read: 4 bytes
  // each, and a run for each data page's headers of one kind, which share the rest.
  struct BlobReferenceRun {
    uint32_t first;  // into blob_referenced_
    uint32_t from;   // the data page holding the headers
    uint16_t relation;
    bool pointers;
  };
  BlockArray<uint32_t> blob_referenced_;
  BlockArray<BlobReferenceRun> blob_reference_runs_;
  // Per relation during the pass: records by format, and the unpacked length each format was
  // seen with (0 while only fragmented records used it).
  struct FormatUse {
    uint64_t records = 0;
    uint32_t length = 0;
  };
  std::map<uint16_t, std::map<uint8_t, FormatUse>> format_use_;
  // The last relation asked for in each map (map nodes never move).
  TableFacts* last_table_ = nullptr;
  std::map<uint8_t, FormatUse>* last_formats_ = nullptr;
  uint16_t last_formats_relation_ = 0;
  // Per relation, the records' figures read so far (into tables_ at End).
  std::map<uint16_t, RecordFigures> record_figures_;
  bool long_runs_ = false;
  const ods::IndexRootLayout* index_root_ = &ods::kIndexRootLayoutOds8To13;
  const ods::BlobHeaderLayout* blob_header_ = &ods::kBlobHeaderOds8To13;
  uint32_t first_page_ = 0;
  uint32_t last_used_ = 0;
  bool any_used_ = false;
  std::vector<uint64_t> free_bits_;        // by page number less first_page_
  std::vector<uint64_t> referenced_bits_;  // at End
  std::vector<uint64_t> structure_bits_;   // structure pages in use
  bool keep_owners_ = false;
  // With KeepOwners, at End: the b-tree pages an index's walk took, where the page names that
  // index (a bit each), and where it names another (a damaged file): the walk's relation and
  // index by page.
  std::vector<uint64_t> walked_bits_;
  std::map<uint32_t, std::pair<uint16_t, uint8_t>> taken_by_other_;
  // During End: a bit per link the current walk has passed, and those links, to clear after it.
  std::vector<uint64_t> visited_bits_;
  std::vector<uint32_t> visited_;
  bool owners_known_ = false;     // RDB$RELATIONS was read: only the tables it lists own pages
  std::vector<uint16_t> owners_;  // relation + 1 by page, when kept; 0 none
  std::array<uint64_t, 256> in_use_by_type_{};
  std::array<uint64_t, 256> referenced_by_type_{};
  uint64_t pages_seen_ = 0;
  SpaceAccounting accounting_;
  std::vector<ChainProblem> problems_;
  uint64_t released_btree_pages_ = 0;
  uint64_t encrypted_btree_pages_ = 0;
  uint64_t encrypted_data_pages_ = 0;
  BtreeScratch btree_scratch_;  // a leaf page's last key, rebuilt
  size_t join_bytes_ = 0;
  SystemRecords names_;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_TABLE_FACTS_H_
