// The main window: the tool bar, the options, the progress and file lines, the table, and the
// commands that run the scan inside the window.
#ifndef PAGELORE_APP_MAIN_FORM_H_
#define PAGELORE_APP_MAIN_FORM_H_

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "census/header_fields.h"
#include "census/integrity_checks.h"
#include "census/page_consumer.h"
#include "census/scan.h"
#include "stats/damage_report.h"
#include "stats/machine_output.h"
#include "stats/statistics_table.h"
#include "view/damaged_pages_dialog.h"

class QAction;
class QMenu;
class QModelIndex;
class QSettings;
class QTimer;
class QUrl;

namespace Ui {
class TMainForm;
}

namespace pagelore {

class DatabaseView;
class PageMapView;
class StatisticsTreeView;
class TableCensus;
class TableTally;
class RecordSizes;
class TablesView;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The part of start-up that looks at the command line once the table is built: one argument
  // naming an existing file scans it once the window is up; no argument does nothing; any other
  // count, or one naming nothing, brings the usage box (two never open the window).
  void ReadCommandLine(const QStringList& arguments);

  // Scans `file_name` into the table, stepping the census and serving the window at its ticks.
  // Every problem but a file that cannot be opened (shown by the caller, once the window is
  // idle) is shown in an error box, the database closed first. Returns how the scan ended.
  ScanStatus ScanDatabase(const QString& file_name);

  bool scanning() const { return scanning_; }
  const StatisticsTable& table() const { return table_; }
  StatisticsTreeView* view() const;
  // The page map window, or nullptr before it was first opened.
  PageMapView* page_map_view() const;
  // The entries of the table's context menu, in order.
  const std::vector<QAction*>& context_actions() const { return context_actions_; }
  // The Database window, or nullptr before it was first opened.
  DatabaseView* database_view() const;
  // The damaged pages of the last scan, and their list window (nullptr before it was opened).
  const DamageSummary& damage() const { return damage_; }
  DamagedPagesDialog* damaged_pages_dialog() const { return damage_dialog_; }
  // The Tables window, or nullptr before it was first opened.
  TablesView* tables_view() const;
  // Whether the file is being read again for the Tables window.
  bool reading_tables() const { return tables_read_ != nullptr; }

 public slots:
  void OpenBtnClick();
  void CancelBtnClick();
  void CopyBtnClick();
  void HelpBtnClick();
  // Opens the page map in its own window, or raises it when it is open already.
  void MapBtnClick();
  // Opens the Database window (the header page of the file shown), or raises it.
  void DatabaseBtnClick();
  // Lists the damaged pages in a window of their own and marks them on the page map.
  void ShowDamagedPages();
  // Opens the Tables window (the per-table analysis of the file shown), or raises it.
  void TablesBtnClick();
  void Label2Click();
  // The table's context menu and its commands.
  void CopySelectedRows();
  void SelectAllRows();
  // F5: the file opened last, scanned again.
  void ScanAgain();

 protected:
  // The steps of the scan loop that tests watch: a tick's place on the bar, and letting
  // whatever the user did meanwhile (Cancel, Copy, repaints) through.
  virtual void SetProgressPosition(uint32_t position);
  virtual void ProcessMessages();

  enum class MessageKind {
    kError,             // "Error", error icon: what the scan reports
    kApplicationError,  // "Pagelore", error icon: a file that cannot be opened
    kPlain,             // "Pagelore", no icon: the usage box
    kInformation,       // "Pagelore", information icon: what the desktop could not do
  };
  // Modal boxes, the file dialog and the desktop, replaceable where no user can answer.
  virtual void ShowMessage(MessageKind kind, const QString& text);
  // The database to scan, or an empty string when the user cancels.
  virtual QString ChooseDatabaseFile();
  // False when the desktop has no program to open `url` with.
  virtual bool OpenUrl(const QUrl& url);
  // Shows the table's context menu at a point of the screen and runs what is picked.
  virtual void ExecMenu(QMenu& menu, const QPoint& global_position);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The commands: actions, tool buttons laid out in a row, the context menu's list.
  void BuildCommands();
  QAction* Action(const char* name) const;
  void ShowContextMenu(const QPoint& global_position);
  void FillRecentMenu();
  // A file is about to be scanned: the title, the recent files, F5 and the dialog's folder.
  void NoteFileOpened(const QString& path);
  // Room for the panel's lines and for the whole table without scrolling, pixels.
  QSize MinimumClientSize() const;
  // Window size, column order and widths, the options, the last folder and recent files,
  // between runs.
  static std::unique_ptr<QSettings> OpenSettings();
  void ReadSettings();
  void WriteSettings();
  void WriteFileSettings();
  void WriteFileSettings(QSettings& settings);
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
  // Before a scan: nothing of the previous file stays on screen or in a copy (rows, size and
  // format lines, progress, status, map), so a file that fails leaves only its own reason.
  void ClearFileState();
  // The scan has read and accepted the header of the file and starts counting its pages (the
  // progress maximum): from here on the rows, the map and a copy's report describe this file.
  void NoteCountingStarted();
  // The status beside the progress bar: percent and time left at a frame of the scan, and at
  // its end the elapsed time and MB/s, or why it stopped ("Cancelled at page ...").
  void ShowScanProgress();
  void ShowScanEnd();
  void SetStatusText(const QString& text);
  // The separator of thousands in the status text, after the locale's decimal separator.
  char GroupSeparator() const;
  // Lets the table repaint again after updates held back for the paint interval.
  void ReleaseView();
  void LayOutPanel1();
  // Brings the scan's latest pages into the map window, when it is open.
  void RefreshMap();
  // A row of the table was clicked: its pages are marked in the map (the total row clears it).
  void HighlightRowOf(const QModelIndex& index);

  std::unique_ptr<Ui::TMainForm> ui;
  StatisticsTable table_;
  IntegrityChecks checks_;  // fed by census_, so made before it and gone after it
  Census census_;
  bool cancel_requested_ = false;
  bool scanning_ = false;
  QString caption_;           // the window's title before any file
  QString last_directory_;    // of the file opened last
  QString last_path_;         // the file opened last, for F5
  QStringList recent_files_;  // newest first
  std::vector<QAction*> context_actions_;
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
    bool moves;  // keeps its width and moves, instead of growing
  };
  std::vector<Anchor> anchors_;

  // The map window: made at its first opening, kept (hidden when closed) with its zoom.
  QPointer<PageMapView> map_view_;
  std::optional<size_t> highlighted_row_;  // table row marked in the map
  // The file being scanned, and the file whose pages the rows and the map count, with the page
  // size of its header (bytes) and its page count: empty and 0 until counting has started.
  QString scanning_path_;
  QString map_path_;
  int32_t map_page_size_ = 0;
  uint32_t scan_pages_ = 0;
  QElapsedTimer scan_clock_;  // since the scan of scanning_path_ started

  // The Database window, made at its first opening, and the header it shows: read before each
  // scan, so it is there as soon as the file is opened.
  QPointer<DatabaseView> database_view_;
  QString header_path_;
  std::optional<HeaderFields> header_;
  QString header_error_;
  void ShowHeader();

  // What the integrity checks found in the file the rows show.
  DamageSummary damage_;
  QAction* show_damage_ = nullptr;
  QPointer<DamagedPagesDialog> damage_dialog_;

  // The Tables window and the analysis it shows. A scan started with the window open reads the
  // analysis in its own pass (and, painting while reading, the tally that fills the window as
  // it goes); otherwise the file is read again when the window is opened, in steps from the
  // event loop, its progress in the window's status; closing the window or a new scan drops
  // that read. Neither is fed to the census while the window is closed.
  void RefreshTables();
  void StepTablesRead();
  void CancelTablesRead();
  struct TablesRead;
  std::unique_ptr<TablesRead> tables_read_;
  QTimer* tables_timer_ = nullptr;
  // At a frame of a scan feeding the tally: the window shows the pages counted so far, a few
  // times a second at most.
  void ShowTablesSoFar();
  // Shows tables_ (read to the end, or as far as a scan got), with the restore estimate when it
  // covers the whole file.
  void ShowTables(const QString& title, bool whole_file);
  QPointer<TablesView> tables_view_;
  std::unique_ptr<TableCensus> tables_;
  std::unique_ptr<RecordSizes> records_;  // read with tables_, for the restore estimate
  std::unique_ptr<TableTally> tally_;
  QElapsedTimer tally_clock_;  // since the window last showed the tally
};

}  // namespace pagelore

#endif  // PAGELORE_APP_MAIN_FORM_H_
