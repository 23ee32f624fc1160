/*
 * Turns the raw lines of an FTP LIST reply into entries and makes names fit for display. parse
 * splits the listing at LF and hands each line to parseLine, which strips one line end, tries the
 * Unix ls form and then the DOS form, drops names that cannot be listed, and sets the display
 * name. displayName keeps plain printable ASCII as it is; anything else is decoded as UTF-8 or
 * CP932 and passed through visibleText, which swaps control, formatting and edge whitespace
 * characters for visible marks.
 */
#include "FtpListing.h"

#include "Cp932.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <iterator>

namespace FtpListing {

namespace {

// C1 controls, bidirectional embeddings, isolates and marks, line and paragraph separators, zero
// width space and BOM: characters that draw nothing or reorder the text around them.
bool isFormatCharacter(char16_t c)
{
    const bool c1Control = c >= 0x80 && c <= 0x9F;
    const bool bidi
        = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
    const bool invisible = c == 0x2028 || c == 0x2029 || c == 0x200B || c == 0xFEFF;
    return c1Control || bidi || invisible;
}

QString token(char16_t c)
{
    // Example: 0x202E gives "<U+202E>"; toUpper runs on the whole string after arg, so the hex
    // digits come out in upper case.
    return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

QString visibleText(const QString &text)
{
    // lead and trail bound the inner text: whitespace before lead or from trail on is marked,
    // while blanks between words stay. The checks below run in order, so a tab at either end shows
    // as its control picture, not as a token.
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead).isSpace()) {
        ++lead;
    }
    qsizetype trail = text.size();
    while (trail > lead && text.at(trail - 1).isSpace()) {
        --trail;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20) {
            out += QChar(0x2400 + c);
        } else if (c == 0x7F) {
            out += QChar(0x2421);
        } else if (isFormatCharacter(c)) {
            out += token(c);
        } else if (c >= 0xF700 && c <= 0xF7FF) {
            // A byte no character set could read: shown as the byte itself.
            out += QStringLiteral("<%1>").arg(uint(c - 0xF700), 2, 16, QLatin1Char('0')).toUpper();
        } else if (i < lead || i >= trail) {
            // An ASCII space at an end shows as U+2423; any other whitespace there, such as
            // U+3000, shows as a token like "<U+3000>".
            out += c == u' ' ? QString(QChar(0x2423)) : token(c);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

} // namespace

QString displayName(const QByteArray &raw)
{
    // Most names are printable ASCII without blanks at either end: they show
    // as they are, and a big folder is mostly such names.
    const bool plain = !raw.isEmpty() && raw.front() != ' ' && raw.back() != ' '
        && std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain) {
        return QString::fromLatin1(raw);
    }
    // ConvertInitialBom: a leading byte order mark is part of the name, not
    // something to drop silently.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(raw);
    // If any part of raw is not valid UTF-8, the whole name is decoded as CP932 instead; either
    // text then goes through visibleText.
    return visibleText(utf8.hasError() ? Cp932::decode(raw) : text);
}

namespace {

// A field as a half-open byte range of the line, so that the name can later be cut from the
// original bytes with its blanks intact.
struct Field
{
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Only the ASCII space separates fields, and a run of spaces counts as one separator; tabs stay
// inside a field. Example: " a  bc" gives {1,2} and {4,6}.
QList<Field> splitFields(const QByteArray &line)
{
    QList<Field> fields;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && line.at(i) == ' ') {
            ++i;
        }
        const qsizetype begin = i;
        while (i < line.size() && line.at(i) != ' ') {
            ++i;
        }
        if (begin < i) {
            fields.append({ begin, i });
        }
    }
    return fields;
}

bool allDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isMonth(QByteArrayView text)
{
    // Each entry has room for its terminating NUL. Only three characters are compared, after ASCII
    // lowercasing, so "JAN" and "Jan" both match.
    static const char months[][4]
        = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    if (text.size() != 3) {
        return false;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const char word[] = { lower(text[0]), lower(text[1]), lower(text[2]) };
    return std::any_of(std::begin(months), std::end(months),
                       [&word](const char *month) { return std::equal(word, word + 3, month); });
}

bool isDay(QByteArrayView text)
{
    // One or two digits from 1 to 31: "07" passes, "0" and "123" do not.
    return text.size() <= 2 && allDigits(text) && text.toInt() >= 1 && text.toInt() <= 31;
}

bool isTimeOrYear(QByteArrayView text)
{
    // A year such as "2024", or a time with one or two hour digits and exactly two minute digits:
    // "9:05" and "10:15" pass, "10:5" and "101:15" fail.
    if (text.size() == 4 && allDigits(text)) {
        return true;
    }
    const qsizetype colon = text.indexOf(':');
    return (colon == 1 || colon == 2) && text.size() == colon + 3 && allDigits(text.first(colon))
        && allDigits(text.sliced(colon + 1));
}

// The index of the month field of the date (month, day, time or year), which
// follows the size. Owners and groups may be named like months or numbers, so
// the usual places (with and without a group column) are tried first.
std::optional<qsizetype> dateField(const QByteArray &line, const QList<Field> &fields)
{
    const auto text
        = [&](qsizetype f) { return QByteArrayView(line).sliced(fields[f].begin, fields[f].end - fields[f].begin); };
    const auto isDateAt = [&](qsizetype f) {
        return f >= 2 && f + 2 < fields.size() && allDigits(text(f - 1)) && isMonth(text(f)) && isDay(text(f + 1))
            && isTimeOrYear(text(f + 2));
    };
    // Example: "-rw-r--r-- 1 owner group 1234 Jan 31 10:15 a" has its month at field 5; without
    // the group column it is at field 4. isDateAt also needs the size before the month and the
    // time after it.
    for (const qsizetype usual : { 5, 4 }) {
        if (isDateAt(usual)) {
            return usual;
        }
    }
    for (qsizetype f = 2; f + 2 < fields.size(); ++f) {
        if (isDateAt(f)) {
            return f;
        }
    }
    return std::nullopt;
}

std::optional<FtpEntry> parseUnix(const QByteArray &line)
{
    // The first character is the Unix file type, and line.mid(1, 9) below needs at least ten
    // bytes.
    static const QByteArray types = "-dlbcps";
    if (line.size() < 10 || !types.contains(line.at(0))) {
        return std::nullopt;
    }
    const QList<Field> fields = splitFields(line);
    const std::optional<qsizetype> date = dateField(line, fields);
    if (!date) {
        return std::nullopt;
    }
    // ls puts one blank between the date and the name; further blanks belong
    // to the name.
    const qsizetype nameStart = fields[*date + 2].end + 1;
    // A date with nothing after it leaves no name. When nameStart equals the size, the name is
    // empty, and isListable later refuses it.
    if (nameStart > line.size()) {
        return std::nullopt;
    }
    FtpEntry entry;
    entry.rawName = line.mid(nameStart);
    entry.permissions = line.mid(1, 9);
    switch (line.at(0)) {
    case 'd':
        entry.kind = FtpEntry::Kind::Folder;
        break;
    case 'l': {
        // The target after the first " -> " is cut off, leaving the link's own name.
        const qsizetype arrow = entry.rawName.indexOf(" -> ");
        if (arrow >= 0) {
            entry.rawName.truncate(arrow);
        }
        entry.kind = FtpEntry::Kind::Folder;
        break;
    }
    case '-':
        entry.kind = FtpEntry::Kind::File;
        break;
    default:
        break;
    }
    return entry;
}

std::optional<FtpEntry> parseDos(const QByteArray &line)
{
    // 12-31-24  10:15AM       <DIR>          name
    // 12-31-24  10:15AM                 1234 name
    static const QRegularExpression dos(
        QStringLiteral("^\\d{1,2}-\\d{1,2}-\\d{2,4}\\s+\\d{1,2}:\\d{2}(?:[AaPp][Mm])?\\s+(<DIR>|\\d+)\\s(.+)$"));
    // fromLatin1 maps each byte to one character, so toLatin1 below gives back the exact bytes of
    // the name.
    const auto match = dos.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    FtpEntry entry;
    entry.rawName = match.captured(2).toLatin1();
    // The pattern consumes only one blank after the size or <DIR>, so the column padding before
    // the name is stripped here. Unlike the Unix form, leading blanks never become part of a DOS
    // name.
    while (entry.rawName.startsWith(' ')) {
        entry.rawName.remove(0, 1);
    }
    entry.kind = match.captured(1) == u"<DIR>" ? FtpEntry::Kind::Folder : FtpEntry::Kind::File;
    return entry;
}

bool isListable(const QByteArray &name)
{
    // The explicit length of 4 keeps the NUL in the view; a plain literal would end at it.
    static const QByteArrayView forbidden("/\0\r\n", 4);
    return !name.isEmpty() && name != "." && name != ".."
        && std::none_of(forbidden.begin(), forbidden.end(), [&name](char c) { return name.contains(c); });
}

} // namespace

std::optional<FtpEntry> parseLine(const QByteArray &rawLine)
{
    // Exactly one line end comes off: a CR left inside belongs to the name.
    QByteArray line = rawLine;
    // Example: "name\r\r", split from "name\r\r\n", loses one CR and keeps "name\r", which
    // isListable then refuses.
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    std::optional<FtpEntry> entry = parseUnix(line);
    if (!entry) {
        entry = parseDos(line);
    }
    if (!entry || !isListable(entry->rawName)) {
        return std::nullopt;
    }
    entry->name = displayName(entry->rawName);
    return entry;
}

QList<FtpEntry> parse(const QByteArray &listing)
{
    QList<FtpEntry> entries;
    // The empty piece after a final LF and a header line such as "total 12" fail both forms and
    // are skipped.
    for (const QByteArray &line : listing.split('\n')) {
        if (auto entry = parseLine(line)) {
            entries.append(*entry);
        }
    }
    return entries;
}

} // namespace FtpListing
