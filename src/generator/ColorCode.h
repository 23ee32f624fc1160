#pragma once

#include <QString>

// Colour codes are the texts the user types ("#RRGGBB"); colour values pack
// red + 256 * green + 65536 * blue, red in the lowest byte.
namespace ColorCode {

int hexDigitValue(QChar digit);
// 0 (black) unless the code is "#" and six more characters; characters that
// are not hexadecimal digits count as 0.
quint32 parseColorCode(const QString &code);
// "#" and six upper-case digits, red first.
QString formatColorCode(quint32 value);

constexpr int red(quint32 value)
{
    return int(value & 0xFF);
}
constexpr int green(quint32 value)
{
    return int((value >> 8) & 0xFF);
}
constexpr int blue(quint32 value)
{
    return int((value >> 16) & 0xFF);
}

} // namespace ColorCode
