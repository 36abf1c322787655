// Hint wrapping: breaks long hints at blanks and hyphens, never inside quotes.
#ifndef PAGELORE_STATS_WORD_WRAP_H_
#define PAGELORE_STATS_WORD_WRAP_H_

#include <string>

namespace pagelore {

// Breaks `line` with CR LF once a line holds `max_column` characters, after the last space,
// tab or hyphen seen on it (one at the start of a line does not count; a line with none runs
// on to its first). The break character stays at the end of the line, and the next line
// starts right after it. No break is made inside quotes ('...' or "..."), and none when only
// break characters remain. An existing CR LF in the text ends a line as it stands.
std::string WrapText(const std::string& line, int max_column = 80);

}  // namespace pagelore

#endif  // PAGELORE_STATS_WORD_WRAP_H_
