#pragma once

#include <QString>

// INI files with the semantics of the Windows profile functions the settings
// format comes from: names matched without regard to case, values trimmed and
// unquoted on reading, updates in place that leave every other line alone.
// Files are CP932 with CR LF. Neither function ever reports an error.
namespace IniFile {

// The value of key in section, or empty text when the file, the section or the
// key is missing. size is the read buffer in bytes: at most size - 1 bytes of
// the value remain.
QString readIniValue(const QString &section, const QString &key, int size, const QString &file);

// Stores key=value in section, creating the key, the section or the file as
// needed. The file is replaced atomically and is readable by its owner only.
void writeIniValue(const QString &section, const QString &key, const QString &value, const QString &file);

} // namespace IniFile
