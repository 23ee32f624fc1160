#pragma once

#include "CounterTypes.h"

#include <QString>

// The check a counter-value field makes when it loses the focus.
enum class CountCheck {
    Accepted,
    NotANumber, // any field
    TotalTooLarge, // the total, above 99,999,999
    DayTooLarge, // a day's figure, above 99,999
};

CountCheck checkCount(CountField field, const QString &text);
