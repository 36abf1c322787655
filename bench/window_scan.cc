// The window's scan, for the benchmark.
//
//   pagelore_bench_window FILE [--no-paint] [--cached] [--map] [--tables]
//
// Opens the main window, waits until it is on screen, and scans FILE through the Open command
// as a user would, with painting while reading on (or off with --no-paint) and uncached reads
// (or cached); with --map, the page map window is open during the scan; with --tables, the
// Tables window (the per-table analysis in the scan's pass, filled in while painting). Prints the
// counts as pagelore_bench scan does, then "seconds S": the time from Open to the end of the scan.
// Needs a display (Xvfb, or QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "app/main_form.h"
#include "stats/statistics_table.h"

namespace {

// The window with the file dialog answered and the message boxes sent to standard error, so that
// nothing waits for a click.
class BenchForm : public pagelore::TMainForm {
 public:
  QString file;
  int messages = 0;

  int32_t Count(int32_t kind) const {
    for (size_t i = 0; i < pagelore::kRowCount; ++i) {
      if (table().row(i).Kind == kind) return table().row(i).Count;
    }
    return -1;
  }

 protected:
  QString ChooseDatabaseFile() override { return file; }
  void ShowMessage(MessageKind, const QString& text) override {
    ++messages;
    std::fprintf(stderr, "pagelore_bench_window: %s\n", text.toLocal8Bit().constData());
  }
};

bool SetOption(BenchForm& form, const char* name, bool checked) {
  QCheckBox* box = form.findChild<QCheckBox*>(QString::fromLatin1(name));
  if (box == nullptr) {
    std::fprintf(stderr, "pagelore_bench_window: the window has no %s\n", name);
    return false;
  }
  box->setChecked(checked);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: pagelore_bench_window FILE [--no-paint] [--cached] [--map] [--tables]\n");
    return 2;
  }
  bool paint = true;
  bool cached = false;
  bool map = false;
  bool tables = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-paint") == 0) {
      paint = false;
    } else if (std::strcmp(argv[i], "--cached") == 0) {
      cached = true;
    } else if (std::strcmp(argv[i], "--map") == 0) {
      map = true;
    } else if (std::strcmp(argv[i], "--tables") == 0) {
      tables = true;
    } else {
      std::fprintf(stderr, "pagelore_bench_window: bad argument \"%s\"\n", argv[i]);
      return 2;
    }
  }

  QApplication application(argc, argv);
  BenchForm form;
  form.file = QString::fromLocal8Bit(argv[1]);
  if (!SetOption(form, "cbPaint", paint) || !SetOption(form, "cbWinCache", !cached)) return 1;
  form.show();
  if (map) form.MapBtnClick();
  if (tables) form.TablesBtnClick();
  // On screen and painted once, as when a user reaches for Open.
  QElapsedTimer waiting;
  waiting.start();
  while ((form.windowHandle() == nullptr || !form.windowHandle()->isExposed()) &&
         waiting.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(1);
  }
  QApplication::processEvents();

  QElapsedTimer scan;
  scan.start();
  form.OpenBtnClick();
  const double seconds = static_cast<double>(scan.nsecsElapsed()) / 1e9;

  std::printf("pages %d\n", form.Count(pagelore::pkTotal));
  std::printf("free %d\n", form.Count(pagelore::pkUnused));
  for (int t = 1; t <= 10; ++t) std::printf("type%d %d\n", t, form.Count(t));
  std::printf("bad %d\n", form.Count(pagelore::pkBad));
  std::printf("seconds %.6f\n", seconds);
  return form.messages == 0 ? 0 : 1;
}
