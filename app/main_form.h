// The main window: the tool bar, the options, the progress and file lines, the table, and the
// commands that run the scan inside the window.
#ifndef PAGELORE_APP_MAIN_FORM_H_
#define PAGELORE_APP_MAIN_FORM_H_

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "census/page_consumer.h"
#include "census/scan.h"
#include "stats/machine_output.h"
#include "stats/statistics_table.h"

class QModelIndex;
class QUrl;

namespace Ui {
class TMainForm;
}

namespace pagelore {

class PageMapView;
class StatisticsTreeView;
class TableCensus;
class TablesView;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The part of start-up that looks at the command line once the table is built: any argument
  // count but 0 brings the usage box (the run with two arguments never opens the window).
  void ReadCommandLine(int argument_count);

  // Scans `file_name` into the table, stepping the census and serving the window at its ticks.
  // Every problem but a file that cannot be opened (shown by the caller, once the window is
  // idle) is shown in an error box, the database closed first. Returns how the scan ended.
  ScanStatus ScanDatabase(const QString& file_name);

  bool scanning() const { return scanning_; }
  const StatisticsTable& table() const { return table_; }
  StatisticsTreeView* view() const;
  // The page map window, or nullptr before it was first opened.
  PageMapView* page_map_view() const;
  // The Tables window, or nullptr before it was first opened.
  TablesView* tables_view() const;

 public slots:
  void OpenBtnClick();
  void CancelBtnClick();
  void CopyBtnClick();
  void HelpBtnClick();
  // Opens the page map in its own window, or raises it when it is open already.
  void MapBtnClick();
  // Opens the Tables window (the per-table analysis of the file shown), or raises it.
  void TablesBtnClick();
  void Label2Click();

 protected:
  // The steps of the scan loop that tests watch: a tick's place on the bar, and letting
  // whatever the user did meanwhile (Cancel, Copy, repaints) through.
  virtual void SetProgressPosition(uint32_t position);
  virtual void ProcessMessages();

  enum class MessageKind {
    kError,             // "Error", error icon: what the scan reports
    kApplicationError,  // "Pagelore", error icon: a file that cannot be opened
    kPlain,             // "Pagelore", no icon: the usage box
  };
  // Modal boxes, the file dialog and the desktop, replaceable where no user can answer.
  virtual void ShowMessage(MessageKind kind, const QString& text);
  // The database to scan, or an empty string when the user cancels.
  virtual QString ChooseDatabaseFile();
  virtual void OpenUrl(const QUrl& url);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Open's work once a file is chosen (also for a dropped file).
  void ScanFile(const QString& path);
  void SetScanning(bool scanning);
  // The rest of the scan loop's steps.
  void SetProgressMax(uint32_t maximum);
  // A modal error report over the table as it stands.
  void ShowError(const std::string& text);
  // Nesting counter over table repaints; the table repaints when it returns to zero.
  void BeginUpdate();
  void EndUpdate();
  void RepaintNow();
  bool PaintWhileReading();
  void SetSizeLine(const std::string& line);
  void SetFormatLine(const std::string& line);
  // The rows start from the census's empty counts; also where the page map starts anew: from
  // here on it shows the file being scanned.
  void ResetRowCounters();
  // Lets the table repaint again after updates held back for the paint interval.
  void ReleaseView();
  void LayOutPanel1();
  // Brings the scan's latest pages into the map window, when it is open.
  void RefreshMap();
  // A row of the table was clicked: its pages are marked in the map (the total row clears it).
  void HighlightRowOf(const QModelIndex& index);

  std::unique_ptr<Ui::TMainForm> ui;
  StatisticsTable table_;
  Census census_;
  bool cancel_requested_ = false;
  bool scanning_ = false;
  QString last_directory_;  // of the file opened last in this run
  // What a copy's JSON report says about the scan the rows show; nothing before the first.
  std::optional<ScanReport> scan_report_;

  // Ticks come by the thousand a second; the window is served at a few tens of them (frames):
  // events, the progress bar and, when painting while reading, the table. The scan's update
  // counter is kept here; the table's own is entered once and left only at a frame.
  QElapsedTimer frame_clock_;  // since the last frame
  bool frame_due_ = true;      // this tick is a frame
  int progress_position_ = 0;  // of the last tick, shown at the next frame
  int update_depth_ = 0;
  bool view_held_ = false;

  // Widgets that keep their right margin when the window widens: the designed margin, pixels.
  struct Anchor {
    QWidget* widget;
    int right_margin;
  };
  std::vector<Anchor> anchors_;

  // The map window: made at its first opening, kept (hidden when closed) with its zoom.
  QPointer<PageMapView> map_view_;
  std::optional<size_t> highlighted_row_;  // table row marked in the map
  // The file being scanned, and the file the map shows with the page size of its header: the
  // map keeps showing the last file counted when the next one cannot be opened or is rejected.
  QString scanning_path_;
  QString map_path_;
  int32_t map_page_size_ = 0;

  // The Tables window and the analysis it shows: read for the file shown when the window asks.
  void RefreshTables();
  QPointer<TablesView> tables_view_;
  std::unique_ptr<TableCensus> tables_;
  // Hands the scan's pages to the analysis during scans that start with the window open.
  struct Feed : PageConsumer {
    PageConsumer* target = nullptr;
    void Begin(const ScanFormat& f) override {
      if (target) target->Begin(f);
    }
    void Page(uint32_t n, const uint8_t* p, bool free) override {
      if (target) target->Page(n, p, free);
    }
    void End(bool complete) override {
      if (target) target->End(complete);
    }
  } tables_feed_;
};

}  // namespace pagelore

#endif  // PAGELORE_APP_MAIN_FORM_H_
