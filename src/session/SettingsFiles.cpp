#include "SettingsFiles.h"

#include "Dialogs.h"
#include "ServerSession.h"
#include "SettingsDocument.h"
#include "SettingsStore.h"

namespace {

QString fileFilter()
{
    return QStringLiteral("Veltaruno設定 ファイル (*.inia)|*.inia");
}

} // namespace

namespace SettingsFiles {

void saveToChosenFile(Dialogs &dialogs, const SettingsDocument &document)
{
    const std::optional<QString> file = dialogs.saveFile(fileFilter());
    if (!file) {
        return;
    }
    // A file the user saves goes to backups and to other people: the
    // password goes in only when asked for, and never when the user keeps
    // it in the keyring or nowhere.
    const CounterSettings &current = document.settings();
    SettingsStore::PasswordInFile password = SettingsStore::PasswordInFile::Empty;
    if (current.server.passwordStore == PasswordStore::SettingsFile
        && !current.connectInfo.at(fieldIndex(ConnectField::Password)).isEmpty()
        && dialogs.choice(QStringLiteral("パスワードもこのファイルに保存しますか？\r\n"
                                         "ファイルを渡したりバックアップしたりすると、"
                                         "パスワードも一緒に渡ります（暗号化されません）。"),
                          QStringLiteral("パスワードの保存"), Dialogs::Icon::Exclamation,
                          QStringLiteral("パスワードを含める"), QStringLiteral("含めずに保存"), Dialogs::Answer::Cancel)
            == Dialogs::Answer::Ok) {
        password = SettingsStore::PasswordInFile::Written;
    }
    const IniFile::IniResult saved
        = SettingsStore::saveSettings(*file, current, SettingsStore::FileKind::UserFile, password);
    if (!saved.ok) {
        dialogs.message(saved.message, {}, Dialogs::Icon::Exclamation);
        return;
    }
    dialogs.beep();
}

void loadChosenFile(Dialogs &dialogs, SettingsDocument &document, ServerSession &session)
{
    const std::optional<QString> file = dialogs.openFile(fileFilter());
    if (!file) {
        return;
    }
    // The file does not say where the password is kept: that stays as it is.
    CounterSettings loaded = document.settings();
    SettingsStore::loadSettings(*file, loaded, SettingsStore::FileKind::UserFile);
    document.apply(loaded);
    session.disconnect();
    dialogs.beep();
}

} // namespace SettingsFiles
