#pragma once

#include <QString>
#include <algorithm>
#include <array>

// Plain values shared by the settings, the page generator and the installer.

inline constexpr int kColorSlotCount = 14;

// Index 0 to 13 of a colour slot.
using ColorSlot = int;
// The slot whose colour the bars of the graph are drawn in.
inline constexpr ColorSlot kBarColorSlot = 2;
// The slots only the Type 1 layout uses (the box of the day before yesterday).
inline constexpr std::array<ColorSlot, 3> kType1OnlySlots = { 4, 6, 8 };

// The FTP login fields, in the order the window and the settings file hold
// them; fieldIndex gives the digit of the control's name (txtConnectInfo0).
enum class ConnectField { Host, User, Password };
inline constexpr std::array kConnectFields = { ConnectField::Host, ConnectField::User, ConnectField::Password };
inline constexpr int kConnectFieldCount = int(kConnectFields.size());

// The starting figures (txtCount0 to txtCount7): the total, then today and
// the six days before it, in the order cnt.txt holds them.
enum class CountField { Total, Today, Yesterday, DaysAgo2, DaysAgo3, DaysAgo4, DaysAgo5, DaysAgo6 };
inline constexpr std::array kCountFields
    = { CountField::Total,    CountField::Today,    CountField::Yesterday, CountField::DaysAgo2,
        CountField::DaysAgo3, CountField::DaysAgo4, CountField::DaysAgo5,  CountField::DaysAgo6 };
inline constexpr int kCountFieldCount = int(kCountFields.size());

constexpr int fieldIndex(ConnectField field)
{
    return static_cast<int>(field);
}
constexpr int fieldIndex(CountField field)
{
    return static_cast<int>(field);
}
// The day field of cnt.txt as the page or the seed writes it: the day of
// the month, 1 to 31, with or without a leading zero.
inline bool isCountDay(const QString &text)
{
    if (text.isEmpty() || text.size() > 2
        || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return false;
    }
    const int day = text.toInt();
    return day >= 1 && day <= 31;
}
// The largest figure a count field takes: the total, and one day's views.
constexpr qint64 countFieldLimit(CountField field)
{
    return field == CountField::Total ? 99'999'999 : 99'999;
}

// The trimmed colour code of each slot, as the user typed it.
using ColorSet = std::array<QString, kColorSlotCount>;

// The layouts, in the order of their option buttons (optCounterType0, optCounterType1).
enum class CounterType { Type1, Type2 };
inline constexpr std::array kCounterTypes = { CounterType::Type1, CounterType::Type2 };
inline constexpr int kCounterTypeCount = int(kCounterTypes.size());

constexpr int typeIndex(CounterType type)
{
    return static_cast<int>(type);
}

enum class PageMode { Preview, Server };

// The PHP of the web space a server page is written for. Php7: PHP 7 and
// later, the default; the page gets a head of its own so that it runs there.
// Php5: PHP 5 and earlier, the page exactly as first written.
enum class ServerPhp { Php7, Php5 };

// Which views the page for PHP 7 and later leaves uncounted. All off: the
// page counts every request, as it always did.
struct CountingOptions
{
    bool skipReloads = false; // a browser counts once per counter day; HEAD never counts
    bool skipRobots = false; // crawlers, link previewers, command-line clients, no User-Agent
    bool skipOwner = false; // browsers marked through the owner link
    QString ownerSecret {}; // 32 hex digits; the owner link carries it

    bool anyOn() const { return skipReloads || skipRobots || skipOwner; }
    bool operator==(const CountingOptions &) const = default;
};

// How the connection to the server is protected.
// FtpsIfOffered: explicit TLS (AUTH TLS) when the server offers it, plain FTP
// otherwise; the default. FtpsRequired: explicit TLS or no connection.
// FtpsImplicit: TLS from the first byte (port 990). Sftp: SSH file transfer.
// PlainFtp: nothing is encrypted.
enum class FtpSecurity { FtpsIfOffered, FtpsRequired, FtpsImplicit, Sftp, PlainFtp };

// Where the FTP password is kept between runs: the desktop's keyring (the
// Secret Service), data.ini as plain text, or nowhere (asked at each 接続).
enum class PasswordStore { Keyring, SettingsFile, Ask };

// The settings of the 詳細設定 dialog of the server page.
struct ServerOptions
{
    ServerPhp php = ServerPhp::Php7;
    QString siteAddress {}; // web address of the folder the counter is installed in
    FtpSecurity security = FtpSecurity::FtpsIfOffered;
    QString keyFile {}; // SFTP: the private key to log in with; empty for the password alone
    PasswordStore passwordStore = PasswordStore::SettingsFile;
    CountingOptions counting {};
    QString timeZone {}; // the zone the page for PHP 7 and later counts its days in (TimeZones); empty: the server's
    // The server's folder siteAddress is the address of ("/public_html"), as
    // proved by a check that reached the counter installed there; empty until
    // then. Installs in folders below it are checked at the matching address.
    QString siteFolder {};

    bool operator==(const ServerOptions &) const = default;
};
