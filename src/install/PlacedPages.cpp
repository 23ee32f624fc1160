/*
 * Keeps the record of tagged pages in a line-based text file. load turns each line into a
 * PlacedPage through pageFrom and holds it in m_pages. Comment lines and lines that cannot be
 * parsed go to m_unread, so save writes them back unchanged after the header and before the
 * entries. Each entry is keyed by server, install folder and page path, and put replaces any entry
 * with the same key, so load and later edits keep one entry per key. A file that was too large or
 * could not be opened leaves the record read-only, and save then refuses to write.
 */
#include "PlacedPages.h"

#include "OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace {

// load skips exactly this text; if it ever changed, an older file's header would be kept as an
// unread '#' line and written again below the new one.
const QByteArray kHeader = "# VelCounter: pages that carry the counter's tag. One page a line, tab-separated "
                           "and percent-encoded: format, server, install folder, page, backup, had a tag, when.";
// A line whose first field differs is treated as damaged and kept as it is.
const QByteArray kFormat = "page1";
// pageFrom rejects any other count, which is why every free-text field is percent-encoded: a tab
// inside a field would split it.
constexpr qsizetype kFields = 7;

QByteArray encoded(const QByteArray &bytes)
{
    // Only unreserved characters and the ones listed stay literal; tab, newline, space, '%' and
    // '#' are encoded, so "a b.html" becomes "a%20b.html" and every field passes isText.
    return bytes.toPercentEncoding("/:@[]~");
}

QByteArray lineFor(const PlacedPage &page)
{
    // An empty backupPath gives an empty field, which split keeps, so the count stays seven;
    // placedAt is written in UTC so it reads back the same on any machine.
    return QByteArrayList { kFormat,
                            encoded(page.server.toUtf8()),
                            encoded(page.installFolder.toUtf8()),
                            encoded(page.pagePath),
                            encoded(page.backupPath.toUtf8()),
                            page.hadTag ? "1" : "0",
                            page.placedAt.toUTC().toString(Qt::ISODate).toLatin1() }
        .join('\t');
}

bool isText(const QByteArray &bytes)
{
    // Printable ASCII without space; bytes of 0x80 and above fail whether char is signed or not.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::optional<PlacedPage> pageFrom(const QByteArray &line)
{
    const QByteArrayList fields = line.split('\t');
    // Empty fields are allowed here; the required ones are checked after decoding.
    if (fields.size() != kFields || fields.at(0) != kFormat
        || !std::all_of(fields.begin(), fields.end(), [](const QByteArray &f) { return f.isEmpty() || isText(f); })) {
        return std::nullopt;
    }
    PlacedPage page;
    const auto text = [](const QByteArray &field, QString &out) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(field);
        out = QString::fromUtf8(bytes);
        // fromUtf8 replaces invalid sequences, so bytes that are not valid UTF-8 fail the round
        // trip and the line counts as damaged.
        return out.toUtf8() == bytes; // never a name the file could not spell back
    };
    // The page path stays raw bytes and gets no UTF-8 check, because it holds the server's own
    // name bytes.
    page.pagePath = QByteArray::fromPercentEncoding(fields.at(3));
    page.placedAt = QDateTime::fromString(QString::fromLatin1(fields.at(6)), Qt::ISODate);
    // server and pagePath must not be empty; installFolder and backupPath may be.
    if (!text(fields.at(1), page.server) || page.server.isEmpty() || !text(fields.at(2), page.installFolder)
        || page.pagePath.isEmpty() || !text(fields.at(4), page.backupPath)
        || (fields.at(5) != "0" && fields.at(5) != "1") || !page.placedAt.isValid()) {
        return std::nullopt;
    }
    page.hadTag = fields.at(5) == "1";
    return page;
}

// Only these three fields form the key; backup, tag flag and time never take part in matching.
bool samePage(const PlacedPage &page, const QString &server, const QString &installFolder, const QByteArray &path)
{
    return page.server == server && page.installFolder == installFolder && page.pagePath == path;
}

} // namespace

QString PlacedPages::fileName()
{
    return QStringLiteral("placed_pages");
}

PlacedPages PlacedPages::load(const QString &path)
{
    PlacedPages record;
    QFile file(path);
    // A missing file gives an empty, writable record, so the first save creates the file.
    if (!file.exists()) {
        return record;
    }
    if (QFileInfo(file).size() > kMaxFileBytes) {
        // Marking read-only makes save refuse, so an unread file is never replaced by a shorter
        // one.
        record.m_readOnly = true;
        record.m_note = QStringLiteral("タグを設置したページの記録「%1」が大きすぎるため（4 MB超）、読みませんでした。")
                            .arg(QDir::toNativeSeparators(path));
        return record;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        record.m_readOnly = true;
        record.m_note = QStringLiteral("タグを設置したページの記録「%1」を読めませんでした（%2）。")
                            .arg(QDir::toNativeSeparators(path), file.errorString());
        return record;
    }
    int damaged = 0;
    // A trailing newline leaves a final empty piece, which the isEmpty check skips; CRLF files
    // lose their '\r' first.
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line == kHeader) {
            continue;
        }
        // Other comment lines are kept but not counted as damage.
        if (line.startsWith('#')) {
            record.m_unread << line;
            continue;
        }
        const std::optional<PlacedPage> page = pageFrom(line);
        if (!page) {
            record.m_unread << line;
            ++damaged;
            continue;
        }
        // Through put, a later line with the same key replaces an earlier one, and only the later
        // one is written on the next save.
        record.put(*page);
    }
    if (damaged > 0) {
        record.m_note = QStringLiteral("タグを設置したページの記録「%1」に読めない行が%2行ありました。"
                                       "その行のページは記録にないものとして扱います（行は消さずに残します）。")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(damaged);
    }
    return record;
}

QList<PlacedPage> PlacedPages::pages(const QString &server, const QString &installFolder) const
{
    QList<PlacedPage> out;
    std::copy_if(m_pages.begin(), m_pages.end(), std::back_inserter(out),
                 [&](const PlacedPage &page) { return page.server == server && page.installFolder == installFolder; });
    return out;
}

const PlacedPage *PlacedPages::find(const QString &server, const QString &installFolder,
                                    const QByteArray &pagePath) const
{
    const auto found = std::find_if(m_pages.begin(), m_pages.end(), [&](const PlacedPage &page) {
        return samePage(page, server, installFolder, pagePath);
    });
    // The pointer points into m_pages; a later put or remove can invalidate it.
    return found == m_pages.end() ? nullptr : &*found;
}

void PlacedPages::put(const PlacedPage &page)
{
    // Removing first keeps one entry per key; a replaced entry moves to the end of the list.
    remove(page.server, page.installFolder, page.pagePath);
    m_pages << page;
}

void PlacedPages::remove(const QString &server, const QString &installFolder, const QByteArray &pagePath)
{
    m_pages.removeIf([&](const PlacedPage &page) { return samePage(page, server, installFolder, pagePath); });
}

QString PlacedPages::save(const QString &path) const
{
    if (m_readOnly) {
        return QStringLiteral("記録「%1」を読めなかったため、書き換えませんでした。")
            .arg(QDir::toNativeSeparators(path));
    }
    // Output order is header, unread lines, then entries, so the unread lines move to the top.
    QByteArrayList lines { kHeader };
    lines += m_unread;
    for (const PlacedPage &page : m_pages) {
        lines << lineFor(page);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The final newline makes the next load's split end in an empty piece that is skipped.
    return OwnerOnlyFile::replace(path, lines.join('\n') + '\n');
}
