// The scan as OpenMetrics text for monitoring (Prometheus, node_exporter's textfile collector):
// gauges named pagelore_*, each sample labelled with the database's path, ending "# EOF".
#ifndef PAGELORE_STATS_OPENMETRICS_H_
#define PAGELORE_STATS_OPENMETRICS_H_

#include <string>
#include <string_view>

#include "stats/machine_output.h"

namespace pagelore {

// `value` escaped for a label value: backslash, double quote and line feed; bytes that are not
// UTF-8 become U+FFFD.
std::string OpenMetricsLabelValue(std::string_view value);

// The report as OpenMetrics text: the scan's status and duration (seconds), the file and page
// size, the page counts by kind, and, when the header was read, its transaction numbers, gaps,
// sweep interval and attributes. Lines end with "\n"; the last is "# EOF".
std::string RenderOpenMetrics(const ScanReport& report, double duration_seconds);

}  // namespace pagelore

#endif  // PAGELORE_STATS_OPENMETRICS_H_
