#include "SettingsStore.h"

#include "CounterSettings.h"
#include "Cp932.h"
#include "IniFile.h"
#include "TimeZones.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <vector>

namespace {

// Every section and key of the settings file; a key is the field's control
// name, followed by its index for control arrays.
const QString kFtpSection = QStringLiteral("FTP_Section");
const QString kColorSection = QStringLiteral("Color_Section");
const QString kTypeSection = QStringLiteral("Type_Section");
const QString kMailSection = QStringLiteral("Mail_Section");
const QString kCountSection = QStringLiteral("CounterIni_Section");
// The program's own settings, after the others so that older files keep
// their layout and a file without it loads the defaults.
const QString kOwnSection = QStringLiteral("VelCounter_Section");
const QString kServerPhpKey = QStringLiteral("optServerPhp"); // see phpText
const QString kSiteAddressKey = QStringLiteral("txtSiteAddress");
// The server's folder the site address is the address of, once a check proved it.
const QString kSiteFolderKey = QStringLiteral("txtSiteFolder");
// The connection's security, as the number of its choice in the dialog.
const QString kSecurityKey = QStringLiteral("optSecurity");
const QString kKeyFileKey = QStringLiteral("txtKeyFile");
// Where the password is kept, as the number of its choice in the dialog. A
// data.ini without it keeps the password in the file, as it always has.
const QString kPasswordStoreKey = QStringLiteral("optPasswordStore");
constexpr PasswordStore kPasswordStores[] = { PasswordStore::Keyring, PasswordStore::SettingsFile, PasswordStore::Ask };
// The counting options, "1" for on; the owner secret as 32 hex digits.
const QString kSkipReloadsKey = QStringLiteral("chkSkipReloads");
const QString kSkipRobotsKey = QStringLiteral("chkSkipRobots");
const QString kSkipOwnerKey = QStringLiteral("chkSkipOwner");
const QString kOwnerSecretKey = QStringLiteral("OwnerSecret");
// The zone the page counts its days in, as its IANA id; empty for the
// server's. A data.ini from before has none and so keeps the server's.
const QString kTimeZoneKey = QStringLiteral("txtTimeZone");
// The day of the month the day counts belong to, when they were read back
// from the server; saved with them, so that a later installation still
// dates them by the server's day they were read on.
const QString kCountDayKey = QStringLiteral("CountDay");
// The folder the counter was last installed in on a server: the key ends in
// the server's name ("host:port") in hex, so that no name can break the file.
const QString kInstallFolderKey = QStringLiteral("InstallFolder_");
const QString kPasswordNoteKey = QStringLiteral("PasswordNotKept");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
QString installFolderKey(const QString &host)
{
    return kInstallFolderKey + QString::fromLatin1(host.trimmed().toLower().toUtf8().toHex());
}
constexpr FtpSecurity kSecurities[] = { FtpSecurity::FtpsIfOffered, FtpSecurity::FtpsRequired,
                                        FtpSecurity::FtpsImplicit, FtpSecurity::Sftp, FtpSecurity::PlainFtp };

FtpSecurity securityFrom(const QString &value)
{
    bool number = false;
    const int n = value.toInt(&number);
    return number && n >= 0 && n < int(std::size(kSecurities)) ? kSecurities[n] : FtpSecurity::FtpsIfOffered;
}
QString securityText(FtpSecurity security)
{
    return QString::number(std::find(std::begin(kSecurities), std::end(kSecurities), security)
                           - std::begin(kSecurities));
}
PasswordStore passwordStoreFrom(const QString &value)
{
    bool number = false;
    const int n = value.toInt(&number);
    return number && n >= 0 && n < int(std::size(kPasswordStores)) ? kPasswordStores[n] : PasswordStore::SettingsFile;
}
QString passwordStoreText(PasswordStore store)
{
    return QString::number(std::find(std::begin(kPasswordStores), std::end(kPasswordStores), store)
                           - std::begin(kPasswordStores));
}
// optCounterType: the number of the chosen option button (optCounterType0 or 1).
QString typeText(CounterType type)
{
    return QString::number(typeIndex(type));
}
// optServerPhp: 0 for PHP 7 or later, 1 for PHP 5 or earlier.
QString phpText(ServerPhp php)
{
    return php == ServerPhp::Php5 ? QStringLiteral("1") : QStringLiteral("0");
}

QString connectKey(ConnectField field)
{
    return QStringLiteral("txtConnectInfo") + QString::number(fieldIndex(field));
}
QString colorKey(int n)
{
    return QStringLiteral("txtColorCode") + QString::number(n);
}
const QString kTypeKey = QStringLiteral("optCounterType");
const QString kMailKey = QStringLiteral("txtMailAddress");
QString countKey(CountField field)
{
    return QStringLiteral("txtCount") + QString::number(fieldIndex(field));
}

// One key of the file: where it lies, the name the user knows its field by,
// how the record's value is written, and how a read value (trimmed and
// unquoted as the profile functions do) is taken into the record, with the
// rule for an empty or missing one.
struct Key
{
    QString section;
    QString key;
    QString fieldName;
    std::function<QString(const CounterSettings &)> write;
    std::function<void(CounterSettings &, const QString &)> read;
    enum class Scope { Every, DataIniOnly };
    Scope scope = Scope::Every;
    bool password = false;
    // A user's file without the program's own section leaves this value as
    // it is (its counting options), rather than turning it to its default.
    bool keptWithoutOwnSection = false;
    // Kept out of the user's files: one an older version wrote it into loses it.
    bool secret = false;
};

// Every key, in the order a new file receives them; loading reads them in
// the same order.
const std::vector<Key> &keyTable()
{
    static const std::vector<Key> table = [] {
        static const char16_t *const connectNames[kConnectFieldCount] = { u"ホスト名", u"ユーザー名", u"パスワード" };
        static const char16_t *const countNames[kCountFieldCount]
            = { u"合計", u"今日", u"昨日", u"一昨日", u"ニ昨日", u"三昨日", u"四昨日", u"五昨日" };
        std::vector<Key> keys;
        for (const ConnectField field : kConnectFields) {
            const int n = fieldIndex(field);
            // Always taken, also when empty.
            keys.push_back({ kFtpSection, connectKey(field), QString::fromUtf16(connectNames[n]),
                             [n](const CounterSettings &s) { return s.connectInfo.at(n); },
                             [n](CounterSettings &s, const QString &v) { s.connectInfo.at(n) = v; }, Key::Scope::Every,
                             field == ConnectField::Password });
        }
        for (int n = 0; n < kColorSlotCount; ++n) {
            // A colour the file has no code for stays as it is.
            keys.push_back({ kColorSection, colorKey(n), QStringLiteral("色コード（%1）").arg(n),
                             [n](const CounterSettings &s) { return s.colorCodes.at(n); },
                             [n](CounterSettings &s, const QString &v) {
                                 if (!v.isEmpty()) {
                                     s.colorCodes.at(n) = v;
                                 }
                             } });
        }
        // Anything but the second button's number, "01" and "2" included, is Type 1.
        keys.push_back({ kTypeSection, kTypeKey, QStringLiteral("カウンタの種類"),
                         [](const CounterSettings &s) { return typeText(s.counterType); },
                         [](CounterSettings &s, const QString &v) {
                             s.counterType
                                 = v == typeText(CounterType::Type2) ? CounterType::Type2 : CounterType::Type1;
                         } });
        keys.push_back({ kMailSection, kMailKey, QStringLiteral("メールアドレス"),
                         [](const CounterSettings &s) { return s.mailAddress; },
                         [](CounterSettings &s, const QString &v) { s.mailAddress = v; } });
        for (const CountField field : kCountFields) {
            const int n = fieldIndex(field);
            keys.push_back({ kCountSection, countKey(field),
                             QStringLiteral("カウンタの初期値（%1）").arg(QString::fromUtf16(countNames[n])),
                             [n](const CounterSettings &s) { return s.counts.at(n); },
                             [n](CounterSettings &s, const QString &v) {
                                 s.counts.at(n) = v.isEmpty() ? CounterSettings::defaultCount() : v;
                             } });
        }
        // The program's own section: a file from before it loads the defaults.
        keys.push_back({ kOwnSection, kServerPhpKey, QStringLiteral("サーバーのPHP"),
                         [](const CounterSettings &s) { return phpText(s.server.php); },
                         [](CounterSettings &s, const QString &v) {
                             s.server.php = v == phpText(ServerPhp::Php5) ? ServerPhp::Php5 : ServerPhp::Php7;
                         } });
        keys.push_back({ kOwnSection, kSiteAddressKey, QStringLiteral("設置先のWebアドレス"),
                         [](const CounterSettings &s) { return s.server.siteAddress; },
                         [](CounterSettings &s, const QString &v) { s.server.siteAddress = v; } });
        keys.push_back({ kOwnSection, kSiteFolderKey, QStringLiteral("設置先のフォルダ"),
                         [](const CounterSettings &s) { return s.server.siteFolder; },
                         [](CounterSettings &s, const QString &v) { s.server.siteFolder = v; } });
        keys.push_back({ kOwnSection, kSecurityKey, QStringLiteral("接続の暗号化"),
                         [](const CounterSettings &s) { return securityText(s.server.security); },
                         [](CounterSettings &s, const QString &v) { s.server.security = securityFrom(v); } });
        keys.push_back({ kOwnSection, kKeyFileKey, QStringLiteral("秘密鍵ファイル"),
                         [](const CounterSettings &s) { return s.server.keyFile; },
                         [](CounterSettings &s, const QString &v) { s.server.keyFile = v; } });
        // Where the password is kept is this user's choice on this computer,
        // not part of a file that goes to others.
        keys.push_back({ kOwnSection, kPasswordStoreKey, QStringLiteral("パスワードの保存先"),
                         [](const CounterSettings &s) { return passwordStoreText(s.server.passwordStore); },
                         [](CounterSettings &s, const QString &v) { s.server.passwordStore = passwordStoreFrom(v); },
                         Key::Scope::DataIniOnly });
        // An older file of the user's, or one from before these options,
        // leaves the options as they are: turning them off would count the
        // owner's browsers again.
        keys.push_back(
            { kOwnSection, kSkipReloadsKey, QStringLiteral("再読み込みを数えない"),
              [](const CounterSettings &s) { return flagText(s.server.counting.skipReloads); },
              [](CounterSettings &s, const QString &v) { s.server.counting.skipReloads = v == flagText(true); },
              Key::Scope::Every, false, true });
        keys.push_back(
            { kOwnSection, kSkipRobotsKey, QStringLiteral("ロボットを数えない"),
              [](const CounterSettings &s) { return flagText(s.server.counting.skipRobots); },
              [](CounterSettings &s, const QString &v) { s.server.counting.skipRobots = v == flagText(true); },
              Key::Scope::Every, false, true });
        keys.push_back(
            { kOwnSection, kSkipOwnerKey, QStringLiteral("自分のアクセスを数えない"),
              [](const CounterSettings &s) { return flagText(s.server.counting.skipOwner); },
              [](CounterSettings &s, const QString &v) { s.server.counting.skipOwner = v == flagText(true); },
              Key::Scope::Every, false, true });
        // The owner's secret is kept like the password: in data.ini only, never
        // in a file that goes to others, and never taken from one. A marked
        // owner stays uncounted only with a secret (see loadSettings).
        keys.push_back({ kOwnSection, kOwnerSecretKey, QStringLiteral("自分のアクセスの合言葉"),
                         [](const CounterSettings &s) { return s.server.counting.ownerSecret; },
                         [](CounterSettings &s, const QString &v) {
                             s.server.counting.ownerSecret = SettingsStore::isOwnerSecret(v) ? v : QString();
                         },
                         Key::Scope::DataIniOnly, false, false, true });
        // A zone this computer does not know cannot be checked, and loads as
        // the server's, which 詳細設定 then shows.
        keys.push_back(
            { kOwnSection, kTimeZoneKey, QStringLiteral("日付を数える時間帯"),
              [](const CounterSettings &s) { return s.server.timeZone; },
              [](CounterSettings &s, const QString &v) { s.server.timeZone = TimeZones::isZoneId(v) ? v : QString(); },
              Key::Scope::Every, false, true });
        keys.push_back({ kOwnSection, kCountDayKey, QStringLiteral("カウンタの初期値の日付"),
                         [](const CounterSettings &s) { return s.countDay; },
                         [](CounterSettings &s, const QString &v) { s.countDay = isCountDay(v) ? v : QString(); } });
        return keys;
    }();
    return table;
}

bool inFile(const Key &key, SettingsStore::FileKind kind)
{
    return key.scope == Key::Scope::Every || kind == SettingsStore::FileKind::DataIni;
}

QString read(const QString &section, const QString &key, const QString &path)
{
    return IniFile::readIniValue(section, key, SettingsStore::kReadBufferSize, path);
}

} // namespace

namespace SettingsStore {

void loadSettings(const QString &path, CounterSettings &settings, FileKind kind)
{
    // One read of the file: a value cut to the read buffer as the profile
    // functions cut it.
    IniFile::IniDocument document;
    IniFile::IniDocument::load(path, document);
    const bool ownSection = document.hasSection(kOwnSection);
    for (const Key &key : keyTable()) {
        if (inFile(key, kind) && (ownSection || kind == FileKind::DataIni || !key.keptWithoutOwnSection)) {
            key.read(settings, document.value(key.section, key.key, kReadBufferSize));
        }
    }
    // A marked owner stays uncounted only with a secret: when none loads,
    // a new one is made, and the owner marks the browsers again.
    CountingOptions &counting = settings.server.counting;
    if (counting.skipOwner && !isOwnerSecret(counting.ownerSecret)) {
        counting.ownerSecret = newOwnerSecret();
    }
    if (!QFileInfo::exists(path) && kind == FileKind::DataIni) {
        // A first start counts days as this computer does.
        settings.server.timeZone = TimeZones::computerZone();
    }
}

bool isOwnerSecret(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    return form.match(text).hasMatch();
}

QString newOwnerSecret()
{
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words))).toHex());
}

QString installFolder(const QString &path, const QString &serverKey, const QString &legacyHostField)
{
    QString folder = read(kOwnSection, installFolderKey(serverKey), path);
    if (!folder.isEmpty() || legacyHostField.trimmed().isEmpty()) {
        return folder;
    }
    // Remembered by an earlier version under the host field as typed: moved
    // to the server's key, so that every spelling of the server finds it.
    QString legacy = read(kOwnSection, installFolderKey(legacyHostField), path);
    if (!legacy.isEmpty()) {
        rememberInstallFolder(path, serverKey, legacy);
    }
    return legacy;
}

IniFile::IniResult rememberInstallFolder(const QString &path, const QString &serverKey, const QString &folder)
{
    if (serverKey.trimmed().isEmpty() || folder.contains(u'\r') || folder.contains(u'\n')
        || !Cp932::canEncode(folder)) {
        return IniFile::IniResult::failure(QStringLiteral("設置先のフォルダを保存できません。"), kInstallFolderKey);
    }
    IniFile::IniDocument document;
    IniFile::IniResult loaded = IniFile::IniDocument::load(path, document);
    if (!loaded.ok) {
        return loaded;
    }
    document.setValue(kOwnSection, installFolderKey(serverKey), folder);
    return document.save(path);
}

IniFile::IniResult notePasswordNotKept(const QString &path, const QString &why)
{
    IniFile::IniDocument document;
    IniFile::IniResult loaded = IniFile::IniDocument::load(path, document);
    if (!loaded.ok) {
        return loaded;
    }
    // One line; a character the file cannot hold becomes '?', which a note may.
    QString line = why;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    document.setValue(kOwnSection, kPasswordNoteKey, line.trimmed().isEmpty() ? QStringLiteral("-") : line.trimmed());
    return document.save(path);
}

QString takePasswordNote(const QString &path)
{
    IniFile::IniDocument document;
    if (!IniFile::IniDocument::load(path, document).ok) {
        return {};
    }
    const QString note = document.value(kOwnSection, kPasswordNoteKey, kReadBufferSize);
    if (!note.isEmpty()) {
        document.setValue(kOwnSection, kPasswordNoteKey, QString());
        document.save(path);
    }
    return note == QStringLiteral("-") ? QStringLiteral(" ") : note;
}

IniFile::IniResult saveSettings(const QString &path, const CounterSettings &settings, FileKind kind,
                                PasswordInFile password)
{
    struct StoredValue
    {
        const Key *key;
        QString value;
    };
    std::vector<StoredValue> values;
    for (const Key &key : keyTable()) {
        if (inFile(key, kind)) {
            const bool left = key.password && password == PasswordInFile::Empty;
            values.push_back({ &key, left ? QString() : key.write(settings) });
        }
    }
    IniFile::IniDocument document;
    IniFile::IniResult loaded = IniFile::IniDocument::load(path, document);
    if (!loaded.ok) {
        return loaded;
    }
    // A secret an older version wrote into the user's file is emptied.
    for (const Key &key : keyTable()) {
        if (!inFile(key, kind) && key.secret && !document.value(key.section, key.key, kReadBufferSize).isEmpty()) {
            values.push_back({ &key, QString() });
        }
    }
    // Checked before anything is written: a character written as '?' would
    // come back changed, and a password so changed fails its next login with
    // no hint why.
    for (const StoredValue &stored : values) {
        if (stored.value.contains(u'\r') || stored.value.contains(u'\n')) {
            return IniFile::IniResult::failure(
                QStringLiteral("「%1」に改行があるため保存できません。改行を消してから保存してください。")
                    .arg(stored.key->fieldName),
                stored.key->key);
        }
        if (!Cp932::canEncode(stored.value)) {
            const QString text = QStringLiteral("「%1」に保存できない文字「%2」があります。\r\n"
                                                "この文字を消すか別の文字に替えてから保存してください。");
            return IniFile::IniResult::failure(text.arg(stored.key->fieldName, Cp932::firstUnencodable(stored.value)),
                                               stored.key->key);
        }
    }
    for (const StoredValue &stored : values) {
        document.setValue(stored.key->section, stored.key->key, stored.value);
    }
    return document.save(path);
}

} // namespace SettingsStore
