/*
 * Builds the seed line for the counter file (its day field, then the comma-separated counts) and
 * writes it, or an empty line when the counts are not to be overwritten.
 */
#include "CounterSeed.h"

#include "TextFile.h"
#include "TimeZones.h"

namespace CounterSeed {

QString seedDay(const QString &countDay, const QString &timeZone, const QDateTime &now)
{
    if (isCountDay(countDay)) {
        return countDay;
    }
    return QString::number(TimeZones::dateIn(timeZone, now).day());
}

QString seedLine(const Counts &counts, const QString &day)
{
    QString line = counts.at(fieldIndex(CountField::Total)) + u',' + day;
    for (int n = fieldIndex(CountField::Today); n < kCountFieldCount; ++n) {
        line += u',' + counts.at(n);
    }
    return line;
}

bool writeCounterSeed(const QString &workDir, const Counts &counts, bool overwrite, const QString &day)
{
    return TextFile::writeItem(workDir + QStringLiteral("cnt.txt"), overwrite ? seedLine(counts, day) : QString());
}

} // namespace CounterSeed
