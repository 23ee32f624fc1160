#pragma once

#include "FtpListing.h"
#include "FtpSession.h"

// The FTP operations on libcurl (SFTP endpoints go to SshSftp, on libssh). Each session
// drives one easy handle and keeps the absolute remote folder itself, naming
// it in every URL, so a connection that curl opens anew lands where the last
// one was.
class CurlFtpConnector final : public FtpConnector
{
public:
    // caFile: a PEM file of authorities, in place of curl's bundle file (the
    // system's certificate folder still counts); for tests, which make their
    // own. Never from the user.
    explicit CurlFtpConnector(FtpTimeouts timeouts = {}, FtpListingLimits limits = {}, QString caFile = {})
        : m_timeouts(timeouts)
        , m_limits(limits)
        , m_caFile(std::move(caFile))
    {
    }
    std::unique_ptr<FtpClient> newClient() override;

private:
    FtpTimeouts m_timeouts;
    FtpListingLimits m_limits;
    QString m_caFile;
};
