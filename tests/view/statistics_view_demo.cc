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
#include "stats/statistics_table.h"
#include "view/statistics_view.h"

namespace {

class ViewHost : public pagelore::ScanHost {
 public:
  ViewHost(pagelore::StatisticsTreeView& view, pagelore::StatisticsTable& table)
      : view_(view), table_(table) {}

  void SetProgressMax(uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void BeginUpdate() override { view_.BeginUpdate(); }
  void EndUpdate() override { view_.EndUpdate(); }
  void RepaintNow() override { view_.RepaintNow(); }
  bool CancelRequested() override { return false; }
  bool PaintWhileReading() override { return true; }
  void SetSizeLine(const std::string& line) override { std::printf("%s\n", line.c_str()); }
  void SetFormatLine(const std::string& line) override { std::printf("%s\n", line.c_str()); }
  void ResetRowCounters() override { table_.ResetRowCounters(); }
  pagelore::PageCounters Counters() override { return table_.Counters(); }

 private:
  pagelore::StatisticsTreeView& view_;
  pagelore::StatisticsTable& table_;
};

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
    ViewHost host(view, table);
    try {
      census.set_decimal_separator(view.decimal_separator());
      census.ScanDatabase(database, {}, host);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
    }
    if (screenshot.isEmpty()) return;
    QTimer::singleShot(300, [&] {
      const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
      if (!screen.save(screenshot)) std::fprintf(stderr, "cannot save the screenshot\n");
      QCoreApplication::quit();
    });
  });
  return app.exec();
}
