#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMultiHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// Helpers for tests that run real servers on the loopback interface.
namespace TestProcesses {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool waitForPort(quint16 port, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// The processes below pid (its children, theirs, ...), as /proc shows them.
inline QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children.insert(fields.at(1).toLongLong(), child);
        }
    }
    QList<qint64> found;
    QList<qint64> next { pid };
    while (!next.isEmpty()) {
        const QList<qint64> below = children.values(next.takeFirst());
        found += below;
        next += below;
    }
    return found;
}

// Runs a command to its end and returns its standard output.
inline QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
                      int timeoutMs = 120000, QByteArray *errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(timeoutMs);
    if (exitCode) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    if (errors) {
        *errors = process.readAllStandardError();
    }
    return process.readAllStandardOutput();
}

} // namespace TestProcesses
