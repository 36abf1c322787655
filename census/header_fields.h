// Every field of a database header page, decoded through its family's layout row: the numbers,
// the attribute flags and the variable data (clumplets). Facts only; stats/ words them.
#ifndef PAGELORE_CENSUS_HEADER_FIELDS_H_
#define PAGELORE_CENSUS_HEADER_FIELDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "census/ods.h"

namespace pagelore {

using Guid = std::array<uint8_t, ods::kHdrGuidSize>;

// A date and time as the header stores it (days since 1858-11-17 and 1/10000 s), with its civil
// reading when both parts are in range (years 1 to 9999, a time below one day).
struct HeaderTimestamp {
  int32_t days = 0;
  uint32_t ticks = 0;
  bool valid = false;
  int year = 0, month = 0, day = 0;  // month 1..12
  int hour = 0, minute = 0, second = 0;
};

enum class ShutdownMode : uint8_t { kOnline, kMulti, kSingle, kFull, kUnknown };
enum class BackupMode : uint8_t { kNormal, kLock, kMerge, kUnknown };
enum class ReplicaMode : uint8_t { kNone, kReadOnly, kReadWrite, kUnknown };

// What is wrong with a header page; `offset` is the byte of the page where it shows.
struct HeaderDamage {
  enum Kind : uint8_t {
    kClumpletPastPage,        // a clumplet's length runs past the end of the page
    kNoClumpletEnd,           // the list reaches the end of the page without its end marker
    kClumpletLength,          // a length that does not fit its type (a 3-byte page number)
    kCreationDateOutOfRange,  // days or time of day beyond what a date can hold
    kTruncated,               // the file ends before the header page does
  };
  Kind kind;
  size_t offset = 0;
  uint8_t clumplet_type = 0;  // for the clumplet kinds
  uint8_t length = 0;         // the clumplet's stated length
};

// A clumplet of no type the family names, kept so that nothing is hidden.
struct OtherClumplet {
  uint8_t type = 0;
  uint8_t length = 0;
};

struct HeaderFields {
  const ods::HeaderLayout* layout = nullptr;

  // The page header of page 0.
  uint8_t page_flags = 0;
  uint32_t generation = 0;
  uint32_t system_change_number = 0;

  uint16_t ods_pattern = 0;  // as stored
  int32_t ods_major = 0;     // as printed: the pattern without Firebird's flag
  int32_t ods_minor = 0;
  int32_t page_size = 0;  // bytes; signed up to ODS 11

  // Transaction numbers at full width: 32 bits up to ODS 11, 48 in ODS 12 and 13, 64 in ODS 14.
  uint64_t oldest_transaction = 0;
  uint64_t oldest_active = 0;
  uint64_t oldest_snapshot = 0;
  uint64_t next_transaction = 0;
  uint64_t next_attachment_id = 0;

  std::optional<uint16_t> sequence;          // file's place in a multi-file set; none in ODS 14
  std::optional<uint32_t> next_header_page;  // none in ODS 14
  uint32_t pages_relation = 0;               // first pointer page of RDB$PAGES

  // Implementation: a number up to ODS 11, four codes from ODS 12.
  std::optional<int16_t> implementation_id;
  std::optional<std::array<uint8_t, 4>> cpu_os_cc_compat;  // cpu, os, compiler, compat flags

  int32_t shadow_count = 0;
  uint32_t page_buffers = 0;  // 0: the server's default
  int32_t dialect = 1;        // 3 when the dialect-3 flag is set, else 1
  HeaderTimestamp creation_date;

  uint16_t flags = 0;  // the raw flag word
  bool force_write = false;
  bool no_reserve = false;
  bool no_checksums = false;  // ODS 8 to 11
  bool active_shadow = false;
  bool encrypted = false;
  bool crypt_process = false;  // encryption or decryption under way
  bool read_only = false;
  ShutdownMode shutdown = ShutdownMode::kOnline;
  BackupMode backup = BackupMode::kNormal;
  ReplicaMode replica = ReplicaMode::kNone;
  uint32_t shutdown_raw = 0;  // the masked bits or mode byte, for an unknown state
  uint32_t backup_raw = 0;
  uint32_t replica_raw = 0;

  std::string crypt_plugin;             // up to the first zero byte; empty when none
  std::optional<uint32_t> crypt_page;   // page the encryption has reached (ODS 12 on)
  std::optional<uint32_t> top_crypt;    // ODS 12
  std::optional<int32_t> backup_pages;  // pages in files locked for backup
  std::optional<Guid> guid;             // ODS 14 keeps the database GUID in the header

  // Variable data.
  std::optional<std::string> root_file_name;
  std::vector<std::string> continuation_files;  // in order
  std::optional<uint32_t> last_page;            // last database page of this file
  std::optional<uint32_t> sweep_interval;
  std::optional<std::string> crypt_checksum;
  std::optional<std::string> difference_file;
  std::optional<Guid> backup_guid;
  std::optional<std::string> crypt_key;
  std::optional<std::string> crypt_hash;
  std::optional<Guid> database_guid;
  std::optional<uint64_t> replication_sequence;
  std::vector<OtherClumplet> other_clumplets;
  std::vector<uint8_t> clumplet_order;  // the types read, in the page's order

  std::vector<HeaderDamage> damage;  // empty for a sound header
};

// Decodes the header page in `page` (`size` bytes: the whole page, or as much of the file as
// there is). Nothing past `size` or past the stated page size is read. The stated page size is
// the page's bound when it lies within `size`; a smaller `size` is reported as truncated only
// when the variable data would run into the missing part.
HeaderFields DecodeHeader(const uint8_t* page, size_t size);

// Decodes a days-and-ticks pair as the header stores it.
HeaderTimestamp DecodeTimestamp(int32_t days, uint32_t ticks);

// The largest header page: the bytes ReadHeaderPage reads at most.
constexpr size_t kMaxHeaderPageBytes = 32768;

// The header page of the file at `path`: its first page-size bytes (as stated by the header,
// at most kMaxHeaderPageBytes; the whole file when shorter). Throws OpenError when the file
// cannot be opened; returns nothing with `error` set to the system's text when it cannot be
// read.
std::optional<std::vector<uint8_t>> ReadHeaderPage(const std::string& path, uint64_t* file_size,
                                                   std::string* error);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_HEADER_FIELDS_H_
