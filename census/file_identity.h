// What a file is when its first page is not a database header page: the facts the refusal
// names. Worded in stats/.
#ifndef PAGELORE_CENSUS_FILE_IDENTITY_H_
#define PAGELORE_CENSUS_FILE_IDENTITY_H_

#include <cstddef>
#include <cstdint>

namespace pagelore {

// Bytes from the start of a file that IdentifyFile looks at: the largest page, then the page
// header of the page after it.
constexpr size_t kIdentifyBytes = 32768 + 16;

struct FileIdentity {
  bool header_page = false;  // byte 0 is 1: a database header page; nothing more is judged
  uint8_t first_byte = 0;    // the page type byte found at the start of the file
  size_t bytes_read = 0;     // bytes the facts were drawn from
  // An nbackup difference file (.delta): its first page is an allocation table naming which
  // database page each later page holds, and the page after it is the copy of the first one
  // named (its own number field agrees). Recognised for Firebird 3 and later, whose pages carry
  // their own numbers.
  bool difference_file = false;
  uint32_t difference_page_size = 0;  // bytes, when a difference file
  uint32_t difference_pages = 0;      // changed database pages its first table names
};

// Judges the first `bytes` bytes of a file of `file_size` bytes (give kIdentifyBytes where the
// file has them).
FileIdentity IdentifyFile(const uint8_t* head, size_t bytes, uint64_t file_size);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_FILE_IDENTITY_H_
