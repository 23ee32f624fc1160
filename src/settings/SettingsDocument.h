#pragma once

#include "CounterSettings.h"

#include <QObject>

// The settings record while the program runs: the one place its values
// live. The pages bind their fields to it (a field's edit sets the value, a
// changed value shows in the field); the preview, the server session and
// the settings files read it. Each setter tells a change only when the
// value really changed.
class SettingsDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDocument)

public:
    explicit SettingsDocument(QObject *parent = nullptr);

    const CounterSettings &settings() const { return m_settings; }
    const ServerOptions &serverOptions() const { return m_settings.server; }
    const QString &connectInfo(ConnectField field) const { return m_settings.connectInfo.at(fieldIndex(field)); }
    const QString &count(CountField field) const { return m_settings.counts.at(fieldIndex(field)); }

    void setConnectInfo(ConnectField field, const QString &text);
    void setColorCode(ColorSlot slot, const QString &code);
    void setCounterType(CounterType type);
    void setMailAddress(const QString &address);
    void setCount(CountField field, const QString &text);
    // The server's day the day counts were read back on; empty when typed.
    void setCountDay(const QString &day);
    void setOverwriteCounter(bool overwrite);
    void setServerOptions(const ServerOptions &options);
    void setPasswordStore(PasswordStore store);

    // Every value of record but the overwrite flag, in the order a settings
    // file fills the fields: the login and the options, the colours, the
    // type (whose change refreshes the preview while the address is still
    // the one of before), the address, the counts.
    void apply(const CounterSettings &record);

Q_SIGNALS:
    void connectInfoChanged(ConnectField field);
    void colorCodeChanged(ColorSlot slot);
    void counterTypeChanged(CounterType type);
    void mailAddressChanged(const QString &address);
    void countChanged(CountField field);
    void countDayChanged(const QString &day);
    void overwriteCounterChanged(bool overwrite);
    void serverOptionsChanged(const ServerOptions &previous);

private:
    CounterSettings m_settings;
};
