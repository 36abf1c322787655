/*
 * Joins a quoted path and a reason into error texts, adding no closing punctuation itself;
 * WithFullStop is a separate step.
 */
#include "app/messages.h"

#include "census/page_file.h"

namespace pagelore {

std::string CreateErrorMessage(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + path + "\". " + reason;
}

std::string ScanFailedMessage(const std::string& path, const std::string& reason) {
  return "Cannot scan \"" + AbsolutePath(path) + "\". " + reason;
}

std::string WithFullStop(std::string text) {
  // The cast keeps non-ASCII bytes, negative where char is signed, above '.' (46): "denied" gains
  // a stop, "failed!" ('!' is 33) and empty text stay unchanged.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

}  // namespace pagelore
