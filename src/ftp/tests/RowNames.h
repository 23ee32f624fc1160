#pragma once

#include "RemoteListing.h"

#include <QStringList>

// The grid's rows as "D:name" / "F:name", as the hidden column types them.
inline QStringList namesOf(const QList<RemoteRow> &rows)
{
    QStringList out;
    for (const RemoteRow &row : rows) {
        out << RemoteListing::kindLetter(row.kind) + u':' + row.name;
    }
    return out;
}

inline QStringList namesOf(const QList<FtpEntry> &entries)
{
    return namesOf(RemoteListing::rowsFor(entries));
}
