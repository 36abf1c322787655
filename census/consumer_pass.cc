#include "census/consumer_pass.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "census/ods.h"
#include "census/page_file.h"

namespace pagelore {

bool ReadPagesInto(const std::string& path, bool uncached, PageConsumer& consumer,
                   std::string* error) {
  try {
    PageFile file(path, uncached);
    std::vector<uint8_t> header(ods::kHdrOdsVersionOffset + 2, 0);
    if (file.ReadHead(header.data(), header.size()) < static_cast<long>(header.size())) {
      *error = "the header page cannot be read";
      return false;
    }
    const uint16_t pattern = ods::LoadU16(header.data() + ods::kHdrOdsVersionOffset);
    const ods::HeaderLayout& layout = ods::HeaderLayoutFor(pattern);
    const uint32_t page_size = ods::LoadU16(header.data() + ods::kHdrPageSizeOffset);
    if (page_size < static_cast<uint32_t>(layout.min_page_size) ||
        page_size > static_cast<uint32_t>(layout.max_page_size) || file.size() < page_size) {
      *error = "the page size is not acceptable";
      return false;
    }
    header.assign(page_size, 0);
    file.ReadHead(header.data(), page_size);
    ScanFormat format;
    format.layout = &layout;
    format.ods_major = pattern & ~ods::kFirebirdOdsFlag;
    format.ods_minor =
        layout.ods_minor + 2 <= page_size ? ods::LoadU16(header.data() + layout.ods_minor) : 0;
    format.page_size = page_size;
    format.page_count = static_cast<uint32_t>(file.size() / page_size);
    format.header = header.data();
    format.header_bytes = page_size;
    consumer.Begin(format);

    // The inventory page covering the pages now read, kept while they are.
    const uint64_t per_pip = uint64_t{page_size - layout.pip_bits_offset} * 8;
    std::vector<uint8_t> pip;
    uint64_t pip_base = 0;
    file.BeginPages(page_size);
    for (uint32_t n = 0; n < format.page_count; ++n) {
      const uint8_t* page = file.NextPage(error);
      if (page == nullptr) {
        *error = "page " + std::to_string(n) + ": " + *error;
        consumer.End(false);
        return false;
      }
      const bool at_pip_place = n == 1 || (n > 1 && (uint64_t{n} + 1) % per_pip == 0);
      bool free = false;
      if (at_pip_place && page[ods::kPageTypeOffset] == ods::kInventoryPage) {
        pip.assign(page, page + page_size);
        pip_base = n == 1 ? 0 : uint64_t{n} + 1;  // it covers the pages after it
      } else if (!pip.empty() && n >= pip_base && n - pip_base < per_pip) {
        const uint64_t bit = n - pip_base;
        free = (pip[layout.pip_bits_offset + bit / 8] >> (bit % 8)) & 1;
      }
      consumer.Page(n, page, free);
    }
    consumer.End(true);
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

}  // namespace pagelore
