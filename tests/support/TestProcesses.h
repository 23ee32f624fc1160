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

// Every HTTP request of the test goes to 127.0.0.1 itself, never a proxy.
inline void bypassProxies()
{
    for (const char *name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" }) {
        qunsetenv(name);
    }
    qputenv("NO_PROXY", "*");
}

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

// The connections a server on this machine holds open on its port, as the
// kernel lists them (the server's end: local port, state ESTABLISHED).
inline int connectionsServedOn(quint16 port)
{
    int count = 0;
    for (const char *table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // "sl local_address rem_address st ...", addresses as HEXIP:HEXPORT
            if (fields.size() > 3 && fields.at(3) == "01"
                && fields.at(1).endsWith(':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0'))) {
                ++count;
            }
        }
    }
    return count;
}

// Waits until the server on port has closed every connection it served, as
// a server does with a session idle past its time-out; false after timeoutMs.
inline bool waitForServerToClose(quint16 port, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (connectionsServedOn(port) > 0) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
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
