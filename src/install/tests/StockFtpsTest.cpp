#include "CurlFtp.h"
#include "FtpConnect.h"
#include "Installer.h"
#include "StockFtpServer.h"
#include "TestCertificates.h"
#include "TestRequests.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(StockFtpServer::Kind)

// FTPS against Debian's vsftpd and ProFTPD with mod_tls, which both require
// every data connection to resume the control connection's TLS session.
class StockFtpsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;
    QTemporaryDir m_trust;

    Connected connect(const StockFtpServer &server, FtpSecurity security)
    {
        return connectFtps(server.host(), security,
                           { .user = server.user(),
                             .password = server.password(),
                             .timeouts = { 3, 5, 5 },
                             .caFile = m_certificates.caFile(),
                             .trust = { m_trust.filePath(u"trusted_certificates"_s), {}, {}, {} } });
    }
    InstallRequest request(const QTemporaryDir &local) const
    {
        InstallRequest request = testInstallRequest(local);
        request.overwriteCounter = true;
        return request;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString made = m_certificates.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    // Connect, list, install and install again, in every FTPS mode; all of
    // it inside TLS.
    void installs_data()
    {
        QTest::addColumn<StockFtpServer::Kind>("kind");
        QTest::addColumn<FtpSecurity>("security");
        // clang-format off
        QTest::newRow("vsftpd, the default setting") << StockFtpServer::Kind::Vsftpd << FtpSecurity::FtpsIfOffered;
        QTest::newRow("vsftpd, TLS required") << StockFtpServer::Kind::Vsftpd << FtpSecurity::FtpsRequired;
        QTest::newRow("vsftpd, implicit") << StockFtpServer::Kind::Vsftpd << FtpSecurity::FtpsImplicit;
        QTest::newRow("ProFTPD, the default setting") << StockFtpServer::Kind::Proftpd << FtpSecurity::FtpsIfOffered;
        QTest::newRow("ProFTPD, TLS required") << StockFtpServer::Kind::Proftpd << FtpSecurity::FtpsRequired;
        QTest::newRow("ProFTPD, implicit") << StockFtpServer::Kind::Proftpd << FtpSecurity::FtpsImplicit;
        // clang-format on
    }
    void installs()
    {
        QFETCH(StockFtpServer::Kind, kind);
        QFETCH(FtpSecurity, security);
        StockFtpServer server(kind);
        const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s),
                                             security == FtpSecurity::FtpsImplicit);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        server.writeFile(u"index.html"_s, "<p>site</p>\n");

        Connected c = connect(server, security);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
        QList<FtpEntry> entries;
        const FtpResult listed = c.session->findFiles(entries);
        QVERIFY2(listed.ok, qPrintable(listed.message + u' ' + listed.replyText() + server.log()));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst().rawName, QByteArray("index.html"));

        QTemporaryDir local;
        for (int run = 0; run < 2; ++run) {
            InstallObserver observer;
            const InstallResult result = Installer::installCounter(*c.session, request(local), observer);
            // vsftpd never lets the anonymous user SITE CHMOD: everything
            // else goes up, and the user is told about the counter file.
            const auto expected = kind == StockFtpServer::Kind::Vsftpd ? InstallResult::Outcome::CompletedWithWarning
                                                                       : InstallResult::Outcome::Completed;
            QVERIFY2(result.outcome == expected,
                     qPrintable(
                         u"run %1: %2 %3 %4"_s.arg(run).arg(result.ftp.message, result.ftp.replyText(), server.log())));
            QVERIFY(expected == InstallResult::Outcome::Completed || result.step == InstallStep::AllowCounterWrites);
            QCOMPARE(result.uploaded,
                     (QStringList { u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        }
        QVERIFY(server.readFile(u"vel_cgi/velcnt/velcnt.php"_s).startsWith('<'));
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/cnt.txt"_s).left(5), QByteArray("1000,"));
        QCOMPARE(QImage(server.home(u"vel_cgi/velcnt/imglogo.jpg"_s)).size(), QSize(8, 8));
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
    }

    // A pause longer than the server's idle time-out, between connecting and
    // installing: the server closes the session, and the installation logs
    // in anew over TLS and goes through.
    void installsAfterTheServerClosedAnIdleSession_data()
    {
        QTest::addColumn<StockFtpServer::Kind>("kind");
        QTest::newRow("vsftpd, idle_session_timeout") << StockFtpServer::Kind::Vsftpd;
        QTest::newRow("ProFTPD, TimeoutIdle") << StockFtpServer::Kind::Proftpd;
    }
    void installsAfterTheServerClosedAnIdleSession()
    {
        QFETCH(StockFtpServer::Kind, kind);
        StockFtpServer server(kind);
        server.idleSeconds = 1;
        const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        Connected c = connect(server, FtpSecurity::FtpsIfOffered);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        QTest::qWait(3000);

        QTemporaryDir local;
        InstallObserver observer;
        const InstallResult result = Installer::installCounter(*c.session, request(local), observer);
        QVERIFY2(result.outcome != InstallResult::Outcome::Failed,
                 qPrintable(result.ftp.message + u' ' + result.ftp.replyText() + server.log()));
        QCOMPARE(result.uploaded, (QStringList { u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/cnt.txt"_s).left(5), QByteArray("1000,"));
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
        // Logged in twice, over TLS each time.
        const QString login
            = kind == StockFtpServer::Kind::Vsftpd ? u"OK LOGIN"_s : u"TLS/TLS-C requested, starting TLS handshake"_s;
        QCOMPARE(server.log().count(login), 2);
    }
};

QTEST_GUILESS_MAIN(StockFtpsTest)
#include "StockFtpsTest.moc"
