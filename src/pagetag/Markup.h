#pragma once

#include <QString>

// What of a page's text is markup a browser reads, as far as placing the
// counter's tag needs to know.
namespace Markup {

// The text with comments and the insides of scripts and styles blanked
// out, position for position (line breaks kept): markup there is no markup.
QString maskedText(const QString &text);

// Whether at lies inside a tag left open before it (a "<" that opens a tag
// with no ">" after it): text there is part of that tag, not markup of its
// own.
bool insideTag(const QString &masked, qsizetype at);

} // namespace Markup
