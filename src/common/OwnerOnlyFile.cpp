#include "OwnerOnlyFile.h"

#include <QSaveFile>

namespace OwnerOnlyFile {

QString replace(const QString &path, const QByteArray &content)
{
    QSaveFile out(path);
    // Unbuffered: through Qt's write buffer a short write (a full disk, a
    // file size limit) is lost and commit() still reports success.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return out.errorString();
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write is retried, so that the failure gives the system's reason.
    for (qsizetype written = 0; written < content.size();) {
        const qint64 n = out.write(content.constData() + written, content.size() - written);
        if (n <= 0) {
            QString reason = out.errorString();
            out.cancelWriting();
            return reason;
        }
        written += n;
    }
    if (!out.commit()) {
        return out.errorString();
    }
    return {};
}

} // namespace OwnerOnlyFile
