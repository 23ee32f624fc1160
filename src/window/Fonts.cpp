/*
 * Builds fonts from ordered family lists, so Qt falls back to a later family when an earlier one
 * is missing.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace Fonts {

namespace {

QFont make(const QStringList &families, qreal points)
{
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    return font;
}

} // namespace

QFont proportionalGothic(qreal points)
{
    return make({ QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                  QStringLiteral("IPAPGothic") },
                points);
}

// Unlike the QFont builders, this checks the installed families, in this order and ignoring letter
// case, and returns one name.
QString previewFamily()
{
    const QStringList installed = QFontDatabase::families();
    const QStringList wanted { QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                               QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP") };
    for (const QString &family : wanted) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    // When none of them is installed, the first name is still returned.
    return wanted.constFirst();
}

QFont monospaceGothic(qreal points)
{
    QFont font = make({ QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                        QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic") },
                      points);
    // If no listed family exists, the hint makes font matching pick some fixed-pitch face.
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace Fonts
