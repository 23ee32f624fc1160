#pragma once

#include <QByteArray>
#include <QString>

// Every text file the program reads or writes (settings, pages, counter data)
// is in the Japanese ANSI code page, CP932. This is the one place that knows it.
namespace Cp932 {

QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);

// True for a byte that opens a two-byte character.
constexpr bool isLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The longest prefix of at most maxBytes bytes that does not end inside a
// two-byte character.
QByteArray truncated(const QByteArray &bytes, qsizetype maxBytes);

} // namespace Cp932
