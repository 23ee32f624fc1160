#include "SshConnection.h"

#include "FtpListing.h"
#include "PeerTrust.h"
#include "TransferCommon.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSsh, "velcounter.sftp")

using TransferCommon::Failure;
using TransferCommon::failureText;

OperationClock::OperationClock(const FtpTimeouts &timeouts, const std::atomic<bool> *abort)
    : m_timeouts(timeouts)
    , m_abort(abort)
    , m_end(Clock::now() + std::chrono::seconds(std::max(1L, timeouts.operationSeconds)))
    , m_quiet(std::max(1L, timeouts.responseSeconds))
    , m_lastMove(Clock::now())
{
}

void OperationClock::setQuietSeconds(long seconds)
{
    m_quiet = std::chrono::seconds(std::max(1L, seconds));
    m_lastMove = Clock::now();
}

void OperationClock::startPhase(long seconds)
{
    m_phaseEnd = Clock::now() + std::chrono::seconds(std::max(1L, seconds));
}

void OperationClock::endPhase()
{
    m_phaseEnd = Clock::time_point::max();
}

void OperationClock::moved()
{
    m_lastMove = Clock::now();
}

OperationClock::Clock::time_point OperationClock::deadline() const
{
    return std::min({ m_end, m_phaseEnd, m_lastMove + m_quiet });
}

bool OperationClock::overran() const
{
    return Clock::now() >= m_end;
}

OperationClock::State OperationClock::state() const
{
    if (aborted()) {
        return State::Cancelled;
    }
    return Clock::now() >= deadline() ? State::TimedOut : State::Running;
}

int OperationClock::sliceMs() const
{
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline() - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 100));
}

namespace {

// A key blob starts with its type as an SSH string: a 32-bit length, then the
// name ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
QByteArray keyTypeOf(const QByteArray &blob)
{
    if (blob.size() < 4) {
        return {};
    }
    const auto length = qFromBigEndian<quint32>(blob.constData());
    if (length == 0 || length > 64 || qsizetype(length) > blob.size() - 4) {
        return {};
    }
    return blob.mid(4, qsizetype(length));
}

// As OpenSSH shows it (ssh-keygen -l), so that the user can compare it with
// what the host publishes.
QString fingerprintOf(const QByteArray &blob)
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

// The signature algorithms of a host key type, for putting the type a host is
// trusted with first: a server with several keys then shows that one.
QByteArray hostKeyAlgorithms(const QByteArray &trustedType)
{
    static const QList<QByteArray> supported { "ssh-ed25519",         "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
                                               "ecdsa-sha2-nistp256", "rsa-sha2-512",        "rsa-sha2-256" };
    QList<QByteArray> first;
    if (trustedType == "ssh-rsa") {
        first = { "rsa-sha2-512", "rsa-sha2-256" };
    } else if (supported.contains(trustedType)) {
        first = { trustedType };
    } else {
        return {};
    }
    QList<QByteArray> all = first;
    for (const QByteArray &algorithm : supported) {
        if (!all.contains(algorithm)) {
            all << algorithm;
        }
    }
    return all.join(',');
}

void keepNonBlocking(int fd)
{
    // libssh makes the socket blocking once it is connected; a send that
    // blocks could wait on a stalled server for ever.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

SshIo ioOf(OperationClock::State state)
{
    switch (state) {
    case OperationClock::State::Cancelled:
        return SshIo::Cancelled;
    case OperationClock::State::TimedOut:
        return SshIo::TimedOut;
    case OperationClock::State::Running:
        break;
    }
    return SshIo::Ok;
}

// The name lookup runs on a thread of its own: it cannot be interrupted, so a
// lookup the user stopped, or one past its time, is left to end there.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    addrinfo *addresses = nullptr;

    ~Lookup()
    {
        if (addresses) {
            ::freeaddrinfo(addresses);
        }
    }
};

struct Address
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

std::vector<Address> copied(const addrinfo *list)
{
    std::vector<Address> out;
    for (const addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_addrlen <= sizeof(sockaddr_storage)) {
            Address address;
            std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
            address.length = a->ai_addrlen;
            address.family = a->ai_family;
            out.push_back(address);
        }
    }
    return out;
}

SshIo lookUp(const QByteArray &host, int port, OperationClock &clock, std::vector<Address> &addresses, int &error)
{
    // An address needs no lookup, nor a thread for one.
    Address numeric;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&numeric.storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&numeric.storage);
    if (::inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = numeric.family = AF_INET;
        v4->sin_port = htons(quint16(port));
        numeric.length = sizeof(sockaddr_in);
        addresses = { numeric };
        return SshIo::Ok;
    }
    if (::inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = numeric.family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        numeric.length = sizeof(sockaddr_in6);
        addresses = { numeric };
        return SshIo::Ok;
    }
    const QByteArray service = QByteArray::number(port);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service, hints] {
        addrinfo *found = nullptr;
        const int result = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->error = result;
        lookup->addresses = found;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done) {
        if (const SshIo io = ioOf(clock.state()); io != SshIo::Ok) {
            return io;
        }
        lookup->finished.wait_for(lock, std::chrono::milliseconds(std::max(1, clock.sliceMs())));
    }
    error = lookup->error;
    addresses = copied(lookup->addresses);
    return SshIo::Ok;
}

// The agent of the user's desktop (SSH_AUTH_SOCK), reached through a socket
// pair of ours: libssh talks to the agent in blocking reads, and only a pair
// whose other end we close can end such a read when the user stops or the
// agent does not answer.
class AgentRelay final
{
    Q_DISABLE_COPY_MOVE(AgentRelay)

public:
    static std::unique_ptr<AgentRelay> start(const QByteArray &path, long responseSeconds,
                                             const std::atomic<bool> *abort)
    {
        sockaddr_un address {};
        if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) {
            return nullptr;
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int agent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (agent < 0) {
            return nullptr;
        }
        // A local socket connects at once or not at all.
        if (::connect(agent, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            qCInfo(lcSsh) << "no ssh-agent at SSH_AUTH_SOCK:" << qt_error_string(errno);
            ::close(agent);
            return nullptr;
        }
        int pair[2] = { -1, -1 };
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ::close(agent);
            return nullptr;
        }
        ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        return std::unique_ptr<AgentRelay>(new AgentRelay(agent, pair[0], pair[1], responseSeconds, abort));
    }

    ~AgentRelay()
    {
        m_stop.store(true);
        m_thread.join();
    }

    // The end libssh talks to; libssh closes it.
    int libsshEnd() const { return m_theirs; }

private:
    AgentRelay(int agent, int ours, int theirs, long responseSeconds, const std::atomic<bool> *abort)
        : m_agent(agent)
        , m_ours(ours)
        , m_theirs(theirs)
        , m_response(std::max(1L, responseSeconds))
        , m_abort(abort)
        , m_thread([this] { run(); })
    {
    }

    void run()
    {
        using Clock = std::chrono::steady_clock;
        QByteArray toAgent;
        QByteArray toLibssh;
        bool awaiting = false;
        Clock::time_point asked;
        char buffer[16384];
        while (!m_stop.load() && !(m_abort && m_abort->load())) {
            if (awaiting && Clock::now() - asked > m_response) {
                qCWarning(lcSsh) << "ssh-agent did not answer";
                break;
            }
            pollfd fds[2] = { { m_ours, short(POLLIN | (toLibssh.isEmpty() ? 0 : POLLOUT)), 0 },
                              { m_agent, short(POLLIN | (toAgent.isEmpty() ? 0 : POLLOUT)), 0 } };
            ::poll(fds, 2, 100);
            if (!pass(fds[0], m_ours, toAgent, buffer, sizeof buffer)
                || !pass(fds[1], m_agent, toLibssh, buffer, sizeof buffer)) {
                break;
            }
            if (fds[1].revents & POLLIN) {
                awaiting = false;
            }
            const qsizetype before = toAgent.size();
            if (!send(m_agent, toAgent) || !send(m_ours, toLibssh)) {
                break;
            }
            if (toAgent.size() < before) {
                awaiting = true;
                asked = Clock::now();
            }
        }
        // libssh's read on its end now ends.
        ::shutdown(m_ours, SHUT_RDWR);
        ::close(m_ours);
        ::close(m_agent);
    }

    // Reads what fd has into to; false at its end.
    static bool pass(const pollfd &polled, int fd, QByteArray &to, char *buffer, size_t size)
    {
        if (!(polled.revents & (POLLIN | POLLHUP | POLLERR))) {
            return true;
        }
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got > 0) {
            to.append(buffer, qsizetype(got));
            return to.size() < 1024 * 1024;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }

    static bool send(int fd, QByteArray &data)
    {
        if (data.isEmpty()) {
            return true;
        }
        const ssize_t sent = ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove(0, qsizetype(sent));
            return true;
        }
        return sent < 0 && (errno == EAGAIN || errno == EINTR);
    }

    int m_agent;
    int m_ours;
    int m_theirs;
    std::chrono::seconds m_response;
    const std::atomic<bool> *m_abort;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// libssh writes to the agent without MSG_NOSIGNAL: once a relay has given up
// (the agent left, or did not answer), such a write would raise SIGPIPE and
// end the program. While it lives, SIGPIPE is held on this thread, and one it
// caught is dropped.
class SigpipeHeld final
{
    Q_DISABLE_COPY_MOVE(SigpipeHeld)

public:
    SigpipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~SigpipeHeld()
    {
        if (sigismember(&m_before, SIGPIPE)) {
            return;
        }
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec now {};
            sigtimedwait(&m_pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }

private:
    sigset_t m_pipe {};
    sigset_t m_before {};
};

// Whether an OpenSSH private key file holds its key encrypted: its body
// names the cipher ("none" when it has no passphrase).
bool openSshKeyEncrypted(const QByteArray &text)
{
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = text.indexOf("-----END OPENSSH PRIVATE KEY-----", from);
    if (from < 0 || to < 0) {
        return false;
    }
    QByteArray body = text.mid(from + begin.size(), to - from - begin.size());
    body.replace('\r', "").replace('\n', "").replace(' ', "");
    const QByteArray decoded = QByteArray::fromBase64(body);
    const QByteArray magic("openssh-key-v1\0", 15);
    if (!decoded.startsWith(magic) || decoded.size() < magic.size() + 4) {
        return false;
    }
    const auto length = qFromBigEndian<quint32>(decoded.constData() + magic.size());
    return decoded.mid(magic.size() + 4, qsizetype(length)) != "none";
}

bool keyEncrypted(const QByteArray &text)
{
    return text.contains("Proc-Type: 4,ENCRYPTED") || text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----")
        || openSshKeyEncrypted(text);
}

QString withDetail(const QString &message, const QString &detail)
{
    return detail.isEmpty() ? message : message + QStringLiteral("\r\n（詳細：%1）").arg(detail);
}

} // namespace

std::unique_ptr<SshUserKey> SshUserKey::load(const QString &path, const QByteArray &password, FtpResult &result)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result = FtpResult::failure(QStringLiteral("秘密鍵ファイル「%1」を読めません。"
                                                   "ファイルがあるか、読む権限があるかを確かめてから、"
                                                   "詳細設定の「SFTPの秘密鍵ファイル」で選び直してください。")
                                        .arg(path));
        return nullptr;
    }
    const QByteArray text = file.size() <= 1024 * 1024 ? file.readAll() : QByteArray();
    if (text.startsWith("PuTTY-User-Key-File-")) {
        result = FtpResult::failure(QStringLiteral("秘密鍵「%1」はPuTTYの形式のため使えません。"
                                                   "PuTTYgenの「Export OpenSSH key」で書き出した鍵を選んでください。")
                                        .arg(path));
        return nullptr;
    }
    if (!text.contains("PRIVATE KEY-----")) {
        const bool publicKey = text.startsWith("ssh-") || text.startsWith("ecdsa-");
        result = FtpResult::failure(
            publicKey ? QStringLiteral("「%1」は公開鍵です。対になる秘密鍵（名前に.pubの付かないファイル）を"
                                       "「SFTPの秘密鍵ファイル」で選んでください。")
                            .arg(path)
                      : QStringLiteral("「%1」は秘密鍵のファイルではありません。OpenSSH形式かPEM形式の"
                                       "秘密鍵を「SFTPの秘密鍵ファイル」で選んでください。")
                            .arg(path));
        return nullptr;
    }
    std::unique_ptr<SshUserKey> key(new SshUserKey);
    key->m_path = path;
    key->m_passwordGiven = !password.isEmpty();
    const bool encrypted = keyEncrypted(text);
    if (!encrypted || !password.isEmpty()) {
        ssh_key imported = nullptr;
        const int rc = ssh_pki_import_privkey_base64(text.constData(), encrypted ? password.constData() : nullptr,
                                                     nullptr, nullptr, &imported);
        if (rc == SSH_OK) {
            key->m_private = imported;
            key->m_state = State::Unlocked;
            key->m_openedByPassword = encrypted;
        } else if (!encrypted) {
            result
                = FtpResult::failure(QStringLiteral("秘密鍵「%1」を読み取れません。この種類の鍵には対応していません。"
                                                    "ed25519・ECDSA・RSAのいずれかの鍵を選んでください。")
                                         .arg(path));
            return nullptr;
        }
    }
    if (key->m_private && ssh_pki_export_privkey_to_pubkey(key->m_private, &key->m_public) != SSH_OK) {
        result = FtpResult::failure(
            QStringLiteral("秘密鍵「%1」から公開鍵を作れません。別の鍵を選んでください。").arg(path));
        return nullptr;
    }
    result = FtpResult::success();
    return key;
}

SshUserKey::~SshUserKey()
{
    ssh_key_free(m_public);
    ssh_key_free(m_private);
}

bool SshUserKey::isRsa() const
{
    return m_private && ssh_key_type(m_private) == SSH_KEYTYPE_RSA;
}

SshConnection::SshConnection()
    : m_session(ssh_new())
{
}

SshConnection::~SshConnection()
{
    if (m_session) {
        if (m_socketHandedOver) {
            // libssh closes the socket itself after a failure on it, and
            // leaves a socket it was given open on a disconnect.
            const socket_t socket = ssh_get_fd(m_session);
            ssh_disconnect(m_session);
            if (socket != SSH_INVALID_SOCKET) {
                ::close(socket);
            }
        }
        ssh_free(m_session);
    }
    if (!m_socketHandedOver && m_socket >= 0) {
        ::close(m_socket);
    }
}

std::unique_ptr<SshConnection> SshConnection::open(const SshLogin &login, OperationClock &clock, FtpResult &result)
{
    std::unique_ptr<SshConnection> connection(new SshConnection);
    if (!connection->m_session) {
        result = FtpResult::failure(QStringLiteral("SFTPの準備ができません。メモリが足りない可能性があります。"));
        return nullptr;
    }
    clock.startPhase(clock.timeouts().connectSeconds);
    result = connection->connectSocket(login.endpoint, clock);
    if (result.ok) {
        result = connection->handshake(login, clock);
    }
    clock.endPhase();
    if (result.ok) {
        result = connection->checkHostKey(login);
    }
    if (result.ok) {
        result = connection->authenticate(login, clock);
    }
    if (result.ok) {
        result = connection->startSftp(clock);
    }
    return result.ok ? std::move(connection) : nullptr;
}

FtpResult SshConnection::failureOf(SshIo io, const QString &whenTimedOut, const QString &detail)
{
    switch (io) {
    case SshIo::Cancelled:
        return FtpResult::cancelledByUser();
    case SshIo::TimedOut:
        return FtpResult::failure(whenTimedOut);
    case SshIo::Lost:
        return FtpResult::failure(
            withDetail(failureText(Failure::ConnectionLost) + QStringLiteral("もう一度試してください。"), detail));
    case SshIo::Ok:
        break;
    }
    return FtpResult::success();
}

QString SshConnection::replyTimedOut()
{
    return failureText(Failure::NoAnswer) + QStringLiteral("しばらくしてから、もう一度試してください。");
}

namespace {

QString connectTimedOut()
{
    return failureText(Failure::NoAnswer)
        + QStringLiteral("サーバー名とポート番号（SFTPは通常22番）を確かめて、もう一度接続してください。");
}

} // namespace

FtpResult SshConnection::connectSocket(const FtpEndpoint &endpoint, OperationClock &clock)
{
    std::vector<Address> addresses;
    int lookupError = 0;
    const QByteArray host = TransferCommon::asciiHost(endpoint.host);
    if (const SshIo io = lookUp(host, endpoint.effectivePort(), clock, addresses, lookupError); io != SshIo::Ok) {
        return failureOf(io, connectTimedOut());
    }
    if (addresses.empty()) {
        qCWarning(lcSsh) << "name lookup failed:" << gai_strerror(lookupError);
        return FtpResult::failure(failureText(Failure::HostNotFound)
                                  + QStringLiteral("サーバー名を確かめてください。"));
    }
    int lastError = 0;
    for (const Address &address : addresses) {
        const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address.storage), address.length);
        if (connected != 0 && errno == EINPROGRESS) {
            for (;;) {
                if (const SshIo io = ioOf(clock.state()); io != SshIo::Ok) {
                    ::close(fd);
                    return failureOf(io, connectTimedOut());
                }
                pollfd polled { fd, POLLOUT, 0 };
                if (::poll(&polled, 1, clock.sliceMs()) > 0) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    connected = error == 0 ? 0 : -1;
                    errno = error;
                    break;
                }
            }
        }
        if (connected == 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_socket = fd;
            return FtpResult::success();
        }
        lastError = errno;
        ::close(fd);
    }
    qCWarning(lcSsh) << "cannot connect:" << qt_error_string(lastError);
    return FtpResult::failure(failureText(Failure::CannotConnect));
}

template<typename Call> int SshConnection::untilDone(Call call, int again, OperationClock &clock, SshIo &io)
{
    io = SshIo::Ok;
    for (;;) {
        // Nothing more goes to the server once the user stopped.
        if (clock.aborted()) {
            io = SshIo::Cancelled;
            return again;
        }
        const int rc = call();
        if (rc != again) {
            return rc;
        }
        io = wait(clock);
        if (io != SshIo::Ok) {
            return rc;
        }
    }
}

FtpResult SshConnection::handshake(const SshLogin &login, OperationClock &clock)
{
    ssh_session s = m_session;
    ssh_set_blocking(s, 0);
    const QByteArray host = TransferCommon::asciiHost(login.endpoint.host);
    const unsigned int port = unsigned(login.endpoint.effectivePort());
    const socket_t fd = m_socket;
    const bool no = false;
    const int quiet = SSH_LOG_NOLOG;
    // Nothing of ~/.ssh or /etc/ssh counts: the program's known hosts decide
    // which host keys are trusted, and the key file is the one chosen.
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, login.user.constData());
    ssh_options_set(s, SSH_OPTIONS_SSH_DIR, "/nonexistent");
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    const QByteArray preferred = login.knownHosts.isEmpty()
        ? QByteArray()
        : hostKeyAlgorithms(PeerTrust::trustedType(login.knownHosts, login.endpoint.key()));
    if (!preferred.isEmpty()) {
        ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, preferred.constData());
    }
    ssh_options_set(s, SSH_OPTIONS_FD, &fd);
    m_socketHandedOver = true;
    SshIo io = SshIo::Ok;
    const int rc = untilDone([s] { return ssh_connect(s); }, SSH_AGAIN, clock, io);
    if (io != SshIo::Ok && io != SshIo::Lost) {
        return failureOf(io, connectTimedOut());
    }
    if (io == SshIo::Lost || rc != SSH_OK) {
        qCWarning(lcSsh) << "ssh handshake failed:" << ssh_get_error(s);
        return FtpResult::failure(
            withDetail(QStringLiteral("SSHの接続を始められませんでした。"
                                      "ポート番号と接続方式（SFTP）が正しいかを確かめてください。"),
                       detail()));
    }
    return FtpResult::success();
}

FtpResult SshConnection::checkHostKey(const SshLogin &login)
{
    ssh_key key = nullptr;
    char *base64 = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK || ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) {
        ssh_key_free(key);
        return FtpResult::failure(
            withDetail(QStringLiteral("サーバーの鍵を受け取れませんでした。もう一度接続してください。"), detail()));
    }
    const QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    ssh_key_free(key);
    const QString hostKey = login.endpoint.key();
    const QByteArray type = keyTypeOf(blob);
    const PeerTrust::Match match = login.knownHosts.isEmpty() || type.isEmpty()
        ? PeerTrust::Match::Unknown
        : PeerTrust::check(login.knownHosts, hostKey, type, blob);
    if (match == PeerTrust::Match::Trusted) {
        return FtpResult::success();
    }
    PeerIdentity peer;
    peer.kind = PeerIdentity::Kind::HostKey;
    peer.status = match == PeerTrust::Match::Changed ? PeerIdentity::Status::Changed : PeerIdentity::Status::New;
    peer.hostKey = hostKey;
    peer.fingerprint = fingerprintOf(blob);
    peer.keyType = QString::fromLatin1(type);
    peer.material = blob;
    FtpResult result = FtpResult::failure(peer.status == PeerIdentity::Status::New
                                              ? QStringLiteral("このサーバーの鍵はまだ信頼されていません。")
                                              : QStringLiteral("サーバーの鍵が以前と違います。"
                                                               "なりすましの恐れがあるため接続をやめました。"));
    result.unverifiedPeer = peer;
    return result;
}

namespace {

// What each way of logging in came to, for the one message that tells why
// none worked.
struct LoginAttempts
{
    bool keyRefused = false;
    bool keyAlgorithmRefused = false; // an RSA key the server can only take with SHA-1 signatures
    bool agentRefused = false;
    bool passwordRefused = false;
    bool passwordNotOffered = false; // the server takes neither password nor keyboard-interactive
    QString unansweredPrompt; // keyboard-interactive asked something besides the password
    bool partial = false; // a first way was taken and the server wants another
};

QString loginFailureText(const SshLogin &login, const LoginAttempts &tried)
{
    const SshUserKey *key = login.key;
    const QString passwordToo
        = tried.passwordRefused ? QStringLiteral("パスワードでもログインできませんでした。") : QString();
    if (!tried.unansweredPrompt.isEmpty()) {
        return QStringLiteral("サーバーがパスワードのほかの入力（%1）を求めたため、ログインできませんでした。"
                              "このプログラムはパスワードにしか答えられません。"
                              "鍵でのログインができるか、プロバイダーの案内を確かめてください。")
            .arg(tried.unansweredPrompt);
    }
    if (key && key->state() == SshUserKey::State::Locked) {
        if (!key->passwordGiven()) {
            return QStringLiteral("秘密鍵「%1」はパスフレーズで保護されています。"
                                  "パスワード欄に鍵のパスフレーズを入力して、もう一度接続してください。")
                .arg(key->path());
        }
        return QStringLiteral("秘密鍵「%1」のパスフレーズが違います。%2"
                              "パスワード欄に鍵のパスフレーズを正しく入力して、もう一度接続してください。")
            .arg(key->path(), passwordToo);
    }
    if (key && tried.keyAlgorithmRefused) {
        return QStringLiteral(
                   "このサーバーはRSA鍵の古い署名方式（SHA-1）しか受け付けないため、秘密鍵「%1」を使えません。%2"
                   "ed25519かECDSAの鍵を作ってサーバーに登録するか、パスワードでログインしてください。")
            .arg(key->path(), passwordToo);
    }
    if (key && tried.keyRefused) {
        return QStringLiteral("秘密鍵「%1」をサーバーが受け付けませんでした。%2"
                              "この鍵の公開鍵（%1.pubの中身）がサーバーのauthorized_keysに登録されているか、"
                              "ユーザー名が正しいかを確かめてください。")
            .arg(key->path(), passwordToo);
    }
    if (tried.passwordRefused) {
        return failureText(Failure::LoginDenied);
    }
    if (tried.partial) {
        return QStringLiteral("サーバーがもう1つ別の方法での認証を求めているため、ログインできませんでした。"
                              "このプログラムは鍵とパスワードの組み合わせまでしか使えません。");
    }
    if (tried.passwordNotOffered) {
        return QStringLiteral("このサーバーはパスワードでのログインを受け付けていません（鍵でのログインだけです）。"
                              "詳細設定の「SFTPの秘密鍵ファイル」で、サーバーに登録した鍵を選んでください。");
    }
    if (tried.agentRefused) {
        return QStringLiteral("ssh-agentの鍵ではログインできませんでした。"
                              "パスワードを入力するか、詳細設定の「SFTPの秘密鍵ファイル」で鍵を選んでください。");
    }
    return failureText(Failure::LoginDenied);
}

} // namespace

FtpResult SshConnection::authenticate(const SshLogin &login, OperationClock &clock)
{
    ssh_session s = m_session;
    clock.setQuietSeconds(clock.timeouts().responseSeconds);
    SshIo io = SshIo::Ok;
    // Stopped, out of time, or SSH_AUTH_ERROR: the connection failed.
    const auto lost = [this, &io] { return failureOf(io == SshIo::Ok ? SshIo::Lost : io, replyTimedOut(), detail()); };
    int rc = untilDone([s] { return ssh_userauth_none(s, nullptr); }, SSH_AUTH_AGAIN, clock, io);
    if (io != SshIo::Ok) {
        return lost();
    }
    LoginAttempts tried;
    // SUCCESS: logged in; PARTIAL: on to the next way; DENIED: this way was
    // refused; ERROR: the connection failed.
    const auto settled = [&tried](int code) {
        tried.partial = tried.partial || code == SSH_AUTH_PARTIAL;
        return code == SSH_AUTH_SUCCESS;
    };
    if (rc == SSH_AUTH_SUCCESS) {
        return FtpResult::success();
    }
    if (rc == SSH_AUTH_ERROR) {
        return lost();
    }
    const auto offered = [s](unsigned int method) { return (unsigned(ssh_userauth_list(s, nullptr)) & method) != 0; };
    const SshUserKey *key = login.key;

    if (key && key->state() == SshUserKey::State::Unlocked) {
        if (offered(SSH_AUTH_METHOD_PUBLICKEY)) {
            rc = untilDone([s, key] { return ssh_userauth_try_publickey(s, nullptr, key->publicKey()); },
                           SSH_AUTH_AGAIN, clock, io);
            if (io == SshIo::Ok && rc == SSH_AUTH_SUCCESS) {
                rc = untilDone([s, key] { return ssh_userauth_publickey(s, nullptr, key->privateKey()); },
                               SSH_AUTH_AGAIN, clock, io);
            } else if (io == SshIo::Ok && rc == SSH_AUTH_DENIED && key->isRsa()
                       && ssh_get_error_code(s) == SSH_REQUEST_DENIED
                       && QByteArray(ssh_get_error(s)).contains("is not allowed")) {
                // libssh signs RSA with SHA-2 where the server says it takes
                // that, and otherwise not at all.
                tried.keyAlgorithmRefused = true;
            }
            if (io != SshIo::Ok || rc == SSH_AUTH_ERROR) {
                return lost();
            }
            if (settled(rc)) {
                return FtpResult::success();
            }
            tried.keyRefused = rc == SSH_AUTH_DENIED && !tried.keyAlgorithmRefused;
        } else {
            tried.keyRefused = true;
        }
    } else if (!key && offered(SSH_AUTH_METHOD_PUBLICKEY)) {
        if (auto relay
            = AgentRelay::start(qgetenv("SSH_AUTH_SOCK"), clock.timeouts().responseSeconds, clock.abortFlag())) {
            ssh_set_agent_socket(s, relay->libsshEnd());
            {
                const SigpipeHeld held;
                rc = untilDone([s] { return ssh_userauth_agent(s, nullptr); }, SSH_AUTH_AGAIN, clock, io);
            }
            relay.reset();
            clock.moved(); // the agent's silence was not the server's
            // An agent that failed to sign makes an error of its own; the
            // connection may still serve the password.
            if (io != SshIo::Ok || (rc == SSH_AUTH_ERROR && !up())) {
                return lost();
            }
            if (settled(rc)) {
                return FtpResult::success();
            }
            tried.agentRefused = true;
        }
    }

    // The password field is not sent when it is the key's passphrase.
    const bool passwordUsable = !login.password.isEmpty() && !(key && key->openedByPassword());
    tried.passwordNotOffered = !offered(SSH_AUTH_METHOD_PASSWORD) && !offered(SSH_AUTH_METHOD_INTERACTIVE);
    if (passwordUsable && !tried.passwordNotOffered) {
        if (offered(SSH_AUTH_METHOD_PASSWORD)) {
            const QByteArray &password = login.password;
            rc = untilDone([s, &password] { return ssh_userauth_password(s, nullptr, password.constData()); },
                           SSH_AUTH_AGAIN, clock, io);
        } else {
            rc = keyboardInteractive(login.password, clock, io, tried.unansweredPrompt);
        }
        if (io != SshIo::Ok || rc == SSH_AUTH_ERROR) {
            return lost();
        }
        if (settled(rc)) {
            return FtpResult::success();
        }
        tried.passwordRefused = rc == SSH_AUTH_DENIED && tried.unansweredPrompt.isEmpty();
    }
    qCInfo(lcSsh) << "login refused:" << ssh_get_error(s);
    return FtpResult::failure(loginFailureText(login, tried));
}

int SshConnection::keyboardInteractive(const QByteArray &password, OperationClock &clock, SshIo &io,
                                       QString &unanswered)
{
    ssh_session s = m_session;
    bool answered = false;
    // Servers (PAM) may send rounds without prompts; a few are enough.
    for (int round = 0; round < 8; ++round) {
        const int rc = untilDone([s] { return ssh_userauth_kbdint(s, nullptr, nullptr); }, SSH_AUTH_AGAIN, clock, io);
        if (io != SshIo::Ok || rc != SSH_AUTH_INFO) {
            return rc;
        }
        const int prompts = ssh_userauth_kbdint_getnprompts(s);
        if (prompts == 0) {
            continue;
        }
        char echo = 0;
        const char *prompt = ssh_userauth_kbdint_getprompt(s, 0, &echo);
        if (prompts == 1 && !echo) {
            if (answered) {
                return SSH_AUTH_DENIED; // asked again: the password was wrong
            }
            ssh_userauth_kbdint_setanswer(s, 0, password.constData());
            answered = true;
            continue;
        }
        unanswered = FtpListing::displayName(QByteArray(prompt ? prompt : "").trimmed().left(100));
        return SSH_AUTH_DENIED;
    }
    return SSH_AUTH_DENIED;
}

FtpResult SshConnection::startSftp(OperationClock &clock)
{
    m_channel = ssh_channel_new(m_session);
    if (!m_channel) {
        return FtpResult::failure(
            withDetail(QStringLiteral("SFTPの準備ができません。もう一度接続してください。"), detail()));
    }
    ssh_channel channel = m_channel;
    SshIo io = SshIo::Ok;
    int rc = untilDone([channel] { return ssh_channel_open_session(channel); }, SSH_AGAIN, clock, io);
    if (io == SshIo::Ok && rc == SSH_OK) {
        rc = untilDone([channel] { return ssh_channel_request_subsystem(channel, "sftp"); }, SSH_AGAIN, clock, io);
    }
    if (io != SshIo::Ok) {
        return failureOf(io, replyTimedOut(), detail());
    }
    if (rc != SSH_OK) {
        qCWarning(lcSsh) << "sftp subsystem refused:" << ssh_get_error(m_session);
        return FtpResult::failure(withDetail(QStringLiteral("ログインはできましたが、サーバーがSFTPを始めませんでした。"
                                                            "このアカウントでSFTPが使えるかを、プロバイダーの案内で"
                                                            "確かめてください。"),
                                             detail()));
    }
    return FtpResult::success();
}

bool SshConnection::up() const
{
    // ssh_is_connected stays true after the socket failed.
    return (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0
        && ssh_get_fd(m_session) != SSH_INVALID_SOCKET;
}

bool SshConnection::alive()
{
    const auto open
        = [this] { return m_channel && up() && !ssh_channel_is_closed(m_channel) && !ssh_channel_is_eof(m_channel); };
    if (!open()) {
        return false;
    }
    keepNonBlocking(ssh_get_fd(m_session));
    // Reads what came while the connection sat idle: libssh answers the
    // server's keep-alive questions and sees an end.
    if (ssh_channel_poll(m_channel, 0) == SSH_ERROR || ssh_blocking_flush(m_session, 0) == SSH_ERROR) {
        return false;
    }
    return open();
}

SshIo SshConnection::exchange(QByteArray &out, QByteArray &in, OperationClock &clock)
{
    constexpr qsizetype kWriteChunk = 64 * 1024;
    const socket_t fd = ssh_get_fd(m_session);
    if (fd == SSH_INVALID_SOCKET || !m_channel) {
        return SshIo::Lost;
    }
    keepNonBlocking(fd);
    // Only as much as the server's window takes, and nothing more while
    // libssh still holds bytes the socket did not take.
    while (!out.isEmpty()) {
        const int flushed = ssh_blocking_flush(m_session, 0);
        if (flushed == SSH_ERROR) {
            return SshIo::Lost;
        }
        const uint32_t window = ssh_channel_window_size(m_channel);
        if (flushed == SSH_AGAIN || window == 0) {
            break;
        }
        const auto length = uint32_t(std::min<qsizetype>({ out.size(), qsizetype(window), kWriteChunk }));
        const int written = ssh_channel_write(m_channel, out.constData(), length);
        if (written < 0) {
            return SshIo::Lost;
        }
        if (written == 0) {
            break;
        }
        out.remove(0, written);
        clock.moved();
    }
    char buffer[64 * 1024];
    for (;;) {
        const int got = ssh_channel_read_nonblocking(m_channel, buffer, sizeof buffer, 0);
        if (got > 0) {
            in.append(buffer, got);
            clock.moved();
            continue;
        }
        if (got == 0) {
            break;
        }
        m_lost = got == SSH_EOF ? QStringLiteral("the server ended the SFTP session") : QString();
        return SshIo::Lost;
    }
    // What a server writes to the subsystem's error stream is not ours to
    // read, but left there it would hold the channel's window.
    while (ssh_channel_read_nonblocking(m_channel, buffer, sizeof buffer, 1) > 0) { }
    return up() && !ssh_channel_is_closed(m_channel) ? SshIo::Ok : SshIo::Lost;
}

SshIo SshConnection::wait(OperationClock &clock)
{
    if (const SshIo io = ioOf(clock.state()); io != SshIo::Ok) {
        return io;
    }
    const socket_t fd = ssh_get_fd(m_session);
    if (fd == SSH_INVALID_SOCKET || (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
        return SshIo::Lost;
    }
    keepNonBlocking(fd);
    short events = POLLIN;
    if (ssh_blocking_flush(m_session, 0) == SSH_AGAIN) {
        events |= POLLOUT;
    }
    pollfd polled { fd, events, 0 };
    if (::poll(&polled, 1, clock.sliceMs()) > 0 && (polled.revents & (POLLIN | POLLHUP | POLLERR))) {
        clock.moved();
    }
    return SshIo::Ok;
}

QString SshConnection::detail() const
{
    return m_lost.isEmpty() ? QString::fromUtf8(ssh_get_error(m_session)) : m_lost;
}
