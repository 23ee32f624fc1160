#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The FTP password in the desktop's keyring (the Secret Service: GNOME
// Keyring, KWallet) through QtKeychain, on a thread of its own: a keyring
// that waits for an unlock prompt or never answers keeps that thread waiting,
// never the window's. Every call answers exactly once, on the thread that
// made it: with the keyring's result, when its time is up, or when cancelled.
// The thread is one for the whole process, since QtKeychain queues every job
// of the process on the thread of its first.
class PasswordKeyring : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordKeyring)

public:
    // NoCollection: a Secret Service without a default collection to keep it in.
    enum class Status { Ok, NotFound, Locked, NoCollection, Refused, Unavailable, NoAnswer, Cancelled, Failed };
    struct Result
    {
        Status status = Status::Failed;
        QString password; // a read that found one
        QString detail; // the keyring's own words, never the password

        bool ok() const { return status == Status::Ok; }
        // A Secret Service answered, though perhaps locked.
        bool answered() const { return status == Status::Ok || status == Status::NotFound || status == Status::Locked; }
    };
    using Done = std::function<void(const Result &)>;
    using Ticket = quint64;

    explicit PasswordKeyring(QObject *parent = nullptr);
    ~PasswordKeyring() override;

    Ticket read(const QString &key, int timeoutMs, Done done);
    Ticket write(const QString &key, const QString &password, int timeoutMs, Done done);
    Ticket remove(const QString &key, int timeoutMs, Done done);
    // The call answers at once with Cancelled; what the keyring says later is dropped.
    void cancel(Ticket ticket);
    // The call never answers.
    void forget(Ticket ticket) { m_pending.remove(ticket); }
    bool isPending(Ticket ticket) const { return m_pending.contains(ticket); }

    // The name an FTP login is kept under: user, host and port.
    static QString keyFor(const QString &user, const QString &hostAndPort);
    // What the user is told of a call that failed.
    static QString reportFor(const Result &result);
    static QString serviceName() { return QStringLiteral("velcounter"); }

protected:
    enum class Operation { Read, Write, Remove };
    // Starts the keyring's own work for a call (password: what a write
    // stores); its answer comes through finish. Tests put a scripted keyring
    // in place here; the time limit stays this class's.
    virtual void startJob(Ticket ticket, Operation operation, const QString &key, const QString &password);
    // Answers the call, unless it has been answered, cancelled or forgotten.
    void finish(Ticket ticket, const Result &result);

private:
    Ticket start(Operation operation, const QString &key, const QString &password, int timeoutMs, Done done);

    QHash<Ticket, Done> m_pending;
    Ticket m_nextTicket = 1;
};
