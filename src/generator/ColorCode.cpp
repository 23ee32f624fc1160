#include "ColorCode.h"

namespace ColorCode {

int hexDigitValue(QChar digit)
{
    const char16_t c = digit.toLower().unicode();
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return 0;
}

quint32 parseColorCode(const QString &code)
{
    if (code.size() != 7 || code.at(0) != u'#') {
        return 0;
    }
    const auto pair = [&code](int first) {
        return quint32(16 * hexDigitValue(code.at(first)) + hexDigitValue(code.at(first + 1)));
    };
    return pair(1) + 256u * pair(3) + 65536u * pair(5);
}

QString formatColorCode(quint32 value)
{
    // Hex of the packed value is blue, green, red; the code is red, green, blue.
    const QString digits = (QStringLiteral("000000") + QString::number(value, 16).toUpper()).right(6);
    return u'#' + digits.mid(4, 2) + digits.mid(2, 2) + digits.mid(0, 2);
}

} // namespace ColorCode
