// Prints how FTP work feels in the real window: the commands and the time of
// an installation against the test server with a delay before each reply,
// the longest stretch in which the window's event loop did not run, 20
// installations on loopback, and opening a folder of 10,000 entries next to
// the curl command line listing it. Figures only; nothing is asserted.

#include "CurlFtp.h"
#include "FtpTestServer.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The longest gap between two ticks of a 5 ms timer on the window's thread.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_longest = std::max(m_longest, m_since.elapsed());
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

struct Timed
{
    qint64 ms = 0;
    qint64 stallMs = 0;
};

Timed clickAndWait(WindowFixture &f, const QString &button)
{
    Heartbeat heartbeat;
    QElapsedTimer timer;
    heartbeat.start();
    timer.start();
    QTest::mouseClick(f.get<QPushButton>(button), Qt::LeftButton);
    f.waitForFtp(300000);
    return { timer.elapsed(), heartbeat.stop() };
}

void logIn(WindowFixture &f, const FtpTestServer &server)
{
    f.window->showPage(MainWindow::Page::Server);
    // The test server has no TLS: plain FTP, so that the connect's figures do
    // not hold the refused AUTH TLS and AUTH SSL of the default setting.
    f.changeServerOptions([](ServerOptions &options) { options.security = FtpSecurity::PlainFtp; });
    f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(server.host());
    f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(u"user"_s);
    f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(u"secret"_s);
}

void delayedInstall(int delayMs)
{
    FtpTestServer server;
    if (!server.start({ u"--delay-ms"_s, QString::number(delayMs) })) {
        std::printf("test server did not start\n");
        return;
    }
    WindowFixture f(std::make_unique<CurlFtpConnector>());
    f.startAndShow();
    logIn(f, server);
    const Timed connect = clickAndWait(f, u"cmdConnect"_s);
    std::printf("install, %d ms before each reply:\n", delayMs);
    std::printf("  connect: %lld ms, longest event-loop stall %lld ms\n", connect.ms, connect.stallMs);
    // The first installation into an empty site, then one over it (each
    // file replaced through a temporary name).
    for (const char *which : { "first install", "re-install" }) {
        server.takeCommands();
        const Timed install = clickAndWait(f, u"cmdMakeServerData"_s);
        const QStringList commands = server.takeCommands();
        // A transfer is answered twice: when the data connection opens and when it is done.
        const auto transfers = std::count_if(commands.begin(), commands.end(), [](const QString &command) {
            return command.startsWith(u"LIST"_s) || command.startsWith(u"STOR"_s) || command.startsWith(u"RETR"_s);
        });
        const qint64 replies = commands.size() + transfers;
        std::printf("  %s: %lld commands, %lld ms = %.2f x the floor of its %lld replies at %d ms, "
                    "longest event-loop stall %lld ms\n",
                    which, qint64(commands.size()), install.ms, double(install.ms) / double(replies * delayMs), replies,
                    delayMs, install.stallMs);
        std::printf("    commands: %s\n", qPrintable(commands.join(u", "_s)));
        std::printf("    message: %s\n", qPrintable(f.dialogs.messages.constLast().title));
    }
}

void loopbackInstalls()
{
    FtpTestServer server;
    server.start();
    WindowFixture f(std::make_unique<CurlFtpConnector>());
    f.startAndShow();
    logIn(f, server);
    clickAndWait(f, u"cmdConnect"_s);
    QList<qint64> times;
    qint64 longestStall = 0;
    for (int n = 0; n < 20; ++n) {
        const Timed install = clickAndWait(f, u"cmdMakeServerData"_s);
        times << install.ms;
        longestStall = std::max(longestStall, install.stallMs);
    }
    const auto fast = std::count_if(times.begin(), times.end(), [](qint64 ms) { return ms < 100; });
    QStringList shown;
    for (qint64 ms : times) {
        shown << QString::number(ms);
    }
    std::printf("20 installs on loopback: %lld under 100 ms; times (ms): %s; longest event-loop stall %lld ms\n",
                qint64(fast), qPrintable(shown.join(u' ')), longestStall);
}

qint64 curlListing(const FtpTestServer &server)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(u"curl"_s,
               { u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-u"_s, u"user:secret"_s, u"ftp://%1/big/"_s.arg(server.host()) });
    curl.waitForFinished(60000);
    return timer.elapsed();
}

void bigFolder()
{
    FtpTestServer server;
    QDir(server.home()).mkpath(u"big"_s);
    for (int n = 0; n < 10000; ++n) {
        server.writeFile(u"big/file%1.txt"_s.arg(n, 5, 10, QChar(u'0')), {});
    }
    server.start();
    WindowFixture f(std::make_unique<CurlFtpConnector>());
    f.startAndShow();
    logIn(f, server);
    clickAndWait(f, u"cmdConnect"_s);
    auto *grid = f.get<QTableView>(u"msgDirList"_s);
    QList<qint64> window;
    QList<qint64> curl;
    qint64 longestStall = 0;
    // The first round fills the server's and the system's caches for both
    // sides and is not counted; the rounds alternate window and curl, so a
    // busy moment of the machine falls on both.
    constexpr int kRounds = 11;
    for (int round = -1; round < kRounds; ++round) {
        const QPoint at = grid->visualRect(grid->model()->index(0, 2)).center();
        Heartbeat heartbeat;
        QElapsedTimer timer;
        heartbeat.start();
        timer.start();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        f.waitForFtp(300000);
        QCoreApplication::processEvents(); // the grid painted
        window << timer.elapsed();
        longestStall = std::max(longestStall, heartbeat.stop());
        if (grid->model()->rowCount() != 10000) {
            std::printf("the folder listed %d rows\n", grid->model()->rowCount());
        }
        clickAndWait(f, u"cmdUpDir"_s);
        const qint64 curlMs = curlListing(server);
        if (round < 0) {
            window.removeLast();
            continue;
        }
        curl << curlMs;
    }
    std::sort(window.begin(), window.end());
    std::sort(curl.begin(), curl.end());
    const qint64 windowMs = window.at(kRounds / 2);
    const qint64 curlMs = curl.at(kRounds / 2);
    std::printf("open a 10,000-entry folder (median of %d, after one uncounted round): window %lld ms (CWD, LIST, "
                "parse, sort, show), curl command line %lld ms (%.2f x); longest event-loop stall %lld ms\n",
                kRounds, windowMs, curlMs, double(windowMs) / double(std::max<qint64>(1, curlMs)), longestStall);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ::geteuid() == 0 ? QByteArray("--no-sandbox --disable-gpu") : QByteArray("--disable-gpu"));
    MainWindow::prepareBrowser();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    delayedInstall(50);
    delayedInstall(100);
    loopbackInstalls();
    bigFolder();
    return 0;
}
