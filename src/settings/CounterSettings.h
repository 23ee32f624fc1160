#pragma once

#include "CounterTypes.h"

#include <QString>
#include <array>

// Everything the user sets. The window's fields hold these values; the
// settings files read and write them as one record.
struct CounterSettings
{
    std::array<QString, kConnectFieldCount> connectInfo; // host, user, password
    ColorSet colorCodes = defaultColorCodes();
    CounterType counterType = CounterType::Type1;
    QString mailAddress;
    std::array<QString, kCountFieldCount> counts
        = { QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0") };
    // The day of the month the seven day counts belong to, as the server's
    // counter file held it ("05") when they were read back from it; empty
    // when they were typed, and the seed dates them today.
    QString countDay;
    bool overwriteCounter = false; // never saved
    // The program's own settings, in a section after the others.
    ServerPhp serverPhp = ServerPhp::Php7;
    QString siteAddress; // web address of the folder the counter is installed in
    FtpSecurity security = FtpSecurity::FtpsIfOffered;
    QString keyFile; // SFTP private key; empty for password log-in
    PasswordStore passwordStore = PasswordStore::SettingsFile; // data.ini only
    CountingOptions counting; // the views the page leaves uncounted, and the owner secret
    QString timeZone; // the zone the page counts its days in (TimeZones); empty: the server's

    static ColorSet defaultColorCodes();
    static QString defaultCount() { return QStringLiteral("0"); }
};
