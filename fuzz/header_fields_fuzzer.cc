// Fuzzes the decoding of every header field and its words: the input is a whole header page
// (or as much of a file as there is), held in a buffer of exactly its size so that any read
// past it is caught. Every damage found must lie inside the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "census/header_fields.h"
#include "stats/header_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> page(data, data + size);
  const pagelore::HeaderFields h = pagelore::DecodeHeader(page.data(), page.size());
  for (const pagelore::HeaderDamage& d : h.damage) {
    if (d.offset > (size > pagelore::kMaxHeaderPageBytes ? size : pagelore::kMaxHeaderPageBytes)) {
      std::abort();
    }
  }
  (void)pagelore::RenderHeaderText("/fuzz.fdb", h);
  (void)pagelore::RenderHeaderJson(h, "");
  return 0;
}
