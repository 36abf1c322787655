// Writing the output file of the command-line run without ever leaving half a file.
#ifndef PAGELORE_APP_OUTPUT_FILE_H_
#define PAGELORE_APP_OUTPUT_FILE_H_

#include <string>

namespace pagelore {

// True when writing `output` would touch the database file `database`: the same file by device
// and inode (hard links and symbolic links included), or the same absolute path.
bool IsSameFile(const std::string& database, const std::string& output);

// Replaces the regular file `path` (or creates it) with `bytes`: the bytes go to a temporary file
// in the same directory, which is flushed to disk and then renamed over `path`, so a reader sees
// the old file or the whole new one and a failure leaves the old one as it was. A symbolic link
// is followed and stays a link; an existing file keeps its permissions and, where allowed, its
// owner. A path naming something other than a regular file (a terminal, a pipe, /dev/stdout) is
// written in place, since there is nothing to replace.
//
// Returns false with `error` set to the full message ("Cannot create file ..."), and removes
// the temporary file, when anything fails.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string* error);

// Writes `bytes` to standard output. Returns false with `error` set to the full message
// ("Cannot write to standard output. ...") when it cannot take them all.
bool WriteStandardOutput(const std::string& bytes, std::string* error);

}  // namespace pagelore

#endif  // PAGELORE_APP_OUTPUT_FILE_H_
