/*
 * Runs the server side of the window: connecting with a password taken from the field, the keyring
 * or a prompt, browsing folders, installing the counter, checking the installed page over HTTP and
 * reading the server's counts back. FTP work goes through startWork, which is given a progress
 * text, a function run against the FtpWorker and one that receives its result; keyring calls go
 * through keyringWork, which marks the host busy as well. m_afterConnect holds work waiting for a
 * connection and is called with whether one was made once an attempt settles or is given up.
 * Closing saves every setting before it may wait for the keyring.
 */
#include "ServerSession.h"

#include "Dialogs.h"
#include "FtpWorker.h"
#include "MailAddress.h"
#include "PageCheck.h"
#include "PeerTrust.h"
#include "SettingsDocument.h"
#include "SettingsStore.h"
#include "SiteAddress.h"
#include "Trim.h"
#include "TrustQuestion.h"
#include "WorkerHost.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <utility>

// Hears the installer's events on the session's thread, where the session
// still is when they come (the host's reports die with the session): the
// address warning shows once cnt.txt is sent, while velcnt.php goes up.
class ServerSession::InstallListener final : public InstallObserver
{
public:
    explicit InstallListener(ServerSession *session)
        : m_session(session)
    {
    }
    // Colours are not reported once the host is closing.
    void colorsUsed(const ColorSet &colors) override
    {
        if (!m_session->m_host->isClosing()) {
            Q_EMIT m_session->colorsUsed(colors);
        }
    }
    // tellAddressRefused checks for closing itself.
    void mailAddressRefused() override { m_session->tellAddressRefused(); }
    // The step's value in the enum is its position on the progress bar, out of
    // Installer::kStepCount.
    void stepStarted(InstallStep step, const QString &file) override
    {
        m_session->setProgress(Installer::progressText(step, file), int(step), Installer::kStepCount);
    }

private:
    ServerSession *m_session;
};

// When no keyring is given a default PasswordKeyring is made, so m_keyring is never null; the host
// learns the trust files' paths here.
ServerSession::ServerSession(Dialogs &dialogs, SettingsDocument &document, FtpConnector &ftp, const AppPaths &paths,
                             std::unique_ptr<PasswordKeyring> keyring, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_document(document)
    , m_paths(paths)
    , m_host(std::make_unique<WorkerHost>(ftp, trustFiles()))
    , m_keyring(keyring ? std::move(keyring) : std::make_unique<PasswordKeyring>())
{
    // setBusy also ends the cancelling state once the work stops.
    connect(m_host.get(), &WorkerHost::busyChanged, this, &ServerSession::setBusy);
    // A place for the password chosen by anyone but the first start's probe
    // settles the first start's question.
    connect(&m_document, &SettingsDocument::serverOptionsChanged, this, [this](const ServerOptions &previous) {
        // choosePasswordStore sets m_choosingStore around its own change, so only store changes
        // made elsewhere clear m_storeUndecided.
        if (!m_choosingStore && previous.passwordStore != m_document.serverOptions().passwordStore) {
            m_storeUndecided = false;
        }
    });
}

ServerSession::~ServerSession()
{
    // Nothing of it is shown any more.
    if (m_keyringTicket != 0) {
        // exchange zeroes the ticket as it is handed over, so no stale ticket stays behind.
        m_keyring->forget(std::exchange(m_keyringTicket, 0));
    }
    // The worker is stopped and its thread joined (within bounds) before
    // anything its results would touch goes.
    m_host.reset();
}

bool ServerSession::isBusy() const
{
    return m_host->isBusy();
}

// A finished piece of work also ends any cancelling, so the next piece starts without it.
void ServerSession::setBusy(bool busy)
{
    if (!busy) {
        m_cancelling = false;
    }
    Q_EMIT busyChanged(busy);
}

// Progress given while nothing runs is dropped.
void ServerSession::setProgress(const QString &text, int value, int maximum)
{
    if (!isBusy()) {
        return;
    }
    m_progress = { text, value, maximum };
    Q_EMIT progressChanged();
}

// A keyring call is not FTP work, so the host is marked busy by hand and the progress has 0 for
// both value and maximum. The ticket call returns lets cancelWork, stopWorkForClose and the
// destructor reach the pending call; the answer clears the ticket and the busy state before done
// runs, and done is skipped once the host is closing.
void ServerSession::keyringWork(const QString &what, const KeyringCall &call, const PasswordKeyring::Done &done)
{
    m_host->setBusy(true);
    setProgress(what, 0, 0);
    m_keyringTicket = call([this, done](const PasswordKeyring::Result &result) {
        m_keyringTicket = 0;
        m_host->setBusy(false);
        if (!m_host->isClosing()) {
            done(result);
        }
    });
}

void ServerSession::cancelWork()
{
    // While a keyring call is pending, only that call is cancelled; FTP work is not touched and no
    // cancelling signal goes out.
    if (m_keyringTicket != 0) {
        m_keyring->cancel(m_keyringTicket);
        return;
    }
    if (isBusy()) {
        m_host->cancel();
        // m_cancelling stays true until setBusy(false).
        m_cancelling = true;
        m_progress.text = QStringLiteral("中止しています…");
        Q_EMIT progressChanged();
        Q_EMIT cancelling();
    }
}

void ServerSession::stopWorkForClose()
{
    // The busy state was set by keyringWork, so it is cleared here rather than by the forgotten
    // call's answer.
    if (m_keyringTicket != 0) {
        m_keyring->forget(std::exchange(m_keyringTicket, 0));
        m_host->setBusy(false);
    }
    m_host->stopForClose();
}

// Only the state is cleared; callers send the signals they need.
void ServerSession::closeConnection()
{
    m_connected = false;
    m_endpoint.reset();
    m_host->closeSession();
}

// Also forgets the listing and shows the not-connected text, then tells each view.
void ServerSession::disconnect()
{
    closeConnection();
    m_listed = false;
    m_rows.clear();
    m_directoryText = notConnectedText();
    Q_EMIT connectionChanged();
    Q_EMIT directoryChanged();
    Q_EMIT listingBlanked();
}

void ServerSession::showCancelled(const QString &what)
{
    m_dialogs.message(what, QStringLiteral("中止しました"), Dialogs::Icon::Exclamation);
}

ServerSession::Line ServerSession::securityLine() const
{
    // An empty Line when not connected; the second field marks a warning.
    if (!m_connected) {
        return {};
    }
    switch (m_protection) {
    case FtpProtection::Tls:
        return { QStringLiteral("接続は暗号化されています（FTPS）"), false };
    case FtpProtection::Ssh:
        return { QStringLiteral("接続は暗号化されています（SFTP）"), false };
    // Only an unencrypted connection falls through to the warning.
    case FtpProtection::None:
        break;
    }
    return { QStringLiteral("注意：暗号化なし（パスワードが読まれるおそれ）"), true };
}

FtpTrustFiles ServerSession::trustFiles() const
{
    // The file names are appended directly, so appDir is expected to end with a separator.
    return { m_paths.appDir + QStringLiteral("trusted_certificates"), m_paths.appDir + QStringLiteral("known_hosts"),
             m_paths.appDir + QStringLiteral("plain_ftp_hosts"), m_paths.appDir + QStringLiteral("tls_hosts"),
             m_paths.appDir + QStringLiteral("tls13_hosts") };
}

std::optional<FtpEndpoint> ServerSession::endpoint() const
{
    // Empty when the host text cannot be parsed under the chosen security.
    return FtpEndpoint::parse(trimSpaces(m_document.connectInfo(ConnectField::Host)),
                              m_document.serverOptions().security);
}

QString ServerSession::keyringKey() const
{
    // When the host does not parse, the trimmed host text stands in for the server's key, so a key
    // is formed in every case.
    const std::optional<FtpEndpoint> server = endpoint();
    return PasswordKeyring::keyFor(trimSpaces(m_document.connectInfo(ConnectField::User)),
                                   server ? server->key() : trimSpaces(m_document.connectInfo(ConnectField::Host)));
}

void ServerSession::connectToServer()
{
    // While busy the call does nothing, and work waiting in m_afterConnect is not called either.
    if (isBusy()) {
        return;
    }
    const QString host = trimSpaces(m_document.connectInfo(ConnectField::Host));
    const QString user = trimSpaces(m_document.connectInfo(ConnectField::User));
    const QString password = trimSpaces(m_document.connectInfo(ConnectField::Password));
    const ServerOptions &options = m_document.serverOptions();
    const std::optional<FtpEndpoint> server = endpoint();
    if (!server) {
        // Said once, with what is wrong; nothing is connected or listed.
        closeConnection();
        Q_EMIT connectionChanged();
        setRows({});
        // FtpEndpoint::problem says in words what is wrong with the host as typed.
        m_dialogs.message(FtpEndpoint::problem(host), QStringLiteral("接続できません"), Dialogs::Icon::Exclamation);
        if (m_afterConnect) {
            std::exchange(m_afterConnect, {})(false);
        }
        return;
    }
    // A key file may log in without a passphrase.
    if (!password.isEmpty() || !options.keyFile.isEmpty() || options.passwordStore == PasswordStore::SettingsFile) {
        // A password in the field, a key file or the settings-file store connects at once, even
        // with an empty password; the keyring store reads the keyring first; otherwise (保存しない) the
        // user is asked.
        connectWith(*server, user, password, false);
    } else if (options.passwordStore == PasswordStore::Keyring) {
        connectWithKeyring(*server, user);
    } else {
        askPasswordAndConnect(*server, user, QStringLiteral("パスワードは保存しない設定です。"), false);
    }
}

void ServerSession::connectWithKeyring(const FtpEndpoint &server, const QString &user)
{
    // The key comes from the login as it stands when the read starts.
    const QString key = keyringKey();
    keyringWork(
        QStringLiteral("キーリングからパスワードを読んでいます…"),
        [this, key](const PasswordKeyring::Done &done) { return m_keyring->read(key, kKeyringWaitMs, done); },
        [this, server, user](const PasswordKeyring::Result &result) {
            // A found, non-empty password goes into the record and is used. Not found, or an empty
            // password, prompts with the not-in-the-keyring text, and any other failure prompts
            // with the keyring's own report; both prompts keep the typed password in the record so
            // it can reach the keyring later.
            if (result.ok() && !result.password.isEmpty()) {
                m_document.setConnectInfo(ConnectField::Password, result.password);
                connectWith(server, user, result.password, false);
            } else if (result.status == PasswordKeyring::Status::NotFound || result.ok()) {
                askPasswordAndConnect(server, user, QStringLiteral("この接続のパスワードはキーリングにありません。"),
                                      true);
            } else {
                askPasswordAndConnect(server, user, PasswordKeyring::reportFor(result), true);
            }
        });
}

void ServerSession::askPasswordAndConnect(const FtpEndpoint &server, const QString &user, const QString &why,
                                          bool keepInRecord)
{
    const QString host = trimSpaces(m_document.connectInfo(ConnectField::Host));
    // The reason first, then a line naming the host and the user.
    const QString text = why + QStringLiteral("\r\n%1 の %2 のパスワードを入力してください。").arg(host, user);
    const std::optional<QString> password = m_dialogs.askPassword(text, QStringLiteral("パスワード"));
    if (!password) {
        // No connection was tried: work that waited for one hears so.
        if (m_afterConnect) {
            std::exchange(m_afterConnect, {})(false);
        }
        return;
    }
    // Kept in the record only for the keyring, which it goes to when the
    // settings are saved; with 保存しない it serves this connection alone.
    if (keepInRecord) {
        m_document.setConnectInfo(ConnectField::Password, *password);
    }
    connectWith(server, user, trimSpaces(*password), false);
}

void ServerSession::connectWith(const FtpEndpoint &server, const QString &user, const QString &password,
                                bool afterTrust)
{
    // The key file is read now and copied into the work along with server, user and password, so
    // options changed meanwhile do not reach this attempt.
    startWork<ConnectOutcome>(
        QStringLiteral("接続中…"),
        [server, keyFile = m_document.serverOptions().keyFile, user, password](FtpWorker &worker) {
            return worker.connectTo(server, user, password, keyFile);
        },
        [this, server, user, password, afterTrust](const ConnectOutcome &outcome) {
            connected(server, user, password, afterTrust, outcome);
        });
}

void ServerSession::connected(const FtpEndpoint &server, const QString &user, const QString &password, bool afterTrust,
                              const ConnectOutcome &outcome)
{
    // Work that waited for this connection goes on once it is settled (not
    // when the connection is tried again after a question).
    struct Pending
    {
        ServerSession *session;
        std::function<void(bool)> next;
        // Runs at every return below and calls the waiting work with m_connected as this outcome
        // set it; a retry moves the work back into m_afterConnect, so it waits for the retry
        // instead.
        ~Pending()
        {
            if (next) {
                next(session->m_connected);
            }
        }
    } pending { this, std::exchange(m_afterConnect, {}) };
    // The state is recorded and shown before any question is asked.
    m_connected = outcome.connected;
    m_endpoint = outcome.connected ? std::optional<FtpEndpoint>(server) : std::nullopt;
    m_protection = outcome.protection;
    Q_EMIT connectionChanged();
    if (outcome.login.cancelled) {
        showCancelled(QStringLiteral("接続を中止しました。サーバーには接続していません。"));
        return;
    }
    // An unknown certificate or host key is asked about once, and afterTrust keeps the retry from
    // asking again; if trust could not be recorded, the attempt's failure is reported below.
    if (!outcome.connected && outcome.login.unverifiedPeer && !afterTrust) {
        const Trust trust = trustPeer(*outcome.login.unverifiedPeer);
        if (trust == Trust::Given) {
            m_afterConnect = std::exchange(pending.next, {});
            connectWith(server, user, password, true);
            return;
        }
        if (trust == Trust::Declined) {
            showDeclined();
            return;
        }
    }
    // The retry carries clearTextAllowed, so the same question is not asked twice.
    if (!outcome.connected && outcome.login.clearTextRisk && !server.clearTextAllowed) {
        if (allowClearText(*outcome.login.clearTextRisk)) {
            m_afterConnect = std::exchange(pending.next, {});
            FtpEndpoint allowed = server;
            allowed.clearTextAllowed = true;
            connectWith(allowed, user, password, afterTrust);
            return;
        }
        showDeclined();
        return;
    }
    if (!outcome.connected && !outcome.login.message.isEmpty()) {
        // The cause in words, then the server's own reply where it gave one.
        QString text = outcome.login.message;
        // The reply is added only when the message does not already contain its trimmed text.
        if (!outcome.login.reply.isEmpty() && !text.contains(outcome.login.replyText().trimmed())) {
            text += QStringLiteral("\r\nサーバーの応答：") + outcome.login.replyText();
        }
        m_dialogs.message(text, QStringLiteral("接続できません"), Dialogs::Icon::Exclamation);
    }
    // The listing is shown whatever the outcome, and its boxes follow any shown above.
    showListing(outcome.folder);
}

ServerSession::Trust ServerSession::trustPeer(const PeerIdentity &peer)
{
    const TrustQuestion::Question question = TrustQuestion::forPeer(peer);
    // A warning question defaults to Cancel, so Enter declines.
    const Dialogs::Answer answer = m_dialogs.message(
        question.text, question.title, question.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::None,
        Dialogs::Buttons::OkCancel, question.warning ? Dialogs::Answer::Cancel : Dialogs::Answer::Ok);
    if (answer != Dialogs::Answer::Ok) {
        return Trust::Declined;
    }
    // The trust files live in appDir, which may not exist yet.
    QDir().mkpath(m_paths.appDir);
    const FtpResult remembered = PeerTrust::remember(trustFiles(), peer);
    if (!remembered.ok) {
        m_dialogs.message(remembered.message, QStringLiteral("記録できません"), Dialogs::Icon::Exclamation);
        // Not recorded means no retry: the failed connection is reported as it stands.
        return Trust::NotRecorded;
    }
    return Trust::Given;
}

bool ServerSession::allowClearText(const ClearTextRisk &risk)
{
    const TrustQuestion::Question question = TrustQuestion::forClearText(risk);
    // Without a keep box this is a plain OK/Cancel box whose Enter is Cancel.
    if (question.keepBox.isEmpty()) {
        return m_dialogs.message(question.text, question.title, Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel,
                                 Dialogs::Answer::Cancel)
            == Dialogs::Answer::Ok;
    }
    bool ticked = false;
    const Dialogs::Answer answer = m_dialogs.question(question.text, question.title, Dialogs::Icon::Exclamation,
                                                      Dialogs::Answer::Cancel, question.keepBox, ticked);
    if (answer != Dialogs::Answer::Ok) {
        return false;
    }
    // The tick adds the host key to plain_ftp_hosts; a failure to record it is shown but still
    // allows this connection.
    if (ticked) {
        QDir().mkpath(m_paths.appDir);
        const FtpResult remembered = PeerTrust::addHost(trustFiles().plainFtpHosts, risk.hostKey);
        if (!remembered.ok) {
            m_dialogs.message(remembered.message, QStringLiteral("記録できません"), Dialogs::Icon::Exclamation);
        }
    }
    return true;
}

void ServerSession::showDeclined()
{
    // Leaves the same state as a failed connection, with the grid emptied.
    m_connected = false;
    m_endpoint.reset();
    setRows({});
    m_dialogs.message(QStringLiteral("キャンセルを選んだため、サーバーには接続していません。"),
                      QStringLiteral("接続しませんでした"), Dialogs::Icon::Information);
}

void ServerSession::setRows(const QList<RemoteRow> &rows)
{
    m_rows = rows;
    Q_EMIT listingChanged();
}

std::function<void()> ServerSession::showListing(const FolderListing &folder, bool deferMessages)
{
    // When deferred, the boxes come back as a function for the caller to run, so an install report
    // can come before them; otherwise they run now and an empty function is returned.
    std::function<void()> messages;
    if (folder.listing.cancelled) {
        // A cancelled listing leaves the session unlisted with an empty grid.
        m_listed = false;
        setRows({});
        messages = [this] { showCancelled(QStringLiteral("フォルダの一覧の読み込みを中止しました。表示は空です。")); };
    } else {
        // m_listed records whether the rows are a real listing; runInstall passes them on only
        // then.
        m_listed = folder.listing.ok;
        if (m_connected) {
            // The security line follows what the session really used, also
            // when it connected anew on its own.
            m_protection = folder.protection;
            Q_EMIT connectionChanged();
        }
        setRows(folder.rows);
        // The directory text changes only when connected and the listing gave a directory;
        // otherwise the box below says something is off.
        const bool directory = folder.haveDirectory && m_connected;
        if (directory) {
            m_directoryText = folder.directory;
            Q_EMIT directoryChanged();
        }
        // An empty grid must not pass for an empty folder.
        QString unread;
        // Only said when connected, so a failed connection does not add this box to its own.
        if (m_connected && !folder.listing.ok) {
            unread = QStringLiteral("フォルダの一覧を読めませんでした。表示は空ですが、フォルダが空とは限りません。");
            if (!folder.listing.message.isEmpty()) {
                unread += QStringLiteral("\r\n") + folder.listing.message;
            }
            if (!folder.listing.reply.isEmpty()) {
                unread += QStringLiteral("\r\nサーバーの応答：") + folder.listing.replyText();
            }
        }
        messages = [this, directory, unread] {
            if (!directory) {
                m_dialogs.message(QStringLiteral("ん？何か変？？"));
            }
            if (!unread.isEmpty()) {
                m_dialogs.message(unread, QStringLiteral("一覧を読めません"), Dialogs::Icon::Exclamation);
            }
            // listingShown follows only a listing that was not cancelled, and only after its boxes
            // are closed.
            Q_EMIT listingShown();
        };
    }
    if (deferMessages) {
        return messages;
    }
    messages();
    return {};
}

namespace {

// A change of folder and, when it succeeded, the new folder's listing.
struct FolderChange
{
    FtpResult change;
    FolderListing folder;
};

// The listing is read only after a successful change; otherwise folder stays default.
FolderChange changeAndList(FtpWorker &worker, const QByteArray &name)
{
    FolderChange result { worker.changeDirectory(name), {} };
    if (result.change.ok) {
        result.folder = worker.list();
    }
    return result;
}

} // namespace

void ServerSession::changeFolder(const QByteArray &name, const QString &progress, const std::function<void()> &refused)
{
    // Without a connection, refused runs at once and no work starts.
    if (!m_connected) {
        refused();
        return;
    }
    startWork<FolderChange>(
        progress, [name](FtpWorker &worker) { return changeAndList(worker, name); },
        [this, refused](const FolderChange &result) {
            // A cancelled change shows its own box instead of refused; a successful one shows the
            // new folder's listing.
            if (result.change.cancelled) {
                showCancelled(QStringLiteral("フォルダの移動を中止しました。"));
            } else if (result.change.ok) {
                showListing(result.folder);
            } else {
                refused();
            }
        });
}

void ServerSession::enterFolderAt(int row)
{
    // Rows out of range, or any row while busy, are ignored.
    if (isBusy() || row < 0 || row >= m_rows.size()) {
        return;
    }
    const RemoteRow &entry = m_rows.at(row);
    if (entry.kind == RowKind::Folder) {
        // rawName goes back to the server exactly as the server gave it; name serves only the
        // progress text.
        changeFolder(entry.rawName, QStringLiteral("%1 に移動中…").arg(entry.name),
                     [this] { m_dialogs.message(QStringLiteral("移動できませんでした。")); });
    }
}

void ServerSession::goUp()
{
    if (!isBusy()) {
        // ".." asks the server for the parent folder.
        changeFolder("..", QStringLiteral("1つ上の階層へ移動中…"), [this] {
            m_dialogs.message(QStringLiteral("移動できません。"), QStringLiteral("移動不可"),
                              Dialogs::Icon::Exclamation);
        });
    }
}

void ServerSession::editServerOptions()
{
    const ServerOptions current = m_document.serverOptions();
    if (std::optional<ServerOptions> options = m_dialogs.editServerOptions(current)) {
        // Another address: which folder it is the address of is proved anew.
        if (options->siteAddress != current.siteAddress) {
            options->siteFolder.clear();
        }
        m_document.setServerOptions(*options);
        // Handled after the options are set, so passwordStoreChanged reads the new store and
        // receives the old one as previous.
        if (options->passwordStore != current.passwordStore) {
            passwordStoreChanged(current.passwordStore);
        }
    }
}

void ServerSession::checkInstalledPage()
{
    if (!isBusy()) {
        // A check without an install report and with nothing to run after it.
        runPageCheck(std::nullopt, {});
    }
}

namespace {

// The check of the counter just installed, and the counter file read back
// over the same connection: proof that the address reached that counter.
struct CheckOutcome
{
    // file is set only when the counter file was read back.
    PageCheck::Result page;
    std::optional<CounterReadback::Result> file;
};

} // namespace

// An empty result means the site address does not cover folder; runPageCheck then asks the user.
QString ServerSession::siteAddressFor(const QString &folder) const
{
    const ServerOptions &options = m_document.serverOptions();
    return SiteAddress::forFolder(options.siteAddress, options.siteFolder, folder);
}

QString ServerSession::guessAddressFor(const QString &folder) const
{
    const ServerOptions &options = m_document.serverOptions();
    // The guess only pre-fills the field the user is asked to edit.
    return SiteAddress::guess(options.siteAddress, options.siteFolder, folder);
}

QString ServerSession::counterFolder() const
{
    // The folder shown, when the counter is there; else where it was last
    // installed on this server.
    const bool here = std::any_of(m_rows.begin(), m_rows.end(), [](const RemoteRow &row) {
        // Only a folder named exactly vel_cgi counts, compared on its raw bytes.
        return row.kind == RowKind::Folder && row.rawName == "vel_cgi";
    });
    // The shown folder must be an absolute path; otherwise the folder remembered for this endpoint
    // is used, or empty when there is no endpoint.
    if (here && m_directoryText.startsWith(u'/')) {
        return m_directoryText;
    }
    return m_endpoint ? SettingsStore::installFolder(m_paths.iniPath, m_endpoint->key()) : QString();
}

void ServerSession::runPageCheck(const std::optional<Installer::Report> &installReport,
                                 const std::function<void()> &after)
{
    // Every way out below goes through tell, which joins the install report when there is one and
    // then runs after.
    const auto tell = [this, installReport, after](QString text, bool warning) {
        QString title = QStringLiteral("動作確認");
        // After an install, one box tells both.
        if (installReport) {
            text = installReport->text + QStringLiteral("\r\n\r\n【動作確認】\r\n") + text;
            title = installReport->title;
            warning = warning || installReport->warning;
        }
        m_dialogs.message(text, title, warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
        if (after) {
            after();
        }
    };
    const ServerOptions &options = m_document.serverOptions();
    if (options.siteAddress.isEmpty()) {
        tell(QStringLiteral("動作確認には、設置先のWebアドレスが必要です。\r\n"
                            "「詳細設定」で、TOPページがあるフォルダのアドレスを入力してください。"),
             true);
        return;
    }
    // The counter checked is the one installed last (or shown): the address
    // of its folder, which the site address gives for its own folder and
    // those below; elsewhere the user is asked.
    const QString folder = installReport ? m_directoryText : counterFolder();
    // After an install, the folder shown is the one installed into. Without a known folder the
    // site address is used as it is; a folder the address does not cover gives empty, and the user
    // is asked.
    QString address = folder.isEmpty() ? options.siteAddress : siteAddressFor(folder);
    if (address.isEmpty()) {
        const std::optional<QString> typed
            = m_dialogs.askText(QStringLiteral("カウンタを設置したフォルダ「%1」のWebアドレスを入力してください。\r\n"
                                               "設置先のWebアドレス（%2）は、フォルダ「%3」のアドレスです。\r\n"
                                               "空欄にするかキャンセルを押すと、動作確認をしません。")
                                    .arg(folder, options.siteAddress, options.siteFolder),
                                QStringLiteral("動作確認"), guessAddressFor(folder));
        // Cancel and an empty field both end the check.
        address = typed ? trimSpaces(*typed) : QString();
        if (address.isEmpty()) {
            tell(QStringLiteral("このフォルダのWebアドレスが分からないため、動作確認はしていません。"), false);
            return;
        }
    }
    // The counter file is read back only over a live connection and from a known folder.
    const bool proving = m_connected && !folder.isEmpty();
    // siteFolder is learnt only while it is unknown, the site address was used unchanged and the
    // counter proves to be the one in folder.
    const bool learnFolder = options.siteFolder.isEmpty() && address == options.siteAddress && !folder.isEmpty();
    startWork<CheckOutcome>(
        QStringLiteral("設置したページを確認中…"),
        [address, folder, proving](FtpWorker &worker) {
            CheckOutcome outcome;
            outcome.page = worker.checkPage(address);
            // The file is read only after a working page whose check was not cancelled.
            if (proving && outcome.page.works() && !worker.cancelled()) {
                outcome.file = worker.readCounterFile(folder);
            }
            return outcome;
        },
        [this, tell, folder, learnFolder](const CheckOutcome &outcome) {
            const PageCheck::Result &result = outcome.page;
            QString text = PageCheck::reportFor(result).text;
            bool warning = PageCheck::reportFor(result).warning;
            bool works = result.works();
            if (works && outcome.file) {
                // Same lets the folder be learnt; Different turns a working page into a problem
                // and describes both counters; Unknown only adds a note.
                switch (CounterReadback::sameCounter(result.total, *outcome.file)) {
                case CounterReadback::Sameness::Same:
                    if (learnFolder) {
                        // Proved: the site address is this folder's.
                        ServerOptions options = m_document.serverOptions();
                        options.siteFolder = folder;
                        m_document.setServerOptions(options);
                    }
                    break;
                case CounterReadback::Sameness::Different:
                    works = false;
                    warning = true;
                    text += u'\n' + CounterReadback::differentCounterText(result.total, *outcome.file, folder);
                    break;
                case CounterReadback::Sameness::Unknown:
                    text += QStringLiteral("\n（サーバーの cnt.txt を読めなかったため、設置したカウンタと同じものか"
                                           "は確かめていません。）");
                    break;
                }
            }
            // Broken between phrases by hand: the line beside the button is narrow.
            m_checkLine = works
                ? Line { QStringLiteral("動作確認：正常に動いています（合計%1）").arg(result.totalText), false }
                : Line { QStringLiteral("動作確認：問題があります。メッセージを確かめてください。"), true };
            Q_EMIT checkLineChanged();
            // Line ends become CRLF, like the other texts.
            tell(text.replace(u'\n', QStringLiteral("\r\n")), warning);
            // tell returns only once the box is answered, so the check line shows exactly while
            // the report is open.
            m_checkLine = {};
            Q_EMIT checkLineChanged();
        });
}

InstallRequest ServerSession::installRequest() const
{
    const CounterSettings &settings = m_document.settings();
    InstallRequest request;
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        // Each colour code is trimmed; the other fields are copied as entered.
        request.colors.at(slot) = trimSpaces(settings.colorCodes.at(slot));
    }
    request.mailAddress = settings.mailAddress;
    request.type = settings.counterType;
    request.counts = settings.counts;
    request.countDay = settings.countDay;
    request.overwriteCounter = settings.overwriteCounter;
    request.logo = m_logo;
    request.php = settings.server.php;
    request.counting = settings.server.counting;
    request.timeZone = settings.server.timeZone;
    request.workDir = m_paths.workDir;
    // Backups go under appDir/backup/.
    request.backupDir = m_paths.appDir + QStringLiteral("backup/");
    return request;
}

namespace {

struct InstallOutcome
{
    // After a full run, folder holds the listing; after a cancelled one, knownDirectory holds the
    // worker's folder.
    InstallResult result;
    FolderListing folder;
    QString knownDirectory;
};

} // namespace

void ServerSession::install()
{
    if (isBusy()) {
        return;
    }
    // The work folder is made first, even when the install then stops for lack of a connection.
    QDir().mkpath(m_paths.workDir);
    if (!m_connected) {
        m_dialogs.message(QStringLiteral("サーバに接続されていません。"), QStringLiteral("作成できません"),
                          Dialogs::Icon::Exclamation);
        return;
    }
    InstallRequest request = installRequest();
    // Without overwriting, the server's figures stay, so there is nothing to warn about.
    if (!request.overwriteCounter) {
        confirmAndInstall(std::move(request), {});
        return;
    }
    // The server's figures are about to be replaced: read them first.
    startWork<CounterReadback::Result>(
        QStringLiteral("サーバーのカウントを確認中…"), [](FtpWorker &worker) { return worker.readCounterFile({}); },
        [this, request](const CounterReadback::Result &server) {
            using Outcome = CounterReadback::Result::Outcome;
            // A cancelled read stops before anything is sent.
            if (server.outcome == Outcome::Cancelled) {
                showCancelled(QStringLiteral("設置を中止しました。サーバーには何も送っていません。"));
                return;
            }
            QString note;
            // Bytes only when read; a file without data has no total, and
            // one whose total cannot be read is not taken for a small one.
            const std::optional<CounterReadback::Counts> parsed = CounterReadback::parse(server.bytes);
            // Kept apart from the optional: GCC 12 takes its value for
            // one that may be read uninitialised.
            const bool totalKnown = parsed && parsed->figures.at(fieldIndex(CountField::Total)).value.has_value();
            // value_or(0) is reached only when the total is known.
            const qint64 serverTotal
                = totalKnown ? parsed->figures.at(fieldIndex(CountField::Total)).value.value_or(0) : 0;
            bool number = false;
            // The entered total is trimmed and read as a number, and text that is not one skips
            // the comparison; a server total of 1500 against an entered 1200 gives the warning,
            // with both numbers in the system locale's format.
            const qint64 entered = request.counts.at(fieldIndex(CountField::Total)).trimmed().toLongLong(&number);
            if (number && totalKnown && serverTotal > entered) {
                const QLocale locale;
                note = QStringLiteral("注意：サーバーのカウンタの合計（%1）は、入力した合計（%2）より大きい数です。\r\n"
                                      "続けると、サーバーの数値は入力した数値に置き換わります"
                                      "（置き換える前のファイルはバックアップに残します）。")
                           .arg(locale.toString(serverTotal), locale.toString(entered));
            } else if (server.outcome == Outcome::Failed || server.outcome == Outcome::Unreadable
                       || (parsed && !totalKnown)) {
                // A file read without data gets no note; one that failed, could not be read or has
                // an unreadable total gets this one.
                note = QStringLiteral("注意：サーバーのカウンタの数値を確かめられませんでした。"
                                      "続けると、サーバーの数値は入力した数値に置き換わります。");
            }
            // An empty note gives the plain confirmation.
            confirmAndInstall(request, note);
        });
}

void ServerSession::confirmAndInstall(InstallRequest request, const QString &serverNote)
{
    // With a server note the box has a warning icon and Enter cancels.
    const QString confirmation = Installer::confirmationText(request.overwriteCounter);
    const QString text = serverNote.isEmpty() ? confirmation : serverNote + QStringLiteral("\r\n\r\n") + confirmation;
    if (m_dialogs.message(text, QStringLiteral("確認メッセージ"),
                          serverNote.isEmpty() ? Dialogs::Icon::None : Dialogs::Icon::Exclamation,
                          Dialogs::Buttons::OkCancel,
                          serverNote.isEmpty() ? Dialogs::Answer::Ok : Dialogs::Answer::Cancel)
        != Dialogs::Answer::Ok) {
        return;
    }
    runInstall(std::move(request));
}

void ServerSession::runInstall(InstallRequest request)
{
    // The starting rows go along only with a real listing, never with an emptied grid.
    if (m_listed) {
        request.startRows = m_rows;
    }
    // The host relays the listener's events, which the class's comment places on the session's
    // thread.
    std::shared_ptr<InstallObserver> relay = m_host->relayTo(std::make_shared<InstallListener>(this));
    startWork<InstallOutcome>(
        QStringLiteral("設置を始めています…"),
        [request, relay](FtpWorker &worker) {
            InstallOutcome outcome;
            outcome.result = worker.install(request, *relay);
            // A stopped run is not followed by more waiting on the server.
            if (outcome.result.outcome == InstallResult::Outcome::Cancelled) {
                outcome.knownDirectory = worker.knownDirectory();
            } else {
                outcome.folder = worker.list();
            }
            return outcome;
        },
        [this, request](const InstallOutcome &outcome) {
            // The report first, then what the listing after it found: one
            // box per fault, in the order they happened.
            std::function<void()> listingMessages;
            if (outcome.result.outcome == InstallResult::Outcome::Cancelled) {
                m_directoryText = outcome.knownDirectory;
                Q_EMIT directoryChanged();
            } else {
                // The listing's boxes are held back and passed to finishInstall, so they follow
                // the report.
                listingMessages = showListing(outcome.folder, true);
            }
            finishInstall(outcome.result, request, listingMessages);
        });
}

void ServerSession::finishInstall(const InstallResult &result, InstallRequest request,
                                  const std::function<void()> &after)
{
    if (result.outcome == InstallResult::Outcome::NeedsConsent) {
        // A counter file too large to keep whole: its first line is all a
        // counter holds, and only the user's OK lets the rest go.
        const Installer::Report question = Installer::consentText(result);
        if (m_dialogs.message(question.text, question.title, Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel,
                              Dialogs::Answer::Cancel)
            == Dialogs::Answer::Ok) {
            // The whole install runs again with the agreement set; on Cancel only the listing's
            // boxes follow.
            request.firstLineBackupAgreed = true;
            runInstall(std::move(request));
        } else if (after) {
            after();
        }
        return;
    }
    const bool completed = result.outcome == InstallResult::Outcome::Completed
        || result.outcome == InstallResult::Outcome::CompletedWithWarning;
    // The folder is remembered only for a completed install that went back to its starting folder,
    // on a known endpoint, with an absolute path shown.
    if (completed && result.backAtStart && m_endpoint && m_directoryText.startsWith(u'/')) {
        // Where サーバーから読み込む looks next time. Not being able to
        // remember it costs only that convenience.
        SettingsStore::rememberInstallFolder(m_paths.iniPath, m_endpoint->key(), m_directoryText);
    }
    const Installer::Report report = Installer::reportFor(result);
    // With a site address, the report waits and comes in the check's box.
    if (completed && !m_document.serverOptions().siteAddress.isEmpty()) {
        // The report waits for the check and comes with it.
        runPageCheck(report, after);
        return;
    }
    m_dialogs.message(report.text, report.title,
                      report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
    if (after) {
        after();
    }
}

void ServerSession::tellAddressRefused()
{
    if (m_host->isClosing()) {
        return;
    }
    // m_addressBoxOpen is true only while the box is open; work left in m_afterAddressBox runs
    // once afterwards and is cleared before it is called.
    m_addressBoxOpen = true;
    m_dialogs.message(MailAddress::refusalText(), MailAddress::refusalTitle());
    m_addressBoxOpen = false;
    if (m_afterAddressBox) {
        std::exchange(m_afterAddressBox, nullptr)();
    }
}

void ServerSession::readServerCounts()
{
    // A second press while counts are being read cancels the read.
    if (m_readingCounts) {
        cancelWork();
        return;
    }
    if (isBusy()) {
        // Other FTP work goes on (page ３): it is not stopped from here.
        m_dialogs.message(QStringLiteral("サーバーとの処理が終わってから、もう一度押してください。"),
                          QStringLiteral("サーバーから読み込む"), Dialogs::Icon::Exclamation);
        return;
    }
    m_readingCounts = true;
    Q_EMIT readingCountsChanged(true);
    // done ends the reading state in every case, including a connection that was not made.
    const auto done = [this](const CounterReadback::Result &result) {
        m_readingCounts = false;
        Q_EMIT readingCountsChanged(false);
        showServerCounts(result);
    };
    // The folder the counter was last installed in on this server, else
    // the current one.
    const auto read = [this, done] {
        // read dereferences m_endpoint; both callers run it only when connected, and connected()
        // sets m_endpoint whenever it records a connection. installFolder here also gets the host
        // as typed.
        const QString folder = SettingsStore::installFolder(m_paths.iniPath, m_endpoint->key(),
                                                            m_document.connectInfo(ConnectField::Host));
        startWork<CounterReadback::Result>(
            QStringLiteral("サーバーからカウントを読み込み中…"),
            [folder](FtpWorker &worker) { return worker.readCounterFile(folder); }, done);
    };
    if (m_connected && m_endpoint) {
        read();
        return;
    }
    // Without a connection, the read waits in m_afterConnect for connectToServer's attempt.
    m_afterConnect = [read, done](bool connected) {
        if (connected) {
            read();
        } else {
            // A connection that was not made has said why already.
            done(CounterReadback::Result {});
        }
    };
    connectToServer();
}

void ServerSession::showServerCounts(const CounterReadback::Result &result)
{
    using Outcome = CounterReadback::Result::Outcome;
    const QString title = QStringLiteral("サーバーから読み込む");
    if (result.outcome != Outcome::Read) {
        // A connection that was not made has said why already.
        if (result.outcome != Outcome::Failed || !result.ftp.message.isEmpty()) {
            m_dialogs.message(CounterReadback::failureText(result), title, Dialogs::Icon::Exclamation);
        }
        return;
    }
    const std::optional<CounterReadback::Counts> counts = CounterReadback::parse(result.bytes);
    // Nothing parsed means the file holds no figures yet; the first visit counts from 0.
    if (!counts) {
        m_dialogs.message(QStringLiteral("サーバーの cnt.txt には、まだ数値がありません。\r\n"
                                         "最初のアクセスで 0 から数え始めます。"),
                          title, Dialogs::Icon::Information);
        return;
    }
    // Taken as the server holds them, with the server's day: nothing is
    // moved onto this computer's date.
    const CounterReadback::StartingValues values = CounterReadback::startingValues(*counts);
    const QLocale locale;
    // An unreadable figure shows at most its first 20 characters.
    const auto shown = [&locale](const CounterReadback::Figure &figure) {
        return figure.value ? locale.toString(*figure.value)
                            : QStringLiteral("読めません（%1）").arg(figure.text.left(20));
    };
    ServerCountsView view;
    view.folder = result.folder;
    view.total = counts->total;
    view.days = counts->days;
    view.totalText = shown(counts->figures.at(fieldIndex(CountField::Total)));
    // The seven day figures follow Today in the field order, Today first.
    for (int n = 0; n < 7; ++n) {
        view.dayTexts.at(n) = shown(counts->figures.at(fieldIndex(CountField::Today) + n));
    }
    view.dayNames = CounterReadback::dayNames();
    view.note = CounterReadback::dayNote(*counts, m_document.serverOptions().timeZone);
    view.problem = values.problems.isEmpty() ? QString() : CounterReadback::problemText(values);
    // The values are applied only when the user accepts them and no problem was found.
    if (!m_dialogs.showServerCounts(view) || !values.problems.isEmpty()) {
        return;
    }
    for (const CountField field : kCountFields) {
        m_document.setCount(field, values.counts.at(fieldIndex(field)));
    }
    m_document.setCountDay(values.countDay);
}

void ServerSession::startUp(bool firstStart)
{
    // A note left by the last close is shown first, before any keyring work.
    tellPasswordNotKept();
    if (firstStart) {
        choosePasswordStoreAtFirstStart();
    } else if (m_document.serverOptions().passwordStore == PasswordStore::Keyring) {
        readKeyringAtStart();
    }
}

void ServerSession::choosePasswordStore(PasswordStore store)
{
    // m_choosingStore marks the change as the session's own for the options handler in the
    // constructor.
    m_storeUndecided = false;
    m_choosingStore = true;
    m_document.setPasswordStore(store);
    m_choosingStore = false;
}

void ServerSession::choosePasswordStoreAtFirstStart()
{
    // The keyring is the default only when it can keep a password: a
    // throwaway entry is written and read back (a keyring that answers but
    // has nowhere to keep it, or is locked, fails here). Until then, and
    // whenever that fails, the settings file.
    m_storeUndecided = true;
    // Two random 32-bit values in hex make the throwaway value, and with it the key, unique to
    // this start.
    std::array<quint32, 2> random {};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QString value = QString::number(random[0], 16) + QString::number(random[1], 16);
    m_probeKey = PasswordKeyring::keyFor(QStringLiteral("velcounter-check"), value);
    // m_storeProbe holds the pending call's ticket, first the write's and then the read's, so
    // close can forget it.
    m_storeProbe
        = m_keyring->write(m_probeKey, value, kProbeStepMs, [this, value](const PasswordKeyring::Result &wrote) {
              if (!wrote.ok()) {
                  finishStoreProbe(false);
                  return;
              }
              m_storeProbe
                  = m_keyring->read(m_probeKey, kProbeStepMs, [this, value](const PasswordKeyring::Result &read) {
                        // Only reading back exactly the value written proves the keyring can keep
                        // a password.
                        finishStoreProbe(read.ok() && read.password == value);
                    });
          });
}

void ServerSession::finishStoreProbe(bool canStore)
{
    // The probe is over, so close has no call left to forget.
    m_storeProbe = 0;
    // The throwaway entry goes again; its answer changes nothing.
    m_keyring->remove(m_probeKey, kProbeStepMs, [](const PasswordKeyring::Result &) {});
    // A place chosen meanwhile wins: the keyring is chosen only while the question is still open.
    if (m_storeUndecided && canStore) {
        choosePasswordStore(PasswordStore::Keyring);
    }
    m_storeUndecided = false;
}

void ServerSession::readKeyringAtStart()
{
    const QString key = keyringKey();
    // Nothing is read when the record already holds a password or no host is typed.
    if (!m_document.connectInfo(ConnectField::Password).isEmpty()
        || m_document.connectInfo(ConnectField::Host).trimmed().isEmpty()) {
        return;
    }
    // The keyring may ask the user to unlock it; the window goes on meanwhile.
    m_keyring->read(key, kKeyringWaitMs, [this, key](const PasswordKeyring::Result &result) {
        if (result.ok()) {
            // Unless the user has typed another login or password meanwhile.
            if (m_document.connectInfo(ConnectField::Password).isEmpty() && keyringKey() == key) {
                m_document.setConnectInfo(ConnectField::Password, result.password);
                // m_inKeyring records what the keyring holds, so close does not write the same
                // password again.
                m_inKeyring = KeptPassword { key, result.password };
            }
        } else if (result.status != PasswordKeyring::Status::NotFound) {
            // A password that is simply not found is not reported.
            m_dialogs.message(PasswordKeyring::reportFor(result)
                                  + QStringLiteral("\r\n\r\n接続するときにパスワードを入力してください。"),
                              QStringLiteral("パスワードを読めません"), Dialogs::Icon::Exclamation);
        }
    });
}

namespace {

QString passwordStoreName(PasswordStore store)
{
    // The names the messages use for each place.
    switch (store) {
    case PasswordStore::Keyring:
        return QStringLiteral("システムのキーリング");
    case PasswordStore::SettingsFile:
        return QStringLiteral("設定ファイル（data.ini）");
    case PasswordStore::Ask:
        return QStringLiteral("保存しない（接続のたびに入力）");
    }
    return {};
}

} // namespace

void ServerSession::passwordStoreChanged(PasswordStore previous)
{
    m_storeUndecided = false;
    const QString password = m_document.connectInfo(ConnectField::Password);
    // Work is needed only for a move into the keyring with a password to move.
    if (m_document.serverOptions().passwordStore != PasswordStore::Keyring || password.isEmpty()) {
        return;
    }
    if (isBusy()) {
        // One piece of work at a time: the move follows the FTP work under way.
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = connect(this, &ServerSession::busyChanged, this, [this, previous, waiting](bool busy) {
            // The connection lives in a shared_ptr so the lambda can disconnect itself; the queued
            // call then runs after the finished work's own result handler.
            if (!busy) {
                QObject::disconnect(*waiting);
                // Once the work's result has been shown.
                QMetaObject::invokeMethod(
                    this, [this, previous] { passwordStoreChanged(previous); }, Qt::QueuedConnection);
            }
        });
        return;
    }
    // The password goes into the keyring first; only once it is there is the
    // file saved without it, so that it is never in neither.
    const QString key = keyringKey();
    keyringWork(
        QStringLiteral("キーリングにパスワードを保存しています…"),
        [this, key, password](const PasswordKeyring::Done &done) {
            return m_keyring->write(key, password, kKeyringWaitMs, done);
        },
        [this, key, password, previous](const PasswordKeyring::Result &result) {
            if (!result.ok()) {
                // A data.ini that holds the password keeps it, and keeps
                // working as before; a password not yet saved anywhere is
                // not put into the file unasked.
                QString text = PasswordKeyring::reportFor(result) + QStringLiteral("\r\n\r\n");
                // When data.ini exists the store goes back to previous; otherwise it stays the
                // keyring and close tries the write again.
                if (QFileInfo::exists(m_paths.iniPath)) {
                    choosePasswordStore(previous);
                    text += QStringLiteral("パスワードの保存先は「%1」のままです。").arg(passwordStoreName(previous));
                } else {
                    text += QStringLiteral("保存先は「システムのキーリング」のままです。終了するときにもう一度"
                                           "キーリングに保存し、できなければお知らせします。");
                }
                m_dialogs.message(text, QStringLiteral("キーリングに保存できません"), Dialogs::Icon::Exclamation);
                return;
            }
            // Once the password is in the keyring, the file is saved with an empty password field.
            m_inKeyring = KeptPassword { key, password };
            const IniFile::IniResult saved
                = SettingsStore::saveSettings(m_paths.iniPath, m_document.settings(), SettingsStore::FileKind::DataIni,
                                              SettingsStore::PasswordInFile::Empty);
            if (!saved.ok) {
                m_dialogs.message(saved.message, {}, Dialogs::Icon::Exclamation);
                return;
            }
            m_dialogs.message(QStringLiteral("パスワードをシステムのキーリングに保存しました。\r\n"
                                             "設定ファイル（data.ini）にはもう書かれていません。"),
                              QStringLiteral("パスワードの保存先"), Dialogs::Icon::Information);
        });
}

void ServerSession::notePasswordNotKept(const QString &why)
{
    // The reason waits in the settings file for the next start.
    SettingsStore::notePasswordNotKept(m_paths.iniPath, why);
}

void ServerSession::tellPasswordNotKept()
{
    // takePasswordNote gives the reason left by the last close; an empty one means there is
    // nothing to tell.
    const QString why = SettingsStore::takePasswordNote(m_paths.iniPath);
    if (!why.isEmpty()) {
        m_dialogs.message(QStringLiteral("前回の終了のとき、パスワードを保存できませんでした。\r\n%1\r\n\r\n"
                                         "接続するときにパスワードを入力してください。")
                              .arg(why),
                          QStringLiteral("パスワードを保存できませんでした"), Dialogs::Icon::Exclamation);
    }
}

ServerSession::Closing ServerSession::close(CloseMode mode)
{
    // A close that comes while the keyring write is still pending waits again.
    if (isWaitingToClose()) {
        return Closing::WaitForKeyring;
    }
    const bool asking = mode == CloseMode::Asking;
    const QString password = m_document.connectInfo(ConnectField::Password);
    const PasswordStore store = m_document.serverOptions().passwordStore;
    // A first start that has not yet heard from the keyring knows no place
    // for the password: it is not written into the file unasked.
    const bool undecided = std::exchange(m_storeUndecided, false);
    // The probe's pending call is forgotten, since its answer can no longer choose a place.
    if (m_storeProbe != 0) {
        m_keyring->forget(std::exchange(m_storeProbe, 0));
    }
    // Every setting first, so that nothing the user set is lost whatever the
    // keyring does; the password goes into the file only when kept there.
    const CounterSettings &current = m_document.settings();
    // An undecided first start leaves the password out even with the settings-file store.
    const IniFile::IniResult saved = SettingsStore::saveSettings(
        m_paths.iniPath, current, SettingsStore::FileKind::DataIni,
        store == PasswordStore::SettingsFile && !undecided ? SettingsStore::PasswordInFile::Written
                                                           : SettingsStore::PasswordInFile::Empty);
    // A failed save asks only when closing is interactive, and the user may then stay.
    if (!saved.ok && asking
        && m_dialogs.message(saved.message + QStringLiteral("\r\n\r\n設定を保存せずに終了しますか？"), {},
                             Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel)
            == Dialogs::Answer::Cancel) {
        return Closing::Refused;
    }
    // A password typed during an undecided first start is not kept, and the next start says so.
    if (undecided && !password.isEmpty()) {
        notePasswordNotKept(QStringLiteral("（キーリングが使えるか確かめている途中で終了しました）"));
        return Closing::Now;
    }
    // A keyring write finished after an earlier call and emitted closeReady, so this call closes
    // at once and spends the flag.
    if (std::exchange(m_keyringSettled, false)) {
        return Closing::Now;
    }
    const KeptPassword kept { keyringKey(), password };
    // Nothing to write when the store is not the keyring, there is no password, or the keyring
    // already holds this key and password.
    if (store != PasswordStore::Keyring || password.isEmpty() || m_inKeyring == kept) {
        return Closing::Now;
    }
    keyringWork(
        QStringLiteral("キーリングにパスワードを保存しています…"),
        [this, kept, asking](const PasswordKeyring::Done &done) {
            // A quiet close waits kQuietKeyringWaitMs instead of kKeyringWaitMs; m_closeWait keeps
            // the ticket while closeWaitChanged reports the wait.
            m_closeWait
                = m_keyring->write(kept.key, kept.password, asking ? kKeyringWaitMs : kQuietKeyringWaitMs, done);
            Q_EMIT closeWaitChanged(true);
            return m_closeWait;
        },
        [this, kept, asking](const PasswordKeyring::Result &result) {
            m_closeWait = 0;
            Q_EMIT closeWaitChanged(false);
            // On failure an interactive close lets the user cancel and stay, with no closeReady;
            // otherwise the reason is noted for the next start.
            if (result.ok()) {
                m_inKeyring = kept;
            } else if (asking
                       && m_dialogs.message(
                              PasswordKeyring::reportFor(result)
                                  + QStringLiteral(
                                      "\r\n\r\nパスワードは保存されていません。このまま終了すると、"
                                      "次に接続するときにパスワードの入力が必要です"
                                      "（「詳細設定」で「設定ファイル（data.ini）」を選ぶと、"
                                      "ファイルに保存できます）。\r\n\r\nパスワードを保存せずに終了しますか？"),
                              QStringLiteral("パスワードを保存できません"), Dialogs::Icon::Exclamation,
                              Dialogs::Buttons::OkCancel, Dialogs::Answer::Cancel)
                           != Dialogs::Answer::Ok) {
                return;
            } else {
                notePasswordNotKept(PasswordKeyring::reportFor(result));
            }
            // m_keyringSettled makes the next call to close return Now.
            m_keyringSettled = true;
            Q_EMIT closeReady();
        });
    return Closing::WaitForKeyring;
}
