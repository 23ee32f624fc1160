#pragma once

#include "AppPaths.h"
#include "CounterTypes.h"
#include "Installer.h"

#include <QGroupBox>
#include <array>
#include <memory>

class Dialogs;
class FtpConnector;
class FtpInternet;
class FtpSession;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The values of the other pages that an installation uses; it hears the
// run's events too.
class CounterSource : public InstallObserver
{
public:
    // Everything but the remote side and the local folders.
    virtual InstallRequest installRequest() const = 0;
};

// Page 2: the FTP login, the remote folder browser and the install button.
// It holds the FTP handles: the root handle and the session, both empty
// while not connected.
class ServerPage final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerPage)

public:
    ServerPage(Dialogs &dialogs, FtpConnector &ftp, CounterSource &source, const AppPaths &paths,
               QWidget *parent = nullptr);
    ~ServerPage() override;

    void connectToServer();
    void listRemoteDirectory();
    void enterFolderAt(int row);
    void goUp();
    void install();
    void closeHandles();

    bool isConnected() const { return m_session != nullptr; }

    const ServerOptions &serverOptions() const { return m_options; }
    void setServerOptions(const ServerOptions &options) { m_options = options; }
    // 詳細設定: the options dialog.
    void editServerOptions();
    // 動作確認: fetches the installed page from the site address and says
    // what it shows.
    void checkInstalledPage();

    QList<RemoteRow> listedRows() const;
    void setWaitCursor(bool wait);

    QLineEdit *connectField(int n) const { return m_connect.at(n); }
    QLineEdit *currentDirField() const { return m_currentDir; }
    QTableWidget *dirList() const { return m_dirList; }
    QPushButton *connectButton() const { return m_connectButton; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *installButton() const { return m_install; }
    QPushButton *optionsButton() const { return m_optionsButton; }
    QPushButton *checkButton() const { return m_checkButton; }
    QLabel *checkResultLabel() const { return m_checkResult; }

    // Back to the state before any connection: the folder text and an
    // emptied grid that keeps its numbers of rows and columns.
    void showDisconnected();

    static QString notConnectedText() { return QStringLiteral("サーバーに接続していません。"); }

private:
    void resetGrid();
    RemoteRow rowAt(int row) const;

    Dialogs &m_dialogs;
    FtpConnector &m_ftp;
    CounterSource &m_source;
    AppPaths m_paths;
    std::unique_ptr<FtpInternet> m_internet;
    std::unique_ptr<FtpSession> m_session;
    int m_waitDepth = 0;
    bool m_listed = false; // the grid shows a listing that succeeded
    ServerOptions m_options;

    std::array<QLineEdit *, kConnectFieldCount> m_connect {};
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_optionsButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QLabel *m_checkResult = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_up = nullptr;
    QLineEdit *m_currentDir = nullptr;
    QTableWidget *m_dirList = nullptr;
};
