#pragma once

#include "IniFile.h"

#include <QString>

struct CounterSettings;

namespace SettingsStore {

inline constexpr int kReadBufferSize = 1024;

// data.ini also holds where the password is kept, a choice of this program
// and this user; a .inia file the user saves carries the settings alone.
enum class FileKind { DataIni, UserFile };

// What a save writes of the password: the field's text, or an empty value.
enum class PasswordInFile { Written, Empty };

// Replaces the values of settings with the file's. A colour the file has no
// code for, and outside data.ini where the password is kept, stay as they were.
// The time zone of a file without one is the server's; with no data.ini at
// all (a first start) it is this computer's.
void loadSettings(const QString &path, CounterSettings &settings, FileKind kind = FileKind::DataIni);
// Writes every value but the overwrite flag to the file with one replacement
// of the whole file. Nothing is written when a value holds a character CP932
// cannot hold or the file cannot be written; the result says which and why.
IniFile::IniResult saveSettings(const QString &path, const CounterSettings &settings, FileKind kind = FileKind::DataIni,
                                PasswordInFile password = PasswordInFile::Written);

// The owner secret of the counting options: 128 random bits as 32 lower-case
// hex digits. A stored value of another form loads as none.
QString newOwnerSecret();
bool isOwnerSecret(const QString &text);

// The remote folder the counter was last installed in on the server named
// serverKey (FtpEndpoint::key(); empty when none), kept in the program's own
// section of the file at path. A folder an earlier version remembered under
// the host field as typed (legacyHostField) is found too, and moved to the key.
QString installFolder(const QString &path, const QString &serverKey, const QString &legacyHostField = {});
IniFile::IniResult rememberInstallFolder(const QString &path, const QString &serverKey, const QString &folder);

// A password the program could not keep when it last closed: why, in the
// user's words, noted in data.ini's own section until the next start takes
// (reads and clears) it.
IniFile::IniResult notePasswordNotKept(const QString &path, const QString &why);
QString takePasswordNote(const QString &path);

} // namespace SettingsStore
