// What every session does alike over FTP, FTPS and SFTP: each test runs once
// per transport (the global "transport" column) against a real server and
// looks at what came to be on the server's disk. Where the transports truly
// differ, the row says what its own one shows. SFTP runs twice: on sshd as it
// comes, whose posix-rename@openssh.com replaces a file, and with that
// extension denied (sftp-server -P), where a rename onto a file fails.

#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "RowNames.h"
#include "SshTestServer.h"
#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

enum class Transport { Ftp, Ftps, Sftp, SftpPlainRename };
Q_DECLARE_METATYPE(Transport)

namespace {

void writeLocal(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readLocal(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The permission bits of a file on the server's disk; -1 when there is none.
int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every byte value, more than one transfer buffer's worth, and line ends a
// text transfer would change.
QByteArray binaryBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i) {
        bytes.append(char(i % 251));
    }
    for (int i = 0; i < 256; ++i) {
        bytes.append(char(i));
    }
    return bytes + "\r\n\n\r";
}

} // namespace

// The server of one transport. The test fills its home folder before
// start() (sshd's user owns what is there by then) and logs in with connect().
class TransportServer
{
public:
    TransportServer(Transport transport, const TestCertificates &certificates)
        : transport(transport)
        , m_certificates(certificates)
    {
    }

    const Transport transport;
    FtpTestServer ftp; // FTP and FTPS
    TrustedSshServer ssh; // SFTP

    bool isFtp() const { return transport == Transport::Ftp || transport == Transport::Ftps; }
    // Whether a rename replaces a file of the new name.
    bool replacesOnRename() const { return transport != Transport::SftpPlainRename; }
    QString home(const QString &path = {}) const { return isFtp() ? ftp.home(path) : ssh.server.home(path); }

    bool start()
    {
        switch (transport) {
        case Transport::Ftp:
            return ftp.start();
        case Transport::Ftps:
            return ftp.start(m_certificates.serverOptions(u"server"_s, u"offered"_s));
        case Transport::Sftp:
            return ssh.start();
        case Transport::SftpPlainRename:
            ssh.server.sftpOptions = u"-P posix-rename"_s;
            return ssh.start();
        }
        return false;
    }

    // Ends the server, its port left with nothing listening (an SSH server's
    // key stays trusted).
    void stop()
    {
        if (isFtp()) {
            ftp.process.kill();
            ftp.process.waitForFinished(5000);
        } else {
            ssh.server.stop();
        }
    }

    // Both test servers take the password "secret".
    Connected connect(const QString &password = u"secret"_s)
    {
        switch (transport) {
        case Transport::Ftp:
            return connectPlainFtp(ftp.host(), u"user"_s, password);
        case Transport::Ftps:
            return connectFtps(ftp.host(), FtpSecurity::FtpsIfOffered,
                               { .password = password, .caFile = m_certificates.caFile() });
        case Transport::Sftp:
        case Transport::SftpPlainRename:
            return ssh.connect(password);
        }
        return {};
    }

    FtpProtection protection() const
    {
        return transport == Transport::Ftp ? FtpProtection::None
            : transport == Transport::Ftps ? FtpProtection::Tls
                                           : FtpProtection::Ssh;
    }

    // A folder under the home folder as currentDirectory shows it. The FTP
    // server shows its home as "/"; sshd shows the real path, and lets the
    // session walk up from there.
    QString remoteFolder(const QString &path = {}) const
    {
        const QString full = isFtp() ? u'/' + path : ssh.server.home(path);
        return full.size() > 1 && full.endsWith(u'/') ? full.chopped(1) : full;
    }

    // FTP: the commands the server received since the last call.
    QStringList takeCommands() { return isFtp() ? ftp.takeCommands() : QStringList(); }

    // Whether the server's own log keeps the password out; for FTP, that it
    // shows the login's PASS masked.
    bool passwordKeptOutOfTheLog() const
    {
        if (!isFtp()) {
            return !ssh.server.log().contains(SshTestServer::password().toUtf8());
        }
        const QByteArray log = readLocal(ftp.logPath());
        return log.contains("PASS ****") && !log.contains("secret");
    }

private:
    const TestCertificates &m_certificates;
};

class TransportContractTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;
    std::unique_ptr<TransportServer> m_server;
    bool m_loggedIn = false;

    // Starts the server and logs in, over the transport the row names;
    // empty when that worked, otherwise what failed.
    QString startAndConnect(Connected &c)
    {
        if (!m_server->start()) {
            return u"the test server did not start"_s;
        }
        c = m_server->connect();
        if (!c.session) {
            return u"no login: "_s + c.result.message;
        }
        m_loggedIn = true;
        return c.session->protection() == m_server->protection() ? QString() : u"not the transport's protection"_s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString made = m_certificates.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }
    void initTestCase_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("FTP") << Transport::Ftp;
        QTest::newRow("FTPS") << Transport::Ftps;
        QTest::newRow("SFTP") << Transport::Sftp;
        QTest::newRow("SFTP, rename that does not replace") << Transport::SftpPlainRename;
    }
    void init()
    {
        QFETCH_GLOBAL(Transport, transport);
        if (transport == Transport::Sftp || transport == Transport::SftpPlainRename) {
            // Where sshd cannot run, the SFTP rows fail rather than pass unseen.
            const QString why = SshTestServer::unavailable();
            if (!why.isEmpty()) {
                QFAIL(qPrintable(why));
            }
        }
        m_server = std::make_unique<TransportServer>(transport, m_certificates);
        m_loggedIn = false;
    }
    void cleanup()
    {
        if (m_server && m_loggedIn) {
            QVERIFY2(m_server->passwordKeptOutOfTheLog(), "the password reached the server's log");
        }
        m_server.reset();
    }

    // A wrong password and a server that is not there are told alike on
    // every transport, without the password, within the time-outs.
    void loginFailures_data()
    {
        QTest::addColumn<bool>("listening"); // false: nothing on the port any more
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << true << u"wrong"_s
                                        << u"ログインできません。ユーザー名とパスワードを確認してください。"_s;
        // FTP tells the refusal and the port; see StockFtpsTest::messages.
        QTest::newRow("nothing listening") << false << u"secret"_s << u"サーバー"_s;
    }
    void loginFailures()
    {
        QFETCH(bool, listening);
        QFETCH(QString, password);
        QFETCH(QString, message);
        TransportServer &server = *m_server;
        QVERIFY(server.start());
        if (!listening) {
            server.stop();
        }
        QElapsedTimer timer;
        timer.start();
        const Connected c = server.connect(password);
        QVERIFY(!c.session);
        QVERIFY(!c.result.unverifiedPeer);
        QVERIFY2(c.result.message.startsWith(message), qPrintable(c.result.message));
        if (!listening) {
            QVERIFY2(c.result.message.startsWith(server.isFtp() ? u"サーバーが接続を拒否しました（ポート"_s
                                                                : u"サーバーに接続できません。"_s),
                     qPrintable(c.result.message));
        }
        QVERIFY2(timer.elapsed() < 15000, "a failed login must end within the time-outs");
        if (listening) {
            // Asked for, refused, and kept out of the server's log.
            QVERIFY(server.isFtp() ? server.takeCommands().contains(u"PASS ****"_s)
                                   : server.ssh.server.log().contains("Failed password for velsftp"));
            QVERIFY(server.isFtp() ? !readLocal(server.ftp.logPath()).contains(password.toUtf8())
                                   : !server.ssh.server.log().contains(password.toUtf8()));
        }
    }

    // Folders with blanks, quotes and non-ASCII letters in their names and a
    // link to a folder are listed and entered; a refused change leaves the
    // session where it was; ".." ends at the top.
    void walkFolders()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www/sub"_s);
        QDir(server.home()).mkpath(u"with space"_s);
        QDir(server.home()).mkpath(u"日本"_s);
        writeLocal(server.home(u"a \"b\" c.txt"_s), "x");
        QVERIFY(QFile::link(u"www"_s, server.home(u"public_html"_s)));
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        FtpSession &session = *c.session;
        const auto listed = [&session] {
            QList<FtpEntry> entries;
            return session.findFiles(entries).ok ? namesOf(entries) : QStringList { u"?"_s };
        };
        const auto here = [&session] {
            QString directory;
            return session.currentDirectory(directory).ok ? directory : u"?"_s;
        };
        const QStringList top { u"D:public_html"_s, u"D:with space"_s, u"D:www"_s, u"D:日本"_s, u"F:a \"b\" c.txt"_s };

        QCOMPARE(here(), server.remoteFolder()); // the login's home folder
        QCOMPARE(listed(), top);
        QVERIFY(session.setCurrentDirectory("with space").ok);
        QCOMPARE(listed(), QStringList());
        QVERIFY(session.setCurrentDirectory("..").ok);
        QVERIFY(session.setCurrentDirectory("public_html").ok);
        QCOMPARE(listed(), QStringList { u"D:sub"_s });
        QVERIFY(!session.setCurrentDirectory("missing").ok);
        QVERIFY(!session.setCurrentDirectory("sub\"/../..").ok);
        // A refused change leaves the folder.
        QCOMPARE(here(), server.remoteFolder(u"public_html"_s));
        QCOMPARE(listed(), QStringList { u"D:sub"_s });
        QVERIFY(session.setCurrentDirectory("..").ok);
        QCOMPARE(here(), server.remoteFolder());
        QCOMPARE(listed(), top);

        // Up past the home folder to the top, where ".." ends: the FTP server
        // shows its home as the top, sshd the whole disk.
        for (int up = 0; here() != u"/"_s && up < 20; ++up) {
            QVERIFY(session.setCurrentDirectory("..").ok);
        }
        QCOMPARE(here(), u"/"_s);
        QCOMPARE(listed().contains(u"D:tmp"_s), !server.isFtp());
        QVERIFY(!session.setCurrentDirectory("..").ok);
        QCOMPARE(here(), u"/"_s);
    }

    // A folder is made once; a second time it is refused with a message.
    void createFolder()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www"_s);
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QVERIFY(c.session->setCurrentDirectory("www").ok);
        server.takeCommands();
        QVERIFY(c.session->createDirectory("new \"quoted\" one").ok);
        QVERIFY(QFileInfo(server.home(u"www/new \"quoted\" one"_s)).isDir());
        const FtpResult again = c.session->createDirectory("new \"quoted\" one");
        QVERIFY(!again.ok);
        const QString refused = server.isFtp() ? u"サーバーが処理を断りました。"_s : u"フォルダを作成できません。"_s;
        QVERIFY2(again.message.startsWith(refused), qPrintable(again.message));
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        QCOMPARE(namesOf(entries), QStringList { u"D:new \"quoted\" one"_s });
        if (server.isFtp()) {
            QCOMPARE(server.takeCommands().count(u"MKD new \"quoted\" one"_s), 2);
        }
    }

    // Text goes up with LF line ends whatever the local file had (FTP's text
    // mode, the line ends made on the way for SFTP), binary byte for byte;
    // both come back as stored; a second upload replaces the file.
    void uploadAndDownload()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www/sub"_s);
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        FtpSession &session = *c.session;
        QVERIFY(session.setCurrentDirectory("www").ok);
        QTemporaryDir local;
        const QByteArray bytes = binaryBytes();
        writeLocal(local.filePath(u"page.php"_s), "line 1\r\nline 2\r\n");
        writeLocal(local.filePath(u"img.jpg"_s), bytes);
        server.takeCommands();
        QVERIFY(session.putFile(local.filePath(u"page.php"_s), "page.php", TransferType::Ascii).ok);
        QVERIFY(session.putFile(local.filePath(u"img.jpg"_s), "img.jpg", TransferType::Binary).ok);
        QCOMPARE(readLocal(server.home(u"www/page.php"_s)), QByteArray("line 1\nline 2\n"));
        QCOMPARE(readLocal(server.home(u"www/img.jpg"_s)), bytes);
        if (server.isFtp()) {
            // Text in FTP's text mode, where the server writes its own line ends.
            const QStringList commands = server.takeCommands();
            const qsizetype storeText = commands.indexOf(u"STOR page.php"_s);
            const qsizetype storeBinary = commands.indexOf(u"STOR img.jpg"_s);
            QVERIFY2(storeText > 0 && storeBinary > storeText, qPrintable(commands.join(u'|')));
            QCOMPARE(commands.mid(0, storeText).filter(u"TYPE "_s).value(0), u"TYPE A"_s);
            QCOMPARE(commands.mid(storeText, storeBinary - storeText).filter(u"TYPE "_s).value(0), u"TYPE I"_s);
        }
        QList<FtpEntry> entries;
        QVERIFY(session.findFiles(entries).ok);
        QCOMPARE(namesOf(entries), (QStringList { u"D:sub"_s, u"F:img.jpg"_s, u"F:page.php"_s }));

        QByteArray fetched;
        QVERIFY(session.getFile("img.jpg", fetched, 1 << 20).ok);
        QCOMPARE(fetched, bytes); // byte for byte
        QVERIFY(session.getFile("page.php", fetched, 1 << 20).ok);
        QCOMPARE(fetched, QByteArray("line 1\nline 2\n"));
        // Larger than allowed: refused, with the first bytes kept.
        QVERIFY(!session.getFile("img.jpg", fetched, 100).ok);
        QCOMPARE(fetched, bytes.left(100));
        QVERIFY(!session.getFile("none.txt", fetched, 1 << 20).ok);
        qint64 size = 0;
        QVERIFY(session.fileSize("img.jpg", size).ok);
        QCOMPARE(size, qint64(bytes.size()));
        QVERIFY(!session.fileSize("none.txt", size).ok);
        QVERIFY(!session.fileSize("sub", size).ok); // a folder has no size

        writeLocal(local.filePath(u"page.php"_s), "v2\n");
        QVERIFY(session.putFile(local.filePath(u"page.php"_s), "page.php", TransferType::Binary).ok);
        QCOMPARE(readLocal(server.home(u"www/page.php"_s)), QByteArray("v2\n"));
        QVERIFY(session.fileSize("page.php", size).ok);
        QCOMPARE(size, qint64(3));
    }

    // Files of every size around the pieces a transfer moves them in (none,
    // one byte, 32 KiB, more than sixteen pieces) go up and come back whole;
    // a download's limit lets a file of exactly that size through and
    // refuses one byte more.
    void transferSizes()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www"_s);
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        FtpSession &session = *c.session;
        QVERIFY(session.setCurrentDirectory("www").ok);
        QTemporaryDir local;
        const QByteArray bytes = binaryBytes() + binaryBytes() + binaryBytes() + binaryBytes() + binaryBytes()
            + binaryBytes() + binaryBytes() + binaryBytes();
        for (const qsizetype size : { 0, 1, 32767, 32768, 32769, 16 * 32768 + 5 }) {
            const QByteArray contents = bytes.left(size);
            QCOMPARE(contents.size(), size);
            writeLocal(local.filePath(u"up.bin"_s), contents);
            const FtpResult put = session.putFile(local.filePath(u"up.bin"_s), "up.bin", TransferType::Binary);
            QVERIFY2(put.ok, qPrintable(put.message));
            QCOMPARE(readLocal(server.home(u"www/up.bin"_s)), contents);
            QByteArray fetched;
            const FtpResult got = session.getFile("up.bin", fetched, size);
            QVERIFY2(got.ok, qPrintable(u"%1 bytes: "_s.arg(size) + got.message));
            QCOMPARE(fetched, contents);
            if (size > 0) {
                // Over the limit: a failure that leaves the first bytes.
                QVERIFY(!session.getFile("up.bin", fetched, size - 1).ok);
                QCOMPARE(fetched, contents.left(size - 1));
            }
        }
    }

    // The permission bits as chmod sets them, seen in the listing. A raw
    // SITE CHMOD works on FTP and a refused command is a failure; SFTP has
    // no raw commands.
    void changeMode()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www"_s);
        writeLocal(server.home(u"www/page.php"_s), "<?php\n");
        QVERIFY(QFile::setPermissions(server.home(u"www/page.php"_s),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        FtpSession &session = *c.session;
        QVERIFY(session.setCurrentDirectory("www").ok);
        const auto worldWritable = [&session] {
            QList<FtpEntry> entries;
            session.findFiles(entries);
            return entries.size() == 1 && entries.constFirst().name == u"page.php"_s
                && entries.constFirst().worldWritable();
        };
        QVERIFY(!worldWritable());
        server.takeCommands();

        QVERIFY(session.changeMode("page.php", 0666).ok);
        QCOMPARE(modeOf(server.home(u"www/page.php"_s)), 0666);
        QVERIFY(worldWritable());
        QVERIFY(session.changeMode("page.php", 0604).ok);
        QCOMPARE(modeOf(server.home(u"www/page.php"_s)), 0604);
        QVERIFY(!worldWritable());
        QVERIFY(!session.changeMode("none.txt", 0666).ok);

        const FtpResult raw = session.command("site chmod 666 page.php");
        QCOMPARE(raw.ok, server.isFtp());
        QCOMPARE(modeOf(server.home(u"www/page.php"_s)), server.isFtp() ? 0666 : 0604);
        QVERIFY(!session.command("SIZE none.txt").ok); // refused on FTP, never sent on SFTP
        if (server.isFtp()) {
            const QStringList commands = server.takeCommands();
            QCOMPARE(commands.count(u"SITE CHMOD 666 page.php"_s) + commands.count(u"site chmod 666 page.php"_s), 2);
            QVERIFY(commands.contains(u"SIZE none.txt"_s));
        }
    }

    // A rename replaces a file of the new name and leaves nothing of the old
    // one behind; where the server cannot replace (SFTP without
    // posix-rename), it fails and leaves both files as they were, so the
    // caller can move the old one aside itself. A rename to a new name works
    // everywhere, one of a missing file fails; a removal takes a file and
    // refuses a missing one and a folder.
    void renameAndRemove()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www/sub"_s);
        writeLocal(server.home(u"www/cnt.txt"_s), "old");
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        FtpSession &session = *c.session;
        QVERIFY(session.setCurrentDirectory("www").ok);
        QTemporaryDir local;
        writeLocal(local.filePath(u"cnt.txt"_s), "new");
        QVERIFY(session.putFile(local.filePath(u"cnt.txt"_s), "cnt_tmp.txt", TransferType::Binary).ok);
        const auto listed = [&session] {
            QList<FtpEntry> entries;
            return session.findFiles(entries).ok ? namesOf(entries) : QStringList { u"?"_s };
        };

        const FtpResult replaced = session.renameFile("cnt_tmp.txt", "cnt.txt");
        if (server.replacesOnRename()) {
            QVERIFY2(replaced.ok, qPrintable(replaced.message));
        } else {
            QVERIFY(!replaced.ok);
            QVERIFY(!replaced.cancelled);
            QVERIFY2(replaced.message.startsWith(u"サーバーが名前の変更を断りました。"_s)
                         && replaced.message.contains(u"「cnt.txt」が既にあり"_s),
                     qPrintable(replaced.message));
            QCOMPARE(readLocal(server.home(u"www/cnt.txt"_s)), QByteArray("old"));
            QCOMPARE(readLocal(server.home(u"www/cnt_tmp.txt"_s)), QByteArray("new"));
            // The caller's way round: the old file goes first.
            QVERIFY(session.removeFile("cnt.txt").ok);
            const FtpResult moved = session.renameFile("cnt_tmp.txt", "cnt.txt");
            QVERIFY2(moved.ok, qPrintable(moved.message));
        }
        QCOMPARE(readLocal(server.home(u"www/cnt.txt"_s)), QByteArray("new"));
        QCOMPARE(listed(), (QStringList { u"D:sub"_s, u"F:cnt.txt"_s }));
        QCOMPARE(QDir(server.home(u"www"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList { u"cnt.txt"_s, u"sub"_s }));

        QVERIFY(session.renameFile("cnt.txt", "moved.txt").ok);
        QCOMPARE(readLocal(server.home(u"www/moved.txt"_s)), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(server.home(u"www/cnt.txt"_s)));
        QVERIFY(!session.renameFile("none.txt", "moved.txt").ok);
        QCOMPARE(readLocal(server.home(u"www/moved.txt"_s)), QByteArray("new"));

        QVERIFY(session.removeFile("moved.txt").ok);
        QVERIFY(!QFileInfo::exists(server.home(u"www/moved.txt"_s)));
        QVERIFY(!session.removeFile("moved.txt").ok);
        QVERIFY(!session.removeFile("sub").ok);
        QVERIFY(QFileInfo(server.home(u"www/sub"_s)).isDir());
        QCOMPARE(listed(), QStringList { u"D:sub"_s });

        // A folder goes only when empty, and only a folder.
        writeLocal(server.home(u"www/sub/keep.txt"_s), "x");
        writeLocal(server.home(u"www/file.txt"_s), "x");
        QVERIFY(!session.removeDirectory("sub").ok);
        QVERIFY(!session.removeDirectory("file.txt").ok);
        QVERIFY(!session.removeDirectory("none").ok);
        QVERIFY(QFile::remove(server.home(u"www/sub/keep.txt"_s)));
        const FtpResult removed = session.removeDirectory("sub");
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QCOMPARE(listed(), QStringList { u"F:file.txt"_s });
    }

    // Only a name of the current folder is written to: nothing that walks
    // elsewhere or adds a command line reaches the server.
    void namesOutsideTheFolderAreRefused()
    {
        TransportServer &server = *m_server;
        QDir(server.home()).mkpath(u"www/a"_s);
        writeLocal(server.home(u"victim.txt"_s), "keep");
        writeLocal(server.home(u"www/cnt.txt"_s), "0");
        Connected c;
        const QString started = startAndConnect(c);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        FtpSession &session = *c.session;
        QVERIFY(session.setCurrentDirectory("www").ok);
        QTemporaryDir local;
        writeLocal(local.filePath(u"cnt.txt"_s), "0\r\n");
        server.takeCommands();
        for (const QByteArray name : { "../up", "a/b", "x\r\nDELE y", "..", "", "../victim.txt" }) {
            QVERIFY2(!session.createDirectory(name).ok, name.constData());
            QVERIFY2(!session.putFile(local.filePath(u"cnt.txt"_s), name, TransferType::Ascii).ok, name.constData());
            QVERIFY2(!session.changeMode(name, 0666).ok, name.constData());
            QVERIFY2(!session.renameFile("cnt.txt", name).ok, name.constData());
            QVERIFY2(!session.removeFile(name).ok, name.constData());
            QVERIFY2(!session.removeDirectory(name).ok, name.constData());
        }
        const QStringList commands = server.takeCommands();
        for (const QString &verb : { u"MKD"_s, u"STOR"_s, u"SITE"_s, u"RNFR"_s, u"RNTO"_s, u"DELE"_s, u"RMD"_s }) {
            QVERIFY2(!commands.join(u' ').contains(verb, Qt::CaseInsensitive), qPrintable(commands.join(u'|')));
        }
        QVERIFY(!QFileInfo::exists(server.home(u"up"_s)));
        QVERIFY(!QFileInfo::exists(server.home(u"www/a/b"_s)));
        QCOMPARE(readLocal(server.home(u"victim.txt"_s)), QByteArray("keep"));
        QCOMPARE(modeOf(server.home(u"victim.txt"_s)) & 0002, 0);
        QCOMPARE(readLocal(server.home(u"www/cnt.txt"_s)), QByteArray("0"));
        QCOMPARE(QDir(server.home(u"www"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList { u"a"_s, u"cnt.txt"_s }));
    }
};

QTEST_GUILESS_MAIN(TransportContractTest)
#include "TransportContractTest.moc"
