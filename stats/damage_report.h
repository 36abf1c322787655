// Words for damage: the refusal of a file that is not a database, and the damaged pages the
// integrity checks found, as sentences and as the grouped list of --problems.
#ifndef PAGELORE_STATS_DAMAGE_REPORT_H_
#define PAGELORE_STATS_DAMAGE_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "census/file_identity.h"
#include "census/integrity_checks.h"

namespace pagelore {

// "Maybe not a database, or corrupted database. " and what the file's first page holds instead.
std::string NotDatabaseMessage(const FileIdentity& facts);

// The stable snake_case code of a reason ("unknown_type", "page_number_mismatch", ...).
const char* ProblemCode(ProblemReason reason);
// What a reason means, one sentence with a full stop.
const char* ProblemMeaning(ProblemReason reason);
// One problem in a sentence: the page, what was found there and what it means.
std::string ProblemText(const Problem& problem);

// The problems found, ready to show: stored problems in page order, counts by reason (every
// problem, the unstored included).
struct DamageSummary {
  std::vector<Problem> problems;
  std::array<uint64_t, kProblemReasonCount> counts{};
  uint64_t total = 0;
  uint64_t bad_pages = 0;
  uint64_t suspect_pages = 0;
  bool checked = false;  // the checks ran over a whole scan
};
DamageSummary SummarizeDamage(const IntegrityChecks& checks, bool complete);

// Page numbers as runs: "57, 120-122, 300". At most `max_runs` runs, then ", and N more pages".
std::string PageRuns(const std::vector<uint32_t>& pages, size_t max_runs);

// The grouped list of --problems, lines ended by `eol`: a count line, then per reason found its
// code, count and meaning, and its pages as runs (capped, with a count of the rest).
std::string RenderProblemsText(const DamageSummary& summary, const char* eol = "\r\n");

// The pages of the file reported, each once, in order (pages missing from a cut file left out).
std::vector<uint32_t> DamagedPageNumbers(const DamageSummary& summary);

// The first few damaged pages and how many more, for the corruption report: "Damaged pages:
// 57, 120-122 and 14 more." Empty when none.
std::string DamagedPagesLine(const DamageSummary& summary, size_t max_pages = 5);

}  // namespace pagelore

#endif  // PAGELORE_STATS_DAMAGE_REPORT_H_
