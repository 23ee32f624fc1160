#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The time zone a counter counts its days in: an IANA zone id ("Asia/Tokyo"),
// or empty for the zone of the server's PHP.
namespace TimeZones {

// A zone id PHP and this computer both know by that name, written only with
// letters, digits, "_", "+", "-" and "/": safe between the quotes of a PHP
// string. Qt's own offset names ("UTC+09:00") are not ids PHP knows.
bool isZoneId(const QString &id);

// This computer's zone when it has such an id, else empty.
QString computerZone();

// The ids offered for a choice, sorted, the computer's own among them.
QStringList choices();

// The date at now in the zone; in the computer's own zone when zone is empty.
QDate dateIn(const QString &zone, const QDateTime &now = QDateTime::currentDateTime());

// The zone as the user sees it: "Asia/Tokyo（UTC+09:00）", or for empty
// "サーバーに任せる".
QString label(const QString &zone, const QDateTime &now = QDateTime::currentDateTime());

} // namespace TimeZones
