#pragma once

#include <QByteArray>
#include <QString>

// Every text file the program reads or writes (settings, pages, counter data)
// is in the Japanese ANSI code page, CP932. This is the one place that knows it.
//
// Decoding never loses a byte: a byte that is not part of a CP932 character
// (a lone lead byte, an unassigned pair, 0x80, 0xA0, 0xFD-0xFF) becomes the
// private-use character U+F700 + byte, and encoding turns it back into that
// byte. So a name or value the program cannot show is still written back as
// it was read.
namespace Cp932 {

// The bytes of text. Characters that Windows maps onto a CP932 character of
// another Unicode spelling (U+301C WAVE DASH onto 0x8160, U+2212 MINUS SIGN
// onto 0x817C, ...) are written as Windows writes them; U+00A5 and U+203E
// are not, since Windows would write a backslash and a tilde for them. A
// character CP932 cannot hold becomes '?' and clears *ok when given.
QByteArray encode(QStringView text, bool *ok = nullptr);
QString decode(QByteArrayView bytes);

// True when encode() keeps every character of text.
bool canEncode(QStringView text);
// The first character of text that CP932 cannot hold, or an empty string.
QString firstUnencodable(QStringView text);

// True for a byte that opens a two-byte character.
constexpr bool isLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The longest prefix of at most maxBytes bytes that does not end inside a
// two-byte character.
QByteArray truncated(const QByteArray &bytes, qsizetype maxBytes);

} // namespace Cp932
