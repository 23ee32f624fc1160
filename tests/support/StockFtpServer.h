#pragma once

#include "TestProcesses.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

// Debian's vsftpd and ProFTPD (with mod_tls) as rented web space runs them,
// each unpacked by scripts/setup.sh into VEL_TEST_SERVERS (default
// /opt/velcounter-test-servers) and started here on a free loopback port with
// explicit TLS and the certificate given. Their settings are the packages'
// own but for what running as the test's user on a loopback port needs; in
// particular both keep requiring that data connections resume the control
// connection's TLS session.
//
// vsftpd: the anonymous user (no password), writing in home(); vsftpd cannot
// check a password without a PAM service of its own. ProFTPD: user "user",
// password "secret", from a password file of its own.
class StockFtpServer
{
public:
    enum class Kind { Vsftpd, Proftpd };

    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;
    Kind kind = Kind::Vsftpd;
    // Set before start: a session idle this long is closed, as hosts do
    // after one to fifteen minutes (0: the package's own setting).
    int idleSeconds = 0;
    // Set before start: lines added to the server's settings, such as
    // ProFTPD's "TLSProtocol TLSv1.3".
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
        QFile file(root.filePath(kind == Kind::Vsftpd ? QStringLiteral("vsftpd.log") : QStringLiteral("tls.log")));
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
        }
    }

private:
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
