#include "Cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Cp932 {

QByteArray encode(QStringView text, bool *ok)
{
    QStringEncoder encoder("Shift_JIS");
    const QByteArray bytes = encoder.encode(text);
    if (ok) {
        *ok = !encoder.hasError();
    }
    return bytes;
}

bool canEncode(QStringView text)
{
    bool ok = false;
    encode(text, &ok);
    return ok;
}

QString firstUnencodable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (!canEncode(text.mid(i, width))) {
            return text.mid(i, width).toString();
        }
        i += width - 1;
    }
    return {};
}

QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder("Shift_JIS");
    return decoder.decode(bytes);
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
