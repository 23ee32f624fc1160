#pragma once

#include "CounterTypes.h"

#include <QString>
#include <array>

// Everything the user sets, as one record: SettingsDocument holds it while
// the program runs, SettingsStore reads and writes it.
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
    // The program's own settings (詳細設定), in a section after the others.
    ServerOptions server;

    static ColorSet defaultColorCodes();
    static QString defaultCount() { return QStringLiteral("0"); }
};
