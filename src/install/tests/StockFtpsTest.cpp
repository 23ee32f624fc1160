/*
 * Tests FTPS connection and counter installation against stock vsftpd, ProFTPD and Pure-FTPd
 * servers, each started per test by StockFtpServer with a certificate from the test CA, plus a
 * scripted FtpTestServer for some failure messages. A typical test starts a server, connects with
 * connectFtps, runs Installer::installCounter on the session, and then checks both the result and
 * the files in the server's home folder. initTestCase makes the certificates once, and every later
 * test depends on them. The trust folder and the observer are members, so they are shared across
 * tests, while each test owns its server and its local temporary folder.
 */
#include "CurlFtp.h"
#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "Installer.h"
#include "PeerTrust.h"
#include "StockFtpServer.h"
#include "TestCertificates.h"
#include "TestProcesses.h"
#include "TestRequests.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Registering the server kind lets QTest data columns carry it.
Q_DECLARE_METATYPE(StockFtpServer::Kind)

// FTPS against Debian's vsftpd and ProFTPD with mod_tls, which both require
// every data connection to resume the control connection's TLS session, and
// Pure-FTPd.
class StockFtpsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;
    // m_trust keeps one trusted_certificates file for every connect call in the run, and
    // m_observer is passed by tests that do not inspect it.
    QTemporaryDir m_trust;
    InstallObserver m_observer;

    // Every test that uses this connects the same way: the server's own user and password, the
    // test CA file, and the shared trust file.
    Connected connect(const StockFtpServer &server, FtpSecurity security)
    {
        return connectFtps(server.host(), security,
                           { .user = server.user(),
                             .password = server.password(),
                             .timeouts = { 3, 5, 5 },
                             .caFile = m_certificates.caFile(),
                             .trust = { m_trust.filePath(u"trusted_certificates"_s), {}, {}, {} } });
    }
    // With overwriteCounter set, an existing count file is replaced, so each run leaves cnt.txt
    // starting with 1000,; reinstallWhereRenamesAreRefused leaves it unset for its second run.
    InstallRequest request(const QTemporaryDir &local) const
    {
        InstallRequest request = testInstallRequest(local);
        request.overwriteCounter = true;
        return request;
    }

private Q_SLOTS:
    // make returns an error text, empty on success; no later test can start a server without these
    // certificates.
    void initTestCase()
    {
        const QString made = m_certificates.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }

    // Connect, list, install and install again, in every FTPS mode; all of
    // it inside TLS.
    void installs_data()
    {
        // Implicit FTPS rows exist only for vsftpd and ProFTPD.
        QTest::addColumn<StockFtpServer::Kind>("kind");
        QTest::addColumn<FtpSecurity>("security");
        // clang-format off
        QTest::newRow("vsftpd, the default setting") << StockFtpServer::Kind::Vsftpd << FtpSecurity::FtpsIfOffered;
        QTest::newRow("vsftpd, TLS required") << StockFtpServer::Kind::Vsftpd << FtpSecurity::FtpsRequired;
        QTest::newRow("vsftpd, implicit") << StockFtpServer::Kind::Vsftpd << FtpSecurity::FtpsImplicit;
        QTest::newRow("ProFTPD, the default setting") << StockFtpServer::Kind::Proftpd << FtpSecurity::FtpsIfOffered;
        QTest::newRow("ProFTPD, TLS required") << StockFtpServer::Kind::Proftpd << FtpSecurity::FtpsRequired;
        QTest::newRow("ProFTPD, implicit") << StockFtpServer::Kind::Proftpd << FtpSecurity::FtpsImplicit;
        QTest::newRow("Pure-FTPd, the default setting") << StockFtpServer::Kind::PureFtpd << FtpSecurity::FtpsIfOffered;
        QTest::newRow("Pure-FTPd, TLS required") << StockFtpServer::Kind::PureFtpd << FtpSecurity::FtpsRequired;
        // clang-format on
    }
    void installs()
    {
        QFETCH(StockFtpServer::Kind, kind);
        QFETCH(FtpSecurity, security);
        StockFtpServer server(kind);
        // The third argument asks for implicit TLS only in implicit rows; start returns an error
        // text, empty on success.
        const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s),
                                             security == FtpSecurity::FtpsImplicit);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // One seeded file lets the listing be checked for exactly one entry.
        server.writeFile(u"index.html"_s, "<p>site</p>\n");

        Connected c = connect(server, security);
        QVERIFY2(c.session, qPrintable(c.result.message));
        // Even FtpsIfOffered must end up on TLS, because every one of these servers offers it.
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
        QList<FtpEntry> entries;
        const FtpResult listed = c.session->findFiles(entries);
        // The server log is appended so that a refused data connection shows the server's reason.
        QVERIFY2(listed.ok, qPrintable(listed.message + u' ' + listed.replyText() + server.log()));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst().rawName, QByteArray("index.html"));

        QTemporaryDir local;
        // The second run installs over the first on the same session and the same local folder,
        // and both runs must upload the same four files in this order.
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
            // For vsftpd, the warning must come from the AllowCounterWrites step and not from any
            // other step.
            QVERIFY(expected == InstallResult::Outcome::Completed || result.step == InstallStep::AllowCounterWrites);
            QCOMPARE(result.uploaded,
                     (QStringList { u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        }
        // The files checked here arrived intact: the page starts with '<', the count file was
        // reset to 1000, and the logo still decodes as an 8 by 8 image.
        QVERIFY(server.readFile(u"vel_cgi/velcnt/velcnt.php"_s).startsWith('<'));
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/cnt.txt"_s).left(5), QByteArray("1000,"));
        QCOMPARE(QImage(server.home(u"vel_cgi/velcnt/imglogo.jpg"_s)).size(), QSize(8, 8));
        // Two full installations must not have dropped the session out of TLS.
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
    }

    // Servers that take no TLS 1.2 from us: ProFTPD set to TLS 1.3 alone,
    // and vsftpd with an ECDSA certificate (Debian's vsftpd allows only
    // ECDHE-RSA-AES256-GCM-SHA384 under TLS 1.2, which an ECDSA key cannot
    // serve). The log-in tries TLS 1.3 once more, remembers the host, and
    // installs twice over TLS 1.3 (each upload followed by a new control
    // connection, as these servers take each session ticket once).
    void adaptsToTls13_data()
    {
        QTest::addColumn<StockFtpServer::Kind>("kind");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("ProFTPD, TLSProtocol TLSv1.3")
            << StockFtpServer::Kind::Proftpd << u"rsa"_s << QByteArray("TLSProtocol TLSv1.3\n");
        QTest::newRow("vsftpd, an ECDSA certificate") << StockFtpServer::Kind::Vsftpd << u"server"_s << QByteArray();
    }
    void adaptsToTls13()
    {
        QFETCH(StockFtpServer::Kind, kind);
        QFETCH(QString, certificate);
        QFETCH(QByteArray, config);
        StockFtpServer server(kind);
        // extraConfig is given to the server; the vsftpd row leaves it empty because its ECDSA
        // certificate alone rules out TLS 1.2.
        server.extraConfig = config;
        const QString started
            = server.start(m_certificates.pem(certificate), m_certificates.path(certificate + u".key"_s));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // A fresh trust folder per row means tls13_hosts starts empty, so the first log-in has to
        // find out about TLS 1.3 by itself.
        QTemporaryDir trust;
        const FtpTrustFiles files { trust.filePath(u"trusted_certificates"_s),
                                    {},
                                    {},
                                    trust.filePath(u"tls_hosts"_s),
                                    trust.filePath(u"tls13_hosts"_s) };
        // The first log-in learns TLS 1.3 and records the host; the second starts from that
        // record, and after either one the host must be listed.
        for (int login = 0; login < 2; ++login) {
            Connected c = connectFtps(server.host(), FtpSecurity::FtpsRequired,
                                      { .user = server.user(),
                                        .password = server.password(),
                                        .timeouts = { 3, 5, 5 },
                                        .caFile = m_certificates.caFile(),
                                        .trust = files });
            QVERIFY2(c.session, qPrintable(c.result.message + server.log()));
            QVERIFY(PeerTrust::listed(files.tls13Hosts, server.host()));
            QTemporaryDir local;
            const InstallResult result = Installer::installCounter(*c.session, request(local), m_observer);
            QVERIFY2(result.outcome != InstallResult::Outcome::Failed,
                     qPrintable(result.ftp.message + u' ' + result.ftp.replyText() + server.log()));
            QCOMPARE(result.uploaded,
                     (QStringList { u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        }
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/cnt.txt"_s).left(5), QByteArray("1000,"));
        // Only ProFTPD's log is checked for a TLS 1.3 data connection line.
        if (kind == StockFtpServer::Kind::Proftpd) {
            QVERIFY(server.log().contains(u"TLSv1.3 data connection accepted"_s));
        }
    }

    // Servers that refuse some of what a replacement does, in settings hosts
    // choose: ProFTPD refusing to overwrite (AllowOverwrite off), where each
    // old file steps aside; Pure-FTPd keeping every file (KeepAllFiles), and
    // refusing names that begin with a dot (ProhibitDotFilesWrite), where the
    // new files go up under visible temporary names. Each installation goes
    // through, twice, and leaves nothing else behind.
    void installsWhereTheServerRefuses_data()
    {
        QTest::addColumn<StockFtpServer::Kind>("kind");
        QTest::addColumn<QByteArray>("config");
        // The Directory block turns overwriting off for the whole tree.
        QTest::newRow("ProFTPD, AllowOverwrite off")
            << StockFtpServer::Kind::Proftpd << QByteArray("<Directory />\n  AllowOverwrite off\n</Directory>\n");
        // In these rows the config holds a Pure-FTPd command-line flag instead of configuration
        // text.
        QTest::newRow("Pure-FTPd, KeepAllFiles") << StockFtpServer::Kind::PureFtpd << QByteArray("-K");
        QTest::newRow("Pure-FTPd, ProhibitDotFilesWrite") << StockFtpServer::Kind::PureFtpd << QByteArray("-x");
    }
    void installsWhereTheServerRefuses()
    {
        QFETCH(StockFtpServer::Kind, kind);
        QFETCH(QByteArray, config);
        StockFtpServer server(kind);
        server.extraConfig = config;
        const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        Connected c = connect(server, FtpSecurity::FtpsIfOffered);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QTemporaryDir local;
        for (int run = 0; run < 2; ++run) {
            const InstallResult result = Installer::installCounter(*c.session, request(local), m_observer);
            QVERIFY2(result.outcome == InstallResult::Outcome::Completed,
                     qPrintable(result.ftp.message + u' ' + result.ftp.replyText()));
        }
        // Hidden is included so that leftover dot-named temporary files would show up; after two
        // runs only the four named files may remain, sorted by name.
        QCOMPARE(QDir(server.home(u"vel_cgi/velcnt"_s)).entryList(QDir::Files | QDir::Hidden),
                 (QStringList { u"cnt.txt"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s, u"velcnt.php"_s }));
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/cnt.txt"_s).left(5), QByteArray("1000,"));
    }

    // Pure-FTPd refusing every rename (NoRename): a first installation goes
    // up under the files' own names; a second cannot replace them safely, so
    // the site keeps the files it has, and the user is told why, what to look
    // into, and the server's reply.
    void reinstallWhereRenamesAreRefused()
    {
        StockFtpServer server(StockFtpServer::Kind::PureFtpd);
        // -G is the flag that makes Pure-FTPd refuse renames in this test.
        server.extraConfig = "-G";
        const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        Connected c = connect(server, FtpSecurity::FtpsIfOffered);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QTemporaryDir local;
        // The first run finds no files on the server, so nothing needs replacing and no rename is
        // needed.
        const InstallResult first = Installer::installCounter(*c.session, request(local), m_observer);
        QVERIFY2(first.outcome == InstallResult::Outcome::Completed, qPrintable(first.ftp.message));
        // A marker page replaces the installed one, so the test can tell whether the failed second
        // run touched it.
        server.writeFile(u"vel_cgi/velcnt/velcnt.php"_s, "<?php // the page the site has\n");

        // The counts stay as they are: the page is the first file replaced.
        const InstallResult second = Installer::installCounter(*c.session, testInstallRequest(local), m_observer);
        // The failure must name velcnt.php, start with the rename-refused message and its
        // folder-permission advice, and carry the server's own 550 reply.
        QVERIFY(second.outcome == InstallResult::Outcome::Failed);
        QCOMPARE(second.file, u"velcnt.php"_s);
        QVERIFY2(second.ftp.message.startsWith(u"サーバーが名前の変更を断りました。フォルダの書き込み権限"_s),
                 qPrintable(second.ftp.message));
        QCOMPARE(second.ftp.replyText(), u"550 Rename/move failure"_s);
        // The marker page is untouched and no temporary file is left behind.
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/velcnt.php"_s), QByteArray("<?php // the page the site has\n"));
        QCOMPARE(QDir(server.home(u"vel_cgi/velcnt"_s)).entryList(QDir::Files | QDir::Hidden),
                 (QStringList { u"cnt.txt"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s, u"velcnt.php"_s }));
    }

    // What the user is told for each kind of failure: the cause and what to
    // try, and the server's own reply where there is one.
    void messages_data()
    {
        // kind picks how each failure is provoked; reply stays empty where no server reply exists.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reply");
        QTest::newRow("refused connection") << u"refused"_s << u"サーバーが接続を拒否しました（ポート"_s << QString();
        QTest::newRow("unknown host") << u"unknown"_s << u"サーバー名「nonexistent.invalid」が見つかりません。"_s
                                      << QString();
        QTest::newRow("no answer") << u"silent"_s << u"サーバーが応答しません。"_s << QString();
        QTest::newRow("TLS required, plain FTP chosen")
            << u"tlsRequired"_s << u"このサーバーは暗号化した接続（FTPS）でなければログインを受け付けません。"_s
            << u"550 SSL/TLS required on the control channel"_s;
        QTest::newRow("login refused") << u"password"_s << u"ログインできません。"_s << u"530 Login incorrect."_s;
        QTest::newRow("upload refused") << u"upload"_s << u"サーバーがファイルの保存を断りました。"_s
                                        << u"553 Not allowed."_s;
    }
    void messages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QString, reply);
        FtpResult result;
        if (kind == u"refused"_s) {
            // A free port with nothing listening on it gives a refused connection.
            result = connectPlainFtp(u"127.0.0.1:%1"_s.arg(TestProcesses::freePort())).result;
        } else if (kind == u"unknown"_s) {
            // The .invalid top-level domain is reserved and never resolves.
            result = connectPlainFtp(u"nonexistent.invalid"_s).result;
        } else if (kind == u"silent"_s || kind == u"upload"_s) {
            FtpTestServer server;
            QVERIFY(server.start(kind == u"silent"_s
                                     ? QStringList { u"--silent"_s }
                                     : QStringList { u"--refuse"_s, u"STOR x.txt=553 Not allowed."_s }));
            // For the silent server the log-in itself fails and its result stands; for the upload
            // row the log-in succeeds and the STOR gets the scripted 553.
            Connected c = connectPlainFtp(server.host());
            result = c.result;
            if (c.session) {
                QTemporaryDir local;
                QFile file(local.filePath(u"x.txt"_s));
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
                file.close();
                result = c.session->putFile(file.fileName(), "x.txt", TransferType::Binary);
            }
        } else {
            // A ProFTPD that requires TLS gives both remaining rows: plain FTP with the right
            // password meets its 550, and FTPS with a wrong password meets 530.
            StockFtpServer server(StockFtpServer::Kind::Proftpd);
            server.extraConfig = "TLSRequired on\n";
            const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s));
            QVERIFY2(started.isEmpty(), qPrintable(started));
            const bool plain = kind == u"tlsRequired"_s;
            result = connectFtps(server.host(), plain ? FtpSecurity::PlainFtp : FtpSecurity::FtpsRequired,
                                 { .user = server.user(),
                                   .password = plain ? server.password() : u"wrong"_s,
                                   .timeouts = { 3, 5, 5 },
                                   .caFile = m_certificates.caFile() })
                         .result;
        }
        // Every kind must fail, and the message must begin with the expected cause.
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
        QCOMPARE(result.replyText(), reply);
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
        // A one-second idle time-out keeps the wait short.
        server.idleSeconds = 1;
        const QString started = server.start(m_certificates.pem(u"rsa"_s), m_certificates.path(u"rsa.key"_s));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        Connected c = connect(server, FtpSecurity::FtpsIfOffered);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        // The test first checks that a connection was served, then waits until the server has
        // closed it, so the installation starts on a dead session.
        QVERIFY(TestProcesses::connectionsServedOn(server.port) > 0);
        QVERIFY(TestProcesses::waitForServerToClose(server.port));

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
