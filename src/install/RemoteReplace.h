#pragma once

#include "FtpSession.h"

#include <QByteArray>
#include <QString>

// Replaces a file of the remote current folder with a local one, so that
// the old file keeps working until the new one has fully arrived.
//
// For now: the upload under a temporary name that web servers refuse to
// serve (".ht..."), then a rename over the old name; whatever fails, the
// temporary file goes and the old one stays.
FtpResult replaceRemoteFile(FtpSession &session, const QString &localPath, const QByteArray &remoteName,
                            TransferType type);

// The temporary name a file goes up under before it replaces remoteName.
QByteArray replacementName(const QByteArray &remoteName);
