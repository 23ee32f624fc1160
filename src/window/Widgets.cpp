/*
 * Builds the window's controls at places designed in twips and adjusts them after they are built.
 * label and horizontalLine turn designed places into widgets, and fitLabelsToPlaces lowers font
 * sizes until each caption fits the room that captionRoom measures with the control's own style.
 * FocusRing follows the application's focusChanged signal and puts an event filter on its target,
 * so it moves, resizes and hides along with the focused control. ClickableLabel turns a released
 * left click, or an unmodified Return, Enter or Space, into clicked(). tabOntoCheckedChoice leaves
 * only one radio button of a group in the Tab chain.
 */
#include "Widgets.h"

#include "Accessibility.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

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
    auto *line = new Separator(parent);
    // The line is two pixels high and starts one pixel above the converted top, so it straddles
    // the designed edge; for example left 150, right 1650 and top 1500 twips give x 10, y 99,
    // width 100 and height 2.
    line->setGeometry(twips(left), twips(top) - 1, twips(right - left), 2);
    return line;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Both roles are set because labels paint with WindowText and editable fields paint with Text,
    // so one call colours either kind of control.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The room a control's style leaves for its caption.
QRect captionRoom(const QWidget *widget)
{
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    // Any widget that is not a button is cast to QLabel unchecked, so callers may pass only labels
    // or buttons.
    if (!button) {
        return static_cast<const QLabel *>(widget)->contentsRect();
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // A push button's contents rectangle is the default; radio buttons and check boxes have their
    // own sub-element, which leaves out the room their indicator takes.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton *>(widget)) {
        element = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<const QCheckBox *>(widget)) {
        element = QStyle::SE_CheckBoxContents;
    }
    return widget->style()->subElementRect(element, &option, widget);
}

namespace {

QString captionOf(const QWidget *widget)
{
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    QString text = button ? button->text() : static_cast<const QLabel *>(widget)->text();
    // CR LF pairs become a single line break, so each break is measured as one line and not as
    // two.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool fits(const QWidget *widget, const QFont &font)
{
    const QFontMetrics metrics(font);
    const QRect room = captionRoom(widget);
    const QString text = captionOf(widget);
    const auto *label = qobject_cast<const QLabel *>(widget);
    const bool wrap = label && label->wordWrap();
    // The 100000-pixel height never limits the measurement, while the room's width makes word wrap
    // break at the control's edge; TextShowMnemonic keeps an '&' marker from being measured as a
    // character.
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                              (wrap ? Qt::TextWordWrap : 0) | Qt::TextShowMnemonic, text);
    if (needed.width() > room.width()) {
        return false;
    }
    // A one-line label is centred in its place; a button or several lines
    // must keep every line inside.
    const bool lines = !label || wrap || text.contains(u'\n');
    // The last line's leading is not part of the ink, and one pixel of slack is allowed: a needed
    // height of 34 with leading 2 fits a room 31 high, since 32 <= 32. A single unwrapped label
    // line is checked for width alone.
    return !lines || needed.height() - metrics.leading() <= room.height() + 1;
}

qreal fittedSize(const QWidget *widget)
{
    QFont font = widget->font();
    // The size drops in half-point steps and stops once the text fits or the size is no longer
    // above 6 points, so a caption that never fits ends at the first step at or below 6, for
    // example 6.0 when it starts at 9.0.
    while (!fits(widget, font) && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font.pointSizeF();
}

} // namespace

void fitLabelsToPlaces(QWidget *root)
{
    // Labels of one column (same parent, same left edge, same font) share one
    // size: the smallest any of them needs.
    struct Column
    {
        const QWidget *parent;
        int left;
        QFont font;
        bool operator==(const Column &) const = default;
    };
    // columns keeps each column key with the smallest size it needs; fitted remembers each
    // widget's key so the second pass can look that size up again.
    QList<std::pair<Column, qreal>> columns;
    QList<std::pair<QWidget *, Column>> fitted;
    QList<QWidget *> widgets;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        widgets << label;
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        widgets << button;
    }
    for (QWidget *widget : std::as_const(widgets)) {
        // A widget with an empty caption is skipped, so it neither pulls its column's size down
        // nor has its own font changed.
        if (captionOf(widget).isEmpty()) {
            continue;
        }
        const qreal size = fittedSize(widget);
        const bool label = qobject_cast<QLabel *>(widget) != nullptr;
        // For a button the key's parent is the button itself, so each button is sized alone;
        // labels with the same parent, x and font share a size. Two such labels that need 9.0 and
        // 8.5 points both get 8.5.
        const Column column { label ? widget->parentWidget() : widget, widget->x(), widget->font() };
        auto found = std::find_if(columns.begin(), columns.end(), [&](const auto &c) { return c.first == column; });
        if (found == columns.end()) {
            columns.append({ column, size });
        } else {
            found->second = std::min(found->second, size);
        }
        fitted.append({ widget, column });
    }
    // Sizes are applied only after every widget has been measured, so a label that was measured
    // before a smaller neighbour still receives the column's final minimum.
    for (const auto &[widget, column] : std::as_const(fitted)) {
        const qreal size = std::find_if(columns.begin(), columns.end(), [&column = column](const auto &c) {
                               return c.first == column;
                           })->second;
        // A font is set only when its size changes, so a widget that already fits keeps its
        // current font object.
        if (size != widget->font().pointSizeF()) {
            QFont font = widget->font();
            font.setPointSizeF(size);
            widget->setFont(font);
        }
    }
}

} // namespace Widgets

FocusRing::FocusRing(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Every focus change in the application reaches follow, including changes in other windows;
    // follow turns those into no target, and the ring hides.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

void FocusRing::follow(QWidget *now)
{
    if (m_target) {
        // The filter comes off the old target first, so a control that has lost the focus no
        // longer moves the ring when it moves.
        m_target->removeEventFilter(this);
    }
    // Only a strict descendant of the ring's own window can be a target; the window itself, a null
    // widget and widgets of other windows all give none.
    m_target = now && now != parentWidget() && parentWidget()->isAncestorOf(now) ? now : nullptr;
    if (m_target) {
        m_target->installEventFilter(this);
    }
    place();
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    constexpr int kMargin = 3;
    // The target may sit deep inside pages and frames, so its origin is mapped into the ring's
    // parent; with a margin of 3, a 100x20 control at (10,10) gives a ring at (7,7), 106x26.
    const QPoint topLeft = m_target->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(topLeft, m_target->size()).adjusted(-kMargin, -kMargin, kMargin, kMargin));
    // Raising the ring puts it above every sibling, so controls laid over the target cannot cover
    // it.
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide
            || event->type() == QEvent::Show)) {
        // Move, Resize, Show and Hide of the target place the ring again; after a Hide the target
        // is invisible, so place hides the ring.
        place();
    }
    // The event is passed on unchanged, so the target still receives it.
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    // A 2-pixel pen inset by one pixel keeps the whole stroke inside the ring's rectangle, so no
    // part of it is clipped at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
    // StrongFocus lets both Tab and a click give the label focus, so the key handler below can be
    // reached from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
}

void ClickableLabel::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked off so that the keypad's Enter counts as an unmodified key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT clicked();
        // An accepted key is not passed to QLabel, so it goes no further than this label.
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the label counts, so pressing and then dragging off the
    // label cancels the click; the base handler still runs either way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

void Widgets::tabOntoCheckedChoice(const QList<QRadioButton *> &choices)
{
    // The list is captured by value, so the handler stays valid after the caller's list has gone.
    const auto follow = [choices] {
        const bool anyChecked = std::any_of(choices.begin(), choices.end(),
                                            [](const QRadioButton *choice) { return choice->isChecked(); });
        for (QRadioButton *choice : choices) {
            // With none chosen, the first is the way in.
            const bool entry = choice->isChecked() || (!anyChecked && choice == choices.constFirst());
            // The other choices keep ClickFocus: they drop out of the Tab chain but the mouse can
            // still focus them.
            choice->setFocusPolicy(entry ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    for (QRadioButton *choice : choices) {
        // Each toggle recomputes the policies for the whole group; using the choice as context
        // ends that connection when the button is destroyed.
        QObject::connect(choice, &QRadioButton::toggled, choice, follow);
    }
    // Run once now, so the group's state is set before any toggle happens.
    follow();
}
