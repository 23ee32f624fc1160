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
// name, two names that are both numbers compared as numbers.
bool rowLessThan(const RemoteRow &a, const RemoteRow &b);

} // namespace RemoteListing
