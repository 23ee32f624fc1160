#include "AppPaths.h"
#include "CurlFtp.h"
#include "MainWindow.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QLockFile>
#include <QLoggingCategory>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the window as the close button does, so the
// settings are saved when the desktop session ends. The handlers are in place
// from the start; a signal that comes early waits in the pipe for the window.
void catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        ::sigaction(signal, &action, nullptr);
    }
}

void closeOnTerminationSignals(QWidget &window)
{
    if (g_signalPipe[0] < 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        window.close();
    });
}

bool haveDisplay()
{
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void centreOnScreen(QWidget &window)
{
    if (const QScreen *screen = window.screen()) {
        window.move(screen->availableGeometry().center() - window.frameGeometry().center() + window.pos());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (!haveDisplay()) {
        std::fputs("velcounter: no display found; start it from a desktop session or under xvfb-run.\n", stderr);
        return 1;
    }
    catchTerminationSignals();
    // Chromium refuses to run as root inside its sandbox.
    if (::geteuid() == 0) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--no-sandbox")) {
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --no-sandbox");
        }
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --disable-gpu");
    }
    MainWindow::registerPreviewScheme();
    // The browser engine reports its graphics set-up on every start.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velcounter"));
    QApplication::setOrganizationName(QStringLiteral("velcounter"));

    const AppPaths paths = AppPaths::forExecutable(QApplication::applicationDirPath(),
                                                   QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));

    // One instance per folder of settings. The lock names the holder's process,
    // so a lock left behind by a crash does not block the next start.
    QLockFile lock(paths.appDir + QStringLiteral("velcounter.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return 0;
    }

    QtDialogs dialogs;
    CurlFtpConnector ftp;
    MainWindow window(paths, dialogs, ftp);
    dialogs.setParent(&window);
    window.startUp();
    closeOnTerminationSignals(window);
    centreOnScreen(window);
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
