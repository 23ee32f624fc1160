#pragma once

#include "CounterTypes.h"

#include <QString>

namespace ScriptHead {

// The host-name pattern of a visitor who gets the notification mail.
QString visitorPattern();

// The counting script that opens a server page, every line ending in CR LF.
// With a mail address it first mails the owner about matching visitors.
// For PHP 7 and later it reads a short line without warnings.
// With a counting option on (PHP 7 and later only), a view the block of
// countingBlock leaves uncounted reads the file and writes nothing.
QString buildScriptHead(CounterType type, const QString &mailAddress, ServerPhp php,
                        const CountingOptions &counting = {});

// The block in front of the first line of a page for PHP 7 and later with a
// counting option on: it sets the cookies and decides whether the view counts.
QString countingBlock(const CountingOptions &counting);

// What marks a User-Agent that is not counted, as one PCRE the page matches
// against the lower-cased User-Agent: crawler, previewer and program names
// as whole words, a home page, a crawler's product token.
QString robotPattern();
// What the page holds of the owner secret: the hash of the owner link's
// secret, and the value of the cookie that marks the owner's browser.
QString ownerLinkHash(const QString &secret);
QString ownerMark(const QString &secret);

// Whether a page with this address mails the owner about visitors: an
// address that could break the PHP string it stands in counts as none.
bool mailsOwner(const QString &mailAddress);

// The block in front of the first line of a page for PHP 7 and later: the
// Shift_JIS content type, the time zone the page counts its days in (a zone
// id of TimeZones; anything else leaves the server's), ereg() and split()
// where missing, and with visitorAddress a visitor address under php-cli.
// Lines end in CR LF.
QString php7Head(bool visitorAddress, const QString &timeZone = {});

} // namespace ScriptHead
