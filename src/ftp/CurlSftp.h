#pragma once

#include "CurlFtp.h"

// The same operations over SFTP, on libcurl's sftp:// (libssh2). SFTP has no
// current folder of its own: the session keeps the absolute folder, starting
// in the login's home folder, and names it in every request.
struct SftpSetup
{
    FtpTimeouts timeouts;
    FtpListingLimits limits;
    const std::atomic<bool> *abort = nullptr;
    QString knownHosts; // the host keys the user trusted; none is trusted without it
    QString keyFile; // a private key tried before the password; empty for none
};

// Logs in with the key file, if any, or the password; an empty pointer and a failed result when that
// fails. A host key that the known hosts do not hold for the endpoint ends the
// connect before the password is sent, with result.unverifiedPeer describing
// the key.
std::unique_ptr<FtpSession> connectSftp(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                        const SftpSetup &setup, FtpResult &result);
