/*
 * Turns damage findings into text for people and into stable codes. SummarizeDamage gathers the
 * results of the integrity checks, and in its longer form those of the table analysis, into one
 * DamageSummary; the report functions read nothing but that summary. The stored problems can be
 * fewer than the counts say, so each report takes its page numbers from the list, its totals from
 * the counts, and words the difference as "more". A truncated file is a special case throughout,
 * because its problem stands for a range of missing pages and not for one page.
 */
#include "stats/damage_report.h"

#include <algorithm>
#include <unordered_set>

#include "census/ods.h"

namespace pagelore {

namespace {

// Both refusals begin with this, and the closing space separates it from the sentence appended
// directly after it.
constexpr const char kNotDatabasePrefix[] = "Maybe not a database, or corrupted database. ";

// What a page type byte names, for the messages.
const char* PageTypeName(uint8_t type) {
  // The byte comes straight from a page that may be damaged, so the default gives a value outside
  // the known kinds a wording too. The three blob page types share one name.
  switch (type) {
    case ods::kUndefinedPage:
      return "no page: never written";
    case ods::kHeaderPage:
      return "header page";
    case ods::kInventoryPage:
      return "page inventory page";
    case ods::kTransactionPage:
      return "transaction inventory page";
    case ods::kPointerPage:
      return "pointer page";
    case ods::kDataPage:
      return "data page";
    case ods::kIndexRootPage:
      return "index root page";
    case ods::kBtreePage:
      return "index page";
    case ods::kBlobPage:
    case ods::kFirstExtraBlobPage:
    case ods::kLastExtraBlobPage:
      return "blob page";
    case ods::kGeneratorPage:
      return "generator page";
    case ods::kScnPage:
      return "SCN inventory or log page";
    default:
      return "no known kind of page";
  }
}

// A b-tree page's owner: "table 200, index 1, level 0".
std::string OwnerText(const PageOwner& owner) {
  return "table " + std::to_string(owner.relation) + ", index " + std::to_string(owner.index) +
         ", level " + std::to_string(owner.level);
}

// Only exactly 1 takes the singular: 0 gives "0 pages", 1 gives "1 page".
std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string NotDatabaseMessage(const FileIdentity& facts) {
  // A difference file gets its own answer, with what to open instead; the general sentence below
  // could only name its first byte.
  if (facts.difference_file) {
    return std::string(kNotDatabasePrefix) +
           "This is an nbackup difference file (.delta), not a database: its first page lists " +
           Plural(facts.difference_pages, "changed database page", "changed database pages") +
           " of " + std::to_string(facts.difference_page_size) +
           " bytes. nbackup merges it back into its database; open the database file instead";
  }
  return std::string(kNotDatabasePrefix) + "The file starts with page type " +
         std::to_string(facts.first_byte) + " (" + PageTypeName(facts.first_byte) +
         "), where every database starts with its header page (type 1)";
}

const char* ProblemCode(ProblemReason reason) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a reason is added. ProblemMeaning is built the same way and needs the new reason too.
  switch (reason) {
    case ProblemReason::kUnknownType:
      return "unknown_type";
    case ProblemReason::kMisplacedInventory:
      return "misplaced_inventory_page";
    case ProblemReason::kZeroedPage:
      return "zeroed_page";
    case ProblemReason::kUndefinedType:
      return "undefined_type";
    case ProblemReason::kPageNumberMismatch:
      return "page_number_mismatch";
    case ProblemReason::kEncryptedPlainType:
      return "encrypted_unencryptable_kind";
    case ProblemReason::kEncryptedPlainDatabase:
      return "encrypted_in_plain_database";
    case ProblemReason::kMissingInventoryPage:
      return "missing_inventory_page";
    case ProblemReason::kTruncated:
      return "truncated_file";
    case ProblemReason::kBtreeMismatch:
      return "btree_mismatch";
    case ProblemReason::kPointerRelationMismatch:
      return "pointer_relation_mismatch";
  }
  return "unknown";
}

const char* ProblemMeaning(ProblemReason reason) {
  // These sentences carry no page number, since RenderProblemsText prints one for a whole group of
  // pages and ProblemText appends one to a single page's description.
  switch (reason) {
    case ProblemReason::kUnknownType:
      return "The type byte names no kind of page, yet the inventory marks the page in use.";
    case ProblemReason::kMisplacedInventory:
      return "A page inventory page where the layout puts none.";
    case ProblemReason::kZeroedPage:
      return "The inventory marks the page in use, but every byte of it is zero.";
    case ProblemReason::kUndefinedType:
      return "The inventory marks the page in use, but its type byte is 0.";
    case ProblemReason::kPageNumberMismatch:
      return "The page holds another page's number: written to the wrong place, or torn.";
    case ProblemReason::kEncryptedPlainType:
      return "The encryption flag is set on a kind of page that is never encrypted.";
    case ProblemReason::kEncryptedPlainDatabase:
      return "The page is marked encrypted, but the header says the database is not.";
    case ProblemReason::kMissingInventoryPage:
      return "The inventory says the next page inventory page is here, but the file has none.";
    case ProblemReason::kTruncated:
      return "The inventory marks pages in use beyond the end of the file: it was cut short.";
    case ProblemReason::kBtreeMismatch:
      return "An index page on an index's path carries another table, index or level than the "
             "index root leads to.";
    case ProblemReason::kPointerRelationMismatch:
      return "A pointer page lists a data page of another table.";
  }
  return "";
}

std::string ProblemText(const Problem& problem) {
  // Here `page` is the first missing page and `detail` the number of them: page 100 with detail 20
  // reads "Pages 100 to 119 (20 pages)". The sum is made in 64 bits so that a range near the top
  // of the 32-bit page numbers does not wrap.
  if (problem.reason == ProblemReason::kTruncated) {
    return "Pages " + std::to_string(problem.page) + " to " +
           std::to_string(uint64_t{problem.page} + problem.detail - 1) + " (" +
           Plural(problem.detail, "page", "pages") +
           ") are in use by the inventory but missing: the file was cut short.";
  }
  std::string text = "Page " + std::to_string(problem.page) + " (type " +
                     std::to_string(problem.type) + ", " + PageTypeName(problem.type) + "): ";
  // For this reason `detail` is the page number found inside the page, not a count.
  if (problem.reason == ProblemReason::kPageNumberMismatch) {
    return text + "it holds the number of page " + std::to_string(problem.detail) +
           ": written to the wrong place, or torn.";
  }
  // `from` is the page whose link was followed; `expected` is the owner that link implies and
  // `found` the one the page itself states.
  if (problem.reason == ProblemReason::kBtreeMismatch) {
    return text + "page " + std::to_string(problem.from) + " leads to it as a page of " +
           OwnerText(problem.owner.expected) + ", but it holds " + OwnerText(problem.owner.found) +
           ".";
  }
  if (problem.reason == ProblemReason::kPointerRelationMismatch) {
    return text + "pointer page " + std::to_string(problem.from) + " of table " +
           std::to_string(problem.owner.expected.relation) + " lists it, but it belongs to table " +
           std::to_string(problem.owner.found.relation) + ".";
  }
  return text + ProblemMeaning(problem.reason);
}

DamageSummary SummarizeDamage(const IntegrityChecks& checks, bool complete) {
  DamageSummary summary;
  summary.problems = checks.problems();
  summary.counts = checks.counts();
  summary.total = checks.total();
  summary.bad_pages = checks.bad_pages();
  summary.suspect_pages = checks.suspect_pages();
  // An unfinished scan keeps its figures; this flag only makes the report say that they cover the
  // pages read so far.
  summary.checked = complete;
  return summary;
}

DamageSummary SummarizeDamage(const IntegrityChecks& checks, const TableCensus& tables,
                              bool complete) {
  DamageSummary summary = SummarizeDamage(checks, complete);
  // The chains are joined at the end of a whole pass; a part of the file proves nothing.
  if (!complete || !tables.Supported()) return summary;
  // Seeded with the pages the checks have listed, then extended by the loop below, so that one set
  // rules out both kinds of repeat.
  std::unordered_set<uint32_t> listed;
  for (const Problem& p : summary.problems) listed.insert(p.page);
  bool added = false;
  for (const ChainProblem& c : tables.Problems()) {
    Problem p;
    if (c.kind == ChainProblem::Kind::kBtreeOwnerMismatch) {
      p.reason = ProblemReason::kBtreeMismatch;
      p.type = ods::kBtreePage;
    } else if (c.kind == ChainProblem::Kind::kDataRelationMismatch) {
      p.reason = ProblemReason::kPointerRelationMismatch;
      p.type = ods::kDataPage;
    } else {
      // Other kinds of chain problem have no matching reason here and are neither listed nor
      // counted.
      continue;
    }
    // Each page once: a page the checks found damaged, or one two chains name, is listed once.
    if (!listed.insert(c.page).second) continue;
    p.page = c.page;
    p.from = c.from;
    p.owner = c.owner;
    summary.problems.push_back(p);
    // The count of the reason, the total and the suspect pages must rise together with the list:
    // RenderProblemsText compares the count with the pages listed, and DamagedPagesLine subtracts
    // from the total.
    ++summary.counts[static_cast<size_t>(p.reason)];
    ++summary.total;
    ++summary.suspect_pages;
    added = true;
  }
  if (added) {
    // The chain problems were appended at the end, while PageRuns needs ascending pages: 57, 300
    // and then 120 become 57, 120, 300. A stable sort keeps problems of the same page in their
    // earlier order.
    std::stable_sort(summary.problems.begin(), summary.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.page < b.page; });
  }
  return summary;
}

// Expects ascending pages without repeats, as a run grows only while the next number is exactly
// one higher. For 57, 120, 121, 122, 300 the runs are 57, then 120-122, then 300. An empty list
// gives empty text.
std::string PageRuns(const std::vector<uint32_t>& pages, size_t max_runs) {
  std::string text;
  size_t runs = 0;
  size_t i = 0;
  for (; i < pages.size() && runs < max_runs; ++runs) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(pages[i]);
    if (j > i) text += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  // The rest is counted in pages, not runs: with at most two runs, the example ends in ", and 1
  // more page".
  if (i < pages.size()) text += ", and " + Plural(pages.size() - i, "more page", "more pages");
  return text;
}

std::string RenderProblemsText(const DamageSummary& summary, const char* eol) {
  constexpr size_t kMaxRuns = 50;
  // Without a complete scan, finding nothing is worded as "so far", since the unread pages may
  // still hold damage.
  if (summary.total == 0) {
    return std::string(summary.checked ? "No damaged pages found."
                                       : "No damaged pages found so far.") +
           eol;
  }
  std::string text = "Damaged pages: " + Plural(summary.bad_pages, "bad page", "bad pages") + ", " +
                     Plural(summary.suspect_pages, "suspect page", "suspect pages") +
                     (summary.checked ? "" : " in the pages read") + eol;
  // Groups follow the numeric order of the reasons, so reordering the enumerators reorders the
  // report. A reason is shown by its count, even if none of its problems were stored.
  for (size_t r = 0; r < kProblemReasonCount; ++r) {
    const auto reason = static_cast<ProblemReason>(r);
    const uint64_t count = summary.counts[r];
    if (count == 0) continue;
    std::vector<uint32_t> pages;
    std::vector<const Problem*> listed;
    for (const Problem& p : summary.problems) {
      if (p.reason != reason) continue;
      listed.push_back(&p);
      // Its page number starts a range beyond the end of the file, so it must not appear among the
      // runs.
      if (reason == ProblemReason::kTruncated) {
        continue;
      }
      pages.push_back(p.page);
    }
    text += eol;
    text += std::string(ProblemCode(reason)) + (IsBadPageReason(reason) ? " (bad)" : "") + ": ";
    // ProblemText already states the range and its size, so it takes the place of the count, the
    // meaning and the runs.
    if (reason == ProblemReason::kTruncated) {
      for (const Problem* p : listed) text += ProblemText(*p);
      text += eol;
      continue;
    }
    text += Plural(count, "page", "pages") + ". " + ProblemMeaning(reason) + eol;
    text += "  " + PageRuns(pages, kMaxRuns);
    // Some problems were counted but not stored. With a count of 1200 and 1000 pages listed, the
    // line ends in ", and 200 more pages not listed"; with none listed, the joining words are
    // dropped.
    if (count > pages.size()) {
      text += (pages.empty() ? "" : ", and ") +
              Plural(count - pages.size(), "more page", "more pages") + " not listed";
    }
    text += eol;
    if (reason == ProblemReason::kPageNumberMismatch) {
      // What each page holds tells a swap from a torn page.
      size_t shown = 0;
      for (const Problem* p : listed) {
        // Ten examples at most, so that a badly damaged file does not flood the report.
        if (shown++ == 10) break;
        text += "  page " + std::to_string(p->page) + " holds the number " +
                std::to_string(p->detail) + eol;
      }
    }
  }
  return text;
}

std::vector<uint32_t> DamagedPageNumbers(const DamageSummary& summary) {
  std::vector<uint32_t> pages;
  for (const Problem& p : summary.problems) {
    if (p.reason == ProblemReason::kTruncated) continue;
    pages.push_back(p.page);
  }
  // std::unique removes only neighbouring repeats, so the sort has to come first. A page listed
  // for two reasons is then returned once.
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

std::string DamagedPagesLine(const DamageSummary& summary, size_t max_pages) {
  const std::vector<uint32_t> pages = DamagedPageNumbers(summary);
  // Only a truncation, or no problem at all, leaves nothing to name here, and the caller gets an
  // empty string to append.
  if (pages.empty()) return {};
  const size_t shown = std::min(pages.size(), max_pages);
  std::string text = "Damaged pages: ";
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(pages[i]);
  }
  // Truncation is taken out of the total because its pages were left out of the list. With a total
  // of 20, one of them a truncation, and 5 pages shown, the line ends in "and 14 more."
  const uint64_t pages_total =
      summary.total - summary.counts[static_cast<size_t>(ProblemReason::kTruncated)];
  if (pages_total > shown) text += " and " + std::to_string(pages_total - shown) + " more";
  return text + ".";
}

}  // namespace pagelore
