#include "RemoteListing.h"

#include <algorithm>
#include <vector>

namespace RemoteListing {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

template<typename T> int sign(T x, T y)
{
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Natural order: a run of digits is one symbol compared by its value, any
// other character by its case-folded code. "Both numbers compare as numbers"
// cannot be combined with plain text order for the rest without cycles
// (9 < 10 < 1a < 9), which std::stable_sort must never see; comparing digit
// runs by value everywhere keeps 9 before 10 and stays a strict weak order,
// because every digit sorts between the same two neighbouring characters.
// Folded: both texts are case-folded already, a character at a time.
template<bool Folded> int compareNatural(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            while (i < a.size() && a[i] == u'0') {
                ++i;
            }
            while (j < b.size() && b[j] == u'0') {
                ++j;
            }
            qsizetype endA = i;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            qsizetype endB = j;
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Without leading zeros, the longer run is the larger number.
            if (const int byLength = sign(endA - i, endB - j)) {
                return byLength;
            }
            if (const int byDigits = a.sliced(i, endA - i).compare(b.sliced(j, endB - j))) {
                return byDigits;
            }
            i = endA;
            j = endB;
            continue;
        }
        const char16_t x = Folded ? a[i].unicode() : a[i].toCaseFolded().unicode();
        const char16_t y = Folded ? b[j].unicode() : b[j].toCaseFolded().unicode();
        if (const int byChar = sign(x, y)) {
            return byChar;
        }
        ++i;
        ++j;
    }
    return sign(a.size() - i, b.size() - j);
}

QString caseFolded(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        c = c.toCaseFolded();
    }
    return folded;
}

// A row with what its order depends on worked out once, not in every one of
// the many comparisons a sort makes.
struct SortKey
{
    QString foldedName;
    RemoteRow *row = nullptr;
};

// The order of rowLessThan() from kinds and names, given the names folded.
template<bool Folded> bool lessThan(const RemoteRow &a, QStringView nameA, const RemoteRow &b, QStringView nameB)
{
    if (a.kind != b.kind) {
        return a.kind < b.kind;
    }
    if (const int byName = compareNatural<Folded>(nameA, nameB)) {
        return byName < 0;
    }
    // Names the natural order holds equal ("a" and "A", "7" and "07") and
    // names that only look alike still get one fixed order.
    if (const int exact = a.name.compare(b.name)) {
        return exact < 0;
    }
    return a.rawName < b.rawName;
}

} // namespace

bool rowLessThan(const RemoteRow &a, const RemoteRow &b)
{
    return lessThan<false>(a, a.name, b, b.name);
}

QString kindLetter(RowKind kind)
{
    switch (kind) {
    case RowKind::Folder:
        return QStringLiteral("D");
    case RowKind::File:
        return QStringLiteral("F");
    case RowKind::Other:
        break;
    }
    return {};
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
        if (entry.kind == FtpEntry::Kind::Folder) {
            row.kind = RowKind::Folder;
        } else if (entry.kind == FtpEntry::Kind::File) {
            row.kind = RowKind::File;
        }
        rows.append(row);
    }
    std::vector<SortKey> keys;
    keys.reserve(size_t(rows.size()));
    for (RemoteRow &row : rows) {
        keys.push_back({ caseFolded(row.name), &row });
    }
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey &a, const SortKey &b) {
        return lessThan<true>(*a.row, a.foldedName, *b.row, b.foldedName);
    });
    QList<RemoteRow> sorted;
    sorted.reserve(rows.size());
    for (const SortKey &key : keys) {
        sorted.append(std::move(*key.row));
    }
    return sorted;
}

} // namespace RemoteListing
