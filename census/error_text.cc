#include "census/error_text.h"

#include <cstring>

namespace pagelore {

std::string SystemErrorText(int error_number) {
  return TidyErrorText(std::strerror(error_number));
}

std::string TidyErrorText(std::string text) {
  constexpr size_t kMaxBytes = 256;
  if (text.size() > kMaxBytes) {
    size_t kept = kMaxBytes;
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    text.resize(kept);
  }
  // Bytes of multi-byte UTF-8 characters are all above 0x7F, so this never splits one.
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c > ' ' && c != '.') break;
    text.pop_back();
  }
  return text;
}

}  // namespace pagelore
