/*
 * Runs Qt Test cases that start a local FTP test server, with or without certificates made for
 * this run, connect to it through connectFtps, and check three things: which commands reached the
 * server, what protection the session reports, and what the connection result says when it
 * refuses. m_certificates makes the certificates once in initTestCase. The trust state lives in
 * files inside m_trust, and init removes them before each test row so no remembered certificate or
 * host carries over. Every case reads the server's command log with takeCommands to prove whether
 * USER and PASS went out. Some cases restart a server on the same port to show how trust
 * remembered for that host changes the next connection.
 */
#include "CurlFtp.h"
#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "PeerTrust.h"
#include "TestCertificates.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

// FTPS against the test server with certificates made for the test.
class FtpsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;
    // Holds the trust files for the whole test object; without the removal in init they would
    // persist from one row to the next.
    QTemporaryDir m_trust;

    // Fills FtpTrustFiles in its field order: certificates, the known-hosts slot (left empty
    // because FTPS needs no SSH keys), plain FTP hosts, TLS hosts.
    FtpTrustFiles trustFiles() const
    {
        return { m_trust.filePath(u"trusted_certificates"_s),
                 {},
                 m_trust.filePath(u"plain_ftp_hosts"_s),
                 m_trust.filePath(u"tls_hosts"_s) };
    }

    // Passes the test authority's CA file so that certificates it signed verify; clearTextAllowed
    // is the per-connection yes to plain FTP, false unless a row grants it.
    Connected connectTo(const FtpTestServer &server, FtpSecurity security, bool clearTextAllowed = false)
    {
        return connectFtps(
            server.host(), security,
            { .caFile = m_certificates.caFile(), .trust = trustFiles(), .clearTextAllowed = clearTextAllowed });
    }

    // Nothing of the login went out.
    static bool noLogin(const QStringList &commands)
    {
        // Searches the joined log as one string, so any command line containing USER or PASS
        // anywhere counts as a login.
        return !commands.join(u'\n').contains(u"USER"_s) && !commands.join(u'\n').contains(u"PASS"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // make returns an empty string on success and an error text otherwise, which the failure
        // message prints.
        const QString made = m_certificates.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }
    void init()
    {
        // QFile::remove just returns false for a file that does not exist yet, so the first row
        // needs no special case.
        for (const QString &file : { trustFiles().certificates, trustFiles().plainFtpHosts, trustFiles().tlsHosts }) {
            QFile::remove(file);
        }
    }

    // A certificate the authority vouches for needs no question; the login
    // goes out inside TLS and so do the listing and the upload (PROT P).
    void connects_data()
    {
        // The server's certificate name; an empty name starts a plain server without TLS options.
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<FtpSecurity>("security");
        // The commands before USER; curl asks AUTH SSL when AUTH TLS is refused.
        QTest::addColumn<QStringList>("handshake");
        // The protection the session must report once connected.
        QTest::addColumn<FtpProtection>("protection");
        // clang-format off
        QTest::newRow("explicit offered, the default setting") << u"server"_s << u"offered"_s << FtpSecurity::FtpsIfOffered << QStringList { u"AUTH TLS"_s } << FtpProtection::Tls;
        QTest::newRow("explicit required") << u"server"_s << u"required"_s << FtpSecurity::FtpsRequired << QStringList { u"AUTH TLS"_s } << FtpProtection::Tls;
        // Implicit TLS wraps the connection before the greeting, so no AUTH command precedes USER.
        QTest::newRow("implicit: TLS before the greeting") << u"server"_s << u"implicit"_s << FtpSecurity::FtpsImplicit << QStringList() << FtpProtection::Tls;
        // With plain FTP chosen, TLS is never tried, so the self-signed certificate is never
        // judged and the connection still succeeds.
        QTest::newRow("plain chosen: no AUTH TLS") << u"self"_s << u"offered"_s << FtpSecurity::PlainFtp << QStringList() << FtpProtection::None;
        // clang-format on
    }
    void connects()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, mode);
        QFETCH(FtpSecurity, security);
        QFETCH(QStringList, handshake);
        QFETCH(FtpProtection, protection);
        FtpTestServer server;
        // An empty certificate name starts the server with no options, i.e. plain FTP only.
        QVERIFY(server.start(certificate.isEmpty() ? QStringList() : m_certificates.serverOptions(certificate, mode)));
        Connected c = connectTo(server, security);
        QVERIFY2(c.session, qPrintable(c.result.message));
        // The certificate chains to the test CA, so nothing is left for the user to judge.
        QVERIFY(!c.result.unverifiedPeer);
        QCOMPARE(c.session->protection(), protection);
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        QTemporaryDir local;
        QFile file(local.filePath(u"a.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("counter\n");
        file.close();
        // The upload and the listing above open data connections, which proves those work under
        // the reported protection too.
        QVERIFY(c.session->putFile(file.fileName(), "a.txt", TransferType::Binary).ok);
        QCOMPARE(server.readFile(u"a.txt"_s), QByteArray("counter\n"));

        const QStringList commands = server.takeCommands();
        // For example, an explicit row logs "AUTH TLS", then "USER user", so mid(0, 1) must equal
        // {"AUTH TLS"}. If USER is missing, indexOf gives -1 and mid(0, -1) returns the whole log,
        // which then fails the comparison.
        QCOMPARE(commands.mid(0, commands.indexOf(u"USER user"_s)), handshake);
        // PROT P must appear exactly when the session reports Tls, and must be absent for plain
        // FTP.
        QCOMPARE(commands.contains(u"PROT P"_s), protection == FtpProtection::Tls);
    }

    // In the default mode nothing goes in the clear unless the user said
    // yes: for this connection, or for the server (plain_ftp_hosts).
    void clearText_data()
    {
        // An empty list starts a server without TLS.
        QTest::addColumn<QStringList>("options"); // of the server; none: plain FTP only
        QTest::addColumn<FtpSecurity>("security");
        QTest::addColumn<bool>("allowedNow");
        QTest::addColumn<bool>("allowedForServer");
        // Enums are stored as int so that -1 can mark "none" in the same column.
        QTest::addColumn<int>("risk"); // -1: none; otherwise a ClearTextRisk::Kind
        QTest::addColumn<QString>("message");
        // -1 means connectFtps must return no session; otherwise the expected FtpProtection as
        // int.
        QTest::addColumn<int>("protection"); // -1: no session
        const QStringList plain;
        const QStringList tlsOffered = m_certificates.serverOptions(u"server"_s, u"offered"_s);
        // TLS is offered, but the server answers PROT P with a 536 refusal, so only the data
        // connections would stay unencrypted.
        const QStringList noProt
            = tlsOffered + QStringList { u"--refuse"_s, u"PROT P=536 Data protection not offered."_s };
        const int noTls = int(ClearTextRisk::Kind::NoTls);
        const int dataInTheClear = int(ClearTextRisk::Kind::DataInTheClear);
        const int none = int(FtpProtection::None);
        const int tls = int(FtpProtection::Tls);
        // clang-format off
        QTest::newRow("no TLS: stops before USER") << plain << FtpSecurity::FtpsIfOffered << false << false << noTls << u"パスワードは送っていません"_s << -1;
        QTest::newRow("no TLS, yes this time") << plain << FtpSecurity::FtpsIfOffered << true << false << -1 << QString() << none;
        QTest::newRow("no TLS, yes for the server") << plain << FtpSecurity::FtpsIfOffered << false << true << -1 << QString() << none;
        QTest::newRow("no TLS, plain FTP chosen: nothing asked") << plain << FtpSecurity::PlainFtp << false << false << -1 << QString() << none;
        // AUTH TLS succeeded, so the login went encrypted, but the data would not be; this is the
        // DataInTheClear risk rather than NoTls.
        QTest::newRow("PROT P refused: asked") << noProt << FtpSecurity::FtpsIfOffered << false << false << dataInTheClear << u"パスワードは暗号化して送りました"_s << -1;
        QTest::newRow("PROT P refused, yes: the page says unencrypted") << noProt << FtpSecurity::FtpsIfOffered << true << false << -1 << QString() << none;
        // With TLS required there is no question to ask; the connection is simply refused, and its
        // message must still say truthfully that the login went encrypted.
        QTest::newRow("PROT P refused, TLS required: a true message") << noProt << FtpSecurity::FtpsRequired << false << false << -1 << u"パスワードは暗号化して送りました"_s << -1;
        QTest::newRow("PROT P taken") << tlsOffered << FtpSecurity::FtpsIfOffered << false << false << -1 << QString() << tls;
        // clang-format on
    }
    void clearText()
    {
        QFETCH(QStringList, options);
        QFETCH(FtpSecurity, security);
        QFETCH(bool, allowedNow);
        QFETCH(bool, allowedForServer);
        QFETCH(int, risk);
        QFETCH(QString, message);
        QFETCH(int, protection);
        FtpTestServer server;
        QVERIFY(server.start(options));
        // Lists the host in plain_ftp_hosts beforehand, the standing yes for this server.
        if (allowedForServer) {
            QVERIFY(PeerTrust::addHost(trustFiles().plainFtpHosts, server.host()).ok);
        }
        Connected c = connectTo(server, security, allowedNow);
        const QStringList commands = server.takeCommands();
        // A risk is reported exactly in the rows whose risk column is not -1, and its hostKey must
        // name this server.
        QCOMPARE(c.result.clearTextRisk.has_value(), risk >= 0);
        if (risk >= 0) {
            QCOMPARE(int(c.result.clearTextRisk->kind), risk);
            QCOMPARE(c.result.clearTextRisk->hostKey, server.host());
        }
        // QString::contains with an empty string is true, so rows with no message accept any text.
        QVERIFY2(c.result.message.contains(message), qPrintable(c.result.message));
        // Only NoTls promises that nothing of the login was sent; DataInTheClear rows already
        // logged in inside TLS.
        if (risk == int(ClearTextRisk::Kind::NoTls)) {
            QVERIFY(noLogin(commands));
        }
        // A session exists exactly when the protection column is not -1.
        QCOMPARE(c.session != nullptr, protection >= 0);
        if (c.session) {
            QCOMPARE(int(c.session->protection()), protection);
            QList<FtpEntry> entries;
            QVERIFY(c.session->findFiles(entries).ok);
        }
        // Only a server once used over TLS is kept as one.
        QCOMPARE(PeerTrust::listed(trustFiles().tlsHosts, server.host()), protection == int(FtpProtection::Tls));
    }

    // A host once used over TLS must use it from then on: its refusal is a
    // warning, even where plain FTP was allowed before.
    void tlsOnceMeansTlsAlways()
    {
        // Both servers bind this one port, so both get the same host() key and share remembered
        // trust.
        const quint16 port = TestProcesses::freePort();
        const QString portOption = QString::number(port);
        {
            FtpTestServer server;
            QVERIFY(server.start(m_certificates.serverOptions(u"server"_s, u"offered"_s)
                                 + QStringList { u"--port"_s, portOption }));
            Connected c = connectTo(server, FtpSecurity::FtpsIfOffered);
            QVERIFY2(c.session, qPrintable(c.result.message));
            QCOMPARE(c.session->protection(), FtpProtection::Tls);
        }
        FtpTestServer plainServer;
        QVERIFY(plainServer.start({ u"--port"_s, portOption }));
        // Even with plain FTP allowed for this host, the earlier TLS use must win.
        QVERIFY(PeerTrust::addHost(trustFiles().plainFtpHosts, plainServer.host()).ok);
        Connected c = connectTo(plainServer, FtpSecurity::FtpsIfOffered);
        QVERIFY(!c.session);
        QVERIFY(c.result.clearTextRisk);
        // TlsLost, not NoTls: the risk names the lost TLS rather than a server that never had it.
        QCOMPARE(c.result.clearTextRisk->kind, ClearTextRisk::Kind::TlsLost);
        QVERIFY(noLogin(plainServer.takeCommands()));
    }

    // Inside a session logged in over TLS, a new control connection (the
    // old one dropped) requires TLS: the server that comes back without it
    // gets no USER and no PASS.
    void reconnectRequiresTls()
    {
        FtpTestServer server;
        // The server drops the control connection when LIST arrives and, per the test's intent,
        // comes back without TLS.
        QVERIFY(server.start(m_certificates.serverOptions(u"server"_s, u"offered"_s)
                             + QStringList { u"--tls-once"_s, u"--drop-on"_s, u"LIST"_s }));
        Connected c = connectTo(server, FtpSecurity::FtpsIfOffered);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
        QList<FtpEntry> entries;
        // The listing fails because the client refuses to log in again without TLS.
        QVERIFY(!c.session->findFiles(entries).ok);
        const QStringList commands = server.takeCommands();
        // One USER means the reconnect never logged in; two AUTH TLS show it tried TLS first.
        QCOMPARE(commands.count(u"USER user"_s), 1);
        QCOMPARE(commands.count(u"AUTH TLS"_s), 2);
        // The session keeps reporting Tls after the failure.
        QCOMPARE(c.session->protection(), FtpProtection::Tls);
    }

    // A server that closes idle connections after two seconds: after a longer
    // pause the session logs in anew inside TLS, as the first time, into the
    // same folder, and goes on with the work.
    void afterTheServerClosedAnIdleConnection_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<FtpSecurity>("security");
        QTest::addColumn<QStringList>("handshake");
        QTest::newRow("explicit offered")
            << u"offered"_s << FtpSecurity::FtpsIfOffered << QStringList { u"AUTH TLS"_s };
        QTest::newRow("explicit required")
            << u"required"_s << FtpSecurity::FtpsRequired << QStringList { u"AUTH TLS"_s };
        QTest::newRow("implicit") << u"implicit"_s << FtpSecurity::FtpsImplicit << QStringList();
    }
    void afterTheServerClosedAnIdleConnection()
    {
        QFETCH(QString, mode);
        QFETCH(FtpSecurity, security);
        QFETCH(QStringList, handshake);
        FtpTestServer server;
        // The folder must exist before the server starts, so the session can change into it.
        QDir(server.home()).mkpath(u"www"_s);
        QVERIFY(server.start(m_certificates.serverOptions(u"server"_s, mode)
                             + QStringList { u"--idle-timeout"_s, u"2"_s }));
        Connected c = connectTo(server, security);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QVERIFY(c.session->setCurrentDirectory("www").ok);
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        // Two listings in a row, with no pause between them, must reuse the first login.
        QVERIFY(c.session->findFiles(entries).ok);
        // Until the pause, the one connection serves.
        QCOMPARE(server.takeCommands().count(u"USER user"_s), 1);
        // Waits until the server has actually closed the idle connection, so the next command must
        // reconnect.
        QVERIFY(server.waitForIdleClose());

        // A relative name: the directory appearing under www proves the new login returned to the
        // same folder.
        const FtpResult created = c.session->createDirectory("vel_cgi");
        QVERIFY2(created.ok, qPrintable(created.message));
        QVERIFY(QFileInfo(server.home(u"www/vel_cgi"_s)).isDir());
        QTemporaryDir local;
        QFile file(local.filePath(u"a.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("counter\n");
        file.close();
        QVERIFY(c.session->putFile(file.fileName(), "a.txt", TransferType::Binary).ok);
        QCOMPARE(server.readFile(u"www/a.txt"_s), QByteArray("counter\n"));
        QCOMPARE(c.session->protection(), FtpProtection::Tls);

        const QStringList commands = server.takeCommands();
        QCOMPARE(commands.count(u"USER user"_s), 1);
        // The fresh login repeats the row's handshake, e.g. {"AUTH TLS"} for explicit modes.
        QCOMPARE(commands.mid(0, commands.indexOf(u"USER user"_s)), handshake);
        QVERIFY(commands.contains(u"PROT P"_s));
    }

    // What does not verify is not logged in to: the password stays home.
    void refusals_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<FtpSecurity>("security");
        QTest::addColumn<QString>("message");
        // An empty problem means no certificate was presented, so unverifiedPeer must be absent.
        QTest::addColumn<QString>("problem"); // empty: no certificate to judge
        // subject and issuer are matched as substrings of the peer's fields.
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("issuer");
        // clang-format off
        QTest::newRow("required on a plain server") << QString() << FtpSecurity::FtpsRequired << u"暗号化（FTPS）に対応していない"_s << QString() << QString() << QString();
        QTest::newRow("implicit on a plain server") << QString() << FtpSecurity::FtpsImplicit << u"暗号化した接続を始められません"_s << QString() << QString() << QString();
        // Even when TLS is only wanted if offered, a certificate that does not verify stops the
        // connection and comes back for the user to judge.
        QTest::newRow("self-signed: a certificate to judge") << u"self"_s << FtpSecurity::FtpsIfOffered << u"証明書を確認できない"_s << u"自己署名"_s << u"Self One"_s << u"Self One"_s;
        QTest::newRow("self-signed, required") << u"self"_s << FtpSecurity::FtpsRequired << u"証明書を確認できない"_s << u"自己署名"_s << u"Self One"_s << u"Self One"_s;
        QTest::newRow("expired") << u"expired"_s << FtpSecurity::FtpsIfOffered << u"証明書を確認できない"_s << u"有効期限が切れています"_s << u"127.0.0.1"_s << u"VelCounter Test CA"_s;
        QTest::newRow("signed for the provider's name") << u"provider"_s << FtpSecurity::FtpsIfOffered << u"証明書を確認できない"_s << u"「127.0.0.1」の証明書ではありません"_s << u"ftp.example-provider.jp"_s << u"VelCounter Test CA"_s;
        // clang-format on
    }
    void refusals()
    {
        QFETCH(QString, certificate);
        QFETCH(FtpSecurity, security);
        QFETCH(QString, message);
        QFETCH(QString, problem);
        QFETCH(QString, subject);
        QFETCH(QString, issuer);
        FtpTestServer server;
        QVERIFY(server.start(certificate.isEmpty() ? QStringList()
                                                   : m_certificates.serverOptions(certificate, u"offered"_s)));
        Connected c = connectTo(server, security);
        // Each row refuses, and the log must show neither USER nor PASS.
        QVERIFY(!c.session);
        QVERIFY2(c.result.message.contains(message), qPrintable(c.result.message));
        QVERIFY(noLogin(server.takeCommands()));
        QCOMPARE(c.result.unverifiedPeer.has_value(), !problem.isEmpty());
        if (problem.isEmpty()) {
            return;
        }
        const PeerIdentity &peer = *c.result.unverifiedPeer;
        QCOMPARE(peer.kind, PeerIdentity::Kind::Certificate);
        // New because nothing was remembered for this host; init cleared the trust files.
        QCOMPARE(peer.status, PeerIdentity::Status::New);
        QCOMPARE(peer.hostKey, server.host());
        // The fingerprint must be that of the certificate the server was started with.
        QCOMPARE(peer.fingerprint, m_certificates.fingerprint(certificate));
        QVERIFY2(peer.problem.contains(problem), qPrintable(peer.problem));
        QVERIFY2(peer.subject.contains(subject), qPrintable(peer.subject));
        QVERIFY2(peer.issuer.contains(issuer), qPrintable(peer.issuer));
        // The validity dates must be filled in so the user can judge them.
        QVERIFY(!peer.validFrom.isEmpty() && !peer.validTo.isEmpty());
    }

    // Once trusted, that certificate connects on this host, with its data
    // connections; another one on the same host is a change, refused before
    // the login.
    void trustedThenChanged()
    {
        FtpTestServer self;
        // The server requires TLS while the client only wants it if offered; the self-signed
        // certificate still comes back unverified.
        QVERIFY(self.start(m_certificates.serverOptions(u"self"_s, u"required"_s)));
        Connected first = connectTo(self, FtpSecurity::FtpsIfOffered);
        QVERIFY(first.result.unverifiedPeer);
        // Writes the presented certificate into the trust files, so the next connection matches it
        // as trusted.
        QVERIFY(PeerTrust::remember(trustFiles(), *first.result.unverifiedPeer).ok);
        Connected trusted = connectTo(self, FtpSecurity::FtpsIfOffered);
        QVERIFY2(trusted.session, qPrintable(trusted.result.message));
        QCOMPARE(trusted.session->protection(), FtpProtection::Tls);
        QList<FtpEntry> entries;
        QVERIFY(trusted.session->findFiles(entries).ok);
        // PROT P in the log shows that the data connections also ran over TLS with the trusted
        // certificate.
        QVERIFY(self.takeCommands().contains(u"PROT P"_s));
        // Drops both results so that no session still refers to the server that is about to be
        // killed.
        trusted = {};
        first = {};

        // The same port now shows another certificate.
        const quint16 port = self.port;
        self.process.kill();
        // Waits up to 5000 ms so the port is free before the new server binds it.
        self.process.waitForFinished(5000);
        FtpTestServer other;
        QVERIFY(other.start(m_certificates.serverOptions(u"other"_s, u"offered"_s)
                            + QStringList { u"--port"_s, QString::number(port) }));
        const Connected changed = connectTo(other, FtpSecurity::FtpsIfOffered);
        QVERIFY(!changed.session);
        QVERIFY(changed.result.unverifiedPeer);
        // Changed, not New: this host already has a trusted certificate, and the new one differs
        // from it.
        QCOMPARE(changed.result.unverifiedPeer->status, PeerIdentity::Status::Changed);
        QCOMPARE(changed.result.unverifiedPeer->fingerprint, m_certificates.fingerprint(u"other"_s));
        QVERIFY(noLogin(other.takeCommands()));
    }
};

// Builds main without a GUI application, since the tests use no widgets.
QTEST_GUILESS_MAIN(FtpsTest)
#include "FtpsTest.moc"
