// Fuzzes the header page: layout, page size test, size line and format line.
//
// Input: the first 512 bytes are the header (a shorter input is zero-padded, as a short file
// is); 8 more bytes, when present, give the file size (little-endian), else the input's length
// is the file size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "census/header_page.h"
#include "stats/scan_text.h"

namespace {

using pagelore::OdsLayout;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Decimal(unsigned __int128 n) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return text;
}

// The database size of the size line, computed exactly with integers: the size in megabytes
// (an exact binary fraction) taken to 18 significant digits with ties to even, then rounded at
// the second decimal half away from zero, right-aligned in 8 characters.
std::string ExpectedMegabytes(uint64_t file_size) {
  // file_size / 2^20 = file_size * 5^20 / 10^20: `scaled` is the size in units of 1e-20 MB.
  constexpr unsigned __int128 kFivePow20 = 95367431640625ULL;
  unsigned __int128 scaled = static_cast<unsigned __int128>(file_size) * kFivePow20;
  const size_t digits = Decimal(scaled).size();
  if (digits > 18) {
    unsigned __int128 unit = 1;
    for (size_t i = 18; i < digits; ++i) unit *= 10;
    unsigned __int128 kept = scaled / unit;
    const unsigned __int128 rest = scaled % unit;
    if (rest > unit / 2 || (rest == unit / 2 && kept % 2 == 1)) ++kept;
    scaled = kept * unit;
  }
  constexpr unsigned __int128 kHundredth =
      static_cast<unsigned __int128>(1000000000ULL) * 1000000000ULL;  // 1e18 units of 1e-20 MB
  unsigned __int128 hundredths = scaled / kHundredth;
  if (scaled % kHundredth >= kHundredth / 2) ++hundredths;
  std::string cents = Decimal(hundredths % 100);
  if (cents.size() < 2) cents.insert(cents.begin(), '0');
  std::string text = Decimal(hundredths / 100) + "." + cents;
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t header[pagelore::kHeaderPageBytes] = {};
  std::memcpy(header, data, size < sizeof header ? size : sizeof header);
  uint64_t file_size = size;
  if (size >= sizeof header + 8) {
    file_size = 0;
    for (int i = 7; i >= 0; --i) file_size = (file_size << 8) | data[sizeof header + i];
  }

  const OdsLayout layout = pagelore::ReadOdsLayout(header);
  const std::string size_line = pagelore::SizeLine(layout.page_size, file_size, '.');
  Check(size_line == "Page size: " + std::to_string(layout.page_size) +
                         ". Database size: " + ExpectedMegabytes(file_size) + " mb");

  if (!layout.PageSizeAccepted()) {
    const std::string message = pagelore::PageSizeRejectedMessage(layout.page_size);
    Check(message.find(std::to_string(layout.page_size)) != std::string::npos);
    return 0;
  }
  // An accepted layout must be one the scan can walk: a page holds its inventory header and
  // at least one bitmap byte, and fits the page buffer.
  Check(layout.page_size >= layout.row->min_page_size);
  Check(layout.page_size <= pagelore::kLargestPageSize);
  Check(static_cast<size_t>(layout.page_size) > layout.pip_bits_offset);
  Check(layout.PagesPerInventoryPage() > 0);

  const std::string format_line = pagelore::FormatLine(layout);
  const std::string server = pagelore::ServerName(layout);
  Check(format_line.rfind("Database format: ODS ", 0) == 0);
  Check(format_line.size() > server.size() &&
        format_line.compare(format_line.size() - server.size(), server.size(), server) == 0);
  return 0;
}
