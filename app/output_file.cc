#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/messages.h"
#include "census/error_text.h"
#include "census/page_file.h"

namespace pagelore {

namespace {

// Writes all of `bytes`, riding over partial writes and signals; false with errno set.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Terminals, pipes and devices: nothing to replace, so the bytes go straight in.
bool WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  const int saved = errno;
  if (::close(fd) != 0 && written) return false;
  errno = saved;
  return written;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The regular file behind `path`, symbolic links followed, so that a link is never replaced by
// a file; `path` itself when it does not exist yet.
std::string ReplacedPath(const std::string& path, bool exists) {
  if (!exists) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// The name of the temporary file written before it is renamed to `base` in folder `dir`: "."
// + `base` + ".XXXXXX" for mkostemp, with `base` cut short (at a character's first byte) where
// the whole would be longer than the folder allows a name to be, so that every name the file
// system accepts can be written.
std::string TemporaryName(const std::string& base, const std::string& dir) {
  constexpr char kPrefix[] = ".";
  constexpr char kSuffix[] = ".XXXXXX";
  constexpr size_t kAdded = sizeof kPrefix - 1 + sizeof kSuffix - 1;
  const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const size_t name_max = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  size_t kept = base.size();
  if (kept + kAdded > name_max) {
    kept = name_max > kAdded ? name_max - kAdded : 0;
    // Never half a UTF-8 sequence: back off over its continuation bytes.
    while (kept > 0 && (static_cast<unsigned char>(base[kept]) & 0xC0) == 0x80) --kept;
  }
  return kPrefix + base.substr(0, kept) + kSuffix;
}

bool ReplaceAtomically(const std::string& path, const std::string& bytes,
                       const struct stat* existing) {
  const std::string target = ReplacedPath(path, existing != nullptr);
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Hidden and in the same directory, so the rename cannot cross file systems.
  std::string temp = (slash == std::string::npos ? "" : dir) + TemporaryName(base, dir);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  bool ok = ::fchmod(fd, existing ? (existing->st_mode & 07777) : NewFileMode()) == 0;
  if (ok && existing) {
    // Only root may give the file away; anyone else keeps it as their own.
    (void)!::fchown(fd, existing->st_uid, existing->st_gid);
  }
  ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // The directory is not synced: after a crash the name holds the old file or the new one,
  // whole either way (the new one's bytes were synced before the rename), which is all the
  // replacement promises; syncing it would cost every run a second journal commit.
  return true;
}

}  // namespace

bool IsSameFile(const std::string& database, const std::string& output) {
  if (AbsolutePath(database) == AbsolutePath(output)) return true;
  struct stat db, out;
  return ::stat(database.c_str(), &db) == 0 && ::stat(output.c_str(), &out) == 0 &&
         db.st_dev == out.st_dev && db.st_ino == out.st_ino;
}

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string* error) {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  bool ok;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    ok = false;
  } else if (exists && !S_ISREG(st.st_mode)) {
    ok = WriteInPlace(path, bytes);
  } else {
    ok = ReplaceAtomically(path, bytes, exists ? &st : nullptr);
  }
  if (!ok) *error = CreateErrorMessage(AbsolutePath(path), SystemErrorText(errno));
  return ok;
}

bool WriteStandardOutput(const std::string& bytes, std::string* error) {
  if (WriteAll(STDOUT_FILENO, bytes)) return true;
  *error = "Cannot write to standard output. " + SystemErrorText(errno);
  return false;
}

}  // namespace pagelore
