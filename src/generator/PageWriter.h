#pragma once

#include "CounterTypes.h"

#include <QString>

// Assembles a page text from fixed pieces. Pieces are templates in which
// {C0} to {C13} stand for the colour codes of those slots and {HOME} for the
// home-page address; everything else is copied as it stands.
class PageWriter
{
public:
    explicit PageWriter(const ColorSet &colors);

    // The piece and CR LF.
    void line(QStringView piece);
    // The piece alone.
    void text(QStringView piece);
    // Text that is not a template (the script head).
    void raw(const QString &text) { m_text += text; }

    // A figure at the start of the line that closes its cell: the fixed sample
    // in preview mode; in server mode a PHP block printing the expression,
    // on lines of its own.
    void figure(PageMode mode, QStringView sample, QStringView phpExpression);
    // A piece whose markers %1, %2, ... are filled with the values, and CR LF.
    void filledLine(QStringView markup, const QStringList &values);
    // An echo statement, indented, that prints the piece; its markers are
    // filled with the PHP expressions.
    void echoLine(int indent, QStringView markup, const QStringList &phpValues);

    QString result() const { return m_text; }

    // A template with its colour codes and home page filled in.
    QString expand(QStringView piece) const;

private:
    QString fill(QStringView markup, const QStringList &values, bool asPhpString) const;

    ColorSet m_colors;
    QString m_text;
};

namespace PageTexts {

QString homePageUrl();
// The code as it may stand in the page: characters that would end its HTML
// attribute or be read by PHP inside a double-quoted string, and every
// character outside ASCII (its CP932 bytes may end in a backslash), are
// written as character references, one per code point. Ordinary codes
// ("#ff8000", "red") come out unchanged.
QString safeColorCode(const QString &code);

} // namespace PageTexts
