#pragma once

#include <QFont>

// The Windows Japanese fonts the window was laid out for, with the free
// Japanese fonts of a Linux desktop standing in where they are missing.
namespace Fonts {

QFont proportionalGothic(qreal points); // "ＭＳ Ｐゴシック"
QFont monospaceGothic(qreal points); // "ＭＳ ゴシック"
// The face for the preview's page: "ＭＳ Ｐゴシック" or, where it is missing, the
// first installed face of the same metrics (IPAPGothic), so the panel keeps
// its size; a face of taller lines only when there is none.
QString previewFamily();

} // namespace Fonts
