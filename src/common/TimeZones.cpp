/*
 * Checks IANA zone ids against a character pattern and Qt's zone database. That check is the basis
 * for the computer's zone, the sorted list of choices, the date in a zone and the label the user
 * sees. dateIn falls back to local time for an empty or rejected id.
 */
#include "TimeZones.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cstdlib>

namespace TimeZones {

bool isZoneId(const QString &id)
{
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z][A-Za-z0-9_+-]*(?:/[A-Za-z0-9_+-]+)*\\z"));
    // Rejects Qt's offset ids such as "UTC+09", which the character pattern alone would let
    // through.
    static const QRegularExpression offset(QStringLiteral("\\AUTC[+-]"));
    return id.size() <= 64 && form.match(id).hasMatch() && !offset.match(id).hasMatch()
        && QTimeZone(id.toLatin1()).isValid();
}

QString computerZone()
{
    const QString id = QString::fromLatin1(QTimeZone::systemTimeZoneId());
    return isZoneId(id) ? id : QString();
}

QStringList choices()
{
    QStringList ids;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
        const QString text = QString::fromLatin1(id);
        if (isZoneId(text)) {
            ids << text;
        }
    }
    // The computer's own zone is added when Qt's list lacks it, so it can still be chosen.
    const QString own = computerZone();
    if (!own.isEmpty() && !ids.contains(own)) {
        ids << own;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QDate dateIn(const QString &zone, const QDateTime &now)
{
    if (zone.isEmpty() || !isZoneId(zone)) {
        return now.toLocalTime().date();
    }
    return now.toTimeZone(QTimeZone(zone.toLatin1())).date();
}

QString label(const QString &zone, const QDateTime &now)
{
    if (zone.isEmpty()) {
        return QStringLiteral("サーバーに任せる");
    }
    const int offset = QTimeZone(zone.toLatin1()).offsetFromUtc(now);
    // For an offset of -34200 seconds, minutes is 570, shown as "-09:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1（UTC%2%3:%4）")
        .arg(zone, offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace TimeZones
