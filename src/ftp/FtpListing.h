#pragma once

#include "FtpSession.h"

#include <optional>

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
