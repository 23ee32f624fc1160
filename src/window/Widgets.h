#pragma once

#include <QLabel>
#include <QString>

class QWidget;
class QFrame;

// Small helpers that build the window's controls at their designed places.
namespace Widgets {

QLabel *label(QWidget *parent, const QString &objectName, const QString &text, const QRect &place,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
QFrame *horizontalLine(QWidget *parent, int left, int right, int top);
void setTextColor(QWidget *widget, const QColor &color);
// The window was laid out for the narrow Windows Japanese fonts; where a
// stand-in font is wider, a label's or button's font shrinks until its text fits
// its place, labels of one column to one size.
void fitLabelsToPlaces(QWidget *root);

} // namespace Widgets

// A picture box that reports clicks.
class ClickableLabel final : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
