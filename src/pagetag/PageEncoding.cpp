/*
 * Decodes page bytes into UTF-16 text, recording for every unit the byte offset it came from, and
 * encodes replacement text back into the same encoding. The JIS X 0208 characters for EUC-JP and
 * ISO-2022-JP come from tables built once by passing each Shift_JIS pair of the 94 rows through
 * Cp932::decode, so all three Japanese encodings share one character set. decodePage picks the
 * encoding from a byte order mark, a label or the bytes themselves, then runs the strict
 * per-encoding decoder that decodeAs also exposes. encode is their inverse.
 */
#include "PageEncoding.h"

#include "Cp932.h"
#include "Markup.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <vector>

using namespace Qt::StringLiterals;

namespace PageEncoding {

namespace {

// JIS X 0208 as 94 rows of 94 cells; a pointer is row * 94 + cell, and the
// same pointer numbers Shift_JIS's pairs (188 to a lead byte).
constexpr int kJisPointers = 94 * 94;
// Marks a character with no pointer in pointerOf; it lies above every pointer, the largest being
// 94 * 94 - 1 = 8835.
constexpr quint16 kNoPointer = 0xFFFF;
constexpr char16_t kHalfWidthFirst = 0xFF61;
constexpr char16_t kHalfWidthLast = 0xFF9F;
constexpr char16_t kByteEscapeFirst = 0xF700; // Cp932::decode's form of a stray byte
constexpr char16_t kByteEscapeLast = 0xF7FF;
constexpr char kEsc = 0x1B;

// How many bytes of a page are searched for its declaration. Browsers look
// at the first 1024; a longer head changes nothing, as the page is decoded
// strictly in what it declares.
constexpr qsizetype kDeclarationScan = 8192;

struct JisTables
{
    // Cell contents by pointer, with 0 for an empty cell; jisChar passes that 0 on, and the
    // decoders treat it as a pair that is no character.
    std::vector<char16_t> charAt = std::vector<char16_t>(kJisPointers, 0);
    // The first pointer of each character, as browsers write EUC-JP.
    std::vector<quint16> pointerOf = std::vector<quint16>(0x10000, kNoPointer);
};

// The Shift_JIS pair with number pointer: 188 pairs per lead byte, leads from 0x81 and then from
// 0xE0, trails from 0x40 skipping 0x7F. Example: pointer 188 gives lead 1, trail 0, so 0x82 0x40;
// pointer 251 gives lead 1, trail 63, so 0x82 0x80.
QByteArray shiftJisPair(int pointer)
{
    const int lead = pointer / 188;
    const int trail = pointer % 188;
    QByteArray pair(2, '\0');
    pair[0] = char(lead + (lead < 0x1F ? 0x81 : 0xC1));
    pair[1] = char(trail + (trail < 0x3F ? 0x40 : 0x41));
    return pair;
}

// The inverse of shiftJisPair, with no range check: 0x82 0x40 gives (0x82 - 0x81) * 188 + 0 = 188.
// Callers compare the result with kJisPointers.
int pointerOfPair(unsigned char lead, unsigned char trail)
{
    return (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
}

JisTables buildJisTables()
{
    JisTables t;
    // A pair that Cp932 does not turn into exactly one unit, or that it turns into a stray-byte
    // escape, leaves its cell at 0. When a character sits in several cells, pointerOf keeps the
    // lowest pointer, because the loop runs upward.
    for (int pointer = 0; pointer < kJisPointers; ++pointer) {
        const QString text = Cp932::decode(shiftJisPair(pointer));
        if (text.size() != 1) {
            continue;
        }
        const char16_t c = text.at(0).unicode();
        if (c >= kByteEscapeFirst && c <= kByteEscapeLast) {
            continue;
        }
        t.charAt[size_t(pointer)] = c;
        if (t.pointerOf[c] == kNoPointer) {
            t.pointerOf[c] = quint16(pointer);
        }
    }
    return t;
}

const JisTables &jisTables()
{
    static const JisTables built = buildJisTables();
    return built;
}

// The JIS X 0208 pointer of a character; -1 when it has none. Characters
// Windows writes onto another spelling's place (WAVE DASH, ...) go there too.
int jisPointer(char16_t c)
{
    if (c >= kByteEscapeFirst && c <= kByteEscapeLast) {
        return -1;
    }
    // Characters that decode from a pair come straight from the table. Others are asked of
    // Cp932::encode and kept only when they come out as one pair inside the 94 rows; a single
    // byte, or a pair past row 94, gives -1.
    const quint16 direct = jisTables().pointerOf[c];
    if (direct != kNoPointer) {
        return direct;
    }
    bool ok = false;
    const QChar ch(c);
    const QByteArray pair = Cp932::encode(QStringView(&ch, 1), &ok);
    if (!ok || pair.size() != 2) {
        return -1;
    }
    const int pointer = pointerOfPair(uchar(pair.at(0)), uchar(pair.at(1)));
    return pointer < kJisPointers ? pointer : -1;
}

char16_t jisChar(int pointer)
{
    return pointer >= 0 && pointer < kJisPointers ? jisTables().charAt[size_t(pointer)] : 0;
}

// Collects the text with one offset per unit and, for ISO-2022-JP, one state per unit. finish
// appends the end offset, so offsets is one longer than text, and moves the result out, so each
// Builder is finished once.
class Builder
{
public:
    explicit Builder(Encoding encoding, qsizetype size)
    {
        m_out.encoding = encoding;
        m_out.text.reserve(size);
        m_out.offsets.reserve(size + 1);
    }
    void add(char16_t c, qsizetype offset)
    {
        m_out.text += QChar(c);
        m_out.offsets << offset;
    }
    void addState(JisState state) { m_out.states << state; }
    Decoded finish(qsizetype end)
    {
        m_out.offsets << end;
        return std::move(m_out);
    }

private:
    Decoded m_out;
};

// Fails at the first byte of 0x80 or above; otherwise unit i comes from byte i.
std::optional<Decoded> decodeAscii(QByteArrayView bytes)
{
    Builder out(Encoding::Ascii, bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes.at(i));
        if (b >= 0x80) {
            return std::nullopt;
        }
        out.add(b, i);
    }
    return out.finish(bytes.size());
}

std::optional<Decoded> decodeShiftJis(QByteArrayView bytes)
{
    // Decoding is done in one call; the loop only rebuilds the offsets, stepping two bytes after a
    // lead byte and one otherwise. A stray byte shows up as a U+F700..U+F7FF unit and rejects the
    // page. A walk that does not end exactly at the last byte, such as a final lead byte with no
    // trail, rejects it too.
    const QString text = Cp932::decode(bytes);
    Decoded out;
    out.encoding = Encoding::ShiftJis;
    out.offsets.reserve(text.size() + 1);
    qsizetype i = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= kByteEscapeFirst && c <= kByteEscapeLast) {
            return std::nullopt;
        }
        out.offsets << i;
        i += Cp932::isLeadByte(uchar(bytes.at(i))) ? 2 : 1;
    }
    if (i != bytes.size()) {
        return std::nullopt;
    }
    out.offsets << i;
    out.text = text;
    return out;
}

std::optional<Decoded> decodeEucJp(QByteArrayView bytes)
{
    Builder out(Encoding::EucJp, bytes.size());
    qsizetype i = 0;
    // Bytes below 0x80 are ASCII. 0x8E before 0xA1..0xDF is half-width katakana, so 0x8E 0xB1
    // gives U+FF61 + 0x10 = U+FF71. Two bytes in 0xA1..0xFE give pointer (b - 0xA1) * 94 + next -
    // 0xA1, so 0xB0 0xA1 is pointer 1410. A high byte at the very end, an empty cell or any other
    // pair fails.
    while (i < bytes.size()) {
        const auto b = uchar(bytes.at(i));
        if (b < 0x80) {
            out.add(b, i);
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size()) {
            return std::nullopt;
        }
        const auto next = uchar(bytes.at(i + 1));
        if (b == 0x8E && next >= 0xA1 && next <= 0xDF) {
            out.add(char16_t(kHalfWidthFirst + (next - 0xA1)), i);
        } else if (b >= 0xA1 && b <= 0xFE && next >= 0xA1 && next <= 0xFE) {
            const char16_t c = jisChar((b - 0xA1) * 94 + next - 0xA1);
            if (c == 0) {
                return std::nullopt;
            }
            out.add(c, i);
        } else {
            return std::nullopt; // JIS X 0212 (0x8F) among them
        }
        i += 2;
    }
    return out.finish(bytes.size());
}

std::optional<Decoded> decodeUtf8(QByteArrayView bytes)
{
    // ConvertInitialBom keeps a leading byte order mark as a U+FEFF unit, so the offset walk below
    // still finds one unit for each three-byte sequence.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    Decoded out;
    out.encoding = Encoding::Utf8;
    out.offsets.reserve(text.size() + 1);
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = uchar(bytes.at(i));
        // The length comes from the lead byte alone, since the decoder has already rejected
        // malformed input. A count that still differs from the text's length rejects the page
        // below.
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.offsets << i;
        if (length == 4) {
            out.offsets << i; // both halves of a surrogate pair
        }
        i += length;
    }
    if (out.offsets.size() != text.size()) {
        return std::nullopt;
    }
    out.offsets << bytes.size();
    out.text = text;
    return out;
}

// ISO-2022-JP as browsers read it (the WHATWG decoder), without its
// leniency: two escape sequences in a row and a line break inside JIS X
// 0208 are faults, as a browser shows them.
std::optional<Decoded> decodeIso2022Jp(QByteArrayView bytes)
{
    Builder out(Encoding::Iso2022Jp, bytes.size());
    JisState state = JisState::Ascii;
    bool escaped = false; // an escape sequence with nothing after it yet
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = uchar(bytes.at(i));
        if (b == kEsc) {
            // An escape needs two bytes after it, and it may not follow another escape with
            // nothing between them.
            if (i + 2 >= bytes.size() || escaped) {
                return std::nullopt;
            }
            const auto b1 = uchar(bytes.at(i + 1));
            const auto b2 = uchar(bytes.at(i + 2));
            if (b1 == '(' && b2 == 'B') {
                state = JisState::Ascii;
            } else if (b1 == '(' && b2 == 'J') {
                state = JisState::Roman;
            } else if (b1 == '(' && b2 == 'I') {
                state = JisState::Katakana;
            } else if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
                state = JisState::Jis0208;
            } else {
                return std::nullopt;
            }
            escaped = true;
            i += 3;
            continue;
        }
        escaped = false;
        // One state is recorded for each character, before the character, and one more is added at
        // the end, so states lines up with offsets. Escape bytes get no entry; they lie between
        // the previous character and the next.
        out.addState(state);
        switch (state) {
        case JisState::Ascii:
        case JisState::Roman:
            if (b >= 0x80 || b == 0x0E || b == 0x0F) {
                return std::nullopt;
            }
            // In Roman, 0x5C reads as U+00A5 and 0x7E as U+203E; every other byte reads as ASCII.
            out.add(state == JisState::Roman && b == 0x5C       ? char16_t(0x00A5)
                        : state == JisState::Roman && b == 0x7E ? char16_t(0x203E)
                                                                : char16_t(b),
                    i);
            ++i;
            break;
        case JisState::Katakana:
            if (b < 0x21 || b > 0x5F) {
                return std::nullopt;
            }
            out.add(char16_t(kHalfWidthFirst + (b - 0x21)), i);
            ++i;
            break;
        case JisState::Jis0208: {
            if (i + 1 >= bytes.size()) {
                return std::nullopt;
            }
            const auto next = uchar(bytes.at(i + 1));
            // Any byte outside 0x21..0x7E fails here, line breaks included. The pointer is row (b
            // - 0x21) times 94 plus cell (next - 0x21), so 0x30 0x21 is pointer 1410.
            if (b < 0x21 || b > 0x7E || next < 0x21 || next > 0x7E) {
                return std::nullopt;
            }
            const char16_t c = jisChar((b - 0x21) * 94 + next - 0x21);
            if (c == 0) {
                return std::nullopt;
            }
            out.add(c, i);
            i += 2;
            break;
        }
        }
    }
    out.addState(state);
    return out.finish(bytes.size());
}

// JIS X 0208 is always written with ESC $ B, though ESC $ @ is read as well.
QByteArray escapeFor(JisState state)
{
    switch (state) {
    case JisState::Ascii:
        return "\x1B(B";
    case JisState::Roman:
        return "\x1B(J";
    case JisState::Katakana:
        return "\x1B(I";
    case JisState::Jis0208:
        return "\x1B$B";
    }
    return {};
}

// Writes text as if the page were in state from, switching only when a character needs it, and
// ends by switching to to, so the bytes after the edit read as before. Every character of 0x80 and
// above is written in JIS X 0208, so one with no pointer fails the whole text. Example: "A" from
// Jis0208 to Jis0208 gives ESC ( B, "A", ESC $ B.
std::optional<QByteArray> encodeIso2022Jp(QStringView text, JisState from, JisState to)
{
    QByteArray out;
    JisState state = from;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            if (c == 0x0E || c == 0x0F || c == kEsc) {
                return std::nullopt;
            }
            // Roman reads 0x5C and 0x7E as other characters, so those two force a switch to ASCII;
            // the rest of ASCII is written in Roman unchanged.
            const bool fits = state == JisState::Ascii || (state == JisState::Roman && c != 0x5C && c != 0x7E);
            if (!fits) {
                out += escapeFor(JisState::Ascii);
                state = JisState::Ascii;
            }
            out += char(c);
            continue;
        }
        const int pointer = jisPointer(c);
        if (pointer < 0) {
            return std::nullopt;
        }
        if (state != JisState::Jis0208) {
            out += escapeFor(JisState::Jis0208);
            state = JisState::Jis0208;
        }
        // Row and cell each plus 0x21: pointer 1410 gives 0x30 0x21.
        out += char(pointer / 94 + 0x21);
        out += char(pointer % 94 + 0x21);
    }
    if (state != to) {
        out += escapeFor(to);
    }
    return out;
}

std::optional<QByteArray> encodeEucJp(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            out += char(c);
        } else if (c >= kHalfWidthFirst && c <= kHalfWidthLast) {
            // 0x8E, then the offset from U+FF61 plus 0xA1: U+FF71 gives 0x8E 0xB1.
            out += char(0x8E);
            out += char(c - kHalfWidthFirst + 0xA1);
        } else {
            const int pointer = jisPointer(c);
            if (pointer < 0) {
                return std::nullopt;
            }
            // Pointer 1410 gives row 15 + 0xA1 = 0xB0 and cell 0 + 0xA1 = 0xA1.
            out += char(pointer / 94 + 0xA1);
            out += char(pointer % 94 + 0xA1);
        }
    }
    return out;
}

// The charset the head of the page declares, as written; empty when none.
QString declaredCharset(const QByteArray &bytes)
{
    // Latin-1 turns each byte into one unit, so ASCII markup can be searched whatever the page's
    // encoding. Masking keeps a charset named inside a comment or script from counting.
    const QString head = Markup::maskedText(QString::fromLatin1(bytes.left(kDeclarationScan)));
    // charset may stand anywhere in a meta tag, which covers both <meta charset> and the content
    // of an http-equiv Content-Type.
    static const QRegularExpression meta(uR"(<meta\b[^>]*?\bcharset\s*=\s*["']?\s*([A-Za-z0-9_.:\-]+))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = meta.globalMatch(head); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!Markup::insideTag(head, match.capturedStart())) {
            return match.captured(1);
        }
    }
    // Only an xml declaration at the very start of the page, after optional space, counts.
    static const QRegularExpression xml(uR"(^\s*<\?xml\b[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9_.:\-]+))"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch xmlMatch = xml.match(head);
    return xmlMatch.hasMatch() ? xmlMatch.captured(1) : QString();
}

// Labels of single-byte encodings that read seven-bit bytes as ASCII.
bool isAsciiCompatibleSingleByte(const QString &label)
{
    static const QRegularExpression family(
        u"^(?:us-ascii|ascii|iso-8859-\\d+|iso8859-\\d+|iso_8859-\\d+|latin1|l1|windows-125\\d|cp125\\d)$"_s);
    // Matched on the lowercased label, so "ISO-8859-1" and "Windows-1252" both fit.
    return family.match(label.toLower()).hasMatch();
}

qsizetype halfWidthCount(const QString &text)
{
    return std::count_if(text.begin(), text.end(),
                         [](QChar c) { return c.unicode() >= kHalfWidthFirst && c.unicode() <= kHalfWidthLast; });
}

Decoded unknown(QString problem, QString declaredAs = {})
{
    Decoded out;
    out.problem = std::move(problem);
    out.declaredAs = std::move(declaredAs);
    return out;
}

Decoded detect(const QByteArray &bytes)
{
    // Seven-bit pages are ASCII unless they hold an ESC, which makes them ISO-2022-JP or nothing.
    // decodeAscii cannot fail on such bytes, so its result is dereferenced directly.
    const bool sevenBit = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (sevenBit) {
        if (bytes.contains(kEsc)) {
            if (std::optional<Decoded> jis = decodeIso2022Jp(bytes)) {
                return *jis;
            }
            return unknown(u"ページの文字コードが判別できません（ISO-2022-JPとしても読めない部分があります）。"_s);
        }
        return *decodeAscii(bytes);
    }
    if (std::optional<Decoded> utf8 = decodeUtf8(bytes)) {
        return *utf8;
    }
    std::optional<Decoded> sjis = decodeShiftJis(bytes);
    std::optional<Decoded> euc = decodeEucJp(bytes);
    if (sjis && euc) {
        // EUC-JP text nearly always reads as Shift_JIS too, as half-width
        // katakana; Shift_JIS text seldom reads as EUC-JP at all.
        const qsizetype sjisHalf = halfWidthCount(sjis->text);
        const qsizetype eucHalf = halfWidthCount(euc->text);
        // Equal counts, zero against zero among them, cannot be settled and are refused. Otherwise
        // the reading with fewer half-width katakana wins: EUC-JP bytes 0xB0 0xA1 give two
        // half-width katakana as Shift_JIS and none as EUC-JP.
        if (sjisHalf == eucHalf) {
            return unknown(u"ページの文字コードが判別できません（Shift_JISとEUC-JPのどちらとも読めます）。"
                           "ページに<meta charset=\"Shift_JIS\">などで文字コードを書いてください。"_s);
        }
        return sjisHalf < eucHalf ? *sjis : *euc;
    }
    if (sjis) {
        return *sjis;
    }
    if (euc) {
        return *euc;
    }
    return unknown(u"ページの文字コードが判別できません（Shift_JIS・EUC-JP・ISO-2022-JP・UTF-8のどれとしても"
                   "読めない部分があります）。"_s);
}

} // namespace

Encoding encodingForLabel(const QString &label)
{
    // Labels are compared trimmed and lowercased, so "Shift_JIS" and " SJIS " both give ShiftJis.
    // Single-byte labels come out Unknown here and are handled by decodePage.
    const QString name = label.trimmed().toLower();
    static const QStringList utf8 { u"utf-8"_s,         u"utf8"_s,          u"unicode-1-1-utf-8"_s,
                                    u"unicode11utf8"_s, u"unicode20utf8"_s, u"x-unicode20utf8"_s };
    static const QStringList shiftJis { u"shift_jis"_s, u"shift-jis"_s, u"sjis"_s,       u"x-sjis"_s, u"windows-31j"_s,
                                        u"ms932"_s,     u"ms_kanji"_s,  u"csshiftjis"_s, u"cp932"_s,  u"x-ms-cp932"_s };
    static const QStringList eucJp { u"euc-jp"_s, u"x-euc-jp"_s, u"cseucpkdfmtjapanese"_s, u"eucjp"_s };
    static const QStringList iso2022Jp { u"iso-2022-jp"_s, u"csiso2022jp"_s };
    if (utf8.contains(name)) {
        return Encoding::Utf8;
    }
    if (shiftJis.contains(name)) {
        return Encoding::ShiftJis;
    }
    if (eucJp.contains(name)) {
        return Encoding::EucJp;
    }
    if (iso2022Jp.contains(name)) {
        return Encoding::Iso2022Jp;
    }
    return Encoding::Unknown;
}

std::optional<Decoded> decodeAs(QByteArrayView bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Ascii:
        return decodeAscii(bytes);
    case Encoding::ShiftJis:
        return decodeShiftJis(bytes);
    case Encoding::EucJp:
        return decodeEucJp(bytes);
    case Encoding::Iso2022Jp:
        return decodeIso2022Jp(bytes);
    case Encoding::Utf8:
        return decodeUtf8(bytes);
    case Encoding::Unknown:
        break;
    }
    return std::nullopt;
}

Decoded decodePage(const QByteArray &bytes, const QString &httpCharset)
{
    // A UTF-8 byte order mark outranks any declared charset. Decoding starts after it, and 3 is
    // added back to every offset so offsets index the whole page: the rest's byte 0 is the page's
    // byte 3.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        std::optional<Decoded> utf8 = decodeUtf8(QByteArrayView(bytes).sliced(3));
        if (!utf8) {
            return unknown(u"ページはUTF-8（BOM付き）ですが、UTF-8として読めない部分があります。"_s);
        }
        for (qsizetype &offset : utf8->offsets) {
            offset += 3;
        }
        utf8->bom = true;
        return *utf8;
    }
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE")) {
        return unknown(u"UTF-16のページは扱えません。"_s);
    }
    // A non-blank charset from the server outranks the page's own declaration; with neither, the
    // bytes are examined.
    const QString label = httpCharset.trimmed().isEmpty() ? declaredCharset(bytes) : httpCharset.trimmed();
    if (label.isEmpty()) {
        return detect(bytes);
    }
    const Encoding declared = encodingForLabel(label);
    if (declared == Encoding::Unknown) {
        // A single-byte label is accepted only for a pure seven-bit page with no ESC, which is
        // then read as ASCII. Example: charset=windows-1252 with a byte 0xE9 anywhere is refused
        // as an unhandled charset.
        if (isAsciiCompatibleSingleByte(label)) {
            if (std::optional<Decoded> ascii = decodeAscii(bytes); ascii && !bytes.contains(kEsc)) {
                ascii->declaredAs = label;
                return *ascii;
            }
        }
        return unknown(
            u"ページの文字コード「%1」は扱えません（扱えるのはShift_JIS・EUC-JP・ISO-2022-JP・UTF-8です）。"_s.arg(
                label),
            label);
    }
    // A declaration is followed strictly: bytes that fail in the declared encoding are reported
    // and never re-detected.
    std::optional<Decoded> decoded = decodeAs(bytes, declared);
    if (!decoded) {
        return unknown(u"ページは文字コードを「%1」と宣言していますが、%2として読めない部分があります。"_s.arg(
                           label, displayName(declared)),
                       label);
    }
    decoded->declaredAs = label;
    return *decoded;
}

std::optional<QByteArray> encode(QStringView text, Encoding encoding, JisState from, JisState to)
{
    switch (encoding) {
    case Encoding::Ascii: {
        QByteArray out;
        out.reserve(text.size());
        for (const QChar ch : text) {
            if (ch.unicode() >= 0x80) {
                return std::nullopt;
            }
            out += char(ch.unicode());
        }
        return out;
    }
    case Encoding::ShiftJis: {
        // Units in the stray-byte range are refused even when Cp932::encode reports success,
        // because decodeShiftJis rejects any page holding them.
        const bool escapes = std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= kByteEscapeFirst && c.unicode() <= kByteEscapeLast;
        });
        bool ok = false;
        QByteArray out = Cp932::encode(text, &ok);
        return ok && !escapes ? std::optional<QByteArray>(std::move(out)) : std::nullopt;
    }
    case Encoding::EucJp:
        return encodeEucJp(text);
    case Encoding::Iso2022Jp:
        return encodeIso2022Jp(text, from, to);
    case Encoding::Utf8: {
        // Only whole surrogate pairs pass; a lone high or low surrogate fails before toUtf8 is
        // reached.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
            } else if (c.isSurrogate()) {
                return std::nullopt;
            }
        }
        return text.toUtf8();
    }
    case Encoding::Unknown:
        break;
    }
    return std::nullopt;
}

QString displayName(Encoding encoding, bool bom)
{
    // bom changes only the UTF-8 name; Unknown falls through to the unknown-encoding name.
    switch (encoding) {
    case Encoding::Ascii:
        return u"ASCII"_s;
    case Encoding::ShiftJis:
        return u"Shift_JIS"_s;
    case Encoding::EucJp:
        return u"EUC-JP"_s;
    case Encoding::Iso2022Jp:
        return u"ISO-2022-JP"_s;
    case Encoding::Utf8:
        return bom ? u"UTF-8（BOM付き）"_s : u"UTF-8"_s;
    case Encoding::Unknown:
        break;
    }
    return u"不明"_s;
}

} // namespace PageEncoding
