#pragma once

#include "FtpSession.h"

#include <optional>

namespace FtpListing {

// One line of a LIST reply in the Unix "ls -l" form or the DOS/IIS form.
// Folders and links (web roots are often links) get the folder attribute,
// plain files the file attribute, anything else 0. Empty for lines that
// name no entry, for "." and "..", and for names no real folder can hold
// (with "/", NUL, CR or LF): those could only come from a server that lies.
std::optional<FtpEntry> parseLine(const QByteArray &line);
QList<FtpEntry> parse(const QByteArray &listing);

// The name as the user sees it: UTF-8 when the bytes are valid UTF-8,
// otherwise CP932. So that no name can pass for another, control characters
// show as their control pictures (U+2400 on), invisible and bidirectional
// formatting characters as a "<U+202E>" token, and blanks at either end as an
// open box (U+2423) or a token.
QString displayName(const QByteArray &raw);

} // namespace FtpListing
