// Seams for tests: read failures at a chosen place, which no local file system makes on demand,
// and the page cache's way of holding a file, which no test can choose.
#ifndef PAGELORE_CENSUS_PAGE_FILE_TESTING_H_
#define PAGELORE_CENSUS_PAGE_FILE_TESTING_H_

#include <cstdint>

namespace pagelore::testing {

// From now on, every read by a page file of a span that holds byte `offset` fails with
// `error_number` (an errno value), as a device's read error would, whichever way the span is
// read (in flight, in the calling thread, or through a mapping). 0 ends it.
void FailPageFileReadsAt(uint64_t offset, int error_number);

// How a cached scan takes the page cache to hold its file, which decides whether the file is
// mapped (large folios) or read (small ones): as the system says (and only a file of 512 MiB
// or more is mapped then), or as a test needs it, mapped or read whatever its size.
enum class Folios { kAsTheSystemSays, kLarge, kSmall };
void SeeFolios(Folios folios);

}  // namespace pagelore::testing

#endif  // PAGELORE_CENSUS_PAGE_FILE_TESTING_H_
