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
// The folder the counter was last installed in on a host: the key ends in
// the host name's bytes in hex, so that no host name can break the file.
const QString kInstallFolderKey = QStringLiteral("InstallFolder_");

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

// One value as it goes into the file, with the name the user knows its field by.
struct StoredValue
{
    QString section;
    QString key;
    QString value;
    QString fieldName;
};

// Every value a save writes, in the order a new file receives them.
std::vector<StoredValue> storedValues(const CounterSettings &settings, SettingsStore::FileKind kind,
                                      SettingsStore::PasswordInFile password)
{
    static const char16_t *const connectNames[kConnectFieldCount] = { u"ホスト名", u"ユーザー名", u"パスワード" };
    static const char16_t *const countNames[kCountFieldCount]
        = { u"合計", u"今日", u"昨日", u"一昨日", u"ニ昨日", u"三昨日", u"四昨日", u"五昨日" };
    std::vector<StoredValue> values;
    for (const ConnectField field : kConnectFields) {
        const bool left = field == ConnectField::Password && password == SettingsStore::PasswordInFile::Empty;
        values.push_back({ kFtpSection, connectKey(field),
                           left ? QString() : settings.connectInfo.at(fieldIndex(field)),
                           QString::fromUtf16(connectNames[fieldIndex(field)]) });
    }
    for (int n = 0; n < kColorSlotCount; ++n) {
        values.push_back(
            { kColorSection, colorKey(n), settings.colorCodes.at(n), QStringLiteral("色コード（%1）").arg(n) });
    }
    values.push_back({ kTypeSection, kTypeKey, typeText(settings.counterType), QStringLiteral("カウンタの種類") });
    values.push_back({ kMailSection, kMailKey, settings.mailAddress, QStringLiteral("メールアドレス") });
    for (const CountField field : kCountFields) {
        values.push_back(
            { kCountSection, countKey(field), settings.counts.at(fieldIndex(field)),
              QStringLiteral("カウンタの初期値（%1）").arg(QString::fromUtf16(countNames[fieldIndex(field)])) });
    }
    values.push_back({ kOwnSection, kServerPhpKey, phpText(settings.serverPhp), QStringLiteral("サーバーのPHP") });
    values.push_back({ kOwnSection, kSiteAddressKey, settings.siteAddress, QStringLiteral("設置先のWebアドレス") });
    values.push_back({ kOwnSection, kSecurityKey, securityText(settings.security), QStringLiteral("接続の暗号化") });
    values.push_back({ kOwnSection, kKeyFileKey, settings.keyFile, QStringLiteral("秘密鍵ファイル") });
    if (kind == SettingsStore::FileKind::DataIni) {
        values.push_back({ kOwnSection, kPasswordStoreKey, passwordStoreText(settings.passwordStore),
                           QStringLiteral("パスワードの保存先") });
    }
    const CountingOptions &counting = settings.counting;
    values.push_back(
        { kOwnSection, kSkipReloadsKey, flagText(counting.skipReloads), QStringLiteral("再読み込みを数えない") });
    values.push_back(
        { kOwnSection, kSkipRobotsKey, flagText(counting.skipRobots), QStringLiteral("ロボットを数えない") });
    values.push_back(
        { kOwnSection, kSkipOwnerKey, flagText(counting.skipOwner), QStringLiteral("自分のアクセスを数えない") });
    values.push_back({ kOwnSection, kOwnerSecretKey, counting.ownerSecret, QStringLiteral("自分のアクセスの合言葉") });
    values.push_back({ kOwnSection, kTimeZoneKey, settings.timeZone, QStringLiteral("日付を数える時間帯") });
    values.push_back({ kOwnSection, kCountDayKey, settings.countDay, QStringLiteral("カウンタの初期値の日付") });
    return values;
}

QString read(const QString &section, const QString &key, const QString &path)
{
    return IniFile::readIniValue(section, key, SettingsStore::kReadBufferSize, path);
}

} // namespace

namespace SettingsStore {

void loadSettings(const QString &path, CounterSettings &settings, FileKind kind)
{
    for (const ConnectField field : kConnectFields) {
        settings.connectInfo.at(fieldIndex(field)) = read(kFtpSection, connectKey(field), path);
    }
    for (int n = 0; n < kColorSlotCount; ++n) {
        const QString value = read(kColorSection, colorKey(n), path);
        if (!value.isEmpty()) {
            settings.colorCodes.at(n) = value;
        }
    }
    // Anything but the second button's number, "01" and "2" included, is Type 1.
    const bool type2 = read(kTypeSection, kTypeKey, path) == typeText(CounterType::Type2);
    settings.counterType = type2 ? CounterType::Type2 : CounterType::Type1;
    settings.mailAddress = read(kMailSection, kMailKey, path);
    for (const CountField field : kCountFields) {
        const QString value = read(kCountSection, countKey(field), path);
        settings.counts.at(fieldIndex(field)) = value.isEmpty() ? CounterSettings::defaultCount() : value;
    }
    const QString countDay = read(kOwnSection, kCountDayKey, path);
    settings.countDay = isCountDay(countDay) ? countDay : QString();
    const bool php5 = read(kOwnSection, kServerPhpKey, path) == phpText(ServerPhp::Php5);
    settings.serverPhp = php5 ? ServerPhp::Php5 : ServerPhp::Php7;
    settings.siteAddress = read(kOwnSection, kSiteAddressKey, path);
    settings.security = securityFrom(read(kOwnSection, kSecurityKey, path));
    settings.keyFile = read(kOwnSection, kKeyFileKey, path);
    if (kind == FileKind::DataIni) {
        settings.passwordStore = passwordStoreFrom(read(kOwnSection, kPasswordStoreKey, path));
    }
    CountingOptions counting;
    counting.skipReloads = read(kOwnSection, kSkipReloadsKey, path) == flagText(true);
    counting.skipRobots = read(kOwnSection, kSkipRobotsKey, path) == flagText(true);
    counting.skipOwner = read(kOwnSection, kSkipOwnerKey, path) == flagText(true);
    const QString secret = read(kOwnSection, kOwnerSecretKey, path);
    // A marked owner stays uncounted only with a secret: one that does not
    // load is replaced, and the owner marks the browsers again.
    counting.ownerSecret = isOwnerSecret(secret) ? secret : counting.skipOwner ? newOwnerSecret() : QString();
    settings.counting = counting;
    if (QFileInfo::exists(path)) {
        // A zone this computer does not know cannot be checked, and loads
        // as the server's, which 詳細設定 then shows.
        const QString zone = read(kOwnSection, kTimeZoneKey, path);
        settings.timeZone = TimeZones::isZoneId(zone) ? zone : QString();
    } else if (kind == FileKind::DataIni) {
        // A first start counts days as this computer does.
        settings.timeZone = TimeZones::computerZone();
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

QString installFolder(const QString &path, const QString &host)
{
    return read(kOwnSection, installFolderKey(host), path);
}

IniFile::IniResult rememberInstallFolder(const QString &path, const QString &host, const QString &folder)
{
    if (host.trimmed().isEmpty() || folder.contains(u'\r') || folder.contains(u'\n') || !Cp932::canEncode(folder)) {
        return IniFile::IniResult::failure(QStringLiteral("設置先のフォルダを保存できません。"), kInstallFolderKey);
    }
    IniFile::IniDocument document;
    IniFile::IniResult loaded = IniFile::IniDocument::load(path, document);
    if (!loaded.ok) {
        return loaded;
    }
    document.setValue(kOwnSection, installFolderKey(host), folder);
    return document.save(path);
}

IniFile::IniResult saveSettings(const QString &path, const CounterSettings &settings, FileKind kind,
                                PasswordInFile password)
{
    const std::vector<StoredValue> values = storedValues(settings, kind, password);
    // Checked before anything is written: a character written as '?' would
    // come back changed, and a password so changed fails its next login with
    // no hint why.
    for (const StoredValue &stored : values) {
        if (stored.value.contains(u'\r') || stored.value.contains(u'\n')) {
            return IniFile::IniResult::failure(
                QStringLiteral("「%1」に改行があるため保存できません。改行を消してから保存してください。")
                    .arg(stored.fieldName),
                stored.key);
        }
        if (!Cp932::canEncode(stored.value)) {
            const QString text = QStringLiteral("「%1」に保存できない文字「%2」があります。\r\n"
                                                "この文字を消すか別の文字に替えてから保存してください。");
            return IniFile::IniResult::failure(text.arg(stored.fieldName, Cp932::firstUnencodable(stored.value)),
                                               stored.key);
        }
    }
    IniFile::IniDocument document;
    IniFile::IniResult loaded = IniFile::IniDocument::load(path, document);
    if (!loaded.ok) {
        return loaded;
    }
    for (const StoredValue &stored : values) {
        document.setValue(stored.section, stored.key, stored.value);
    }
    return document.save(path);
}

} // namespace SettingsStore
