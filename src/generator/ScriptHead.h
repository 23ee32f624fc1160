#pragma once

#include "CounterTypes.h"

#include <QString>

namespace ScriptHead {

// The host-name pattern of a visitor who gets the notification mail.
QString visitorPattern();

// The counting script that opens a server page, every line ending in CR LF.
// With a mail address it first mails the owner about matching visitors.
// For PHP 7 and later it reads a short line without warnings.
QString buildScriptHead(CounterType type, const QString &mailAddress, ServerPhp php);

// The block in front of the first line of a page for PHP 7 and later: the
// Shift_JIS content type, ereg() and split() where missing, a visitor
// address under php-cli. Lines end in CR LF.
QString php7Head();

} // namespace ScriptHead
