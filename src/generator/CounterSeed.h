#pragma once

#include "CounterTypes.h"

#include <QDate>
#include <QString>
#include <array>

namespace CounterSeed {

using Counts = std::array<QString, kCountFieldCount>;

// total,day,today,yesterday,...,six days ago: the field texts as they stand,
// the day of the month without a leading zero.
QString seedLine(const Counts &counts, const QDate &today);

// Writes workDir + "cnt.txt": the seed line when the counter is to be
// overwritten, otherwise an empty line; CR LF after it.
bool writeCounterSeed(const QString &workDir, const Counts &counts, bool overwrite,
                      const QDate &today = QDate::currentDate());

} // namespace CounterSeed
