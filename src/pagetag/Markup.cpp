/*
 * Tells which parts of a page's text a browser reads as markup. maskedText blanks comments and the
 * contents of script and style elements with spaces, keeping every position and line break.
 * insideTag is then run on that masked text, so a "<" or ">" inside a comment or script neither
 * opens nor closes a tag.
 */
#include "Markup.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Markup {

bool insideTag(const QString &masked, qsizetype at)
{
    // Scans backwards from at: a ">" met first means any earlier tag has closed. A "<" followed by
    // an ASCII letter, "/", "!" or "?" opens one, while a "<" before a space or digit, as in "a <
    // b", is passed over.
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = masked.at(i);
        if (c == u'>') {
            return false;
        }
        if (c == u'<' && i + 1 < masked.size()) {
            const QChar next = masked.at(i + 1);
            if ((next.unicode() < 0x80 && next.isLetter()) || next == u'/' || next == u'!' || next == u'?') {
                return true;
            }
        }
    }
    return false;
}

QString maskedText(const QString &text)
{
    QString masked = text;
    const auto blank = [&masked](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (masked.at(i) != u'\n' && masked.at(i) != u'\r') {
                masked[i] = u' ';
            }
        }
    };
    static const QRegularExpression opener(u"<!--|<(script|style)\\b[^>]*>"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch match = opener.match(text, from);
        if (!match.hasMatch()) {
            break;
        }
        if (match.captured(0) == u"<!--"_s) {
            qsizetype end = text.indexOf(u"-->"_s, match.capturedEnd());
            end = end < 0 ? text.size() : end + 3;
            blank(match.capturedStart(), end);
            from = end;
        } else {
            const QString close = u"</"_s + match.captured(1);
            qsizetype end = text.indexOf(close, match.capturedEnd(), Qt::CaseInsensitive);
            end = end < 0 ? text.size() : end;
            // Only the inside is blanked: the script or style start tag and its closing tag stay
            // visible, and the search resumes at the closing tag.
            blank(match.capturedEnd(), end);
            from = end;
        }
    }
    return masked;
}

} // namespace Markup
