// The main window on the offscreen platform: its layout, its commands and the scan inside it.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "census/page_file.h"
#include "stats/page_map_style.h"
#include "tests/fixtures/database_builder.h"
#include "view/damaged_pages_dialog.h"
#include "view/database_view.h"
#include "view/page_map_view.h"
#include "view/statistics_model.h"
#include "view/statistics_view.h"
#include "view/tables_view.h"

namespace pagelore {
namespace {

using testing::DatabaseBuilder;
using testing::TempDir;

// The window with its dialog, message boxes and desktop replaced, and a hook into the scan's
// ticks where a user would click.
class TestForm : public TMainForm {
 public:
  using TMainForm::MessageKind;
  struct Message {
    MessageKind kind;
    QString text;
    bool open_enabled;  // the state of Open while the box is up
  };

  QString chosen;  // what the file dialog returns
  std::vector<Message> messages;
  std::vector<QUrl> urls;
  bool desktop_opens_urls = true;
  int ticks = 0;
  // Called with the tick number (1 for page 0) while the scan lets messages through.
  std::function<void(int)> at_tick;
  // What the context menu offered last, and the entry to pick from it (by text, no "&").
  QStringList menu_offered;
  std::vector<bool> menu_enabled;
  QString menu_pick;

  template <typename T>
  T* Get(const char* name) {
    T* widget = findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget %s", name);
    return widget;
  }
  size_t Row(int32_t kind) const {
    for (size_t i = 0; i < kRowCount; ++i) {
      if (table().row(i).Kind == kind) return i;
    }
    qFatal("no row of kind %d", kind);
  }
  int32_t Count(int32_t kind) const {
    for (size_t i = 0; i < kRowCount; ++i) {
      if (table().row(i).Kind == kind) return table().row(i).Count;
    }
    return -1;
  }

  void SetProgressPosition(uint32_t position) override {
    TMainForm::SetProgressPosition(position);
    ++ticks;
  }
  void ProcessMessages() override {
    TMainForm::ProcessMessages();
    if (ticks > 0 && at_tick) at_tick(ticks);
  }

 protected:
  QString ChooseDatabaseFile() override { return chosen; }
  void ShowMessage(MessageKind kind, const QString& text) override {
    messages.push_back({kind, text, Get<QToolButton>("OpenBtn")->isEnabled()});
  }
  void ExecMenu(QMenu& menu, const QPoint&) override {
    menu_offered.clear();
    menu_enabled.clear();
    for (QAction* action : menu.actions()) {
      menu_offered << action->text().remove(u'&');
      menu_enabled.push_back(action->isEnabled());
    }
    for (QAction* action : menu.actions()) {
      if (action->text().remove(u'&') == menu_pick) action->trigger();
    }
  }
  bool OpenUrl(const QUrl& url) override {
    urls.push_back(url);
    return desktop_opens_urls;
  }
};

// 64 pages of 4096 bytes, every kind but the write-ahead log.
DatabaseBuilder SoundDatabase() {
  DatabaseBuilder db(4096, 64);
  db.Type(2, 3).Type(3, 4).Types(4, 19, 5).Type(20, 6).Types(21, 36, 7).Type(37, 8).Type(38, 9);
  db.FreeRange(39, 63);
  return db;
}

// 800 MB of 4096-byte pages, almost all holes; its last page is bad, so a scan that ran to the
// end would report corruption.
DatabaseBuilder LargeDatabase() {
  constexpr uint32_t kPages = 200000;
  DatabaseBuilder db(4096, kPages);
  db.Type(kPages - 1, 200);
  return db;
}

QString Path(const TempDir& dir, const char* name) {
  return QString::fromStdString(dir.File(name));
}

class MainFormTest : public QObject {
  Q_OBJECT

  // Settings go here, never to the user's own file; each test starts without any.
  QTemporaryDir settings_dir_;

 private slots:
  void initTestCase() {
    QVERIFY(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
  }
  void init() { QDir(settings_dir_.path() + QStringLiteral("/Vorlane")).removeRecursively(); }

  void testLayout() {
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Vorlane InterBase/Firebird Pagelore v 1.3"));
    QCOMPARE(form.size(), QSize(460, 453));
    QCOMPARE(form.Get<QWidget>("Panel1")->geometry(), QRect(0, 0, 460, 141));
    QCOMPARE(form.Get<QWidget>("Panel2")->geometry(), QRect(0, 141, 460, 453 - 141));
    QCOMPARE(form.Get<QWidget>("vstPageInfo")->parentWidget(), form.Get<QWidget>("Panel2"));

    struct Case {
      const char* name;
      const char* parent;
      QRect rect;
      const char* text;
      const char* hint;
    };
    // Open is wider by the arrow of its recent files.
    const int a = form.style()->pixelMetric(QStyle::PM_MenuButtonIndicator);
    const Case kCases[] = {
        {"ToolBar1", "Panel1", {1, 1, 458, 34}, nullptr, ""},
        {"OpenBtn", "ToolBar1", {0, 0, 31 + a, 30}, nullptr, "Open and scan database"},
        {"ToolButton2", "ToolBar1", {31 + a, 3, 8, 24}, nullptr, ""},
        {"CancelBtn", "ToolBar1", {39 + a, 0, 31, 30}, nullptr, "Cancel scan"},
        {"ToolButton4", "ToolBar1", {70 + a, 3, 8, 24}, nullptr, ""},
        {"CopyBtn",
         "ToolBar1",
         {78 + a, 0, 31, 30},
         nullptr,
         "Copy database pages info to clipboard"},
        {"ToolButton6", "ToolBar1", {109 + a, 3, 8, 24}, nullptr, ""},
        {"HelpBtn", "ToolBar1", {117 + a, 0, 31, 30}, nullptr, "Help & Info"},
        {"ToolButton1", "ToolBar1", {148 + a, 3, 8, 24}, nullptr, ""},
        {"MapBtn", "ToolBar1", {156 + a, 0, 31, 30}, nullptr, "Show page map"},
        {"DatabaseBtn", "ToolBar1", {195 + a, 0, 31, 30}, nullptr, "Show database header"},
        {"ToolButton3", "ToolBar1", {226 + a, 3, 8, 24}, nullptr, ""},
        {"TablesBtn", "ToolBar1", {234 + a, 0, 31, 30}, nullptr, "Show tables and indexes"},
        {"Label2", "ToolBar1", {273 + a, 0, 133, 30}, "Vorlane", ""},
        {"Label1",
         "Panel1",
         {8, 39, 378, 13},
         "Choose database file to scan by pressing \"Open and scan\" button",
         ""},
        {"cbWinCache",
         "Panel1",
         {8, 55, 181, 17},
         "Do not use Windows file cache",
         "Turn off this option only when you will check small database (less than 1gb)"},
        {"cbPaint",
         "Panel1",
         {195, 55, 181, 17},
         "Paint while reading",
         "Turn off to speed up reading"},
        {"DBProgress", "Panel1", {8, 78, 230, 16}, nullptr, ""},
        {"lbStatus", "Panel1", {244, 78, 208, 16}, "", ""},
        {"lbPageSize", "Panel1", {8, 100, 444, 13}, "", ""},
        {"lbFormat", "Panel1", {8, 119, -1, -1}, "Database Format: ", ""},
    };
    for (const Case& c : kCases) {
      QWidget* w = form.Get<QWidget>(c.name);
      const QByteArray where(c.name);
      QVERIFY2(w->parentWidget() == form.Get<QWidget>(c.parent), where);
      if (c.rect.width() < 0) {
        QCOMPARE(w->pos(), c.rect.topLeft());
      } else if (qobject_cast<QCheckBox*>(w) != nullptr) {
        // Wider only where the system lacks a font as narrow as the designed one.
        QVERIFY2(w->pos() == c.rect.topLeft() || c.rect.x() > 8, where);
        QVERIFY2(w->width() >= c.rect.width() && w->height() == c.rect.height(), where);
      } else {
        QVERIFY2(w->geometry() == c.rect, where);
      }
      QCOMPARE(w->toolTip(), QString::fromUtf8(c.hint));
      if (c.text == nullptr) continue;
      const QString text = qobject_cast<QLabel*>(w) != nullptr
                               ? static_cast<QLabel*>(w)->text()
                               : static_cast<QAbstractButton*>(w)->text();
      QCOMPARE(text, QString::fromUtf8(c.text));
    }
    auto* cbPaint = form.Get<QCheckBox>("cbPaint");
    auto* cbWinCache = form.Get<QCheckBox>("cbWinCache");
    QVERIFY(cbPaint->x() > cbWinCache->geometry().right());

    // The idle state, both options on, the size line hidden until a file is opened.
    QVERIFY(form.Get<QToolButton>("OpenBtn")->isEnabled());
    QVERIFY(!form.Get<QToolButton>("CancelBtn")->isEnabled());
    QVERIFY(form.Get<QToolButton>("CopyBtn")->isEnabled());
    QVERIFY(form.Get<QToolButton>("HelpBtn")->isEnabled());
    QVERIFY(cbWinCache->isChecked() && cbWinCache->isEnabled());
    QVERIFY(cbPaint->isChecked() && cbPaint->isEnabled());
    QVERIFY(!form.Get<QLabel>("lbPageSize")->isVisible());
    QVERIFY(form.Get<QLabel>("lbPageSize")->wordWrap());
    QCOMPARE(form.Get<QProgressBar>("DBProgress")->minimum(), 0);
    QCOMPARE(form.Get<QProgressBar>("DBProgress")->value(), 0);
    for (const char* button :
         {"OpenBtn", "CancelBtn", "CopyBtn", "HelpBtn", "MapBtn", "DatabaseBtn"}) {
      QCOMPARE(form.Get<QToolButton>(button)->iconSize(), QSize(24, 24));
      QVERIFY(!form.Get<QToolButton>(button)->icon().isNull());
    }
    QVERIFY(!form.windowIcon().isNull());

    // The maker's mark: bold, blue, 24 pixels high.
    auto* maker = form.Get<QLabel>("Label2");
    QVERIFY(maker->font().bold());
    QCOMPARE(maker->font().pixelSize(), 24);
    QCOMPARE(maker->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // Anchored components keep their right margin; the others stay put.
    form.resize(560, 453);
    QCOMPARE(form.Get<QWidget>("ToolBar1")->geometry(), QRect(1, 1, 558, 34));
    QCOMPARE(form.Get<QWidget>("Label1")->geometry(), QRect(8, 39, 478, 13));
    QCOMPARE(form.Get<QWidget>("DBProgress")->geometry(), QRect(8, 78, 330, 16));
    QCOMPARE(form.Get<QWidget>("lbStatus")->geometry(), QRect(344, 78, 208, 16));
    QCOMPARE(form.Get<QWidget>("lbPageSize")->geometry(), QRect(8, 100, 544, 13));
    QCOMPARE(cbPaint->geometry().width(),
             cbPaint->sizeHint().width() > 181 ? cbPaint->sizeHint().width() : 181);
    QCOMPARE(form.Get<QWidget>("vstPageInfo")->width(), 560);
  }

  void testFocusOrder() {
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The designed order is cbWinCache, DBProgress, ToolBar1, cbPaint, vstPageInfo; the focus
    // chain holds those of them that take the focus.
    const QStringList kOrder = {"cbWinCache", "cbPaint", "vstPageInfo"};
    for (const char* name : {"DBProgress", "ToolBar1", "Label1", "Label2", "OpenBtn"}) {
      QCOMPARE(form.Get<QWidget>(name)->focusPolicy(), Qt::NoFocus);
    }
    QStringList chain;
    QWidget* w = form.Get<QWidget>("cbWinCache");
    do {
      if (kOrder.contains(w->objectName())) chain << w->objectName();
      w = w->nextInFocusChain();
    } while (w != form.Get<QWidget>("cbWinCache") && chain.size() < kOrder.size());
    QCOMPARE(chain, kOrder);
    // Tab visits only what takes the focus; labels and tool buttons do not.
    form.Get<QWidget>("cbWinCache")->setFocus();
    QTest::keyClick(&form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cbPaint"));
    QTest::keyClick(&form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("vstPageInfo"));
  }

  void testCommandLine() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    // One existing file: scanned once the window is up, named in the title ("Open with").
    {
      TestForm form;
      form.ReadCommandLine({Path(dir, "db.fdb")});
      form.show();
      QTRY_COMPARE(form.Count(pkTotal), 64);
      QVERIFY(form.messages.empty());
      QCOMPARE(form.windowTitle(),
               QStringLiteral("db.fdb - Vorlane InterBase/Firebird Pagelore v 1.3"));
    }
    // Anything else: the usage box, and no scan.
    const QStringList kOthers[] = {
        {Path(dir, "missing.fdb")}, {Path(dir, "")}, {Path(dir, "db.fdb"), "a", "b"}};
    for (const QStringList& arguments : kOthers) {
      TestForm form;
      form.ReadCommandLine(arguments);
      QCOMPARE(form.messages.size(), size_t{1});
      QCOMPARE(form.messages[0].kind, TestForm::MessageKind::kPlain);
      QCOMPARE(form.messages[0].text,
               QStringLiteral("command line parameters: \n\rpagelore dbfilename outputfile"));
      QCoreApplication::processEvents();
      QCOMPARE(form.Count(pkTotal), 0);
    }
    TestForm form;
    form.ReadCommandLine({});
    QVERIFY(form.messages.empty());
    QCOMPARE(form.windowTitle(), QStringLiteral("Vorlane InterBase/Firebird Pagelore v 1.3"));
  }

  void testSettingsRememberedBetweenRuns() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    DatabaseBuilder(1024, 1000).Write(dir.File("thousand.fdb"));
    int pages_width = 0;
    {
      TestForm form;
      form.show();
      form.resize(700, 560);
      form.view()->header()->moveSection(2, 0);  // "%" first
      form.view()->setColumnWidth(kCountColumn, 95);
      pages_width = form.view()->columnWidth(kPagesColumn);
      form.Get<QCheckBox>("cbWinCache")->setChecked(false);
      form.Get<QCheckBox>("cbPaint")->setChecked(false);
      for (const char* name : {"db.fdb", "thousand.fdb", "db.fdb"}) {
        form.chosen = Path(dir, name);
        form.Get<QToolButton>("OpenBtn")->click();
      }
      form.close();
    }
    // In the temporary settings folder, as a file of its own.
    QVERIFY(QFileInfo::exists(settings_dir_.path() + QStringLiteral("/Vorlane/Pagelore.ini")));

    TestForm form;
    form.show();
    QCOMPARE(form.size(), QSize(700, 560));
    QCOMPARE(form.view()->ColumnDisplayOrder(), (std::vector<int>{2, 0, 1, 3}));
    QCOMPARE(form.view()->columnWidth(kCountColumn), 95);
    QCOMPARE(form.view()->columnWidth(kPagesColumn), pages_width);
    QVERIFY(!form.Get<QCheckBox>("cbWinCache")->isChecked());
    QVERIFY(!form.Get<QCheckBox>("cbPaint")->isChecked());
    // The recent files under Open's arrow, newest first, each once.
    QMenu* recent = form.Get<QToolButton>("OpenBtn")->menu();
    QVERIFY(recent != nullptr);
    emit recent->aboutToShow();
    QStringList entries;
    for (QAction* action : recent->actions()) {
      if (!action->isSeparator()) entries << action->text();
    }
    QCOMPARE(entries, QStringList({Path(dir, "db.fdb"), Path(dir, "thousand.fdb"),
                                   QStringLiteral("Clear recent files")}));
    recent->actions()[1]->trigger();
    QCOMPARE(form.Count(pkTotal), 1000);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Vorlane", "Pagelore");
    QCOMPARE(settings.value("files/last_folder").toString(),
             QFileInfo(Path(dir, "db.fdb")).absolutePath());
  }

  void testContextMenuAndKeys() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.chosen = Path(dir, "db.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    StatisticsTreeView* view = form.view();

    // By the mouse, and by Shift+F10 from the keyboard.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), QPoint(20, 20));
    QCoreApplication::sendEvent(view->viewport(), &click);
    const QStringList kEntries = {"Copy",
                                  "Copy selected rows",
                                  "Select all",
                                  "Show page map",
                                  "Show database header",
                                  "Show tables and indexes",
                                  "Show damaged pages"};
    QCOMPARE(form.menu_offered, kEntries);
    // The damaged pages entry follows the last scan's findings (tested with the damaged pages).
    QCOMPARE(std::vector<bool>(form.menu_enabled.begin(), form.menu_enabled.begin() + 6),
             (std::vector<bool>{true, false, true, true, true, true}));
    form.menu_offered.clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(form.menu_offered, kEntries);

    // Select all, then Ctrl+C: the selected rows, here all 13 under the header line.
    form.menu_pick = QStringLiteral("Select all");
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(view->SelectedRows().size(), kRowCount);
    QTest::keySequence(view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 14);
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat("application/x-pagelore-tree"));
    // One row picked: Copy selected rows gives that row; Copy gives the whole table.
    view->clearSelection();
    view->selectionModel()->select(view->statistics_model()->IndexOfRow(form.Row(pkData), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.menu_pick = QStringLiteral("Copy selected rows");
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Pages\t\tCount\t%\tmb\r\n\tRecord Pages\t16\t25\t     0.06\r\n"));
    form.menu_pick = QStringLiteral("Copy");
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 14);
    // No selection: Ctrl+C copies the whole table.
    view->clearSelection();
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 14);
    form.menu_pick = QStringLiteral("Show page map");
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(form.page_map_view() != nullptr && form.page_map_view()->isVisible());
    form.page_map_view()->close();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Ctrl+M opens the map too; F5 scans the same file again, as it is now.
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(form.page_map_view()->isVisible());
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    SoundDatabase().Type(5, 200).Write(dir.File("db.fdb"));
    QTest::keyClick(&form, Qt::Key_F5);
    QCOMPARE(form.Count(pkBad), 1);
    QCOMPARE(form.windowTitle(),
             QStringLiteral("db.fdb - Vorlane InterBase/Firebird Pagelore v 1.3"));
  }

  void testMinimumSizeClipsNothing() {
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QSize minimum = form.minimumSize();
    QVERIFY(minimum.width() >= 400 && minimum.height() >= 300);
    form.resize(100, 100);
    QCOMPARE(form.size(), minimum);
    QWidget* panel = form.Get<QWidget>("Panel1");
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      QVERIFY2(panel->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
    QWidget* tool_bar = form.Get<QWidget>("ToolBar1");
    for (QWidget* w : tool_bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      QVERIFY2(tool_bar->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
    QVERIFY(form.Get<QWidget>("DBProgress")->width() >= 100);
    // Every row and every column of the table, without scrolling.
    StatisticsTreeView* view = form.view();
    const QRect last = view->visualRect(view->statistics_model()->IndexOfRow(kRowCount - 1, 3));
    QVERIFY(view->viewport()->rect().contains(last));
    QVERIFY(view->header()->length() <= view->viewport()->width());

    // Grown, the table takes the room.
    form.resize(minimum + QSize(200, 150));
    QCOMPARE(view->size(), form.Get<QWidget>("Panel2")->size());
    QCOMPARE(form.Get<QWidget>("Panel2")->height(), minimum.height() + 150 - 141);
  }

  void testOpenScansTheChosenFile() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    TestForm form;
    form.show();
    auto* open = form.Get<QToolButton>("OpenBtn");

    // A cancelled dialog changes nothing.
    open->click();
    QCOMPARE(form.Get<QLabel>("Label1")->text(),
             QStringLiteral("Choose database file to scan by pressing \"Open and scan\" button"));
    QCOMPARE(form.Count(pkTotal), 0);

    form.chosen = Path(dir, "db.fdb");
    bool checked = false;
    form.at_tick = [&](int) {
      if (checked) return;
      checked = true;
      QVERIFY(form.scanning());
      QVERIFY(!open->isEnabled());
      QVERIFY(form.Get<QToolButton>("CancelBtn")->isEnabled());
      QVERIFY(form.Get<QToolButton>("CopyBtn")->isEnabled());
      QVERIFY(form.Get<QToolButton>("HelpBtn")->isEnabled());
      QVERIFY(!form.Get<QCheckBox>("cbWinCache")->isEnabled());
      QVERIFY(!form.Get<QCheckBox>("cbPaint")->isEnabled());
    };
    open->click();
    QVERIFY(checked);
    QVERIFY(form.messages.empty());
    QCOMPARE(form.Get<QLabel>("Label1")->text(), form.chosen);
    QVERIFY(form.Get<QLabel>("lbPageSize")->isVisible());
    QCOMPARE(form.Get<QLabel>("lbPageSize")->text(),
             QStringLiteral("Page size: 4096. Database size:     0.25 mb"));
    QCOMPARE(form.Get<QLabel>("lbFormat")->text(),
             QStringLiteral("Database format: ODS 10.1, Firebird 1.5.x"));
    QCOMPARE(form.Count(pkTotal), 64);
    QCOMPARE(form.Count(pkUnused), 25);
    QCOMPARE(form.Count(pkData), 16);
    QCOMPARE(form.Get<QProgressBar>("DBProgress")->maximum(), 64);
    QCOMPARE(form.Get<QProgressBar>("DBProgress")->value(), 64);
    QVERIFY(!form.scanning());
    QVERIFY(open->isEnabled());
    QVERIFY(!form.Get<QToolButton>("CancelBtn")->isEnabled());
    QVERIFY(form.Get<QCheckBox>("cbWinCache")->isEnabled());
    QVERIFY(form.Get<QCheckBox>("cbPaint")->isEnabled());
    QCOMPARE(form.view()->update_count(), 0);
  }

  void testCancelKeepsPartialCounts() {
    TempDir dir;
    LargeDatabase().Write(dir.File("large.fdb"));
    TestForm form;
    form.show();
    form.chosen = Path(dir, "large.fdb");
    // Pressed at the fifth tick (page 400); the scan sees it at the next one (page 500).
    form.at_tick = [&](int tick) {
      if (tick == 5) form.Get<QToolButton>("CancelBtn")->click();
    };
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(form.Count(pkTotal), 501);
    QCOMPARE(form.Count(pkBad), 0);
    QVERIFY(form.messages.empty());  // no end report
    QCOMPARE(form.Get<QProgressBar>("DBProgress")->value(), 500);
    QCOMPARE(form.Get<QProgressBar>("DBProgress")->maximum(), 200000);
    QVERIFY(form.Get<QToolButton>("OpenBtn")->isEnabled());
    QVERIFY(!form.Get<QToolButton>("CancelBtn")->isEnabled());
    // The table is not left frozen by the cancelled scan.
    QCOMPARE(form.view()->update_count(), 0);
    // The partial table says what it is, on screen and in the report and document it copies.
    QCOMPARE(form.Get<QLabel>("lbStatus")->toolTip(),
             QStringLiteral("Cancelled at page 501 of 200,000"));
    form.Get<QToolButton>("CopyBtn")->click();
    const QMimeData* copy = QGuiApplication::clipboard()->mimeData();
    const QByteArray json = copy->data(QStringLiteral("application/json"));
    QVERIFY2(json.contains("\"status\": \"cancelled\""), json.constData());
    QVERIFY2(json.contains("\"page_count\": 200000,\n  \"pages_read\": 501,"), json.constData());
    QVERIFY(copy->data(QStringLiteral("text/rtf")).contains("Cancelled at page 501 of 200,000"));
  }

  void testClosingTheWindowStopsTheScan() {
    TempDir dir;
    LargeDatabase().Write(dir.File("large.fdb"));
    TestForm form;
    form.show();
    form.chosen = Path(dir, "large.fdb");
    form.at_tick = [&](int tick) {
      if (tick == 3) form.close();
    };
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(form.Count(pkTotal), 301);
    QVERIFY(form.messages.empty());
  }

  void testCopyAtAnyTime() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    DatabaseBuilder(1024, 1000).Write(dir.File("thousand.fdb"));
    TestForm form;
    form.show();
    auto* copy = form.Get<QToolButton>("CopyBtn");

    copy->click();
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("Pages\t\tCount\t%\tmb\r\nSummary, Total pages\t\t0\t100\t     0.00\r\n")));
    // No scan, no report.
    QVERIFY(
        !QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/json")));

    // During a scan: the counts reached so far (page 0 to page 200 at the third tick), and a
    // report that says what the window shows at that moment.
    QString during;
    QJsonObject report;
    QString size_line, format_line;
    form.chosen = Path(dir, "thousand.fdb");
    form.at_tick = [&](int tick) {
      if (tick != 3) return;
      copy->click();
      size_line = form.Get<QLabel>("lbPageSize")->text();
      format_line = form.Get<QLabel>("lbFormat")->text();
      during = QGuiApplication::clipboard()->text();
      report = QJsonDocument::fromJson(QGuiApplication::clipboard()->mimeData()->data(
                                           QStringLiteral("application/json")))
                   .object();
    };
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY2(during.contains(QStringLiteral("Summary, Total pages\t\t201\t100\t")),
             qPrintable(during));
    QCOMPARE(during.count(QStringLiteral("\r\n")), 14);
    QCOMPARE(report.value("status").toString(), QStringLiteral("running"));
    QCOMPARE(report.value("page_size").toInt(), 1024);
    QCOMPARE(report.value("page_count").toInt(), 1000);
    QCOMPARE(report.value("file_size").toInt(), 1024000);
    QCOMPARE(report.value("pages_read").toInt(), 201);
    QCOMPARE(report.value("rows").toArray()[0].toObject().value("count").toInt(), 201);
    QCOMPARE(report.value("size_line").toString(), size_line);  // "." is the locale's here
    QCOMPARE(report.value("format_line").toString(), format_line);

    // Once the scan is over, the report says how it ended.
    copy->click();
    const QByteArray after =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/json"));
    QVERIFY2(after.contains("\"status\": \"complete\""), after.constData());
    QVERIFY(after.contains("\"page_count\": 1000"));
    // No row is left selected.
    QVERIFY(form.view()->selectionModel()->selectedIndexes().isEmpty());
  }

  // Regression: a copy rendered the rows of the moment of pasting, so copying one database,
  // scanning another and pasting gave the second one's figures.
  void testCopyThenScanThenPasteGivesTheCopiedTable() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    DatabaseBuilder(1024, 1000).Write(dir.File("thousand.fdb"));
    TestForm form;
    form.show();
    form.chosen = Path(dir, "db.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    form.Get<QToolButton>("CopyBtn")->click();
    const QMimeData* copy = QGuiApplication::clipboard()->mimeData();
    form.chosen = Path(dir, "thousand.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(form.Count(pkTotal), 1000);
    QCOMPARE(QGuiApplication::clipboard()->mimeData(), copy);
    const QString text = QGuiApplication::clipboard()->text();
    QVERIFY2(text.contains(QStringLiteral("Summary, Total pages\t\t64\t100\t     0.25\r\n")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\tRecord Pages\t16\t25\t     0.06\r\n")));
    const QJsonObject report =
        QJsonDocument::fromJson(copy->data(QStringLiteral("application/json"))).object();
    QVERIFY(report.value("path").toString().endsWith(QStringLiteral("/db.fdb")));
    QCOMPARE(report.value("page_count").toInt(), 64);
    QCOMPARE(report.value("page_size").toInt(), 4096);
  }

  void testOpenErrorBox() {
    TempDir dir;
    TestForm form;
    form.show();
    form.chosen = Path(dir, "missing.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(form.messages.size(), size_t{1});
    QCOMPARE(form.messages[0].kind, TestForm::MessageKind::kApplicationError);
    QCOMPARE(form.messages[0].text, QStringLiteral("Cannot open file \"%1\". No such file or "
                                                   "directory.")
                                        .arg(form.chosen));
    // The box comes once the buttons are back in the idle state.
    QVERIFY(form.messages[0].open_enabled);
    QVERIFY(!form.Get<QToolButton>("CancelBtn")->isEnabled());
    QVERIFY(form.Get<QCheckBox>("cbWinCache")->isEnabled());
    QCOMPARE(form.Get<QLabel>("Label1")->text(), form.chosen);
    QVERIFY(!form.Get<QLabel>("lbPageSize")->isVisible());
  }

  // Regression: a file that failed after a good one kept that one's counts beside its own name,
  // with megabytes by its own page size, the format line, a full progress bar and the map.
  void testFailedFileLeavesNothingOfThePrevious() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    DatabaseBuilder(1024, 8).StoredPageSize(512).Write(dir.File("odd.fdb"));
    {
      FILE* text = std::fopen(dir.File("notes.txt").c_str(), "w");
      std::fputs("These are notes, not a database.\n", text);
      std::fclose(text);
    }
    struct Case {
      const char* file;
      TestForm::MessageKind kind;
      const char* reason;     // the start of the box's text and of the status text
      const char* size_line;  // the failed file's own, when checked
    };
    const Case kCases[] = {
        {"odd.fdb", TestForm::MessageKind::kError,
         "Maybe not a database, or corrupted database. Page size is invalid (512)",
         "Page size: 512. Database size:     0.01 mb"},
        {"notes.txt", TestForm::MessageKind::kError, "Maybe not a database", nullptr},
        {"missing.fdb", TestForm::MessageKind::kApplicationError, "Cannot open file", nullptr},
    };
    for (const Case& c : kCases) {
      const QByteArray where(c.file);
      TestForm form;
      form.show();
      form.Get<QToolButton>("MapBtn")->click();
      form.chosen = Path(dir, "db.fdb");
      form.Get<QToolButton>("OpenBtn")->click();
      QCOMPARE(form.Count(pkTotal), 64);
      QVERIFY(form.page_map_view()->grid()->layout().cells > 0);

      form.chosen = Path(dir, c.file);
      form.Get<QToolButton>("OpenBtn")->click();
      QVERIFY2(form.messages.size() == 1, where);
      QCOMPARE(form.messages[0].kind, c.kind);
      QVERIFY2(form.messages[0].text.startsWith(QLatin1String(c.reason)), where);
      for (size_t row = 0; row < kRowCount; ++row) QCOMPARE(form.table().row(row).Count, 0);
      const QString size_line = form.Get<QLabel>("lbPageSize")->text();
      if (c.size_line != nullptr) QCOMPARE(size_line, QLatin1String(c.size_line));
      QVERIFY2(!size_line.contains(QLatin1String("4096")), where);
      QCOMPARE(form.Get<QLabel>("lbFormat")->text(), QStringLiteral("Database Format: "));
      QCOMPARE(form.Get<QProgressBar>("DBProgress")->value(), 0);
      QVERIFY2(form.Get<QLabel>("lbStatus")->toolTip().startsWith(QLatin1String(c.reason)), where);
      // The map shows no file, and says so in its title.
      QCOMPARE(form.page_map_view()->grid()->layout().cells, 0u);
      QCOMPARE(form.page_map_view()->windowTitle(), QStringLiteral("Page map"));
      QCOMPARE(form.page_map_view()->ScaleText(), QString());
      // Nor does a copy hold anything of the good file.
      form.Get<QToolButton>("CopyBtn")->click();
      const QString text = QGuiApplication::clipboard()->text();
      QVERIFY2(text.contains(QStringLiteral("Summary, Total pages\t\t0\t100\t     0.00")),
               qPrintable(text));
      const QByteArray json =
          QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/json"));
      QVERIFY2(json.contains("\"pages_read\": 0,"), json.constData());
      QVERIFY2(!json.contains("ODS 10.1"), json.constData());
      QVERIFY(form.Get<QToolButton>("OpenBtn")->isEnabled());
    }
  }

  void testCorruptionReportAfterTheScan() {
    TempDir dir;
    SoundDatabase().Type(5, 200).Write(dir.File("bad.fdb"));
    TestForm form;
    form.chosen = Path(dir, "bad.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(form.Count(pkBad), 1);
    QCOMPARE(form.messages.size(), size_t{1});
    QCOMPARE(form.messages[0].kind, TestForm::MessageKind::kError);
    QVERIFY(form.messages[0].text.startsWith(
        QStringLiteral("Database is corrupted and need emergency repair - try to use gfix. \r\n")));
  }

  void testPaintingHeldBackWhenOff() {
    TempDir dir;
    DatabaseBuilder(1024, 1000).Write(dir.File("thousand.fdb"));
    TestForm form;
    form.show();
    form.Get<QCheckBox>("cbPaint")->setChecked(false);
    form.chosen = Path(dir, "thousand.fdb");
    int frozen_ticks = 0;
    form.at_tick = [&](int) { frozen_ticks += form.view()->update_count() > 0 ? 1 : 0; };
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(frozen_ticks, form.ticks);
    QCOMPARE(form.view()->update_count(), 0);
    QCOMPARE(form.Count(pkTotal), 1000);
  }

  void testHelpAndMakerSite() {
    TestForm form;
    form.show();
    form.Get<QToolButton>("HelpBtn")->click();
    QTest::mouseClick(form.Get<QLabel>("Label2"), Qt::LeftButton);
    QCOMPARE(form.urls.size(), size_t{2});
    const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/pagelore.html");
    QCOMPARE(form.urls[0], QUrl::fromLocalFile(page));
    QCOMPARE(form.urls[1], QUrl(QStringLiteral("https://www.vorlane.example")));
    QVERIFY(form.messages.empty());

    // Regression: with no program to open them nothing happened; the user is told where to go.
    form.desktop_opens_urls = false;
    form.Get<QToolButton>("HelpBtn")->click();
    QTest::mouseClick(form.Get<QLabel>("Label2"), Qt::LeftButton);
    QCOMPARE(form.messages.size(), size_t{2});
    QCOMPARE(form.messages[0].kind, TestForm::MessageKind::kInformation);
    QVERIFY2(form.messages[0].text.contains(page), qPrintable(form.messages[0].text));
    QVERIFY(form.messages[1].text.contains(QStringLiteral("https://www.vorlane.example")));
  }

  void testDroppedFileIsScanned() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    TestForm form;
    form.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path(dir, "db.fdb"))});
    QDragEnterEvent enter(QPoint(200, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(200, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    QTRY_COMPARE(form.Count(pkTotal), 64);
    QCOMPARE(form.Get<QLabel>("Label1")->text(), Path(dir, "db.fdb"));

    // Not while a scan runs.
    bool refused = false;
    form.chosen = Path(dir, "db.fdb");
    form.at_tick = [&](int) {
      QDragEnterEvent again(QPoint(200, 300), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
      QCoreApplication::sendEvent(&form, &again);
      refused = !again.isAccepted();
    };
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY(refused);
  }

  void testPageMapWindowOpensOnce() {
    TestForm form;
    form.show();
    QCOMPARE(form.page_map_view(), nullptr);
    form.Get<QToolButton>("MapBtn")->click();
    PageMapView* map = form.page_map_view();
    QVERIFY(map != nullptr);
    QVERIFY(map->isVisible() && map->isWindow());
    QVERIFY(!map->isModal());
    QCOMPARE(map->parentWidget(), &form);

    // The table's context menu has the same command; asked again, the same window comes up.
    map->close();
    QVERIFY(!map->isVisible());
    form.menu_pick = QStringLiteral("Show page map");
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), QPoint(20, 20));
    QCoreApplication::sendEvent(form.view()->viewport(), &click);
    QCOMPARE(form.page_map_view(), map);
    QVERIFY(map->isVisible());
    form.Get<QToolButton>("MapBtn")->click();
    QCOMPARE(form.page_map_view(), map);
    QCOMPARE(form.findChildren<PageMapView*>().size(), 1);

    // It goes with the main window.
    form.close();
    QVERIFY(!map->isVisible());
  }

  void testRowClickHighlightsTheMap() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    TestForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto click_row = [&](size_t row) {
      const QModelIndex index = form.view()->statistics_model()->IndexOfRow(row, kPagesColumn);
      QTest::mouseClick(form.view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        form.view()->visualRect(index).center());
    };
    // Marked before the map is open too; it shows the mark once opened.
    click_row(form.Row(pkIndex));
    form.Get<QToolButton>("MapBtn")->click();
    PageMapView* map = form.page_map_view();
    QCOMPARE(map->highlighted_row(), std::optional<size_t>(form.Row(pkIndex)));
    form.chosen = Path(dir, "db.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    click_row(form.Row(pkData));
    QCOMPARE(map->highlighted_row(), std::optional<size_t>(form.Row(pkData)));
    const QImage cells = map->grid()->viewport()->grab().toImage();
    const QPoint record_page = map->grid()->CellRect(10).center();
    const QPoint index_page = map->grid()->CellRect(25).center();
    QCOMPARE(cells.pixel(record_page) & 0xFFFFFF, MarkedMapColor(MapKindColor(pkData)));
    QCOMPARE(cells.pixel(index_page) & 0xFFFFFF, FadedMapColor(BarColor(pkIndex)));
    // The total row takes the mark away.
    click_row(0);
    QCOMPARE(map->highlighted_row(), std::nullopt);
  }

  // The Database window: one window, filled from the header before the scan's first tick,
  // naming its file, cleared of the last file's fields when the next cannot be read.
  void testDatabaseWindowShowsTheHeaderBeforeTheScanEnds() {
    TempDir dir;
    DatabaseBuilder(1024, 2000).Types(3, 1999, 5).Write(dir.File("db.fdb"));
    TestForm form;
    form.show();
    QCOMPARE(form.database_view(), nullptr);
    form.Get<QToolButton>("DatabaseBtn")->click();
    DatabaseView* view = form.database_view();
    QVERIFY(view != nullptr && view->isVisible() && view->isWindow());
    QVERIFY(!view->isModal());
    QCOMPARE(view->findChild<QLabel*>("DatabaseFileLabel")->text(),
             QStringLiteral("No database opened yet."));
    QVERIFY(!view->findChild<QAbstractButton*>("CopyReportButton")->isEnabled());

    const QString path = Path(dir, "db.fdb");
    form.chosen = path;
    QString report_at_first_tick;
    form.at_tick = [&](int tick) {
      if (tick == 1) report_at_first_tick = view->ReportText();
    };
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY2(report_at_first_tick.startsWith(QStringLiteral("Database \"") + path + "\""),
             qPrintable(report_at_first_tick));
    QVERIFY(report_at_first_tick.contains(QStringLiteral("Page size                1024")));
    QCOMPARE(view->windowTitle(), QStringLiteral("Database - ") + path);
    QCOMPARE(view->findChild<QLabel*>("DatabaseFileLabel")->text(), path);
    QVERIFY(view->findChild<QLabel*>("VerdictLabel")->text().contains("oldest active"));

    view->findChild<QAbstractButton*>("CopyReportButton")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), view->ReportText());

    // Closed, then opened again from the table's context menu: the same window.
    view->close();
    auto* action = form.Get<QAction>("ShowDatabaseAction");
    const std::vector<QAction*>& entries = form.context_actions();
    QVERIFY(std::find(entries.begin(), entries.end(), action) != entries.end());
    action->trigger();
    QCOMPARE(form.database_view(), view);
    QVERIFY(view->isVisible());

    const QString missing = Path(dir, "missing.fdb");
    form.chosen = missing;
    form.Get<QToolButton>("OpenBtn")->click();
    QCOMPARE(view->findChild<QLabel*>("DatabaseFileLabel")->text(), missing);
    QVERIFY(view->findChild<QLabel*>("VerdictLabel")->text().startsWith("Cannot open file"));
    QVERIFY(view->ReportText().isEmpty());
    QVERIFY(view->findChildren<QGroupBox*>().isEmpty());
  }

  void testMapFillsInWhilePaintingOnly() {
    TempDir dir;
    DatabaseBuilder(1024, 2000).Types(3, 1999, 5).Write(dir.File("db.fdb"));
    for (bool paint : {true, false}) {
      TestForm form;
      form.show();
      form.Get<QCheckBox>("cbPaint")->setChecked(paint);
      form.Get<QToolButton>("MapBtn")->click();
      PageMapGrid* grid = form.page_map_view()->grid();
      grid->SetCellPixels(8);
      form.chosen = Path(dir, "db.fdb");
      std::vector<uint32_t> shown;
      form.at_tick = [&](int tick) {
        shown.push_back(grid->pages_shown());
        // Long enough for the next tick to be a frame.
        if (tick == 3) QTest::qSleep(40);
      };
      form.Get<QToolButton>("OpenBtn")->click();
      QVERIFY(shown.size() > 10);
      if (paint) {
        // The frame of the fourth tick (page 300) shows the pages read by then.
        QCOMPARE(shown[3], 301u);
      } else {
        QCOMPARE(*std::max_element(shown.begin(), shown.end()), 0u);
      }
      // Both show the whole file at the end, fitted anew for it.
      QCOMPARE(grid->pages_shown(), 2000u);
      QVERIFY(grid->fitting());
      const QImage cells = grid->viewport()->grab().toImage();
      QCOMPARE(cells.pixel(grid->CellRect(1999).center()) & 0xFFFFFF, BarColor(pkData));
    }
  }

  // With the Tables window open, painting while reading shows the pages per relation as they
  // are counted; without painting the window waits. Either way the scan ends with the named
  // tables and the size after a rebuild, and a scan with the window closed leaves it as it was.
  void testTablesWindowFillsInWhilePaintingOnly() {
    for (bool paint : {true, false}) {
      TestForm form;
      form.show();
      form.Get<QCheckBox>("cbPaint")->setChecked(paint);
      form.Get<QToolButton>("TablesBtn")->click();
      TablesView* tables = form.tables_view();
      QVERIFY(tables != nullptr);
      form.chosen = QStringLiteral(PAGELORE_SAMPLES_DIR "/sample.fdb");
      int most_rows = 0;
      QString named_during;
      form.at_tick = [&](int tick) {
        most_rows = std::max(most_rows, tables->model()->rowCount());
        if (tables->model()->rowCount() > 0) named_during = tables->model()->item(0, 0)->text();
        if (tick == 2) QTest::qSleep(300);  // past the window's interval
      };
      form.Get<QToolButton>("OpenBtn")->click();
      if (paint) {
        QVERIFY(most_rows > 0);
        QVERIFY2(named_during.startsWith(QStringLiteral("relation ")), qPrintable(named_during));
      } else {
        QCOMPARE(most_rows, 0);
      }
      QVERIFY2(tables->model()->rowCount() > 30, qPrintable(tables->status()));
      QVERIFY(!tables->model()->item(0, 0)->text().startsWith(QStringLiteral("relation ")));
      QVERIFY(tables->restore_estimate().startsWith(QStringLiteral("After a backup and restore")));

      tables->close();
      const QString before = tables->status();
      form.Get<QToolButton>("OpenBtn")->click();
      QCOMPARE(tables->status(), before);
    }
  }

  // Opened after a scan, the Tables window reads the file again from the event loop: the click
  // returns at once with the progress in the status, the rows come later; closing the window or
  // a new scan drops the read, and a file gone since the scan is said so.
  void testTablesWindowReadsAfterTheScanWithoutBlocking() {
    TempDir dir;
    const QString copy = Path(dir, "sample.fdb");
    QVERIFY(QFile::copy(QStringLiteral(PAGELORE_SAMPLES_DIR "/sample.fdb"), copy));
    TestForm form;
    form.show();
    form.chosen = copy;
    form.Get<QToolButton>("OpenBtn")->click();
    form.Get<QToolButton>("TablesBtn")->click();
    TablesView* tables = form.tables_view();
    QVERIFY(form.reading_tables());
    QCOMPARE(tables->model()->rowCount(), 0);
    QVERIFY2(tables->status().startsWith(QStringLiteral("Reading... 0 %")),
             qPrintable(tables->status()));
    QTRY_VERIFY2(!form.reading_tables(), qPrintable(tables->status()));
    QVERIFY2(tables->model()->rowCount() > 30, qPrintable(tables->status()));
    QVERIFY(tables->restore_estimate().startsWith(QStringLiteral("After a backup and restore")));

    // Closed before its first step: nothing more is read or shown.
    tables->close();
    form.Get<QToolButton>("OpenBtn")->click();  // the window closed: the scan leaves the tables
    form.Get<QToolButton>("TablesBtn")->click();
    QVERIFY(form.reading_tables());
    tables->close();
    QVERIFY(!form.reading_tables());
    QTest::qWait(50);
    QCOMPARE(tables->model()->rowCount(), 0);

    // A new scan with the window open drops the read and analyses its own pages.
    form.Get<QToolButton>("TablesBtn")->click();
    QVERIFY(form.reading_tables());
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY(!form.reading_tables());
    QVERIFY2(tables->model()->rowCount() > 30, qPrintable(tables->status()));

    tables->close();
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY(QFile::remove(copy));
    form.Get<QToolButton>("TablesBtn")->click();
    QVERIFY(!form.reading_tables());
    QVERIFY2(tables->status().startsWith(
                 QStringLiteral("The tables could not be read: Cannot open file \"") + copy),
             qPrintable(tables->status()));
  }

  void testDamagedPagesListedAndMarked() {
    TempDir dir;
    // Free beyond the file's end too, as in a real file, so that only the bad pages are reported.
    constexpr uint32_t kPagesPerInventoryPage = (4096 - 20) * 8;
    SoundDatabase()
        .Types(5, 11, 200)
        .FreeRange(64, kPagesPerInventoryPage - 1)
        .Write(dir.File("bad.fdb"));
    SoundDatabase().FreeRange(64, kPagesPerInventoryPage - 1).Write(dir.File("db.fdb"));
    TestForm form;
    form.show();
    QAction* show = form.findChild<QAction*>(QStringLiteral("ShowDamagedPagesAction"));
    QVERIFY(show != nullptr);
    QVERIFY(form.view()->actions().contains(show));
    QVERIFY(!show->isEnabled());

    form.chosen = Path(dir, "bad.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    // The corruption report names the first few and counts the rest.
    QCOMPARE(form.messages.size(), size_t{1});
    QVERIFY2(form.messages[0].text.endsWith(
                 QStringLiteral(" .\r\nDamaged pages: 5, 6, 7, 8, 9 and 2 more.")),
             qPrintable(form.messages[0].text));
    QVERIFY(show->isEnabled());

    show->trigger();
    DamagedPagesDialog* dialog = form.damaged_pages_dialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->table()->rowCount(), 7);
    QCOMPARE(dialog->table()->item(1, 0)->text(), QStringLiteral("6"));
    QCOMPARE(dialog->table()->item(1, 1)->text(), QStringLiteral("200"));
    QCOMPARE(dialog->table()->item(1, 2)->text(), QStringLiteral("unknown_type"));
    dialog->table()->selectRow(1);
    QCOMPARE(dialog->SelectionText(),
             QStringLiteral("Page\tType\tReason\tWhat was found\n6\t200\tunknown_type\tPage 6 "
                            "(type 200, no known kind of page): The type byte names no kind of "
                            "page, yet the inventory marks the page in use.\n"));
    // And on the map, opened with it.
    PageMapView* map = form.page_map_view();
    QVERIFY(map != nullptr && map->isVisible());
    QCOMPARE(map->grid()->marked_pages(), (std::vector<uint32_t>{5, 6, 7, 8, 9, 10, 11}));

    // A sound file next: nothing left listed or marked.
    form.chosen = Path(dir, "db.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY(!show->isEnabled());
    QCOMPARE(dialog->table()->rowCount(), 0);
    QVERIFY(map->grid()->marked_pages().empty());
    // The copy's report lists the problems of the file shown.
    QVERIFY(form.damage().problems.empty());
  }
};

}  // namespace
}  // namespace pagelore

QTEST_MAIN(pagelore::MainFormTest)
#include "main_form_test.moc"
