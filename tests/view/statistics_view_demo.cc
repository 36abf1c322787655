// Scans a database file into a statistics tree view and shows it, as the window will:
//   statistics_view_demo DATABASE [SCREENSHOT.png]
// With a second argument the screen is saved to that file once the scan is done, and the
// program ends.
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "census/page_file.h"
#include "census/scan.h"
#include "stats/scan_text.h"
#include "stats/statistics_table.h"
#include "view/statistics_view.h"

namespace {

// Scans `database` into `table`, letting `view` repaint at every progress step.
void Scan(const std::string& database, pagelore::Census& census, pagelore::StatisticsTable& table,
          pagelore::StatisticsTreeView& view) {
  using pagelore::ScanStatus;
  census.SetRows(table.Rows());
  ScanStatus status = census.Open(database, {});
  if (census.header_read()) {
    const pagelore::OdsLayout ods = census.layout();
    std::printf(
        "%s\n",
        pagelore::SizeLine(ods.page_size, census.file_size(), view.decimal_separator()).c_str());
    if (ods.PageSizeAccepted()) std::printf("%s\n", pagelore::FormatLine(ods).c_str());
  }
  while (status == ScanStatus::kReading) {
    status = census.Step(census.progress_step());
    table.TakeCounts(census);
    view.RepaintNow();
    QCoreApplication::processEvents();
  }
  const std::string error = pagelore::ScanErrorText(census.error());
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: statistics_view_demo DATABASE [SCREENSHOT.png]\n");
    return 2;
  }
  pagelore::StatisticsTable table;
  pagelore::Census census;
  pagelore::StatisticsTreeView view;
  view.setWindowTitle(QStringLiteral("Pagelore tree view"));
  view.BuildStatisticsTree(&table, [&census] { return census.page_size(); });
  view.resize(view.columnWidth(0) + 70 + 100 + 80 + 2 * view.frameWidth() + 24, 300);
  view.show();

  const std::string database = argv[1];
  const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QTimer::singleShot(0, [&] {
    Scan(database, census, table, view);
    if (screenshot.isEmpty()) return;
    QTimer::singleShot(300, [&] {
      const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
      if (!screen.save(screenshot)) std::fprintf(stderr, "cannot save the screenshot\n");
      QCoreApplication::quit();
    });
  });
  return app.exec();
}
