/*
 * Fills in the defaults the three boxes share, then hands them to the implementation's protected
 * show methods: an empty title becomes the application's title, and a box with only OK always
 * defaults to Ok.
 */
#include "Dialogs.h"

Dialogs::Answer Dialogs::message(const QString &text, const QString &title, Icon icon, Buttons buttons,
                                 Answer defaultAnswer)
{
    if (buttons == Buttons::Ok) {
        defaultAnswer = Answer::Ok;
    }
    return showMessage(text, title.isEmpty() ? applicationTitle() : title, icon, buttons, defaultAnswer);
}

Dialogs::Answer Dialogs::question(const QString &text, const QString &title, Icon icon, Answer defaultAnswer,
                                  const QString &tickText, bool &ticked)
{
    // Cleared first, so the caller reads false unless the implementation sets it.
    ticked = false;
    return showQuestion(text, title.isEmpty() ? applicationTitle() : title, icon, defaultAnswer, tickText, ticked);
}

Dialogs::Answer Dialogs::choice(const QString &text, const QString &title, Icon icon, const QString &okText,
                                const QString &cancelText, Answer defaultAnswer)
{
    return showChoice(text, title.isEmpty() ? applicationTitle() : title, icon, okText, cancelText, defaultAnswer);
}
