#pragma once

#include "AppPaths.h"
#include "FtpSession.h"
#include "MainWindow.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A real main window in a temporary program folder, with scripted dialogs.
struct WindowFixture
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<FtpConnector> ftp;
    std::unique_ptr<MainWindow> window;

    explicit WindowFixture(std::unique_ptr<FtpConnector> connector = nullptr);

    template<typename T> T *get(const QString &name) const
    {
        T *child = window->findChild<T *>(name);
        if (!child) {
            qFatal("no control %s", qPrintable(name));
        }
        return child;
    }
    QString ini() const { return window->paths().iniPath; }
    QString workDir() const { return window->paths().workDir; }

    // Starts up, shows and activates the window, and waits for the first preview.
    bool startAndShow();
    // Waits until the browser has shown the newest preview.
    bool waitForPreview(int timeoutMs = 30000);
    // Waits until the FTP work of the server page, which runs on a worker, has ended.
    bool waitForFtp(int timeoutMs = 60000);
};

class NoFtp final : public FtpConnector
{
public:
    std::unique_ptr<FtpInternet> open(const QString &) override { return nullptr; }
};

inline WindowFixture::WindowFixture(std::unique_ptr<FtpConnector> connector)
    : ftp(connector ? std::move(connector) : std::make_unique<NoFtp>())
    , window(std::make_unique<MainWindow>(AppPaths::forFolder(dir.path()), dialogs, *ftp))
{
}

inline bool WindowFixture::waitForPreview(int timeoutMs)
{
    auto *view = window->findChild<QWidget *>(QStringLiteral("webPreview"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
        if (!view->property("busy").toBool()) {
            return true;
        }
    }
    return false;
}

inline bool WindowFixture::waitForFtp(int timeoutMs)
{
    const auto *page = window->findChild<ServerPage *>(QStringLiteral("fraCommand2"));
    QElapsedTimer timer;
    timer.start();
    while (page->isBusy()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

inline bool WindowFixture::startAndShow()
{
    window->startUp();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return false;
    }
    window->activateWindow();
    QElapsedTimer timer;
    timer.start();
    while (!window->isActiveWindow() && timer.elapsed() < 5000) {
        QTest::qWait(20);
    }
    return window->isActiveWindow() && waitForPreview();
}

// Registers the preview's scheme before the application object exists.
#define VEL_WINDOW_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        if (::geteuid() == 0) {                                                                                        \
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");                                       \
        } else {                                                                                                       \
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");                                                    \
        }                                                                                                              \
        MainWindow::registerPreviewScheme();                                                                           \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
