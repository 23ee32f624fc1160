#pragma once

#include <QStringList>

namespace TextFile {

// Creates or replaces the file with the given items, each encoded in CP932 and
// followed by CR LF. Returns false when the file cannot be written.
bool writeItems(const QString &path, const QStringList &items);

inline bool writeItem(const QString &path, const QString &item)
{
    return writeItems(path, QStringList { item });
}

} // namespace TextFile
