/*
 * Shows a message box, using the application's title when none is given.
 */
#include "Dialogs.h"

Dialogs::Answer Dialogs::message(const QString &text, const QString &title, Icon icon, Buttons buttons)
{
    return showMessage(text, title.isEmpty() ? applicationTitle() : title, icon, buttons);
}
