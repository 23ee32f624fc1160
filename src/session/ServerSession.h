#pragma once

#include "AppPaths.h"
#include "CounterReadback.h"
#include "CounterTypes.h"
#include "FtpSession.h"
#include "Installer.h"
#include "PagePlacer.h"
#include "PasswordKeyring.h"
#include "PlacedPages.h"
#include "RemoteListing.h"
#include "WorkerHost.h"

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class Dialogs;
class FtpConnector;
class SettingsDocument;
struct ConnectOutcome;
struct FolderListing;

// The server side of the program without a widget: the connection and its
// questions, the password and where it is kept, walking the server's
// folders, the installation, the check of the page, and reading the counts
// back. It reads the settings record, speaks to the user through Dialogs
// and tells a view what to show through its signals; the FTP work runs on a
// worker thread (WorkerHost), one piece at a time, and cancelWork stops it.
class ServerSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerSession)

public:
    // keyring: where the Secret Service is reached; the real one when empty.
    ServerSession(Dialogs &dialogs, SettingsDocument &document, FtpConnector &ftp, const AppPaths &paths,
                  std::unique_ptr<PasswordKeyring> keyring = {}, QObject *parent = nullptr);
    ~ServerSession() override;

    // At start-up, once the settings are loaded: a first start (no data.ini)
    // chooses where the password is kept; otherwise a password kept in the
    // keyring is read into the record.
    void startUp(bool firstStart);
    // The logo picture, uploaded as imglogo.jpg.
    void setLogo(const QImage &logo) { m_logo = logo; }

    // 接続: the login of the record; the password from the record, the
    // keyring or a question, as the record says where it is kept.
    void connectToServer();
    // Into the folder of the listed row (rows()); a file row does nothing.
    void enterFolderAt(int row);
    void goUp();
    // サーバー用データを作成する: confirms, then installs in the folder shown,
    // and checks the installed page when the site address is known.
    void install();
    // 動作確認.
    void checkInstalledPage();
    // サーバーから読み込む on page ２: connects first when not connected, reads
    // the counter file and offers its figures as the starting values; while
    // it reads, the same call stops it.
    void readServerCounts();
    // 詳細設定: the options dialog; a new place for the password takes it there.
    void editServerOptions();
    // ページにカウンタを貼る: a static page of the counter's folder or below,
    // chosen by the user, shown as it will change, written (the original
    // kept in the backup folder) and proved over HTTP to show the counter.
    void placeTag();
    // 元に戻す: a page the program put the tag in gets its original back.
    void undoTag();
    // サーバーから削除: after a confirmation, the counts saved locally, the
    // tags taken out of the pages the program put them in, then the counter's
    // files and folders removed.
    void removeCounter();
    // The pages of the counter's folder that 元に戻す can put back.
    QList<PlacedPage> undoablePages() const;

    // 中止: the work under way ends within a second.
    void cancelWork();
    // Stops the work under way and waits, at most two seconds, until it has
    // ended; nothing it says meanwhile is shown.
    void stopWorkForClose();
    // Logs out once the work under way has ended.
    void closeConnection();
    // After a settings file was loaded: no connection, an emptied grid.
    void disconnect();
    // Closing: every setting is saved to data.ini first, whatever the keyring
    // does; then a password kept in the keyring goes there. Asking: the
    // user's close, which may wait for the keyring (a minute at most, with
    // 中止) and asks before it closes without the password. Quietly: a
    // signal or the end of the desktop session, which waits a few seconds at
    // most and asks nothing. A password that could not be kept is told at
    // the next start.
    enum class CloseMode { Asking, Quietly };
    enum class Closing { Now, WaitForKeyring, Refused };
    Closing close(CloseMode mode);
    // The keyring is being written for a close; closeReady comes once it has
    // answered (a second close meanwhile changes nothing).
    bool isWaitingToClose() const { return m_closeWait != 0; }

    bool isConnected() const { return m_connected; }
    // FTP, keyring or page-check work is under way.
    bool isBusy() const;
    bool isCancelling() const { return m_cancelling; }
    bool isReadingCounts() const { return m_readingCounts; }
    // A first start still waits to hear whether the keyring answers.
    bool isChoosingPasswordStore() const { return m_storeUndecided; }

    // What the view shows.
    const QList<RemoteRow> &rows() const { return m_rows; }
    const QString &directoryText() const { return m_directoryText; }
    struct Line
    {
        QString text;
        bool warning = false; // red; green or plain otherwise
    };
    // Whether the connection is encrypted; empty when not connected.
    Line securityLine() const;
    // The check's short result beside 動作確認 while its message is open.
    const Line &checkLine() const { return m_checkLine; }
    struct Progress
    {
        QString text;
        int value = 0;
        int maximum = 0; // 0: of unknown length
    };
    const Progress &progress() const { return m_progress; }

    // The server of the login in the record, as every store names it; empty
    // when the host field cannot be read.
    std::optional<FtpEndpoint> endpoint() const;
    // The name the keyring keeps the password of the record's login under.
    QString keyringKey() const;
    // Where the certificates and host keys the user trusted are kept: beside data.ini.
    FtpTrustFiles trustFiles() const;

    // How long the keyring may take when the user may have to unlock it.
    static constexpr int kKeyringWaitMs = 60000;
    // How long a quiet close (a signal, the end of the session) waits for it.
    static constexpr int kQuietKeyringWaitMs = 3000;
    // How long the first start's check of the keyring may take, each step.
    static constexpr int kProbeStepMs = 5000;
    static QString notConnectedText() { return QStringLiteral("サーバーに接続していません。"); }

Q_SIGNALS:
    void busyChanged(bool busy);
    void progressChanged();
    void cancelling();
    void connectionChanged();
    // New rows in the grid.
    void listingChanged();
    // A listing has been shown with every message it gave: the grid takes the focus.
    void listingShown();
    // The grid keeps its rows and columns with every cell emptied.
    void listingBlanked();
    void directoryChanged();
    void checkLineChanged();
    void readingCountsChanged(bool reading);
    // The colours an installation builds the page with; the swatches show them.
    void colorsUsed(const ColorSet &colors);
    // The keyring answered for the close under way: close again.
    void closeReady();
    // A page got or lost the counter's tag (or the counter went).
    void placedPagesChanged();
    // A close waits for the keyring, or no longer does.
    void closeWaitChanged(bool waiting);

private:
    class InstallListener;

    // Runs job on the worker thread, then done with its result on this one.
    template<typename Result>
    void startWork(const QString &what, std::function<Result(FtpWorker &)> job, std::function<void(Result)> done);
    // A keyring call with the progress line and 中止, busy until it answers;
    // call starts it with the answer to give.
    using KeyringCall = std::function<PasswordKeyring::Ticket(PasswordKeyring::Done)>;
    void keyringWork(const QString &what, const KeyringCall &call, const PasswordKeyring::Done &done);
    void setProgress(const QString &text, int value, int maximum);
    void setBusy(bool busy);

    // 接続 with these values; afterTrust: a later try, once the user
    // trusted what the server showed.
    void connectWith(const FtpEndpoint &endpoint, const QString &user, const QString &password, bool afterTrust);
    // 接続 without a password: from the keyring, or asked for this connection.
    void connectWithKeyring(const FtpEndpoint &endpoint, const QString &user);
    void askPasswordAndConnect(const FtpEndpoint &endpoint, const QString &user, const QString &why, bool keepInRecord);
    void connected(const FtpEndpoint &endpoint, const QString &user, const QString &password, bool afterTrust,
                   const ConnectOutcome &outcome);
    // Asks whether to trust what the server showed, and remembers it when
    // so; Given when the connection is to be tried again.
    enum class Trust { Given, Declined, NotRecorded };
    Trust trustPeer(const PeerIdentity &peer);
    // Asks whether to go on without encryption (remembering the tick for
    // the server); true when the connection is to be tried again so.
    bool allowClearText(const ClearTextRisk &risk);
    // After キャンセル in a question: no connection, by the user's choice.
    void showDeclined();
    void showCancelled(const QString &what);
    void setRows(const QList<RemoteRow> &rows);
    // The listing into the rows and folder; its messages (a folder that
    // could not be read) shown now, or returned to be shown later.
    std::function<void()> showListing(const FolderListing &folder, bool deferMessages = false);
    // Into name (or ".."), then its listing; refused tells a change the server refused.
    void changeFolder(const QByteArray &name, const QString &progress, const std::function<void()> &refused);
    // 動作確認 of the counter installed last (or in the folder shown): at
    // its folder's address, then its cnt.txt read back to prove the address
    // reached it. After an install its report comes in the same box; after
    // runs once the box is closed.
    void runPageCheck(const std::optional<Installer::Report> &installReport, const std::function<void()> &after);
    // What the page flows work with, for the counter's folder; false, after
    // telling why, when it cannot be known or work is under way.
    bool tagSite(PagePlacer::Site &site, const QString &title);
    void previewAndPlace(const PagePlacer::Site &site, const QByteArray &pagePath);
    // The web address of a folder of the server: the site address for its
    // own folder (or any, while that is not yet known) and those below.
    QString siteAddressFor(const QString &folder) const;
    QString guessAddressFor(const QString &folder) const;
    // The folder the counter lies in: the one shown when it holds vel_cgi,
    // else where it was last installed on this server; empty when unknown.
    QString counterFolder() const;
    // The confirmation, with what the server's counter file holds when it
    // is to be replaced, then the installation.
    void confirmAndInstall(InstallRequest request, const QString &serverNote);
    void runInstall(InstallRequest request);
    // The report of a run; a counter file too large to keep whole first
    // asks whether to keep its first line only, and runs request again so.
    void finishInstall(const InstallResult &result, InstallRequest request, const std::function<void()> &after);
    InstallRequest installRequest() const;
    // The installer's warning about the mail address; a result that comes
    // while it is open waits until it is answered.
    void tellAddressRefused();
    void showServerCounts(const CounterReadback::Result &result);

    // Where the password is kept: the first start's choice, the keyring's
    // password at start-up, a move into the keyring.
    void choosePasswordStoreAtFirstStart();
    void finishStoreProbe(bool canStore);
    void readKeyringAtStart();
    void tellPasswordNotKept();
    // Notes in data.ini, for the next start, that the password was not kept.
    void notePasswordNotKept(const QString &why);
    void passwordStoreChanged(PasswordStore previous);
    void choosePasswordStore(PasswordStore store);

    Dialogs &m_dialogs;
    SettingsDocument &m_document;
    AppPaths m_paths;
    std::unique_ptr<WorkerHost> m_host; // the FTP worker and its thread
    std::unique_ptr<PasswordKeyring> m_keyring;
    PasswordKeyring::Ticket m_keyringTicket = 0; // the keyring call the progress line waits for
    QImage m_logo;

    bool m_addressBoxOpen = false;
    std::function<void()> m_afterAddressBox;
    bool m_connected = false;
    bool m_listed = false; // the rows are a listing that succeeded
    QList<RemoteRow> m_rows;
    QString m_directoryText = notConnectedText();
    FtpProtection m_protection = FtpProtection::None;
    std::optional<FtpEndpoint> m_endpoint; // of the connection
    // Work waiting for a connection under way; told whether it was made.
    std::function<void(bool connected)> m_afterConnect;
    bool m_cancelling = false;
    Progress m_progress;
    Line m_checkLine;
    bool m_readingCounts = false;

    // First start: the keyring is the default if it answers in time.
    bool m_storeUndecided = false;
    bool m_choosingStore = false; // the session itself sets the place now
    PasswordKeyring::Ticket m_storeProbe = 0;
    QString m_probeKey;
    // What the keyring is known to hold, so that closing writes only a change.
    struct KeptPassword
    {
        QString key;
        QString password;
        bool operator==(const KeptPassword &) const = default;
    };
    std::optional<KeptPassword> m_inKeyring;
    // The keyring has had its say for the close under way.
    bool m_keyringSettled = false;
    PasswordKeyring::Ticket m_closeWait = 0; // the keyring write a close waits for
};

template<typename Result>
void ServerSession::startWork(const QString &what, std::function<Result(FtpWorker &)> job,
                              std::function<void(Result)> done)
{
    m_host->start<Result>(std::move(job), [this, done = std::move(done)](Result result) {
        if (m_addressBoxOpen) {
            // The result comes after the warning the run gave.
            m_afterAddressBox = [result, done] { done(result); };
        } else {
            done(result);
        }
    });
    setProgress(what, 0, 0);
}
