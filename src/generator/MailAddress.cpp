#include "MailAddress.h"

#include "Trim.h"

namespace MailAddress {

bool isSafe(const QString &address)
{
    // Plain printable ASCII only: judged by the bytes written, a character
    // outside it may end in 0x5C in CP932 and escape the closing quote.
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7E || u == u'\'' || u == u'"' || u == u'\\') {
            return false;
        }
    }
    return true;
}

std::optional<QString> validateMailAddress(const QString &text)
{
    const QString address = trimSpaces(text);
    if (address.isEmpty()) {
        return address;
    }
    const qsizetype at = address.indexOf(u'@');
    const bool shaped = at >= 0 && address.indexOf(u'.', at + 1) >= 0;
    if (!shaped || !isSafe(address)) {
        return std::nullopt;
    }
    return address;
}

QString refusalText()
{
    return QStringLiteral("メールアドレスが正しく入力されていません。\r\nYahooサーファーお知らせ機能をOFFにします。");
}

QString refusalTitle()
{
    return QStringLiteral("メールアドレス不可");
}

} // namespace MailAddress
