/*
 * Checks counter text when a field loses focus: the text must be a plain decimal, and that value,
 * rounded to a whole number, must fit in a qint32 and within the field's limit.
 */
#include "CountCheck.h"

#include <QRegularExpression>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

CountCheck checkCount(CountField field, const QString &text)
{
    // Plain decimal numbers only: an optional sign, digits, an optional fraction.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch()) {
        return CountCheck::NotANumber;
    }
    const QByteArray latin = trimmed.toLatin1();
    const double value = std::strtod(latin.constData(), nullptr);
    // Halfway values go to the even neighbour.
    const int previousMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // Ties go to the even neighbour: with a limit of 99,999, "99999.5" becomes 100000 and is too
    // large, while "0.5" becomes 0.
    const double rounded = std::nearbyint(value);
    std::fesetround(previousMode);

    const auto limit = double(countFieldLimit(field));
    const bool outOfRange = !std::isfinite(rounded) || rounded > std::numeric_limits<qint32>::max()
        || rounded < std::numeric_limits<qint32>::min();
    if (outOfRange || rounded > limit) {
        // Every field other than Total reports DayTooLarge, and values below the qint32 range are
        // reported as too large too.
        return field == CountField::Total ? CountCheck::TotalTooLarge : CountCheck::DayTooLarge;
    }
    return CountCheck::Accepted;
}
