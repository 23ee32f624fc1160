#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The encodings of the Japanese web pages the program edits, read and
// written byte for byte: every character of a decoded page knows the bytes
// it came from, so that an edit changes only the bytes it replaces.
//
// Shift_JIS is CP932 (as browsers read it); EUC-JP and ISO-2022-JP use JIS
// X 0208 as the CP932 table holds it (rows 1 to 94, with NEC's row 13 and
// the NEC-selected IBM extensions, as browsers read them), and EUC-JP its
// half-width katakana. JIS X 0212 is not read: such a page counts as one
// whose encoding is unknown.
namespace PageEncoding {

enum class Encoding {
    Unknown,
    Ascii, // seven-bit bytes and no declaration: nothing else can be told
    ShiftJis,
    EucJp,
    Iso2022Jp,
    Utf8,
};

// The character set ISO-2022-JP has switched to at a point of the page.
enum class JisState : quint8 { Ascii, Roman, Katakana, Jis0208 };

struct Decoded
{
    Encoding encoding = Encoding::Unknown;
    bool bom = false; // UTF-8 that starts with a byte order mark
    QString declaredAs; // the label the page (or the server) gave, as written; empty when detected
    QString text; // the page without its byte order mark
    // The byte offset of each UTF-16 unit of text, then the page's size.
    QList<qsizetype> offsets;
    // ISO-2022-JP: the character set in force at each offset.
    QList<JisState> states;
    QString problem; // Unknown: why, for the user
};

// Reads a page as a browser would: its byte order mark, else the charset
// the server sends (httpCharset) or the page declares (<meta charset>,
// http-equiv Content-Type, an xml declaration), else what the bytes
// decode as. The encoding is Unknown when the bytes do not decode cleanly
// in it; nothing is ever guessed past a byte that does not fit.
Decoded decodePage(const QByteArray &bytes, const QString &httpCharset = {});

// Strict decoding in one encoding, without a byte order mark; nullopt at
// the first byte that is no part of a character.
std::optional<Decoded> decodeAs(QByteArrayView bytes, Encoding encoding);

// The bytes of text in encoding; nullopt when a character has no form in
// it. ISO-2022-JP starts in the state from and ends in the state to, so
// that the bytes fit between two parts of a page.
std::optional<QByteArray> encode(QStringView text, Encoding encoding, JisState from = JisState::Ascii,
                                 JisState to = JisState::Ascii);

// The encoding a charset label names (WHATWG labels); Unknown for any other.
Encoding encodingForLabel(const QString &label);

// The encoding's name for the user: "Shift_JIS", "UTF-8（BOM付き）", ...
QString displayName(Encoding encoding, bool bom = false);

} // namespace PageEncoding
