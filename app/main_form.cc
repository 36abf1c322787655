#include "app/main_form.h"

#include <QAction>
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
#include <QIcon>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <initializer_list>

#include "app/messages.h"
#include "census/page_file.h"
#include "ui_main_form.h"
#include "view/page_map_view.h"
#include "view/statistics_model.h"
#include "view/statistics_view.h"

namespace pagelore {

namespace {

// The width of the client area the layout was designed for, pixels.
constexpr int kDesignedClientWidth = 460;
// The maker's mark on the tool bar: bold blue, this many pixels high.
constexpr int kMakerLabelPixels = 24;
const QColor kMakerLabelColor(0, 0, 255);
const QStringList kFormFontFamilies = {QStringLiteral("Tahoma"),
                                       QStringLiteral("DejaVu Sans Condensed")};
// Tool bar pictures, pixels.
constexpr int kPictureSize = 24;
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
  ui->OpenBtn->setIcon(ToolPicture(QStringLiteral("open")));
  ui->CancelBtn->setIcon(ToolPicture(QStringLiteral("cancel")));
  ui->CopyBtn->setIcon(ToolPicture(QStringLiteral("copy")));
  ui->HelpBtn->setIcon(ToolPicture(QStringLiteral("help")));
  ui->MapBtn->setIcon(ToolPicture(QStringLiteral("map")));
  ui->OpenBtn->setShortcut(QKeySequence::Open);
  ui->CancelBtn->setShortcut(Qt::Key_Escape);
  ui->HelpBtn->setShortcut(QKeySequence::HelpContents);

  connect(ui->OpenBtn, &QToolButton::clicked, this, &TMainForm::OpenBtnClick);
  connect(ui->CancelBtn, &QToolButton::clicked, this, &TMainForm::CancelBtnClick);
  connect(ui->CopyBtn, &QToolButton::clicked, this, &TMainForm::CopyBtnClick);
  connect(ui->HelpBtn, &QToolButton::clicked, this, &TMainForm::HelpBtnClick);
  connect(ui->MapBtn, &QToolButton::clicked, this, &TMainForm::MapBtnClick);
  ui->Label2->installEventFilter(this);

  for (QWidget* w :
       {static_cast<QWidget*>(ui->ToolBar1), static_cast<QWidget*>(ui->Label1),
        static_cast<QWidget*>(ui->DBProgress), static_cast<QWidget*>(ui->lbPageSize)}) {
    anchors_.push_back({w, kDesignedClientWidth - w->geometry().right() - 1});
  }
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

  ui->vstPageInfo->BuildStatisticsTree(&table_, [this] { return census_.page_size(); });
  ui->vstPageInfo->SetScanReportSource([this] { return scan_report_; });

  auto* show_map = new QAction(ui->MapBtn->toolTip(), ui->vstPageInfo);
  show_map->setObjectName(QStringLiteral("ShowMapAction"));
  show_map->setIcon(ui->MapBtn->icon());
  connect(show_map, &QAction::triggered, this, &TMainForm::MapBtnClick);
  ui->vstPageInfo->addAction(show_map);
  ui->vstPageInfo->setContextMenuPolicy(Qt::ActionsContextMenu);
  // By mouse or by the arrow keys.
  connect(ui->vstPageInfo, &QAbstractItemView::clicked, this, &TMainForm::HighlightRowOf);
  connect(ui->vstPageInfo->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMainForm::HighlightRowOf);
}

TMainForm::~TMainForm() {
  // It reads the census and the rows, which go before the window's children do.
  delete map_view_;
}

StatisticsTreeView* TMainForm::view() const {
  return ui->vstPageInfo;
}

PageMapView* TMainForm::page_map_view() const {
  return map_view_;
}

void TMainForm::ReadCommandLine(int argument_count) {
  if (argument_count != 0 && argument_count != 2) {
    ShowMessage(MessageKind::kPlain, QString::fromLatin1(kUsageBoxText));
  }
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
  OpenUrl(QUrl::fromLocalFile(page));
}

void TMainForm::MapBtnClick() {
  if (map_view_ == nullptr) {
    map_view_ = new PageMapView(this);
    map_view_->setWindowFlag(Qt::Window);
    map_view_->setObjectName(QStringLiteral("MapForm"));
    map_view_->setWindowIcon(windowIcon());
    map_view_->SetMap(&census_.page_map(), &table_, [this] { return map_page_size_; });
    map_view_->SetHighlightedRow(highlighted_row_);
  }
  map_view_->setWindowTitle(map_path_.isEmpty() ? tr("Page map")
                                                : tr("Page map - %1").arg(map_path_));
  map_view_->show();
  map_view_->raise();
  map_view_->activateWindow();
  map_view_->Refresh();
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
  OpenUrl(QUrl(QStringLiteral("https://") + QLatin1String(kMakerWebAddress)));
}

void TMainForm::ScanFile(const QString& path) {
  ui->Label1->setText(path);
  last_directory_ = QFileInfo(path).absolutePath();
  cancel_requested_ = false;
  scanning_path_ = path;
  SetScanning(true);
  const std::string file_name = NativePath(path);
  scan_report_ = ReportRunning(file_name, table_, census_.page_size());
  std::string error;
  try {
    const ScanResult result = ScanDatabase(path);
    scan_report_ = ReportScan(file_name, result, census_, table_);
  } catch (const OpenError& e) {
    error = e.what();
  } catch (const std::exception& e) {
    // Out of memory for the free-page map of a huge file, say.
    error = ScanFailedMessage(file_name, e.what());
  }
  if (!error.empty()) scan_report_ = ReportUnopened(file_name, error, table_, census_.page_size());
  update_depth_ = 0;
  ReleaseView();
  ui->DBProgress->setValue(progress_position_);
  frame_clock_.invalidate();
  RefreshMap();
  SetScanning(false);
  if (!error.empty()) {
    ShowMessage(MessageKind::kApplicationError, FromNative(WithFullStop(error)));
  }
}

ScanResult TMainForm::ScanDatabase(const QString& file_name) {
  census_.set_decimal_separator(ui->vstPageInfo->decimal_separator());
  Census::Options options;
  options.uncached_reads = ui->cbWinCache->isChecked();
  const ScanResult result = census_.ScanDatabase(NativePath(file_name), options, *this);
  // A finished scan shows a full bar, not the place of its last tick.
  if (result.status == ScanStatus::kComplete) progress_position_ = ui->DBProgress->maximum();
  return result;
}

void TMainForm::SetScanning(bool scanning) {
  scanning_ = scanning;
  ui->OpenBtn->setEnabled(!scanning);
  ui->CancelBtn->setEnabled(scanning);
  ui->cbWinCache->setEnabled(!scanning);
  ui->cbPaint->setEnabled(!scanning);
}

void TMainForm::SetProgressMax(uint32_t maximum) {
  // A maximum of 0 would turn the bar into a busy indicator that never stops.
  ui->DBProgress->setMaximum(std::max<int>(1, static_cast<int>(maximum)));
  progress_position_ = 0;
  ui->DBProgress->setValue(0);
  frame_due_ = true;
}

void TMainForm::SetProgressPosition(uint32_t position) {
  progress_position_ = static_cast<int>(position);
  frame_due_ = !frame_clock_.isValid() || frame_clock_.hasExpired(kFrameIntervalMs);
  if (frame_due_) ui->DBProgress->setValue(progress_position_);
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
  table_.ResetRowCounters();
  // The census has just laid out the map for this file, its header read and accepted.
  map_path_ = scanning_path_;
  map_page_size_ = census_.page_size();
  if (map_view_ != nullptr) {
    map_view_->Reset();
    map_view_->setWindowTitle(tr("Page map - %1").arg(map_path_));
  }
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
  QMessageBox box(kind == MessageKind::kPlain ? QMessageBox::NoIcon : QMessageBox::Critical,
                  error ? QStringLiteral("Error") : QString::fromLatin1(kApplicationTitle), text,
                  QMessageBox::Ok, this);
  box.exec();
}

QString TMainForm::ChooseDatabaseFile() {
  // Starts where this run last opened a file, else in the current directory: nothing is
  // remembered from one run to the next.
  QFileDialog OpenDialog1(this);
  OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1.setFileMode(QFileDialog::ExistingFile);
  OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1.setNameFilter(QStringLiteral("InterBase/Firebird databases (*.gdb *.fdb *.ib)"));
  OpenDialog1.setDefaultSuffix(QStringLiteral("fdb"));
  OpenDialog1.setDirectory(last_directory_.isEmpty() ? QDir::currentPath() : last_directory_);
  if (OpenDialog1.exec() != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty()) return {};
  return OpenDialog1.selectedFiles().front();
}

void TMainForm::OpenUrl(const QUrl& url) {
  QDesktopServices::openUrl(url);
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
    r.setWidth(std::max(0, width - a.right_margin - r.x()));
    a.widget->setGeometry(r);
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Nobody is left to see the rest of the scan: stop it at its next tick.
  cancel_requested_ = true;
  if (map_view_ != nullptr) map_view_->close();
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
