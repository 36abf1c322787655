// Header pages of each family built byte by byte at the offsets Firebird's own ods.h gives
// (B2_5_Release for ODS 11, v4.0.6 / v5.0.3 for ODS 13, master for ODS 14), so the layout
// table is checked against an independent statement of the format, then decoded.
#include "census/header_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pagelore {
namespace {

class Page {
 public:
  explicit Page(size_t size) : bytes_(size, 0) {}
  Page& U8(size_t at, uint8_t v) {
    bytes_.at(at) = v;
    return *this;
  }
  Page& U16(size_t at, uint16_t v) { return U8(at, v & 0xFF).U8(at + 1, v >> 8); }
  Page& U32(size_t at, uint32_t v) { return U16(at, v & 0xFFFF).U16(at + 2, v >> 16); }
  Page& U64(size_t at, uint64_t v) {
    return U32(at, static_cast<uint32_t>(v)).U32(at + 4, static_cast<uint32_t>(v >> 32));
  }
  Page& Text(size_t at, const std::string& s) {
    std::memcpy(&bytes_.at(at), s.data(), s.size());
    return *this;
  }
  // Appends clumplet {type, length, data} at the write position (set by ClumpletsAt).
  Page& ClumpletsAt(size_t at) {
    next_ = at;
    return *this;
  }
  Page& Clumplet(uint8_t type, const std::string& data) {
    U8(next_, type).U8(next_ + 1, static_cast<uint8_t>(data.size())).Text(next_ + 2, data);
    next_ += 2 + data.size();
    return *this;
  }
  Page& ClumpletU32(uint8_t type, uint32_t v) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(v >> (8 * i));
    return Clumplet(type, data);
  }
  Page& ClumpletU64(uint8_t type, uint64_t v) {
    std::string data(8, '\0');
    for (int i = 0; i < 8; ++i) data[i] = static_cast<char>(v >> (8 * i));
    return Clumplet(type, data);
  }
  HeaderFields Decode() const { return DecodeHeader(bytes_.data(), bytes_.size()); }
  size_t next() const { return next_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t next_ = 0;
};

// Empty crypt-checksum clumplets {5, 0} from `from` up to `to` (exclusive, to - from even).
void FillWithEmptyClumplets(Page& p, size_t from, size_t to) {
  for (size_t at = from; at + 1 < to; at += 2) p.U8(at, 5).U8(at + 1, 0);
}

const std::string kGuid = "0123456789ABCDEF";  // 16 bytes

// Creation date 2026-12-15 15:50:04 as Firebird 3 stored it in a real file.
constexpr uint32_t kDays = 61389;
constexpr uint32_t kTicks = 570040470;

TEST(HeaderFieldsTest, Ods11WithEveryClumpletOfItsFamily) {
  Page p(4096);
  p.U8(1, 0).U32(4, 9).U16(16, 4096).U16(18, 0x800B).U32(24, 0).U32(28, 100).U32(32, 150);
  p.U32(36, 200).U16(40, 0).U16(42, 0x2 | 0x20 | 0x100 | 0x200 | 0x1000).U32(44, kDays);
  p.U32(48, kTicks).U32(52, 77).U32(56, 1).U16(60, 66).U16(62, 2).U32(68, 2048).U32(76, 120);
  p.ClumpletsAt(96)
      .Clumplet(1, "/db/a.gdb")
      .Clumplet(3, "/db/b.gdb")
      .ClumpletU32(4, 2999)
      .ClumpletU32(6, 0)
      .Clumplet(12, "/db/a.delta")
      .Clumplet(13, kGuid)
      .Clumplet(9, "key");
  const HeaderFields h = p.Decode();
  EXPECT_EQ(h.layout->family, ods::OdsFamily::kOds8To11);
  EXPECT_EQ(h.ods_major, 11);
  EXPECT_EQ(h.ods_minor, 2);
  EXPECT_EQ(h.page_size, 4096);
  EXPECT_EQ(h.generation, 9u);
  EXPECT_EQ(h.oldest_transaction, 100u);
  EXPECT_EQ(h.oldest_active, 150u);
  EXPECT_EQ(h.oldest_snapshot, 120u);
  EXPECT_EQ(h.next_transaction, 200u);
  EXPECT_EQ(h.next_attachment_id, 77u);
  EXPECT_EQ(h.shadow_count, 1);
  EXPECT_EQ(h.implementation_id, 66);
  EXPECT_FALSE(h.cpu_os_cc_compat);
  EXPECT_EQ(h.page_buffers, 2048u);
  EXPECT_TRUE(h.force_write);
  EXPECT_TRUE(h.no_reserve);
  EXPECT_TRUE(h.read_only);
  EXPECT_EQ(h.dialect, 3);
  EXPECT_EQ(h.shutdown, ShutdownMode::kFull);
  EXPECT_EQ(h.backup, BackupMode::kNormal);
  ASSERT_TRUE(h.creation_date.valid);
  EXPECT_EQ(h.creation_date.year, 2026);
  EXPECT_EQ(h.creation_date.month, 12);
  EXPECT_EQ(h.creation_date.day, 15);
  EXPECT_EQ(h.creation_date.hour * 10000 + h.creation_date.minute * 100 + h.creation_date.second,
            155004);
  EXPECT_EQ(h.root_file_name, "/db/a.gdb");
  EXPECT_EQ(h.continuation_files, std::vector<std::string>{"/db/b.gdb"});
  EXPECT_EQ(h.last_page, 2999u);
  EXPECT_EQ(h.sweep_interval, 0u);
  EXPECT_EQ(h.difference_file, "/db/a.delta");
  ASSERT_TRUE(h.backup_guid);
  EXPECT_EQ(std::string(h.backup_guid->begin(), h.backup_guid->end()), kGuid);
  ASSERT_EQ(h.other_clumplets.size(), 1u);  // the password file key of old releases
  EXPECT_EQ(h.other_clumplets[0].type, 9);
  EXPECT_TRUE(h.damage.empty());
}

// ODS 13.0 and 13.1: 48-bit transaction numbers from the high words at 120 (next, OIT, OAT,
// OST) and the attachment's at 116; encryption, replica and backup flags; the clumplets of
// Firebird 4 and 5 from 128.
TEST(HeaderFieldsTest, Ods13With48BitNumbersAndEveryClumplet) {
  for (const uint16_t minor : {0, 1}) {
    SCOPED_TRACE(minor);
    const uint32_t page_size = minor == 0 ? 8192 : 32768;
    Page p(page_size);
    p.U16(16, static_cast<uint16_t>(page_size)).U16(18, 0x800D).U16(64, minor);
    p.U32(28, 0xFFFFFFF0).U32(32, 0x00000010).U32(36, 0x00000020).U32(72, 0x00000005);
    p.U16(120, 0x0001).U16(122, 0x0000).U16(124, 0x0001).U16(126, 0xABCD);
    p.U32(52, 3).U32(116, 2);
    p.U8(60, 1).U8(61, 1).U8(62, 1).U8(63, 0);
    p.U16(42, 0x2 | 0x4 | 0x10 | 0x40 | 0x800 | (minor == 0 ? 0x2000 : 0x4000));
    p.U32(44, kDays).U32(48, kTicks).U32(80, 1234).Text(84, "DbCrypt");
    p.ClumpletsAt(128)
        .Clumplet(1, "/db/x.fdb")
        .ClumpletU32(4, 20000)
        .Clumplet(5, "chk")
        .Clumplet(6, "/db/x.delta")
        .Clumplet(7, kGuid)
        .Clumplet(8, "Key1")
        .Clumplet(9, "hash")
        .Clumplet(10, kGuid)
        .ClumpletU64(11, 0x123456789AULL)
        .Clumplet(2, "/db/x2.fdb")
        .ClumpletU32(3, 999);
    const HeaderFields h = p.Decode();
    EXPECT_EQ(h.layout->family, ods::OdsFamily::kOds13);
    EXPECT_EQ(h.ods_major, 13);
    EXPECT_EQ(h.ods_minor, minor);
    EXPECT_EQ(h.page_size, static_cast<int32_t>(page_size));
    EXPECT_EQ(h.next_transaction, 0x1'00000020u);
    EXPECT_EQ(h.oldest_transaction, 0x0'FFFFFFF0u);
    EXPECT_EQ(h.oldest_active, 0x1'00000010u);
    EXPECT_EQ(h.oldest_snapshot, 0xABCD'00000005u);
    EXPECT_EQ(h.next_attachment_id, 0x2'00000003u);
    EXPECT_EQ(h.cpu_os_cc_compat, (std::array<uint8_t, 4>{1, 1, 1, 0}));
    EXPECT_TRUE(h.encrypted);
    EXPECT_TRUE(h.crypt_process);
    EXPECT_EQ(h.crypt_page, 1234u);
    EXPECT_EQ(h.crypt_plugin, "DbCrypt");
    EXPECT_EQ(h.backup, BackupMode::kMerge);
    EXPECT_EQ(h.replica, minor == 0 ? ReplicaMode::kReadOnly : ReplicaMode::kReadWrite);
    EXPECT_EQ(h.sweep_interval, 20000u);
    EXPECT_EQ(h.crypt_checksum, "chk");
    EXPECT_EQ(h.crypt_key, "Key1");
    EXPECT_EQ(h.crypt_hash, "hash");
    EXPECT_TRUE(h.database_guid);
    EXPECT_TRUE(h.backup_guid);
    EXPECT_EQ(h.replication_sequence, 0x123456789AULL);
    EXPECT_EQ(h.continuation_files, std::vector<std::string>{"/db/x2.fdb"});
    EXPECT_EQ(h.last_page, 999u);
    EXPECT_TRUE(h.other_clumplets.empty());
    EXPECT_TRUE(h.damage.empty());
  }
}

// ODS 14: 64-bit numbers, modes in bytes of their own, the GUID in the fixed part.
TEST(HeaderFieldsTest, Ods14With64BitNumbersAndModeBytes) {
  Page p(8192);
  p.U16(16, 8192).U16(18, 0x800E).U16(20, 0).U16(22, 0x2 | 0x10);
  p.U8(24, 1).U8(25, 2).U8(26, 0).U32(28, 5).U32(32, 4096);
  p.U64(40, 0x0001'0000'0000'0007ULL).U64(48, 0x0000'FFFF'0000'0001ULL);
  p.U64(56, 0x0001'0000'0000'0002ULL).U64(64, 0x0001'0000'0000'0003ULL).U64(72, 1ULL << 40);
  p.U8(80, 1).U8(81, 1).U8(82, 1).U8(83, 0).Text(84, kGuid);
  p.U32(100, kDays).U32(104, kTicks).U32(108, 2);
  p.ClumpletsAt(148).Clumplet(1, "/db/six.fdb").ClumpletU32(4, 100);
  const HeaderFields h = p.Decode();
  EXPECT_EQ(h.layout->family, ods::OdsFamily::kOds14);
  EXPECT_EQ(h.next_transaction, 0x0001'0000'0000'0007ULL);
  EXPECT_EQ(h.oldest_transaction, 0x0000'FFFF'0000'0001ULL);
  EXPECT_EQ(h.oldest_active, 0x0001'0000'0000'0002ULL);
  EXPECT_EQ(h.oldest_snapshot, 0x0001'0000'0000'0003ULL);
  EXPECT_EQ(h.next_attachment_id, 1ULL << 40);
  EXPECT_EQ(h.page_buffers, 4096u);
  EXPECT_EQ(h.pages_relation, 5u);
  EXPECT_FALSE(h.sequence);
  EXPECT_FALSE(h.next_header_page);
  EXPECT_EQ(h.shadow_count, 2);
  EXPECT_TRUE(h.force_write);
  EXPECT_EQ(h.dialect, 3);
  EXPECT_EQ(h.backup, BackupMode::kLock);
  EXPECT_EQ(h.shutdown, ShutdownMode::kSingle);
  EXPECT_EQ(h.replica, ReplicaMode::kNone);
  ASSERT_TRUE(h.guid);
  EXPECT_EQ(std::string(h.guid->begin(), h.guid->end()), kGuid);
  EXPECT_TRUE(h.creation_date.valid);
  EXPECT_EQ(h.root_file_name, "/db/six.fdb");
  EXPECT_EQ(h.sweep_interval, 100u);
  EXPECT_TRUE(h.damage.empty());
}

// Damaged variable data and dates: each is recorded, nothing is read past the page (the
// buffers are exactly one page, so the sanitizer run catches any over-read).
TEST(HeaderFieldsTest, DamageIsReportedNeverReadPast) {
  constexpr size_t kSize = 1024;
  const auto ods12 = [] {
    Page p(kSize);
    p.U16(16, kSize).U16(18, 0x800C).U32(44, kDays).U32(48, kTicks);
    return p;
  };
  struct Case {
    const char* name;
    void (*damage)(Page&);
    HeaderDamage::Kind kind;
  };
  const Case cases[] = {
      {"length runs past the page",
       [](Page& p) {
         FillWithEmptyClumplets(p, 132, kSize - 10);
         p.U8(kSize - 10, 1).U8(kSize - 9, 200);
       },
       HeaderDamage::kClumpletPastPage},
      {"type byte is the page's last",
       [](Page& p) {
         p.ClumpletsAt(132).Clumplet(5, "x");
         FillWithEmptyClumplets(p, 135, kSize - 1);
         p.U8(kSize - 1, 4);
       },
       HeaderDamage::kClumpletPastPage},
      {"no end marker", [](Page& p) { FillWithEmptyClumplets(p, 132, kSize); },
       HeaderDamage::kNoClumpletEnd},
      {"a number of the wrong length", [](Page& p) { p.ClumpletsAt(132).Clumplet(4, "ab"); },
       HeaderDamage::kClumpletLength},
      {"a GUID of the wrong length", [](Page& p) { p.ClumpletsAt(132).Clumplet(7, "short"); },
       HeaderDamage::kClumpletLength},
      {"creation day out of range", [](Page& p) { p.U32(44, 0x7FFFFFFF); },
       HeaderDamage::kCreationDateOutOfRange},
      {"creation time beyond a day", [](Page& p) { p.U32(48, 864000000); },
       HeaderDamage::kCreationDateOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p = ods12();
    c.damage(p);
    const HeaderFields h = p.Decode();
    ASSERT_EQ(h.damage.size(), 1u);
    EXPECT_EQ(h.damage[0].kind, c.kind);
    EXPECT_LE(h.damage[0].offset, kSize);
    EXPECT_FALSE(h.sweep_interval);  // a wrong length is never taken as a value
  }
  // A creation date out of range leaves the civil fields unset.
  Page bad_date = ods12();
  bad_date.U32(44, 0x80000000u);
  EXPECT_FALSE(bad_date.Decode().creation_date.valid);
}

TEST(HeaderFieldsTest, ShortBuffersAreReadAsFarAsTheyGo) {
  // The file ends inside the variable data: truncated, not damaged.
  Page p(600);
  p.U16(16, 4096).U16(18, 0x800C).U32(44, kDays).ClumpletsAt(132).Clumplet(1, "/db/ab.fdb");
  FillWithEmptyClumplets(p, p.next(), 600);
  HeaderFields h = p.Decode();
  ASSERT_EQ(h.damage.size(), 1u);
  EXPECT_EQ(h.damage[0].kind, HeaderDamage::kTruncated);
  EXPECT_EQ(h.root_file_name, "/db/ab.fdb");

  // Ten bytes: every fixed field reads as zero, nothing crashes.
  const uint8_t tiny[10] = {1, 0, 0, 0, 7};
  h = DecodeHeader(tiny, sizeof tiny);
  EXPECT_EQ(h.generation, 7u);
  EXPECT_EQ(h.page_size, 0);
  EXPECT_FALSE(h.damage.empty());

  // An empty file gives no buffer at all: no copy is made from it (found by the fuzzer).
  h = DecodeHeader(nullptr, 0);
  EXPECT_EQ(h.page_size, 0);
  EXPECT_FALSE(h.damage.empty());
}

}  // namespace
}  // namespace pagelore
