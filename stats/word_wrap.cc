/*
 * Wraps text in one pass that copies stretches of the input unchanged and puts CR LF between them,
 * so no character of the input is lost. The scan remembers where the current output line starts,
 * the last break character outside quotes and the open quote, and cuts at that break once the
 * column limit is passed or an existing CR LF ends the line.
 */
#include "stats/word_wrap.h"

namespace pagelore {

namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr size_t kLineBreakLength = 2;

bool IsBreakChar(char c) {
  return c == ' ' || c == '-' || c == '\t';
}
bool IsQuoteChar(char c) {
  return c == '\'' || c == '"';
}

}  // namespace

std::string WrapText(const std::string& line, int max_column) {
  // Positions are 1-based: the break rules count columns from 1.
  const size_t length = line.size();
  auto at = [&line](size_t pos) { return line[pos - 1]; };
  std::string result;
  size_t pos = 1;
  size_t line_pos = 1;
  size_t break_pos = 0;
  int column = 1;
  char quote = ' ';
  bool existing_break = false;
  while (pos <= length) {
    const char current = at(pos);
    if (current == kLineBreak[0]) {
      if (quote == ' ') {
        existing_break = line.compare(pos - 1, kLineBreakLength, kLineBreak) == 0;
        if (existing_break) {
          pos += kLineBreakLength - 1;
          break_pos = pos;
        }
      }
    } else if (IsBreakChar(current)) {
      if (quote == ' ') break_pos = pos;
    } else if (IsQuoteChar(current)) {
      if (current == quote) {
        quote = ' ';
      } else if (quote == ' ') {
        quote = current;
      }
    }
    ++pos;
    ++column;
    if (!IsQuoteChar(quote) && (existing_break || (column > max_column && break_pos > line_pos))) {
      // The characters already read beyond the break belong to the next line: for "aaa bbb" at 5,
      // pos is 6 and break_pos 4, so column restarts at 2, one 'b' being counted.
      column = static_cast<int>(pos - break_pos);
      result.append(line, line_pos - 1, break_pos - line_pos + 1);
      if (!IsQuoteChar(current)) {
        while (pos <= length) {
          if (IsBreakChar(at(pos))) {
            ++pos;
          } else {
            if (line.compare(pos - 1, kLineBreakLength, kLineBreak) == 0) {
              pos += kLineBreakLength;
            }
            break;
          }
        }
      }
      // An existing CR LF was copied with the line, so adding one here would double it.
      if (!existing_break && pos <= length) result += kLineBreak;
      ++break_pos;
      line_pos = break_pos;
      existing_break = false;
    }
  }
  if (line_pos <= length) result.append(line, line_pos - 1, std::string::npos);
  return result;
}

}  // namespace pagelore
