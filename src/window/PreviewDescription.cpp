/*
 * Turns the preview's type and colours into words for a screen reader. colorName names a colour by
 * lightness alone when it is near grey, otherwise by hue band with a dark or pale prefix. describe
 * joins the counter type, each colour it uses, the sample figures and the graph days into
 * sentences.
 */
#include "PreviewDescription.h"

#include "ColorCode.h"
#include "CounterPages.h"
#include "LayoutPage.h"
#include "Trim.h"

#include <QColor>
#include <QStringList>
#include <algorithm>

namespace PreviewDescription {

QString colorName(quint32 value)
{
    const QColor color(ColorCode::red(value), ColorCode::green(value), ColorCode::blue(value));
    const qreal lightness = color.lightnessF();
    // Qt reports a hue of -1 for an achromatic colour, so both tests send near-greys to the
    // lightness scale: under 0.12 is 黒, over 0.93 is 白, and 0.4 to 0.75 is plain 灰色.
    if (color.hslSaturationF() < 0.12 || color.hslHue() < 0) {
        if (lightness < 0.12) {
            return QStringLiteral("黒");
        }
        if (lightness > 0.93) {
            return QStringLiteral("白");
        }
        return lightness < 0.4 ? QStringLiteral("暗い灰色")
                               : (lightness > 0.75 ? QStringLiteral("明るい灰色") : QStringLiteral("灰色"));
    }
    struct Hue
    {
        int below;
        const char16_t *name;
    };
    // Each entry holds the first hue past its band, in degrees 0 to 359, and the last bound of 361
    // catches every remaining hue. Example: hue 30 passes 15 and stops at 45, giving 橙, while hue
    // 350 reaches 361 and gives 赤 again.
    static const Hue hues[] = { { 15, u"赤" },    { 45, u"橙" },  { 70, u"黄" },  { 100, u"黄緑" }, { 160, u"緑" },
                                { 200, u"水色" }, { 255, u"青" }, { 290, u"紫" }, { 335, u"赤紫" }, { 361, u"赤" } };
    const int hue = color.hslHue();
    QString name;
    for (const Hue &range : hues) {
        if (hue < range.below) {
            name = QString::fromUtf16(range.name);
            break;
        }
    }
    // Pure red (hue 0, lightness 0.5) falls between both bounds and stays plain 赤.
    if (lightness < 0.3) {
        return QStringLiteral("暗い") + name;
    }
    if (lightness > 0.7) {
        return QStringLiteral("淡い") + name;
    }
    return name;
}

QString describe(CounterType type, const ColorSet &colors)
{
    const bool type1 = type == CounterType::Type1;
    QStringList parts;
    parts << (type1 ? QStringLiteral("Type１（287×64）のカウンタ") : QStringLiteral("Type２（177×83）のカウンタ"));
    QStringList used;
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        // Type２ leaves out the slots that only Type１ uses.
        const bool unused
            = !type1 && std::find(kType1OnlySlots.begin(), kType1OnlySlots.end(), slot) != kType1OnlySlots.end();
        if (unused) {
            continue;
        }
        const QString code = trimSpaces(colors.at(slot));
        used << QStringLiteral("%1%2（%3）")
                    .arg(LayoutPage::slotName(slot), code, colorName(ColorCode::parseColorCode(code)));
    }
    parts << QStringLiteral("色：") + used.join(QStringLiteral("、"));
    const PreviewFigures figures = previewFigures(type);
    QStringList shown;
    for (const auto &[label, figure] : figures.figures) {
        shown << label + figure;
    }
    parts << QStringLiteral("見本の数字：") + shown.join(QStringLiteral("、"));
    parts << QStringLiteral("グラフ（古い日から）：") + figures.days.join(QStringLiteral("、"));
    return parts.join(QStringLiteral("。")) + QStringLiteral("。");
}

} // namespace PreviewDescription
