#pragma once

#include "AppPaths.h"
#include "MainWindow.h"
#include "NoFtp.h"
#include "ScriptedDialogs.h"
#include "ServerSession.h"
#include "SettingsDocument.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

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
    // Changes page ３'s options in place, the rest as they are.
    void changeServerOptions(const std::function<void(ServerOptions &)> &change) const
    {
        ServerOptions options = window->document().serverOptions();
        change(options);
        window->document().setServerOptions(options);
    }
    QString ini() const { return window->paths().iniPath; }
    QString workDir() const { return window->paths().workDir; }

    // Starts up, shows and activates the window, and waits for the first preview.
    bool startAndShow();
    // Waits until the browser has shown the newest preview.
    bool waitForPreview(int timeoutMs = 30000);
    // Connects from page 3, sets 詳細設定 and installs into the folder shown.
    // The check part of the one message that tells the completed install and
    // the check it started, with that message's icon; none, and what came
    // instead in *why, otherwise.
    const ScriptedDialogs::Message *installAndCheck(const QString &host, const QString &user, const QString &password,
                                                    const ServerOptions &options, QString *why);
    // Waits until the FTP work of the server page, which runs on a worker, has ended.
    bool waitForFtp(int timeoutMs = 60000);

    ScriptedDialogs::Message checkPart;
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
    const ServerSession &session = window->session();
    // The page takes its buttons back a moment after the session is idle
    // (work often follows work): both, before the next click.
    const auto *cancel = window->findChild<QWidget *>(QStringLiteral("cmdCancel"));
    QElapsedTimer timer;
    timer.start();
    while (session.isBusy() || (cancel && cancel->isVisible())) {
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

inline const ScriptedDialogs::Message *WindowFixture::installAndCheck(const QString &host, const QString &user,
                                                                      const QString &password,
                                                                      const ServerOptions &options, QString *why)
{
    window->showPage(MainWindow::Page::Server);
    // The connection the options choose, as the user sets it before 接続.
    changeServerOptions([&options](ServerOptions &changed) { changed.security = options.security; });
    get<QLineEdit>(QStringLiteral("txtConnectInfo0"))->setText(host);
    get<QLineEdit>(QStringLiteral("txtConnectInfo1"))->setText(user);
    get<QLineEdit>(QStringLiteral("txtConnectInfo2"))->setText(password);
    QTest::mouseClick(get<QPushButton>(QStringLiteral("cmdConnect")), Qt::LeftButton);
    if (!waitForFtp() || !window->session().isConnected()) {
        *why = QStringLiteral("not connected: ") + dialogs.texts().join(u'|');
        return nullptr;
    }
    dialogs.serverOptions.push_back(options);
    QTest::mouseClick(get<QPushButton>(QStringLiteral("cmdServerOptions")), Qt::LeftButton);
    QTest::mouseClick(get<QPushButton>(QStringLiteral("cmdMakeServerData")), Qt::LeftButton);
    // The installation and then the check it starts, both on the worker.
    if (!waitForFtp()) {
        *why = QStringLiteral("the installation did not end");
        return nullptr;
    }
    const auto &messages = dialogs.messages;
    const QString marker = QStringLiteral("\r\n\r\n【動作確認】\r\n");
    if (messages.isEmpty() || messages.constLast().title != QStringLiteral("設置完了")
        || !messages.constLast().text.contains(marker)) {
        *why = dialogs.texts().join(u'|');
        return nullptr;
    }
    checkPart = messages.constLast();
    checkPart.text = checkPart.text.mid(checkPart.text.indexOf(marker) + marker.size());
    return &checkPart;
}

// Registers the preview's scheme before the application object exists.
#define VEL_WINDOW_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        if (::geteuid() == 0) {                                                                                        \
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --disable-renderer-accessibility");      \
        } else {                                                                                                       \
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-renderer-accessibility");                   \
        }                                                                                                              \
        MainWindow::prepareBrowser();                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
