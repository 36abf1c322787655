/*
 * Turns the bytes of a database file's first page into a HeaderFields value. ReadHeaderPage
 * fetches the bytes and DecodeHeader takes them apart: the version word picks a layout row, whose
 * offsets, widths and flag masks steer most of the later reads. Fixed fields come from a
 * zero-padded copy, while DecodeClumplets walks the variable list in the caller's own buffer,
 * within a bound. A bad creation date or a broken list is recorded in `damage` and does not
 * discard the fields already decoded.
 */
#include "census/header_fields.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "census/error_text.h"
#include "census/page_file.h"

namespace pagelore {

namespace {

using ods::kAbsent;

// Bytes every family's fixed fields fit in; a shorter buffer is read as if zero-filled.
constexpr size_t kFixedFieldsBytes = 256;

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  // Moves day 0 to 0000-03-01, so that a leap day is the last day of its year. Day 0 of 1970
  // becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of the year, which
  // comes out as 1970-01-01.
  z += 719468;
  // Integer division rounds toward zero, so a negative count is shifted first to round down: -1
  // gives era -1, and `doe` stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399 even
  // on the last day of a leap year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five from there has 153 days. January and
  // February are 10 and 11, hence the year added for them below.
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

std::string Text(const uint8_t* data, size_t length) {
  // The length is explicit, so zero bytes inside the value are kept.
  return std::string(reinterpret_cast<const char*>(data), length);
}

Guid GuidAt(const uint8_t* data) {
  Guid guid;
  // Reads a full GUID without a check: the clumplet rules demand that exact length first, and the
  // header's own field is read from the fixed copy.
  std::copy(data, data + guid.size(), guid.begin());
  return guid;
}

// How one kind of clumplet is taken: the family's type number for it, the one length its value
// may have (0: any), and where its value goes.
struct ClumpletRule {
  // A pointer to member, so that one rule table serves all families: the number is looked up in
  // the row at hand.
  uint8_t ods::HeaderLayout::*type;
  size_t length;
  void (*take)(HeaderFields& h, const uint8_t* data, uint8_t length);
};

constexpr ClumpletRule kClumpletRules[] = {
    {&ods::HeaderLayout::clumplet_root_file_name, 0,
     [](HeaderFields& h, const uint8_t* d, uint8_t n) { h.root_file_name = Text(d, n); }},
    {&ods::HeaderLayout::clumplet_file, 0,
     [](HeaderFields& h, const uint8_t* d, uint8_t n) {
       // Repeated file clumplets add up in page order; for the other kinds a later clumplet
       // replaces the earlier value.
       h.continuation_files.push_back(Text(d, n));
     }},
    {&ods::HeaderLayout::clumplet_last_page, 4,
     [](HeaderFields& h, const uint8_t* d, uint8_t) { h.last_page = ods::LoadU32(d); }},
    {&ods::HeaderLayout::clumplet_sweep_interval, 4,
     [](HeaderFields& h, const uint8_t* d, uint8_t) { h.sweep_interval = ods::LoadU32(d); }},
    {&ods::HeaderLayout::clumplet_crypt_checksum, 0,
     [](HeaderFields& h, const uint8_t* d, uint8_t n) { h.crypt_checksum = Text(d, n); }},
    {&ods::HeaderLayout::clumplet_difference_file, 0,
     [](HeaderFields& h, const uint8_t* d, uint8_t n) { h.difference_file = Text(d, n); }},
    {&ods::HeaderLayout::clumplet_backup_guid, ods::kHdrGuidSize,
     [](HeaderFields& h, const uint8_t* d, uint8_t) { h.backup_guid = GuidAt(d); }},
    {&ods::HeaderLayout::clumplet_crypt_key, 0,
     [](HeaderFields& h, const uint8_t* d, uint8_t n) { h.crypt_key = Text(d, n); }},
    {&ods::HeaderLayout::clumplet_crypt_hash, 0,
     [](HeaderFields& h, const uint8_t* d, uint8_t n) { h.crypt_hash = Text(d, n); }},
    {&ods::HeaderLayout::clumplet_db_guid, ods::kHdrGuidSize,
     [](HeaderFields& h, const uint8_t* d, uint8_t) { h.database_guid = GuidAt(d); }},
    {&ods::HeaderLayout::clumplet_repl_seq, 8,
     [](HeaderFields& h, const uint8_t* d, uint8_t) { h.replication_sequence = ods::LoadU64(d); }},
};

// The clumplet list from `start` to the end marker, bounded by `bound`.
void DecodeClumplets(const uint8_t* page, size_t start, size_t bound, bool truncated,
                     const ods::HeaderLayout& l, HeaderFields& h) {
  size_t p = start;
  while (true) {
    // Checked before each type byte is read. With an empty buffer the bound is 0, so a null `page`
    // is not touched.
    if (p >= bound) {
      h.damage.push_back(
          {truncated ? HeaderDamage::kTruncated : HeaderDamage::kNoClumpletEnd, p, 0, 0});
      return;
    }
    const uint8_t type = page[p];
    if (type == ods::kHdrClumpletEnd) return;
    // A type byte in the last position has no length byte after it; the damage entry gives length
    // 0.
    if (p + 1 >= bound) {
      h.damage.push_back(
          {truncated ? HeaderDamage::kTruncated : HeaderDamage::kClumpletPastPage, p, type, 0});
      return;
    }
    const uint8_t length = page[p + 1];
    const size_t data_at = p + ods::kHdrClumpletHeaderSize;
    // A value may end exactly at the bound: with data at 1002 and a bound of 1024, length 22
    // passes and 23 does not. The next round then reports the missing end marker.
    if (data_at + length > bound) {
      h.damage.push_back({truncated ? HeaderDamage::kTruncated : HeaderDamage::kClumpletPastPage, p,
                          type, length});
      return;
    }
    // Noted before the rules are consulted, so the order also lists unknown types and those with a
    // wrong length.
    h.clumplet_order.push_back(type);
    // Type 0 in a family's row means it has no such clumplet; here it ended the list above.
    const auto rule = std::find_if(std::begin(kClumpletRules), std::end(kClumpletRules),
                                   [&](const ClumpletRule& r) { return l.*r.type == type; });
    if (rule == std::end(kClumpletRules)) {
      h.other_clumplets.push_back({type, length});
    } else if (rule->length != 0 && length != rule->length) {
      // A clumplet whose length does not fit its type is damaged; its value is not taken.
      h.damage.push_back({HeaderDamage::kClumpletLength, p, type, length});
    } else {
      rule->take(h, page + data_at, length);
    }
    // The stated length is followed even when it was wrong for the type, since nothing else tells
    // where the next clumplet starts.
    p = data_at + length;
  }
}

}  // namespace

HeaderTimestamp DecodeTimestamp(int32_t days, uint32_t ticks) {
  HeaderTimestamp t;
  t.days = days;
  t.ticks = ticks;
  // Returns with the raw pair kept and `valid` false; the civil fields stay 0.
  if (ticks >= ods::kIscTicksPerDay) return t;
  // Widened to 64 bits first, so the subtraction cannot overflow for days near the lowest 32-bit
  // value.
  CivilFromDays(static_cast<int64_t>(days) - ods::kIscDaysAtUnixEpoch, &t.year, &t.month, &t.day);
  if (t.year < 1 || t.year > 9999) return t;
  // Fractions of a second are dropped here and remain in `ticks`. 450610000 ticks are 45061
  // seconds, or 12:31:01.
  const uint32_t seconds = ticks / ods::kIscTicksPerSecond;
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  t.valid = true;
  return t;
}

HeaderFields DecodeHeader(const uint8_t* page, size_t size) {
  // The fixed fields from a zero-filled copy, so a short buffer cannot be read past.
  uint8_t fixed[kFixedFieldsBytes] = {};
  // An empty file gives no bytes (and perhaps no buffer at all).
  if (size > 0) std::memcpy(fixed, page, std::min(size, sizeof fixed));

  HeaderFields h;
  h.ods_pattern = ods::LoadU16(fixed + ods::kHdrOdsVersionOffset);
  const ods::HeaderLayout& l = ods::HeaderLayoutFor(h.ods_pattern);
  // The result points to the row rather than holding a copy, so the row must outlive it.
  h.layout = &l;
  const auto u16 = [&](size_t at) { return ods::LoadU16(fixed + at); };
  const auto u32 = [&](size_t at) { return ods::LoadU32(fixed + at); };

  h.page_flags = fixed[ods::kPageFlagsOffset];
  h.generation = u32(ods::kPageGenerationOffset);
  h.system_change_number = u32(ods::kPageScnOffset);
  h.ods_major = h.ods_pattern & ~ods::kFirebirdOdsFlag;
  if (l.family == ods::OdsFamily::kOds8To11 && (h.ods_pattern & ods::kFirebirdOdsFlag) == 0) {
    h.ods_major = static_cast<int16_t>(h.ods_pattern);
  }
  h.ods_minor = u16(l.ods_minor);
  h.page_size = l.unsigned_page_size ? u16(ods::kHdrPageSizeOffset)
                                     : ods::LoadS16(fixed + ods::kHdrPageSizeOffset);

  // `high_index` picks one of the 16-bit upper parts, which lie side by side apart from the lower
  // halves. A low part of 5 with a high part of 1 gives 4294967301.
  const auto transaction = [&](size_t at, size_t high_index) -> uint64_t {
    if (l.transaction_width == 8) return ods::LoadU64(fixed + at);
    uint64_t value = u32(at);
    if (l.transaction_high != kAbsent) {
      value |= static_cast<uint64_t>(u16(l.transaction_high + 2 * high_index)) << 32;
    }
    return value;
  };
  h.next_transaction = transaction(l.next_transaction, ods::kHdrHighNext);
  h.oldest_transaction = transaction(l.oldest_transaction, ods::kHdrHighOldestTransaction);
  h.oldest_active = transaction(l.oldest_active, ods::kHdrHighOldestActive);
  h.oldest_snapshot = transaction(l.oldest_snapshot, ods::kHdrHighOldestSnapshot);
  if (l.transaction_width == 8) {
    h.next_attachment_id = ods::LoadU64(fixed + l.attachment_id);
  } else {
    h.next_attachment_id = u32(l.attachment_id);
    if (l.attachment_high != kAbsent) {
      // The upper part here is 32 bits wide, unlike the 16 bits of the transaction numbers.
      h.next_attachment_id |= static_cast<uint64_t>(u32(l.attachment_high)) << 32;
    }
  }

  // The kAbsent test must come before the read, as the marker is no offset. An unset optional
  // tells a field the family lacks from a stored 0.
  if (l.sequence != kAbsent) h.sequence = u16(l.sequence);
  if (l.next_header_page != kAbsent) h.next_header_page = u32(l.next_header_page);
  h.pages_relation = u32(l.pages_relation);
  if (l.implementation != kAbsent) h.implementation_id = ods::LoadS16(fixed + l.implementation);
  if (l.cpu_os_cc_compat != kAbsent) {
    const uint8_t* c = fixed + l.cpu_os_cc_compat;
    h.cpu_os_cc_compat = std::array<uint8_t, 4>{c[0], c[1], c[2], c[3]};
  }
  h.shadow_count = ods::LoadS32(fixed + l.shadow_count);
  h.page_buffers = u32(l.page_buffers);
  if (l.backup_pages != kAbsent) h.backup_pages = ods::LoadS32(fixed + l.backup_pages);
  if (l.crypt_page != kAbsent) h.crypt_page = u32(l.crypt_page);
  if (l.top_crypt != kAbsent) h.top_crypt = u32(l.top_crypt);
  if (l.crypt_plugin != kAbsent) {
    const char* name = reinterpret_cast<const char*>(fixed + l.crypt_plugin);
    // The length is capped because a name that fills its field has no zero byte to end it.
    h.crypt_plugin.assign(name, strnlen(name, ods::kHdrCryptPluginSize));
  }
  if (l.guid != kAbsent) h.guid = GuidAt(fixed + l.guid);

  h.creation_date =
      DecodeTimestamp(ods::LoadS32(fixed + l.creation_date), u32(l.creation_date + 4));
  // Decoding goes on after a bad date. If the date's bytes are wholly missing, the zero fill reads
  // as 1858-11-17, which is valid and adds no damage.
  if (!h.creation_date.valid) {
    h.damage.push_back({HeaderDamage::kCreationDateOutOfRange, l.creation_date, 0, 0});
  }

  const uint16_t f = h.flags = u16(l.flags);
  // A mask of 0 in the row leaves its attribute false whatever the flag word holds.
  h.force_write = (f & l.force_write_flag) != 0;
  h.no_reserve = (f & l.no_reserve_flag) != 0;
  h.no_checksums = (f & l.no_checksums_flag) != 0;
  h.active_shadow = (f & l.active_shadow_flag) != 0;
  h.encrypted = (f & l.encrypted_flag) != 0;
  h.crypt_process = (f & l.crypt_process_flag) != 0;
  h.read_only = (f & l.read_only_flag) != 0;
  h.dialect = (f & l.dialect3_flag) != 0 ? 3 : 1;

  if (l.shutdown_mode != kAbsent) {
    h.shutdown_raw = fixed[l.shutdown_mode];
    h.shutdown = h.shutdown_raw == 0                           ? ShutdownMode::kOnline
                 : h.shutdown_raw == ods::kOds14ShutdownMulti  ? ShutdownMode::kMulti
                 : h.shutdown_raw == ods::kOds14ShutdownSingle ? ShutdownMode::kSingle
                 : h.shutdown_raw == ods::kOds14ShutdownFull   ? ShutdownMode::kFull
                                                               : ShutdownMode::kUnknown;
  } else {
    // The bits are masked but not shifted, so the constants compared with them hold their values
    // in place. Combinations that match none become kUnknown, with the raw bits kept.
    h.shutdown_raw = f & l.shutdown_mask;
    h.shutdown = h.shutdown_raw == 0                         ? ShutdownMode::kOnline
                 : h.shutdown_raw == ods::kHdrShutdownMulti  ? ShutdownMode::kMulti
                 : h.shutdown_raw == ods::kHdrShutdownSingle ? ShutdownMode::kSingle
                 : h.shutdown_raw == ods::kHdrShutdownFull   ? ShutdownMode::kFull
                                                             : ShutdownMode::kUnknown;
  }
  if (l.backup_mode != kAbsent) {
    h.backup_raw = fixed[l.backup_mode];
    h.backup = h.backup_raw == 0                          ? BackupMode::kNormal
               : h.backup_raw == ods::kOds14BackupStalled ? BackupMode::kLock
               : h.backup_raw == ods::kOds14BackupMerge   ? BackupMode::kMerge
                                                          : BackupMode::kUnknown;
  } else {
    h.backup_raw = f & l.backup_mask;
    h.backup = h.backup_raw == 0                        ? BackupMode::kNormal
               : h.backup_raw == ods::kHdrBackupStalled ? BackupMode::kLock
               : h.backup_raw == ods::kHdrBackupMerge   ? BackupMode::kMerge
                                                        : BackupMode::kUnknown;
  }
  if (l.replica_mode != kAbsent) {
    h.replica_raw = fixed[l.replica_mode];
    h.replica = h.replica_raw == 0                             ? ReplicaMode::kNone
                : h.replica_raw == ods::kOds14ReplicaReadOnly  ? ReplicaMode::kReadOnly
                : h.replica_raw == ods::kOds14ReplicaReadWrite ? ReplicaMode::kReadWrite
                                                               : ReplicaMode::kUnknown;
  } else {
    h.replica_raw = f & l.replica_mask;
    h.replica = h.replica_raw == 0                           ? ReplicaMode::kNone
                : h.replica_raw == ods::kHdrReplicaReadOnly  ? ReplicaMode::kReadOnly
                : h.replica_raw == ods::kHdrReplicaReadWrite ? ReplicaMode::kReadWrite
                                                             : ReplicaMode::kUnknown;
  }

  // The variable data ends at the page's end; the bytes given may end sooner.
  const bool page_size_sound = h.page_size >= l.min_page_size && h.page_size <= l.max_page_size;
  // For a stated page of 8192 bytes, 4096 given bytes set the bound to 4096 and mark it truncated,
  // while 16384 set it to 8192. With an unacceptable page size the whole buffer is the bound and a
  // list running out is not called truncated.
  size_t bound = size;
  bool truncated = false;
  if (page_size_sound) {
    const size_t page_bytes = static_cast<size_t>(h.page_size);
    truncated = size < page_bytes;
    bound = std::min(size, page_bytes);
  }
  // Gets `page` and not the fixed copy, because the list can run beyond the copy's 256 bytes.
  DecodeClumplets(page, l.clumplets, bound, truncated, l, h);
  return h;
}

std::optional<std::vector<uint8_t>> ReadHeaderPage(const std::string& path, uint64_t* file_size,
                                                   std::string* error) {
  PageFile file(path, /*uncached=*/false);
  *file_size = file.size();
  // The minimum is taken in 64 bits before the cast, so a huge file size is not cut down by a
  // narrower size_t.
  std::vector<uint8_t> bytes(
      static_cast<size_t>(std::min<uint64_t>(file.size(), kMaxHeaderPageBytes)));
  // An empty file skips the read and returns an empty vector, which is not a failure.
  const long got = bytes.empty() ? 0 : file.ReadHead(bytes.data(), bytes.size());
  if (got < 0) {
    *error = SystemErrorText(errno);
    return std::nullopt;
  }
  // Fewer bytes may arrive than asked for; the unread zero tail must not pass for file content.
  bytes.resize(static_cast<size_t>(got));
  if (bytes.size() > ods::kHdrPageSizeOffset + 1) {
    const size_t stated = ods::LoadU16(bytes.data() + ods::kHdrPageSizeOffset);
    // A stated size smaller than a page header, 0 included, is ignored and the bytes stay as read.
    // A stated 8192 cuts 32768 bytes to 8192.
    if (stated >= ods::kPageHeaderSize && stated < bytes.size()) bytes.resize(stated);
  }
  return bytes;
}

}  // namespace pagelore
