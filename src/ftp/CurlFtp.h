#pragma once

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

namespace FtpListing {

// One line of a LIST reply in the Unix "ls -l" form or the DOS/IIS form.
// Folders and links (web roots are often links) get the folder attribute,
// plain files the file attribute, anything else 0. Empty for lines that
// name no entry, "." and "..".
std::optional<FtpEntry> parseLine(const QByteArray &line);
QList<FtpEntry> parse(const QByteArray &listing);

// UTF-8 when the bytes are valid UTF-8, otherwise CP932.
QString displayName(const QByteArray &raw);

} // namespace FtpListing
