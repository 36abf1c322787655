// A page reached along a chain that carries another owner than the chain leads it to expect.
// The per-table analysis finds these and the damage report lists them: one record serves both,
// so the report takes it whole.
#ifndef PAGELORE_CENSUS_OWNER_MISMATCH_H_
#define PAGELORE_CENSUS_OWNER_MISMATCH_H_

#include <cstdint>

namespace pagelore {

// Whose a page is: its relation and, for a b-tree page, the index and level within it.
struct PageOwner {
  uint16_t relation = 0;
  uint8_t index = 0;
  uint8_t level = 0;

  bool operator==(const PageOwner&) const = default;
};

// What the page that names it expects it to carry, and what it carries (a data page: only the
// relation).
struct OwnerMismatch {
  PageOwner expected;
  PageOwner found;

  bool operator==(const OwnerMismatch&) const = default;
};

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_OWNER_MISMATCH_H_
