/*
 * Supplies the fourteen colour codes a new CounterSettings starts with, through its colorCodes
 * member initializer.
 */
#include "CounterSettings.h"

ColorSet CounterSettings::defaultColorCodes()
{
    // The codes are matched by position to ColorSet's order.
    return { QStringLiteral("#800000"), QStringLiteral("#FFFF80"), QStringLiteral("#FFFFFF"), QStringLiteral("#0000FF"),
             QStringLiteral("#FF0000"), QStringLiteral("#FFFFFF"), QStringLiteral("#00FF00"), QStringLiteral("#0000FF"),
             QStringLiteral("#FFFF00"), QStringLiteral("#FFFFFF"), QStringLiteral("#FFFFFF"), QStringLiteral("#888888"),
             QStringLiteral("#F0F0F0"), QStringLiteral("#FFFFFF") };
}
