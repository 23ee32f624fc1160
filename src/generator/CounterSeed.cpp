#include "CounterSeed.h"

#include "TextFile.h"

namespace CounterSeed {

QString seedLine(const Counts &counts, const QDate &today)
{
    QString line = counts.at(fieldIndex(CountField::Total)) + u',' + QString::number(today.day());
    for (int n = fieldIndex(CountField::Today); n < kCountFieldCount; ++n) {
        line += u',' + counts.at(n);
    }
    return line;
}

bool writeCounterSeed(const QString &workDir, const Counts &counts, bool overwrite, const QDate &today)
{
    return TextFile::writeItem(workDir + QStringLiteral("cnt.txt"), overwrite ? seedLine(counts, today) : QString());
}

} // namespace CounterSeed
