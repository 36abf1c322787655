/*
 * Turns the outcome of a scan into a ScanReport and writes that report as JSON, as CSV or as one
 * line of status text. ReportScan, ReportUnopened and ReportRunning all start from BaseReport,
 * which sets the path and rows, and then add a status and whatever else is known. They leave the
 * header page, the damage and the per-table texts at their defaults, so those must be set on the
 * struct before it is rendered. The renderers only read the struct and never go back to the
 * census. Text of unknown encoding passes through JsonString, which shares its UTF-8 decoder with
 * ValidUtf8.
 */
#include "stats/machine_output.h"

#include <optional>
#include <string_view>
#include <utility>

#include "census/header_page.h"
#include "census/page_file.h"
#include "stats/fixed_point.h"
#include "stats/header_report.h"
#include "stats/scan_text.h"

namespace pagelore {

namespace {

// The byte sequence of U+FFFD, written for every ill-formed piece of UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, or, when there is none, how many
// bytes to replace with one U+FFFD: the longest start of a well-formed sequence there (at least
// one byte), which is how Unicode recommends to substitute.
struct Utf8Step {
  size_t length;
  // When true, the bytes can be copied as they stand; when false, all of them together become one
  // U+FFFD.
  bool valid;
};

// `s` must not be empty, since its first byte is read unchecked. For E2 82 41 the lead asks for
// three bytes and 82 fits, but 41 does not, so the result is {2, false}; the caller replaces two
// bytes and decodes 41 afresh as "A".
Utf8Step NextUtf8(std::string_view s) {
  // char may be signed; as uint8_t a byte such as 0xC3 compares as 195 and not as a negative
  // number that would pass for ASCII.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true};
  size_t length;
  uint8_t low = 0x80;   // the allowed range of the second byte, which rules out overlong forms,
  uint8_t high = 0xBF;  // surrogates and code points above U+10FFFF
  // C0 and C1 could only start overlong forms, so they fall through to the last branch with stray
  // continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be the surrogate U+D800: A0 is above 9F, so ED alone is rejected, then A0 and
    // 80 each fail as a lead, giving three U+FFFD.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    // Text cut off inside a sequence: the i bytes left are replaced as one piece. This test must
    // come before byte(i), which does not check bounds.
    if (i >= s.size()) return {i, false};
    const uint8_t b = byte(i);
    const bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return {i, false};
  }
  return {length, true};
}

}  // namespace

// Each step consumes at least one byte, also for bad input, which is what ends the loop.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = NextUtf8(text);
    out += step.valid ? text.substr(0, step.length) : kReplacementCharacter;
    text.remove_prefix(step.length);
  }
  return out;
}

// Walks the text as ValidUtf8 does, but also escapes what JSON forbids inside a string. Multi-byte
// sequences are copied unescaped, so the output is UTF-8 and not pure ASCII.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Step step = NextUtf8(text);
    if (!step.valid) {
      out += kReplacementCharacter;
    } else if (step.length > 1) {
      out += text.substr(0, step.length);
    } else {
      const char c = text[0];
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (static_cast<uint8_t>(c) < 0x20) {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[static_cast<uint8_t>(c) >> 4];
            out += kHex[static_cast<uint8_t>(c) & 0xF];
          } else {
            out += c;
          }
      }
    }
    text.remove_prefix(step.length);
  }
  out += '"';
  return out;
}

namespace {

const char* JsonBool(bool value) {
  return value ? "true" : "false";
}

// Fields of one object, written in the order they are added.
class JsonObject {
 public:
  explicit JsonObject(std::string indent) : indent_(std::move(indent)) {}

  // The other adders end up here. `json` is inserted unchecked, so it must already be a complete
  // JSON value; the name is escaped. Whether a comma is needed is read from fields_ being empty,
  // so no separate counter is kept.
  JsonObject& Raw(std::string_view name, std::string_view json) {
    const bool first = fields_.empty();
    if (!first) fields_ += ',';
    if (!indent_.empty()) {
      fields_ += '\n';
      fields_ += indent_;
    } else if (!first) {
      fields_ += ' ';
    }
    fields_ += JsonString(name);
    fields_ += ": ";
    fields_ += json;
    return *this;
  }
  JsonObject& String(std::string_view name, std::string_view value) {
    return Raw(name, JsonString(value));
  }
  JsonObject& Number(std::string_view name, int64_t value) {
    return Raw(name, std::to_string(value));
  }
  JsonObject& Bool(std::string_view name, bool value) { return Raw(name, JsonBool(value)); }
  // An unknown value is written as null instead of being left out, so the field name is present
  // either way; `write` is called only when there is a value.
  template <typename T, typename Write>
  JsonObject& Optional(std::string_view name, const std::optional<T>& value, Write write) {
    return value ? Raw(name, write(*value)) : Raw(name, "null");
  }

  // The object; `outer` is the indentation of the line its closing brace sits on.
  std::string Close(std::string_view outer = "") const {
    if (indent_.empty()) return "{" + fields_ + "}";
    return "{" + fields_ + "\n" + std::string(outer) + "}";
  }

 private:
  std::string indent_;  // empty: all fields on one line
  std::string fields_;
};

// Megabytes go in through Raw because they are already decimal text with "."; this makes them a
// JSON number with exactly the digits of the table.
std::string RowJson(const ReportRow& row) {
  return JsonObject("")
      .Number("kind", row.kind)
      .String("name", row.name)
      .Number("level", row.level)
      .Number("count", row.count)
      .Number("percent", row.percent)
      .Raw("megabytes", row.megabytes)
      .Close();
}

// The parts of a report every status shares.
ScanReport BaseReport(const std::string& path, const StatisticsTable& table, int32_t page_size) {
  // The status is still the default kComplete at this point, so each caller has to set its own.
  ScanReport report;
  report.path = path;
  SetReportRows(report, table, page_size);
  return report;
}

// The damaged pages: one object per stored problem, page order.
std::string ProblemsJson(const DamageSummary& damage) {
  if (damage.problems.empty()) return "[]";
  std::string json = "[";
  for (size_t i = 0; i < damage.problems.size(); ++i) {
    const Problem& p = damage.problems[i];
    JsonObject object("");
    object.Number("page", p.page)
        .Number("type", p.type)
        .String("reason", ProblemCode(p.reason))
        .String("text", ProblemText(p));
    // Four spaces put each object one level below the "problems" field, which RenderJson indents
    // by two.
    json += (i == 0 ? "\n    " : ",\n    ") + object.Close();
  }
  return json + "\n  ]";
}

// The files the counts cover, in scan order: path, the database page number the file's header
// carries, and its whole pages.
std::string FilesJson(const FilePlace& place) {
  std::string json = "[";
  for (size_t i = 0; i < place.files.size(); ++i) {
    const ScanFile& f = place.files[i];
    JsonObject object("");
    object.String("path", f.path).Number("first_page", f.first_page).Number("pages", f.pages);
    json += (i == 0 ? "\n    " : ",\n    ") + object.Close();
  }
  return json + "\n  ]";
}

// Every problem counted, by reason code; only the reasons found.
std::string ProblemCountsJson(const DamageSummary& damage) {
  JsonObject object("");
  // The loop index is cast to ProblemReason, so the enumerators must run from 0 without gaps, in
  // step with the counts array.
  for (size_t r = 0; r < kProblemReasonCount; ++r) {
    if (damage.counts[r] == 0) continue;
    object.Number(ProblemCode(static_cast<ProblemReason>(r)),
                  static_cast<int64_t>(damage.counts[r]));
  }
  return object.Close();
}

}  // namespace

// Without a default case a compiler can warn when a new status is not handled; the final return
// serves values outside the enumeration.
const char* ReportStatusName(ReportStatus status) {
  switch (status) {
    case ReportStatus::kComplete:
      return "complete";
    case ReportStatus::kCancelled:
      return "cancelled";
    case ReportStatus::kRejected:
      return "rejected";
    case ReportStatus::kUnreadable:
      return "unreadable";
    case ReportStatus::kRunning:
      return "running";
  }
  return "unreadable";
}

// Keeps the table's order, which others rely on: rows[0] is the total row that RenderJson and
// ScanStatusText take as the pages read.
std::array<ReportRow, kRowCount> ReportRows(const StatisticsTable& table, int32_t page_size) {
  std::array<ReportRow, kRowCount> rows;
  for (size_t i = 0; i < kRowCount; ++i) {
    const TPageStat& r = table.row(i);
    ReportRow& row = rows[i];
    row.kind = r.Kind;
    row.name = RowName(r.Kind);
    row.level = StatisticsTable::Level(i);
    row.count = r.Count;
    row.percent = PercentOfTotal(table, i);
    // The same figure as the table's column, which pads it to 9 characters.
    row.megabytes = FormatFixed2(RowMegabytes(table, i, page_size), 0, '.');
  }
  return rows;
}

ScanReport ReportScan(const Census& census, const StatisticsTable& table) {
  const ScanStatus status = census.status();
  // Nothing was read from the file, so the size and header stay unset and appear as null, not as
  // zeros.
  if (status == ScanStatus::kOpenFailed) {
    return ReportUnopened(census.path(), ScanErrorText(census.error()), table, census.page_size());
  }
  ScanReport report = BaseReport(census.path(), table, census.page_size());
  report.file_size = census.file_size();
  report.page_count = census.page_count();
  report.error = ScanErrorText(census.error());
  // Only a finished scan can be called corrupted. One cancelled after meeting unknown pages
  // reports false here, while bad_pages still carries the table's count.
  report.corrupted = status == ScanStatus::kComplete && census.unknown_pages() > 0;
  switch (status) {
    case ScanStatus::kComplete:
      report.status = ReportStatus::kComplete;
      break;
    case ScanStatus::kCancelled:
      report.status = ReportStatus::kCancelled;
      break;
    case ScanStatus::kRejected:
      report.status = ReportStatus::kRejected;
      break;
    // A census that has not started is reported like one in progress.
    case ScanStatus::kIdle:
    case ScanStatus::kReading:
      report.status = ReportStatus::kRunning;
      break;
    case ScanStatus::kReadFailed:
    // Already returned above; listed so that the switch covers this status too.
    case ScanStatus::kOpenFailed:
      report.status = ReportStatus::kUnreadable;
      break;
  }
  // Depends on the header bytes and not on the status, so a rejected file can still show its
  // header and size line.
  if (census.header_read()) {
    const OdsLayout ods = census.layout();
    // Filled by position: the first three members are all int32_t, so a changed order would still
    // compile and swap the figures.
    report.header = ReportHeader{ods.page_size, ods.ods_major, ods.ods_minor, ods.firebird_flag,
                                 ServerName(ods)};
    report.size_line = SizeLine(ods.page_size, census.file_size(), '.');
    if (ods.PageSizeAccepted() && census.error().what != ScanError::What::kNotDatabase) {
      report.format_line = FormatLine(ods, census.place());
      report.place = census.place();
    }
  }
  return report;
}

ScanReport ReportUnopened(const std::string& path, const std::string& error,
                          const StatisticsTable& table, int32_t page_size) {
  ScanReport report = BaseReport(path, table, page_size);
  report.status = ReportStatus::kUnreadable;
  report.error = error;
  return report;
}

ScanReport ReportRunning(const std::string& path, const StatisticsTable& table, int32_t page_size) {
  ScanReport report = BaseReport(path, table, page_size);
  report.status = ReportStatus::kRunning;
  return report;
}

// Updates the rows and the bad-page count together so that both come from the same state of the
// table; status and corrupted are left as they were.
void SetReportRows(ScanReport& report, const StatisticsTable& table, int32_t page_size) {
  report.rows = ReportRows(table, page_size);
  report.bad_pages = table.BadRow().Count;
}

std::string GroupedNumber(uint64_t value, char group_separator) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in when the digits left are a multiple of three: for 327872 that is at i =
    // 3. Without i > 0 it would also precede the first digit, as six digits are left there.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += group_separator;
    grouped += digits[i];
  }
  return grouped;
}

std::string ScanStatusText(const ScanReport& report, char group_separator) {
  const auto of_pages = [&] {
    // The count is signed; a negative one is shown as 0, because cast to uint64_t it would print
    // as a huge number.
    const int32_t read = report.rows[0].count;
    return "page " + GroupedNumber(static_cast<uint64_t>(read < 0 ? 0 : read), group_separator) +
           " of " + GroupedNumber(report.page_count, group_separator);
  };
  switch (report.status) {
    case ReportStatus::kComplete:
      return {};
    case ReportStatus::kRunning:
      return "Scanning: " + of_pages();
    case ReportStatus::kCancelled:
      return "Cancelled at " + of_pages();
    case ReportStatus::kRejected:
    case ReportStatus::kUnreadable:
      return report.error;
  }
  return report.error;
}

std::string RenderJson(const ScanReport& report) {
  const auto number = [](auto value) { return std::to_string(value); };
  const auto string = [](const std::string& value) { return JsonString(value); };

  std::string rows = "[";
  for (size_t i = 0; i < report.rows.size(); ++i) {
    rows += i == 0 ? "\n    " : ",\n    ";
    rows += RowJson(report.rows[i]);
  }
  rows += "\n  ]";

  const std::optional<FilePlace>& place = report.place;
  const std::optional<ReportHeader>& header = report.header;
  // Picks one header member, or nothing when there is no header, so all the header fields turn
  // null together.
  const auto field = [&](auto member) {
    return header ? std::optional((*header).*member) : std::nullopt;
  };
  JsonObject object("  ");
  // The fields appear in the order of this chain. The file number counts from 1, so sequence 0
  // gives 1, and is widened before the addition so that it cannot wrap. shadow_of needs both the
  // shadow role and a stored name, and an empty error becomes null.
  object.String("path", report.path)
      .Optional("file_size", report.file_size, number)
      .Optional("page_size", field(&ReportHeader::page_size), number)
      .Optional("ods_major", field(&ReportHeader::ods_major), number)
      .Optional("ods_minor", field(&ReportHeader::ods_minor), number)
      .Optional("firebird", field(&ReportHeader::firebird), JsonBool)
      .Optional("server", field(&ReportHeader::server), string)
      .Optional("size_line", report.size_line, string)
      .Optional("format_line", report.format_line, string)
      .Raw("file_role", place ? JsonString(FileRoleText(*place)) : "null")
      .Raw("file_number", place ? std::to_string(uint64_t{place->sequence} + 1) : "null")
      .Raw("shadow_of", place && place->role == FileRole::kShadow && !place->shadow_of.empty()
                            ? JsonString(place->shadow_of)
                            : "null")
      .Raw("files", place ? FilesJson(*place) : "null")
      .String("status", ReportStatusName(report.status))
      .Raw("error", report.error.empty() ? "null" : JsonString(report.error))
      .Number("page_count", report.page_count)
      .Number("pages_read", report.rows[0].count)
      .Raw("rows", rows)
      .Number("bad_pages", report.bad_pages)
      .Bool("corrupted", report.corrupted)
      .Raw("header", report.header_page ? RenderHeaderJson(*report.header_page, "  ") : "null")
      .Raw("problems", ProblemsJson(report.damage))
      .Raw("problem_counts", ProblemCountsJson(report.damage));
  // Unlike the optional fields above, these three are left out when absent. Their text is inserted
  // as it stands, so it must be valid JSON.
  if (report.tables_json) object.Raw("tables", *report.tables_json);
  if (report.restore_estimate_json) object.Raw("restore_estimate", *report.restore_estimate_json);
  if (report.accounting_json) object.Raw("accounting", *report.accounting_json);
  return object.Close() + "\n";
}

std::string RenderCsv(const ScanReport& report) {
  std::string csv = "kind,name,level,count,percent,megabytes" + report.tables_csv_columns + "\r\n";
  // One comma for each extra column: with three columns every row ends in ",,,", keeping its field
  // count equal to the header's. The count must therefore match tables_csv_columns.
  const std::string padding(report.tables_csv_column_count, ',');
  for (const ReportRow& row : report.rows) {
    // Only the name can need quoting; the other fields are plain numbers with "." as decimal
    // point.
    csv += std::to_string(row.kind) + "," + QuotedField(row.name, ",") + "," +
           std::to_string(row.level) + "," + std::to_string(row.count) + "," +
           std::to_string(row.percent) + "," + row.megabytes + padding + "\r\n";
  }
  // Appended unchanged, so these lines must bring their own quoting, leading columns and CR LF.
  return csv + report.tables_csv_lines;
}

}  // namespace pagelore
