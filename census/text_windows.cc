/*
 * Converts text between UTF-8 and UTF-16 in two calls, one to measure and one to fill, and builds
 * Windows error texts on top of that.
 */
#include "census/text_windows.h"

#include <windows.h>

#include <string>

#include "census/error_text.h"

namespace pagelore {

std::wstring WideFromUtf8(const std::string& text) {
  // MultiByteToWideChar treats a zero length as an error, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string WindowsErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, so it is copied into wide
  // before LocalFree releases it. Inserts such as %1 stay as they are, since no arguments are
  // passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring wide = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) ::LocalFree(buffer);
  std::string text = TidyErrorText(Utf8FromWide(wide));
  if (text.empty()) return "Error " + std::to_string(code);
  return text;
}

}  // namespace pagelore
