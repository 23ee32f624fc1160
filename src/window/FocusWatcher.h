#pragma once

#include <QObject>

class QWidget;

// Reports the focus moving between controls of the window: by mouse, by
// keyboard or by the program. The focus leaving for a message box or another
// application, and coming back from there, is not reported.
class FocusWatcher final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    void watch(QWidget *widget);

Q_SIGNALS:
    void gotFocus(QWidget *widget);
    void lostFocus(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
