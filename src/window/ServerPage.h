#pragma once

#include "AppPaths.h"
#include "CounterReadback.h"
#include "CounterTypes.h"
#include "Installer.h"
#include "PasswordKeyring.h"

#include <QGroupBox>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class Dialogs;
struct CounterSettings;
class FtpConnector;
class FtpWorker;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class RemoteListModel;
class WorkerHost;
struct FolderListing;
struct FtpTrustFiles;
struct PeerIdentity;
enum class FtpProtection;

// The values of the other pages that an installation uses; it hears the
// run's events too.
class CounterSource : public InstallObserver
{
public:
    // Everything but the remote side and the local folders.
    virtual InstallRequest installRequest() const = 0;
};

// The server page (MainWindow::Page::Server): the FTP login and its options,
// the remote folder browser, the install button and the check of the page.
// The FTP session lives on a worker thread (FtpWorker, run by a WorkerHost);
// the page posts each piece of work there and shows its result when it comes
// back, so the window keeps answering. One piece of work runs at a time;
// 中止 stops it.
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
    void closeConnection();
    // サーバーから読み込む: connects first when not connected, then reads
    // vel_cgi/velcnt/cnt.txt of the folder the counter was last installed
    // in on this host (else the current folder); done hears the result
    // (Failed with no message when the connection was not made).
    void readServerCounts(std::function<void(const CounterReadback::Result &)> done);

    bool isConnected() const { return m_connected; }
    // FTP or page-check work is under way.
    bool isBusy() const;
    // 中止: the work under way ends within a second.
    void cancelWork();
    // Stops the work under way and waits, at most two seconds, until it has
    // ended; nothing it says meanwhile is shown.
    void stopWorkForClose();

    const ServerOptions &serverOptions() const { return m_options; }
    void setServerOptions(const ServerOptions &options) { m_options = options; }
    // The page's part of the settings record: the login as typed and the options.
    void fillSettings(CounterSettings &settings) const;
    void applySettings(const CounterSettings &settings);

    PasswordKeyring &keyring() { return *m_keyring; }
    // The name the keyring keeps the password of the login on the page under.
    QString keyringKey() const;
    // A keyring call with the page's progress line and 中止, the page busy
    // until it answers; call starts it with the answer to give.
    using KeyringCall = std::function<PasswordKeyring::Ticket(PasswordKeyring::Done)>;
    void keyringWork(const QString &what, const KeyringCall &call, const PasswordKeyring::Done &done);
    // How long the keyring may take when the user may have to unlock it.
    static constexpr int kKeyringWaitMs = 60000;
    // 詳細設定: the options dialog.
    void editServerOptions();
    // 動作確認: fetches the installed page from the site address and says
    // what it shows.
    void checkInstalledPage();

    QList<RemoteRow> listedRows() const;

    QLineEdit *connectField(ConnectField field) const { return m_connect.at(fieldIndex(field)); }
    QLineEdit *currentDirField() const { return m_currentDir; }
    QTableView *dirList() const { return m_dirList; }
    RemoteListModel *dirModel() const { return m_model; }
    QPushButton *connectButton() const { return m_connectButton; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *installButton() const { return m_install; }
    QPushButton *optionsButton() const { return m_optionsButton; }
    QPushButton *checkButton() const { return m_checkButton; }
    QLabel *checkResultLabel() const { return m_checkResult; }
    QLabel *securityLabel() const { return m_security; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Back to the state before any connection: no security line, the folder
    // text, and an emptied grid that keeps its numbers of rows and columns.
    void showDisconnected();

    static QString notConnectedText() { return QStringLiteral("サーバーに接続していません。"); }
    // Where the certificates and host keys the user trusted are kept: beside data.ini.
    FtpTrustFiles trustFiles() const;

Q_SIGNALS:
    void busyChanged(bool busy);
    // 詳細設定 changed where the password is kept.
    void passwordStoreChanged(PasswordStore previous);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class InstallListener;

    // Runs job on the worker thread, then done with its result on this one.
    template<typename Result>
    void startWork(const QString &what, std::function<Result(FtpWorker &)> job, std::function<void(Result)> done);
    // The page's controls while work is under way, and back.
    void showBusy(bool busy);
    void setGridColumns();
    static constexpr int kNameColumn = 2;
    // 接続 with these values; afterTrust: a later try, once the user
    // trusted what the server showed; clearTextAllowed: once the user said
    // yes to going on without encryption.
    void connectWith(const QString &host, const QString &user, const QString &password, bool afterTrust,
                     bool clearTextAllowed = false);
    // 接続 without a password: from the keyring, or asked for this connection.
    void connectWithKeyring(const QString &host, const QString &user);
    void askPasswordAndConnect(const QString &host, const QString &user, const QString &why, bool keepInField);
    // Asks whether to trust what the server showed, and remembers it when
    // so; Given when the connection is to be tried again.
    enum class Trust { Given, Declined, NotRecorded };
    Trust trustPeer(const PeerIdentity &peer);
    // Asks whether to go on without encryption (remembering the tick for
    // the server); true when the connection is to be tried again so.
    bool allowClearText(const ClearTextRisk &risk);
    // After キャンセル in a question: no connection, by the user's choice.
    void showDeclined();
    void showProtection(bool connected, FtpProtection protection);
    // Into name (or ".."), then its listing; refused tells a change the server refused.
    void changeFolder(const QByteArray &name, const QString &progress, const std::function<void()> &refused);
    void showProgress(const QString &text, int value, int maximum);
    void showListing(const FolderListing &folder);
    void showCancelled(const QString &what);
    void finishInstall(const InstallResult &result);
    // The confirmation, with what the server's counter file holds when it
    // is to be replaced, then the installation.
    void confirmAndInstall(InstallRequest request, const QString &serverNote);

    // The installer's warning about the mail address; a result that comes
    // while it is open waits until it is answered.
    void tellAddressRefused();

    // 動作確認; after an install, its report is told in the same box.
    void runPageCheck(const std::optional<Installer::Report> &installReport);

    Dialogs &m_dialogs;
    CounterSource &m_source;
    AppPaths m_paths;
    std::unique_ptr<WorkerHost> m_host; // the FTP worker and its thread
    bool m_addressBoxOpen = false;
    std::function<void()> m_afterAddressBox;
    bool m_connected = false;
    bool m_listed = false; // the grid shows a listing that succeeded
    std::unique_ptr<PasswordKeyring> m_keyring;
    PasswordKeyring::Ticket m_keyringTicket = 0; // the keyring call the page waits for
    ServerOptions m_options;
    QString m_connectedHost; // the host field of the session, as typed
    // Work waiting for a connection under way; told whether it was made.
    std::function<void(bool connected)> m_afterConnect;

    std::array<QLineEdit *, kConnectFieldCount> m_connect {};
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_optionsButton = nullptr;
    QPushButton *m_checkButton = nullptr;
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
    QList<QWidget *> m_guidesUnderProgress; // hidden while the progress shows in their place
};
