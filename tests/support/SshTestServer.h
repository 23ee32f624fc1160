#pragma once

#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// OpenSSH's sshd in a process of its own, with its own configuration and host
// keys, on a free loopback port, for a test user made on first use (which
// needs root). Two configurations:
// - Test (the default): password or key log-in, the SFTP session starting in
//   a temporary home folder that may be walked up from.
// - Stock: Debian's sshd_config as the package installs it (PAM, no
//   keyboard-interactive, the default algorithms, StrictModes), with the user
//   kept in a chroot with internal-sftp, as hosts serve SFTP; its folder shows
//   as "/home".
class SshTestServer
{
public:
    enum class Config { Test, Stock };

    // The chroot's folders must belong to root and be writable by no one
    // else, all the way up: /tmp is not.
    explicit SshTestServer(Config config = Config::Test)
        : root(config == Config::Stock ? QStringLiteral("/run/velcounter-sshd-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/sshd-XXXXXX"))
        , m_config(config)
    {
        QDir(root.path()).mkpath(homeOnDisk());
        // The user's session reaches its home through the folders above (and
        // reads the authorized keys), and may walk up through them.
        for (const QString &folder : { root.path(), root.filePath(QStringLiteral("chroot")) }) {
            if (QFileInfo::exists(folder)) {
                QFile::setPermissions(folder,
                                      QFile::permissions(folder) | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
            }
        }
    }
    ~SshTestServer() { stop(); }

    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;
    QString extraConfig; // lines put before the configuration's own at the next start
    QString sftpOptions; // added to internal-sftp's command line, e.g. "-P posix-rename"

    static QString user() { return QStringLiteral("velsftp"); }
    static QString password() { return QStringLiteral("secret"); }

    // Why the server cannot run here; empty when it can.
    static QString unavailable()
    {
        if (::geteuid() != 0) {
            return QStringLiteral("the SFTP test server needs root to make its test user (run the tests as root, as "
                                  "scripts/test.sh does in CI)");
        }
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
            return QStringLiteral("openssh-server is not installed (scripts/setup.sh installs it)");
        }
        return {};
    }

    // A file or folder of the user's home folder on this machine's disk.
    QString home(const QString &path = {}) const { return root.filePath(homeOnDisk() + u'/' + path); }
    // The home folder as the SFTP session names it.
    QString remoteHome() const { return m_config == Config::Stock ? QStringLiteral("/home") : QDir::cleanPath(home()); }
    QString host() const { return QStringLiteral("sftp://127.0.0.1:%1").arg(port); }
    // The host key of the given type; a new one of it is made by newHostKey.
    QString hostKeyPath(const QString &type = QStringLiteral("ed25519")) const
    {
        return root.filePath(QStringLiteral("hostkey_%1_%2").arg(type).arg(m_keys));
    }
    // What sshd wrote about the connections so far.
    QByteArray log() const
    {
        QFile file(root.filePath(QStringLiteral("sshd.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString authorizedKeysPath() const { return root.filePath(QStringLiteral("authorized_keys")); }

    // A new key pair for the test user at path (the public half at path.pub),
    // of type (ed25519, ecdsa, rsa), in OpenSSH's form or PEM; authorized, it
    // logs the user in.
    bool newUserKey(const QString &path, const QString &passphrase, bool authorized,
                    const QString &type = QStringLiteral("ed25519"), bool pem = false)
    {
        QStringList arguments { QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                                passphrase,           QStringLiteral("-f"), path };
        if (pem) {
            arguments << QStringLiteral("-m") << QStringLiteral("PEM");
        }
        int exitCode = -1;
        TestProcesses::run(QStringLiteral("ssh-keygen"), arguments, &exitCode);
        QFile publicKey(path + QStringLiteral(".pub"));
        if (exitCode != 0 || !publicKey.open(QIODevice::ReadOnly)) {
            return false;
        }
        if (!authorized) {
            return true;
        }
        QFile keys(authorizedKeysPath());
        return keys.open(QIODevice::Append) && keys.write(publicKey.readAll()) > 0;
    }

    // Fresh host keys, used from the next start on: ed25519 alone for the
    // test configuration, ed25519, ECDSA and RSA (as Debian makes them) for
    // the stock one.
    bool newHostKey()
    {
        ++m_keys;
        for (const QString &type : hostKeyTypes()) {
            int exitCode = -1;
            TestProcesses::run(QStringLiteral("ssh-keygen"),
                               { QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                                 QStringLiteral("-f"), hostKeyPath(type) },
                               &exitCode);
            if (exitCode != 0) {
                return false;
            }
        }
        return true;
    }

    // Starts on a free port, or on the given one (a restart with another key).
    bool start(quint16 onPort = 0)
    {
        if ((m_keys == 0 && !newHostKey()) || !prepareUser()) {
            return false;
        }
        // Whatever the test put into the home folder becomes the user's.
        TestProcesses::run(QStringLiteral("chown"), { QStringLiteral("-R"), user(), home() });
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's own empty folder for its unprivileged child
        port = onPort != 0 ? onPort : TestProcesses::freePort();
        const QString config = root.filePath(QStringLiteral("sshd_config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        file.write(configuration().toUtf8());
        file.close();
        process.setStandardErrorFile(root.filePath(QStringLiteral("sshd.log")), QIODevice::Append);
        process.start(QStringLiteral("/usr/sbin/sshd"),
                      { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config });
        return process.waitForStarted() && TestProcesses::waitForPort(port);
    }

    void stop()
    {
        signalSessions(SIGCONT);
        process.kill();
        process.waitForFinished(5000);
    }

    // Sends sig to the processes sshd started for the connections (SIGSTOP
    // makes a server that stops reading, SIGCONT lets it go on); how many.
    int signalSessions(int sig) const
    {
        const qint64 server = process.processId();
        int sent = 0;
        for (const qint64 pid : TestProcesses::descendants(server)) {
            sent += ::kill(pid_t(pid), sig) == 0 ? 1 : 0;
        }
        return sent;
    }

private:
    QString homeOnDisk() const
    {
        return m_config == Config::Stock ? QStringLiteral("chroot/home") : QStringLiteral("home");
    }

    QStringList hostKeyTypes() const
    {
        return m_config == Config::Stock
            ? QStringList { QStringLiteral("ed25519"), QStringLiteral("ecdsa"), QStringLiteral("rsa") }
            : QStringList { QStringLiteral("ed25519") };
    }

    QString configuration() const
    {
        QString text = QStringLiteral("Port %1\n"
                                      "ListenAddress 127.0.0.1\n"
                                      "PidFile none\n"
                                      "AuthorizedKeysFile %2\n"
                                      "AllowUsers %3\n"
                                      "UseDNS no\n"
                                      "LogLevel VERBOSE\n")
                           .arg(port)
                           .arg(authorizedKeysPath(), user());
        // sshd takes the first value it reads for a setting.
        text += extraConfig;
        for (const QString &type : hostKeyTypes()) {
            text += QStringLiteral("HostKey %1\n").arg(hostKeyPath(type));
        }
        if (m_config == Config::Stock) {
            // /etc/ssh/sshd_config of Debian 12's openssh-server, but for the
            // subsystem: sftp-server cannot run inside a chroot.
            text += QStringLiteral("KbdInteractiveAuthentication no\n"
                                   "UsePAM yes\n"
                                   "X11Forwarding yes\n"
                                   "PrintMotd no\n"
                                   "AcceptEnv LANG LC_*\n"
                                   "Subsystem sftp internal-sftp\n");
            text += QStringLiteral("Match User %1\n"
                                   "    ChrootDirectory %2\n"
                                   "    ForceCommand internal-sftp -d /home %3\n")
                        .arg(user(), root.filePath(QStringLiteral("chroot")), sftpOptions);
            return text;
        }
        text += QStringLiteral("UsePAM no\n"
                               "PasswordAuthentication yes\n"
                               "KbdInteractiveAuthentication no\n"
                               "PubkeyAuthentication yes\n"
                               "PermitRootLogin no\n"
                               "StrictModes no\n"
                               "Subsystem sftp internal-sftp\n"
                               "ForceCommand internal-sftp -d %1 %2\n")
                    .arg(home(), sftpOptions);
        return text;
    }

    // The test user: no shell, no home of its own (the server's
    // configuration chooses the folder), a known password.
    static bool prepareUser()
    {
        int exitCode = -1;
        TestProcesses::run(QStringLiteral("id"), { user() }, &exitCode);
        if (exitCode != 0) {
            TestProcesses::run(QStringLiteral("useradd"),
                               { QStringLiteral("-M"), QStringLiteral("-d"), QStringLiteral("/nonexistent"),
                                 QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), user() });
            TestProcesses::run(QStringLiteral("id"), { user() }, &exitCode);
        }
        QProcess chpasswd;
        chpasswd.start(QStringLiteral("chpasswd"), {});
        chpasswd.write((user() + u':' + password() + u'\n').toUtf8());
        chpasswd.closeWriteChannel();
        return exitCode == 0 && chpasswd.waitForFinished(30000) && chpasswd.exitCode() == 0;
    }

    Config m_config = Config::Test;
    int m_keys = 0;
};
