// The system's error texts as the messages quote them, the same on every system.
#ifndef PAGELORE_CENSUS_ERROR_TEXT_H_
#define PAGELORE_CENSUS_ERROR_TEXT_H_

#include <string>

namespace pagelore {

// The C library's text for an error number, tidied by TidyErrorText.
std::string SystemErrorText(int error_number);

// `text` cut to at most 256 bytes (never inside a UTF-8 character) and trimmed of trailing
// blanks, control characters and full stops, since the messages add their own punctuation.
std::string TidyErrorText(std::string text);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_ERROR_TEXT_H_
