#pragma once

class Dialogs;
class ServerSession;
class SettingsDocument;

// The settings record and its files: 保存 and 読込 of .inia files the user
// chooses, and data.ini when the window closes. Boxes go through Dialogs.
namespace SettingsFiles {

// 保存: the file the user picks gets the record; the password only when the
// user says so, and never when it is kept in the keyring or nowhere. Beeps
// after a save that worked; tells a save that failed.
void saveToChosenFile(Dialogs &dialogs, const SettingsDocument &document);
// 読込: the record takes the chosen file's values (where the password is
// kept stays as it is), the session drops its connection, and a beep says
// it is done.
void loadChosenFile(Dialogs &dialogs, SettingsDocument &document, ServerSession &session);
} // namespace SettingsFiles
