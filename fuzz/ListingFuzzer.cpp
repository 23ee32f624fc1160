// Feeds arbitrary LIST replies to the parser and the folder view's sort.
// What must hold whatever a server sends: no listed name that no real folder
// can hold, never "." or "..", nothing invisible in a shown name, and a sort
// order std::stable_sort may rely on.

#include "Cp932.h"
#include "FtpListing.h"
#include "RemoteListing.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isHidden(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C || u == 0xFEFF;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // the decoder works only when its result is taken
    return !utf8.hasError();
}

void checkEntry(const FtpEntry &entry)
{
    const QByteArray &raw = entry.rawName;
    require(!raw.isEmpty(), "empty name");
    require(raw != "." && raw != "..", "\".\" or \"..\" listed");
    require(!raw.contains('/') && !raw.contains('\0') && !raw.contains('\r') && !raw.contains('\n'),
            "name with '/', NUL, CR or LF");
    require(entry.kind == FtpEntry::Kind::Other || entry.kind == FtpEntry::Kind::Folder
                || entry.kind == FtpEntry::Kind::File,
            "unknown kind");
    require(entry.name == FtpListing::displayName(raw), "shown name not made from the raw name");
    require(std::none_of(entry.name.begin(), entry.name.end(), isHidden), "invisible character in a shown name");
    // A name that CP932 decoding cannot carry byte for byte (a last byte that
    // opens a double-byte character, for one) may show short; every other
    // name must show something.
    const bool decodable = isUtf8(raw) || Cp932::encode(Cp932::decode(raw)) == raw;
    require(!decodable || !entry.name.isEmpty(), "empty shown name");
    require(entry.name.isEmpty() || (!entry.name.front().isSpace() && !entry.name.back().isSpace()),
            "blank at the end of a shown name");
}

// Irreflexive, asymmetric, transitive, and incomparability transitive; the
// triples over the first rows only, to keep each run short (checkSorted looks
// at all pairs of a sorted list, which an intransitive order also fails).
void checkStrictWeak(const QList<RemoteRow> &rows)
{
    const auto less = RemoteListing::rowLessThan;
    const qsizetype n = std::min<qsizetype>(rows.size(), 24);
    const qsizetype triples = std::min<qsizetype>(rows.size(), 6);
    for (qsizetype i = 0; i < n; ++i) {
        const RemoteRow &a = rows[i];
        require(!less(a, a), "a row less than itself");
        for (qsizetype j = 0; j < n; ++j) {
            const RemoteRow &b = rows[j];
            require(!(less(a, b) && less(b, a)), "two rows each less than the other");
            for (qsizetype k = 0; i < triples && j < triples && k < triples; ++k) {
                const RemoteRow &c = rows[k];
                if (less(a, b) && less(b, c)) {
                    require(less(a, c), "order not transitive");
                }
                if (!less(a, b) && !less(b, a) && !less(b, c) && !less(c, b)) {
                    require(!less(a, c) && !less(c, a), "equivalence not transitive");
                }
            }
        }
    }
}

void checkSorted(const QList<RemoteRow> &rows)
{
    const qsizetype n = std::min<qsizetype>(rows.size(), 24);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            require(!RemoteListing::rowLessThan(rows[j], rows[i]), "rows out of order");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char *>(data), qsizetype(size));

    const QList<FtpEntry> entries = FtpListing::parse(listing);
    for (const FtpEntry &entry : entries) {
        checkEntry(entry);
    }
    const QList<RemoteRow> rows = RemoteListing::rowsFor(entries);
    require(rows.size() == entries.size(), "rows lost or added");
    checkSorted(rows);
    checkStrictWeak(rows);

    // The order is total, so the input order must not show through.
    QList<FtpEntry> reversed = entries;
    std::reverse(reversed.begin(), reversed.end());
    const QList<RemoteRow> again = RemoteListing::rowsFor(reversed);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        require(rows[i].kind == again[i].kind && rows[i].rawName == again[i].rawName, "order depends on input");
    }

    // The sort alone, on any names at all: every blank-separated word is a
    // name, its first byte picks the type.
    QList<RemoteRow> anyNames;
    for (const QByteArray &line : listing.split('\n')) {
        for (const QByteArray &word : line.split(' ')) {
            const RowKind kinds[] = { RowKind::Folder, RowKind::File, RowKind::Other };
            const RowKind kind = kinds[word.isEmpty() ? 2 : uchar(word.front()) % 3];
            anyNames.append({ kind, FtpListing::displayName(word), word });
        }
    }
    checkStrictWeak(anyNames);
    std::stable_sort(anyNames.begin(), anyNames.end(), RemoteListing::rowLessThan);
    checkSorted(anyNames);
    return 0;
}
