#pragma once

#include "Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

// Dialogs for tests: records every message and answers from queues.
class ScriptedDialogs final : public Dialogs
{
public:
    struct Message
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
        Answer defaultAnswer;
        QString tickText; // a question's tick box; empty for a plain box
        QStringList buttonTexts; // a choice's buttons, Ok's first; empty for OK and キャンセル
    };

    QList<Message> messages;
    std::deque<Answer> answers; // for OK/Cancel boxes; the box's default when empty
    std::deque<bool> ticks; // for the tick boxes of questions; unticked when empty
    std::deque<std::optional<QString>> files; // for the file dialogs; cancelled when empty
    std::deque<std::optional<quint32>> colors; // for the colour dialog; cancelled when empty
    std::deque<std::optional<ServerOptions>> serverOptions; // for 詳細設定; cancelled when empty
    QList<ServerOptions> serverOptionsShown; // what the dialog opened with
    // When set, 詳細設定 is this (the real dialog, say) in place of the queue.
    std::function<std::optional<ServerOptions>(const ServerOptions &)> optionsDialog;
    std::deque<std::optional<QString>> passwords; // for the password question; cancelled when empty
    std::deque<std::optional<QString>> textAnswers; // for text questions; cancelled when empty
    QStringList textQuestions; // the text of each text question, then its initial value
    std::deque<std::optional<int>> choices; // for lists to choose from; cancelled when empty
    QList<QStringList> choicesShown; // the items of each list
    QStringList passwordQuestions; // the text of each password question
    QList<ServerCountsView> serverCountsShown;
    std::deque<bool> serverCountsTaken; // 「この数値を初期値にする」 or not; not when empty
    QStringList fileFilters;
    int beeps = 0;
    QString clipboard;
    int clipboardWrites = 0;
    // Called as each message box opens, before it is answered.
    std::function<void(const Message &)> onMessage;

    std::optional<QString> openFile(const QString &filter) override { return nextFile(filter); }
    std::optional<QString> saveFile(const QString &filter) override { return nextFile(filter); }
    std::optional<quint32> pickColor() override { return takeNext(colors); }
    std::optional<ServerOptions> editServerOptions(const ServerOptions &current) override
    {
        serverOptionsShown << current;
        return optionsDialog ? optionsDialog(current) : takeNext(serverOptions);
    }
    std::optional<QString> askPassword(const QString &text, const QString &) override
    {
        passwordQuestions << text;
        return takeNext(passwords);
    }
    std::optional<QString> askText(const QString &text, const QString &, const QString &initial) override
    {
        textQuestions << text << initial;
        return takeNext(textAnswers);
    }
    std::optional<int> chooseItem(const QString &, const QString &, const QStringList &items, int) override
    {
        choicesShown << items;
        return takeNext(choices);
    }
    bool showServerCounts(const ServerCountsView &view) override
    {
        serverCountsShown << view;
        if (serverCountsTaken.empty()) {
            return false;
        }
        const bool taken = serverCountsTaken.front();
        serverCountsTaken.pop_front();
        return taken;
    }
    void beep() override { ++beeps; }
    void setClipboardText(const QString &text) override
    {
        clipboard = text;
        ++clipboardWrites;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Message &m : messages) {
            out << m.text;
        }
        return out;
    }

protected:
    Answer showMessage(const QString &text, const QString &title, Icon icon, Buttons buttons,
                       Answer defaultAnswer) override
    {
        messages.append({ text, title, icon, buttons, defaultAnswer, {}, {} });
        if (onMessage) {
            onMessage(messages.constLast());
        }
        if (buttons == Buttons::Ok) {
            return Answer::Ok;
        }
        if (answers.empty()) {
            return defaultAnswer;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    Answer showQuestion(const QString &text, const QString &title, Icon icon, Answer defaultAnswer,
                        const QString &tickText, bool &ticked) override
    {
        messages.append({ text, title, icon, Buttons::OkCancel, defaultAnswer, tickText, {} });
        if (onMessage) {
            onMessage(messages.constLast());
        }
        if (!ticks.empty()) {
            ticked = ticks.front();
            ticks.pop_front();
        }
        return nextAnswer(defaultAnswer);
    }

    Answer showChoice(const QString &text, const QString &title, Icon icon, const QString &okText,
                      const QString &cancelText, Answer defaultAnswer) override
    {
        messages.append({ text, title, icon, Buttons::OkCancel, defaultAnswer, {}, { okText, cancelText } });
        if (onMessage) {
            onMessage(messages.constLast());
        }
        return nextAnswer(defaultAnswer);
    }

private:
    Answer nextAnswer(Answer defaultAnswer)
    {
        if (answers.empty()) {
            return defaultAnswer;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> nextFile(const QString &filter)
    {
        fileFilters << filter;
        return takeNext(files);
    }
    // The next scripted choice; cancelled when none is left.
    template<typename T> static std::optional<T> takeNext(std::deque<std::optional<T>> &queue)
    {
        if (queue.empty()) {
            return std::nullopt;
        }
        const std::optional<T> next = queue.front();
        queue.pop_front();
        // Const: GCC 12 warns that a movable optional here may be read uninitialized.
        return next; // NOLINT(performance-no-automatic-move)
    }
};
