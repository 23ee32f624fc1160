#pragma once

#include "Dialogs.h"

class QWidget;

// The dialogs of the real window.
class QtDialogs final : public Dialogs
{
public:
    void setParent(QWidget *parent) { m_parent = parent; }
    // Qt's own Japanese texts for the standard dialogs and their buttons,
    // whatever the desktop's language; false when they are not installed.
    static bool loadQtTranslations();

    std::optional<QString> openFile(const QString &filter) override;
    std::optional<QString> saveFile(const QString &filter) override;
    std::optional<quint32> pickColor() override;
    std::optional<QString> askPassword(const QString &text, const QString &title) override;
    std::optional<QString> askText(const QString &text, const QString &title, const QString &initial) override;
    std::optional<int> chooseItem(const QString &text, const QString &title, const QStringList &items,
                                  int current) override;
    std::optional<ServerOptions> editServerOptions(const ServerOptions &current) override;
    bool showServerCounts(const ServerCountsView &view) override;
    void beep() override;
    void setClipboardText(const QString &text) override;

protected:
    Answer showMessage(const QString &text, const QString &title, Icon icon, Buttons buttons,
                       Answer defaultAnswer) override;
    Answer showQuestion(const QString &text, const QString &title, Icon icon, Answer defaultAnswer,
                        const QString &tickText, bool &ticked) override;
    Answer showChoice(const QString &text, const QString &title, Icon icon, const QString &okText,
                      const QString &cancelText, Answer defaultAnswer) override;

private:
    // The window, once it is on screen; nobody before that.
    QWidget *owner() const;

    QWidget *m_parent = nullptr;
    QString m_lastFile; // the file dialog offers the name chosen last
};
