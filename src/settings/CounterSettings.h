#pragma once

#include "CounterTypes.h"

#include <QString>
#include <array>

// Everything the user sets. The window's fields hold these values; the
// SettingsFields interface is how the settings files reach them.
struct CounterSettings
{
    std::array<QString, kConnectFieldCount> connectInfo; // host, user, password
    ColorSet colorCodes = defaultColorCodes();
    CounterType counterType = CounterType::Type1;
    QString mailAddress;
    std::array<QString, kCountFieldCount> counts
        = { QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0") };
    bool overwriteCounter = false; // never saved
    // The program's own settings, in a section after the others.
    ServerPhp serverPhp = ServerPhp::Php7;
    QString siteAddress; // web address of the folder the counter is installed in
    FtpSecurity security = FtpSecurity::FtpsIfOffered;
    QString keyFile; // SFTP private key; empty for password log-in
    PasswordStore passwordStore = PasswordStore::SettingsFile; // data.ini only
    CountingOptions counting; // the views the page leaves uncounted, and the owner secret

    static ColorSet defaultColorCodes();
    static QString defaultCount() { return QStringLiteral("0"); }
};

// The fields of the settings record, read and written one at a time, so that
// a load acts on the window in the order the user sees.
class SettingsFields
{
public:
    virtual ~SettingsFields() = default;

    virtual QString connectInfo(ConnectField field) const = 0;
    virtual void setConnectInfo(ConnectField field, const QString &text) = 0;
    virtual QString colorCode(ColorSlot slot) const = 0;
    virtual void setColorCode(ColorSlot slot, const QString &text) = 0;
    virtual CounterType counterType() const = 0;
    // Acts as the user's choice of type does.
    virtual void selectCounterType(CounterType type) = 0;
    virtual QString mailAddress() const = 0;
    virtual void setMailAddress(const QString &text) = 0;
    virtual QString count(CountField field) const = 0;
    virtual void setCount(CountField field, const QString &text) = 0;
    virtual ServerPhp serverPhp() const = 0;
    virtual void setServerPhp(ServerPhp php) = 0;
    virtual QString siteAddress() const = 0;
    virtual void setSiteAddress(const QString &text) = 0;
    virtual FtpSecurity security() const = 0;
    virtual void setSecurity(FtpSecurity security) = 0;
    virtual QString keyFile() const = 0;
    virtual void setKeyFile(const QString &path) = 0;
    virtual PasswordStore passwordStore() const = 0;
    virtual void setPasswordStore(PasswordStore store) = 0;
    virtual CountingOptions countingOptions() const = 0;
    virtual void setCountingOptions(const CountingOptions &counting) = 0;
};

// SettingsFields over a plain record, for work without a window.
class CounterSettingsFields final : public SettingsFields
{
public:
    explicit CounterSettingsFields(CounterSettings &settings)
        : m_settings(settings)
    {
    }

    QString connectInfo(ConnectField field) const override { return m_settings.connectInfo.at(fieldIndex(field)); }
    void setConnectInfo(ConnectField field, const QString &text) override
    {
        m_settings.connectInfo.at(fieldIndex(field)) = text;
    }
    QString colorCode(ColorSlot slot) const override { return m_settings.colorCodes.at(slot); }
    void setColorCode(ColorSlot slot, const QString &text) override { m_settings.colorCodes.at(slot) = text; }
    CounterType counterType() const override { return m_settings.counterType; }
    void selectCounterType(CounterType type) override { m_settings.counterType = type; }
    QString mailAddress() const override { return m_settings.mailAddress; }
    void setMailAddress(const QString &text) override { m_settings.mailAddress = text; }
    QString count(CountField field) const override { return m_settings.counts.at(fieldIndex(field)); }
    void setCount(CountField field, const QString &text) override { m_settings.counts.at(fieldIndex(field)) = text; }
    ServerPhp serverPhp() const override { return m_settings.serverPhp; }
    void setServerPhp(ServerPhp php) override { m_settings.serverPhp = php; }
    QString siteAddress() const override { return m_settings.siteAddress; }
    void setSiteAddress(const QString &text) override { m_settings.siteAddress = text; }
    FtpSecurity security() const override { return m_settings.security; }
    void setSecurity(FtpSecurity security) override { m_settings.security = security; }
    QString keyFile() const override { return m_settings.keyFile; }
    void setKeyFile(const QString &path) override { m_settings.keyFile = path; }
    PasswordStore passwordStore() const override { return m_settings.passwordStore; }
    void setPasswordStore(PasswordStore store) override { m_settings.passwordStore = store; }
    CountingOptions countingOptions() const override { return m_settings.counting; }
    void setCountingOptions(const CountingOptions &counting) override { m_settings.counting = counting; }

private:
    CounterSettings &m_settings;
};
