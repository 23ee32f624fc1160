#include "SettingsStore.h"

#include "CounterSettings.h"
#include "IniFile.h"

namespace {

// Every section and key of the settings file; a key is the field's control
// name, followed by its index for control arrays.
const QString kFtpSection = QStringLiteral("FTP_Section");
const QString kColorSection = QStringLiteral("Color_Section");
const QString kTypeSection = QStringLiteral("Type_Section");
const QString kMailSection = QStringLiteral("Mail_Section");
const QString kCountSection = QStringLiteral("CounterIni_Section");

QString connectKey(int n)
{
    return QStringLiteral("txtConnectInfo") + QString::number(n);
}
QString colorKey(int n)
{
    return QStringLiteral("txtColorCode") + QString::number(n);
}
const QString kTypeKey = QStringLiteral("optCounterType");
const QString kMailKey = QStringLiteral("txtMailAddress");
QString countKey(int n)
{
    return QStringLiteral("txtCount") + QString::number(n);
}

QString read(const QString &section, const QString &key, const QString &path)
{
    return IniFile::readIniValue(section, key, SettingsStore::kReadBufferSize, path);
}

} // namespace

namespace SettingsStore {

void loadSettings(const QString &path, SettingsFields &fields)
{
    for (int n = 0; n < kConnectFieldCount; ++n) {
        fields.setConnectInfo(n, read(kFtpSection, connectKey(n), path));
    }
    for (int n = 0; n < kColorSlotCount; ++n) {
        const QString value = read(kColorSection, colorKey(n), path);
        if (!value.isEmpty()) {
            fields.setColorCode(n, value);
        }
    }
    const bool type2 = read(kTypeSection, kTypeKey, path) == u"1";
    fields.selectCounterType(type2 ? CounterType::Type2 : CounterType::Type1);
    fields.setMailAddress(read(kMailSection, kMailKey, path));
    for (int n = 0; n < kCountFieldCount; ++n) {
        const QString value = read(kCountSection, countKey(n), path);
        fields.setCount(n, value.isEmpty() ? CounterSettings::defaultCount() : value);
    }
}

void saveSettings(const QString &path, const SettingsFields &fields)
{
    for (int n = 0; n < kConnectFieldCount; ++n) {
        IniFile::writeIniValue(kFtpSection, connectKey(n), fields.connectInfo(n), path);
    }
    for (int n = 0; n < kColorSlotCount; ++n) {
        IniFile::writeIniValue(kColorSection, colorKey(n), fields.colorCode(n), path);
    }
    const bool type1 = fields.counterType() == CounterType::Type1;
    IniFile::writeIniValue(kTypeSection, kTypeKey, type1 ? QStringLiteral("0") : QStringLiteral("1"), path);
    IniFile::writeIniValue(kMailSection, kMailKey, fields.mailAddress(), path);
    for (int n = 0; n < kCountFieldCount; ++n) {
        IniFile::writeIniValue(kCountSection, countKey(n), fields.count(n), path);
    }
}

} // namespace SettingsStore
