/*
 * Filters focus-in and focus-out events of each watched widget and re-emits them as gotFocus or
 * lostFocus. Changes caused by window activation or a popup are dropped. Every event still passes
 * on through the base filter, so watching never blocks focus.
 */
#include "FocusWatcher.h"

#include <QFocusEvent>
#include <QWidget>

void FocusWatcher::watch(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool FocusWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            auto *widget = static_cast<QWidget *>(watched);
            if (event->type() == QEvent::FocusIn) {
                Q_EMIT gotFocus(widget);
            } else {
                Q_EMIT lostFocus(widget);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
