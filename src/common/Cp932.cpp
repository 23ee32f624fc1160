#include "Cp932.h"

#include <QStringDecoder>
#include <optional>
#include <vector>

namespace Cp932 {

namespace {

// Bytes that are no part of a character are kept as U+F700 + byte.
constexpr char16_t kEscapeFirst = 0xF700;
constexpr char16_t kEscapeLast = 0xF7FF;
constexpr char16_t kHalfWidthFirst = 0xFF61; // 0xA1, the first half-width katakana byte
constexpr char16_t kUserDefinedFirst = 0xE000; // 0xF040, the first pair of the user-defined area

bool isTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

bool isHalfWidthByte(unsigned char b)
{
    return b >= 0xA1 && b <= 0xDF;
}

// Where several pairs hold one character, Windows writes the JIS X 0208 one,
// then NEC row 13, then the IBM extension, and the NEC-selected copy of the
// IBM extension only when there is nothing else. Lower is preferred.
int preference(unsigned char lead)
{
    if (lead == 0x87) {
        return 1;
    }
    if (lead >= 0xFA) {
        return 2;
    }
    if (lead == 0xED || lead == 0xEE) {
        return 3;
    }
    return 0;
}

struct Tables
{
    // (lead << 8 | trail) -> character; 0 where the pair is unassigned.
    std::vector<char16_t> pairChars = std::vector<char16_t>(0x10000, 0);
    // Character -> single byte (below 0x100) or pair; 0 where CP932 has none.
    std::vector<quint16> charBytes = std::vector<quint16>(0x10000, 0);
};

char16_t decodePair(unsigned char lead, unsigned char trail, std::optional<QStringDecoder> &decoder)
{
    // Windows maps the user-defined area linearly, 188 pairs per lead byte;
    // set here so that it never depends on the converter's build.
    if (lead >= 0xF0 && lead <= 0xF9) {
        return char16_t(kUserDefinedFirst + (lead - 0xF0) * 188 + (trail < 0x80 ? trail - 0x40 : trail - 0x41));
    }
    // One converter while pairs decode cleanly; a fresh one after an error,
    // since its state is not reliably reset then. Opening a converter for
    // every pair made the first page written take noticeably long.
    if (!decoder || decoder->hasError()) {
        decoder.emplace("Shift_JIS");
    }
    const char pair[] = { char(lead), char(trail) };
    const QString text = decoder->decode(QByteArrayView(pair, 2));
    if (decoder->hasError() || text.size() != 1) {
        return 0;
    }
    const char16_t c = text.at(0).unicode();
    return c == 0xFFFD || c == 0x1A || c < 0x80 ? 0 : c;
}

Tables buildTables()
{
    Tables t;
    std::optional<QStringDecoder> decoder;
    for (int b = 0xA1; b <= 0xDF; ++b) {
        t.charBytes[kHalfWidthFirst + (b - 0xA1)] = quint16(b);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(static_cast<unsigned char>(lead))) {
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!isTrailByte(static_cast<unsigned char>(trail))) {
                continue;
            }
            const char16_t c = decodePair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), decoder);
            if (c == 0) {
                continue;
            }
            const quint16 code = quint16(lead << 8 | trail);
            t.pairChars[code] = c;
            const quint16 known = t.charBytes[c];
            if (known == 0 || (known > 0xFF && preference(lead) < preference(static_cast<unsigned char>(known >> 8)))) {
                t.charBytes[c] = code;
            }
        }
    }
    // Characters Windows writes onto a CP932 character of another spelling.
    // U+00A5 and U+203E are left out on purpose: Windows would write them as
    // 0x5C and 0x7E, a backslash and a tilde.
    const std::pair<char16_t, quint16> windowsOnly[] = {
        { 0x301C, 0x8160 }, // WAVE DASH as FULLWIDTH TILDE
        { 0x2016, 0x8161 }, // DOUBLE VERTICAL LINE as PARALLEL TO
        { 0x2212, 0x817C }, // MINUS SIGN as FULLWIDTH HYPHEN-MINUS
        { 0x00A2, 0x8191 }, // CENT SIGN
        { 0x00A3, 0x8192 }, // POUND SIGN
        { 0x00AC, 0x81CA }, // NOT SIGN
        { 0x2014, 0x815C }, // EM DASH as HORIZONTAL BAR
    };
    for (const auto &[c, code] : windowsOnly) {
        t.charBytes[c] = code;
    }
    return t;
}

const Tables &tables()
{
    static const Tables built = buildTables();
    return built;
}

// The bytes of the character at text[i], appended to out; false (and nothing
// appended) when CP932 cannot hold it. width gets the number of UTF-16 units.
bool encodeAt(QStringView text, qsizetype i, QByteArray &out, qsizetype &width)
{
    const char16_t c = text.at(i).unicode();
    width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        width = 2; // no character beyond the BMP has a CP932 form
        return false;
    }
    if (c < 0x80) {
        out += char(c);
        return true;
    }
    if (c >= kEscapeFirst && c <= kEscapeLast) {
        out += char(c - kEscapeFirst);
        return true;
    }
    const quint16 code = tables().charBytes[c];
    if (code == 0) {
        return false;
    }
    if (code > 0xFF) {
        out += char(code >> 8);
    }
    out += char(code & 0xFF);
    return true;
}

qsizetype unencodableAt(QStringView text, qsizetype *width)
{
    QByteArray scratch;
    for (qsizetype i = 0; i < text.size(); i += *width) {
        scratch.clear();
        if (!encodeAt(text, i, scratch, *width)) {
            return i;
        }
    }
    return -1;
}

} // namespace

QByteArray encode(QStringView text, bool *ok)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    bool all = true;
    qsizetype width = 1;
    for (qsizetype i = 0; i < text.size(); i += width) {
        if (!encodeAt(text, i, bytes, width)) {
            bytes += '?';
            all = false;
        }
    }
    if (ok) {
        *ok = all;
    }
    return bytes;
}

bool canEncode(QStringView text)
{
    qsizetype width = 0;
    return unencodableAt(text, &width) < 0;
}

QString firstUnencodable(QStringView text)
{
    qsizetype width = 0;
    const qsizetype at = unencodableAt(text, &width);
    return at < 0 ? QString() : text.mid(at, width).toString();
}

QString decode(QByteArrayView bytes)
{
    const Tables &t = tables();
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if (b < 0x80) {
            text += QChar(char16_t(b));
            ++i;
        } else if (isHalfWidthByte(b)) {
            text += QChar(char16_t(kHalfWidthFirst + (b - 0xA1)));
            ++i;
        } else if (isLeadByte(b) && i + 1 < bytes.size() && isTrailByte(static_cast<unsigned char>(bytes.at(i + 1)))) {
            const auto trail = static_cast<unsigned char>(bytes.at(i + 1));
            const char16_t c = t.pairChars[b << 8 | trail];
            if (c != 0) {
                text += QChar(c);
            } else {
                text += QChar(char16_t(kEscapeFirst + b));
                text += QChar(char16_t(kEscapeFirst + trail));
            }
            i += 2;
        } else {
            text += QChar(char16_t(kEscapeFirst + b));
            ++i;
        }
    }
    return text;
}

QByteArray truncated(const QByteArray &bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes) {
        return bytes;
    }
    qsizetype i = 0;
    while (i < maxBytes) {
        const qsizetype width = isLeadByte(static_cast<unsigned char>(bytes.at(i))) ? 2 : 1;
        if (i + width > maxBytes) {
            break;
        }
        i += width;
    }
    return bytes.left(i);
}

} // namespace Cp932
