#pragma once

#include <QLabel>
#include <QString>

class QWidget;
class QFrame;
class QRadioButton;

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
// The room a label's or button's style leaves for its caption.
QRect captionRoom(const QWidget *widget);
// A group of choices that Tab enters on the one that holds (the others are
// reached with the arrow keys, which also choose), as a screen reader's user
// expects: the first choice of a group is not always the chosen one.
void tabOntoCheckedChoice(const QList<QRadioButton *> &choices);

} // namespace Widgets

// A plain ring around the control that has the keyboard focus, drawn over the
// window whatever the style draws (some draw nothing for labels of radio
// buttons, or a faint line at high scales). One per window or dialog.
class FocusRing final : public QWidget
{
    Q_OBJECT

public:
    explicit FocusRing(QWidget *window);
    // The control the ring is around; none when hidden.
    QWidget *target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *now);
    void place();

    QWidget *m_target = nullptr;
};

// A picture box that reports clicks, and Enter or Space when it has the
// keyboard focus; a link to a screen reader.
class ClickableLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
