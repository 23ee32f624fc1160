#include "FtpConnect.h"
#include "PeerTrust.h"
#include "RemoteListing.h"
#include "RowNames.h"
#include "SshTestServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "SHA256:..." as OpenSSH prints it for the key.
QString keygenFingerprint(const QString &privateKey)
{
    const QByteArray line
        = TestProcesses::run(u"ssh-keygen"_s, { u"-lf"_s, privateKey + u".pub"_s, u"-E"_s, u"sha256"_s });
    return QString::fromLatin1(line.split(' ').value(1));
}

void writeLocal(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class SftpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The silent server needs no sshd.
        const QString why = SshTestServer::unavailable();
        if (!why.isEmpty() && QTest::currentTestFunction() != QByteArrayView("abortEndsAStalledConnect")) {
            QSKIP(qPrintable(why));
        }
    }

    // A key seen for the first time or changed since is refused before the
    // password is sent, with what the user needs to judge it; once trusted it
    // is let through.
    void hostKeyTrust()
    {
        SshTestServer server;
        QVERIFY(server.start());
        QTemporaryDir trust;
        const QString knownHosts = trust.filePath(u"known_hosts"_s);

        Connected first = connectSftp(server.host(), knownHosts);
        QVERIFY(!first.session);
        QVERIFY(first.result.unverifiedPeer);
        const PeerIdentity seen = *first.result.unverifiedPeer;
        QCOMPARE(seen.kind, PeerIdentity::Kind::HostKey);
        QCOMPARE(seen.status, PeerIdentity::Status::New);
        QCOMPARE(seen.hostKey, u"127.0.0.1:%1"_s.arg(server.port));
        QCOMPARE(seen.keyType, u"ssh-ed25519"_s);
        QCOMPARE(seen.fingerprint, keygenFingerprint(server.hostKeyPath()));
        QVERIFY(seen.fingerprint.startsWith(u"SHA256:"_s));
        QVERIFY(!server.log().contains("password for"));

        QVERIFY(PeerTrust::remember({ {}, knownHosts, {}, {} }, seen).ok);
        Connected trusted = connectSftp(server.host(), knownHosts);
        QVERIFY2(trusted.session, qPrintable(trusted.result.message));
        QCOMPARE(trusted.session->protection(), FtpProtection::Ssh);
        QVERIFY(server.log().contains("Accepted password for velsftp"));
        trusted.session.reset();

        server.stop();
        QVERIFY(server.newHostKey());
        QVERIFY(server.start(server.port));
        const qsizetype logBefore = server.log().size();
        Connected changed = connectSftp(server.host(), knownHosts);
        QVERIFY(!changed.session);
        QVERIFY(changed.result.unverifiedPeer);
        QCOMPARE(changed.result.unverifiedPeer->status, PeerIdentity::Status::Changed);
        QCOMPARE(changed.result.unverifiedPeer->fingerprint, keygenFingerprint(server.hostKeyPath()));
        QVERIFY(changed.result.unverifiedPeer->fingerprint != seen.fingerprint);
        QVERIFY(!server.log().mid(logBefore).contains("password for"));
        // The earlier key stays trusted until the user says otherwise.
        QCOMPARE(PeerTrust::check(knownHosts, seen.hostKey, "ssh-ed25519", seen.material), PeerTrust::Match::Trusted);
    }

    // A key file logs in without the user's password; the password field
    // unlocks a key that has a passphrase, and is tried itself when the key
    // is refused.
    void keyLogin_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loggedIn");
        // clang-format off
        QTest::newRow("key alone")                 << QString()     << true  << QString()                 << true;
        QTest::newRow("passphrase in the password") << u"phrase"_s << true  << u"phrase"_s               << true;
        QTest::newRow("wrong passphrase")          << u"phrase"_s  << true  << u"wrong"_s                << false;
        QTest::newRow("key refused, password good") << QString()   << false << SshTestServer::password() << true;
        QTest::newRow("key refused, no password")  << QString()    << false << QString()                 << false;
        // clang-format on
    }
    void keyLogin()
    {
        QFETCH(QString, passphrase);
        QFETCH(bool, authorized);
        QFETCH(QString, password);
        QFETCH(bool, loggedIn);
        TrustedSshServer trusted;
        const QString key = trusted.trust.filePath(u"id_ed25519"_s);
        QVERIFY(trusted.server.newUserKey(key, passphrase, authorized));
        QVERIFY(trusted.start());
        Connected c = trusted.connect(password, key);
        QCOMPARE(bool(c.session), loggedIn);
        if (loggedIn) {
            QList<FtpEntry> entries;
            QVERIFY2(c.session->findFiles(entries).ok, qPrintable(c.result.message));
        } else {
            QCOMPARE(c.result.message, u"ログインできません。ユーザー名とパスワードを確認してください。"_s);
        }
        QCOMPARE(trusted.server.log().contains("Accepted publickey"), loggedIn && authorized);
    }

    // A key file that cannot be read is told as such, before connecting.
    void unreadableKeyFile()
    {
        TrustedSshServer trusted;
        QVERIFY(trusted.start());
        const QString missing = trusted.trust.filePath(u"no_such_key"_s);
        const Connected c = trusted.connect(SshTestServer::password(), missing);
        QVERIFY(!c.session);
        QCOMPARE(c.result.message, u"秘密鍵ファイルを読めません。\r\n"_s + missing);
    }

    // Walking in and out of folders and listing them keeps the one SSH
    // connection, and reads each folder once.
    void walkingKeepsTheConnection()
    {
        TrustedSshServer trusted;
        QDir(trusted.server.home()).mkpath(u"www/sub"_s);
        writeLocal(trusted.server.home(u"www/index.html"_s), "x");
        QVERIFY(trusted.start());
        const QByteArray before = trusted.server.log();
        Connected c = trusted.connect();
        QVERIFY2(c.session, qPrintable(c.result.message));
        FtpSession &session = *c.session;
        QList<FtpEntry> entries;
        for (const QByteArray name : { "www", "sub", "..", "..", "www" }) {
            QVERIFY(session.setCurrentDirectory(name).ok);
            QVERIFY(session.findFiles(entries).ok);
        }
        QCOMPARE(namesOf(entries), (QStringList { u"D:sub"_s, u"F:index.html"_s }));
        // A file made after entering is listed: the folder is read again.
        QVERIFY(session.createDirectory("new").ok);
        QVERIFY(session.findFiles(entries).ok);
        QVERIFY(namesOf(entries).contains(u"D:new"_s));
        QCOMPARE(trusted.server.log().mid(before.size()).count("Accepted password"), 1);
    }

    // Names that hold a line break never become entries of their own: not
    // the fake line a crafted name carries, nor the cut start of the name.
    void namesWithLineBreaks()
    {
        TrustedSshServer trusted;
        QDir(trusted.server.home()).mkpath(u"www"_s);
        for (const char *name : { "a\n-rw-rw-rw-    1 user     user            9 Dec 13 01:42 cnt.txt", "cnt.txt\r",
                                  "cnt.txt\njunk", "two\r\nlines", "real.txt" }) {
            writeLocal(trusted.server.home(u"www/"_s) + QFile::decodeName(name), "x");
        }
        QVERIFY(trusted.start());
        Connected c = trusted.connect();
        QVERIFY2(c.session, qPrintable(c.result.message));
        QVERIFY(c.session->setCurrentDirectory("www").ok);
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok); // the listing entering the folder read
        QCOMPARE(namesOf(entries), QStringList { u"F:real.txt"_s });
        QVERIFY(c.session->findFiles(entries).ok); // read anew
        QCOMPARE(namesOf(entries), QStringList { u"F:real.txt"_s });
    }

    // sshd asks an idle client for a sign of life every second and closes
    // the connection when none came (curl reads nothing between requests):
    // after a longer pause each operation logs in anew, in the same folder.
    void afterTheServerClosedAnIdleConnection_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *operation : { "list", "walk", "mkdir", "put", "get" }) {
            QTest::newRow(operation) << QString::fromLatin1(operation);
        }
    }
    void afterTheServerClosedAnIdleConnection()
    {
        QFETCH(QString, operation);
        TrustedSshServer trusted;
        trusted.server.extraConfig = u"ClientAliveInterval 1\nClientAliveCountMax 1\n"_s;
        QDir(trusted.server.home()).mkpath(u"www/inside"_s);
        writeLocal(trusted.server.home(u"www/cnt.txt"_s), "12");
        QVERIFY(trusted.start());
        Connected c = trusted.connect();
        QVERIFY2(c.session, qPrintable(c.result.message));
        FtpSession &session = *c.session;
        QList<FtpEntry> entries;
        QVERIFY(session.setCurrentDirectory("www").ok);
        QVERIFY(session.findFiles(entries).ok);
        QTRY_VERIFY_WITH_TIMEOUT(trusted.server.log().contains("Timeout, client not responding"), 20000);
        const QByteArray before = trusted.server.log();
        if (operation == u"list"_s) {
            const FtpResult listed = session.findFiles(entries);
            QVERIFY2(listed.ok, qPrintable(listed.message));
            QCOMPARE(namesOf(entries), (QStringList { u"D:inside"_s, u"F:cnt.txt"_s }));
        } else if (operation == u"walk"_s) {
            const FtpResult entered = session.setCurrentDirectory("inside");
            QVERIFY2(entered.ok, qPrintable(entered.message));
            QString directory;
            QVERIFY(session.currentDirectory(directory).ok);
            QVERIFY2(directory.endsWith(u"/www/inside"_s), qPrintable(directory));
        } else if (operation == u"mkdir"_s) {
            const FtpResult created = session.createDirectory("vel_cgi");
            QVERIFY2(created.ok, qPrintable(created.message));
            QVERIFY(session.setCurrentDirectory("vel_cgi").ok);
            QVERIFY(QFileInfo(trusted.server.home(u"www/vel_cgi"_s)).isDir());
        } else if (operation == u"put"_s) {
            QTemporaryDir local;
            writeLocal(local.filePath(u"velcnt.php"_s), "<?php\n");
            const FtpResult put = session.putFile(local.filePath(u"velcnt.php"_s), "velcnt.php", TransferType::Binary);
            QVERIFY2(put.ok, qPrintable(put.message));
            QFile stored(trusted.server.home(u"www/velcnt.php"_s));
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QCOMPARE(stored.readAll(), QByteArray("<?php\n"));
        } else {
            QByteArray data;
            const FtpResult got = session.getFile("cnt.txt", data, 1024);
            QVERIFY2(got.ok, qPrintable(got.message));
            QCOMPARE(data, QByteArray("12"));
        }
        QCOMPARE(trusted.server.log().mid(before.size()).count("Accepted password"), 1);
    }

    // A server that accepts the connection and never says a word holds the
    // connect until the user stops it.
    void abortEndsAStalledConnect()
    {
        QTcpServer silent; // never accepted: the connection waits in the backlog
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        std::atomic<bool> abort { false };
        QElapsedTimer timer;
        timer.start();
        const AbortAfter user(abort, std::chrono::milliseconds(300));
        QTemporaryDir trust;
        const Connected c = connectSftp(u"sftp://127.0.0.1:%1"_s.arg(silent.serverPort()),
                                        trust.filePath(u"known_hosts"_s), SshTestServer::password(), &abort);
        QVERIFY(!c.session);
        QVERIFY(c.result.cancelled);
        QVERIFY2(timer.elapsed() < 1300, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(SftpClientTest)
#include "SftpClientTest.moc"
