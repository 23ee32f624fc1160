#pragma once

#include "FtpSession.h"

// What a row of the remote folder view holds, in the order the view shows
// the kinds: anything that is neither folder nor file first.
enum class RowKind { Other, Folder, File };

// The rows of the remote folder view: the kind and the name, sorted by kind
// and then by name.
struct RemoteRow
{
    RowKind kind = RowKind::Other;
    QString name;
    QByteArray rawName; // as the server spelled it, for changing into it
};

namespace RemoteListing {

QList<RemoteRow> rowsFor(const QList<FtpEntry> &entries);
// The type letter of the view's hidden first column: "D", "F" or empty.
QString kindLetter(RowKind kind);
// Rows of neither kind first, then folders, then files; within a group by
// name in natural order (runs of digits compared by value, so 10 comes after
// 9), the rest of a name without regard to letter case. A strict weak order,
// as std::stable_sort requires.
bool rowLessThan(const RemoteRow &a, const RemoteRow &b);

} // namespace RemoteListing
