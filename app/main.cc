// The program block: the run without a window for two arguments, the window otherwise. On Unix
// this is `pagelore-window`, which `pagelore` becomes when a window or a page map picture is
// wanted; it does all that `pagelore` does, so it also runs on its own.
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/version.h"
#include "view/page_map_picture.h"

namespace {

// True where Qt could only fail to open a window: a Unix desktop with no display named.
bool NoDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  auto unset = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
  };
  return unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM");
#else
  return false;
#endif
}

// Qt's notes about the environment (no runtime directory, say) mean nothing to the user of a
// headless run and would break its one-line messages; only real errors are passed on.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fputs(("pagelore: " + message.toStdString() + "\n").c_str(), stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  pagelore::CommandLine line;
  if (const std::optional<int> done = pagelore::RunWithoutWindow(argc, argv, &line)) return *done;
  const std::vector<std::string>& positional = line.positional;
  if (positional.size() == 2) {
    // Drawing needs a Qt application, made only once the scan is over and only on the offscreen
    // platform, whatever the environment names: a headless run never opens or waits for a
    // display. Qt sees no argument of the user's.
    std::optional<QGuiApplication> painting;
    int painting_argc = 1;
    char* painting_argv[] = {argv[0], nullptr};
    const pagelore::MapRenderer render_map =
        [&](const std::string& format, const pagelore::PageMap& map,
            const pagelore::StatisticsTable& table, int32_t page_size, const std::string& title) {
          if (!painting) {
            qInstallMessageHandler(QuietQtMessages);
            qputenv("QT_QPA_PLATFORM", "offscreen");
            painting.emplace(painting_argc, painting_argv);
          }
          const QByteArray bytes = pagelore::RenderMapFile(format, map, table, page_size, title);
          return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
        };
    return pagelore::RunUnattended(positional[0], positional[1], line.options, render_map);
  }

  if (NoDisplay()) {
    std::fputs(
        "pagelore: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
        "to scan without a window: pagelore DBFILE OUTPUTFILE (see pagelore --help)\n",
        stderr);
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(pagelore::kApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral(PAGELORE_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("pagelore"));

  pagelore::TMainForm MainForm;
  QApplication::setWindowIcon(MainForm.windowIcon());
  QStringList arguments;
  for (const std::string& argument : positional)
    arguments.append(QFile::decodeName(argument.c_str()));
  MainForm.ReadCommandLine(arguments);
  MainForm.show();
  return application.exec();
}
