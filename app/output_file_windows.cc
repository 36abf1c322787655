// Writing the output on Windows: UTF-16 paths, a temporary file beside the output put in its
// place by ReplaceFileW (which keeps the old file's attributes and security) or MoveFileExW,
// and the system's own error texts.
#include <windows.h>

#include <string>

#include "app/messages.h"
#include "app/output_file.h"
#include "census/page_file.h"
#include "census/text_windows.h"

namespace pagelore {

namespace {

bool WriteAll(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

// Opened only to be looked at: never blocks a writer, never changes anything.
HANDLE OpenToInspect(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Consoles, pipes and devices such as NUL: nothing to replace, so the bytes go straight in.
bool WriteInPlace(const std::wstring& path, const std::string& bytes) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(handle, bytes);
  const DWORD saved = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(saved);
  return written;
}

bool ReplaceAtomically(const std::wstring& target, const std::string& bytes, bool exists) {
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
  // In the same directory, so that the replacement never crosses volumes; a name of our own
  // that no other run uses at the same time.
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temp = dir + L"." + base + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt) + L".tmp";
    handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (handle == INVALID_HANDLE_VALUE) return false;

  bool ok = WriteAll(handle, bytes) && ::FlushFileBuffers(handle);
  DWORD saved = ::GetLastError();
  if (!::CloseHandle(handle) && ok) {
    ok = false;
    saved = ::GetLastError();
  }
  if (ok) {
    ok = exists && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    // No old file, or one ReplaceFileW cannot take over (another volume's link, say): the
    // move replaces it whole all the same.
    if (!ok) {
      ok = ::MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) saved = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    ::SetLastError(saved);
  }
  return ok;
}

// Volume and file index of an existing file.
bool Identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle = OpenToInspect(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, info);
  ::CloseHandle(handle);
  return ok;
}

}  // namespace

bool IsSameFile(const std::string& database, const std::string& output) {
  const std::wstring a = WideFromUtf8(AbsolutePath(database));
  const std::wstring b = WideFromUtf8(AbsolutePath(output));
  // File names on Windows ignore case.
  if (::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                             static_cast<int>(b.size()), TRUE) == CSTR_EQUAL) {
    return true;
  }
  BY_HANDLE_FILE_INFORMATION db, out;
  return Identity(a, &db) && Identity(b, &out) &&
         db.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
         db.nFileIndexHigh == out.nFileIndexHigh && db.nFileIndexLow == out.nFileIndexLow;
}

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  bool ok;
  std::string reason;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ok = false;
    reason = "Is a directory";
  } else {
    DWORD type = FILE_TYPE_DISK;
    if (exists) {
      HANDLE handle = OpenToInspect(wide);
      if (handle != INVALID_HANDLE_VALUE) {
        type = ::GetFileType(handle);
        ::CloseHandle(handle);
      }
    }
    ok =
        type == FILE_TYPE_DISK ? ReplaceAtomically(wide, bytes, exists) : WriteInPlace(wide, bytes);
    if (!ok) reason = WindowsErrorText(::GetLastError());
  }
  if (!ok) *error = CreateErrorMessage(AbsolutePath(path), reason);
  return ok;
}

bool WriteStandardOutput(const std::string& bytes, std::string* error) {
  // Straight to the handle: the C library's text mode would turn each LF into CR LF.
  if (WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes)) return true;
  *error = "Cannot write to standard output. " + WindowsErrorText(::GetLastError());
  return false;
}

}  // namespace pagelore
