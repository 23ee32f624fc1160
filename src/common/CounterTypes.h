#pragma once

#include <QString>
#include <array>

// Plain values shared by the settings, the page generator and the installer.

inline constexpr int kColorSlotCount = 14;
inline constexpr int kCountFieldCount = 8;
inline constexpr int kConnectFieldCount = 3;

// Index 0 to 13 of a colour slot.
using ColorSlot = int;

// The trimmed colour code of each slot, as the user typed it.
using ColorSet = std::array<QString, kColorSlotCount>;

enum class CounterType { Type1, Type2 };

enum class PageMode { Preview, Server };

// The PHP of the web space a server page is written for. Php7: PHP 7 and
// later, the default; the page gets a head of its own so that it runs there.
// Php5: PHP 5 and earlier, the page exactly as first written.
enum class ServerPhp { Php7, Php5 };

// How the connection to the server is protected.
// FtpsIfOffered: explicit TLS (AUTH TLS) when the server offers it, plain FTP
// otherwise; the default. FtpsRequired: explicit TLS or no connection.
// FtpsImplicit: TLS from the first byte (port 990). Sftp: SSH file transfer.
// PlainFtp: nothing is encrypted.
enum class FtpSecurity { FtpsIfOffered, FtpsRequired, FtpsImplicit, Sftp, PlainFtp };

// The settings of the 詳細設定 dialog of the server page.
struct ServerOptions
{
    ServerPhp php = ServerPhp::Php7;
    QString siteAddress; // web address of the folder the counter is installed in
    FtpSecurity security = FtpSecurity::FtpsIfOffered;

    bool operator==(const ServerOptions &) const = default;
};
