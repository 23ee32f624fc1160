#include "FtpListing.h"

#include "Cp932.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace FtpListing {

QString displayName(const QByteArray &raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    if (!utf8.hasError()) {
        return text;
    }
    return Cp932::decode(raw);
}

namespace {

const QList<QByteArray> kMonths
    = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

std::optional<FtpEntry> parseUnix(const QByteArray &line)
{
    static const QByteArray types = "-dlbcps";
    if (line.size() < 10 || !types.contains(line.at(0))) {
        return std::nullopt;
    }
    // Fields are separated by runs of blanks; the name is what follows the
    // date, month day and time or year, and may hold blanks of its own.
    QList<QPair<qsizetype, qsizetype>> fields;
    qsizetype i = 0;
    while (i < line.size() && fields.size() < 9) {
        while (i < line.size() && line.at(i) == ' ') {
            ++i;
        }
        const qsizetype start = i;
        while (i < line.size() && line.at(i) != ' ') {
            ++i;
        }
        if (start < i) {
            fields.append({ start, i });
        }
    }
    for (qsizetype f = 1; f + 2 < fields.size(); ++f) {
        const QByteArray month = line.mid(fields[f].first, fields[f].second - fields[f].first).toLower();
        if (!kMonths.contains(month)) {
            continue;
        }
        const qsizetype end = fields[f + 2].second;
        if (end + 1 > line.size()) {
            return std::nullopt;
        }
        QByteArray name = line.mid(end + 1);
        quint32 attributes = 0;
        switch (line.at(0)) {
        case 'd':
            attributes = FtpEntry::kDirectory;
            break;
        case 'l': {
            const qsizetype arrow = name.indexOf(" -> ");
            if (arrow >= 0) {
                name.truncate(arrow);
            }
            attributes = FtpEntry::kDirectory;
            break;
        }
        case '-':
            attributes = FtpEntry::kNormalFile;
            break;
        default:
            break;
        }
        FtpEntry entry;
        entry.rawName = name;
        entry.attributes = attributes;
        entry.permissions = line.mid(1, 9);
        return entry;
    }
    return std::nullopt;
}

std::optional<FtpEntry> parseDos(const QByteArray &line)
{
    // 12-31-24  10:15AM       <DIR>          name
    // 12-31-24  10:15AM                 1234 name
    static const QRegularExpression dos(
        QStringLiteral("^\\d{1,2}-\\d{1,2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:[AaPp][Mm])?\\s+(<DIR>|\\d+)\\s(.+)$"));
    const auto match = dos.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    FtpEntry entry;
    entry.rawName = match.captured(2).toLatin1();
    while (entry.rawName.startsWith(' ')) {
        entry.rawName.remove(0, 1);
    }
    entry.attributes = match.captured(1) == u"<DIR>" ? FtpEntry::kDirectory : FtpEntry::kNormalFile;
    return entry;
}

} // namespace

std::optional<FtpEntry> parseLine(const QByteArray &rawLine)
{
    QByteArray line = rawLine;
    while (line.endsWith('\r') || line.endsWith('\n')) {
        line.chop(1);
    }
    std::optional<FtpEntry> entry = parseUnix(line);
    if (!entry) {
        entry = parseDos(line);
    }
    if (!entry || entry->rawName.isEmpty() || entry->rawName == "." || entry->rawName == "..") {
        return std::nullopt;
    }
    entry->name = displayName(entry->rawName);
    return entry;
}

QList<FtpEntry> parse(const QByteArray &listing)
{
    QList<FtpEntry> entries;
    for (const QByteArray &line : listing.split('\n')) {
        if (auto entry = parseLine(line)) {
            entries.append(*entry);
        }
    }
    return entries;
}

} // namespace FtpListing
