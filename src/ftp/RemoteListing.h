#pragma once

#include "FtpSession.h"

// The rows of the remote folder view: a type letter ("D" folder, "F" file,
// empty for anything else) and the name, sorted by letter and then by name.
struct RemoteRow
{
    QString letter;
    QString name;
    QByteArray rawName; // as the server spelled it, for changing into it
};

namespace RemoteListing {

QList<RemoteRow> rowsFor(const QList<FtpEntry> &entries);
// Rows without a letter first, then folders, then files; within a group by
// name in natural order (runs of digits compared by value, so 10 comes after
// 9), the rest of a name without regard to letter case. A strict weak order,
// as std::stable_sort requires.
bool rowLessThan(const RemoteRow &a, const RemoteRow &b);

} // namespace RemoteListing
