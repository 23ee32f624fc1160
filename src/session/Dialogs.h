#pragma once

#include "CounterTypes.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The counts read from the server, as the dialog of page ２ shows them.
struct ServerCountsView
{
    QString folder; // the folder vel_cgi lies in, as the server shows it
    qint64 total = 0;
    std::array<qint64, 7> days {}; // the file's counter day first; 0 where unreadable
    // The figures as shown: the number, or words for one that cannot be read.
    QString totalText;
    std::array<QString, 7> dayTexts {};
    QStringList dayNames; // one per day
    QString note; // which day the figures are of, in words
    // Why the figures cannot be taken as starting values; empty when they can.
    QString problem;
};

// Every message box, file and colour dialog, the options dialog, the beep and
// the clipboard go through this interface: the window owns the Qt
// implementation, tests pass a scripted one.
class Dialogs
{
public:
    enum class Icon { None, Exclamation, Information };
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~Dialogs() = default;

    // A message box given no title shows the application's title. Enter
    // gives defaultAnswer (a question whose safe answer is to stop has Cancel);
    // a box with only OK always answers Ok.
    Answer message(const QString &text, const QString &title = {}, Icon icon = Icon::None,
                   Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Ok);

    // An OK/Cancel question with a tick box under its text (tickText beside
    // it, unticked at first); ticked receives its state when the box closes.
    Answer question(const QString &text, const QString &title, Icon icon, Answer defaultAnswer, const QString &tickText,
                    bool &ticked);

    // A question whose two buttons say what they do: okText answers Ok,
    // cancelText Cancel, and so do Escape and closing the box.
    Answer choice(const QString &text, const QString &title, Icon icon, const QString &okText,
                  const QString &cancelText, Answer defaultAnswer);

    // The chosen file; filter is in the "description|pattern" form. Empty
    // when cancelled.
    virtual std::optional<QString> openFile(const QString &filter) = 0;
    virtual std::optional<QString> saveFile(const QString &filter) = 0;
    // A colour value (red in the lowest byte); empty when cancelled.
    virtual std::optional<quint32> pickColor() = 0;
    // A password for this connection, typed into a masked field; empty when
    // cancelled.
    virtual std::optional<QString> askPassword(const QString &text, const QString &title) = 0;
    // A line of text, the field filled with initial; empty when cancelled.
    virtual std::optional<QString> askText(const QString &text, const QString &title, const QString &initial) = 0;
    // One of items, the one at current chosen first; its index, or empty
    // when cancelled.
    virtual std::optional<int> chooseItem(const QString &text, const QString &title, const QStringList &items,
                                          int current)
        = 0;
    // The 詳細設定 dialog; empty when cancelled.
    virtual std::optional<ServerOptions> editServerOptions(const ServerOptions &current) = 0;
    // The counts read from the server with their chart; true when the user
    // chose 「この数値を初期値にする」.
    virtual bool showServerCounts(const ServerCountsView &view) = 0;
    virtual void beep() = 0;
    virtual void setClipboardText(const QString &text) = 0;

    static QString applicationTitle() { return QStringLiteral("VelCounter"); }

protected:
    virtual Answer showMessage(const QString &text, const QString &title, Icon icon, Buttons buttons,
                               Answer defaultAnswer)
        = 0;
    virtual Answer showQuestion(const QString &text, const QString &title, Icon icon, Answer defaultAnswer,
                                const QString &tickText, bool &ticked)
        = 0;
    virtual Answer showChoice(const QString &text, const QString &title, Icon icon, const QString &okText,
                              const QString &cancelText, Answer defaultAnswer)
        = 0;
};
