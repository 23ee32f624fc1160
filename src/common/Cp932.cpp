#include "Cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Cp932 {

QByteArray encode(QStringView text)
{
    QStringEncoder encoder("Shift_JIS");
    return encoder.encode(text);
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
