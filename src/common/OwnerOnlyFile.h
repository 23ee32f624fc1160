#pragma once

#include <QByteArray>
#include <QString>

namespace OwnerOnlyFile {

// Writes content beside path and renames it over path, so that a failed write
// never leaves a torn file; readable and writable by the owner only. Returns
// the system's reason when that fails, empty on success.
QString replace(const QString &path, const QByteArray &content);

} // namespace OwnerOnlyFile
