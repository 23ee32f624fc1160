#pragma once

#include "FtpSession.h"

// The session operations over SFTP (version 3, as OpenSSH serves it) on a
// libssh connection (SshConnection). SFTP has no current folder of its own:
// the session keeps the absolute folder, starting in the login's home folder,
// and names it in every request. A connection the server closed while it sat
// idle is noticed before the next operation, which logs in anew.
struct SftpSetup
{
    FtpTimeouts timeouts;
    FtpListingLimits limits;
    const std::atomic<bool> *abort = nullptr;
    QString knownHosts; // the host keys the user trusted; none is trusted without it
    QString keyFile; // a private key tried before the password; empty for none
};

// Logs in: with the key file first, when there is one, then the password;
// otherwise with the keys of the user's ssh-agent, then the password, then
// keyboard-interactive. An empty pointer and a failed result when that fails.
// A host key that the known hosts do not hold for the endpoint ends the
// connect before anything secret is sent, with result.unverifiedPeer
// describing the key.
std::unique_ptr<FtpSession> connectSftp(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                        const SftpSetup &setup, FtpResult &result);
