#include "RemoteReplace.h"

QByteArray replacementName(const QByteArray &remoteName)
{
    return ".ht_upload_" + remoteName;
}

FtpResult replaceRemoteFile(FtpSession &session, const QString &localPath, const QByteArray &remoteName,
                            TransferType type)
{
    const QByteArray temporary = replacementName(remoteName);
    FtpResult result = session.putFile(localPath, temporary, type);
    if (result.ok) {
        result = session.renameFile(temporary, remoteName);
    }
    if (!result.ok && !result.cancelled) {
        session.removeFile(temporary);
    }
    return result;
}
