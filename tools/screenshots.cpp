// Saves a picture of each page of the window, for the README:
//   screenshots OUTPUT_FOLDER
// Runs on a temporary program folder with the default settings.

#include "AppPaths.h"
#include "MainWindow.h"
#include "NoFtp.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <unistd.h>

namespace {

// Pumps events in slices of up to 20 ms with 10 ms sleeps until the given time has passed, so
// layout, painting and the browser's loading get a chance to finish before a grab.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Grabs the screen area at the window's global top-left corner and size, so the picture shows what
// is actually on screen, web content included.
void save(MainWindow &window, const QString &path)
{
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    window.screen()->grabWindow(0, origin.x(), origin.y(), window.width(), window.height()).save(path);
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before prepareBrowser() and QApplication are created, so the browser engine sees these
    // flags when it starts; the sandbox is turned off only when running as root.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu");
    MainWindow::prepareBrowser();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // A fresh program folder with default settings, which is removed when the program ends.
    QTemporaryDir dir;
    QtDialogs dialogs;
    NoFtp ftp;
    MainWindow window(AppPaths::forFolder(dir.path()), dialogs, ftp);
    window.startUp();
    window.move(0, 0);
    window.show();
    window.activateWindow();
    // The first shot waits longer than each page switch, to let start-up finish.
    settle(2500);
    using Page = MainWindow::Page;
    const std::pair<Page, const char *> shots[] = { { Page::Layout, "page0-layout.png" },
                                                    { Page::Count, "page1-counts.png" },
                                                    { Page::Server, "page2-server.png" },
                                                    { Page::About, "page3-about.png" } };
    for (const auto &[page, name] : shots) {
        window.showPage(page);
        settle(500);
        save(window, out + u'/' + QString::fromLatin1(name));
    }
    window.close();
    return 0;
}
