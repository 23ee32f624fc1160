#pragma once

#include "TestProcesses.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

// OpenSSH's sshd in a process of its own, with its own configuration and host
// key, on a free loopback port: password or key log-in of a test user whose
// SFTP session starts in a temporary home folder. The user is a system account,
// made on first use, which needs root.
class SshTestServer
{
public:
    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;
    QString extraConfig; // lines added to the configuration at the next start

    static QString user() { return QStringLiteral("velsftp"); }
    static QString password() { return QStringLiteral("secret"); }

    // Why the server cannot run here; empty when it can.
    static QString unavailable()
    {
        if (::geteuid() != 0) {
            return QStringLiteral("the SFTP test server needs root to make its test user");
        }
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
            return QStringLiteral("openssh-server is not installed (scripts/setup.sh installs it)");
        }
        return {};
    }

    SshTestServer()
    {
        QDir(root.path()).mkpath(QStringLiteral("home"));
        // The user's session reaches its home through the folder above, and
        // may walk up through it.
        QFile::setPermissions(root.path(),
                              QFile::permissions(root.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    ~SshTestServer() { stop(); }

    QString home(const QString &path = {}) const { return root.filePath(QStringLiteral("home/") + path); }
    QString host() const { return QStringLiteral("sftp://127.0.0.1:%1").arg(port); }
    QString hostKeyPath() const { return root.filePath(QStringLiteral("hostkey%1").arg(m_keys)); }
    // What sshd wrote about the connections so far.
    QByteArray log() const
    {
        QFile file(root.filePath(QStringLiteral("sshd.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString authorizedKeysPath() const { return root.filePath(QStringLiteral("authorized_keys")); }

    // A new key pair for the test user at path (the public half at path.pub);
    // authorized, it logs the user in.
    bool newUserKey(const QString &path, const QString &passphrase, bool authorized)
    {
        int exitCode = -1;
        TestProcesses::run(QStringLiteral("ssh-keygen"),
                           { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                             QStringLiteral("-N"), passphrase, QStringLiteral("-f"), path },
                           &exitCode);
        QFile publicKey(path + QStringLiteral(".pub"));
        QFile keys(authorizedKeysPath());
        if (exitCode != 0 || !publicKey.open(QIODevice::ReadOnly)) {
            return false;
        }
        return !authorized || (keys.open(QIODevice::Append) && keys.write(publicKey.readAll()) > 0);
    }

    // A fresh host key, used from the next start on.
    bool newHostKey()
    {
        ++m_keys;
        int exitCode = -1;
        TestProcesses::run(QStringLiteral("ssh-keygen"),
                           { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                             QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKeyPath() },
                           &exitCode);
        return exitCode == 0;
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
        file.write(QStringLiteral("Port %1\n"
                                  "ListenAddress 127.0.0.1\n"
                                  "HostKey %2\n"
                                  "PidFile none\n"
                                  "UsePAM no\n"
                                  "PasswordAuthentication yes\n"
                                  "KbdInteractiveAuthentication no\n"
                                  "PubkeyAuthentication yes\n"
                                  "AuthorizedKeysFile %5\n"
                                  "PermitRootLogin no\n"
                                  "AllowUsers %3\n"
                                  "UseDNS no\n"
                                  "StrictModes no\n"
                                  "Subsystem sftp internal-sftp\n"
                                  "ForceCommand internal-sftp -d %4\n"
                                  "LogLevel VERBOSE\n")
                       .arg(port)
                       .arg(hostKeyPath(), user(), home(), authorizedKeysPath())
                       .toUtf8()
                   + extraConfig.toUtf8());
        file.close();
        process.setStandardErrorFile(root.filePath(QStringLiteral("sshd.log")), QIODevice::Append);
        process.start(QStringLiteral("/usr/sbin/sshd"),
                      { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config });
        return process.waitForStarted() && TestProcesses::waitForPort(port);
    }

    void stop()
    {
        process.kill();
        process.waitForFinished(5000);
    }

private:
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

    int m_keys = 0;
};
