#include "app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <initializer_list>

#include "app/messages.h"
#include "census/consumer_pass.h"
#include "census/page_file.h"
#include "census/record_sizes.h"
#include "census/table_facts.h"
#include "census/table_tally.h"
#include "stats/restore_estimate.h"
#include "stats/scan_text.h"
#include "ui_main_form.h"
#include "view/damaged_pages_dialog.h"
#include "view/database_view.h"
#include "view/page_map_view.h"
#include "view/statistics_model.h"
#include "view/statistics_view.h"
#include "view/tables_view.h"

namespace pagelore {

namespace {

// Database page numbers as places in the page map, which lays out the files' pages one after
// another (the later files' own header pages included).
std::vector<uint32_t> MapPlaces(const Census& census, const std::vector<uint32_t>& pages) {
  std::vector<uint32_t> places;
  places.reserve(pages.size());
  for (uint32_t page : pages) {
    if (const std::optional<uint32_t> place = census.ScanPlaceOf(page)) places.push_back(*place);
  }
  return places;
}

// The width of the client area the layout was designed for, pixels.
constexpr int kDesignedClientWidth = 460;
// The maker's mark on the tool bar: bold blue, this many pixels high.
constexpr int kMakerLabelPixels = 24;
const QColor kMakerLabelColor(0, 0, 255);
const QStringList kFormFontFamilies = {QStringLiteral("Tahoma"),
                                       QStringLiteral("DejaVu Sans Condensed")};
// Tool bar pictures, and the separators between the buttons, pixels.
constexpr int kPictureSize = 24;
constexpr int kSeparatorTop = 3;
constexpr int kSeparatorWidth = 8;
// The window's narrowest: the progress bar keeps this much beside the status, and the panel
// its designed margin on the right, pixels.
constexpr int kMinProgressWidth = 100;
constexpr int kStatusGap = 6;
constexpr int kPanelMargin = 8;
// Files offered under Open's arrow.
constexpr int kRecentFiles = 10;
// While reading, the window is served (events, the progress bar, the table) at ticks at least
// this far apart: about what the eye can follow, and quick enough for Cancel to feel instant.
constexpr qint64 kFrameIntervalMs = 25;

// A file name as the census opens it: the system's 8-bit encoding on Unix, where names are
// bytes; UTF-8 on Windows, where the census hands it to the system as UTF-16.
std::string NativePath(const QString& path) {
#ifdef Q_OS_WIN
  return path.toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

// A message of the census or the command line, which may quote such a file name.
QString FromNative(const std::string& text) {
#ifdef Q_OS_WIN
  return QString::fromStdString(text);
#else
  return QString::fromLocal8Bit(text);
#endif
}

// A picture drawn at each of `sizes` (pixels), so it stays sharp on large screens too.
QIcon Picture(const QString& name, std::initializer_list<int> sizes) {
  QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
  QIcon icon;
  for (int size : sizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// "850 ms", "12.3 s", "4 min 05 s", "1 h 02 min".
QString DurationText(qint64 ms) {
  if (ms < 1000) return QStringLiteral("%1 ms").arg(ms);
  if (ms < 60'000) return QStringLiteral("%1 s").arg(QLocale().toString(ms / 1000.0, 'f', 1));
  const qint64 s = (ms + 500) / 1000;
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
  return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0'));
}

// A tool bar picture, for a device pixel ratio of 1 and of 2.
QIcon ToolPicture(const QString& name) {
  return Picture(name, {kPictureSize, 2 * kPictureSize});
}

// The local file of a drop holding exactly one, else an empty string.
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

// The analysis of the file shown, read again for the Tables window.
struct TMainForm::TablesRead {
  std::unique_ptr<TableCensus> tables = std::make_unique<TableCensus>();
  std::unique_ptr<RecordSizes> records = std::make_unique<RecordSizes>();
  ConsumerList both{tables.get(), records.get()};
  ConsumerPass pass{both};
  bool joining = false;  // every page read: the next step puts the figures together
};

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), ui(new Ui::TMainForm) {
  ui->setupUi(this);

  // Where Tahoma is missing, the nearest sans font the system has: a narrow one first, since
  // the texts were measured in Tahoma.
  QFont form_font = font();
  form_font.setFamilies(kFormFontFamilies);
  form_font.setStyleHint(QFont::SansSerif);
  setFont(form_font);
  QFont maker_font = ui->Label2->font();
  maker_font.setStyleHint(QFont::SansSerif);
  maker_font.setPixelSize(kMakerLabelPixels);
  maker_font.setBold(true);
  ui->Label2->setFont(maker_font);
  QPalette maker_palette = ui->Label2->palette();
  maker_palette.setColor(QPalette::WindowText, kMakerLabelColor);
  ui->Label2->setPalette(maker_palette);

  setWindowIcon(Picture(QStringLiteral("pagelore"), {16, 24, 32, 48, 64, 128, 256}));
  caption_ = windowTitle();
  BuildCommands();
  ui->Label2->installEventFilter(this);

  for (QWidget* w :
       {static_cast<QWidget*>(ui->ToolBar1), static_cast<QWidget*>(ui->Label1),
        static_cast<QWidget*>(ui->DBProgress), static_cast<QWidget*>(ui->lbPageSize)}) {
    anchors_.push_back({w, kDesignedClientWidth - w->geometry().right() - 1, false});
  }
  // The status keeps its width at the right end of the progress bar's line.
  anchors_.push_back(
      {ui->lbStatus, kDesignedClientWidth - ui->lbStatus->geometry().right() - 1, true});
  ui->Panel1->installEventFilter(this);

  // A fallback font wider than Tahoma must not cut the option texts short.
  for (QCheckBox* box : {ui->cbWinCache, ui->cbPaint}) {
    box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
  }
  constexpr int kOptionGap = 6;  // pixels between the two options as designed
  if (ui->cbPaint->x() < ui->cbWinCache->geometry().right() + 1 + kOptionGap) {
    ui->cbPaint->move(ui->cbWinCache->geometry().right() + 1 + kOptionGap, ui->cbPaint->y());
  }

  ui->lbPageSize->setVisible(false);
  ui->lbFormat->adjustSize();
  SetScanning(false);

  // Megabytes by the page size of the file the rows count, never of a file that failed after.
  ui->vstPageInfo->BuildStatisticsTree(&table_, [this] { return map_page_size_; });
  ui->vstPageInfo->SetScanReportSource([this] { return scan_report_; });

  ui->vstPageInfo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->vstPageInfo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    ShowContextMenu(ui->vstPageInfo->viewport()->mapToGlobal(pos));
  });
  // The keyboard's way to the menu besides the menu key: at the current row.
  auto* menu_key = new QAction(ui->vstPageInfo);
  menu_key->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
  menu_key->setShortcutContext(Qt::WidgetShortcut);
  connect(menu_key, &QAction::triggered, this, [this] {
    const QRect row = ui->vstPageInfo->visualRect(ui->vstPageInfo->currentIndex());
    const QPoint at = row.isValid() ? row.center() : QPoint(0, 0);
    ShowContextMenu(ui->vstPageInfo->viewport()->mapToGlobal(at));
  });
  ui->vstPageInfo->addAction(menu_key);
  // The checks run with every scan of the window: the corruption report names the pages.
  census_.AddConsumer(&checks_);
  show_damage_ = new QAction(tr("Show damaged pages"), ui->vstPageInfo);
  show_damage_->setObjectName(QStringLiteral("ShowDamagedPagesAction"));
  show_damage_->setEnabled(false);
  connect(show_damage_, &QAction::triggered, this, &TMainForm::ShowDamagedPages);
  ui->vstPageInfo->addAction(show_damage_);
  context_actions_.push_back(show_damage_);
  // By mouse or by the arrow keys.
  connect(ui->vstPageInfo, &QAbstractItemView::clicked, this, &TMainForm::HighlightRowOf);
  connect(ui->vstPageInfo->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMainForm::HighlightRowOf);

  setMinimumSize(MinimumClientSize());
  ReadSettings();
}

void TMainForm::BuildCommands() {
  // Every command of the window in one list, in tool bar order; the table's context menu
  // offers those marked for it, in the same order. A command with a tool button named here
  // that the layout lacks gets a new button at the end of the tool bar.
  struct Command {
    const char* action;     // object name of the QAction
    const char* button;     // object name of its tool button, or nullptr
    const char* separator;  // of the separator after the button in the layout, or nullptr
    const char* picture;    // under :/pictures, or nullptr
    QString text;           // in menus
    QString hint;           // the tool button's tool tip
    QList<QKeySequence> keys;
    void (TMainForm::*run)();
    bool in_context_menu;
  };
  const Command kCommands[] = {
      {"OpenAction",
       "OpenBtn",
       "ToolButton2",
       "open",
       tr("&Open and scan..."),
       tr("Open and scan database"),
       {QKeySequence::Open},
       &TMainForm::OpenBtnClick,
       false},
      {"CancelAction",
       "CancelBtn",
       "ToolButton4",
       "cancel",
       tr("&Cancel scan"),
       tr("Cancel scan"),
       {Qt::Key_Escape},
       &TMainForm::CancelBtnClick,
       false},
      {"CopyAction",
       "CopyBtn",
       "ToolButton6",
       "copy",
       tr("&Copy"),
       tr("Copy database pages info to clipboard"),
       {},
       &TMainForm::CopyBtnClick,
       true},
      {"CopySelectedAction",
       nullptr,
       nullptr,
       nullptr,
       tr("Copy &selected rows"),
       {},
       {},
       &TMainForm::CopySelectedRows,
       true},
      {"SelectAllAction",
       nullptr,
       nullptr,
       nullptr,
       tr("Select &all"),
       {},
       {},
       &TMainForm::SelectAllRows,
       true},
      {"HelpAction",
       "HelpBtn",
       "ToolButton1",
       "help",
       tr("&Help"),
       tr("Help & Info"),
       {QKeySequence::HelpContents},
       &TMainForm::HelpBtnClick,
       false},
      {"ShowMapAction",
       "MapBtn",
       nullptr,
       "map",
       tr("Show page &map"),
       tr("Show page map"),
       {QKeySequence(Qt::CTRL | Qt::Key_M)},
       &TMainForm::MapBtnClick,
       true},
      {"ShowDatabaseAction",
       "DatabaseBtn",
       "ToolButton3",
       "database",
       tr("Show &database header"),
       tr("Show database header"),
       {QKeySequence(Qt::CTRL | Qt::Key_D)},
       &TMainForm::DatabaseBtnClick,
       true},
      {"ShowTablesAction",
       "TablesBtn",
       nullptr,
       nullptr,
       tr("Show &tables and indexes"),
       tr("Show tables and indexes"),
       {QKeySequence(Qt::CTRL | Qt::Key_T)},
       &TMainForm::TablesBtnClick,
       true},
      {"ScanAgainAction",
       nullptr,
       nullptr,
       nullptr,
       tr("Scan &again"),
       {},
       {QKeySequence::Refresh, QKeySequence(Qt::Key_F5)},
       &TMainForm::ScanAgain,
       false},
  };
  // Open keeps the files opened lately under its arrow.
  auto* recent = new QMenu(this);
  recent->setObjectName(QStringLiteral("RecentMenu"));
  connect(recent, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);
  ui->OpenBtn->setMenu(recent);
  ui->OpenBtn->setPopupMode(QToolButton::MenuButtonPopup);
  ui->OpenBtn->resize(ui->OpenBtn->width() + style()->pixelMetric(QStyle::PM_MenuButtonIndicator),
                      ui->OpenBtn->height());

  int x = 0;  // where the next tool button goes, pixels
  for (const Command& c : kCommands) {
    auto* action = new QAction(c.text, this);
    action->setObjectName(QString::fromLatin1(c.action));
    if (c.picture != nullptr) {
      action->setIcon(ToolPicture(QString::fromLatin1(c.picture)));
    } else if (c.button != nullptr) {
      action->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    }
    action->setToolTip(c.hint.isEmpty() ? QString(c.text).remove(u'&') : c.hint);
    QList<QKeySequence> keys;
    for (const QKeySequence& key : c.keys) {
      if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
    }
    action->setShortcuts(keys);
    addAction(action);  // its keys work anywhere in the window
    connect(action, &QAction::triggered, this, c.run);
    if (c.in_context_menu) context_actions_.push_back(action);
    if (c.button == nullptr) continue;

    auto* button = ui->ToolBar1->findChild<QToolButton*>(QString::fromLatin1(c.button));
    if (button == nullptr) {
      button = new QToolButton(ui->ToolBar1);
      button->setObjectName(QString::fromLatin1(c.button));
      button->resize(ui->MapBtn->size());
      button->setFocusPolicy(Qt::NoFocus);
      button->setIconSize(QSize(kPictureSize, kPictureSize));
      button->setAutoRaise(true);
    }
    button->setDefaultAction(action);
    button->move(x, 0);
    x += button->width();
    QFrame* separator = c.separator != nullptr
                            ? ui->ToolBar1->findChild<QFrame*>(QString::fromLatin1(c.separator))
                            : nullptr;
    if (separator == nullptr) {
      separator = new QFrame(ui->ToolBar1);
      separator->setFrameShape(QFrame::VLine);
      separator->setFrameShadow(QFrame::Sunken);
      separator->setGeometry(0, kSeparatorTop, kSeparatorWidth, kPictureSize);
    }
    separator->move(x, separator->y());
    x += separator->width();
  }
  ui->Label2->move(x, ui->Label2->y());
}

QAction* TMainForm::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void TMainForm::ShowContextMenu(const QPoint& global_position) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("TableMenu"));
  Action("CopySelectedAction")->setEnabled(!ui->vstPageInfo->SelectedRows().empty());
  for (QAction* action : context_actions_) menu.addAction(action);
  ExecMenu(menu, global_position);
}

void TMainForm::ExecMenu(QMenu& menu, const QPoint& global_position) {
  menu.exec(global_position);
}

void TMainForm::CopySelectedRows() {
  ui->vstPageInfo->CopySelectedRows();
}

void TMainForm::SelectAllRows() {
  ui->vstPageInfo->selectAll();
}

void TMainForm::ScanAgain() {
  if (!scanning_ && !last_path_.isEmpty()) ScanFile(last_path_);
}

void TMainForm::FillRecentMenu() {
  QMenu* menu = ui->OpenBtn->menu();
  menu->clear();
  for (const QString& path : recent_files_) {
    // A file gone since is not offered.
    if (!QFileInfo::exists(path)) continue;
    QAction* entry = menu->addAction(QString(path).replace(u'&', QStringLiteral("&&")));
    entry->setEnabled(!scanning_);
    connect(entry, &QAction::triggered, this, [this, path] {
      if (!scanning_) ScanFile(path);
    });
  }
  if (menu->isEmpty()) menu->addAction(tr("No recent files"))->setEnabled(false);
  menu->addSeparator();
  QAction* clear = menu->addAction(tr("Clear recent files"));
  clear->setEnabled(!recent_files_.isEmpty());
  connect(clear, &QAction::triggered, this, [this] {
    recent_files_.clear();
    WriteFileSettings();
  });
}

void TMainForm::NoteFileOpened(const QString& path) {
  last_path_ = path;
  last_directory_ = QFileInfo(path).absolutePath();
  recent_files_.removeAll(path);
  recent_files_.prepend(path);
  while (recent_files_.size() > kRecentFiles) recent_files_.removeLast();
  WriteFileSettings();
  // The file first, so that it shows in a task bar too narrow for the whole caption.
  setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - ") + caption_);
}

QSize TMainForm::MinimumClientSize() const {
  // The tool bar, the options and the progress line, as laid out now (fonts may be wider than
  // designed), with the designed margin on the right.
  int width = ui->Label2->geometry().right() + 1 + ui->ToolBar1->x() + 1;
  width = std::max(width, ui->cbPaint->geometry().right() + 1 + kPanelMargin);
  width = std::max(width, ui->DBProgress->x() + kMinProgressWidth + kStatusGap +
                              ui->lbStatus->width() + kPanelMargin);
  // The table: every column and every row without scrolling.
  const StatisticsTreeView* view = ui->vstPageInfo;
  const int frame = 2 * view->frameWidth();
  width = std::max(width, view->header()->length() + frame);
  const int rows = view->sizeHintForRow(0) * static_cast<int>(kRowCount);
  const int height =
      ui->Panel1->maximumHeight() + view->header()->sizeHint().height() + rows + frame;
  return QSize(width, height);
}

std::unique_ptr<QSettings> TMainForm::OpenSettings() {
  // A file in the user's configuration folder (~/.config/Vorlane/Pagelore.ini here), never
  // beside a database.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("Vorlane"),
                                     QString::fromLatin1(kApplicationTitle));
}

void TMainForm::ReadSettings() {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  const QSize size = settings->value(QStringLiteral("window/size")).toSize();
  if (size.isValid()) resize(size.expandedTo(minimumSize()));
  const QByteArray columns = settings->value(QStringLiteral("table/columns")).toByteArray();
  if (!columns.isEmpty()) ui->vstPageInfo->header()->restoreState(columns);
  ui->cbWinCache->setChecked(
      settings->value(QStringLiteral("options/uncached_reads"), true).toBool());
  ui->cbPaint->setChecked(
      settings->value(QStringLiteral("options/paint_while_reading"), true).toBool());
  last_directory_ = settings->value(QStringLiteral("files/last_folder")).toString();
  recent_files_ = settings->value(QStringLiteral("files/recent")).toStringList();
  while (recent_files_.size() > kRecentFiles) recent_files_.removeLast();
}

void TMainForm::WriteSettings() {
  const std::unique_ptr<QSettings> settings = OpenSettings();
  settings->setValue(QStringLiteral("window/size"), size());
  settings->setValue(QStringLiteral("table/columns"), ui->vstPageInfo->header()->saveState());
  settings->setValue(QStringLiteral("options/uncached_reads"), ui->cbWinCache->isChecked());
  settings->setValue(QStringLiteral("options/paint_while_reading"), ui->cbPaint->isChecked());
  WriteFileSettings(*settings);
}

void TMainForm::WriteFileSettings() {
  WriteFileSettings(*OpenSettings());
}

void TMainForm::WriteFileSettings(QSettings& settings) {
  settings.setValue(QStringLiteral("files/last_folder"), last_directory_);
  settings.setValue(QStringLiteral("files/recent"), recent_files_);
}

TMainForm::~TMainForm() {
  // It reads the census and the rows, which go before the window's children do.
  delete map_view_;
  delete database_view_;
  delete tables_view_;
}

StatisticsTreeView* TMainForm::view() const {
  return ui->vstPageInfo;
}

PageMapView* TMainForm::page_map_view() const {
  return map_view_;
}

DatabaseView* TMainForm::database_view() const {
  return database_view_;
}

void TMainForm::ReadCommandLine(const QStringList& arguments) {
  if (arguments.isEmpty()) return;
  if (arguments.size() == 1) {
    const QFileInfo file(arguments.front());
    if (file.exists() && !file.isDir()) {
      // Scanned once the window is up, as if opened from it ("Open with" of a file manager).
      const QString path = file.absoluteFilePath();
      QMetaObject::invokeMethod(
          this,
          [this, path] {
            if (!scanning_) ScanFile(path);
          },
          Qt::QueuedConnection);
      return;
    }
  }
  ShowMessage(MessageKind::kPlain, QString::fromLatin1(kUsageBoxText));
}

void TMainForm::OpenBtnClick() {
  if (scanning_) return;
  const QString path = ChooseDatabaseFile();
  if (!path.isEmpty()) ScanFile(path);
}

void TMainForm::CancelBtnClick() {
  cancel_requested_ = true;
}

void TMainForm::CopyBtnClick() {
  ui->vstPageInfo->CopyWholeTable();
}

void TMainForm::HelpBtnClick() {
  // Beside the program in the build tree and on Windows; in the shared data folder, relative to
  // the program's own, once installed on Unix.
  const QDir own(QCoreApplication::applicationDirPath());
  QString page = own.filePath(QStringLiteral("pagelore.html"));
#ifdef PAGELORE_HELP_INSTALL_DIR
  const QString installed =
      QDir::cleanPath(own.filePath(QStringLiteral(PAGELORE_HELP_INSTALL_DIR "/pagelore.html")));
  if (!QFileInfo::exists(page) && QFileInfo::exists(installed)) page = installed;
#endif
  if (!QFileInfo::exists(page)) {
    ShowMessage(MessageKind::kInformation, tr("The help page is missing: %1").arg(page));
  } else if (!OpenUrl(QUrl::fromLocalFile(page))) {
    ShowMessage(MessageKind::kInformation,
                tr("No program to show web pages was found. The help page is %1").arg(page));
  }
}

void TMainForm::MapBtnClick() {
  if (map_view_ == nullptr) {
    map_view_ = new PageMapView(this);
    map_view_->setWindowFlag(Qt::Window);
    map_view_->setObjectName(QStringLiteral("MapForm"));
    map_view_->setWindowIcon(windowIcon());
    map_view_->SetMap(map_path_.isEmpty() ? nullptr : &census_.page_map(), &table_,
                      [this] { return map_page_size_; });
    map_view_->SetHighlightedRow(highlighted_row_);
    connect(map_view_, &PageMapView::HighlightedRowPicked, this,
            [this](std::optional<size_t> row) { highlighted_row_ = row; });
  }
  map_view_->setWindowTitle(map_path_.isEmpty() ? tr("Page map")
                                                : tr("Page map - %1").arg(map_path_));
  map_view_->show();
  map_view_->raise();
  map_view_->activateWindow();
  map_view_->Refresh();
}

void TMainForm::DatabaseBtnClick() {
  if (database_view_ == nullptr) {
    database_view_ = new DatabaseView(this);
    database_view_->setWindowFlag(Qt::Window);
    database_view_->setWindowIcon(windowIcon());
    ShowHeader();
  }
  database_view_->show();
  database_view_->raise();
  database_view_->activateWindow();
}

void TMainForm::ShowHeader() {
  if (database_view_ == nullptr) return;
  if (header_path_.isEmpty()) {
    database_view_->Clear();
  } else {
    database_view_->SetHeader(header_path_, header_, header_error_);
  }
}

void TMainForm::ShowDamagedPages() {
  if (damage_dialog_ == nullptr) {
    damage_dialog_ = new DamagedPagesDialog(this);
    damage_dialog_->setWindowIcon(windowIcon());
  }
  damage_dialog_->SetDamage(damage_);
  damage_dialog_->show();
  MapBtnClick();
  map_view_->SetMarkedPages(MapPlaces(census_, DamagedPageNumbers(damage_)));
  damage_dialog_->raise();
  damage_dialog_->activateWindow();
}

TablesView* TMainForm::tables_view() const {
  return tables_view_;
}

void TMainForm::TablesBtnClick() {
  if (tables_view_ == nullptr) {
    tables_view_ = new TablesView(this);
    tables_view_->setWindowFlag(Qt::Window);
    tables_view_->setObjectName(QStringLiteral("TablesForm"));
    tables_view_->setWindowIcon(windowIcon());
    connect(tables_view_, &TablesView::Closed, this, &TMainForm::CancelTablesRead);
    // A table, an index or the unowned pages picked there are marked on the page map.
    connect(tables_view_, &TablesView::PagesPicked, this,
            [this](const std::vector<uint32_t>& pages) {
              // Database pages, placed as the map counts (a multi-file database's later files
              // begin with header pages of their own).
              if (map_view_ != nullptr) map_view_->SetMarkedPages(MapPlaces(census_, pages));
            });
  }
  tables_view_->show();
  tables_view_->raise();
  tables_view_->activateWindow();
  if (tables_ == nullptr && tables_read_ == nullptr) RefreshTables();
}

void TMainForm::RefreshTables() {
  CancelTablesRead();
  tables_.reset();
  if (tables_view_ == nullptr || tables_view_->isHidden()) return;
  if (scanning_) {
    tables_view_->SetTables(nullptr, scanning_path_, tr("Shown when this scan ends."));
    return;
  }
  if (map_path_.isEmpty()) {
    tables_view_->SetTables(nullptr, map_path_, tr("No database scanned yet."));
    return;
  }
  // The analysis reads the file once more, in order, when the window asks for it: in steps
  // from the event loop, as the scan does, since a large file takes minutes.
  tables_view_->setWindowTitle(tr("Tables - %1").arg(map_path_));
  auto read = std::make_unique<TablesRead>();
  read->tables->KeepOwners(true);
  if (!read->pass.Open(NativePath(map_path_), ui->cbWinCache->isChecked())) {
    tables_view_->SetTables(
        nullptr, map_path_,
        tr("The tables could not be read: %1").arg(FromNative(read->pass.error())));
    return;
  }
  tables_view_->SetTables(nullptr, map_path_, tr("Reading... 0 % (closing this window stops it)"));
  tables_read_ = std::move(read);
  if (tables_timer_ == nullptr) {
    tables_timer_ = new QTimer(this);
    tables_timer_->setInterval(0);
    connect(tables_timer_, &QTimer::timeout, this, &TMainForm::StepTablesRead);
  }
  tables_timer_->start();
}

void TMainForm::StepTablesRead() {
  TablesRead* read = tables_read_.get();
  if (read == nullptr || tables_view_ == nullptr || tables_view_->isHidden()) {
    CancelTablesRead();
    return;
  }
  if (read->joining) {
    // The joins run in one go; the status said so at the step before.
    const std::unique_ptr<TablesRead> done = std::move(tables_read_);
    tables_timer_->stop();
    if (!done->pass.Finish()) {
      tables_view_->SetTables(
          nullptr, map_path_,
          tr("The tables could not be read: %1").arg(FromNative(done->pass.error())));
      return;
    }
    tables_ = std::move(done->tables);
    records_ = std::move(done->records);
    ShowTables(tr("Tables - %1").arg(map_path_), true);
    return;
  }
  // Pages for about a frame, then the window's turn.
  QElapsedTimer clock;
  clock.start();
  bool more = true;
  while (more && !clock.hasExpired(kFrameIntervalMs)) {
    more = read->pass.Step(read->pass.progress_step());
  }
  const uint32_t count = read->pass.page_count();
  if (more) {
    tables_view_->SetStatus(
        tr("Reading... %1 % (closing this window stops it)")
            .arg(count ? 100 * static_cast<uint64_t>(read->pass.pages_read()) / count : 0));
    return;
  }
  if (!read->pass.error().empty()) {
    tables_view_->SetTables(
        nullptr, map_path_,
        tr("The tables could not be read: %1").arg(FromNative(read->pass.error())));
    CancelTablesRead();
    return;
  }
  read->joining = true;
  tables_view_->SetStatus(tr("Reading... 100 %, putting the figures together"));
}

void TMainForm::CancelTablesRead() {
  if (tables_timer_ != nullptr) tables_timer_->stop();
  tables_read_.reset();
}

void TMainForm::ShowTables(const QString& title, bool whole_file) {
  tables_view_->setWindowTitle(title);
  tables_view_->SetTables(tables_.get(), map_path_);
  // A rebuild's size means something only for the whole file.
  if (records_ != nullptr && whole_file) {
    tables_view_->SetRestoreEstimate(EstimateRestore(*tables_, *records_));
  }
}

void TMainForm::ShowTablesSoFar() {
  constexpr qint64 kTallyIntervalMs = 250;
  if (tally_ == nullptr || tables_view_ == nullptr || !tables_view_->isVisible()) return;
  if (tally_clock_.isValid() && !tally_clock_.hasExpired(kTallyIntervalMs)) return;
  tally_clock_.start();
  tables_view_->ShowTally(*tally_, scanning_path_);
}

void TMainForm::RefreshMap() {
  if (map_view_ != nullptr) map_view_->Refresh();
}

void TMainForm::HighlightRowOf(const QModelIndex& index) {
  const int row = StatisticsModel::TableRow(index);
  if (row < 0) return;
  highlighted_row_ = row == 0 ? std::nullopt : std::optional<size_t>(row);
  if (map_view_ != nullptr) map_view_->SetHighlightedRow(highlighted_row_);
}

void TMainForm::Label2Click() {
  const QUrl site(QStringLiteral("https://") + QLatin1String(kMakerWebAddress));
  if (!OpenUrl(site)) {
    ShowMessage(
        MessageKind::kInformation,
        tr("No program to show web pages was found. The maker's site is %1").arg(site.toString()));
  }
}

void TMainForm::ScanFile(const QString& path) {
  ui->Label1->setText(path);
  NoteFileOpened(path);
  cancel_requested_ = false;
  scanning_path_ = path;
  CancelTablesRead();  // of the file shown until now
  ClearFileState();
  // With the Tables window open, the analysis reads the pages in the scan's own pass.
  tables_.reset();
  if (tables_view_ != nullptr && tables_view_->isVisible()) {
    tables_ = std::make_unique<TableCensus>();
    tables_->KeepOwners(true);
    records_ = std::make_unique<RecordSizes>();
    census_.AddConsumer(tables_.get());
    census_.AddConsumer(records_.get());
    tables_view_->setWindowTitle(tr("Tables - %1").arg(path));
    tables_view_->SetTables(nullptr, path, tr("Reading..."));
    if (PaintWhileReading()) {
      tally_ = std::make_unique<TableTally>();
      census_.AddConsumer(tally_.get());
      tally_clock_.invalidate();
    }
  }
  SetScanning(true);
  const std::string file_name = NativePath(path);
  scan_report_ = ReportRunning(file_name, table_, map_page_size_);
  header_path_ = path;
  header_.reset();
  header_error_.clear();
  const ScanStatus status = ScanDatabase(path);
  scan_report_ = ReportScan(census_, table_);
  // The pages checked so far of a scan that stopped; nothing of a file never counted.
  if (status != ScanStatus::kComplete) {
    damage_ = census_.pages_read() > 0 ? SummarizeDamage(checks_, false) : DamageSummary{};
  }
  scan_report_->damage = damage_;
  show_damage_->setEnabled(damage_.total > 0);
  if (damage_dialog_ != nullptr) damage_dialog_->SetDamage(damage_);
  if (map_view_ != nullptr) {
    map_view_->SetMarkedPages(damage_dialog_ != nullptr && damage_dialog_->isVisible()
                                  ? MapPlaces(census_, DamagedPageNumbers(damage_))
                                  : std::vector<uint32_t>{});
  }
  update_depth_ = 0;
  ReleaseView();
  ui->DBProgress->setValue(progress_position_);
  frame_clock_.invalidate();
  RefreshMap();
  SetScanning(false);
  ShowScanEnd();
  if (tally_ != nullptr) {
    census_.RemoveConsumer(tally_.get());
    tally_.reset();
  }
  if (tables_ != nullptr) {
    census_.RemoveConsumer(tables_.get());
    census_.RemoveConsumer(records_.get());
    if (tables_view_ == nullptr) {
      tables_.reset();
    } else if (status == ScanStatus::kComplete) {
      ShowTables(tr("Tables - %1").arg(map_path_), true);
    } else if (census_.header_read() && census_.pages_read() > 0) {
      // What the pages read so far say; the title tells it is part of the file.
      ShowTables(tr("Tables - %1 (the scan stopped after %2 of %3 pages)")
                     .arg(map_path_)
                     .arg(census_.pages_read())
                     .arg(census_.page_count()),
                 false);
    } else {
      tables_.reset();
      tables_view_->SetTables(nullptr, scanning_path_, tr("No pages were read."));
    }
  } else if (tables_view_ != nullptr && tables_view_->isVisible()) {
    // Opened during the scan: read once the scan is over.
    RefreshTables();
  }
  if (status == ScanStatus::kOpenFailed) {
    ShowMessage(MessageKind::kApplicationError,
                FromNative(WithFullStop(ScanErrorText(census_.error()))));
  }
}

ScanStatus TMainForm::ScanDatabase(const QString& file_name) {
  Census::Options options;
  options.uncached_reads = ui->cbWinCache->isChecked();
  census_.SetRows(table_.Rows());
  ScanStatus status = census_.Open(NativePath(file_name), options);
  // The Database window shows the header page the scan has just read while the scan runs.
  if (census_.status() == ScanStatus::kOpenFailed &&
      census_.error().what == ScanError::What::kOpen) {
    header_error_ = FromNative(WithFullStop(ScanErrorText(census_.error())));
  } else if (!census_.header_read()) {
    header_error_ =
        FromNative(WithFullStop(ScanFailedMessage(census_.path(), census_.error().reason)));
  } else if (census_.header_page().empty()) {
    header_error_ = tr("The file is empty.");
  } else {
    header_ = DecodeHeader(census_.header_page().data(), census_.header_page().size());
  }
  ShowHeader();
  // Whatever went wrong is shown with the database closed: a box left open never holds it.
  if (!census_.header_read()) {
    // Not opened (its box comes once the window is idle again), or the header unreadable.
    if (status == ScanStatus::kReadFailed) ShowError(ScanErrorText(census_.error()));
    return status;
  }
  const OdsLayout ods = census_.layout();
  SetSizeLine(SizeLine(ods.page_size, census_.file_size(), ui->vstPageInfo->decimal_separator()));
  // Neither a refused page size nor a file that is no database has a format to show.
  if (census_.error().what == ScanError::What::kPageSize ||
      census_.error().what == ScanError::What::kNotDatabase) {
    ShowError(ScanErrorText(census_.error()));
    return status;
  }
  SetFormatLine(FormatLine(ods, census_.place()));
  if (status == ScanStatus::kRejected) ShowError(ScanErrorText(census_.error()));
  if (status != ScanStatus::kReading) return status;

  SetProgressMax(census_.page_count());
  ResetRowCounters();
  RepaintNow();
  ProcessMessages();
  BeginUpdate();
  // Ticks at page 0 and every progress step after it: the counts and the map are brought up to
  // date, the bar moved, Cancel looked at, and at a frame the window served.
  uint32_t request = 1;
  while (status == ScanStatus::kReading) {
    const uint32_t before = census_.pages_read();
    status = census_.Step(request);
    // A step short of its pages ended the file or failed: no tick there.
    if (census_.pages_read() - before < request) break;
    request = census_.progress_step();
    table_.TakeCounts(census_);
    SetProgressPosition(census_.pages_read() - 1);
    if (cancel_requested_) {
      census_.Cancel();
      table_.TakeCounts(census_);
      EndUpdate();
      return census_.status();  // no end report
    }
    const bool paint = PaintWhileReading();
    if (paint && frame_due_) ShowTablesSoFar();
    if (paint) EndUpdate();
    ProcessMessages();
    if (paint) BeginUpdate();
  }
  table_.TakeCounts(census_);
  EndUpdate();
  if (status == ScanStatus::kReadFailed) {
    ShowError(ScanErrorText(census_.error()));
    return status;
  }
  RepaintNow();
  // A finished scan shows a full bar, not the place of its last tick.
  progress_position_ = ui->DBProgress->maximum();
  damage_ = SummarizeDamage(checks_, true);
  if (census_.unknown_pages() > 0) {
    const std::string pages = DamagedPagesLine(damage_);
    ShowError(CorruptionReport() + (pages.empty() ? "" : "\r\n" + pages));
  }
  return status;
}

void TMainForm::SetScanning(bool scanning) {
  scanning_ = scanning;
  Action("OpenAction")->setEnabled(!scanning);
  Action("CancelAction")->setEnabled(scanning);
  Action("ScanAgainAction")->setEnabled(!scanning);
  ui->cbWinCache->setEnabled(!scanning);
  ui->cbPaint->setEnabled(!scanning);
}

void TMainForm::SetProgressMax(uint32_t maximum) {
  scan_pages_ = maximum;
  // A maximum of 0 would turn the bar into a busy indicator that never stops.
  ui->DBProgress->setMaximum(std::max<int>(1, static_cast<int>(maximum)));
  progress_position_ = 0;
  ui->DBProgress->setValue(0);
  frame_due_ = true;
}

void TMainForm::SetProgressPosition(uint32_t position) {
  progress_position_ = static_cast<int>(position);
  frame_due_ = !frame_clock_.isValid() || frame_clock_.hasExpired(kFrameIntervalMs);
  if (frame_due_) {
    ui->DBProgress->setValue(progress_position_);
    ShowScanProgress();
  }
}

void TMainForm::ProcessMessages() {
  // Between frames a tick costs a clock reading, not a trip through the event loop.
  if (scanning_ && !frame_due_) return;
  frame_clock_.start();
  QCoreApplication::processEvents();
}

void TMainForm::ShowError(const std::string& text) {
  // The box keeps the window from painting: show the table as it stands behind it.
  if (update_depth_ == 0) ReleaseView();
  ShowMessage(MessageKind::kError, FromNative(text));
}

void TMainForm::BeginUpdate() {
  if (update_depth_++ == 0 && !view_held_) {
    ui->vstPageInfo->BeginUpdate();
    view_held_ = true;
  }
}

void TMainForm::EndUpdate() {
  if (update_depth_ == 0) return;
  // Repainted only when this tick lets events through, or the scan is over.
  if (--update_depth_ == 0 && (!scanning_ || frame_due_)) ReleaseView();
}

void TMainForm::ResetRowCounters() {
  table_.TakeCounts(census_);
  NoteCountingStarted();
}

void TMainForm::ClearFileState() {
  table_.ResetRowCounters();
  map_path_.clear();
  map_page_size_ = 0;
  scan_pages_ = 0;
  scan_report_.reset();
  ui->lbPageSize->clear();
  ui->lbPageSize->setVisible(false);
  ui->lbFormat->setText(QStringLiteral("Database Format: "));
  ui->lbFormat->adjustSize();
  ui->DBProgress->setMaximum(1);
  ui->DBProgress->setValue(0);
  progress_position_ = 0;
  SetStatusText({});
  scan_clock_.start();
  if (map_view_ != nullptr) {
    map_view_->SetMap(nullptr, &table_, [this] { return map_page_size_; });
    map_view_->setWindowTitle(tr("Page map"));
  }
  ui->vstPageInfo->statistics_model()->RowsChanged();
  ui->vstPageInfo->RepaintNow();
}

void TMainForm::NoteCountingStarted() {
  // The census has just laid out the map for this file, its header read and accepted.
  map_path_ = scanning_path_;
  map_page_size_ = census_.page_size();
  scan_report_ = ReportScan(census_, table_);  // running, with the header and page count
  if (map_view_ != nullptr) {
    map_view_->SetMap(&census_.page_map(), &table_, [this] { return map_page_size_; });
    map_view_->Reset();
    map_view_->setWindowTitle(tr("Page map - %1").arg(map_path_));
  }
}

char TMainForm::GroupSeparator() const {
  return ui->vstPageInfo->decimal_separator() == ',' ? '.' : ',';
}

void TMainForm::SetStatusText(const QString& text) {
  ui->lbStatus->setToolTip(text);
  const QFontMetrics metrics(ui->lbStatus->font());
  ui->lbStatus->setText(metrics.elidedText(text, Qt::ElideRight, ui->lbStatus->width()));
}

void TMainForm::ShowScanProgress() {
  const int maximum = ui->DBProgress->maximum();
  if (scan_pages_ == 0 || maximum <= 0) return;
  const double done = static_cast<double>(progress_position_) / maximum;
  QString text = tr("%1 %").arg(static_cast<int>(done * 100));
  // Guessed only once the reads have settled: the first moments say little about the rest.
  constexpr qint64 kSettledMs = 500;
  const qint64 elapsed = scan_clock_.isValid() ? scan_clock_.elapsed() : 0;
  if (elapsed >= kSettledMs && done > 0) {
    const qint64 left_ms = static_cast<qint64>(elapsed * (1 - done) / done);
    text += tr(", %1 left").arg(DurationText(left_ms));
  }
  SetStatusText(text);
}

void TMainForm::ShowScanEnd() {
  if (!scan_report_) return SetStatusText({});
  const std::string partial = ScanStatusText(*scan_report_, GroupSeparator());
  if (!partial.empty()) return SetStatusText(FromNative(partial));
  // Complete: how long it took and how fast the file was read.
  const qint64 elapsed_ms = std::max<qint64>(1, scan_clock_.isValid() ? scan_clock_.elapsed() : 1);
  const double megabytes =
      static_cast<double>(table_.TotalRow().Count) * map_page_size_ / (1024.0 * 1024.0);
  SetStatusText(tr("Done in %1, %2 MB/s")
                    .arg(DurationText(elapsed_ms))
                    .arg(QLocale().toString(megabytes * 1000 / elapsed_ms, 'f', 0)));
}

void TMainForm::RepaintNow() {
  if (update_depth_ == 0) ReleaseView();
  ui->vstPageInfo->RepaintNow();
  RefreshMap();
}

void TMainForm::ReleaseView() {
  if (!view_held_) return;
  view_held_ = false;
  ui->vstPageInfo->EndUpdate();
  // The map fills in at the same frames as the table.
  RefreshMap();
}

bool TMainForm::PaintWhileReading() {
  return ui->cbPaint->isChecked();
}

void TMainForm::SetSizeLine(const std::string& line) {
  ui->lbPageSize->setText(FromNative(line));
  ui->lbPageSize->setVisible(true);
}

void TMainForm::SetFormatLine(const std::string& line) {
  ui->lbFormat->setText(FromNative(line));
  ui->lbFormat->adjustSize();
}

void TMainForm::ShowMessage(MessageKind kind, const QString& text) {
  const bool error = kind == MessageKind::kError;
  const QMessageBox::Icon icon = kind == MessageKind::kPlain         ? QMessageBox::NoIcon
                                 : kind == MessageKind::kInformation ? QMessageBox::Information
                                                                     : QMessageBox::Critical;
  QMessageBox box(icon, error ? QStringLiteral("Error") : QString::fromLatin1(kApplicationTitle),
                  text, QMessageBox::Ok, this);
  box.exec();
}

QString TMainForm::ChooseDatabaseFile() {
  // Starts where a file was opened last, in this run or before, else in the current directory.
  QFileDialog OpenDialog1(this);
  OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1.setFileMode(QFileDialog::ExistingFile);
  OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1.setNameFilters(
      {QStringLiteral("InterBase/Firebird databases (*.gdb *.fdb *.ib)"), tr("All files (*)")});
  OpenDialog1.setDefaultSuffix(QStringLiteral("fdb"));
  OpenDialog1.setDirectory(last_directory_.isEmpty() ? QDir::currentPath() : last_directory_);
  if (OpenDialog1.exec() != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty()) return {};
  return OpenDialog1.selectedFiles().front();
}

bool TMainForm::OpenUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->Label2 &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // Taking the press makes the release come here too; a release outside is no click.
    if (event->type() == QEvent::MouseButtonRelease &&
        ui->Label2->rect().contains(mouse->position().toPoint())) {
      Label2Click();
    }
    return true;
  }
  if (watched == ui->Panel1 && event->type() == QEvent::Resize) LayOutPanel1();
  return QWidget::eventFilter(watched, event);
}

void TMainForm::LayOutPanel1() {
  const int width = ui->Panel1->width();
  for (const Anchor& a : anchors_) {
    QRect r = a.widget->geometry();
    if (a.moves) {
      r.moveRight(width - a.right_margin - 1);
    } else {
      r.setWidth(std::max(0, width - a.right_margin - r.x()));
    }
    a.widget->setGeometry(r);
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Nobody is left to see the rest of the scan: stop it at its next tick.
  cancel_requested_ = true;
  WriteSettings();
  if (map_view_ != nullptr) map_view_->close();
  if (database_view_ != nullptr) database_view_->close();
  if (tables_view_ != nullptr) tables_view_->close();
  QWidget::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!scanning_ && !DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (scanning_ || path.isEmpty()) return;
  event->acceptProposedAction();
  // Scanned once the drop has finished, so the program the file came from is not kept waiting.
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        if (!scanning_) ScanFile(path);
      },
      Qt::QueuedConnection);
}

}  // namespace pagelore
