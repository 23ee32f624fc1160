#pragma once

#include "FtpListing.h"
#include "FtpSession.h"

// The FTP operations on libcurl. Each session drives one easy handle and
// keeps the absolute remote folder itself, naming it in every URL, so a
// connection that curl opens anew lands where the last one was.
struct FtpTimeouts
{
    long connectSeconds = 10;
    long responseSeconds = 20;
    long stallSeconds = 30; // below 1 byte a second for this long ends a transfer
};

class CurlFtpConnector final : public FtpConnector
{
public:
    explicit CurlFtpConnector(FtpTimeouts timeouts = {})
        : m_timeouts(timeouts)
    {
    }
    std::unique_ptr<FtpInternet> open(const QString &agent) override;

private:
    FtpTimeouts m_timeouts;
};
