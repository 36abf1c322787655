// Windows only: the UTF-8 the program works in, the UTF-16 the system takes, and its error texts.
#ifndef PAGELORE_CENSUS_TEXT_WINDOWS_H_
#define PAGELORE_CENSUS_TEXT_WINDOWS_H_

#include <cstdint>
#include <string>

namespace pagelore {

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD, so a path always converts.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

// The system's text for a Windows error code (FormatMessageW, in UTF-8), tidied like
// SystemErrorText; "Error N" when the system has no text for the code.
std::string WindowsErrorText(uint32_t code);

}  // namespace pagelore

#endif  // PAGELORE_CENSUS_TEXT_WINDOWS_H_
