// Writes a synthetic database file of a given size for the benchmark, streaming it in large
// chunks: a header page, page inventory pages at their places with bitmaps that agree with the
// pages they cover, and a realistic mix of data, index, blob, bookkeeping and free pages whose
// bodies are random bytes. Prints the page counts a correct scan must find.
//
//   pagelore_bench_makedb FILE SIZE [--page-size BYTES] [--firebird3]
//
// SIZE in bytes, or with a K, M or G suffix (binary units).
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Header page fields, little-endian.
constexpr size_t kPageSizeOffset = 16;       // 16-bit page size
constexpr size_t kOdsOffset = 18;            // 16-bit ODS major as stored
constexpr size_t kMinorOffset = 62;          // 16-bit ODS minor up to ODS 11
constexpr size_t kFb3MinorOffset = 64;       // 16-bit ODS minor from ODS 12 on
constexpr uint16_t kFirebird25Ods = 0x800B;  // ODS 11.2
constexpr uint16_t kFirebird25Minor = 2;
constexpr uint16_t kFirebird3Ods = 0x800C;  // ODS 12.0
// First bitmap byte of an inventory page.
constexpr size_t kPipBits = 20;
constexpr size_t kFb3PipBits = 28;

// Page type bytes.
enum : uint8_t {
  kFreeNeverUsed = 0,
  kHeader = 1,
  kInventory = 2,
  kTransactions = 3,
  kPointer = 4,
  kData = 5,
  kIndexRoot = 6,
  kIndex = 7,
  kBlob = 8,
  kGenerator = 9,
};

// Bytes written per system call.
constexpr size_t kChunkBytes = size_t{4} << 20;

// A page's fate: its type byte and whether the inventory marks it free.
struct PageFate {
  uint8_t type;
  bool free;
};

uint64_t Mix(uint64_t x) {  // splitmix64 finaliser: a cheap, well-spread hash
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Layout {
 public:
  Layout(size_t page_size, uint64_t pages, bool firebird3)
      : page_size_(page_size),
        pages_(pages),
        bits_offset_(firebird3 ? kFb3PipBits : kPipBits),
        per_pip_((page_size - bits_offset_) * 8) {}

  uint64_t pages() const { return pages_; }
  size_t page_size() const { return page_size_; }
  size_t bits_offset() const { return bits_offset_; }
  uint64_t per_pip() const { return per_pip_; }

  // Inventory page k lies at page 1 for k = 0, else at the last page the previous ones cover.
  uint64_t InventoryPage(uint64_t k) const { return k == 0 ? 1 : per_pip_ * k - 1; }
  bool IsInventory(uint64_t page) const { return page == 1 || (page + 1) % per_pip_ == 0; }

  // Pure in the page number, so a bitmap can be built before the pages it covers are written.
  // Pages come in runs of 8 (an allocation extent) sharing a kind; free space comes in longer
  // runs of 64, as dropped tables and garbage collection leave it.
  PageFate Fate(uint64_t page) const {
    if (page == 0) return {kHeader, false};
    if (IsInventory(page)) return {kInventory, false};
    if (page < 8) {
      static constexpr uint8_t kFirst[] = {0,          0,          kTransactions, kPointer,
                                           kIndexRoot, kGenerator, kPointer,      kData};
      return {kFirst[page], false};
    }
    const uint64_t run = Mix(page >> 3);
    const uint64_t wide = Mix((page >> 6) ^ 0xF4EEull);
    if (wide % 100 < 9) {
      // Released pages keep their old type byte; pages never used are zero.
      return {(run & 1) ? kData : kFreeNeverUsed, true};
    }
    const uint32_t r = static_cast<uint32_t>(run % 1000);
    uint8_t type;
    if (r < 560) {
      type = kData;
    } else if (r < 800) {
      type = kIndex;
    } else if (r < 900) {
      type = kBlob;
    } else if (r < 930) {
      type = kPointer;
    } else if (r < 935) {
      type = kIndexRoot;
    } else if (r < 940) {
      type = kTransactions;
    } else if (r < 942) {
      type = kGenerator;
    } else {
      type = kData;
    }
    // A few single free pages inside used runs.
    if (Mix(page) % 64 == 0) return {type, true};
    return {type, false};
  }

 private:
  size_t page_size_;
  uint64_t pages_;
  size_t bits_offset_;
  uint64_t per_pip_;
};

bool ParseSize(const char* text, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  uint64_t scale = 1;
  if (*end == 'K' || *end == 'k') scale = uint64_t{1} << 10;
  if (*end == 'M' || *end == 'm') scale = uint64_t{1} << 20;
  if (*end == 'G' || *end == 'g') scale = uint64_t{1} << 30;
  if (scale != 1) ++end;
  if (*end != '\0') return false;
  *out = value * scale;
  return true;
}

void Put16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>(value >> 8);
}

[[noreturn]] void Fail(const std::string& what, int error) {
  std::fprintf(stderr, "pagelore_bench_makedb: %s: %s\n", what.c_str(), std::strerror(error));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: pagelore_bench_makedb FILE SIZE [--page-size BYTES] [--firebird3]\n");
    return 2;
  }
  const std::string path = argv[1];
  uint64_t size = 0;
  size_t page_size = 8192;
  bool firebird3 = false;
  if (!ParseSize(argv[2], &size)) {
    std::fprintf(stderr, "pagelore_bench_makedb: bad size \"%s\"\n", argv[2]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    uint64_t value = 0;
    if (arg == "--page-size" && i + 1 < argc && ParseSize(argv[i + 1], &value) && value >= 1024 &&
        value <= 32768) {
      page_size = static_cast<size_t>(value);
      ++i;
    } else if (arg == "--firebird3") {
      firebird3 = true;
    } else {
      std::fprintf(stderr, "pagelore_bench_makedb: bad argument \"%s\"\n", argv[i]);
      return 2;
    }
  }
  if (page_size > 16384 && !firebird3) {
    std::fprintf(stderr, "pagelore_bench_makedb: pages above 16384 bytes need --firebird3\n");
    return 2;
  }
  // Firebird 3 stores 32768 as 0x8000, which only ODS 13 accepts; keep to ODS 12 otherwise.
  const uint16_t ods = firebird3 ? static_cast<uint16_t>(page_size > 16384 ? 0x800D : kFirebird3Ods)
                                 : kFirebird25Ods;

  const Layout layout(page_size, size / page_size, firebird3);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create " + path, errno);

  std::vector<uint8_t> chunk(kChunkBytes);
  std::array<uint64_t, 256> counts{};  // pages in use by type byte
  uint64_t free_pages = 0;
  uint64_t rng = 0x5EED;
  const size_t pages_per_chunk = kChunkBytes / page_size;

  for (uint64_t first = 0; first < layout.pages(); first += pages_per_chunk) {
    const uint64_t n = std::min<uint64_t>(pages_per_chunk, layout.pages() - first);
    // Random bodies keep the file incompressible; xorshift is far faster than the disk.
    uint64_t* words = reinterpret_cast<uint64_t*>(chunk.data());
    for (size_t w = 0; w < n * page_size / 8; ++w) {
      rng ^= rng << 13;
      rng ^= rng >> 7;
      rng ^= rng << 17;
      words[w] = rng;
    }
    for (uint64_t p = first; p < first + n; ++p) {
      uint8_t* page = chunk.data() + (p - first) * page_size;
      const PageFate fate = layout.Fate(p);
      page[0] = fate.type;
      if (fate.free) {
        ++free_pages;
      } else {
        ++counts[fate.type];
      }
      if (p == 0) {
        std::memset(page, 0, page_size);
        page[0] = kHeader;
        Put16(page + kPageSizeOffset, static_cast<uint16_t>(page_size));
        Put16(page + kOdsOffset, ods);
        Put16(page + (firebird3 ? kFb3MinorOffset : kMinorOffset),
              firebird3 ? 0 : kFirebird25Minor);
      } else if (fate.type == kInventory) {
        // The bitmap of the pages this inventory page covers; pages past the end read free.
        const uint64_t k = p == 1 ? 0 : (p + 1) / layout.per_pip();
        const uint64_t covered = k * layout.per_pip();
        uint8_t* bits = page + layout.bits_offset();
        std::memset(bits, 0, page_size - layout.bits_offset());
        for (uint64_t b = 0; b < layout.per_pip(); ++b) {
          const uint64_t q = covered + b;
          if (q >= layout.pages() || layout.Fate(q).free) bits[b >> 3] |= uint8_t(1u << (b & 7));
        }
      }
    }
    const size_t bytes = static_cast<size_t>(n) * page_size;
    size_t done = 0;
    while (done < bytes) {
      const ssize_t wrote = ::write(fd, chunk.data() + done, bytes - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) Fail("cannot write " + path, wrote < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(wrote);
    }
  }
  // The trailing partial page, as a real file may have.
  const size_t tail = static_cast<size_t>(size % page_size);
  if (tail > 0 && ::write(fd, chunk.data(), tail) != static_cast<ssize_t>(tail)) {
    Fail("cannot write " + path, errno);
  }
  // On disk and out of the cache, so that the first uncached read measures the device.
  if (::fdatasync(fd) != 0) Fail("cannot sync " + path, errno);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (::close(fd) != 0) Fail("cannot close " + path, errno);

  // What a correct scan counts, by row kind.
  const uint64_t in_use_zero = counts[kFreeNeverUsed];
  std::printf("pages %llu\n", static_cast<unsigned long long>(layout.pages()));
  std::printf("free %llu\n", static_cast<unsigned long long>(free_pages + in_use_zero));
  for (int t = 1; t <= 10; ++t) {
    std::printf("type%d %llu\n", t, static_cast<unsigned long long>(counts[t]));
  }
  std::printf("bad 0\n");
  return 0;
}
