// The header page in words: labelled lines in Firebird's own terms, a verdict a DBA can act on,
// and the JSON `header` object.
#ifndef PAGELORE_STATS_HEADER_REPORT_H_
#define PAGELORE_STATS_HEADER_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "census/header_fields.h"

namespace pagelore {

// The sweep interval the engine uses when the header stores none (transactions).
constexpr uint32_t kDefaultSweepInterval = 20000;

// Where a line belongs in the Database window.
enum class HeaderGroup { kFile, kTransactions, kAttributes, kVariableData };

struct HeaderLine {
  HeaderGroup group;
  std::string label;  // Firebird's own label ("Oldest transaction", "Sweep interval")
  std::string value;  // as Firebird's header report prints it
};

// Every field in Firebird's order, with the variable data after the fixed fields. Lines of a
// field the family does not have are left out.
std::vector<HeaderLine> HeaderLines(const HeaderFields& header);

// "HW=AMD/Intel/x64 little-endian OS=Linux CC=gcc" (ODS 12 on), "ID 66" up to ODS 11.
std::string ImplementationText(const HeaderFields& header);

// Firebird's words for the attributes, in its order: "force write", "no reserve",
// "active shadow", "encrypted", "crypt process", "plugin NAME", the shutdown mode, "read only",
// the backup state, the replica mode.
std::vector<std::string> AttributeWords(const HeaderFields& header);

// "Dec 15, 2026 15:50:04" as Firebird prints a date; "(out of range: days D, time T)" else.
std::string CreationDateText(const HeaderTimestamp& date);
// "2026-12-15T15:50:04", the stored local time; empty when out of range.
std::string CreationDateIso(const HeaderTimestamp& date);

// A GUID as the release that writes this ODS prints it: Firebird 3 (ODS 12 and older) as eight
// 16-bit groups, Firebird 4 on in the usual 8-4-4-4-12 form; upper-case, in braces.
std::string GuidText(const Guid& guid, const HeaderFields& header);

// "12.0".
std::string OdsVersionText(const HeaderFields& header);

// Gaps between the transaction counters, 0 where the later counter is not ahead.
uint64_t ActiveGap(const HeaderFields& header);    // next - oldest active
uint64_t SnapshotGap(const HeaderFields& header);  // oldest snapshot - oldest transaction

// Short sentences: the two gaps, whether an automatic sweep is due or disabled, and warnings
// (forced writes off, backup lock or merge, shut down, encryption in progress, a damaged
// header).
std::vector<std::string> Verdict(const HeaderFields& header);

// What is wrong with a header, one sentence per fault.
std::string DamageText(const HeaderDamage& damage);

// The report printed by --header: the file's name, the verdict, then the labelled lines in
// groups. Lines end with "\n".
std::string RenderHeaderText(const std::string& path, const HeaderFields& header);

// The `header` object of the JSON report; `indent` is the indentation of the line the object
// starts on (its fields are indented two more).
std::string RenderHeaderJson(const HeaderFields& header, const std::string& indent);

}  // namespace pagelore

#endif  // PAGELORE_STATS_HEADER_REPORT_H_
