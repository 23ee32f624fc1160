#pragma once

#include "CounterReadback.h"
#include "FtpSession.h"
#include "Installer.h"
#include "PageCheck.h"
#include "RemoteListing.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

// A remote folder as read for the grid: its sorted rows and its path.
struct FolderListing
{
    FtpResult listing = FtpResult::failure({}); // failed too when there is no session
    QList<RemoteRow> rows;
    bool haveDirectory = false;
    QString directory;
    FtpProtection protection = FtpProtection::None; // what the session used for it
};

struct ConnectOutcome
{
    FtpResult login;
    bool connected = false;
    FtpProtection protection = FtpProtection::None; // of the new session
    FolderListing folder;
};

// The transport client and session of the window, owned by an object that
// lives on a thread of its own. cancel, rearm and cancelled may be called from
// any thread, setTrustFiles before the object moves to its thread; every
// other call runs there and may wait on the network: the window posts them
// and hears the results back through reported, never waiting on each other.
class FtpWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FtpWorker)

public:
    explicit FtpWorker(FtpConnector &connector);
    ~FtpWorker() override;

    // From any thread: the operation under way ends within a second (a
    // host name lookup under way is left to run out on its own), and so does
    // every later one until rearm().
    void cancel() { m_abort.store(true); }
    void rearm() { m_abort.store(false); }
    bool cancelled() const { return m_abort.load(); }

    // A new session in place of the old one (which is closed), then the
    // listing of its first folder. keyFile: see FtpClient::setPrivateKeyFile.
    ConnectOutcome connectTo(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                             const QString &keyFile = {});
    // Where trusted certificates and host keys are kept (set before connectTo).
    void setTrustFiles(const FtpTrustFiles &files) { m_trustFiles = files; }
    FolderListing list();
    // A name of the current folder, or "..".
    FtpResult changeDirectory(const QByteArray &name);
    // The folder the session stands in, as last known; asks nothing.
    QString knownDirectory();
    InstallResult install(const InstallRequest &request, InstallObserver &observer);
    PageCheck::Result checkPage(const QString &folderAddress);
    // folder/vel_cgi/velcnt/cnt.txt; the session ends where it started.
    CounterReadback::Result readCounterFile(const QString &folder);
    // Logs out and forgets the client.
    void closeSession();
    // On the worker's thread, for work of the installer's kind: the session
    // (none when not connected) and the flag that stops it.
    FtpSession *session() { return m_session.get(); }
    const std::atomic<bool> *abortFlag() const { return &m_abort; }

    // From the worker's thread: show runs on the thread of the listener,
    // if it still listens then.
    void report(const std::function<void()> &show) { Q_EMIT reported(show); }

Q_SIGNALS:
    void reported(const std::function<void()> &show);

private:
    FtpConnector &m_connector;
    FtpTrustFiles m_trustFiles;
    std::atomic<bool> m_abort { false };
    // After the flag: the client and its session watch it until they go.
    std::unique_ptr<FtpClient> m_client;
    std::unique_ptr<FtpSession> m_session;
};
