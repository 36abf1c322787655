// The on-disk structure of InterBase and Firebird database files: every page kind Pagelore
// reads, as named byte offsets. All fields are little-endian; read them with the Load helpers
// below, each after checking the offset against the page size.
//
// Where a layout changes between releases it is a row of a table keyed by the ODS family
// (8 to 11, 12, 13, 14), looked up once from the header; code reads the row and never tests
// version numbers itself.
#ifndef PAGELORE_CENSUS_ODS_H_
#define PAGELORE_CENSUS_ODS_H_

#include <cstddef>
#include <cstdint>

namespace pagelore::ods {

// Little-endian field readers; the caller keeps `p` and the bytes after it inside the page.
inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}
inline int16_t LoadS16(const uint8_t* p) {
  return static_cast<int16_t>(LoadU16(p));
}
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadS32(const uint8_t* p) {
  return static_cast<int32_t>(LoadU32(p));
}
inline uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}

// ---------------------------------------------------------------------------------------------
// Page types: byte 0 of every page.
enum PageType : uint8_t {
  kUndefinedPage = 0,        // never written, or released and zeroed
  kHeaderPage = 1,           // page 0, and the first page of every secondary file
  kInventoryPage = 2,        // page inventory (PIP): one bit per page, set = free
  kTransactionPage = 3,      // transaction inventory (TIP): two bits per transaction
  kPointerPage = 4,          // a relation's list of data pages
  kDataPage = 5,             // records
  kIndexRootPage = 6,        // a relation's list of indexes
  kBtreePage = 7,            // index b-tree node page
  kBlobPage = 8,             // blob data or blob page list
  kGeneratorPage = 9,        // sequence values
  kScnPage = 10,             // SCN inventory from ODS 12; the write-ahead log page before
  kFirstExtraBlobPage = 11,  // 11 and 12: blob pages of some older releases
  kLastExtraBlobPage = 12,
};
// Type bytes from this one on name no known page.
constexpr uint8_t kFirstUnknownPageType = 13;

// ---------------------------------------------------------------------------------------------
// Every page starts with this 16-byte header (struct pag).
constexpr size_t kPageTypeOffset = 0;        // u8 PageType
constexpr size_t kPageFlagsOffset = 1;       // u8, meaning by page type
constexpr size_t kPageChecksumOffset = 2;    // u16; 12345 up to ODS 11, unused after
constexpr size_t kPageGenerationOffset = 4;  // u32, +1 at each write
constexpr size_t kPageScnOffset = 8;         // u32, nbackup's change number
constexpr size_t kPageNumberOffset = 12;     // u32, the page's own number (ODS 12 on)
constexpr size_t kPageHeaderSize = 16;
// pag_flags bit of a page whose bytes after the page header are encrypted. Only data,
// b-tree, blob and generator pages are ever encrypted.
constexpr uint8_t kEncryptedPageFlag = 0x80;

// ---------------------------------------------------------------------------------------------
// Page inventory page (PIP).
constexpr size_t kPipMinOffset = 16;        // u32 lowest page that may be free
constexpr size_t kPipExtentOffset = 20;     // u32 lowest free extent (ODS 12 on)
constexpr size_t kPipUsedOffset = 24;       // u32 pages allocated from this PIP (ODS 12 on)
constexpr size_t kPipBitsOffsetOds11 = 20;  // bitmap start up to ODS 11
constexpr size_t kPipBitsOffsetOds12 = 28;  // bitmap start from ODS 12

// Transaction inventory page (TIP): two bits per transaction, least significant first.
constexpr size_t kTipNextOffset = 16;          // u32 next TIP
constexpr size_t kTipTransactionsOffset = 20;  // state bits
enum TransactionState : uint8_t { kTxActive = 0, kTxLimbo = 1, kTxDead = 2, kTxCommitted = 3 };

// Pointer page: a relation's data pages in order.
constexpr size_t kPpgSequenceOffset = 16;    // u32 sequence in the relation
constexpr size_t kPpgNextOffset = 20;        // u32 next pointer page, 0 at the end
constexpr size_t kPpgCountOffset = 24;       // u16 slots in use
constexpr size_t kPpgRelationOffset = 26;    // u16 relation id
constexpr size_t kPpgMinSpaceOffset = 28;    // u16 lowest slot with space
constexpr size_t kPpgPagesOffset = 32;       // u32 data page numbers (0 = empty slot)
constexpr size_t kPpgPagesOffsetOds11 = 32;  // the same up to ODS 11 (after min/max space)
// pag_flags of a pointer page.
constexpr uint8_t kPpgEofFlag = 0x01;  // the relation's last pointer page
// One flag byte per slot follows the slot array (ODS 12 on).
constexpr uint8_t kPpgSlotFull = 0x01;
constexpr uint8_t kPpgSlotLarge = 0x02;
constexpr uint8_t kPpgSlotSwept = 0x04;
constexpr uint8_t kPpgSlotSecondary = 0x08;
constexpr uint8_t kPpgSlotEmpty = 0x10;
// Slots per pointer page (ODS 12 on): as many 4-byte numbers plus one flag byte as fit after
// the fixed part, rounded down to a multiple of 8 (Firebird's src/jrd/ods.cpp).
constexpr uint32_t PointerPageSlots(uint32_t page_size) {
  return page_size > kPpgPagesOffset ? (page_size - kPpgPagesOffset) * 8 / 40 / 8 * 8 : 0;
}

// Data page.
constexpr size_t kDpgSequenceOffset = 16;  // u32 sequence in the relation
constexpr size_t kDpgRelationOffset = 20;  // u16 relation id
constexpr size_t kDpgCountOffset = 22;     // u16 record slots
constexpr size_t kDpgSlotsOffset = 24;     // {u16 offset, u16 length} per slot
constexpr size_t kDpgSlotSize = 4;
// pag_flags of a data page.
constexpr uint8_t kDpgOrphan = 0x01;  // not listed by any pointer page (a big record's tail)
constexpr uint8_t kDpgFull = 0x02;
constexpr uint8_t kDpgLarge = 0x04;  // holds a big record or blob
constexpr uint8_t kDpgSwept = 0x08;
constexpr uint8_t kDpgSecondary = 0x10;  // holds no primary record versions

// Record header on a data page (struct rhd, rhde, rhdf).
constexpr size_t kRhdTransactionOffset = 0;        // u32 low 32 bits of the transaction
constexpr size_t kRhdBackPageOffset = 4;           // u32 page of the back version
constexpr size_t kRhdBackLineOffset = 8;           // u16 slot of the back version
constexpr size_t kRhdFlagsOffset = 10;             // u16 record flags below
constexpr size_t kRhdFormatOffset = 12;            // u8 format version
constexpr size_t kRhdSize = 13;                    // plain header
constexpr size_t kRhdeTransactionHighOffset = 14;  // u16 high bits (long transaction flag)
constexpr size_t kRhdeSize = 16;
constexpr size_t kRhdfFragmentPageOffset = 16;  // u32 page of the next fragment
constexpr size_t kRhdfFragmentLineOffset = 20;  // u16 slot of the next fragment
constexpr size_t kRhdfSize = 22;                // incomplete record's header
// Record flags (Firebird's src/jrd/ods.h, the same values from ODS 12 to 14).
constexpr uint16_t kRecDeleted = 0x1;
constexpr uint16_t kRecChain = 0x2;        // an older version of another record
constexpr uint16_t kRecFragment = 0x4;     // a continuation fragment
constexpr uint16_t kRecIncomplete = 0x8;   // the record goes on in a fragment
constexpr uint16_t kRecBlob = 0x10;        // a blob, not a record
constexpr uint16_t kRecStreamBlob = 0x20;  // on a blob header: a stream blob
constexpr uint16_t kRecDelta = 0x20;       // on a back version: differences against the newer one
constexpr uint16_t kRecLarge = 0x40;       // a big object
constexpr uint16_t kRecDamaged = 0x80;
constexpr uint16_t kRecGcActive = 0x100;
constexpr uint16_t kRecUniqueKeyModified = 0x200;
constexpr uint16_t kRecLongTransaction = 0x400;  // header is rhde sized (16 bytes)
constexpr uint16_t kRecNotPacked = 0x800;        // ODS 13.1 on: data stored uncompressed
// Header size of a record or fragment: 22 bytes (rhdf) while it goes on in another fragment,
// else 16 (rhde) with a long transaction number, else 13 (rhd). The last fragment of a big
// record has a plain header.
constexpr size_t RecordHeaderSize(uint16_t flags) {
  return (flags & kRecIncomplete)        ? kRhdfSize
         : (flags & kRecLongTransaction) ? kRhdeSize
                                         : kRhdSize;
}

// Blob header record (a record with kRecBlob on a data page; struct blh). It overlays the record
// header: its flags sit where a record's do.
constexpr size_t kBlhLeadPageOffset = 0;     // u32
constexpr size_t kBlhMaxSequenceOffset = 4;  // u32
constexpr size_t kBlhMaxSegmentOffset = 8;   // u16
constexpr size_t kBlhFlagsOffset = 10;       // u16, as kRhdFlagsOffset
constexpr size_t kBlhLevelOffset = 12;       // u8 0, 1 or 2 (up to ODS 13)
constexpr size_t kBlhCountOffset = 16;       // u32 segments (up to ODS 13)
constexpr size_t kBlhLengthOffset = 20;      // u32 total length in bytes (up to ODS 13)
constexpr size_t kBlhSubTypeOffset = 24;     // u16
constexpr size_t kBlhCharsetOffset = 26;     // u8
constexpr size_t kBlhPageOffset = 28;        // level 0: the data; 1 and 2: u32 page numbers
constexpr size_t kBlhSize = kBlhPageOffset;  // Firebird's BLH_SIZE
static_assert(kBlhFlagsOffset == kRhdFlagsOffset);
// Where a blob header keeps its level and total length: ODS 14 widens the length to 64 bits at
// 16, after the segment count at 12, and moves the level to 27.
struct BlobHeaderLayout {
  size_t level;         // u8
  size_t length;        // total length in bytes
  size_t length_bytes;  // 4 or 8

  // Of the blob header record `r`, `size` bytes long: 0 where the field is not all in it.
  uint8_t Level(const uint8_t* r, size_t size) const { return size > level ? r[level] : 0; }
  uint64_t Length(const uint8_t* r, size_t size) const {
    if (size < length + length_bytes) return 0;
    return length_bytes == 8 ? LoadU64(r + length) : LoadU32(r + length);
  }
};
inline constexpr BlobHeaderLayout kBlobHeaderOds8To13 = {
    .level = kBlhLevelOffset, .length = kBlhLengthOffset, .length_bytes = 4};
inline constexpr BlobHeaderLayout kBlobHeaderOds14 = {.level = 27, .length = 16, .length_bytes = 8};

// Index root page. The descriptor array differs in ODS 14 (IndexRootLayout below).
constexpr size_t kIrtRelationOffset = 16;  // u16 relation id
constexpr size_t kIrtCountOffset = 18;     // u16 index slots
// Slots a b-tree page's one-byte index id (btr_id) can name: Firebird writes the slot modulo 256.
constexpr uint32_t kIndexSlots = 256;
// Index flags (irt_flags) up to ODS 13; the analysis speaks of every family's in these.
constexpr uint16_t kIndexUnique = 1;
constexpr uint16_t kIndexDescending = 2;
constexpr uint16_t kIndexInProgress = 4;
constexpr uint16_t kIndexForeign = 8;
constexpr uint16_t kIndexPrimary = 16;
constexpr uint16_t kIndexExpression = 32;
constexpr uint16_t kIndexCondition = 64;  // ODS 13.1 on
// ODS 14 has no in-progress flag (a state byte says it) and moves the others down one bit.
constexpr uint16_t kIndexForeignOds14 = 4;
constexpr uint16_t kIndexPrimaryOds14 = 8;
constexpr uint16_t kIndexExpressionOds14 = 16;
constexpr uint16_t kIndexConditionOds14 = 32;
// ODS 14 index states (irt_state): an unused slot, and one whose index is being built.
constexpr uint8_t kIndexStateUnused = 0;
constexpr uint8_t kIndexStateInProgress = 1;

// B-tree page (ODS 11 on).
constexpr size_t kBtrSiblingOffset = 16;       // u32 right sibling, 0 at the end
constexpr size_t kBtrLeftSiblingOffset = 20;   // u32 left sibling
constexpr size_t kBtrPrefixTotalOffset = 24;   // s32 sum of prefixes
constexpr size_t kBtrRelationOffset = 28;      // u16 relation id
constexpr size_t kBtrLengthOffset = 30;        // u16 bytes in use
constexpr size_t kBtrIdOffset = 32;            // u8 index id
constexpr size_t kBtrLevelOffset = 33;         // u8 0 = leaf
constexpr size_t kBtrJumpIntervalOffset = 34;  // u16 (ODS 12 on)
constexpr size_t kBtrJumpSizeOffset = 36;      // u16 (ODS 12 on)
constexpr size_t kBtrJumpCountOffset = 38;     // u8 (ODS 12 on)
constexpr size_t kBtrNodesOffset = 39;         // first jump node, then nodes (ODS 12 on)
constexpr uint8_t kBtrReleasedFlag = 0x20;     // pag_flags: released from its b-tree

// B-tree nodes (ODS 11 on; Firebird's src/jrd/btn.h). A leaf page's nodes start after the jump
// table (kBtrNodesOffset + jump size). The first byte of a node holds a kind in its top 3 bits
// and the low 5 bits of the record number; then the rest of the record number in 7-bit groups,
// low first, a set high bit meaning another group follows (at most 5 groups); on a non-leaf page
// the child page number the same way (at most 5 groups); then, unless the kind says otherwise,
// the prefix and the stored key length, each 7 bits and, with the high bit set, 7 more; then the
// stored key bytes.
constexpr uint8_t kBtnKindShift = 5;
constexpr uint8_t kBtnRecordLowMask = 0x1F;
constexpr uint8_t kBtnNormal = 0;
constexpr uint8_t kBtnEndLevel = 1;   // the last node of a level: nothing follows the first byte
constexpr uint8_t kBtnEndBucket = 2;  // the last node of a page whose level goes on
constexpr uint8_t kBtnZeroPrefixZeroLength = 3;  // neither prefix nor length stored
constexpr uint8_t kBtnZeroLength = 4;            // prefix stored, length 0
constexpr uint8_t kBtnOneLength = 5;             // prefix stored, length 1
constexpr int kBtnMaxNumberGroups = 5;           // 7-bit groups after the first byte
constexpr int kBtnMaxLengthGroups = 2;           // prefix and length
// The longest key an index holds: a quarter of the page.
constexpr uint32_t MaxIndexKeyLength(uint32_t page_size) {
  return page_size / 4;
}

// Record numbers: data page sequence × records per data page + slot. Records per data page as
// Firebird sizes them (src/jrd/ods.cpp): the page less a data page header with one slot, over a
// slot (4 bytes) plus a plain record header (13 bytes).
constexpr size_t kDpgSizeWithOneSlot = kDpgSlotsOffset + kDpgSlotSize;
constexpr uint32_t RecordsPerDataPage(uint32_t page_size) {
  return page_size > kDpgSizeWithOneSlot
             ? static_cast<uint32_t>((page_size - kDpgSizeWithOneSlot) / (kDpgSlotSize + kRhdSize))
             : 0;
}

// Blob page.
constexpr size_t kBlpLeadPageOffset = 16;   // u32 the blob's first page, on every page of it
constexpr size_t kBlpSequenceOffset = 20;   // u32 sequence within the blob
constexpr size_t kBlpLengthOffset = 24;     // u16 bytes on this page
constexpr size_t kBlpPagesOffset = 28;      // data, or u32 page numbers on a pointer blob page
constexpr uint8_t kBlpPointersFlag = 0x01;  // pag_flags: a level 2 blob's page list

// Generator page.
constexpr size_t kGpgSequenceOffset = 16;  // u32
constexpr size_t kGpgValuesOffset = 24;    // s64 per generator

// SCN inventory page (ODS 12 on).
constexpr size_t kScnSequenceOffset = 16;  // u32
constexpr size_t kScnPagesOffset = 20;     // u32 per page

// ---------------------------------------------------------------------------------------------
// nbackup difference file (.delta): not a database. Page 0 is its allocation table, every later
// page a copy of a changed database page with its own page header (Firebird's src/jrd/nbak.cpp).
constexpr size_t kDeltaAllocCountOffset = 0;  // u32 entries in use on this allocation page
constexpr size_t kDeltaAllocPagesOffset = 4;  // u32 database page number per difference page:
                                              // entry k (from 1) names the copy at page k
// Pages the encryption never touches: their page header and body stay plain.
constexpr bool NeverEncrypted(uint8_t type) {
  return type == kHeaderPage || type == kInventoryPage || type == kTransactionPage ||
         type == kPointerPage || type == kIndexRootPage || type == kScnPage;
}

// ---------------------------------------------------------------------------------------------
// Header page (page 0). Fields whose place is the same in every family:
constexpr size_t kHdrPageSizeOffset = 16;    // u16 (signed 16-bit up to ODS 11)
constexpr size_t kHdrOdsVersionOffset = 18;  // u16 ODS major; Firebird sets the top bit
constexpr uint16_t kFirebirdOdsFlag = 0x8000;

// The ODS families Pagelore tells apart. Patterns below 0x800C (InterBase, Firebird 1 to 2.5)
// are kOds8To11; an ODS above 14 is read as the newest family.
enum class OdsFamily : uint8_t { kOds8To11, kOds12, kOds13, kOds14 };

// Marks a field a family does not have.
constexpr size_t kAbsent = SIZE_MAX;

// Where one family keeps its header fields and which values its flags use.
struct HeaderLayout {
  OdsFamily family;
  uint16_t first_pattern;  // stored ODS pattern this row starts at
  int32_t min_page_size;   // accepted page sizes, bounds included
  int32_t max_page_size;
  bool unsigned_page_size;      // page size read as u16 (else s16)
  size_t pip_bits_offset;       // first bitmap byte of an inventory page
  bool own_page_numbers;        // every page holds its own number at kPageNumberOffset
  uint8_t encrypted_page_flag;  // pag_flags bit of an encrypted page; 0 where none exists

  size_t ods_minor;          // u16
  size_t flags;              // u16
  size_t pages_relation;     // u32 first pointer page of RDB$PAGES
  size_t next_header_page;   // u32
  size_t sequence;           // u16 file's place in a multi-file set
  size_t transaction_width;  // bytes of the transaction numbers below: 4 or 8
  size_t next_transaction;
  size_t oldest_transaction;  // OIT
  size_t oldest_active;       // OAT
  size_t oldest_snapshot;     // OST
  size_t attachment_id;       // next attachment id (width as transactions in ODS 14)
  size_t transaction_high;    // u16[4] high words: next, OIT, OAT, OST (ODS 12, 13)
  size_t attachment_high;     // u32 high word of the attachment id (ODS 12, 13)
  size_t creation_date;       // s32 days since 1858-11-17, s32 1/10000 s
  size_t shadow_count;        // s32
  size_t implementation;      // ODS 11 and older: s16 implementation number
  size_t cpu_os_cc_compat;    // four u8 (ODS 12 on)
  size_t clumplet_end;        // u16 offset of the end of the clumplets
  size_t page_buffers;        // u32
  size_t backup_pages;        // s32
  size_t crypt_page;          // u32 encryption progress
  size_t top_crypt;           // u32 (ODS 12 only)
  size_t crypt_plugin;        // char[32]
  size_t guid;                // 16 bytes (ODS 14)
  size_t backup_mode;         // u8 (ODS 14; earlier in the flags)
  size_t shutdown_mode;       // u8 (ODS 14; earlier in the flags)
  size_t replica_mode;        // u8 (ODS 14; earlier in the flags)
  size_t clumplets;           // first clumplet {u8 type, u8 length, data}

  // Flag bits; 0 where the family has no such flag.
  uint16_t active_shadow_flag;
  uint16_t force_write_flag;
  uint16_t crypt_process_flag;
  uint16_t no_reserve_flag;
  uint16_t no_checksums_flag;
  uint16_t dialect3_flag;
  uint16_t read_only_flag;
  uint16_t encrypted_flag;
  uint16_t backup_mask;    // in the flags: 0x400 lock (stalled), 0x800 merge
  uint16_t shutdown_mask;  // in the flags: 0x80 multi, 0x1000 full, 0x1080 single
  uint16_t replica_mask;   // in the flags: 0x2000 read-only, 0x4000 read-write replica

  // Clumplet type numbers; 0 where the family has none.
  uint8_t clumplet_root_file_name;
  uint8_t clumplet_file;       // continuation file name
  uint8_t clumplet_last_page;  // u32 last database page of this file
  uint8_t clumplet_sweep_interval;
  uint8_t clumplet_crypt_checksum;
  uint8_t clumplet_difference_file;
  uint8_t clumplet_backup_guid;
  uint8_t clumplet_crypt_key;
  uint8_t clumplet_crypt_hash;
  uint8_t clumplet_db_guid;
  uint8_t clumplet_repl_seq;
};

inline constexpr HeaderLayout kHeaderLayouts[] = {
    // ODS 8 to 11: InterBase 4 to XE, Firebird 1.0 to 2.5 (B2_5_Release's ods.h).
    {.family = OdsFamily::kOds8To11,
     .first_pattern = 0,
     .min_page_size = 1024,
     .max_page_size = 16384,
     .unsigned_page_size = false,
     .pip_bits_offset = kPipBitsOffsetOds11,
     .own_page_numbers = false,
     .encrypted_page_flag = 0,
     .ods_minor = 62,
     .flags = 42,
     .pages_relation = 20,
     .next_header_page = 24,
     .sequence = 40,
     .transaction_width = 4,
     .next_transaction = 36,
     .oldest_transaction = 28,
     .oldest_active = 32,
     .oldest_snapshot = 76,
     .attachment_id = 52,
     .transaction_high = kAbsent,
     .attachment_high = kAbsent,
     .creation_date = 44,
     .shadow_count = 56,
     .implementation = 60,
     .cpu_os_cc_compat = kAbsent,
     .clumplet_end = 66,
     .page_buffers = 68,
     .backup_pages = 80,
     .crypt_page = kAbsent,
     .top_crypt = kAbsent,
     .crypt_plugin = kAbsent,
     .guid = kAbsent,
     .backup_mode = kAbsent,
     .shutdown_mode = kAbsent,
     .replica_mode = kAbsent,
     .clumplets = 96,
     .active_shadow_flag = 0x1,
     .force_write_flag = 0x2,
     .crypt_process_flag = 0,
     .no_reserve_flag = 0x20,
     .no_checksums_flag = 0x10,
     .dialect3_flag = 0x100,
     .read_only_flag = 0x200,
     .encrypted_flag = 0,
     .backup_mask = 0xC00,
     .shutdown_mask = 0x1080,
     .replica_mask = 0,
     .clumplet_root_file_name = 1,
     .clumplet_file = 3,
     .clumplet_last_page = 4,
     .clumplet_sweep_interval = 6,
     .clumplet_crypt_checksum = 0,
     .clumplet_difference_file = 12,
     .clumplet_backup_guid = 13,
     .clumplet_crypt_key = 0,
     .clumplet_crypt_hash = 0,
     .clumplet_db_guid = 0,
     .clumplet_repl_seq = 0},
    // ODS 12: Firebird 3 (v3.0.13's ods.h).
    {.family = OdsFamily::kOds12,
     .first_pattern = 0x800C,
     .min_page_size = 1024,
     .max_page_size = 16384,
     .unsigned_page_size = true,
     .pip_bits_offset = kPipBitsOffsetOds12,
     .own_page_numbers = true,
     .encrypted_page_flag = kEncryptedPageFlag,
     .ods_minor = 64,
     .flags = 42,
     .pages_relation = 20,
     .next_header_page = 24,
     .sequence = 40,
     .transaction_width = 4,
     .next_transaction = 36,
     .oldest_transaction = 28,
     .oldest_active = 32,
     .oldest_snapshot = 72,
     .attachment_id = 52,
     .transaction_high = 124,
     .attachment_high = 120,
     .creation_date = 44,
     .shadow_count = 56,
     .implementation = kAbsent,
     .cpu_os_cc_compat = 60,
     .clumplet_end = 66,
     .page_buffers = 68,
     .backup_pages = 76,
     .crypt_page = 80,
     .top_crypt = 84,
     .crypt_plugin = 88,
     .guid = kAbsent,
     .backup_mode = kAbsent,
     .shutdown_mode = kAbsent,
     .replica_mode = kAbsent,
     .clumplets = 132,
     .active_shadow_flag = 0x1,
     .force_write_flag = 0x2,
     .crypt_process_flag = 0x4,
     .no_reserve_flag = 0x8,
     .no_checksums_flag = 0,
     .dialect3_flag = 0x10,
     .read_only_flag = 0x20,
     .encrypted_flag = 0x40,
     .backup_mask = 0xC00,
     .shutdown_mask = 0x1080,
     .replica_mask = 0,
     .clumplet_root_file_name = 1,
     .clumplet_file = 2,
     .clumplet_last_page = 3,
     .clumplet_sweep_interval = 4,
     .clumplet_crypt_checksum = 5,
     .clumplet_difference_file = 6,
     .clumplet_backup_guid = 7,
     .clumplet_crypt_key = 8,
     .clumplet_crypt_hash = 9,
     .clumplet_db_guid = 0,
     .clumplet_repl_seq = 0},
    // ODS 13.0 and 13.1: Firebird 4 and 5 (v4.0.6 and v5.0.3's ods.h).
    {.family = OdsFamily::kOds13,
     .first_pattern = 0x800D,
     .min_page_size = 1024,
     .max_page_size = 32768,
     .unsigned_page_size = true,
     .pip_bits_offset = kPipBitsOffsetOds12,
     .own_page_numbers = true,
     .encrypted_page_flag = kEncryptedPageFlag,
     .ods_minor = 64,
     .flags = 42,
     .pages_relation = 20,
     .next_header_page = 24,
     .sequence = 40,
     .transaction_width = 4,
     .next_transaction = 36,
     .oldest_transaction = 28,
     .oldest_active = 32,
     .oldest_snapshot = 72,
     .attachment_id = 52,
     .transaction_high = 120,
     .attachment_high = 116,
     .creation_date = 44,
     .shadow_count = 56,
     .implementation = kAbsent,
     .cpu_os_cc_compat = 60,
     .clumplet_end = 66,
     .page_buffers = 68,
     .backup_pages = 76,
     .crypt_page = 80,
     .top_crypt = kAbsent,
     .crypt_plugin = 84,
     .guid = kAbsent,
     .backup_mode = kAbsent,
     .shutdown_mode = kAbsent,
     .replica_mode = kAbsent,
     .clumplets = 128,
     .active_shadow_flag = 0x1,
     .force_write_flag = 0x2,
     .crypt_process_flag = 0x4,
     .no_reserve_flag = 0x8,
     .no_checksums_flag = 0,
     .dialect3_flag = 0x10,
     .read_only_flag = 0x20,
     .encrypted_flag = 0x40,
     .backup_mask = 0xC00,
     .shutdown_mask = 0x1080,
     .replica_mask = 0x6000,
     .clumplet_root_file_name = 1,
     .clumplet_file = 2,
     .clumplet_last_page = 3,
     .clumplet_sweep_interval = 4,
     .clumplet_crypt_checksum = 5,
     .clumplet_difference_file = 6,
     .clumplet_backup_guid = 7,
     .clumplet_crypt_key = 8,
     .clumplet_crypt_hash = 9,
     .clumplet_db_guid = 10,
     .clumplet_repl_seq = 11},
    // ODS 14: Firebird 6 (master's ods.h). 64-bit transaction numbers, modes in bytes of their
    // own, no multi-file databases.
    {.family = OdsFamily::kOds14,
     .first_pattern = 0x800E,
     .min_page_size = 8192,
     .max_page_size = 32768,
     .unsigned_page_size = true,
     .pip_bits_offset = kPipBitsOffsetOds12,
     .own_page_numbers = true,
     .encrypted_page_flag = kEncryptedPageFlag,
     .ods_minor = 20,
     .flags = 22,
     .pages_relation = 28,
     .next_header_page = kAbsent,
     .sequence = kAbsent,
     .transaction_width = 8,
     .next_transaction = 40,
     .oldest_transaction = 48,
     .oldest_active = 56,
     .oldest_snapshot = 64,
     .attachment_id = 72,
     .transaction_high = kAbsent,
     .attachment_high = kAbsent,
     .creation_date = 100,
     .shadow_count = 108,
     .implementation = kAbsent,
     .cpu_os_cc_compat = 80,
     .clumplet_end = 36,
     .page_buffers = 32,
     .backup_pages = kAbsent,
     .crypt_page = 112,
     .top_crypt = kAbsent,
     .crypt_plugin = 116,
     .guid = 84,
     .backup_mode = 24,
     .shutdown_mode = 25,
     .replica_mode = 26,
     .clumplets = 148,
     .active_shadow_flag = 0x1,
     .force_write_flag = 0x2,
     .crypt_process_flag = 0x4,
     .no_reserve_flag = 0x8,
     .no_checksums_flag = 0,
     .dialect3_flag = 0x10,
     .read_only_flag = 0x20,
     .encrypted_flag = 0x40,
     .backup_mask = 0,
     .shutdown_mask = 0,
     .replica_mask = 0,
     .clumplet_root_file_name = 1,
     .clumplet_file = 0,
     .clumplet_last_page = 0,
     .clumplet_sweep_interval = 4,
     .clumplet_crypt_checksum = 5,
     .clumplet_difference_file = 6,
     .clumplet_backup_guid = 7,
     .clumplet_crypt_key = 8,
     .clumplet_crypt_hash = 9,
     .clumplet_db_guid = 0,
     .clumplet_repl_seq = 11},
};

// The row of a stored ODS pattern: the last row whose first pattern is not above it. Every
// pattern below 0x800C, the flagged ODS 11 included, is the oldest family; above ODS 14 the
// newest row holds.
constexpr const HeaderLayout& HeaderLayoutFor(uint16_t ods_pattern) {
  const HeaderLayout* row = &kHeaderLayouts[0];
  for (const HeaderLayout& r : kHeaderLayouts) {
    if (ods_pattern >= r.first_pattern) row = &r;
  }
  return *row;
}

// Values of the masked flags in ODS 8 to 13 (ODS 14 keeps the modes in bytes of their own).
constexpr uint16_t kHdrBackupStalled = 0x400;      // locked for backup, changes go to the delta
constexpr uint16_t kHdrBackupMerge = 0x800;        // the delta being merged back
constexpr uint16_t kHdrShutdownMulti = 0x80;       // multi-user maintenance
constexpr uint16_t kHdrShutdownFull = 0x1000;      // full shutdown
constexpr uint16_t kHdrShutdownSingle = 0x1080;    // single-user maintenance
constexpr uint16_t kHdrReplicaReadOnly = 0x2000;   // ODS 13
constexpr uint16_t kHdrReplicaReadWrite = 0x4000;  // ODS 13

// Order of the high words at HeaderLayout::transaction_high (u16 each, ODS 12 and 13): the
// 48-bit number is high << 32 | the 32-bit field.
constexpr size_t kHdrHighNext = 0;
constexpr size_t kHdrHighOldestTransaction = 1;
constexpr size_t kHdrHighOldestActive = 2;
constexpr size_t kHdrHighOldestSnapshot = 3;

// The byte at cpu_os_cc_compat + 3: bit 0 set on a big-endian engine's file.
constexpr uint8_t kHdrCompatBigEndian = 0x01;

// Creation date: s32 days since 1858-11-17 (the modified Julian day), then u32 time of day in
// units of 1/10000 s.
constexpr int32_t kIscDaysAtUnixEpoch = 40587;  // 1970-01-01
constexpr uint32_t kIscTicksPerSecond = 10000;
constexpr uint32_t kIscTicksPerDay = 86400u * kIscTicksPerSecond;

// Clumplets: {u8 type, u8 length, length bytes}, ending at a type byte of 0.
constexpr uint8_t kHdrClumpletEnd = 0;
constexpr size_t kHdrClumpletHeaderSize = 2;
constexpr size_t kHdrGuidSize = 16;  // backup and database GUIDs, ODS 14's header GUID
constexpr size_t kHdrCryptPluginSize = 32;

// ODS 14 values of the mode bytes (earlier families keep them in the flags).
constexpr uint8_t kOds14BackupStalled = 1;  // locked for backup, changes go to the delta
constexpr uint8_t kOds14BackupMerge = 2;
constexpr uint8_t kOds14ShutdownMulti = 1;
constexpr uint8_t kOds14ShutdownSingle = 2;
constexpr uint8_t kOds14ShutdownFull = 3;
constexpr uint8_t kOds14ReplicaReadOnly = 1;
constexpr uint8_t kOds14ReplicaReadWrite = 2;

// Index root descriptors: ODS 8 to 13 use 12 bytes from offset 20, ODS 14 24 bytes from 24.
struct IndexRootLayout {
  size_t descriptors;  // first descriptor
  size_t descriptor_size;
  size_t root_page;         // u32 within a descriptor (the high transaction word while in progress
                            // up to ODS 13)
  size_t transaction;       // u32 (ODS 8 to 13) or u64 (ODS 14)
  size_t key_descriptions;  // u16 offset of the key descriptions in the page
  size_t key_count;         // u8
  size_t flags;             // u8 (ODS 8 to 13) or u16 (ODS 14)
  size_t state;             // u8 (ODS 14)
};
inline constexpr IndexRootLayout kIndexRootLayoutOds8To13 = {.descriptors = 20,
                                                             .descriptor_size = 12,
                                                             .root_page = 0,
                                                             .transaction = 4,
                                                             .key_descriptions = 8,
                                                             .key_count = 10,
                                                             .flags = 11,
                                                             .state = kAbsent};
inline constexpr IndexRootLayout kIndexRootLayoutOds14 = {.descriptors = 24,
                                                          .descriptor_size = 24,
                                                          .root_page = 8,
                                                          .transaction = 0,
                                                          .key_descriptions = 16,
                                                          .key_count = 21,
                                                          .flags = 18,
                                                          .state = 20};
constexpr const IndexRootLayout& IndexRootLayoutFor(OdsFamily family) {
  return family == OdsFamily::kOds14 ? kIndexRootLayoutOds14 : kIndexRootLayoutOds8To13;
}
constexpr const BlobHeaderLayout& BlobHeaderLayoutFor(OdsFamily family) {
  return family == OdsFamily::kOds14 ? kBlobHeaderOds14 : kBlobHeaderOds8To13;
}

// ---------------------------------------------------------------------------------------------
// Records of the system relations that name tables and indexes. Their formats are not stored in
// the file: they follow the engine's built-in field lists (src/jrd/relations.h, fields.h) for
// the ODS. A record image starts with a null bitmap of FLAG_BYTES(fields) bytes (the field
// count plus one bit, rounded up to 32 bits; bit i set = field i null), then each field at its
// offset, aligned to its own size up to 8 (text unaligned). Names are CHAR(31) in ODS 12 and
// CHAR(63) in UTF-8, 252 bytes, from ODS 13; both padded with blanks.
constexpr uint16_t kRelationIndices = 4;    // RDB$INDICES
constexpr uint16_t kRelationRelations = 6;  // RDB$RELATIONS
// RDB$FORMATS: RDB$RELATION_ID, RDB$FORMAT (shorts), RDB$DESCRIPTOR; the same in every ODS from
// 12 on.
constexpr uint16_t kRelationFormats = 8;
constexpr size_t kFormatsRelationIdOffset = 4;  // s16, after the 4-byte null bitmap
constexpr size_t kFormatsFormatOffset = 6;      // s16
// RDB$DESCRIPTOR, a blob id: u16 relation at 0, the record number's high byte at 3 and its low
// 32 bits at 4. The blob (segments of a u16 length and their bytes, unless a stream blob:
// kRecStreamBlob) holds a u16 field count and a 12-byte descriptor per field (Ods::Descriptor:
// u16 length at 2, u32 offset at 8 in the record image); the format's length is the last
// field's offset plus length.
constexpr size_t kFormatsDescriptorOffset = 8;
constexpr size_t kDescriptorSize = 12;
constexpr size_t kDescriptorLengthOffset = 2;
constexpr size_t kDescriptorOffsetOffset = 8;
// Relation ids below this one are the engine's own (USER_DEF_REL_INIT_ID).
constexpr uint16_t kFirstUserRelation = 128;

struct SystemRecordLayout {
  size_t name_bytes;  // CHAR(31) or 252 bytes of UTF-8
  // RDB$RELATIONS: 3 blobs (8 bytes, from byte 8), 5 shorts, then the name.
  size_t relation_id;           // s16 RDB$RELATION_ID (field 3)
  size_t relation_system_flag;  // s16 RDB$SYSTEM_FLAG (field 4)
  size_t relation_name;         // RDB$RELATION_NAME (field 8)
  int relation_name_field;
  // RDB$INDICES: two names, RDB$INDEX_ID, RDB$UNIQUE_FLAG, a blob, RDB$SEGMENT_COUNT,
  // RDB$INDEX_INACTIVE.
  size_t index_name;           // RDB$INDEX_NAME (field 0)
  size_t index_relation_name;  // RDB$RELATION_NAME (field 1)
  size_t index_id;             // s16 RDB$INDEX_ID (field 2), one above the index root slot
  size_t index_inactive;       // s16 RDB$INDEX_INACTIVE (field 6), nullable
  int index_inactive_field;
  // ODS 14 on (Firebird 6): RDB$SCHEMA_NAME of a table (field 18) and of an index (field 15,
  // its table's schema), and RDB$PACKAGE_NAME (fields 19 and 18): a package's temporary table
  // may have the name of a table of its schema. 0 before ODS 14, which has neither.
  size_t relation_schema = 0;
  int relation_schema_field = 0;
  size_t relation_package = 0;
  int relation_package_field = 0;
  size_t index_schema = 0;
  int index_schema_field = 0;
  size_t index_package = 0;
  int index_package_field = 0;
  // Run-length compression (src/jrd/sqz.cpp): a signed control byte n, 1..127 = copy n bytes,
  // -3..-128 = repeat the next byte -n times. With long runs (ODS 13.1 on) -1 is followed by a
  // u16 count and -2 by a u32 count, then the byte; before, -1 and -2 repeat once and twice.
  bool long_runs;
};
inline constexpr SystemRecordLayout kSystemRecordsOds12 = {.name_bytes = 31,
                                                           .relation_id = 32,
                                                           .relation_system_flag = 34,
                                                           .relation_name = 42,
                                                           .relation_name_field = 8,
                                                           .index_name = 4,
                                                           .index_relation_name = 35,
                                                           .index_id = 66,
                                                           .index_inactive = 82,
                                                           .index_inactive_field = 6,
                                                           .long_runs = false};
inline constexpr SystemRecordLayout kSystemRecordsOds13 = {.name_bytes = 252,
                                                           .relation_id = 32,
                                                           .relation_system_flag = 34,
                                                           .relation_name = 42,
                                                           .relation_name_field = 8,
                                                           .index_name = 4,
                                                           .index_relation_name = 256,
                                                           .index_id = 508,
                                                           .index_inactive = 522,
                                                           .index_inactive_field = 6,
                                                           .long_runs = false};
inline constexpr SystemRecordLayout kSystemRecordsOds131 = [] {
  SystemRecordLayout l = kSystemRecordsOds13;
  l.long_runs = true;
  return l;
}();
// The engine lays a system relation's fields out in list order (src/jrd/relations.h, ini.epp),
// after 4 bytes of null flags, each aligned to its length up to 8 (text not at all, VARCHAR to
// 2). RDB$RELATIONS after the name: RDB$SECURITY_CLASS (252), RDB$EXTERNAL_FILE (VARCHAR(255):
// 257), RDB$RUNTIME and RDB$EXTERNAL_DESCRIPTION (blobs, from 808), RDB$OWNER_NAME and
// RDB$DEFAULT_CLASS (252 each), RDB$FLAGS and RDB$RELATION_TYPE (shorts), RDB$SQL_SECURITY (a
// boolean byte), RDB$SCHEMA_NAME at 1333, RDB$PACKAGE_NAME at 1585. RDB$INDICES after
// RDB$INDEX_INACTIVE: RDB$INDEX_TYPE, RDB$FOREIGN_KEY (252), RDB$SYSTEM_FLAG,
// RDB$EXPRESSION_BLR and _SOURCE (blobs, from 784), RDB$STATISTICS (a double),
// RDB$CONDITION_BLR and _SOURCE (blobs), RDB$SCHEMA_NAME at 824, RDB$FOREIGN_KEY_SCHEMA_NAME,
// RDB$FORMAT, RDB$PACKAGE_NAME at 1330. Firebird 6 builds older than packaged tables (or
// schemas) end these records before those fields, which are then unknown (SystemRecords).
inline constexpr SystemRecordLayout kSystemRecordsOds14 = [] {
  SystemRecordLayout l = kSystemRecordsOds131;
  l.relation_schema = 1333;
  l.relation_schema_field = 18;
  l.relation_package = 1585;
  l.relation_package_field = 19;
  l.index_schema = 824;
  l.index_schema_field = 15;
  l.index_package = 1330;
  l.index_package_field = 18;
  return l;
}();
// ODS 12: Firebird 3; 13.0: Firebird 4; 13.1: Firebird 5 (long runs); 14: Firebird 6 (schemas).
constexpr const SystemRecordLayout& SystemRecordLayoutFor(OdsFamily family, int32_t minor) {
  if (family == OdsFamily::kOds12) return kSystemRecordsOds12;
  if (family == OdsFamily::kOds13 && minor == 0) return kSystemRecordsOds13;
  if (family == OdsFamily::kOds14) return kSystemRecordsOds14;
  return kSystemRecordsOds131;
}

// Compile-time checks of the table against the facts the rest of the code relies on.
static_assert(HeaderLayoutFor(0x000A).family == OdsFamily::kOds8To11);
static_assert(HeaderLayoutFor(0x800B).family == OdsFamily::kOds8To11);
static_assert(HeaderLayoutFor(0x800C).family == OdsFamily::kOds12);
static_assert(HeaderLayoutFor(0x800D).family == OdsFamily::kOds13);
static_assert(HeaderLayoutFor(0x800E).family == OdsFamily::kOds14);
static_assert(HeaderLayoutFor(0x800F).family == OdsFamily::kOds14);
static_assert(HeaderLayoutFor(0x800C).pip_bits_offset == kPageHeaderSize + 12);
static_assert(kPipBitsOffsetOds11 == kPipMinOffset + 4);
static_assert(kDpgSlotsOffset == kDpgCountOffset + 2);
static_assert(kPpgPagesOffset == kPpgMinSpaceOffset + 4);
static_assert(kBtrNodesOffset == kBtrJumpCountOffset + 1);
static_assert(kRhdfSize == kRhdfFragmentLineOffset + 2);
static_assert(PointerPageSlots(4096) == 808 && PointerPageSlots(8192) == 1632);
static_assert(kSystemRecordsOds12.relation_name == kSystemRecordsOds12.relation_id + 5 * 2);
static_assert(kSystemRecordsOds12.index_relation_name == 4 + kSystemRecordsOds12.name_bytes);
static_assert(kSystemRecordsOds13.index_id == 4 + 2 * kSystemRecordsOds13.name_bytes);
static_assert(kSystemRecordsOds14.relation_schema ==
              (kSystemRecordsOds14.relation_name + 2 * 252 + 257 + 7) / 8 * 8 + 2 * 8 + 2 * 252 +
                  5);
static_assert(kSystemRecordsOds14.relation_package == kSystemRecordsOds14.relation_schema + 252);
static_assert(kSystemRecordsOds14.index_package == kSystemRecordsOds14.index_schema + 2 * 252 + 2);
static_assert(kSystemRecordsOds14.index_schema ==
              (kSystemRecordsOds14.index_inactive + 4 + 252 + 2 + 7) / 8 * 8 + 5 * 8);
static_assert(RecordsPerDataPage(4096) == 239 && RecordsPerDataPage(8192) == 480);

}  // namespace pagelore::ods

#endif  // PAGELORE_CENSUS_ODS_H_
