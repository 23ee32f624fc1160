#pragma once

#include "TestProcesses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// The test FTP server (ftpserver.py on pyftpdlib) in a process of its own,
// serving a temporary home folder on a free loopback port.
class FtpTestServer
{
public:
    QTemporaryDir root;
    QProcess process;
    quint16 port = 0;

    FtpTestServer() { QDir(root.path()).mkpath(QStringLiteral("home")); }
    ~FtpTestServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    QString home(const QString &path = {}) const { return root.filePath(QStringLiteral("home/") + path); }
    QString logPath() const { return root.filePath(QStringLiteral("commands.log")); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

    bool start(const QStringList &options = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList { QStringLiteral(VEL_SOURCE_DIR "/tools/ftpserver.py"), QStringLiteral("--home"),
                                    home(), QStringLiteral("--log"), logPath() }
                          + options);
        if (!process.waitForStarted() || !process.waitForReadyRead(15000)) {
            return false;
        }
        port = quint16(process.readLine().trimmed().toUInt());
        return port != 0;
    }

    // The commands received since the last call.
    QStringList takeCommands()
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QStringList all = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QStringList fresh = all.mid(m_seen);
        m_seen = all.size();
        return fresh;
    }

    // Waits until the server has closed a control connection left idle for
    // its --idle-timeout (the log says so); false after timeoutMs.
    bool waitForIdleClose(int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (takeCommands().contains(QStringLiteral("<idle close>"))) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        QFile file(home(path));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
        }
    }
    QByteArray readFile(const QString &path) const
    {
        QFile file(home(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    qsizetype m_seen = 0;
};
