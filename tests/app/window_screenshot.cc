// Shows the main window, scans a database in it as Open would, and saves a picture of the
// window: for looking at the window where no one can click, under Xvfb say.
//   window_screenshot DBFILE OUTPUT.png
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/main_form.h"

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
  if (argc != 3) {
    std::fputs("usage: window_screenshot DBFILE OUTPUT.png\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pagelore"));
  ScriptedForm form;
  form.database = QString::fromLocal8Bit(argv[1]);
  form.show();
  int status = 0;
  // Once the window is up: scan, let it paint, take the picture.
  QTimer::singleShot(300, &form, [&] {
    form.OpenBtnClick();
    QTimer::singleShot(300, &form, [&] {
      if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[2]);
        status = 1;
      }
      application.quit();
    });
  });
  application.exec();
  return status;
}
