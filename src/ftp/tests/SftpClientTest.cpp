#include "FtpConnect.h"
#include "PeerTrust.h"
#include "RemoteListing.h"
#include "RowNames.h"
#include "SshTestServer.h"
#include "StallingResolver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QTcpServer>
#include <QTest>
#include <QtEndian>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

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

const QString kLoginDenied = u"ログインできません。ユーザー名とパスワードを確認してください。"_s;

// SSH_AUTH_SOCK for as long as it lives; no agent once it goes.
class AgentSocket final
{
public:
    explicit AgentSocket(const QString &path) { qputenv("SSH_AUTH_SOCK", QFile::encodeName(path)); }
    AgentSocket(const AgentSocket &) = delete;
    AgentSocket &operator=(const AgentSocket &) = delete;
    ~AgentSocket() { qunsetenv("SSH_AUTH_SOCK"); }
};

// A private ssh-agent holding one key.
class TestAgent final
{
public:
    explicit TestAgent(const QString &folder)
        : socket(folder + u"/agent.sock"_s)
    {
        process.start(u"ssh-agent"_s, { u"-D"_s, u"-a"_s, socket });
    }
    TestAgent(const TestAgent &) = delete;
    TestAgent &operator=(const TestAgent &) = delete;
    ~TestAgent()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    bool add(const QString &key)
    {
        QElapsedTimer started;
        started.start();
        while (!QFileInfo::exists(socket) && started.elapsed() < 10000) {
            QTest::qWait(20);
        }
        QProcess add;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SSH_AUTH_SOCK"_s, socket);
        add.setProcessEnvironment(environment);
        add.start(u"ssh-add"_s, { key });
        return add.waitForFinished(10000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0;
    }

    QString socket;
    QProcess process;
};

// An agent that lists one key and leaves before it is asked to sign with it.
class LeavingAgent final
{
public:
    LeavingAgent(const QString &path, const QByteArray &blob)
        : socket(path)
        , m_listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min(sizeof address.sun_path - 1, size_t(name.size())));
        listening = ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_listener, 4) == 0;
        m_thread = std::thread([this, blob] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char request[5];
            if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request && request[4] == 11) {
                const auto string = [](const QByteArray &text) {
                    char length[4];
                    qToBigEndian(quint32(text.size()), length);
                    return QByteArray(length, 4) + text;
                };
                const QByteArray body
                    = QByteArray(1, char(12)) + QByteArray("\0\0\0\1", 4) + string(blob) + string("leaving");
                const QByteArray answer = string(body);
                ::send(client, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            }
            ::close(client);
        });
    }
    LeavingAgent(const LeavingAgent &) = delete;
    LeavingAgent &operator=(const LeavingAgent &) = delete;
    ~LeavingAgent()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    QString socket;
    bool listening = false;

private:
    int m_listener;
    std::thread m_thread;
};

} // namespace

class SftpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A row that wants an agent starts its own.
        qunsetenv("SSH_AUTH_SOCK");
    }

    void init()
    {
        // Rows that need no sshd run anywhere; the others fail where sshd
        // cannot run, rather than pass unseen.
        static const QList<QByteArrayView> serverless { "abortEndsAStalledConnect", "silentServerTimesOut",
                                                        "abortEndsAStalledNameLookup" };
        const QString why = SshTestServer::unavailable();
        if (!why.isEmpty() && !serverless.contains(QByteArrayView(QTest::currentTestFunction()))) {
            QFAIL(qPrintable(why));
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
        QCOMPARE(first.result.message, u"このサーバーの鍵はまだ信頼されていません。"_s);
        QCOMPARE(seen.kind, PeerIdentity::Kind::HostKey);
        QCOMPARE(seen.status, PeerIdentity::Status::New);
        QCOMPARE(seen.hostKey, u"127.0.0.1:%1"_s.arg(server.port));
        QCOMPARE(seen.keyType, u"ssh-ed25519"_s);
        QCOMPARE(seen.fingerprint, keygenFingerprint(server.hostKeyPath()));
        QVERIFY(seen.fingerprint.startsWith(u"SHA256:"_s));
        QVERIFY(!server.log().contains("password for"));
        QVERIFY(!server.log().contains("Postponed"));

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

    // A known-hosts line written before (the libcurl transport took the
    // ECDSA key of a server that has several) still lets the server in: the
    // key of the trusted type is asked for, not the one this library likes
    // best. The line is written as the file holds it: "host:port type blob".
    void hostKeyTrustedBefore_data()
    {
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<QString>("type");
        QTest::newRow("ECDSA") << u"ecdsa"_s << u"ecdsa-sha2-nistp256"_s;
        QTest::newRow("RSA") << u"rsa"_s << u"ssh-rsa"_s;
        QTest::newRow("ed25519") << u"ed25519"_s << u"ssh-ed25519"_s;
    }
    void hostKeyTrustedBefore()
    {
        QFETCH(QString, keyFile);
        QFETCH(QString, type);
        SshTestServer server(SshTestServer::Config::Stock);
        QVERIFY(server.start());
        QFile publicKey(server.hostKeyPath(keyFile) + u".pub"_s);
        QVERIFY(publicKey.open(QIODevice::ReadOnly));
        const QList<QByteArray> fields = publicKey.readAll().split(' ');
        QCOMPARE(QString::fromLatin1(fields.value(0)), type);
        QTemporaryDir trust;
        const QString knownHosts = trust.filePath(u"known_hosts"_s);
        writeLocal(knownHosts,
                   "# kept\n127.0.0.1:" + QByteArray::number(server.port) + ' ' + fields.value(0) + ' '
                       + fields.value(1) + '\n');
        const Connected c = connectSftp(server.host(), knownHosts);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QVERIFY(!c.result.unverifiedPeer);
    }

    // Every kind of user key hosts hand out, on Debian's sshd as installed
    // (RSA keys are taken only with SHA-2 signatures there): the password
    // field unlocks a key that has a passphrase. A refused key, a wrong or
    // missing passphrase are told as what they are, naming the key file
    // (%1), and a passphrase never goes to the server as a password.
    void keyLogin_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("pem");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // how the refusal starts; empty: logged in
        QTest::addColumn<QByteArray>("accepted"); // what sshd logs for the log-in
        QTest::addColumn<bool>("passwordSent");
        const QString secret = SshTestServer::password();
        const QString refused = u"秘密鍵「%1」をサーバーが受け付けませんでした。"_s;
        // clang-format off
        QTest::newRow("RSA, PEM")                      << u"rsa"_s << true  << QString()    << true  << QString()    << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("RSA, PEM, passphrase")          << u"rsa"_s << true  << u"phrase"_s << true  << u"phrase"_s  << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("RSA, OpenSSH")                  << u"rsa"_s << false << QString()    << true  << QString()    << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("RSA, OpenSSH, passphrase")      << u"rsa"_s << false << u"phrase"_s << true  << u"phrase"_s  << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("ed25519")                       << u"ed25519"_s << false << QString() << true << QString()   << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("ed25519, passphrase")           << u"ed25519"_s << false << u"phrase"_s << true << u"phrase"_s << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("ECDSA")                         << u"ecdsa"_s << false << QString()  << true  << QString()    << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("ECDSA, PEM, passphrase")        << u"ecdsa"_s << true  << u"phrase"_s << true << u"phrase"_s  << QString() << QByteArray("Accepted publickey") << false;
        QTest::newRow("key refused, password good")    << u"ed25519"_s << false << QString() << false << secret     << QString() << QByteArray("Accepted password") << true;
        QTest::newRow("key refused, no password")      << u"ed25519"_s << false << QString() << false << QString()  << refused << QByteArray() << false;
        QTest::newRow("key refused, wrong password")   << u"rsa"_s << false << QString()    << false << u"wrong"_s   << refused + u"パスワードでもログインできませんでした。"_s << QByteArray() << true;
        QTest::newRow("key refused, passphrase kept")  << u"rsa"_s << true  << u"phrase"_s << false << u"phrase"_s  << refused << QByteArray() << false;
        QTest::newRow("wrong passphrase")              << u"ed25519"_s << false << u"phrase"_s << true << u"wrong"_s << u"秘密鍵「%1」のパスフレーズが違います。"_s << QByteArray() << true;
        QTest::newRow("passphrase missing")            << u"ecdsa"_s << false << u"phrase"_s << true << QString()   << u"秘密鍵「%1」はパスフレーズで保護されています。"_s << QByteArray() << false;
        QTest::newRow("wrong passphrase, the password") << u"ed25519"_s << false << u"phrase"_s << true << secret    << QString() << QByteArray("Accepted password") << true;
        // clang-format on
    }
    void keyLogin()
    {
        QFETCH(QString, type);
        QFETCH(bool, pem);
        QFETCH(QString, passphrase);
        QFETCH(bool, authorized);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QByteArray, accepted);
        QFETCH(bool, passwordSent);
        TrustedSshServer trusted(SshTestServer::Config::Stock);
        const QString key = trusted.trust.filePath(u"id_"_s + type);
        QVERIFY(trusted.server.newUserKey(key, passphrase, authorized, type, pem));
        QVERIFY(trusted.start());
        const qsizetype logBefore = trusted.server.log().size();
        const Connected c = trusted.connect(password, key);
        const QByteArray log = trusted.server.log().mid(logBefore);
        if (message.isEmpty()) {
            QVERIFY2(c.session, qPrintable(c.result.message));
            QString directory;
            QVERIFY(c.session->currentDirectory(directory).ok);
            QCOMPARE(directory, u"/home"_s); // the chroot's
            QList<FtpEntry> entries;
            QVERIFY(c.session->findFiles(entries).ok);
        } else {
            QVERIFY(!c.session);
            QVERIFY2(c.result.message.startsWith(message.arg(key)), qPrintable(c.result.message));
            QVERIFY(!c.result.message.contains(kLoginDenied));
        }
        QVERIFY2(accepted.isEmpty() ? !log.contains("Accepted") : log.contains(accepted + " for velsftp"),
                 log.constData());
        QCOMPARE(log.contains("password for velsftp"), passwordSent);
        if (!passphrase.isEmpty()) {
            QVERIFY(!log.contains(passphrase.toUtf8()));
        }
    }

    // A key file that can never be used is told as such, naming it, before
    // anything is connected.
    void unusableKeyFile_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no file
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << u"秘密鍵ファイル「%1」を読めません。"_s;
        QTest::newRow("public key") << QByteArray("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG4xR0 user@host\n")
                                    << u"「%1」は公開鍵です。"_s;
        QTest::newRow("not a key") << QByteArray("<html>\n") << u"「%1」は秘密鍵のファイルではありません。"_s;
        QTest::newRow("PuTTY") << QByteArray("PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n")
                               << u"秘密鍵「%1」はPuTTYの形式のため使えません。"_s;
        QTest::newRow("a kind libssh cannot read")
            << QByteArray("-----BEGIN DSA PRIVATE KEY-----\nMIIBuwIBAAKBgQ==\n-----END DSA PRIVATE KEY-----\n")
            << u"秘密鍵「%1」を読み取れません。"_s;
    }
    void unusableKeyFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        TrustedSshServer trusted;
        QVERIFY(trusted.start());
        const QString key = trusted.trust.filePath(u"chosen_key"_s);
        if (!contents.isNull()) {
            writeLocal(key, contents);
        }
        const qsizetype logBefore = trusted.server.log().size();
        const Connected c = trusted.connect(SshTestServer::password(), key);
        QVERIFY(!c.session);
        QVERIFY2(c.result.message.startsWith(message.arg(key)), qPrintable(c.result.message));
        QVERIFY(!trusted.server.log().mid(logBefore).contains("Connection from"));
    }

    // Hosts that turn password logins off ask for the password by
    // keyboard-interactive (PAM's one prompt); one that takes keys alone
    // says so.
    void keyboardInteractive_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: logged in
        const QString passwordOff = u"PasswordAuthentication no\nKbdInteractiveAuthentication yes\n"_s;
        QTest::newRow("password logins off") << passwordOff << SshTestServer::password() << QString();
        QTest::newRow("password logins off, wrong password") << passwordOff << u"wrong"_s << kLoginDenied;
        QTest::newRow("keys only") << u"PasswordAuthentication no\n"_s << SshTestServer::password()
                                   << u"このサーバーはパスワードでのログインを受け付けていません"_s;
    }
    void keyboardInteractive()
    {
        QFETCH(QString, config);
        QFETCH(QString, password);
        QFETCH(QString, message);
        TrustedSshServer trusted(SshTestServer::Config::Stock);
        trusted.server.extraConfig = config;
        QVERIFY(trusted.start());
        const Connected c = trusted.connect(password);
        const QByteArray log = trusted.server.log();
        if (message.isEmpty()) {
            QVERIFY2(c.session, qPrintable(c.result.message));
            QVERIFY2(log.contains("Accepted keyboard-interactive/pam for velsftp"), log.constData());
        } else {
            QVERIFY(!c.session);
            QVERIFY2(c.result.message.startsWith(message), qPrintable(c.result.message));
        }
        QVERIFY(!log.contains(password.toUtf8()));
    }

    // Without a key file, the keys of the user's ssh-agent come first; a
    // chosen key file keeps the agent out.
    void agentLogin_data()
    {
        QTest::addColumn<bool>("authorized"); // the agent's key
        QTest::addColumn<bool>("keyFile"); // a key file (not authorized) is chosen too
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("accepted");
        QTest::newRow("agent key") << true << false << u"wrong"_s << QByteArray("Accepted publickey");
        QTest::newRow("agent key refused, password")
            << false << false << SshTestServer::password() << QByteArray("Accepted password");
        QTest::newRow("key file chosen") << true << true << SshTestServer::password()
                                         << QByteArray("Accepted password");
    }
    void agentLogin()
    {
        QFETCH(bool, authorized);
        QFETCH(bool, keyFile);
        QFETCH(QString, password);
        QFETCH(QByteArray, accepted);
        TrustedSshServer trusted(SshTestServer::Config::Stock);
        const QString agentKey = trusted.trust.filePath(u"id_agent"_s);
        const QString fileKey = trusted.trust.filePath(u"id_file"_s);
        QVERIFY(trusted.server.newUserKey(agentKey, {}, authorized, u"ecdsa"_s));
        QVERIFY(trusted.server.newUserKey(fileKey, {}, false));
        QVERIFY(trusted.start());
        TestAgent agent(trusted.trust.path());
        QVERIFY(agent.add(agentKey));
        const AgentSocket socket(agent.socket);
        const Connected c = trusted.connect(password, keyFile ? fileKey : QString());
        QVERIFY2(c.session, qPrintable(c.result.message));
        const QByteArray log = trusted.server.log();
        QVERIFY2(log.contains(accepted + " for velsftp"), log.constData());
    }

    // An agent that leaves between listing its key and signing with it: the
    // log-in goes on with the password (libssh's write to the gone agent must
    // not end the program).
    void agentLeavesBeforeSigning()
    {
        TrustedSshServer trusted(SshTestServer::Config::Stock);
        const QString key = trusted.trust.filePath(u"id_agent"_s);
        QVERIFY(trusted.server.newUserKey(key, {}, true));
        QVERIFY(trusted.start());
        QFile publicKey(key + u".pub"_s);
        QVERIFY(publicKey.open(QIODevice::ReadOnly));
        const LeavingAgent agent(trusted.trust.filePath(u"leaving.sock"_s),
                                 QByteArray::fromBase64(publicKey.readAll().split(' ').value(1)));
        QVERIFY(agent.listening);
        const AgentSocket socket(agent.socket);
        // Qt's sockets have made the process ignore SIGPIPE; the program
        // cannot count on that.
        const auto before = std::signal(SIGPIPE, SIG_DFL);
        const Connected c = trusted.connect();
        std::signal(SIGPIPE, before);
        QVERIFY2(c.session, qPrintable(c.result.message));
        QVERIFY(trusted.server.log().contains("Accepted password for velsftp"));
    }

    // An agent that takes the question and never answers holds the log-in
    // no longer than a reply may take (then the password goes on), and not
    // at all once the user stops.
    void silentAgent_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("waited out") << false;
        QTest::newRow("stopped") << true;
    }
    void silentAgent()
    {
        QFETCH(bool, stop);
        TrustedSshServer trusted(SshTestServer::Config::Stock);
        QVERIFY(trusted.start());
        QLocalServer silent; // never accepted: the question waits in the backlog
        QVERIFY(silent.listen(trusted.trust.filePath(u"silent.sock"_s)));
        const AgentSocket socket(silent.fullServerName());
        std::atomic<bool> abort { false };
        QElapsedTimer timer;
        timer.start();
        std::optional<AbortAfter> user;
        if (stop) {
            user.emplace(abort, std::chrono::milliseconds(300));
        }
        const Connected c = trusted.connect(SshTestServer::password(), {}, &abort, { 5, 2, 5, 30 });
        if (stop) {
            QVERIFY(!c.session);
            QVERIFY(c.result.cancelled);
            QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        } else {
            QVERIFY2(c.session, qPrintable(c.result.message));
            QVERIFY(trusted.server.log().contains("Accepted password for velsftp"));
            QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        }
    }

    // Walking in and out of folders and listing them keeps the one SSH
    // connection.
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

    // A folder with more entries than a listing may hold is refused when
    // listed, with the limits named, and can still be entered and left.
    void listingLimits()
    {
        TrustedSshServer trusted;
        QDir(trusted.server.home()).mkpath(u"big"_s);
        for (int i = 0; i < 6; ++i) {
            writeLocal(trusted.server.home(u"big/file%1"_s.arg(i)), "x");
        }
        QVERIFY(trusted.start());
        Connected c = connectSftp(trusted.server.host(), trusted.knownHosts, SshTestServer::password(), nullptr, {},
                                  { 5, kSshAnswerSeconds, 5, 30 }, { 1024 * 1024, 5 });
        QVERIFY2(c.session, qPrintable(c.result.message));
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok); // the home folder: "big" alone
        QCOMPARE(namesOf(entries), QStringList { u"D:big"_s });
        QVERIFY(c.session->setCurrentDirectory("big").ok);
        const FtpResult listed = c.session->findFiles(entries);
        QVERIFY(!listed.ok);
        QCOMPARE(listed.message, u"フォルダの一覧が大きすぎるため、読むのをやめました（上限1MB・5件）。"_s);
        QVERIFY(entries.isEmpty());
        QVERIFY(c.session->setCurrentDirectory("..").ok);
        QVERIFY(c.session->findFiles(entries).ok);
    }

    // Names that hold a line break never become entries: not the fake line a
    // crafted name carries, nor the name itself.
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
    // the connection when none came (nothing is read between operations):
    // after a longer pause each operation logs in anew, in the same folder.
    void afterTheServerClosedAnIdleConnection_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *operation : { "list", "walk", "mkdir", "put", "get", "rename" }) {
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
        } else if (operation == u"get"_s) {
            QByteArray data;
            const FtpResult got = session.getFile("cnt.txt", data, 1024);
            QVERIFY2(got.ok, qPrintable(got.message));
            QCOMPARE(data, QByteArray("12"));
        } else {
            const FtpResult renamed = session.renameFile("cnt.txt", "moved.txt");
            QVERIFY2(renamed.ok, qPrintable(renamed.message));
            QVERIFY(QFileInfo::exists(trusted.server.home(u"www/moved.txt"_s)));
        }
        QCOMPARE(trusted.server.log().mid(before.size()).count("Accepted password"), 1);
    }

    // A server whose session stops reading in the middle of an upload: the
    // user's stop ends the upload within a fraction of a second, the stall
    // time-out without one; the next operation logs in anew and works.
    void stalledUpload_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped by the user") << true;
        QTest::newRow("stall time-out") << false;
    }
    void stalledUpload()
    {
        QFETCH(bool, stop);
        TrustedSshServer trusted;
        QVERIFY(trusted.start());
        std::atomic<bool> abort { false };
        Connected c = trusted.connect(SshTestServer::password(), {}, &abort, { 5, 5, 2, 60 });
        QVERIFY2(c.session, qPrintable(c.result.message));
        QTemporaryDir local;
        QByteArray big(24 * 1024 * 1024, 'x');
        writeLocal(local.filePath(u"big.bin"_s), big);
        QVERIFY(trusted.server.signalSessions(SIGSTOP) > 0);
        QElapsedTimer timer;
        timer.start();
        FtpResult put;
        {
            std::optional<AbortAfter> user;
            if (stop) {
                user.emplace(abort, std::chrono::milliseconds(500));
            }
            put = c.session->putFile(local.filePath(u"big.bin"_s), "big.bin", TransferType::Binary);
        }
        const qint64 took = timer.elapsed();
        QVERIFY(!put.ok);
        QCOMPARE(put.cancelled, stop);
        if (stop) {
            QVERIFY2(took < 1500, qPrintable(QString::number(took)));
        } else {
            QVERIFY2(took >= 2000 && took < 6000, qPrintable(QString::number(took)));
            QVERIFY2(put.message.startsWith(u"サーバーとの転送が止まったため、やめました。"_s),
                     qPrintable(put.message));
        }
        trusted.server.signalSessions(SIGCONT);
        abort = false;
        const QByteArray before = trusted.server.log();
        writeLocal(local.filePath(u"small.txt"_s), "1");
        const FtpResult again = c.session->putFile(local.filePath(u"small.txt"_s), "small.txt", TransferType::Binary);
        QVERIFY2(again.ok, qPrintable(again.message));
        QCOMPARE(trusted.server.log().mid(before.size()).count("Accepted password"), 1);
    }

    // A server that accepts the connection and never says a word holds the
    // connect until the user stops it ...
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

    // ... or its time is up.
    void silentServerTimesOut()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer timer;
        timer.start();
        QTemporaryDir trust;
        const Connected c
            = connectSftp(u"sftp://127.0.0.1:%1"_s.arg(silent.serverPort()), trust.filePath(u"known_hosts"_s),
                          SshTestServer::password(), nullptr, {}, { 2, 2, 2, 30 });
        QVERIFY(!c.session);
        QVERIFY(!c.result.cancelled);
        QVERIFY2(c.result.message.startsWith(u"サーバーが応答しません。"_s), qPrintable(c.result.message));
        QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    // A name server that does not answer holds the connect until the user
    // stops it; the lookup itself goes on, on its own.
    void abortEndsAStalledNameLookup()
    {
        StallingResolver::seconds = 20;
        std::atomic<bool> abort { false };
        QElapsedTimer timer;
        timer.start();
        const AbortAfter user(abort, std::chrono::milliseconds(300));
        QTemporaryDir trust;
        const Connected c = connectSftp(u"sftp://%1:22"_s.arg(QString::fromLatin1(StallingResolver::kHost)),
                                        trust.filePath(u"known_hosts"_s), SshTestServer::password(), &abort);
        QVERIFY(!c.session);
        QVERIFY(c.result.cancelled);
        QVERIFY2(timer.elapsed() < 1300, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(StallingResolver::waiting.load(), 1);
    }
};

QTEST_GUILESS_MAIN(SftpClientTest)
#include "SftpClientTest.moc"
