// The main window on the offscreen platform: its layout, its commands and the scan inside it.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "census/page_file.h"
#include "stats/page_map_style.h"
#include "tests/fixtures/database_builder.h"
#include "view/page_map_view.h"
#include "view/statistics_model.h"
#include "view/statistics_view.h"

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
  int ticks = 0;
  // Called with the tick number (1 for page 0) while the scan lets messages through.
  std::function<void(int)> at_tick;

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
  void OpenUrl(const QUrl& url) override { urls.push_back(url); }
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

 private slots:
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
    const Case kCases[] = {
        {"ToolBar1", "Panel1", {1, 1, 458, 34}, nullptr, ""},
        {"OpenBtn", "ToolBar1", {0, 0, 31, 30}, nullptr, "Open and scan database"},
        {"ToolButton2", "ToolBar1", {31, 3, 8, 24}, nullptr, ""},
        {"CancelBtn", "ToolBar1", {39, 0, 31, 30}, nullptr, "Cancel scan"},
        {"ToolButton4", "ToolBar1", {70, 3, 8, 24}, nullptr, ""},
        {"CopyBtn", "ToolBar1", {78, 0, 31, 30}, nullptr, "Copy database pages info to clipboard"},
        {"ToolButton6", "ToolBar1", {109, 3, 8, 24}, nullptr, ""},
        {"HelpBtn", "ToolBar1", {117, 0, 31, 30}, nullptr, "Help & Info"},
        {"ToolButton1", "ToolBar1", {148, 3, 8, 24}, nullptr, ""},
        {"MapBtn", "ToolBar1", {156, 0, 31, 30}, nullptr, "Show page map"},
        {"ToolButton3", "ToolBar1", {187, 3, 8, 24}, nullptr, ""},
        {"Label2", "ToolBar1", {195, 0, 211, 30}, "Vorlane", ""},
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
        {"DBProgress", "Panel1", {8, 78, 444, 16}, nullptr, ""},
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
    for (const char* button : {"OpenBtn", "CancelBtn", "CopyBtn", "HelpBtn", "MapBtn"}) {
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
    QCOMPARE(form.Get<QWidget>("DBProgress")->geometry(), QRect(8, 78, 544, 16));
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

  void testUsageBox() {
    for (int count : {1, 3}) {
      TestForm form;
      form.ReadCommandLine(count);
      QCOMPARE(form.messages.size(), size_t{1});
      QCOMPARE(form.messages[0].kind, TestForm::MessageKind::kPlain);
      QCOMPARE(form.messages[0].text,
               QStringLiteral("command line parameters: \n\rpagelore dbfilename outputfile"));
    }
    TestForm form;
    form.ReadCommandLine(0);
    QVERIFY(form.messages.empty());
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

    // During a scan: the counts reached so far (page 0 to page 200 at the third tick).
    QString during;
    QByteArray during_report;
    form.chosen = Path(dir, "thousand.fdb");
    form.at_tick = [&](int tick) {
      if (tick != 3) return;
      copy->click();
      during = QGuiApplication::clipboard()->text();
      during_report =
          QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/json"));
    };
    form.Get<QToolButton>("OpenBtn")->click();
    QVERIFY2(during.contains(QStringLiteral("Summary, Total pages\t\t201\t100\t")),
             qPrintable(during));
    QCOMPARE(during.count(QStringLiteral("\r\n")), 14);
    QVERIFY2(during_report.contains("\"status\": \"running\""), during_report.constData());

    // Once the scan is over, the report says how it ended.
    copy->click();
    const QByteArray after =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/json"));
    QVERIFY2(after.contains("\"status\": \"complete\""), after.constData());
    QVERIFY(after.contains("\"page_count\": 1000"));
    // No row is left selected.
    QVERIFY(form.view()->selectionModel()->selectedIndexes().isEmpty());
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

  void testRejectedPageSizeKeepsThePreviousCounts() {
    TempDir dir;
    SoundDatabase().Write(dir.File("db.fdb"));
    DatabaseBuilder(1024, 8).StoredPageSize(512).Write(dir.File("odd.fdb"));
    TestForm form;
    form.show();
    form.chosen = Path(dir, "db.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    form.chosen = Path(dir, "odd.fdb");
    form.Get<QToolButton>("OpenBtn")->click();

    QCOMPARE(form.messages.size(), size_t{1});
    QCOMPARE(form.messages[0].kind, TestForm::MessageKind::kError);
    QCOMPARE(form.messages[0].text,
             QStringLiteral("Maybe not a database, or corrupted database. Page size is invalid "
                            "(512)"));
    QCOMPARE(form.Count(pkTotal), 64);
    QCOMPARE(form.Count(pkUnused), 25);
    QCOMPARE(form.Get<QLabel>("lbPageSize")->text(),
             QStringLiteral("Page size: 512. Database size:     0.01 mb"));
    QCOMPARE(form.Get<QLabel>("lbFormat")->text(),
             QStringLiteral("Database format: ODS 10.1, Firebird 1.5.x"));
    QVERIFY(form.Get<QToolButton>("OpenBtn")->isEnabled());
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
    QCOMPARE(form.urls[0], QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                               QStringLiteral("/pagelore.html")));
    QCOMPARE(form.urls[1], QUrl(QStringLiteral("https://www.vorlane.example")));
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
    QCOMPARE(form.view()->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> actions = form.view()->actions();
    const auto show_map = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
      return a->text() == QStringLiteral("Show page map");
    });
    QVERIFY(show_map != actions.end());
    map->close();
    QVERIFY(!map->isVisible());
    (*show_map)->trigger();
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
    QCOMPARE(cells.pixel(record_page) & 0xFFFFFF, BarColor(pkData));
    QCOMPARE(cells.pixel(index_page) & 0xFFFFFF, FadedMapColor(BarColor(pkIndex)));
    // The total row takes the mark away.
    click_row(0);
    QCOMPARE(map->highlighted_row(), std::nullopt);
  }

  // Regression: a file that could not be counted gave its name and page size to the map
  // window, which went on showing the pages of the file before it.
  void testMapNamesTheFileItShows() {
    TempDir dir;
    DatabaseBuilder(1024, 200000).Types(3, 10, 5).Write(dir.File("big.fdb"));   // 4 pages a cell
    DatabaseBuilder(1024, 4).StoredPageSize(512).Write(dir.File("small.fdb"));  // rejected
    TestForm form;
    form.show();
    form.Get<QToolButton>("MapBtn")->click();
    PageMapView* map = form.page_map_view();
    QCOMPARE(map->windowTitle(), QStringLiteral("Page map"));
    form.chosen = Path(dir, "big.fdb");
    form.Get<QToolButton>("OpenBtn")->click();
    const QString title = QStringLiteral("Page map - ") + Path(dir, "big.fdb");
    const QString scale = QStringLiteral("4 pages per cell (4 KB)");
    QCOMPARE(map->windowTitle(), title);
    QCOMPARE(map->ScaleText(), scale);
    for (const char* other : {"small.fdb", "missing.fdb"}) {
      form.chosen = Path(dir, other);
      form.Get<QToolButton>("OpenBtn")->click();
      QCOMPARE(map->grid()->layout().cells, 50000u);
      QCOMPARE(map->windowTitle(), title);
      QCOMPARE(map->ScaleText(), scale);
      map->close();
      form.Get<QToolButton>("MapBtn")->click();  // opened again, it still names that file
      QCOMPARE(map->windowTitle(), title);
    }
    QCOMPARE(form.messages.size(), size_t{2});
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
};

}  // namespace
}  // namespace pagelore

QTEST_MAIN(pagelore::MainFormTest)
#include "main_form_test.moc"
