#pragma once

#include <QFont>

// The Windows Japanese fonts the window was laid out for, with the free
// Japanese fonts of a Linux desktop standing in where they are missing.
namespace Fonts {

QFont proportionalGothic(qreal points); // "ＭＳ Ｐゴシック"
QFont monospaceGothic(qreal points); // "ＭＳ ゴシック"

} // namespace Fonts
