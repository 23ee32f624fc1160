#pragma once

#include <QString>
#include <optional>

namespace MailAddress {

// False for an address that could break out of the quoted PHP string it is
// written into, or add a header to the mail: quotes, backslashes, control
// characters and any character outside ASCII (its CP932 bytes may end in a
// backslash).
bool isSafe(const QString &address);

// The trimmed address when it is empty or has an at sign with a full stop
// somewhere after it (and is safe); nothing when it is refused.
std::optional<QString> validateMailAddress(const QString &text);

QString refusalText();
QString refusalTitle();

} // namespace MailAddress
