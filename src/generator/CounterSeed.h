#pragma once

#include "CounterTypes.h"

#include <QDateTime>
#include <QString>
#include <array>

namespace CounterSeed {

using Counts = std::array<QString, kCountFieldCount>;

// The day field of a seed: the server's day the counts were read back on,
// kept as the server wrote it, so that the page moves them on only when its
// own day changes; for typed counts, today's day of the month in the zone
// the page counts in (the computer's own when that is left to the server).
QString seedDay(const QString &countDay, const QString &timeZone, const QDateTime &now);

// total,day,today,yesterday,...,six days ago: the field texts as they stand.
QString seedLine(const Counts &counts, const QString &day);

// Writes workDir + "cnt.txt": the seed line when the counter is to be
// overwritten, otherwise an empty line; CR LF after it.
bool writeCounterSeed(const QString &workDir, const Counts &counts, bool overwrite, const QString &day);

} // namespace CounterSeed
