#pragma once

#include "CounterTypes.h"

#include <QString>

// Words for what the preview shows, for a screen reader: the type and its
// size, each colour the type uses by its caption, code and a plain name,
// and the sample figures.
namespace PreviewDescription {

// A plain Japanese name of a colour value (red in the lowest byte): 暗い赤,
// 淡い黄, 灰色 and the like.
QString colorName(quint32 value);
QString describe(CounterType type, const ColorSet &colors);

} // namespace PreviewDescription
