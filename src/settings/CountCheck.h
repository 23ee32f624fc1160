#pragma once

#include <QString>

// The check a counter-value field makes when it loses the focus.
enum class CountCheck {
    Accepted,
    NotANumber, // any field
    TotalTooLarge, // field 0, above 99,999,999
    DayTooLarge, // fields 1 to 7, above 99,999
};

CountCheck checkCount(int field, const QString &text);
