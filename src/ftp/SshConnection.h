#pragma once

#include "FtpSession.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_key_struct;

// One SSH connection on libssh, logged in, with the "sftp" subsystem on its
// channel: the name lookup, the connection, the host key check against the
// program's known hosts, the log-in and the channel's bytes. libssh runs in
// its non-blocking mode and every wait is ours, in short slices, so that each
// is bounded and the abort flag is seen within a fraction of a second.

// How long one operation may wait: at most operationSeconds in all, and at
// most the quiet limit (responseSeconds, or stallSeconds within a transfer)
// without a byte arriving or leaving; a phase (connecting) may have a bound
// of its own within that.
class OperationClock
{
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Running, Cancelled, TimedOut };

    OperationClock(const FtpTimeouts &timeouts, const std::atomic<bool> *abort);

    void setQuietSeconds(long seconds);
    void startPhase(long seconds);
    void endPhase();
    // Something moved: the quiet limit starts anew.
    void moved();

    State state() const;
    // The whole operation's time is up (rather than a wait's).
    bool overran() const;
    bool aborted() const { return m_abort && m_abort->load(); }
    const std::atomic<bool> *abortFlag() const { return m_abort; }
    // How long the next wait may last: at most 100 ms, never past a bound.
    int sliceMs() const;
    const FtpTimeouts &timeouts() const { return m_timeouts; }

private:
    Clock::time_point deadline() const;

    FtpTimeouts m_timeouts;
    const std::atomic<bool> *m_abort = nullptr;
    Clock::time_point m_end;
    std::chrono::seconds m_quiet;
    Clock::time_point m_lastMove;
    Clock::time_point m_phaseEnd = Clock::time_point::max();
};

// How a wait or an exchange of bytes ended.
enum class SshIo { Ok, Cancelled, TimedOut, Lost };

// The private key file the user chose, read once per client and kept for
// every log-in of its sessions.
class SshUserKey final
{
    Q_DISABLE_COPY_MOVE(SshUserKey)

public:
    // Unlocked: ready to sign. Locked: it has a passphrase, and the password
    // field, empty or not, did not open it.
    enum class State { Unlocked, Locked };

    // Reads path, unlocking it with password when it has a passphrase. Empty,
    // with result saying why, when it can never be used (unreadable, not a
    // private key, a kind this program cannot use).
    static std::unique_ptr<SshUserKey> load(const QString &path, const QByteArray &password, FtpResult &result);
    ~SshUserKey();

    QString path() const { return m_path; }
    State state() const { return m_state; }
    // The password field is the key's passphrase: it is never sent as a password.
    bool openedByPassword() const { return m_openedByPassword; }
    bool passwordGiven() const { return m_passwordGiven; }
    bool isRsa() const;
    ssh_key_struct *privateKey() const { return m_private; }
    ssh_key_struct *publicKey() const { return m_public; }

private:
    SshUserKey() = default;

    QString m_path;
    State m_state = State::Locked;
    bool m_openedByPassword = false;
    bool m_passwordGiven = false;
    ssh_key_struct *m_private = nullptr;
    ssh_key_struct *m_public = nullptr;
};

// What a log-in needs.
struct SshLogin
{
    FtpEndpoint endpoint;
    QByteArray user;
    QByteArray password;
    QString knownHosts; // the host keys the user trusted; none is trusted without it
    const SshUserKey *key = nullptr; // the key file, when one is chosen
};

class SshConnection final
{
    Q_DISABLE_COPY_MOVE(SshConnection)

public:
    // Connects, checks the host key before anything secret is sent (a key
    // the known hosts do not hold ends it with result.unverifiedPeer), logs
    // in and starts the "sftp" subsystem. Empty, with result saying why,
    // when any of that fails.
    static std::unique_ptr<SshConnection> open(const SshLogin &login, OperationClock &clock, FtpResult &result);
    ~SshConnection();

    // Whether the connection still serves: what the server asked meanwhile
    // (keep-alive questions) is answered, and an end it sent is seen.
    bool alive();
    // Sends as much of out as the channel takes now (out keeps the rest)
    // and appends to in what has arrived.
    SshIo exchange(QByteArray &out, QByteArray &in, OperationClock &clock);
    // Waits at most one slice for the connection to read or write.
    SshIo wait(OperationClock &clock);
    // libssh's own words on the last failure, for the detail of a message.
    QString detail() const;

    // The result of a wait or exchange that did not end Ok.
    static FtpResult failureOf(SshIo io, const QString &whenTimedOut, const QString &detail = {});
    static QString replyTimedOut();

private:
    SshConnection();

    bool up() const;
    FtpResult connectSocket(const FtpEndpoint &endpoint, OperationClock &clock);
    FtpResult handshake(const SshLogin &login, OperationClock &clock);
    FtpResult checkHostKey(const SshLogin &login);
    FtpResult authenticate(const SshLogin &login, OperationClock &clock);
    int keyboardInteractive(const QByteArray &password, OperationClock &clock, SshIo &io, QString &unanswered);
    FtpResult startSftp(OperationClock &clock);
    // Calls call until it no longer asks to be called again (again), waiting
    // a slice between; io tells why it stopped early.
    template<typename Call> int untilDone(Call call, int again, OperationClock &clock, SshIo &io);

    ssh_session_struct *m_session = nullptr;
    ssh_channel_struct *m_channel = nullptr;
    int m_socket = -1;
    bool m_socketHandedOver = false; // libssh has it (ssh_connect was called)
    QString m_lost; // why the channel ended, where libssh's last error does not say
};
