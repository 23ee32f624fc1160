#include "TextFile.h"

#include "Cp932.h"

#include <QFile>

namespace TextFile {

bool writeItems(const QString &path, const QStringList &items)
{
    QByteArray bytes;
    for (const QString &item : items) {
        bytes += Cp932::encode(item);
        bytes += "\r\n";
    }
    // Unbuffered, so that a short write (a full disk) shows in the count.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return false;
    }
    return file.write(bytes) == bytes.size();
}

} // namespace TextFile
