/*
 * Runs the window's transport calls on the one client and session this worker owns, so the window
 * never touches them itself. connectTo swaps in a fresh client and session, then lists the first
 * folder. Every other call checks for a session first and answers with a failed result or an empty
 * listing instead of calling through a null pointer. Only checkPage does without the session,
 * sharing just the abort flag that cancel sets.
 */
#include "FtpWorker.h"

FtpWorker::FtpWorker(FtpConnector &connector)
    : m_connector(connector)
{
}

FtpWorker::~FtpWorker()
{
    // The session is reset before the client, the same order closeSession always uses.
    closeSession();
}

ConnectOutcome FtpWorker::connectTo(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                    const QString &keyFile)
{
    ConnectOutcome outcome;
    std::unique_ptr<FtpClient> client = m_connector.newClient();
    // The flag is handed over before connect, so a cancel can stop the connection attempt itself
    // and not only later calls.
    client->setAbortFlag(&m_abort);
    client->setTrustFiles(m_trustFiles);
    client->setPrivateKeyFile(keyFile);
    // The earlier session is closed, not left open on the server.
    m_session.reset();
    m_client = std::move(client);
    m_session = m_client->connect(endpoint, user, password, outcome.login);
    outcome.connected = m_session != nullptr;
    if (m_session) {
        outcome.protection = m_session->protection();
    }
    // A refused login still gets a listing call, which returns a failed listing when no session
    // came of it; only a cancel skips it.
    if (!outcome.login.cancelled) {
        outcome.folder = list();
    }
    return outcome;
}

FolderListing FtpWorker::list()
{
    FolderListing folder;
    if (!m_session) {
        return folder;
    }
    QList<FtpEntry> entries;
    folder.listing = m_session->findFiles(entries);
    folder.rows = RemoteListing::rowsFor(entries);
    // An unknown path leaves haveDirectory false and directory empty, while the rows may still
    // have been read.
    folder.haveDirectory = m_session->currentDirectory(folder.directory).ok;
    folder.protection = m_session->protection();
    return folder;
}

FtpResult FtpWorker::changeDirectory(const QByteArray &name)
{
    return m_session ? m_session->setCurrentDirectory(name) : FtpResult::failure({});
}

QString FtpWorker::knownDirectory()
{
    QString directory;
    if (m_session) {
        // The call's result is ignored: when the path cannot be had, the string stays empty.
        m_session->currentDirectory(directory);
    }
    return directory;
}

InstallResult FtpWorker::install(const InstallRequest &request, InstallObserver &observer)
{
    if (!m_session) {
        InstallResult result;
        result.ftp = FtpResult::failure(QStringLiteral("サーバに接続されていません。"));
        return result;
    }
    return Installer::installCounter(*m_session, request, observer);
}

CounterReadback::Result FtpWorker::readCounterFile(const QString &folder)
{
    if (!m_session) {
        CounterReadback::Result result;
        result.ftp = FtpResult::failure(QStringLiteral("サーバに接続されていません。"));
        return result;
    }
    return CounterReadback::readCounterFile(*m_session, folder);
}

PageCheck::Result FtpWorker::checkPage(const QString &folderAddress)
{
    // The session plays no part in this; only the abort flag ties the check to cancel and rearm.
    return PageCheck::checkInstalledPage(folderAddress, {}, &m_abort);
}

void FtpWorker::closeSession()
{
    m_session.reset();
    m_client.reset();
}
