/*
 * Turns template pieces into the final page text. The constructor makes each colour code page-safe
 * once. line, text, filledLine and echoLine pass pieces through expand, which replaces {Cn} and
 * {HOME}, while raw and figure append their text unchanged. fill handles the %n markers, either
 * splicing values in directly or, for echo statements, escaping the literal text and joining PHP
 * expressions by concatenation. Every call appends to m_text in order, and result returns the text
 * so far.
 */
#include "PageWriter.h"

#include <QStringList>

namespace PageTexts {

QString homePageUrl()
{
    return QStringLiteral("https://velcounter.example.org/");
}

QString safeColorCode(const QString &code)
{
    // Judged by the bytes the page will hold: a non-ASCII character may end in
    // 0x5C in CP932 and so escape the quote that closes the PHP string.
    QString out;
    out.reserve(code.size());
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t u = code.at(i).unicode();
        // For example, "#ff<0" becomes "#ff&#60;0" and "é" becomes "&#233;".
        const bool unsafe
            = u < 0x20 || u >= 0x7F || u == u'"' || u == u'\'' || u == u'\\' || u == u'$' || u == u'<' || u == u'>';
        if (!unsafe) {
            out += QChar(u);
            continue;
        }
        char32_t point = u;
        // A surrogate pair becomes one reference to its code point, while a lone surrogate gets a
        // reference of its own.
        if (QChar::isHighSurrogate(u) && i + 1 < code.size() && code.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(u, code.at(i + 1).unicode());
            ++i;
        }
        out += QStringLiteral("&#%1;").arg(uint(point));
    }
    return out;
}

} // namespace PageTexts

PageWriter::PageWriter(const ColorSet &colors)
{
    for (int slot = 0; slot < kColorSlotCount; ++slot) {
        m_colors.at(slot) = PageTexts::safeColorCode(colors.at(slot));
    }
}

QString PageWriter::expand(QStringView piece) const
{
    QString out;
    out.reserve(piece.size() + 64);
    qsizetype i = 0;
    while (i < piece.size()) {
        const qsizetype open = piece.indexOf(u'{', i);
        if (open < 0) {
            out += piece.mid(i);
            break;
        }
        out += piece.mid(i, open - i);
        // A brace with no known name, or with no closing brace, is copied as a plain '{' and
        // scanning resumes after it, so "{C14}" or "{x}" stays as written.
        const qsizetype close = piece.indexOf(u'}', open);
        const QStringView name = close < 0 ? QStringView() : piece.mid(open + 1, close - open - 1);
        bool isSlot = false;
        // Only C followed by an integer from 0 to kColorSlotCount - 1 names a slot; "{C3}" gives
        // slot 3's code.
        const int slot = name.startsWith(u'C') ? name.mid(1).toInt(&isSlot) : -1;
        if (isSlot && slot >= 0 && slot < kColorSlotCount) {
            out += m_colors.at(slot);
        } else if (name == u"HOME") {
            out += PageTexts::homePageUrl();
        } else {
            out += u'{';
            i = open + 1;
            continue;
        }
        i = close + 1;
    }
    return out;
}

void PageWriter::line(QStringView piece)
{
    m_text += expand(piece);
    m_text += QStringLiteral("\r\n");
}

void PageWriter::text(QStringView piece)
{
    m_text += expand(piece);
}

void PageWriter::figure(PageMode mode, QStringView sample, QStringView phpExpression)
{
    if (mode == PageMode::Preview) {
        m_text += sample;
        return;
    }
    m_text += QStringLiteral("<?php\r\n    echo number_format(");
    m_text += phpExpression;
    m_text += QStringLiteral(");\r\n?>\r\n");
}

QString PageWriter::fill(QStringView markup, const QStringList &values, bool asPhpString) const
{
    QString out;
    qsizetype i = 0;
    while (i < markup.size()) {
        qsizetype marker = markup.indexOf(u'%', i);
        // A % that is not followed by a digit is literal text; markers take a single digit, so
        // only %1 to %9 work.
        while (marker >= 0 && !(marker + 1 < markup.size() && markup.at(marker + 1).isDigit())) {
            marker = markup.indexOf(u'%', marker + 1);
        }
        QString literal = expand(markup.mid(i, marker < 0 ? -1 : marker - i));
        // In echo mode the literal is expanded first and its double quotes escaped afterwards; for
        // example, width="%1" with $gh[$i] becomes width=\"".$gh[$i]."\".
        out += asPhpString ? literal.replace(u'"', QStringLiteral("\\\"")) : literal;
        if (marker < 0) {
            break;
        }
        // values.value yields an empty string for %0 or for a number past the end of the list.
        const QString value = values.value(markup.at(marker + 1).digitValue() - 1);
        out += asPhpString ? QStringLiteral("\".") + value + QStringLiteral(".\"") : value;
        i = marker + 2;
    }
    return out;
}

void PageWriter::filledLine(QStringView markup, const QStringList &values)
{
    m_text += fill(markup, values, false) + QStringLiteral("\r\n");
}

void PageWriter::echoLine(int indent, QStringView markup, const QStringList &phpValues)
{
    m_text += QString(indent, u' ') + QStringLiteral("echo \"") + fill(markup, phpValues, true)
        + QStringLiteral("\";\r\n");
}
