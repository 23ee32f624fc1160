#pragma once

#include "TestProcesses.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <pwd.h>
#include <unistd.h>
#include <utility>

// Debian's vsftpd, ProFTPD (with mod_tls) and Pure-FTPd as rented web space runs them,
// each unpacked by scripts/setup.sh into VEL_TEST_SERVERS (default
// /opt/velcounter-test-servers) and started here on a free loopback port with
// explicit TLS and the certificate given. Their settings are the packages'
// own but for what running as the test's user on a loopback port needs; in
// particular both keep requiring that data connections resume the control
// connection's TLS session.
//
// vsftpd: the anonymous user (no password), writing in home(); vsftpd cannot
// check a password without a PAM service of its own. ProFTPD: user "user",
// password "secret", from a password file of its own. Pure-FTPd: the same
// user as a virtual account of a PureDB of its own, shut in home() as hosts
// do; run by root, its files belong to "nobody" (Pure-FTPd takes no virtual
// account of root's). It has no implicit TLS.
class StockFtpServer
{
public:
    enum class Kind { Vsftpd, Proftpd, PureFtpd };

    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;
    Kind kind = Kind::Vsftpd;
    // Set before start: a session idle this long is closed, as hosts do
    // after one to fifteen minutes (0: the package's own setting).
    int idleSeconds = 0;
    // Set before start: lines added to the server's settings, such as
    // ProFTPD's "TLSProtocol TLSv1.3"; for Pure-FTPd, options separated by
    // spaces, such as "-x".
    QByteArray extraConfig;

    explicit StockFtpServer(Kind serverKind)
        : kind(serverKind)
    {
        QDir(root.path()).mkpath(QStringLiteral("home"));
        QDir(root.path()).mkpath(QStringLiteral("empty"));
    }
    ~StockFtpServer()
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    static QString installed()
    {
        const QString set = qEnvironmentVariable("VEL_TEST_SERVERS");
        return set.isEmpty() ? QStringLiteral("/opt/velcounter-test-servers") : set;
    }
    QString home(const QString &path = {}) const { return root.filePath(QStringLiteral("home/") + path); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    QString user() const { return kind == Kind::Vsftpd ? QStringLiteral("anonymous") : QStringLiteral("user"); }
    QString password() const { return kind == Kind::Vsftpd ? QString() : QStringLiteral("secret"); }
    QString log() const
    {
        const char *name = kind == Kind::Vsftpd ? "vsftpd.log" : kind == Kind::Proftpd ? "tls.log" : "transfer.log";
        QFile file(root.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Empty when the server listens; otherwise why not.
    // implicit: TLS from the first byte (port 990 style), as the host's
    // switch for it asks.
    QString start(const QString &certificate, const QString &key, bool implicit = false)
    {
        port = TestProcesses::freePort();
        const QString name = accountName();
        QByteArray config;
        QString program;
        QStringList arguments;
        if (kind == Kind::Vsftpd) {
            program = installed() + QStringLiteral("/usr/sbin/vsftpd");
            config = "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + QByteArray::number(port)
                + "\nbackground=NO\n"
                  // What running unprivileged needs: no user switch, no
                  // chroot, the anonymous account is the test's own.
                  "run_as_launching_user=YES\nseccomp_sandbox=NO\nftp_username="
                + name.toUtf8() + "\nsecure_chroot_dir=" + root.filePath(QStringLiteral("empty")).toUtf8()
                + "\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" + home().toUtf8()
                + "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                  "anon_other_write_enable=YES\nanon_umask=022\nallow_anon_ssl=YES\n"
                  "xferlog_enable=YES\nvsftpd_log_file="
                + root.filePath(QStringLiteral("vsftpd.log")).toUtf8()
                + "\n"
                  // TLS as a host switches it on; the reuse and cipher
                  // settings stay the package's.
                  "ssl_enable=YES\nrsa_cert_file="
                + certificate.toUtf8() + "\nrsa_private_key_file=" + key.toUtf8() + "\n"
                + (implicit ? "implicit_ssl=YES\n" : "")
                + (idleSeconds > 0 ? "idle_session_timeout=" + QByteArray::number(idleSeconds) + '\n' : QByteArray())
                + extraConfig;
            arguments << root.filePath(QStringLiteral("vsftpd.conf"));
            if (!write(QStringLiteral("vsftpd.conf"), config)) {
                return QStringLiteral("cannot write vsftpd.conf");
            }
        } else if (kind == Kind::PureFtpd) {
            if (implicit) {
                return QStringLiteral("Pure-FTPd has no implicit TLS");
            }
            program = installed() + QStringLiteral("/usr/sbin/pure-ftpd");
            QString made = makePureDb();
            if (!made.isEmpty()) {
                return made;
            }
            const QString dir = root.path();
            // What Debian's pure-ftpd-wrapper makes of /etc/pure-ftpd/conf
            // (MinUID, NoAnonymous, AltLog, TLSCipherSuite; FSCharset is
            // dropped by this version), with the PureDB in place of PAM; TLS
            // switched on as a host does, and the address and pid file of
            // this test.
            arguments << QStringLiteral("-S") << QStringLiteral("127.0.0.1,%1").arg(port) << QStringLiteral("-l")
                      << QStringLiteral("puredb:") + dir + QStringLiteral("/pureftpd.pdb") << QStringLiteral("-u")
                      << QString::number(std::min<uid_t>(1000, account().first)) << QStringLiteral("-E")
                      << QStringLiteral("-O") << QStringLiteral("clf:") + dir + QStringLiteral("/transfer.log")
                      << QStringLiteral("-J") << QStringLiteral("HIGH") << QStringLiteral("-Y") << QStringLiteral("1")
                      << QStringLiteral("-2") << certificate + QLatin1Char(',') + key << QStringLiteral("-g")
                      << dir + QStringLiteral("/pure-ftpd.pid");
            if (idleSeconds > 0) {
                arguments << QStringLiteral("-I") << QString::number((idleSeconds + 59) / 60);
            }
            arguments << QString::fromUtf8(extraConfig).split(u' ', Qt::SkipEmptyParts);
        } else {
            program = installed() + QStringLiteral("/usr/sbin/proftpd");
            const QByteArray hash
                = TestProcesses::run(QStringLiteral("openssl"),
                                     { QStringLiteral("passwd"), QStringLiteral("-1"), QStringLiteral("secret") })
                      .trimmed();
            const QByteArray ids = QByteArray::number(getuid()) + ':' + QByteArray::number(getgid());
            if (!write(QStringLiteral("passwd"), "user:" + hash + ':' + ids + "::" + home().toUtf8() + ":/bin/sh\n")) {
                return QStringLiteral("cannot write the password file");
            }
            QFile::setPermissions(root.filePath(QStringLiteral("passwd")), QFile::ReadOwner | QFile::WriteOwner);
            QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
            const QByteArray dir = root.path().toUtf8();
            config = "ServerType standalone\nDefaultAddress 127.0.0.1\nPort " + QByteArray::number(port)
                + "\nUseIPv6 off\nUser " + name.toUtf8() + "\nGroup " + groupName().toUtf8() + "\nPidFile " + dir
                + "/proftpd.pid\nScoreboardFile " + dir + "/proftpd.scoreboard\nDelayTable " + dir
                + "/proftpd.delay\nWtmpLog off\nTransferLog none\nSystemLog " + dir
                + "/system.log\n"
                  // The test's own account, in a file of its own.
                  "AuthOrder mod_auth_file.c\nAuthUserFile "
                + dir + "/passwd\nRequireValidShell off\n" + (getuid() == 0 ? "RootLogin on\n" : "")
                + "DefaultRoot ~\nAllowOverwrite on\n"
                  "ModulePath "
                + installed().toUtf8()
                + "/usr/lib/proftpd\nLoadModule mod_tls.c\n"
                  "TLSEngine on\nTLSRSACertificateFile "
                + certificate.toUtf8() + "\nTLSRSACertificateKeyFile " + key.toUtf8() + "\nTLSLog " + dir + "/tls.log\n"
                + (implicit ? "TLSOptions UseImplicitSSL\n" : "")
                + (idleSeconds > 0 ? "TimeoutIdle " + QByteArray::number(idleSeconds) + '\n' : QByteArray())
                + extraConfig;
            arguments << QStringLiteral("-n") << QStringLiteral("-c") << root.filePath(QStringLiteral("proftpd.conf"));
            if (!write(QStringLiteral("proftpd.conf"), config)) {
                return QStringLiteral("cannot write proftpd.conf");
            }
        }
        if (!QFile::exists(program)) {
            return program + QStringLiteral(" is missing: run scripts/setup.sh");
        }
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted() || !TestProcesses::waitForPort(port)) {
            return program + QStringLiteral(" did not start");
        }
        return {};
    }

    QByteArray readFile(const QString &path) const
    {
        QFile file(home(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        QFile file(home(path));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
            file.close();
            handOver(home(path));
        }
    }

private:
    // The uid and gid the Pure-FTPd account writes as.
    static std::pair<uid_t, gid_t> account()
    {
        if (getuid() != 0) {
            return { getuid(), getgid() };
        }
        passwd entry {};
        passwd *nobody = nullptr;
        std::array<char, 4096> buffer {};
        getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &nobody);
        return nobody ? std::pair { nobody->pw_uid, nobody->pw_gid } : std::pair<uid_t, gid_t> { 65534, 65534 };
    }
    // Gives a file made by the test to the Pure-FTPd account.
    void handOver(const QString &path) const
    {
        if (kind == Kind::PureFtpd && getuid() == 0) {
            const auto [uid, gid] = account();
            [[maybe_unused]] const int changed = ::chown(QFile::encodeName(path).constData(), uid, gid);
        }
    }
    // The account "user"/"secret", shut in home() (the "/./" in its home).
    QString makePureDb() const
    {
        const QByteArray hash
            = TestProcesses::run(QStringLiteral("openssl"),
                                 { QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("secret") })
                  .trimmed();
        const auto [uid, gid] = account();
        if (!write(QStringLiteral("pureftpd.passwd"),
                   "user:" + hash + ':' + QByteArray::number(uid) + ':' + QByteArray::number(gid)
                       + "::" + home().toUtf8() + "./::::::::::::\n")) {
            return QStringLiteral("cannot write the password file");
        }
        handOver(home());
        int exitCode = -1;
        const QString tool = installed() + QStringLiteral("/usr/bin/pure-pw");
        TestProcesses::run(tool,
                           { QStringLiteral("mkdb"), root.filePath(QStringLiteral("pureftpd.pdb")),
                             QStringLiteral("-f"), root.filePath(QStringLiteral("pureftpd.passwd")) },
                           &exitCode);
        return exitCode == 0 ? QString() : tool + QStringLiteral(" mkdb failed: run scripts/setup.sh");
    }
    static QString accountName()
    {
        return QString::fromLocal8Bit(TestProcesses::run(QStringLiteral("id"), { QStringLiteral("-un") }).trimmed());
    }
    static QString groupName()
    {
        return QString::fromLocal8Bit(TestProcesses::run(QStringLiteral("id"), { QStringLiteral("-gn") }).trimmed());
    }
    bool write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(root.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};
