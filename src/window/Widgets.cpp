#include "Widgets.h"

#include "Twips.h"

#include <QFrame>
#include <QMouseEvent>

namespace Widgets {

QLabel *label(QWidget *parent, const QString &objectName, const QString &text, const QRect &place,
              Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    label->setGeometry(place);
    label->setAlignment(alignment);
    return label;
}

QFrame *horizontalLine(QWidget *parent, int left, int right, int top)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(twips(left), twips(top) - 1, twips(right - left), 2);
    return line;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

namespace {

bool fits(const QLabel *label, const QFont &font)
{
    const QFontMetrics metrics(font);
    const QRect room = label->contentsRect();
    if (!label->wordWrap()) {
        return metrics.horizontalAdvance(label->text()) <= room.width();
    }
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text());
    return needed.height() <= room.height();
}

} // namespace

void fitLabelsToPlaces(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text().isEmpty()) {
            continue;
        }
        QFont font = label->font();
        while (!fits(label, font) && font.pointSizeF() > 6.0) {
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
        if (font != label->font()) {
            label->setFont(font);
        }
    }
}

} // namespace Widgets

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    QLabel::mouseReleaseEvent(event);
}
