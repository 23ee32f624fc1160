#include "RemoteListing.h"

#include <algorithm>

namespace RemoteListing {

namespace {

int compareKeys(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber) {
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded : a.compare(b, Qt::CaseSensitive);
}

} // namespace

bool rowLessThan(const RemoteRow &a, const RemoteRow &b)
{
    const int byLetter = compareKeys(a.letter, b.letter);
    if (byLetter != 0) {
        return byLetter < 0;
    }
    return compareKeys(a.name, b.name) < 0;
}

QList<RemoteRow> rowsFor(const QList<FtpEntry> &entries)
{
    QList<RemoteRow> rows;
    for (const FtpEntry &entry : entries) {
        if (entry.rawName == "." || entry.rawName == "..") {
            continue;
        }
        RemoteRow row;
        row.name = entry.name;
        row.rawName = entry.rawName;
        if (entry.attributes == FtpEntry::kDirectory) {
            row.letter = QStringLiteral("D");
        } else if (entry.attributes == FtpEntry::kNormalFile) {
            row.letter = QStringLiteral("F");
        }
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), rowLessThan);
    return rows;
}

} // namespace RemoteListing
