#include "CurlSftp.h"

#include "CurlTransfer.h"
#include "PeerTrust.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>
#include <curl/curl.h>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcSftp, "velcounter.sftp")

namespace {

using namespace CurlTransfer;

// A key blob starts with its type as an SSH string: a 32-bit length, then the
// name ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
QByteArray keyTypeOf(const QByteArray &blob)
{
    if (blob.size() < 4) {
        return {};
    }
    const auto length = qFromBigEndian<quint32>(blob.constData());
    if (length == 0 || length > 64 || qsizetype(length) > blob.size() - 4) {
        return {};
    }
    return blob.mid(4, qsizetype(length));
}

// As OpenSSH shows it, so that the user can compare it with what the host
// publishes.
QString fingerprintOf(const QByteArray &blob)
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

// The host key check of a new connection; libssh2 calls it after the key
// exchange and before any authentication, so a refused key never sees the
// password.
struct HostKeyCheck
{
    QString knownHosts;
    QString hostKey; // "host:port"
    std::optional<PeerIdentity> refused;
};

int checkHostKey(void *target, int, const char *key, size_t length)
{
    auto *check = static_cast<HostKeyCheck *>(target);
    const QByteArray blob(key, qsizetype(length));
    const QByteArray type = keyTypeOf(blob);
    const PeerTrust::Match match = check->knownHosts.isEmpty() || type.isEmpty()
        ? PeerTrust::Match::Unknown
        : PeerTrust::check(check->knownHosts, check->hostKey, type, blob);
    if (match == PeerTrust::Match::Trusted) {
        return CURLKHMATCH_OK;
    }
    PeerIdentity peer;
    peer.kind = PeerIdentity::Kind::HostKey;
    peer.status = match == PeerTrust::Match::Changed ? PeerIdentity::Status::Changed : PeerIdentity::Status::New;
    peer.hostKey = check->hostKey;
    peer.fingerprint = fingerprintOf(blob);
    peer.keyType = QString::fromLatin1(type);
    peer.material = blob;
    check->refused = peer;
    return CURLKHMATCH_MISMATCH;
}

// A path as curl's SFTP quote commands read it: in double quotes, with
// backslash and double quote escaped, so that no name changes the command.
QByteArray quoted(const QByteArray &path)
{
    QByteArray escaped = path;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

QByteArray folderPath(const QByteArray &path)
{
    return path.endsWith('/') ? path : path + '/';
}

// One request: what goes with it and what comes back.
struct Request
{
    QList<QByteArray> quote; // run before the transfer
    bool namesOnly = false; // a folder's listing: the names alone, one a line
    Download *download = nullptr;
    Upload *upload = nullptr;
    QByteArray replies;
    char error[CURL_ERROR_SIZE] = {};
};

class CurlSftpSession final : public FtpSession
{
    Q_DISABLE_COPY_MOVE(CurlSftpSession)

public:
    CurlSftpSession(const FtpEndpoint &endpoint, QByteArray user, QByteArray password, SftpSetup setup)
        : m_base("sftp://" + urlHost(endpoint.host) + ':' + QByteArray::number(endpoint.effectivePort()))
        , m_user(std::move(user))
        , m_password(std::move(password))
        , m_setup(std::move(setup))
        , m_keyFile(QFile::encodeName(m_setup.keyFile))
    {
        m_hostKeyCheck.knownHosts = m_setup.knownHosts;
        m_hostKeyCheck.hostKey = endpoint.key();
    }
    FtpResult login()
    {
        if (!m_handles.ready()) {
            return FtpResult::failure(userMessage(CURLE_FAILED_INIT));
        }
        // "/~/" is the home folder; "pwd" tells which one it is.
        Request request;
        request.quote << "pwd";
        const CURLcode code = perform("/~/", request);
        if (code != CURLE_OK) {
            return failure(code, request);
        }
        const QByteArray reply = lastReply(request.replies);
        const QByteArray prefix = "257 \"";
        const QByteArray suffix = "\" is current directory.";
        QByteArray home = reply.startsWith(prefix) && reply.endsWith(suffix)
            ? reply.mid(prefix.size(), reply.size() - prefix.size() - suffix.size())
            : QByteArray();
        while (home.size() > 1 && home.endsWith('/')) {
            home.chop(1);
        }
        if (!home.startsWith('/')) {
            qCWarning(lcSftp) << "no home folder in" << reply;
            return FtpResult::failure(QStringLiteral("ホームフォルダがわかりません。"), reply);
        }
        m_cwd = home;
        return FtpResult::success(reply);
    }

    // libssh2 passes on the server's "ls -l" lines; curl adds " -> target"
    // to links.
    FtpResult findFiles(QList<FtpEntry> &entries) override
    {
        entries.clear();
        QByteArray listing;
        // Entering the folder has just read it, with nothing asked since.
        if (m_folderRead && m_folderRead->path == m_cwd) {
            listing = std::exchange(m_folderRead, std::nullopt)->listing;
        } else if (FtpResult read = readListing(false, listing); !read.ok) {
            return read;
        }
        // The names alone, one a line, show which lines of the listing are
        // the rest of a name that holds a line break.
        QByteArray names;
        if (FtpResult named = readListing(true, names); !named.ok) {
            return named;
        }
        const std::optional<QList<FtpEntry>> checked = entriesOf(listing, names);
        if (!checked) {
            return FtpResult::failure(
                QStringLiteral("フォルダの一覧を読む間に中身が変わりました。もう一度読み込んでください。"));
        }
        entries = *checked;
        return FtpResult::success();
    }

    // The current folder's listing as the server sent it: "ls -l" lines, or
    // the names alone, one a line; within the listing limits.
    FtpResult readListing(bool namesOnly, QByteArray &data)
    {
        Request request;
        request.namesOnly = namesOnly;
        const Fetch fetch = fetchInto(folderPath(m_cwd), request);
        QList<FtpEntry> unused;
        return fetchListing(
            unused, m_setup.limits, lcSftp,
            [&](Download &download, QByteArray &reply) {
                const CURLcode code = fetch(download, reply);
                data = download.data;
                return code;
            },
            failedWith(request));
    }

    // The entries of an SFTP listing, one "ls -l" line per name, checked
    // line by line against the names alone. A name that holds a line break
    // spreads over several lines in both: its first line would pass for an
    // entry with a cut name, the rest for lines of their own (made to look
    // like another file, such as a cnt.txt). The rest shows as lines the
    // same in both, and the name whose line precedes it goes too; a name
    // with a CR never matches its cut form. Empty when the two do not agree
    // line for line (the folder changed between them).
    static std::optional<QList<FtpEntry>> entriesOf(const QByteArray &listing, const QByteArray &names)
    {
        QList<QByteArray> lines = listing.split('\n');
        QList<QByteArray> bare = names.split('\n');
        lines.removeLast(); // after the last line end
        bare.removeLast();
        if (lines.size() != bare.size()) {
            return std::nullopt;
        }
        QList<FtpEntry> entries;
        bool lastWasEntry = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i) == bare.at(i)) {
                if (lastWasEntry) {
                    entries.removeLast();
                }
                lastWasEntry = false;
                continue;
            }
            const std::optional<FtpEntry> entry = FtpListing::parseLine(lines.at(i));
            lastWasEntry = entry && entry->rawName == bare.at(i);
            if (lastWasEntry) {
                entries.append(*entry);
            }
        }
        return entries;
    }

    FtpResult currentDirectory(QString &directory) override
    {
        directory = FtpListing::displayName(m_cwd);
        return FtpResult::success();
    }

    FtpResult setCurrentDirectory(const QByteArray &name) override
    {
        return changeFolder(m_cwd, name, aborted(), [this](const QByteArray &target) {
            Request request;
            const CURLcode code = openFolder(target, request);
            return code == CURLE_OK ? FtpResult::success()
                                    : failure(code, request, userMessage(CURLE_REMOTE_ACCESS_DENIED));
        });
    }

    FtpResult createDirectory(const QByteArray &name) override
    {
        return quoteOn(name, "mkdir ", QStringLiteral("フォルダを作成できません。"));
    }

    FtpResult changeMode(const QByteArray &remoteName, int mode) override
    {
        return quoteOn(remoteName, "chmod " + QByteArray::number(mode, 8) + ' ',
                       QStringLiteral("ファイルの属性を変更できません。"));
    }

    // SFTP's rename (version 3, as OpenSSH serves it) will not replace a
    // file: the caller steps the old one aside (see RemoteReplace).
    FtpResult renameFile(const QByteArray &from, const QByteArray &to) override
    {
        const QString refused = QStringLiteral("サーバーが名前の変更を断りました。");
        if (!isPlainName(from) || !isPlainName(to)) {
            return FtpResult::failure(refused);
        }
        const Repair repair(*this);
        Request request;
        request.quote << "rename " + quoted(filePath(from)) + ' ' + quoted(filePath(to));
        const CURLcode code = perform(folderPath(m_cwd), request);
        if (code != CURLE_OK) {
            return failure(code, request, refused);
        }
        return FtpResult::success();
    }

    FtpResult removeFile(const QByteArray &remoteName) override
    {
        const Repair repair(*this);
        return quoteOn(remoteName, "rm ", QStringLiteral("ファイルを削除できません。"));
    }

    FtpResult removeDirectory(const QByteArray &remoteName) override
    {
        return quoteOn(remoteName, "rmdir ", QStringLiteral("フォルダを削除できません。"));
    }

    FtpResult command(const QByteArray &) override
    {
        return FtpResult::failure(QStringLiteral("SFTPの接続ではFTPのコマンドを送れません。"));
    }

    FtpProtection protection() const override { return FtpProtection::Ssh; }

    FtpResult getFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes) override
    {
        Request request;
        return fetchFile(remoteName, data, maxBytes, fetchInto(filePath(remoteName), request), failedWith(request));
    }

    FtpResult fileSize(const QByteArray &remoteName, qint64 &size) override
    {
        return askFileSize(remoteName, size, [&] {
            // Opened as a file, a folder would show a size too.
            Request probe;
            if (openFolder(filePath(remoteName), probe) == CURLE_OK) {
                return FtpResult::failure(userMessage(CURLE_REMOTE_FILE_NOT_FOUND));
            }
            if (aborted()) {
                return FtpResult::cancelledByUser();
            }
            Request request;
            const CURLcode code = perform(filePath(remoteName), request);
            if (code != CURLE_OK) {
                return failure(code, request);
            }
            return m_handles.fileSize(size, {});
        });
    }

    FtpResult putFile(const QString &localPath, const QByteArray &remoteName, TransferType type) override
    {
        Upload upload;
        if (FtpResult read = readUpload(localPath, remoteName, type, upload); !read.ok) {
            return read;
        }
        Request request;
        request.upload = &upload;
        const CURLcode code = perform(filePath(remoteName), request);
        if (code != CURLE_OK) {
            return failure(code, request, userMessage(CURLE_UPLOAD_FAILED));
        }
        return FtpResult::success();
    }

private:
    QByteArray filePath(const QByteArray &name) const { return folderPath(m_cwd) + name; }

    bool aborted() const { return m_setup.abort && m_setup.abort->load(); }

    // Renames and removals reach the server after a stop too, bounded by
    // repairSeconds: a stopped run puts back what it moved.
    struct Repair
    {
        Q_DISABLE_COPY_MOVE(Repair)
        explicit Repair(CurlSftpSession &session)
            : m_session(session)
            , m_saved(session.m_setup.abort)
            , m_timeouts(session.m_setup.timeouts)
        {
            if (session.aborted()) {
                const long seconds = session.m_setup.timeouts.repairSeconds;
                session.m_setup.timeouts = { seconds, seconds, seconds, seconds, seconds };
            }
            session.m_setup.abort = nullptr;
        }
        ~Repair()
        {
            m_session.m_setup.abort = m_saved;
            m_session.m_setup.timeouts = m_timeouts;
        }

    private:
        CurlSftpSession &m_session;
        const std::atomic<bool> *m_saved;
        FtpTimeouts m_timeouts;
    };

    // A download from path for fetchListing and fetchFile. No reply is
    // passed on: the error buffer tells why a request failed.
    Fetch fetchInto(const QByteArray &path, Request &request)
    {
        return [this, path, &request](Download &download, QByteArray &) {
            request.download = &download;
            return perform(path, request);
        };
    }
    Failed failedWith(const Request &request) const
    {
        return [this, &request](CURLcode code) { return failure(code, request); };
    }

    // Whether path can be opened as a folder. Its listing is read to the end,
    // within the limits: a transfer cut short makes curl drop the connection,
    // and the next request would log in anew. The listing is kept for a
    // findFiles that comes next.
    CURLcode openFolder(const QByteArray &path, Request &request)
    {
        Download listing;
        listing.maxBytes = m_setup.limits.maxBytes;
        listing.maxLines = m_setup.limits.maxEntries;
        request.download = &listing;
        const CURLcode code = perform(folderPath(path), request);
        if (code == CURLE_OK) {
            m_folderRead = FolderRead { path, listing.data };
        }
        return listing.overflow ? CURLE_OK : code;
    }

    // A quote command on a name of the current folder.
    FtpResult quoteOn(const QByteArray &name, const QByteArray &command, const QString &refused)
    {
        if (!isPlainName(name)) {
            return FtpResult::failure(refused);
        }
        Request request;
        request.quote << command + quoted(filePath(name));
        const CURLcode code = perform(folderPath(m_cwd), request);
        if (code != CURLE_OK) {
            return failure(code, request, refused);
        }
        return FtpResult::success();
    }

    // refused: what the user is told when the server refused the operation
    // itself, rather than the connection failing.
    FtpResult failure(CURLcode code, const Request &request, const QString &refused = {}) const
    {
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            return FtpResult::cancelledByUser();
        }
        const QByteArray detail(request.error);
        qCWarning(lcSftp) << "sftp failure" << int(code) << curl_easy_strerror(code) << detail;
        if (m_hostKeyCheck.refused) {
            FtpResult result = FtpResult::failure(m_hostKeyCheck.refused->status == PeerIdentity::Status::New
                                                      ? QStringLiteral("このサーバーの鍵はまだ信頼されていません。")
                                                      : QStringLiteral("サーバーの鍵が以前と違います。"
                                                                       "なりすましの恐れがあるため接続をやめました。"),
                                                  detail);
            result.unverifiedPeer = m_hostKeyCheck.refused;
            return result;
        }
        QString message;
        switch (code) {
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_QUOTE_ERROR:
        case CURLE_SSH:
            message = refused.isEmpty()
                ? userMessage(code == CURLE_REMOTE_ACCESS_DENIED ? CURLE_REMOTE_FILE_NOT_FOUND : code)
                : refused;
            break;
        case CURLE_REMOTE_DISK_FULL:
            message = QStringLiteral("サーバーの容量が足りません。");
            break;
        default:
            return FtpResult::failure(userMessage(code), detail);
        }
        if (code == CURLE_REMOTE_ACCESS_DENIED || detail.contains("Permission denied")) {
            message += QStringLiteral("\r\n権限がありません。");
        } else if (code == CURLE_REMOTE_FILE_NOT_FOUND || detail.contains("No such file")) {
            message += QStringLiteral("\r\n見つかりません。");
        }
        return FtpResult::failure(message, detail);
    }

    CURLcode perform(const QByteArray &path, Request &request)
    {
        m_folderRead.reset(); // anything asked may change what a folder holds
        if (!m_handles.connectionAlive()) {
            // Most likely closed while it sat idle: a new one logs in with the
            // same host key check, and every request names its path in full.
            m_handles.dropConnection();
        }
        CURL *h = m_handles.easy;
        startRequest(h, m_base + percentEncoded(path), "sftp", m_user, m_password, m_setup.timeouts, request.replies);
        if (m_keyFile.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        } else {
            // The public half is derived from the private key.
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES,
                             long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
            curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, m_keyFile.constData());
            curl_easy_setopt(h, CURLOPT_KEYPASSWD, m_password.constData());
        }
        m_hostKeyCheck.refused.reset();
        curl_easy_setopt(h, CURLOPT_SSH_HOSTKEYFUNCTION, checkHostKey);
        curl_easy_setopt(h, CURLOPT_SSH_HOSTKEYDATA, &m_hostKeyCheck);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request.error);

        const CommandList quote(request.quote);
        curl_easy_setopt(h, CURLOPT_QUOTE, quote.get());
        curl_easy_setopt(h, CURLOPT_DIRLISTONLY, request.namesOnly ? 1L : 0L);
        setBody(h, request.upload, request.download);
        const CURLcode code = m_handles.perform(m_setup.abort);
        // The error buffer is the request's: curl must not write to it later.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        return code;
    }

    Handles m_handles;
    QByteArray m_base; // "sftp://host:port"
    QByteArray m_user;
    QByteArray m_password;
    SftpSetup m_setup;
    QByteArray m_keyFile; // as the file system names it
    HostKeyCheck m_hostKeyCheck;
    QByteArray m_cwd = "/";
    // The listing openFolder read last, until the next request.
    struct FolderRead
    {
        QByteArray path;
        QByteArray listing;
    };
    std::optional<FolderRead> m_folderRead;
};

} // namespace

std::unique_ptr<FtpSession> connectSftp(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                        const SftpSetup &setup, FtpResult &result)
{
    // A key that cannot be read would only show as a refused login.
    if (!setup.keyFile.isEmpty() && !QFile(setup.keyFile).open(QIODevice::ReadOnly)) {
        result = FtpResult::failure(QStringLiteral("秘密鍵ファイルを読めません。\r\n%1").arg(setup.keyFile));
        return nullptr;
    }
    auto session = std::make_unique<CurlSftpSession>(endpoint, user.toUtf8(), password.toUtf8(), setup);
    result = session->login();
    if (!result.ok) {
        return nullptr;
    }
    return session;
}
