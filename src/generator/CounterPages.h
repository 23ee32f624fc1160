#pragma once

#include "CounterTypes.h"

#include <QString>

// The counter page in either layout. Preview: static HTML with sample figures.
// Server: the PHP page that counts the view and prints the figures. Lines end
// in CR LF; the Type 2 text has none after its last line.
QString BuildType1Page(PageMode mode, const ColorSet &colors, const QString &mailAddress);
QString BuildType2Page(PageMode mode, const ColorSet &colors, const QString &mailAddress);

QString buildCounterPage(CounterType type, PageMode mode, const ColorSet &colors, const QString &mailAddress);
