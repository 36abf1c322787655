/*
 * Turns a finished scan report into OpenMetrics text. RenderOpenMetrics walks the report from top
 * to bottom and hands names, help texts and values to one Writer, which adds the prefix and the
 * path label and gathers the text until Finish closes it. What the report lacks leaves out its
 * metric instead of writing a zero. Label values pass through OpenMetricsLabelValue, while names,
 * help texts and sample values are written as given and so must need no escaping.
 */
#include "stats/openmetrics.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "stats/header_report.h"
#include "stats/statistics_table.h"

namespace pagelore {

namespace {

// The stable label value of each row, for queries that must not depend on the row's text.
const char* KindLabel(int32_t kind) {
  switch (kind) {
    case pkTotal:
      return "total";
    case pkHeader:
      return "header";
    case pkWriteAheadLog:
      return "write_ahead_log";
    case pkGenerator:
      return "generator";
    case pkUnused:
      return "free";
    case pkBad:
      return "bad";
    case pkPageInventory:
      return "page_inventory";
    case pkTransactionInventory:
      return "transaction_inventory";
    case pkPointer:
      return "pointer";
    case pkData:
      return "data";
    case pkIndexRoot:
      return "index_root";
    case pkIndex:
      return "index";
    case pkBlob:
      return "blob";
  }
  // Two rows of kinds not listed above would both get this label, and so the same label set twice
  // in one family; a new kind needs its own case.
  return "unknown";
}

using Labels = std::vector<std::pair<std::string, std::string>>;

// Writes one metric family after another; every sample carries the path label first.
class Writer {
 public:
  // The path is escaped once here, so Sample must append it as it is; escaping it again would
  // double its backslashes.
  explicit Writer(std::string path) : path_(OpenMetricsLabelValue(path)) {}

  // Starts a gauge family.
  void Family(const std::string& name, const std::string& help) {
    // Sample takes the metric's name from name_, so a family has to be started before its samples,
    // and all of them written before the next one starts.
    text_ += "# TYPE pagelore_" + name + " gauge\n# HELP pagelore_" + name + " " + help + "\n";
    name_ = name;
  }
  void Sample(const std::string& value, const Labels& labels = {}) {
    text_ += "pagelore_" + name_ + "{path=\"" + path_ + "\"";
    for (const auto& [label, label_value] : labels) {
      text_ += "," + label + "=\"" + OpenMetricsLabelValue(label_value) + "\"";
    }
    text_ += "} " + value + "\n";
  }
  void Gauge(const std::string& name, const std::string& help, const std::string& value) {
    Family(name, help);
    Sample(value);
  }
  // The text must end with this marker. It goes into the returned string and not into text_, so
  // nothing may be sampled after it.
  std::string Finish() { return text_ + "# EOF\n"; }

 private:
  std::string path_;
  std::string name_;
  std::string text_;
};

// Takes unsigned values only: a negative int32_t such as -1 would come out as
// 18446744073709551615, which is why signed fields go to std::to_string directly.
std::string Number(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

std::string OpenMetricsLabelValue(std::string_view value) {
  std::string out;
  // Going byte by byte cannot split a character, as the bytes of a multi-byte UTF-8 character are
  // all 0x80 or above and match none of the three tested here. The text a"b becomes a\"b.
  for (const char c : ValidUtf8(value)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string RenderOpenMetrics(const ScanReport& report, double duration_seconds) {
  Writer w(report.path);
  w.Family("scan_status", "How the scan ended: 1 for its status, 0 for the others.");
  // Each status gets a sample even when it is 0, so the set of series stays the same from scan to
  // scan. A status missing from this list would leave all samples at 0.
  for (const ReportStatus status : {ReportStatus::kComplete, ReportStatus::kCancelled,
                                    ReportStatus::kRejected, ReportStatus::kUnreadable}) {
    w.Sample(report.status == status ? "1" : "0", {{"status", ReportStatusName(status)}});
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", duration_seconds);
  w.Gauge("scan_duration_seconds", "Time the scan took, in seconds.", seconds);
  if (report.file_size) {
    w.Gauge("file_size_bytes", "Size of the database file in bytes.", Number(*report.file_size));
  }
  if (report.header) {
    w.Gauge("page_size_bytes", "Bytes per database page.",
            std::to_string(report.header->page_size));
  }
  w.Family("pages", "Pages of each kind the scan counted (kind total: every page read).");
  for (const ReportRow& row : report.rows) {
    w.Sample(std::to_string(row.count), {{"kind", KindLabel(row.kind)}});
  }
  w.Gauge("bad_pages", "Pages in use of no known kind: the file is damaged when above 0.",
          std::to_string(report.bad_pages));

  if (report.header_page) {
    const HeaderFields& h = *report.header_page;
    w.Gauge("header_oldest_transaction", "Oldest interesting transaction (OIT).",
            Number(h.oldest_transaction));
    w.Gauge("header_oldest_active", "Oldest active transaction (OAT).", Number(h.oldest_active));
    w.Gauge("header_oldest_snapshot", "Oldest snapshot transaction (OST).",
            Number(h.oldest_snapshot));
    w.Gauge("header_next_transaction", "Next transaction number.", Number(h.next_transaction));
    w.Gauge("header_next_attachment_id", "Next attachment ID.", Number(h.next_attachment_id));
    w.Gauge("header_active_gap", "Next transaction minus oldest active.", Number(ActiveGap(h)));
    w.Gauge("header_snapshot_gap", "Oldest snapshot minus oldest transaction.",
            Number(SnapshotGap(h)));
    // A stored 0 is a value, not an absence: value_or keeps it, and the source label below then
    // says header.
    const uint32_t interval = h.sweep_interval.value_or(kDefaultSweepInterval);
    w.Family("header_sweep_interval",
             "Transactions between automatic sweeps; 0: disabled. source=default when the "
             "header stores none.");
    w.Sample(Number(interval), {{"source", h.sweep_interval ? "header" : "default"}});
    // The gap must be above the interval, not equal to it: with an interval of 20000, a gap of
    // 20000 gives 0 and 20001 gives 1. Interval 0 gives 0 for any gap.
    w.Gauge("header_sweep_due", "1 when the snapshot gap exceeds a non-zero sweep interval.",
            interval != 0 && SnapshotGap(h) > interval ? "1" : "0");
    w.Gauge("header_page_buffers", "Page buffers set in the header; 0: the server's default.",
            Number(h.page_buffers));
    w.Gauge("header_database_dialect", "SQL dialect.", std::to_string(h.dialect));
    w.Family("header_version", "The header's ODS version and implementation, as labels.");
    // A sample's value has to be a number, so the texts travel as labels on a constant 1.
    w.Sample("1", {{"ods_version", OdsVersionText(h)}, {"implementation", ImplementationText(h)}});
    const std::pair<const char*, bool> attributes[] = {
        {"force write", h.force_write},
        {"no reserve", h.no_reserve},
        {"active shadow", h.active_shadow},
        {"encrypted", h.encrypted},
        {"crypt process", h.crypt_process},
        {"read only", h.read_only},
        {"multi-user maintenance", h.shutdown == ShutdownMode::kMulti},
        {"single-user maintenance", h.shutdown == ShutdownMode::kSingle},
        {"full shutdown", h.shutdown == ShutdownMode::kFull},
        {"backup lock", h.backup == BackupMode::kLock},
        {"backup merge", h.backup == BackupMode::kMerge},
        {"read-only replica", h.replica == ReplicaMode::kReadOnly},
        {"read-write replica", h.replica == ReplicaMode::kReadWrite},
    };
    w.Family("header_attribute", "1 when the header sets the attribute (Firebird's words).");
    // Attributes that are off are written as 0 too. The shutdown entries compare one field with
    // different modes, so at most one of them is 1; the same holds for the backup pair and the
    // replica pair.
    for (const auto& [name, set] : attributes) w.Sample(set ? "1" : "0", {{"attribute", name}});
    w.Gauge("header_damaged", "Faults found in the header page; 0 for a sound one.",
            Number(h.damage.size()));
  }
  return w.Finish();
}

}  // namespace pagelore
