// The check of an installed counter page against real servers on loopback:
// PHP 8.2's built-in server with every error shown, a plain static server, a
// TLS server with a self-signed certificate, and sockets that never answer.

#include "PageCheck.h"

#include "CounterPages.h"
#include "TestProcesses.h"
#include "TextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace Qt::StringLiterals;
using namespace PageCheck;

namespace {

const PageCheck::Options kQuick { .timeoutMs = 2000, .connectTimeoutMs = 1000 };

enum class Site {
    WorkingType1, // Shift_JIS declared, Type 1 layout
    WorkingType2, // Shift_JIS declared, Type 2 layout (no "合計" caption)
    WorkingWithWarning,
    Utf8Charset, // PHP 8's default_charset
    NoCharset,
    OriginalPage, // the PHP 5 page on PHP 8: split() is gone
    OriginalPageWithMail, // ereg() is gone
    OriginalPageErrorsHidden, // as a production host runs PHP: HTTP 500
    NoCounterFile,
    CounterFileUnopenable,
    WrongFolder,
    RedirectToPage,
    RedirectLoop,
    RedirectToFtp,
    HugePage,
    PhpSourceServed,
    SelfSignedTls,
    SilentSocket,
    ClosedPort,
};

ColorSet someColors()
{
    ColorSet colors;
    colors.fill(u"#336699"_s);
    return colors;
}

// The static layout of the preview with the header a working page sends:
// the same labels and figure markup as the installed page.
QString workingPage(CounterType type,
                    const QString &before = u"header('Content-Type: text/html; charset=Shift_JIS');"_s)
{
    return u"<?php "_s + before + u" ?>\r\n"_s + buildCounterPage(type, PageMode::Preview, someColors(), {});
}

QString originalPage(const QString &mail = {})
{
    return buildCounterPage(CounterType::Type1, PageMode::Server, someColors(), mail);
}

// One server, or one silent socket, on loopback for one row.
class Scenario
{
    Q_DISABLE_COPY_MOVE(Scenario)

public:
    Scenario() = default;
    ~Scenario()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Sets the site up and returns the folder address to check.
    QString start(Site site)
    {
        switch (site) {
        case Site::WorkingType1:
            return servePage(workingPage(CounterType::Type1));
        case Site::WorkingType2:
            return servePage(workingPage(CounterType::Type2));
        case Site::WorkingWithWarning:
            return servePage(workingPage(CounterType::Type1,
                                         u"header('Content-Type: text/html; charset=Shift_JIS'); echo $seen;"_s));
        case Site::Utf8Charset:
            return servePage(workingPage(CounterType::Type1, u""_s));
        case Site::NoCharset:
            return servePage(workingPage(CounterType::Type1, u"ini_set('default_charset', '');"_s));
        case Site::OriginalPage:
            writeCounterFile();
            return servePage(originalPage());
        case Site::OriginalPageWithMail:
            writeCounterFile();
            return servePage(originalPage(u"owner@example.jp"_s));
        case Site::OriginalPageErrorsHidden:
            writeCounterFile();
            return servePage(originalPage(), { u"-d"_s, u"display_errors=0"_s, u"-d"_s, u"output_buffering=4096"_s });
        case Site::NoCounterFile:
            return servePage(originalPage());
        case Site::CounterFileUnopenable:
            // A folder in its place: fopen() fails for root too, which a
            // read-only file would not.
            QDir(m_root.path()).mkpath(u"site/vel_cgi/velcnt/cnt.txt"_s);
            return servePage(originalPage());
        case Site::WrongFolder:
            return servePage(workingPage(CounterType::Type1)).replace(u"/site/"_s, u"/elsewhere/"_s);
        case Site::RedirectToPage:
            writePage(u"moved"_s, u"<?php header('Location: /site/vel_cgi/velcnt/velcnt.php', true, 301);"_s);
            return servePage(workingPage(CounterType::Type1)).replace(u"/site/"_s, u"/moved/"_s);
        case Site::RedirectLoop:
            return servePage(u"<?php header('Location: velcnt.php?again=' . mt_rand(), true, 302);"_s);
        case Site::RedirectToFtp:
            return servePage(u"<?php header('Location: ftp://127.0.0.1:%1/velcnt.php', true, 302);"_s.arg(
                TestProcesses::freePort()));
        case Site::HugePage:
            return servePage(u"<?php echo str_repeat('今日昨日', 400000);"_s);
        case Site::PhpSourceServed:
            return serveStatic(originalPage());
        case Site::SelfSignedTls:
            return serveTls();
        case Site::SilentSocket:
            // Connections wait in the backlog; nothing ever reads or answers them.
            m_silent.listen(QHostAddress::LocalHost, 0);
            return u"http://127.0.0.1:%1/"_s.arg(m_silent.serverPort());
        case Site::ClosedPort:
            return u"http://127.0.0.1:%1/"_s.arg(TestProcesses::freePort());
        }
        return {};
    }

private:
    static quint16 freePort() { return TestProcesses::freePort(); }

    void writePage(const QString &folder, const QString &text)
    {
        QDir(m_root.path()).mkpath(folder + u"/vel_cgi/velcnt"_s);
        TextFile::writeItem(m_root.filePath(folder + u"/vel_cgi/velcnt/velcnt.php"_s), text);
    }
    void writeCounterFile()
    {
        QDir(m_root.path()).mkpath(u"site/vel_cgi/velcnt"_s);
        TextFile::writeItem(m_root.filePath(u"site/vel_cgi/velcnt/cnt.txt"_s), u"52801,05,1,2,3,4,5,6,7"_s);
    }

    // PHP as the hosts run it: no prelude, every error shown.
    QString servePage(const QString &text, const QStringList &extra = {})
    {
        writePage(u"site"_s, text);
        m_port = freePort();
        const QStringList args
            = QStringList { u"-S"_s, u"127.0.0.1:%1"_s.arg(m_port), u"-t"_s, m_root.path(),
                            u"-d"_s, u"display_errors=1"_s,         u"-d"_s, u"error_reporting=-1"_s }
            + extra;
        return startProcess(u"php"_s, args) ? u"http://127.0.0.1:%1/site/"_s.arg(m_port) : QString();
    }

    // A web server without PHP sends the page's source as it lies.
    QString serveStatic(const QString &text)
    {
        writePage(u"site"_s, text);
        m_port = freePort();
        return startProcess(u"python3"_s,
                            { u"-m"_s, u"http.server"_s, u"--bind"_s, u"127.0.0.1"_s, u"--directory"_s, m_root.path(),
                              QString::number(m_port) })
            ? u"http://127.0.0.1:%1/site/"_s.arg(m_port)
            : QString();
    }

    QString serveTls()
    {
        const QString key = m_root.filePath(u"key.pem"_s);
        const QString cert = m_root.filePath(u"cert.pem"_s);
        int exitCode = -1;
        TestProcesses::run(u"openssl"_s,
                           { u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                             u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s, key, u"-out"_s, cert,
                             u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-days"_s,
                             u"1"_s },
                           &exitCode);
        if (exitCode != 0) {
            return {};
        }
        m_port = freePort();
        return startProcess(u"openssl"_s,
                            { u"s_server"_s, u"-quiet"_s, u"-www"_s, u"-accept"_s, u"127.0.0.1:%1"_s.arg(m_port),
                              u"-cert"_s, cert, u"-key"_s, key })
            ? u"https://127.0.0.1:%1/"_s.arg(m_port)
            : QString();
    }

    bool startProcess(const QString &program, const QStringList &args)
    {
        // The servers log every request; the report says what matters.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.start(program, args);
        return m_server.waitForStarted() && TestProcesses::waitForPort(m_port);
    }

    QTemporaryDir m_root;
    QProcess m_server;
    QTcpServer m_silent;
    quint16 m_port = 0;
};

} // namespace

class PageCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestProcesses::bypassProxies(); }

    void pageAddress_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("page"); // empty: refused

        const QString page = u"vel_cgi/velcnt/velcnt.php"_s;
        QTest::newRow("site root") << u"https://example.jp/"_s << u"https://example.jp/"_s + page;
        QTest::newRow("missing slash added")
            << u"http://127.0.0.1:8080/site"_s << u"http://127.0.0.1:8080/site/"_s + page;
        QTest::newRow("no path at all") << u"http://example.jp"_s << u"http://example.jp/"_s + page;
        QTest::newRow("spaces around, capital scheme and host")
            << u"  HTTPS://Example.JP/~user/ "_s << u"https://example.jp/~user/"_s + page;
        QTest::newRow("japanese host in its ASCII form")
            << u"https://例え.jp/"_s << u"https://xn--r8jz45g.jp/"_s + page;
        QTest::newRow("space in a folder name encoded")
            << u"http://example.jp/my site/"_s << u"http://example.jp/my%20site/"_s + page;
        QTest::newRow("empty refused") << u"  "_s << QString();
        QTest::newRow("no scheme refused") << u"example.jp/"_s << QString();
        QTest::newRow("ftp refused") << u"ftp://example.jp/"_s << QString();
        QTest::newRow("file refused") << u"file:///var/www/"_s << QString();
        QTest::newRow("javascript refused") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("page instead of folder refused") << u"https://example.jp/index.html"_s << QString();
        QTest::newRow("query refused") << u"https://example.jp/?page=1"_s << QString();
        QTest::newRow("fragment refused") << u"https://example.jp/#top"_s << QString();
        QTest::newRow("user and password refused") << u"https://user:secret@example.jp/"_s << QString();
    }
    void pageAddress()
    {
        QFETCH(QString, folder);
        QFETCH(QString, page);
        QString problem;
        QCOMPARE(PageCheck::pageAddress(folder, &problem), page);
        // A refusal always says why; the check itself fetches nothing then.
        QCOMPARE(problem.isEmpty(), !page.isEmpty());
        if (page.isEmpty()) {
            const Result result = checkInstalledPage(folder, kQuick);
            QCOMPARE(result.outcome, Outcome::InvalidAddress);
            QCOMPARE(reportFor(result).text, problem);
            QVERIFY(!problem.contains(u"secret"_s));
        }
    }

    // Each way the installed page can answer, and what the user is told.
    void outcome_data()
    {
        QTest::addColumn<Site>("site");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<NoAnswerReason>("reason");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("total");
        QTest::addColumn<bool>("needsPhp7Page");
        QTest::addColumn<ViewCounted>("counted");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QStringList>("told");

        const auto none = NoAnswerReason::None;
        const QString counted = u"アクセス数が1つ増えました。"_s;
        const QString maybeCounted = u"アクセス数が1つ増えた可能性があります。"_s;
        const QString notCounted = u"アクセス数は増えていません。"_s;
        const QString choosePhp7 = u"「PHP7以降」を選び、もう一度設置してください。"_s;

        QTest::newRow("works, type 1 total after its caption")
            << Site::WorkingType1 << Outcome::Works << none << 200 << u"52,802"_s << false << ViewCounted::Yes << false
            << QStringList { u"正しく動作しています。ページに表示された合計は52,802です。"_s, counted };
        QTest::newRow("works, type 2 total without a caption")
            << Site::WorkingType2 << Outcome::Works << none << 200 << u"741,271"_s << false << ViewCounted::Yes << false
            << QStringList { u"合計は741,271です。"_s, counted };
        QTest::newRow("works through a redirect")
            << Site::RedirectToPage << Outcome::Works << none << 200 << u"52,802"_s << false << ViewCounted::Yes
            << false << QStringList { u"合計は52,802です。"_s, u"velcnt.php → http://127.0.0.1"_s };
        QTest::newRow("works but shows a PHP warning")
            << Site::WorkingWithWarning << Outcome::Works << none << 200 << u"52,802"_s << false << ViewCounted::Yes
            << true << QStringList { u"PHPのメッセージ"_s, u"Warning: Undefined variable $seen"_s };

        QTest::newRow("sent as UTF-8 is garbled")
            << Site::Utf8Charset << Outcome::GarbledCharset << none << 200 << u"52,802"_s << false << ViewCounted::Yes
            << true << QStringList { u"文字化け"_s, u"「utf-8」"_s, choosePhp7, counted };
        QTest::newRow("sent without a charset is garbled")
            << Site::NoCharset << Outcome::GarbledCharset << none << 200 << u"52,802"_s << false << ViewCounted::Yes
            << true << QStringList { u"文字化け"_s, u"知らせていません"_s, choosePhp7 };

        QTest::newRow("split() gone on PHP 8: choose PHP 7")
            << Site::OriginalPage << Outcome::PhpError << none << 200 << QString() << true << ViewCounted::No << true
            << QStringList { u"Fatal error: Uncaught Error: Call to undefined function split()"_s, choosePhp7,
                             notCounted };
        QTest::newRow("ereg() gone on PHP 8: choose PHP 7")
            << Site::OriginalPageWithMail << Outcome::PhpError << none << 200 << QString() << true << ViewCounted::No
            << true << QStringList { u"Call to undefined function ereg()"_s, choosePhp7 };
        QTest::newRow("fatal error hidden by the host: HTTP 500")
            << Site::OriginalPageErrorsHidden << Outcome::HttpStatus << none << 500 << QString() << false
            << ViewCounted::Maybe << true << QStringList { u"HTTP 500"_s, u"「PHP7以降」を選んで"_s, maybeCounted };

        QTest::newRow("cnt.txt missing") << Site::NoCounterFile << Outcome::CounterFileMissing << none << 200
                                         << QString() << false << ViewCounted::No << true
                                         << QStringList { u"cnt.txtがありません"_s, u"もう一度設置"_s, notCounted };
        QTest::newRow("cnt.txt not openable: permission 666")
            << Site::CounterFileUnopenable << Outcome::CounterFileUnopenable << none << 200 << QString() << false
            << ViewCounted::No << true << QStringList { u"cnt.txtを開けません"_s, u"666"_s };

        QTest::newRow("404: the address is not the folder")
            << Site::WrongFolder << Outcome::HttpStatus << none << 404 << QString() << false << ViewCounted::No << true
            << QStringList { u"HTTP 404"_s, u"フォルダと合っていない"_s, u"/elsewhere/vel_cgi/velcnt/velcnt.php"_s,
                             notCounted };
        QTest::newRow("PHP not running: the source comes back")
            << Site::PhpSourceServed << Outcome::PhpNotRunning << none << 200 << QString() << false << ViewCounted::No
            << true << QStringList { u"PHPが動いていません"_s };
        QTest::newRow("page over the size cap")
            << Site::HugePage << Outcome::NoAnswer << NoAnswerReason::TooLarge << 200 << QString() << false
            << ViewCounted::Maybe << true << QStringList { u"大きすぎる"_s };

        QTest::newRow("redirect loop stops")
            << Site::RedirectLoop << Outcome::NoAnswer << NoAnswerReason::TooManyRedirects << 302 << QString() << false
            << ViewCounted::No << true << QStringList { u"リダイレクト"_s };
        QTest::newRow("redirect to ftp refused")
            << Site::RedirectToFtp << Outcome::NoAnswer << NoAnswerReason::RedirectRefused << 302 << QString() << false
            << ViewCounted::No << true << QStringList { u"http・https以外"_s };
        QTest::newRow("self-signed certificate refused")
            << Site::SelfSignedTls << Outcome::NoAnswer << NoAnswerReason::Tls << 0 << QString() << false
            << ViewCounted::No << true << QStringList { u"安全な接続"_s };
        QTest::newRow("no answer: silent socket times out")
            << Site::SilentSocket << Outcome::NoAnswer << NoAnswerReason::Timeout << 0 << QString() << false
            << ViewCounted::Maybe << true << QStringList { u"2秒以内に応答しませんでした"_s };
        QTest::newRow("no answer: closed port")
            << Site::ClosedPort << Outcome::NoAnswer << NoAnswerReason::Refused << 0 << QString() << false
            << ViewCounted::No << true
            << QStringList { u"サーバー「127.0.0.1:"_s, u"」に接続できません"_s, notCounted };
    }
    void outcome()
    {
        QFETCH(Site, site);
        QFETCH(Outcome, outcome);
        QFETCH(NoAnswerReason, reason);
        QFETCH(int, status);
        QFETCH(QString, total);
        QFETCH(bool, needsPhp7Page);
        QFETCH(ViewCounted, counted);
        QFETCH(bool, warning);
        QFETCH(QStringList, told);

        Scenario scenario;
        const QString folder = scenario.start(site);
        QVERIFY2(!folder.isEmpty(), "the server did not start");

        const Result result = checkInstalledPage(folder, kQuick);
        const Report report = reportFor(result);
        QVERIFY2(result.outcome == outcome, qPrintable(report.text));
        QCOMPARE(result.reason, reason);
        QCOMPARE(result.httpStatus, status);
        QCOMPARE(result.totalText, total);
        QCOMPARE(result.needsPhp7Page, needsPhp7Page);
        QCOMPARE(result.viewCounted, counted);
        QCOMPARE(report.warning, warning);
        for (const QString &part : told) {
            QVERIFY2(report.text.contains(part), qPrintable(u"missing 「%1」 in:\n%2"_s.arg(part, report.text)));
        }
        QVERIFY2(report.text.contains(result.pageUrl), qPrintable(report.text));
    }

    // The blocking call gives up when asked, long before its own timeout.
    void cancel_data()
    {
        QTest::addColumn<int>("afterMs"); // -1: cancelled before the call

        QTest::newRow("cancelled before the call") << -1;
        QTest::newRow("cancelled while waiting for an answer") << 300;
    }
    void cancel()
    {
        QFETCH(int, afterMs);
        Scenario scenario;
        const QString folder = scenario.start(Site::SilentSocket);
        std::atomic<bool> stop = afterMs < 0;
        std::thread canceller([&stop, afterMs] {
            if (afterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
                stop = true;
            }
        });
        QElapsedTimer timer;
        timer.start();
        const Result result = checkInstalledPage(folder, { .timeoutMs = 60000, .connectTimeoutMs = 5000 }, &stop);
        canceller.join();
        qDebug() << "returned after" << timer.elapsed() << "ms";
        QCOMPARE(result.outcome, Outcome::Cancelled);
        QVERIFY(reportFor(result).text.contains(u"中止しました"_s));
    }
};

QTEST_GUILESS_MAIN(PageCheckTest)
#include "PageCheckTest.moc"
