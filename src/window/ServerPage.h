#pragma once

#include "CounterTypes.h"

#include <QGroupBox>
#include <QPointer>
#include <array>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class RemoteListModel;
class ServerSession;
class SettingsDocument;

// The server page (MainWindow::Page::Server), a view of the server session:
// the login fields bound to the settings record, the remote folder browser,
// the install and check buttons, and the progress and 中止 while the
// session works.
class ServerPage final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerPage)

public:
    ServerPage(ServerSession &session, SettingsDocument &document, QWidget *parent = nullptr);
    ~ServerPage() override;

    QLineEdit *connectField(ConnectField field) const { return m_connect.at(fieldIndex(field)); }
    QPushButton *installButton() const { return m_install; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The page's controls while work is under way, and back once no more
    // work follows (settle).
    void showBusy(bool busy);
    void settle();
    void showProgress();
    void showSecurity();
    void showListing();
    void showCheckLine();
    void setGridColumns();
    void enterCurrentFolder();

    ServerSession &m_session;
    SettingsDocument &m_document;

    std::array<QLineEdit *, kConnectFieldCount> m_connect {};
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_optionsButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_placeButton = nullptr;
    QPushButton *m_moreButton = nullptr;
    QAction *m_undoAction = nullptr;
    QLabel *m_checkResult = nullptr;
    QLabel *m_security = nullptr; // whether the connection is encrypted
    QPushButton *m_install = nullptr;
    QPushButton *m_up = nullptr;
    QLineEdit *m_currentDir = nullptr;
    QTableView *m_dirList = nullptr;
    RemoteListModel *m_model = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancel = nullptr;
    QPointer<QWidget> m_focusBeforeWork; // where the focus goes back when the work has ended
    QPointer<QWidget> m_focusAfterWork; // or there: a new listing's grid
    bool m_settling = false; // the work has ended; the page settles unless more follows
    QList<QWidget *> m_guidesUnderProgress; // hidden while the progress shows in their place
};
