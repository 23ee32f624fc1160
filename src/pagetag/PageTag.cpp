/*
 * Places the counter's iframe tag into a page's bytes or takes it out, changing only the bytes of
 * the edited spans. placeTag and removeTag read the page through PageEncoding and find counter
 * frames in the masked text. Each frame is widened into a Block over the tag's comment lines,
 * which are matched in the unmasked text because masking blanks comments. Edits on the decoded
 * text go back to bytes in appliedBytes, which decodes the result again and refuses any mismatch.
 * The outcome, the hunks for previewText and any refusal go into a Change; counterSource works out
 * the frame's src.
 */
#include "PageTag.h"

#include "Markup.h"

#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using PageEncoding::Decoded;
using PageEncoding::Encoding;
using PageEncoding::JisState;

namespace PageTag {

namespace {

// Unchanged lines shown before and after each hunk.
constexpr int kContextLines = 3;
// Page and counter URLs built on this host share one origin, so counterSource writes a relative
// src unless a base href leads to another host.
const QString kFictionalHost = u"http://velcounter.invalid"_s;

// One replacement in the decoded page: the units [start, end) become text.
struct Edit
{
    // Positions in units of Decoded::text. A list of edits is applied in order, so each edit must
    // start at or after the previous one's end.
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
};

// A counter frame with the tag's comment lines found around it.
struct Block
{
    // Units of the decoded text; start moves back over matched comment units and end moves
    // forward.
    qsizetype start = 0;
    qsizetype end = 0;
};

// The tag as page １ gives it: comment units before and after its frame.
struct TagParts
{
    QStringList before; // each an HTML comment, possibly of several lines
    // The first line holding "<iframe"; the whole tag when no line does.
    QString frame;
    QStringList after;
};

bool isSpaceOrTab(QChar c)
{
    // U+3000, the ideographic space, counts as space too; line breaks do not.
    return c == u' ' || c == u'\t' || c == u'\f' || c == QChar(0x3000);
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

QString decodedEntities(QString value)
{
    // &amp; comes last, so "&amp;quot;" becomes the text "&quot;" rather than a quote.
    value.replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#34;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&apos;"_s, u"'"_s)
        .replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&#38;"_s, u"&"_s)
        .replace(u"&amp;"_s, u"&"_s);
    return value;
}

// The value of an attribute of one start tag; null when it has none.
QString attribute(const QString &startTag, const QString &name)
{
    // The name must follow a space or a quote, so src does not match inside data-src; it goes into
    // the pattern unescaped. The first match wins, with its value double-quoted, single-quoted or
    // bare.
    const QRegularExpression pattern(u"[\\s\"'](?:"_s + name + uR"re()\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re"_s,
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(startTag);
    if (!match.hasMatch()) {
        return {};
    }
    for (int group = 1; group <= 3; ++group) {
        if (match.capturedStart(group) >= 0) {
            return decodedEntities(match.captured(group));
        }
    }
    return {};
}

bool isCounterSource(const QString &src)
{
    QString path = src.trimmed();
    // Cuts at whichever of "?" and "#" comes first, so a query or fragment does not matter. The
    // rest must be kCounterPath itself or end in "/" plus it, so a longer name that merely ends
    // the same way does not count.
    path.truncate(std::min(path.indexOf(u'?') < 0 ? path.size() : path.indexOf(u'?'),
                           path.indexOf(u'#') < 0 ? path.size() : path.indexOf(u'#')));
    const QString counter = QString::fromLatin1(kCounterPath);
    return path == counter || path.endsWith(u'/' + counter);
}

struct FoundFrame
{
    qsizetype start = 0;
    qsizetype end = 0;
    QString src;
};

// Counter frames outside comments and scripts, with their closing tag.
QList<FoundFrame> counterFrames(const QString &masked)
{
    static const QRegularExpression open(u"<iframe\\b[^>]*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression close(u"\\s*</iframe\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
    QList<FoundFrame> frames;
    for (auto it = open.globalMatch(masked); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString src = attribute(match.captured(0), u"src"_s);
        // A frame whose "<iframe" falls inside a tag left open is no markup of its own and is
        // skipped.
        if (!isCounterSource(src) || Markup::insideTag(masked, match.capturedStart())) {
            continue;
        }
        qsizetype end = match.capturedEnd();
        // The closing tag counts only right after the start tag, with at most space between;
        // otherwise the frame ends at its start tag.
        const QRegularExpressionMatch closing
            = close.match(masked, end, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (closing.hasMatch()) {
            end = closing.capturedEnd();
        }
        frames << FoundFrame { match.capturedStart(), end, src };
    }
    return frames;
}

QString baseHrefOf(const QString &masked)
{
    static const QRegularExpression base(u"<base\\b[^>]*>"_s, QRegularExpression::CaseInsensitiveOption);
    for (auto it = base.globalMatch(masked); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString href = attribute(match.captured(0), u"href"_s);
        // The first base element with an href outside an open tag is the one used.
        if (!href.isNull() && !Markup::insideTag(masked, match.capturedStart())) {
            return href.trimmed();
        }
    }
    return {};
}

QStringList linesOf(const QString &text)
{
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    return text.split(lineBreak);
}

// Groups lines into HTML comments: a unit ends at the line holding "-->".
QStringList commentUnits(const QStringList &lines)
{
    QStringList units;
    QStringList current;
    for (const QString &line : lines) {
        current << line;
        // A unit also ends at once when its first line opens no comment, so a plain line is a unit
        // of its own. Example: "<!-- a", "b -->", "x" give "<!-- a\r\nb -->" and "x".
        if (line.contains(u"-->"_s) || !current.front().contains(u"<!--"_s)) {
            units << current.join(u"\r\n"_s);
            current.clear();
        }
    }
    // A comment left open runs to the last line as one unit.
    if (!current.isEmpty()) {
        units << current.join(u"\r\n"_s);
    }
    return units;
}

TagParts partsOf(const QString &counterTag)
{
    const QStringList lines = linesOf(counterTag);
    TagParts parts;
    // Only the first line mentioning "<iframe", in any case, is the frame; the lines after it,
    // including any other frames, become after units.
    const auto frame = std::find_if(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(u"<iframe"_s, Qt::CaseInsensitive);
    });
    if (frame == lines.end()) {
        parts.frame = counterTag;
        return parts;
    }
    parts.before = commentUnits(QStringList(lines.begin(), frame));
    parts.frame = *frame;
    parts.after = commentUnits(QStringList(frame + 1, lines.end()));
    return parts;
}

// A comment unit as it may stand in a page: its lines with any spacing
// and line ends between them.
QRegularExpression unitPattern(const QString &unit)
{
    QStringList pieces;
    for (const QString &line : linesOf(unit)) {
        // Each line is trimmed and escaped, and the lines are joined by \s*, so differences in
        // indentation or between CR LF and LF in the page do not matter.
        pieces << QRegularExpression::escape(line.trimmed());
    }
    return QRegularExpression(pieces.join(u"\\s*"_s));
}

qsizetype skipSpaceForward(const QString &text, qsizetype at)
{
    while (at < text.size() && (isSpaceOrTab(text.at(at)) || isBreak(text.at(at)))) {
        ++at;
    }
    return at;
}

qsizetype skipSpaceBackward(const QString &text, qsizetype at)
{
    while (at > 0 && (isSpaceOrTab(text.at(at - 1)) || isBreak(text.at(at - 1)))) {
        --at;
    }
    return at;
}

// Each counter frame, with the tag's comment units that stand right
// before and after it (only space between).
QList<Block> counterBlocks(const QString &text, const QString &masked, const TagParts &parts)
{
    QList<QMap<qsizetype, qsizetype>> beforeUnits; // per unit: end -> start of each occurrence
    for (const QString &unit : parts.before) {
        QMap<qsizetype, qsizetype> ends;
        // Matched against the unmasked text, because masking blanks comments and the units could
        // not be found there.
        for (auto it = unitPattern(unit).globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            ends.insert(match.capturedEnd(), match.capturedStart());
        }
        beforeUnits << ends;
    }
    QList<QRegularExpression> afterUnits;
    for (const QString &unit : parts.after) {
        afterUnits << unitPattern(unit);
    }

    QList<Block> blocks;
    for (const FoundFrame &frame : counterFrames(masked)) {
        Block block { frame.start, frame.end };
        // Units are taken last to first, and each must end where the space before the current
        // start begins. The walk stops at the first unit missing there, or one that would reach
        // into the previous block. Example: with units A and B and a page "A\nB\n<iframe>", B is
        // found, then A before it.
        for (qsizetype n = beforeUnits.size() - 1; n >= 0; --n) {
            const auto found = beforeUnits.at(n).constFind(skipSpaceBackward(text, block.start));
            if (found == beforeUnits.at(n).cend() || (!blocks.isEmpty() && *found < blocks.last().end)) {
                break;
            }
            block.start = *found;
        }
        for (const QRegularExpression &unit : afterUnits) {
            // Anchored after the space that follows the current end; the units must follow in
            // order, and the first one missing ends the walk.
            const QRegularExpressionMatch match
                = unit.match(text, skipSpaceForward(text, block.end), QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
            if (!match.hasMatch()) {
                break;
            }
            block.end = match.capturedEnd();
        }
        blocks << block;
    }
    return blocks;
}

// The page's own line end: the most frequent one outside the given blocks,
// CR LF when it has none.
QString lineEndOf(const QString &text, const QList<Block> &skipped = {})
{
    qsizetype crlf = 0;
    qsizetype lf = 0;
    qsizetype cr = 0;
    auto block = skipped.cbegin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Blocks come in page order, so one pass skips them. A CR LF is counted once, not as a CR
        // and an LF.
        while (block != skipped.cend() && block->end <= i) {
            ++block;
        }
        if (block != skipped.cend() && block->start <= i) {
            i = block->end - 1;
            continue;
        }
        if (text.at(i) == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (text.at(i) == u'\n') {
            ++lf;
        }
    }
    // Ties go to CR LF, except that LF beats CR when those two tie. Example: 3 LF against 3 CR LF
    // gives CR LF, and 2 LF with 2 CR and no CR LF gives LF.
    if (lf > crlf && lf >= cr) {
        return u"\n"_s;
    }
    if (cr > crlf && cr > lf) {
        return u"\r"_s;
    }
    return u"\r\n"_s;
}

qsizetype lineStartOf(const QString &text, qsizetype at)
{
    while (at > 0 && !isBreak(text.at(at - 1))) {
        --at;
    }
    return at;
}

// Where the line holding at ends: its line break, or the end of the page.
qsizetype lineEndAt(const QString &text, qsizetype at)
{
    while (at < text.size() && !isBreak(text.at(at))) {
        ++at;
    }
    return at;
}

qsizetype breakLength(const QString &text, qsizetype at)
{
    if (at >= text.size()) {
        return 0;
    }
    // 2 for CR LF, 1 for a lone CR or LF, 0 at the end of the text; every caller passes a break or
    // the end.
    return text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n' ? 2 : 1;
}

bool onlySpace(const QString &text, qsizetype from, qsizetype to)
{
    // Line breaks are not space here, so a range over a break gives false; an empty range gives
    // true.
    for (qsizetype i = from; i < to; ++i) {
        if (!isSpaceOrTab(text.at(i))) {
            return false;
        }
    }
    return true;
}

// The tag as lines of their own at a place of the page: before the
// indentation of a line it starts, between two line breaks in the middle
// of a line, after one at the end of a page without a last line break.
Edit insertionAt(const QString &text, qsizetype at, const QString &tag, const QString &eol)
{
    // Example: at an indented "</body>", lineStart..at holds only space, so the tag plus eol goes
    // in at the line start and the indentation stays on the "</body>" line.
    const qsizetype lineStart = lineStartOf(text, at);
    if (at == text.size() && at != lineStart) {
        return { at, at, eol + tag };
    }
    if (onlySpace(text, lineStart, at)) {
        return { lineStart, lineStart, tag + eol };
    }
    return { at, at, eol + tag + eol };
}

// Where a new tag goes when the page has none: after the marker's line,
// else before </body>, else before </html>, else at the end.
Edit insertionFor(const QString &text, const QString &masked, const QString &tag, const QString &eol, Where &where)
{
    // Matched in the unmasked text, since the marker is itself a comment and masking blanks it;
    // only the first marker counts.
    static const QRegularExpression marker(u"<!--\\s*velcnt\\s*-->"_s, QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = marker.match(text); match.hasMatch()) {
        where = Where::Marker;
        qsizetype at = match.capturedEnd();
        const qsizetype lineEnd = lineEndAt(text, at);
        // When only space follows the marker, the tag goes at the start of the next line instead
        // of on the marker's line.
        if (onlySpace(text, at, lineEnd)) {
            at = lineEnd + breakLength(text, lineEnd);
        }
        return insertionAt(text, at, tag, eol);
    }
    static const QRegularExpression bodyEnd(u"</body\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression htmlEnd(u"</html\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
    for (const auto &[pattern, kind] :
         { std::pair { &bodyEnd, Where::BodyEnd }, std::pair { &htmlEnd, Where::HtmlEnd } }) {
        // The last end tag outside an open tag is used.
        qsizetype last = -1;
        for (auto it = pattern->globalMatch(masked); it.hasNext();) {
            const qsizetype at = it.next().capturedStart();
            if (!Markup::insideTag(masked, at)) {
                last = at;
            }
        }
        if (last >= 0) {
            where = kind;
            return insertionAt(text, last, tag, eol);
        }
    }
    where = Where::PageEnd;
    return insertionAt(text, text.size(), tag, eol);
}

// What removing a block takes: its whole lines when nothing else stands on
// them, with one line break; only the block in the middle of a line.
Edit removalOf(const QString &text, const Block &block)
{
    const qsizetype lineStart = lineStartOf(text, block.start);
    const qsizetype lineEnd = lineEndAt(text, block.end);
    // When something else stands on the block's lines, only the block goes, and the line keeps its
    // other content and its break.
    if (!onlySpace(text, lineStart, block.start) || !onlySpace(text, block.end, lineEnd)) {
        return { block.start, block.end, {} };
    }
    // The break after the line goes with it, so no empty line is left.
    if (lineEnd < text.size()) {
        return { lineStart, lineEnd + breakLength(text, lineEnd), {} };
    }
    // On a last line with no break after it, the break before it goes instead: "a\r\n<tag>"
    // becomes "a".
    if (lineStart > 0) {
        const qsizetype previousBreak
            = lineStart >= 2 && text.at(lineStart - 2) == u'\r' && text.at(lineStart - 1) == u'\n' ? lineStart - 2
                                                                                                   : lineStart - 1;
        return { previousBreak, text.size(), {} };
    }
    return { 0, text.size(), {} };
}

QString applied(const QString &text, const QList<Edit> &edits)
{
    // Copies the text between edits, so the edits must be sorted and must not overlap.
    QString out;
    qsizetype from = 0;
    for (const Edit &edit : edits) {
        out += QStringView(text).mid(from, edit.start - from);
        out += edit.text;
        from = edit.end;
    }
    out += QStringView(text).mid(from);
    return out;
}

// The page's bytes with the edits, each written in the page's encoding;
// nullopt when a text cannot be written in it or the result does not read
// back as exactly the edited text.
std::optional<QByteArray> appliedBytes(const QByteArray &page, const Decoded &decoded, const QList<Edit> &edits)
{
    QByteArray out;
    out.reserve(page.size() + 1024);
    qsizetype from = 0;
    const bool jis = decoded.encoding == Encoding::Iso2022Jp;
    for (const Edit &edit : edits) {
        // Offsets map the edit's first unit to a byte; for ISO-2022-JP, state is the character set
        // in force at that character.
        qsizetype start = decoded.offsets.at(edit.start);
        JisState state = jis ? decoded.states.at(edit.start) : JisState::Ascii;
        if (jis) {
            // ISO-2022-JP: the cut goes before the escape sequences that
            // lead to the character at the edit, which the edit's own bytes
            // then switch as they need; an escape left before the edit
            // could otherwise meet one of the edit's.
            const qsizetype previous = edit.start - 1;
            // The byte right after the previous character: 2 past it in JIS X 0208, else 1, so any
            // escapes lie from there to start. Example: a JIS X 0208 character at byte 10, then
            // ESC ( B and "x" at 15; an edit at "x" cuts at 12 and begins in JIS X 0208.
            const qsizetype before = previous < 0
                ? 0
                : decoded.offsets.at(previous) + (decoded.states.at(previous) == JisState::Jis0208 ? 2 : 1);
            // before >= from keeps bytes already copied after an earlier edit from being cut
            // again.
            if (before >= from && before < start) {
                start = before;
                state = previous < 0 ? JisState::Ascii : decoded.states.at(previous);
            }
        }
        out += QByteArrayView(page).sliced(from, start - from);
        // The edit ends in the state of its end character, because any escapes before that
        // character lie inside the replaced bytes and are dropped with them.
        const std::optional<QByteArray> bytes = PageEncoding::encode(
            edit.text, decoded.encoding, state, jis ? decoded.states.at(edit.end) : JisState::Ascii);
        if (!bytes) {
            return std::nullopt;
        }
        out += *bytes;
        from = decoded.offsets.at(edit.end);
    }
    out += QByteArrayView(page).sliced(from);

    // The result is decoded again, strictly and after any byte order mark. It must equal the
    // edited text, with the byte order mark bytes unchanged; any difference refuses the whole
    // write.
    const qsizetype bom = decoded.bom ? 3 : 0;
    const std::optional<Decoded> again = PageEncoding::decodeAs(QByteArrayView(out).sliced(bom), decoded.encoding);
    if (!again || again->text != applied(decoded.text, edits) || out.left(bom) != page.left(bom)) {
        return std::nullopt;
    }
    return out;
}

// Line starts of a text, for numbering and showing lines.
class Lines
{
public:
    // m_text is held by reference, so the string must outlive the Lines.
    explicit Lines(const QString &text)
        : m_text(text)
    {
        m_starts << 0;
        // m_starts gets the unit after each break; a CR LF is stepped over as one break.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isBreak(text.at(i))) {
                i += breakLength(text, i) - 1;
                m_starts << i + 1;
            }
        }
        // A last line break ends the last line; it does not open another.
        m_count = m_starts.size() > 1 && m_starts.last() == text.size() ? m_starts.size() - 1 : m_starts.size();
    }
    int lineOf(qsizetype at) const
    {
        return int(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin()) - 1;
    }
    int count() const { return int(m_count); }
    QString line(int n) const
    {
        const qsizetype start = m_starts.at(n);
        return m_text.mid(start, lineEndAt(m_text, start) - start);
    }
    QStringList range(int first, int last) const // inclusive; clamped to the real lines
    {
        QStringList out;
        for (int n = std::max(first, 0); n <= std::min(last, count() - 1); ++n) {
            out << line(n);
        }
        return out;
    }

private:
    const QString &m_text;
    QList<qsizetype> m_starts;
    qsizetype m_count = 0;
};

QList<Hunk> hunksFor(const QString &oldText, const QString &newText, const QList<Edit> &edits)
{
    const Lines oldLines(oldText);
    const Lines newLines(newText);
    QList<Hunk> hunks;
    qsizetype shift = 0;
    for (const Edit &edit : edits) {
        // shift is how far earlier edits moved later positions: replacing [10, 12) with 5 units
        // makes it 3, so an edit at 20 starts at 23 in the new text.
        const qsizetype newStart = edit.start + shift;
        const qsizetype newEnd = newStart + edit.text.size();
        shift += edit.text.size() - (edit.end - edit.start);
        // The first trimming loop uses line(), so it checks against count() first. The second uses
        // range(n, n), which is empty past the last line, so two out-of-range lines compare equal
        // and are dropped.
        int oldFirst = oldLines.lineOf(edit.start);
        int oldLast = oldLines.lineOf(edit.end);
        int newFirst = newLines.lineOf(newStart);
        int newLast = newLines.lineOf(newEnd);
        // Lines the edit only touches at their edge stay as they were.
        while (oldFirst <= oldLast && newFirst <= newLast && oldFirst < oldLines.count() && newFirst < newLines.count()
               && oldLines.line(oldFirst) == newLines.line(newFirst)) {
            ++oldFirst;
            ++newFirst;
        }
        while (oldLast >= oldFirst && newLast >= newFirst
               && oldLines.range(oldLast, oldLast) == newLines.range(newLast, newLast)) {
            --oldLast;
            --newLast;
        }
        Hunk hunk;
        // firstLine is one-based; range clamps the context at the page's start and end.
        hunk.firstLine = oldFirst + 1;
        hunk.before = oldLines.range(oldFirst - kContextLines, oldFirst - 1);
        hunk.removed = oldLines.range(oldFirst, oldLast);
        hunk.inserted = newLines.range(newFirst, newLast);
        hunk.after = oldLines.range(oldLast + 1, oldLast + kContextLines);
        hunks << hunk;
    }
    return hunks;
}

bool isPhpName(const QByteArray &path)
{
    // Only the extension is checked, read as Latin-1.
    static const QRegularExpression php(u"\\.(?:php\\d?|phtml|phps)$"_s, QRegularExpression::CaseInsensitiveOption);
    return php.match(QString::fromLatin1(path)).hasMatch();
}

QString fileNameOf(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QString shown = QString::fromUtf8(name);
    // Shown as UTF-8 when it decodes with no replacement character, else as Latin-1, so every byte
    // shows as some character.
    return shown.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(name) : shown;
}

QString withSource(const QString &frameLine, const QString &src)
{
    static const QRegularExpression source(uR"re(\bsrc\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>]+))re"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    QString line = frameLine;
    // Every src attribute on the line is replaced by src="..." holding src as given.
    return line.replace(source, u"src=\"%1\""_s.arg(src));
}

QString fullTag(const TagParts &parts, const QString &src, const QString &eol)
{
    // Parts are joined with CR LF, the same break commentUnits uses inside units, so one replace
    // gives every break of the tag the page's line end.
    return (parts.before + QStringList { withSource(parts.frame, src) } + parts.after)
        .join(u"\r\n"_s)
        .replace(u"\r\n"_s, eol);
}

// The site's folder address as a URL ending in "/", or the install folder
// under a made-up host when no address is known (relative frames need only
// the paths).
std::optional<QUrl> siteUrl(const PageLocation &location, QString *problem)
{
    if (location.siteAddress.trimmed().isEmpty()) {
        // With no address, the install folder, percent-encoded with "/" kept, goes under
        // kFictionalHost: "cgi/counter/" becomes "/cgi/counter/".
        QByteArray folder = location.installFolder.toUtf8().toPercentEncoding("/");
        while (folder.endsWith('/')) {
            folder.chop(1);
        }
        if (!folder.startsWith('/')) {
            folder.prepend('/');
        }
        return QUrl::fromEncoded(kFictionalHost.toLatin1() + folder + '/');
    }
    QUrl url(location.siteAddress.trimmed());
    const QString scheme = url.scheme().toLower();
    // An address with a user name or password is refused before any other check.
    if (!url.userInfo().isEmpty()) {
        if (problem) {
            *problem = u"設置先のWebアドレスにユーザー名やパスワードは入れられません。"_s;
        }
        return std::nullopt;
    }
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty()) {
        if (problem) {
            *problem
                = u"設置先のWebアドレス「%1」は、http://かhttps://で始まるフォルダのアドレスではありません。"_s.arg(
                    location.siteAddress.trimmed());
        }
        return std::nullopt;
    }
    // The scheme is lowercased and the query and fragment are dropped. A trailing "/" is added so
    // that resolving treats the last segment as a folder: a path "/site" becomes "/site/".
    url.setScheme(scheme);
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.path().endsWith(u'/')) {
        url.setPath(url.path() + u'/');
    }
    return url;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Ports are compared with the scheme's default filled in, so an explicit :443 on https matches
    // a URL with no port.
    const auto port = [](const QUrl &url) { return url.port(url.scheme() == u"https"_s ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

QString relativePath(const QString &basePath, const QString &targetPath)
{
    // Example: base "/a/b/page.html" and target "/a/c/x.cgi". Base keeps "", "a", "b"; two
    // segments are shared; one "../" is added for "b", then "c/x.cgi", giving "../c/x.cgi". The
    // target's last segment is never counted as shared.
    QStringList base = basePath.split(u'/');
    base.removeLast(); // the page's own name
    const QStringList target = targetPath.split(u'/');
    qsizetype shared = 0;
    while (shared < base.size() && shared + 1 < target.size() && base.at(shared) == target.at(shared)) {
        ++shared;
    }
    QString out;
    for (qsizetype n = shared; n < base.size(); ++n) {
        out += u"../"_s;
    }
    return out + QStringList(target.begin() + shared, target.end()).join(u'/');
}

Change refused(Change change, Refusal refusal, const QString &reason)
{
    // A refusal carries no bytes and no hunks, so nothing from it can be written.
    change.outcome = Change::Outcome::Refused;
    change.refusal = refusal;
    change.reason = reason;
    change.bytes.clear();
    change.hunks.clear();
    return change;
}

Change tooLargeRefusal(const Change &change, const QString &name, qint64 size)
{
    // The size in KB is rounded up: 1025 bytes show as 2 KB.
    return refused(change, Refusal::TooLarge,
                   u"「%1」は大きすぎる（%2 KB）ため、自動では書き換えません（1024 KBまで）。"_s.arg(name).arg(
                       (size + 1023) / 1024));
}

// What both directions check before reading the page's markup.
std::optional<Change> refusalBeforeReading(const QByteArray &page, const PageLocation &location, Change &change)
{
    const QString name = fileNameOf(location.pagePath);
    // PHP is checked before size, by name or by "<?php" or "<?=" anywhere in the bytes, so a large
    // PHP page is reported as PHP.
    if (isPhpName(location.pagePath) || page.contains("<?php") || page.contains("<?=")) {
        return refused(change, Refusal::PhpPage,
                       u"「%1」はPHPのページです。サーバーがページを作るため、自動では書き換えません。"_s.arg(name));
    }
    if (page.size() > kMaxPageBytes) {
        return tooLargeRefusal(change, name, page.size());
    }
    return std::nullopt;
}

// The page read in its encoding, with what it was read as set on change;
// nullopt, and change refused, for a page not to be read at all.
std::optional<Decoded> readPage(const QByteArray &page, const PageLocation &location, Change &change)
{
    if (std::optional<Change> refusal = refusalBeforeReading(page, location, change)) {
        change = *refusal;
        return std::nullopt;
    }
    // No server charset is known here. The encoding and bom are recorded even when the page turns
    // out Unknown.
    Decoded decoded = PageEncoding::decodePage(page);
    change.encoding = decoded.encoding;
    change.bom = decoded.bom;
    if (decoded.encoding == Encoding::Unknown) {
        change = refused(change, Refusal::UnknownEncoding, decoded.problem);
        return std::nullopt;
    }
    return decoded;
}

// The tag to paste by hand, its frame pointing at the counter as the page's
// folder sees it (the page's <base href> unknown).
Change unreadChange(const PageLocation &location, const TagParts &parts)
{
    Change change;
    change.src = counterSource(location);
    // Computed without a base href; when counterSource returns nothing, the frame's src is
    // kCounterPath as written.
    change.tag = fullTag(parts, change.src.isEmpty() ? QString::fromLatin1(kCounterPath) : change.src, u"\r\n"_s);
    return change;
}

} // namespace

QString counterSource(const PageLocation &location, const QString &baseHref, QString *problem, Refusal *refusal)
{
    const auto fail = [&](Refusal why) {
        if (refusal) {
            *refusal = why;
        }
        return QString();
    };
    // The page's URL is pagePath resolved against the site folder, and the counter's URL is
    // kCounterPath resolved against it. A valid base href then replaces the page as the base.
    const std::optional<QUrl> site = siteUrl(location, problem);
    if (!site) {
        return fail(Refusal::BadAddress);
    }
    const QUrl page = site->resolved(QUrl::fromEncoded(location.pagePath.toPercentEncoding("/")));
    const QUrl counter = site->resolved(QUrl(QString::fromLatin1(kCounterPath)));
    QUrl base = page;
    if (!baseHref.isEmpty()) {
        const QUrl href(baseHref, QUrl::TolerantMode);
        if (href.isValid()) {
            base = page.resolved(href);
        }
    }
    // The same origin gives a path relative to the base's folder. Otherwise a known site address
    // gives the counter's full URL; with neither, the base leads elsewhere and the placement is
    // refused.
    if (sameOrigin(base, counter)) {
        return relativePath(base.path(QUrl::FullyEncoded), counter.path(QUrl::FullyEncoded));
    }
    if (!location.siteAddress.trimmed().isEmpty()) {
        return counter.toString(QUrl::FullyEncoded);
    }
    if (problem) {
        *problem = u"ページの<base href=\"%1\">が別のアドレスを指しているため、カウンタの場所を相対パスで書けません。"
                   "「詳細設定」で設置先のWebアドレスを入力してから、もう一度設置してください。"_s.arg(baseHref);
    }
    return fail(Refusal::BaseElsewhere);
}

Change placeTag(const QByteArray &page, const PageLocation &location, const QString &counterTag)
{
    // unreadChange runs first, so every refusal below still carries a tag to paste by hand.
    const TagParts parts = partsOf(counterTag);
    Change change = unreadChange(location, parts);
    const std::optional<Decoded> read = readPage(page, location, change);
    if (!read) {
        return change;
    }
    const Decoded &decoded = *read;
    const QString &text = decoded.text;
    const QString masked = Markup::maskedText(text);
    static const QRegularExpression frameset(u"<frameset\\b"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression body(u"<body\\b"_s, QRegularExpression::CaseInsensitiveOption);
    // A frameset page with no body is refused, since a tag there would not be shown.
    if (masked.contains(frameset) && !masked.contains(body)) {
        return refused(change, Refusal::Frameset,
                       u"「%1」はフレーム（frameset）のページで、タグを置いても表示されません。"
                       "フレームの中に表示されるページに設置してください。"_s.arg(fileNameOf(location.pagePath)));
    }
    QString problem;
    Refusal why = Refusal::None;
    const QString src = counterSource(location, baseHrefOf(masked), &problem, &why);
    if (src.isEmpty()) {
        return refused(change, why, problem);
    }
    change.src = src;
    const QList<Block> blocks = counterBlocks(text, masked, parts);
    change.tags = int(blocks.size());
    // Counted outside the tags already there, which are rewritten: placing
    // again then finds the same line end, and nothing to change.
    const QString eol = lineEndOf(text, blocks);
    change.lineEnd = eol.toLatin1();
    // Every existing block is replaced by the tag. With none, one insertion goes in, and
    // insertionFor records where it went through change.where.
    const auto editsFor = [&](const QString &tag) {
        QList<Edit> edits;
        for (const Block &block : blocks) {
            edits << Edit { block.start, block.end, tag };
        }
        if (edits.isEmpty()) {
            edits << insertionFor(text, masked, tag, eol, change.where);
        } else {
            change.where = Where::ExistingTag;
        }
        return edits;
    };
    const QString withComments = fullTag(parts, src, eol);
    const QString frameOnly = withSource(parts.frame, src);
    // The tag with its comments is tried first. If it cannot be written in the page's encoding,
    // only the frame line is tried, and commentsLeftOut is set.
    QList<Edit> edits = editsFor(withComments);
    std::optional<QByteArray> bytes = appliedBytes(page, decoded, edits);
    change.tag = withComments;
    if (!bytes) {
        change.commentsLeftOut = true;
        change.tag = frameOnly;
        edits = editsFor(frameOnly);
        bytes = appliedBytes(page, decoded, edits);
    }
    change.tag.replace(eol, u"\r\n"_s);
    // Pasted by hand, the tag comes whole: the user's editor writes it.
    const QString byHand = fullTag(parts, src, u"\r\n"_s);
    // The frame must be markup a browser shows, not inside a comment, a
    // script or a tag the page leaves open.
    const bool open = std::any_of(edits.begin(), edits.end(),
                                  [&masked](const Edit &edit) { return Markup::insideTag(masked, edit.start); });
    // The page must afterwards show at least as many counter frames as there were blocks, and at
    // least one when there were none. An edit that lands inside an open comment or tag hides its
    // frame. Example: a page with two tags must still show two frames.
    if (bytes
        && (open
            || counterFrames(Markup::maskedText(applied(text, edits))).size()
                < std::max<qsizetype>(blocks.size(), 1))) {
        change.tag = byHand;
        return refused(
            change, Refusal::NoPlace,
            u"「%1」には、タグを置ける場所が見つかりません（終わっていないタグやコメント、スクリプトの中になります）。"_s
                .arg(fileNameOf(location.pagePath)));
    }
    // Reached when neither the full tag nor the frame alone writes back as the edited text.
    if (!bytes) {
        change.tag = byHand;
        return refused(
            change, Refusal::Unsafe,
            u"「%1」にタグを書き込むと、ページの文字（%2）が崩れるおそれがあるため、自動では書き換えません。"_s.arg(
                fileNameOf(location.pagePath), PageEncoding::displayName(decoded.encoding)));
    }
    // Placing again over an identical tag gives the same bytes, which is reported as Unchanged
    // with no hunks.
    change.outcome = *bytes == page ? Change::Outcome::Unchanged : Change::Outcome::Changed;
    change.bytes = *bytes;
    if (change.changed()) {
        change.hunks = hunksFor(text, applied(text, edits), edits);
    }
    return change;
}

Change tooLarge(const PageLocation &location, const QString &counterTag, qint64 pageSize)
{
    // For a page already known to be too large before it is read; the refusal still carries the
    // tag to paste.
    return tooLargeRefusal(unreadChange(location, partsOf(counterTag)), fileNameOf(location.pagePath), pageSize);
}

Change removeTag(const QByteArray &page, const PageLocation &location, const QString &counterTag)
{
    Change change;
    const std::optional<Decoded> read = readPage(page, location, change);
    if (!read) {
        return change;
    }
    const Decoded &decoded = *read;
    const QString &text = decoded.text;
    change.lineEnd = lineEndOf(text).toLatin1();
    const QList<Block> blocks = counterBlocks(text, Markup::maskedText(text), partsOf(counterTag));
    change.tags = int(blocks.size());
    // bytes start as the page itself, so a page with no tag is returned unchanged.
    change.bytes = page;
    if (blocks.isEmpty()) {
        change.outcome = Change::Outcome::Unchanged;
        return change;
    }
    change.where = Where::ExistingTag;
    QList<Edit> edits;
    for (const Block &block : blocks) {
        Edit edit = removalOf(text, block);
        // Whole-line removals can overlap. In "<A>\r\n<B>", with B at the page end, A takes [0, 5)
        // and B takes the break before it, [3, 8); the two merge into [0, 8).
        if (!edits.isEmpty() && edit.start < edits.last().end) {
            edits.last().end = std::max(edits.last().end, edit.end);
        } else {
            edits << edit;
        }
    }
    const std::optional<QByteArray> bytes = appliedBytes(page, decoded, edits);
    if (!bytes) {
        return refused(
            change, Refusal::Unsafe,
            u"「%1」からタグを外すと、ページの文字（%2）が崩れるおそれがあるため、自動では書き換えません。"_s.arg(
                fileNameOf(location.pagePath), PageEncoding::displayName(decoded.encoding)));
    }
    // A comment the page leaves open may have ended inside a tag taken
    // out: it then runs on, and another frame can come into view.
    const QString removed = applied(text, edits);
    if (!counterFrames(Markup::maskedText(removed)).isEmpty()) {
        return refused(
            change, Refusal::FrameLeft,
            u"「%1」は、カウンタのタグを外してもカウンタの枠が残ります（終わっていないコメントやタグがあります）。"
            "ページを開いて、カウンタのタグを手で外してください。"_s.arg(fileNameOf(location.pagePath)));
    }
    change.outcome = Change::Outcome::Changed;
    change.bytes = *bytes;
    change.hunks = hunksFor(text, removed, edits);
    return change;
}

Frame findCounterFrame(const QString &pageText)
{
    const QString masked = Markup::maskedText(pageText);
    Frame frame;
    frame.baseHref = baseHrefOf(masked);
    const QList<FoundFrame> frames = counterFrames(masked);
    if (!frames.isEmpty()) {
        frame.found = true;
        // Only the first counter frame's src is kept, trimmed; the base href is returned alongside
        // it.
        frame.src = frames.first().src.trimmed();
    }
    return frame;
}

QString previewText(const QList<Hunk> &hunks)
{
    // Lines are prefixed "  " for context, "- " for removed and "+ " for inserted. A line with an
    // ellipsis separates hunks, and all lines are joined with LF.
    QStringList lines;
    for (const Hunk &hunk : hunks) {
        if (!lines.isEmpty()) {
            lines << u"…"_s;
        }
        for (const QString &line : hunk.before) {
            lines << u"  "_s + line;
        }
        for (const QString &line : hunk.removed) {
            lines << u"- "_s + line;
        }
        for (const QString &line : hunk.inserted) {
            lines << u"+ "_s + line;
        }
        for (const QString &line : hunk.after) {
            lines << u"  "_s + line;
        }
    }
    return lines.join(u'\n');
}

} // namespace PageTag
