// A reader of every page of one scan, beside the page census: per-table facts, integrity checks.
// The scan hands each page to every consumer it was given, in file order, in the same pass.
#ifndef PAGELORE_CENSUS_PAGE_CONSUMER_H_
#define PAGELORE_CENSUS_PAGE_CONSUMER_H_

#include <cstddef>
#include <cstdint>

#include "census/ods.h"

namespace pagelore {

// What a consumer knows of the file before its first page.
struct ScanFormat {
  const ods::HeaderLayout* layout = nullptr;  // the header's family row
  int32_t ods_major = 0;                      // as printed (12 for 0x800C)
  int32_t ods_minor = 0;
  uint32_t page_size = 0;           // bytes
  uint32_t first_page = 0;          // database page number of the file's first page (a secondary
                                    // file of a multi-file database starts above 0)
  uint32_t page_count = 0;          // database page numbers from first_page the scan spans
  bool last_file = true;            // no later file of the database follows this scan's pages
  const uint8_t* header = nullptr;  // the header page's first header_bytes bytes
  size_t header_bytes = 0;
};

class PageConsumer {
 public:
  virtual ~PageConsumer() = default;

  // Before the first page; the header was read and accepted. `format` and its header bytes
  // stay valid until End returns.
  virtual void Begin(const ScanFormat& format) = 0;

  // Every database page in file order, none skipped (a later file's own header page is no
  // database page and is not handed out): `number` is its database page number, `page` its
  // page_size bytes (valid only during the call), `free` whether the inventory bitmaps read so
  // far mark it free. An inventory page out of its place arrives as it is, with free false.
  virtual void Page(uint32_t number, const uint8_t* page, bool free) = 0;

  // After the last page handed out: `complete` when every page of the file was read (false
  // after a cancel or a read error, when the figures cover the pages seen so far).
  virtual void End(bool complete) = 0;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_PAGE_CONSUMER_H_
