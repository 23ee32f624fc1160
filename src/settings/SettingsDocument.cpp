/*
 * Holds the running settings record and changes it one value at a time. Each setter compares the
 * stored value with the new one and emits that value's own signal only when they differ, so a
 * field that shows a value it just set is not told again. A password-store change travels through
 * setServerOptions, so listeners see it as a server-options change. apply runs a whole record
 * through the same setters, so a load emits only for the values it actually changes.
 */
#include "SettingsDocument.h"

#include <utility>

SettingsDocument::SettingsDocument(QObject *parent)
    : QObject(parent)
{
}

void SettingsDocument::setConnectInfo(ConnectField field, const QString &text)
{
    // A reference into the record, so the assignment below changes the stored text itself.
    QString &value = m_settings.connectInfo.at(fieldIndex(field));
    if (value != text) {
        value = text;
        Q_EMIT connectInfoChanged(field);
    }
}

void SettingsDocument::setColorCode(ColorSlot slot, const QString &code)
{
    QString &value = m_settings.colorCodes.at(slot);
    if (value != code) {
        value = code;
        Q_EMIT colorCodeChanged(slot);
    }
}

void SettingsDocument::setCounterType(CounterType type)
{
    if (m_settings.counterType != type) {
        m_settings.counterType = type;
        Q_EMIT counterTypeChanged(type);
    }
}

void SettingsDocument::setMailAddress(const QString &address)
{
    if (m_settings.mailAddress != address) {
        m_settings.mailAddress = address;
        Q_EMIT mailAddressChanged(address);
    }
}

void SettingsDocument::setCount(CountField field, const QString &text)
{
    QString &value = m_settings.counts.at(fieldIndex(field));
    if (value != text) {
        value = text;
        Q_EMIT countChanged(field);
    }
}

void SettingsDocument::setCountDay(const QString &day)
{
    if (m_settings.countDay != day) {
        m_settings.countDay = day;
        Q_EMIT countDayChanged(day);
    }
}

void SettingsDocument::setOverwriteCounter(bool overwrite)
{
    if (m_settings.overwriteCounter != overwrite) {
        m_settings.overwriteCounter = overwrite;
        Q_EMIT overwriteCounterChanged(overwrite);
    }
}

void SettingsDocument::setServerOptions(const ServerOptions &options)
{
    if (m_settings.server != options) {
        // std::exchange stores the new options and hands back the old ones, so a listener gets
        // what was there before while settings() already returns the new value.
        const ServerOptions previous = std::exchange(m_settings.server, options);
        Q_EMIT serverOptionsChanged(previous);
    }
}

void SettingsDocument::setPasswordStore(PasswordStore store)
{
    // Copies all the options and changes only the store, so the equality check in setServerOptions
    // decides: choosing the store already set emits nothing.
    ServerOptions options = m_settings.server;
    options.passwordStore = store;
    setServerOptions(options);
}

void SettingsDocument::apply(const CounterSettings &record)
{
    for (const ConnectField field : kConnectFields) {
        setConnectInfo(field, record.connectInfo.at(fieldIndex(field)));
    }
    setServerOptions(record.server);
    // Colour slots are plain indices from 0 up to kColorSlotCount, unlike the enum fields around
    // them.
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        setColorCode(slot, record.colorCodes.at(slot));
    }
    setCounterType(record.counterType);
    setMailAddress(record.mailAddress);
    for (const CountField field : kCountFields) {
        setCount(field, record.counts.at(fieldIndex(field)));
    }
    setCountDay(record.countDay);
}
