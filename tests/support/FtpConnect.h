#pragma once

#include "CurlFtp.h"
#include "PeerTrust.h"
#include "SshTestServer.h"

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

// A connection attempt of a test: the client, the session when it logged
// in, and the result of the login.
struct Connected
{
    std::unique_ptr<FtpClient> client;
    std::unique_ptr<FtpSession> session;
    FtpResult result;
};

// How a test logs in over FTP; the defaults fit the FTP test server.
struct FtpLogin
{
    QString user = u"user"_s;
    QString password = u"secret"_s;
    FtpTimeouts timeouts { 2, 3, 3 };
    QString caFile {}; // an authority trusted besides the system's (TestCertificates::caFile)
    FtpTrustFiles trust {};
    bool clearTextAllowed = false; // the user's yes to plain FTP for this connection
};

// The FTP test server speaks plain FTP only.
inline FtpEndpoint plainFtp(const QString &host)
{
    return FtpEndpoint::parse(host, FtpSecurity::PlainFtp).value_or(FtpEndpoint {});
}

// As the window connects over FTP: the host field, the chosen kind of FTP
// (plain, or FTPS in one of its modes) and what the user allowed.
inline Connected connectFtps(const QString &host, FtpSecurity security, const FtpLogin &login = {})
{
    CurlFtpConnector connector(login.timeouts, {}, login.caFile);
    Connected c;
    c.client = connector.newClient();
    c.client->setTrustFiles(login.trust);
    FtpEndpoint endpoint = FtpEndpoint::parse(host, security).value_or(FtpEndpoint {});
    endpoint.clearTextAllowed = login.clearTextAllowed;
    c.session = c.client->connect(endpoint, login.user, login.password, c.result);
    return c;
}

inline Connected connectPlainFtp(const QString &host, const QString &user = u"user"_s,
                                 const QString &password = u"secret"_s, FtpTimeouts timeouts = { 2, 3, 3 })
{
    return connectFtps(host, FtpSecurity::PlainFtp, { .user = user, .password = password, .timeouts = timeouts });
}

// How long a test waits for sshd to answer: as long as the program does. A
// stock sshd answers a refused password only after PAM's failure delay (two
// seconds, drawn between one and three), which sshd stretches to its own
// step; that comes to six seconds now and then.
inline constexpr long kSshAnswerSeconds = FtpTimeouts {}.responseSeconds;

// As the window connects: the host field's sftp:// URL chooses SFTP.
inline Connected connectSftp(const QString &host, const QString &knownHosts,
                             const QString &password = SshTestServer::password(),
                             const std::atomic<bool> *abort = nullptr, const QString &keyFile = {},
                             FtpTimeouts timeouts = { 5, kSshAnswerSeconds, 5, 30 }, FtpListingLimits limits = {})
{
    CurlFtpConnector connector(timeouts, limits);
    Connected c;
    c.client = connector.newClient();
    c.client->setAbortFlag(abort);
    c.client->setTrustFiles({ {}, knownHosts, {}, {} });
    c.client->setPrivateKeyFile(keyFile);
    const std::optional<FtpEndpoint> endpoint = FtpEndpoint::parse(host, FtpSecurity::FtpsIfOffered);
    if (!endpoint || endpoint->security != FtpSecurity::Sftp) {
        c.result = FtpResult::failure(u"not an SFTP address: "_s + host);
        return c;
    }
    c.session = c.client->connect(*endpoint, SshTestServer::user(), password, c.result);
    return c;
}

// An SSH server ready for logging in: started, its key trusted.
struct TrustedSshServer
{
    explicit TrustedSshServer(SshTestServer::Config config = SshTestServer::Config::Test)
        : server(config)
    {
    }

    SshTestServer server;
    QTemporaryDir trust;
    QString knownHosts = trust.filePath(u"known_hosts"_s);

    bool start()
    {
        if (!server.start()) {
            return false;
        }
        const Connected first = connectSftp(server.host(), knownHosts);
        return first.result.unverifiedPeer
            && PeerTrust::remember({ {}, knownHosts, {}, {} }, *first.result.unverifiedPeer).ok;
    }
    Connected connect(const QString &password = SshTestServer::password(), const QString &keyFile = {},
                      const std::atomic<bool> *abort = nullptr, FtpTimeouts timeouts = { 5, kSshAnswerSeconds, 5, 30 })
    {
        return connectSftp(server.host(), knownHosts, password, abort, keyFile, timeouts);
    }
};

// Sets the abort flag after a pause, as a user pressing 中止 would; waits for
// that when it goes.
class AbortAfter final
{
public:
    AbortAfter(std::atomic<bool> &flag, std::chrono::milliseconds pause)
        : m_thread([&flag, pause] {
            std::this_thread::sleep_for(pause);
            flag.store(true);
        })
    {
    }
    AbortAfter(const AbortAfter &) = delete;
    AbortAfter &operator=(const AbortAfter &) = delete;
    ~AbortAfter() { m_thread.join(); }

private:
    std::thread m_thread;
};
