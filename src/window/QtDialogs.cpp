/*
 * Implements the program's Dialogs with Qt's standard boxes and the program's own server dialogs.
 * Every box and input dialog takes owner() as its parent, which stays null until the window is
 * visible, while the two server dialogs always take the window as set. Texts arrive with CR LF
 * line ends and are turned to LF before showing. A cancelled or closed dialog comes back as
 * std::nullopt or Answer::Cancel, and the file dialogs offer the last chosen name again.
 */
#include "QtDialogs.h"

#include "FileDialogs.h"
#include "ServerCountsDialog.h"
#include "ServerOptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

// "description|pattern" pairs to the Qt form "description (pattern)".
QString qtFilter(const QString &filter)
{
    // Parts go in pairs, so a trailing description without a pattern is dropped. Example:
    // "Text|*.txt|All|*.*" becomes "Text (*.txt);;All (*.*)", while a description that already
    // holds its pattern, such as "Data (*.ini)", is kept as it is.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts.at(i);
        out << (description.contains(parts.at(i + 1)) ? description
                                                      : description + QStringLiteral(" (") + parts.at(i + 1) + u')');
    }
    return out.join(QStringLiteral(";;"));
}

// The title, text (with the program's CR LF line ends) and icon of a box.
void describeBox(QMessageBox &box, const QString &text, const QString &title, Dialogs::Icon icon)
{
    box.setWindowTitle(title);
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Any icon other than Exclamation and Information shows no icon.
    box.setIcon(icon == Dialogs::Icon::Exclamation       ? QMessageBox::Warning
                    : icon == Dialogs::Icon::Information ? QMessageBox::Information
                                                         : QMessageBox::NoIcon);
}

} // namespace

bool QtDialogs::loadQtTranslations()
{
    // The window speaks Japanese, so the standard dialogs do too.
    auto *translator = new QTranslator(qApp);
    // The translator is owned by qApp; when no Japanese qtbase file is found it is deleted again,
    // so nothing is installed.
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QWidget *QtDialogs::owner() const
{
    // A dialog needs its parent's native window. Made before the window is first
    // shown, that one lacks the browser's drawing surface and Qt replaces it when
    // the window appears, so a close request sent to the first one is lost.
    return m_parent && m_parent->isVisible() ? m_parent : nullptr;
}

Dialogs::Answer QtDialogs::showMessage(const QString &text, const QString &title, Icon icon, Buttons buttons,
                                       Answer defaultAnswer)
{
    QMessageBox box(owner());
    describeBox(box, text, title, icon);
    if (buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(defaultAnswer == Answer::Cancel ? QMessageBox::Cancel : QMessageBox::Ok);
    // Escape means Cancel only when there is a Cancel button; with OK alone, Escape counts as OK.
    box.setEscapeButton(buttons == Buttons::OkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

Dialogs::Answer QtDialogs::showQuestion(const QString &text, const QString &title, Icon icon, Answer defaultAnswer,
                                        const QString &tickText, bool &ticked)
{
    QMessageBox box(owner());
    describeBox(box, text, title, icon);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(defaultAnswer == Answer::Cancel ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    auto *tick = new QCheckBox(tickText, &box);
    box.setCheckBox(tick);
    // ticked is written whatever the answer, so the caller gets the tick's state even after
    // Cancel.
    const Answer answer = box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
    ticked = tick->isChecked();
    return answer;
}

Dialogs::Answer QtDialogs::showChoice(const QString &text, const QString &title, Icon icon, const QString &okText,
                                      const QString &cancelText, Answer defaultAnswer)
{
    QMessageBox box(owner());
    describeBox(box, text, title, icon);
    QPushButton *ok = box.addButton(okText, QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdChoiceOk"));
    QPushButton *cancel = box.addButton(cancelText, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdChoiceCancel"));
    box.setDefaultButton(defaultAnswer == Answer::Cancel ? cancel : ok);
    box.setEscapeButton(cancel);
    // With custom buttons exec() returns no standard button, so the answer comes from
    // clickedButton(); Escape clicks cancel, and anything but ok counts as Cancel.
    box.exec();
    return box.clickedButton() == ok ? Answer::Ok : Answer::Cancel;
}

std::optional<QString> QtDialogs::openFile(const QString &filter)
{
    std::optional<QString> file = FileDialogs::openFile(owner(), {}, m_lastFile, qtFilter(filter));
    // m_lastFile changes only when a file is chosen, so a cancelled dialog keeps offering the
    // previous name.
    if (file) {
        m_lastFile = *file;
    }
    return file;
}

std::optional<QString> QtDialogs::saveFile(const QString &filter)
{
    std::optional<QString> file
        = FileDialogs::saveFile(owner(), {}, m_lastFile, qtFilter(filter), QStringLiteral("inia"));
    if (file) {
        m_lastFile = *file;
    }
    return file;
}

std::optional<quint32> QtDialogs::pickColor()
{
    const QColor color = QColorDialog::getColor(Qt::white, owner());
    if (!color.isValid()) {
        return std::nullopt;
    }
    // The dialog starts at white and gives an invalid colour on cancel. Red goes into the lowest
    // byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return quint32(color.red()) + 256u * quint32(color.green()) + 65536u * quint32(color.blue());
}

std::optional<QString> QtDialogs::askPassword(const QString &text, const QString &title)
{
    bool accepted = false;
    const QString password
        = QInputDialog::getText(owner(), title, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                                QLineEdit::Password, {}, &accepted);
    // An accepted empty password comes back as an empty string, unlike the nullopt of a cancel.
    if (!accepted) {
        return std::nullopt;
    }
    return password;
}

std::optional<QString> QtDialogs::askText(const QString &text, const QString &title, const QString &initial)
{
    bool accepted = false;
    const QString answer
        = QInputDialog::getText(owner(), title, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                                QLineEdit::Normal, initial, &accepted);
    if (!accepted) {
        return std::nullopt;
    }
    return answer;
}

std::optional<int> QtDialogs::chooseItem(const QString &text, const QString &title, const QStringList &items,
                                         int current)
{
    bool accepted = false;
    const QString chosen
        = QInputDialog::getItem(owner(), title, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                                items, current, false, &accepted);
    // The list cannot be edited; a cancel or a text outside the list gives nullopt, and with
    // repeated items the first index of the chosen text is returned.
    if (!accepted || !items.contains(chosen)) {
        return std::nullopt;
    }
    return int(items.indexOf(chosen));
}

std::optional<ServerOptions> QtDialogs::editServerOptions(const ServerOptions &current)
{
    // The server dialogs take m_parent directly, not owner(), so they have a parent even before
    // the window is shown.
    ServerOptionsDialog dialog(m_parent);
    dialog.setOptions(current);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.options();
}

bool QtDialogs::showServerCounts(const ServerCountsView &view)
{
    ServerCountsDialog dialog(view, m_parent);
    // True only when the dialog is accepted and also reports it was taken.
    return dialog.exec() == QDialog::Accepted && dialog.taken();
}

void QtDialogs::beep()
{
    QApplication::beep();
}

void QtDialogs::setClipboardText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard the call does nothing.
    if (!clipboard) {
        return;
    }
    clipboard->clear();
    clipboard->setText(text);
}
