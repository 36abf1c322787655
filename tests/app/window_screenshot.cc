// Shows the main window, scans a database in it as Open would, and saves a picture of the
// window: for looking at the window where no one can click, under Xvfb say. With MAP.png, also
// opens the page map window and saves a picture of it (MAP_WIDTH x MAP_HEIGHT pixels, 640 x 480
// unless given). With PAGELORE_SCREENSHOT_TABLES=TABLES.png in the environment, the Tables
// window is open during the scan and its picture saved there too.
//   window_screenshot DBFILE OUTPUT.png [MAP.png [MAP_WIDTH MAP_HEIGHT]]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/main_form.h"
#include "view/page_map_view.h"
#include "view/tables_view.h"

namespace {

class ScriptedForm : public pagelore::TMainForm {
 public:
  QString database;

 protected:
  QString ChooseDatabaseFile() override { return database; }
  void ShowMessage(MessageKind, const QString& text) override {
    std::fprintf(stderr, "window_screenshot: message box: %s\n", qPrintable(text));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 6) {
    std::fputs("usage: window_screenshot DBFILE OUTPUT.png [MAP.png [MAP_WIDTH MAP_HEIGHT]]\n",
               stderr);
    return 2;
  }
  QSize map_size(640, 480);
  if (argc == 6) {
    map_size = QSize(std::atoi(argv[4]), std::atoi(argv[5]));
    if (map_size.width() < 100 || map_size.height() < 100) {
      std::fputs("window_screenshot: the map window needs at least 100 x 100 pixels\n", stderr);
      return 2;
    }
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pagelore"));
  ScriptedForm form;
  form.database = QString::fromLocal8Bit(argv[1]);
  form.show();
  int status = 0;
  // Once the window is up: scan, let it paint, take the picture.
  const QString tables_picture = qEnvironmentVariable("PAGELORE_SCREENSHOT_TABLES");
  QTimer::singleShot(300, &form, [&] {
    if (!tables_picture.isEmpty()) form.TablesBtnClick();
    form.OpenBtnClick();
    if (argc >= 4) {
      form.MapBtnClick();
      form.page_map_view()->resize(map_size);
    }
    QTimer::singleShot(300, &form, [&] {
      if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[2]);
        status = 1;
      }
      if (argc >= 4 && !form.page_map_view()->grab().save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[3]);
        status = 1;
      }
      if (!tables_picture.isEmpty() && !form.tables_view()->grab().save(tables_picture)) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(tables_picture));
        status = 1;
      }
      application.quit();
    });
  });
  application.exec();
  return status;
}
