#include "CurlFtp.h"

#include "CertificateCheck.h"
#include "Cp932.h"
#include "CurlGlobal.h"
#include "CurlTransfer.h"
#include "PeerTrust.h"
#include "SshSftp.h"
#include "TransferCommon.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <functional>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcFtp, "velcounter.ftp")

namespace {

using namespace CurlTransfer;
using namespace TransferCommon;

class CurlFtpSession final : public FtpSession
{
    Q_DISABLE_COPY_MOVE(CurlFtpSession)

public:
    CurlFtpSession(QByteArray host, int port, QByteArray user, QByteArray password, FtpTimeouts timeouts,
                   FtpListingLimits limits, const std::atomic<bool> *abort, FtpSecurity security, QByteArray caFile,
                   std::unique_ptr<CertificateCheck> certificates, bool clearTextAllowed, bool allowTls13)
        : m_host(std::move(host))
        , m_port(port)
        , m_user(std::move(user))
        , m_password(std::move(password))
        , m_timeouts(timeouts)
        , m_limits(limits)
        , m_abort(abort)
        , m_security(security)
        , m_caFile(std::move(caFile))
        , m_certificates(std::move(certificates))
        , m_clearTextAllowed(clearTextAllowed)
        , m_allowTls13(allowTls13)
    {
    }
    FtpResult login()
    {
        if (!m_handles.ready()) {
            return FtpResult::failure(userMessage(CURLE_FAILED_INIT));
        }
        QByteArray replies;
        CURLcode code = perform(directoryUrl("/"), replies, [](QList<QByteArray> &quote) { quote << "*FEAT"; });
        if (code == CURLE_SSL_CONNECT_ERROR && !m_allowTls13 && m_certificates && m_handshake != Handshake::Other) {
            // Refused for TLS 1.2 itself or for want of a cipher both know:
            // once more with TLS 1.3 allowed.
            m_tls12Refusal = m_handshake;
            m_allowTls13 = true;
            replies.clear();
            code = perform(directoryUrl("/"), replies, [](QList<QByteArray> &quote) { quote << "*FEAT"; });
            m_adaptedToTls13 = code == CURLE_OK;
        }
        if (code == CURLE_USE_SSL_FAILED && (m_authAccepted || m_security == FtpSecurity::FtpsImplicit)) {
            // TLS came up and the password went inside it, but the server
            // refused PROT P: every listing and file would cross in the clear.
            FtpResult result = FtpResult::failure(
                QStringLiteral("サーバーがデータの暗号化（PROT P）を断ったため、接続をやめました。"
                               "パスワードは暗号化して送りましたが、一覧とファイルは送っていません。"),
                lastReply(replies));
            if (m_security == FtpSecurity::FtpsIfOffered) {
                result.clearTextRisk = ClearTextRisk { ClearTextRisk::Kind::DataInTheClear, {} };
            }
            return result;
        }
        if (code == CURLE_USE_SSL_FAILED && m_security == FtpSecurity::FtpsIfOffered) {
            FtpResult result = FtpResult::failure(
                QStringLiteral("サーバーが暗号化（FTPS）を断りました。パスワードは送っていません。"),
                lastReply(replies));
            result.clearTextRisk = ClearTextRisk { ClearTextRisk::Kind::NoTls, {} };
            return result;
        }
        if (code != CURLE_OK) {
            return failure(code, replies);
        }
        char *entry = nullptr;
        curl_easy_getinfo(m_handles.easy, CURLINFO_FTP_ENTRY_PATH, &entry);
        m_cwd = entry && *entry == '/' ? QByteArray(entry) : QByteArray("/");
        m_utf8 = replies.contains(" UTF8");
        if (m_security == FtpSecurity::FtpsImplicit || m_security == FtpSecurity::FtpsRequired) {
            m_tls = true; // curl gives up rather than log in without TLS
        }
        return FtpResult::success(lastReply(replies));
    }

    // The log-in took TLS 1.3 after TLS 1.2 was refused: worth remembering.
    bool adaptedToTls13() const { return m_adaptedToTls13; }

    FtpResult findFiles(QList<FtpEntry> &entries) override
    {
        QByteArray replies;
        return fetchListing(entries, m_limits, lcFtp, fetchInto(directoryUrl(m_cwd), replies), failedWith(replies));
    }

    FtpResult findAllFiles(QList<FtpEntry> &entries) override
    {
        m_listAll = true;
        QByteArray replies;
        FtpResult listed
            = fetchListing(entries, m_limits, lcFtp, fetchInto(directoryUrl(m_cwd), replies), failedWith(replies));
        m_listAll = false;
        return listed;
    }

    FtpResult currentDirectory(QString &directory) override
    {
        directory = FtpListing::displayName(m_cwd);
        return FtpResult::success();
    }

    FtpResult setCurrentDirectory(const QByteArray &name) override
    {
        return changeFolder(m_cwd, name, aborted(), [this](const QByteArray &target) {
            QByteArray replies;
            const CURLcode code = perform(directoryUrl(target), replies);
            return code == CURLE_OK ? FtpResult::success(lastReply(replies)) : failure(code, replies);
        });
    }

    FtpResult createDirectory(const QByteArray &name) override
    {
        if (!isPlainName(name)) {
            return FtpResult::failure(QStringLiteral("フォルダを作成できません。"));
        }
        return quoteAfterCwd("MKD " + name, '2');
    }

    FtpResult command(const QByteArray &commandText) override { return quoteAfterCwd(commandText, '2'); }

    FtpResult changeMode(const QByteArray &remoteName, int mode) override
    {
        if (!isPlainName(remoteName)) {
            return FtpResult::failure(userMessage(CURLE_REMOTE_FILE_NOT_FOUND));
        }
        return quoteAfterCwd("site chmod " + QByteArray::number(mode, 8) + ' ' + remoteName, '2');
    }

    FtpResult renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (!isPlainName(from) || !isPlainName(to)) {
            return FtpResult::failure(userMessage(CURLE_REMOTE_FILE_NOT_FOUND));
        }
        // Both on one connection, without the leading *: curl fails the
        // request when either is refused.
        const Repair repair(*this);
        QByteArray replies;
        const CURLcode code
            = perform(directoryUrl(m_cwd), replies, {}, nullptr, nullptr, false, {}, { "RNFR " + from, "RNTO " + to });
        if (code != CURLE_OK) {
            return code == CURLE_QUOTE_ERROR ? FtpResult::failure(TransferCommon::renameRefused(), lastReply(replies))
                                             : failure(code, replies);
        }
        return FtpResult::success(lastReply(replies));
    }

    FtpResult removeFile(const QByteArray &remoteName) override
    {
        if (!isPlainName(remoteName)) {
            return FtpResult::failure(userMessage(CURLE_REMOTE_FILE_NOT_FOUND));
        }
        const Repair repair(*this);
        return quoteAfterCwd("DELE " + remoteName, '2');
    }

    FtpResult removeDirectory(const QByteArray &remoteName) override
    {
        if (!isPlainName(remoteName)) {
            return FtpResult::failure(QStringLiteral("フォルダを削除できません。"));
        }
        return quoteAfterCwd("RMD " + remoteName, '2');
    }

    // What the last operation used: TLS only when its data went inside TLS
    // too (the user may have allowed a server that refuses PROT P).
    FtpProtection protection() const override
    {
        return m_tls && !m_dataInTheClear ? FtpProtection::Tls : FtpProtection::None;
    }

    FtpResult getFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes) override
    {
        QByteArray replies;
        return fetchFile(remoteName, data, maxBytes, fetchInto(fileUrl(remoteName), replies), failedWith(replies));
    }

    FtpResult fileSize(const QByteArray &remoteName, qint64 &size) override
    {
        return askFileSize(remoteName, size, [&] {
            QByteArray replies;
            // Without a body curl asks SIZE, in binary mode as servers require.
            const CURLcode code = perform(fileUrl(remoteName), replies);
            if (code != CURLE_OK) {
                return failure(code, replies);
            }
            return m_handles.fileSize(size, lastReply(replies));
        });
    }

    FtpResult putFile(const QString &localPath, const QByteArray &remoteName, TransferType type) override
    {
        Upload upload;
        if (FtpResult read = readUpload(localPath, remoteName, type, upload); !read.ok) {
            return read;
        }
        QByteArray replies;
        const CURLcode code = perform(fileUrl(remoteName), replies, {}, nullptr, &upload, type == TransferType::Ascii);
        if (m_tls13) {
            // Servers that want every data connection to resume the control
            // connection's TLS session take each TLS 1.3 ticket once; curl
            // gets a fresh one with each download, never with an upload.
            // The next request logs in anew, for new tickets.
            m_handles.dropConnection();
        }
        if (code != CURLE_OK) {
            return failure(code, replies);
        }
        return FtpResult::success(lastReply(replies));
    }

private:
    using QuoteBuilder = std::function<void(QList<QByteArray> &)>;

    QByteArray base() const
    {
        return (m_security == FtpSecurity::FtpsImplicit ? "ftps://" : "ftp://") + m_host + ':'
            + QByteArray::number(m_port) + "/%2F";
    }
    QByteArray directoryUrl(const QByteArray &path) const
    {
        QByteArray relative = path.mid(1);
        if (!relative.isEmpty() && !relative.endsWith('/')) {
            relative += '/';
        }
        return base() + percentEncoded(relative.isEmpty() ? QByteArray("/") : relative);
    }
    QByteArray fileUrl(const QByteArray &name) const { return directoryUrl(m_cwd) + percentEncoded(name); }

    FtpResult quoteAfterCwd(const QByteArray &commandText, char okClass)
    {
        if (commandText.contains('\r') || commandText.contains('\n')) {
            return FtpResult::failure(QStringLiteral("コマンドに改行は使えません。"));
        }
        QByteArray replies;
        // A request in the folder of the one before sends nothing else before
        // the command, and curl times its reply from the last command it
        // sent, however long ago (curl 7.88): after a pause, NOOP first.
        const bool idle = m_idle.isValid() && m_idle.elapsed() >= idleBeforeNoopMs();
        const CURLcode code = perform(
            directoryUrl(m_cwd), replies,
            [idle](QList<QByteArray> &quote) {
                if (idle) {
                    quote << "NOOP";
                }
            },
            nullptr, nullptr, false, commandText);
        const QByteArray reply = lastReply(replies);
        if (code != CURLE_OK) {
            return failure(code, replies);
        }
        if (!reply.startsWith(okClass)) {
            return FtpResult::failure(QStringLiteral("サーバーが処理を断りました。"), reply);
        }
        return FtpResult::success(reply);
    }

    bool aborted() const { return m_abort && m_abort->load(); }

    // A download from url for fetchListing and fetchFile; replies gathers
    // what the server said.
    Fetch fetchInto(const QByteArray &url, QByteArray &replies)
    {
        return [this, url, &replies](Download &download, QByteArray &reply) {
            const CURLcode code = perform(url, replies, {}, &download);
            reply = lastReply(replies);
            return code;
        };
    }
    Failed failedWith(const QByteArray &replies) const
    {
        return [this, &replies](CURLcode code) { return failure(code, replies); };
    }

    FtpResult failure(CURLcode code, const QByteArray &replies) const
    {
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            return FtpResult::cancelledByUser();
        }
        qCWarning(lcFtp) << "ftp failure" << int(code) << curl_easy_strerror(code) << lastReply(replies);
        const QByteArray reply = lastReply(replies);
        FtpResult result = FtpResult::failure(messageFor(code, reply), reply);
        if (m_certificates) {
            result.unverifiedPeer = m_certificates->unverifiedPeer(code);
            if (result.unverifiedPeer) {
                result.message = userMessage(CURLE_PEER_FAILED_VERIFICATION);
            }
        }
        return result;
    }

    QString messageFor(CURLcode code, const QByteArray &reply) const
    {
        const QString port = QString::number(m_port);
        // 421: the server ended the session (an idle one, or it shuts down);
        // curl may tell that as a time-out.
        if (reply.startsWith("421")) {
            return QStringLiteral("サーバーが接続を切りました。もう一度試してください。");
        }
        if (code == CURLE_LOGIN_DENIED || (m_refusedAt == "USER" && !m_tls)) {
            const QByteArray lower = reply.toLower();
            const bool wantsTls = reply.startsWith("534") || lower.contains("ssl") || lower.contains("tls")
                || lower.contains("encrypt") || lower.contains("secure");
            if (!m_tls && wantsTls) {
                return QStringLiteral("このサーバーは暗号化した接続（FTPS）でなければログインを受け付けません。"
                                      "詳細設定の接続方式でFTPSを選んでください。");
            }
            if (m_refusedAt == "USER") {
                return QStringLiteral("サーバーがユーザー名を受け付けませんでした。ユーザー名を確認してください。");
            }
            return userMessage(CURLE_LOGIN_DENIED);
        }
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("サーバー名「%1」が見つかりません。サーバー名の綴りとインターネットへの接続を"
                                  "確かめてください。")
                .arg(QString::fromUtf8(m_host));
        case CURLE_COULDNT_CONNECT:
            if (m_osErrno == ECONNREFUSED) {
                return QStringLiteral("サーバーが接続を拒否しました（ポート%1）。サーバー名とポート番号、"
                                      "接続方式（詳細設定）を確かめてください。")
                    .arg(port);
            }
            if (m_osErrno == ENETUNREACH || m_osErrno == EHOSTUNREACH) {
                return QStringLiteral("サーバーまでの経路がありません（ポート%1）。インターネットへの接続を"
                                      "確かめてください。")
                    .arg(port);
            }
            return QStringLiteral("サーバーに接続できません（ポート%1）。サーバー名とポート番号、"
                                  "接続方式（詳細設定）を確かめてください。")
                .arg(port);
        case CURLE_OPERATION_TIMEDOUT:
            if (!m_connected) {
                return QStringLiteral("サーバーに接続できません（ポート%1への接続が時間切れになりました）。"
                                      "サーバー名とポート番号、ファイアウォールの設定を確かめてください。")
                    .arg(port);
            }
            return QStringLiteral("サーバーが応答しません。しばらくしてからもう一度試してください。");
        case CURLE_SSL_CONNECT_ERROR:
            return tlsMessage();
        case CURLE_UPLOAD_FAILED:
            return QStringLiteral("サーバーがファイルの保存を断りました。フォルダの書き込み権限や"
                                  "サーバーの空き容量を確かめてください。");
        default:
            return userMessage(code);
        }
    }

    QString tlsMessage() const
    {
        const QString noPassword = QStringLiteral("パスワードは送っていません。");
        if (m_tls12Refusal == Handshake::Version && m_allowTls13) {
            return QStringLiteral("このサーバーはTLS 1.3だけを受け付けますが、TLS 1.3でも暗号化した接続を"
                                  "始められませんでした。サーバーの管理者（プロバイダ）にFTPSの設定を問い合わせるか、"
                                  "使えるならSFTPを詳細設定で選んでください。")
                + noPassword;
        }
        if (m_handshake == Handshake::NoSharedCipher || m_tls12Refusal == Handshake::NoSharedCipher) {
            return QStringLiteral("このサーバーとは共通の暗号方式がないため（TLS 1.2と1.3を試しました）、"
                                  "暗号化した接続を始められません。サーバーの管理者（プロバイダ）にFTPSの設定を"
                                  "問い合わせるか、使えるならSFTPを詳細設定で選んでください。")
                + noPassword;
        }
        if (m_handshake == Handshake::Version) {
            return QStringLiteral("このサーバーの受け付けるTLSの版（古いSSLやTLS 1.0・1.1）は安全でないため、"
                                  "接続しませんでした。サーバーの管理者（プロバイダ）に問い合わせてください。")
                + noPassword;
        }
        return userMessage(CURLE_SSL_CONNECT_ERROR);
    }

    long idleBeforeNoopMs() const { return std::min(3000L, m_timeouts.responseSeconds * 1000 / 4); }

    // Renames and removals reach the server after a stop too, bounded by
    // repairSeconds: a stopped run puts back what it moved.
    struct Repair
    {
        Q_DISABLE_COPY_MOVE(Repair)
        explicit Repair(CurlFtpSession &session)
            : m_session(session)
            , m_saved(session.m_abort)
            , m_timeouts(session.m_timeouts)
        {
            if (session.aborted()) {
                const long seconds = session.m_timeouts.repairSeconds;
                session.m_timeouts = { seconds, seconds, seconds, seconds, seconds };
            }
            session.m_abort = nullptr;
        }
        ~Repair()
        {
            m_session.m_abort = m_saved;
            m_session.m_timeouts = m_timeouts;
        }

    private:
        CurlFtpSession &m_session;
        const std::atomic<bool> *m_saved;
        FtpTimeouts m_timeouts;
    };

    // postQuote: one command after the transfer, whose refusal does not fail
    // the request; strictPostQuote: commands that fail it when refused.
    CURLcode perform(const QByteArray &url, QByteArray &replies, const QuoteBuilder &quoteBuilder = {},
                     Download *download = nullptr, Upload *upload = nullptr, bool text = false,
                     const QByteArray &postQuote = {}, const QList<QByteArray> &strictPostQuote = {})
    {
        CURLcode code = performOnce(url, replies, quoteBuilder, download, upload, text, postQuote, strictPostQuote);
        // A dropped connection is tried once more on a fresh one.
        const bool dropped = !aborted()
            && (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING
                || (code == CURLE_OPERATION_TIMEDOUT && lastReply(replies).startsWith("421")));
        if (dropped) {
            if (download) {
                download->clear();
            }
            if (upload) {
                upload->offset = 0;
            }
            replies.clear();
            code = performOnce(url, replies, quoteBuilder, download, upload, text, postQuote, strictPostQuote);
        }
        return code;
    }

    CURLcode performOnce(const QByteArray &url, QByteArray &replies, const QuoteBuilder &quoteBuilder,
                         Download *download, Upload *upload, bool text, const QByteArray &postQuote,
                         const QList<QByteArray> &strictPostQuote)
    {
        CURL *h = m_handles.easy;
        const bool reusable = m_handles.connectionAlive();
        startRequest(h, url, m_security == FtpSecurity::FtpsImplicit ? "ftps" : "ftp", m_user, m_password, m_timeouts,
                     replies);
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        if (!reusable) {
            // The server closed the kept connection while it sat idle (hosts
            // do after one to fifteen minutes), or there is none: curl 7.88
            // would take one with a 421 waiting for alive. The new one is set
            // up with this request's options, so it logs in as securely as the
            // first, and the URL names the folder in full.
            m_handles.dropConnection();
        }
        if (m_certificates) {
            // AUTH TLS only (not the older AUTH SSL); TLS on the data
            // connections too (PROT P), which curl asks once TLS is up.
            curl_easy_setopt(h, CURLOPT_USE_SSL, sslLevel());
            curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
            // Servers that insist every data connection resumes the control
            // connection's TLS session (vsftpd and ProFTPD out of the box)
            // refuse curl's data connections under TLS 1.3: the session
            // ticket comes after the handshake, and curl opens the data
            // connection before it has one. TLS 1.2 resumes the session the
            // handshake made.
            // A server that refuses TLS 1.2 (or has no cipher in common with
            // it) is asked again with TLS 1.3 allowed; see login().
            curl_easy_setopt(
                h, CURLOPT_SSLVERSION,
                long(CURL_SSLVERSION_TLSv1_2)
                    | (m_allowTls13 ? long(CURL_SSLVERSION_MAX_DEFAULT) : long(CURL_SSLVERSION_MAX_TLSv1_2)));
            if (!m_caFile.isEmpty()) {
                curl_easy_setopt(h, CURLOPT_CAINFO, m_caFile.constData());
            }
            m_certificates->attach(h);
        }

        QList<QByteArray> quote;
        // Once per control connection: curl keeps the connection between
        // operations and opens a new one only when the old one is gone.
        const bool sendUtf8 = m_utf8 && !m_utf8Refused && !(m_utf8OnConnection && reusable);
        if (sendUtf8) {
            quote << "*OPTS UTF8 ON";
        }
        if (quoteBuilder) {
            quoteBuilder(quote);
        }
        const CommandList quoteList(quote);
        // The leading * keeps curl from dropping the connection when the
        // command fails; its reply is read from the header data instead.
        const CommandList postList(postQuote.isEmpty() ? strictPostQuote : QList<QByteArray> { "*" + postQuote });
        curl_easy_setopt(h, CURLOPT_QUOTE, quoteList.get());
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, postList.get());

        setBody(h, upload, download);
        if (download && m_listAll) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "LIST -a");
        }
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        if (upload) {
            curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, text ? 1L : 0L);
        }
        ReplyWatch watch;
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, watchReplies);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &watch);
        const CURLcode code = m_handles.perform(m_abort);
        m_idle.start();
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        m_osErrno = int(osErrno);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
        m_connected = connectTime > 0 || !replies.isEmpty();
        m_refusedAt = watch.refusedAt;
        m_handshake = code != CURLE_SSL_CONNECT_ERROR ? Handshake::Other : handshakeRefusal(QByteArray(error));
        if (code == CURLE_SSL_CONNECT_ERROR) {
            qCWarning(lcFtp) << "TLS handshake failed:" << error;
        }
        if (watch.tls13) {
            m_tls13 = true;
        }
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        if (watch.utf8Refused) {
            m_utf8Refused = true;
        }
        if (watch.utf8OnConnection) {
            m_utf8OnConnection = *watch.utf8OnConnection;
        }
        m_authAccepted = watch.tlsAccepted;
        if (watch.protReply) {
            m_dataInTheClear = !*watch.protReply;
        }
        if (watch.loggedIn && m_security == FtpSecurity::FtpsIfOffered && !m_tls) {
            m_tls = watch.tlsAccepted;
        }
        return code;
    }

    // How much TLS curl must have rather than give up: all of it in the
    // modes that require it, and in the default mode unless the user allowed
    // the clear for this server. Once this session has logged in over TLS, a
    // new control connection (curl opens one when the kept one is gone)
    // requires it too, never logging in again in the clear; the data goes
    // in the clear only where the user allowed a server that refuses PROT P.
    long sslLevel() const
    {
        if (m_security != FtpSecurity::FtpsIfOffered || !m_clearTextAllowed) {
            return CURLUSESSL_ALL;
        }
        if (m_tls) {
            return m_dataInTheClear ? CURLUSESSL_CONTROL : CURLUSESSL_ALL;
        }
        return CURLUSESSL_TRY;
    }

    // Whether the last control connection of a perform got OPTS UTF8 (a log-in
    // means a new connection, also one curl opened itself in place of a dead
    // one), and whether the server refused it.
    struct ReplyWatch
    {
        std::optional<bool> utf8OnConnection;
        bool awaitingUtf8 = false;
        bool utf8Refused = false;
        bool awaitingAuth = false;
        bool tlsAccepted = false; // the server took AUTH TLS
        bool loggedIn = false; // USER went out: a new control connection
        bool awaitingProt = false;
        std::optional<bool> protReply; // whether the server took PROT P
        bool tls13 = false; // a handshake of this request settled on TLS 1.3
        QByteArray lastVerb; // of the last command sent
        QByteArray refusedAt; // the command a 4xx or 5xx reply answered
    };

    enum class Handshake { Other, Version, NoSharedCipher };
    // Why OpenSSL's handshake failed, from curl's error text.
    static Handshake handshakeRefusal(const QByteArray &error)
    {
        const QByteArray lower = error.toLower();
        if (lower.contains("protocol version") || lower.contains("unsupported protocol")
            || lower.contains("wrong version number")) {
            return Handshake::Version;
        }
        if (lower.contains("handshake failure") || lower.contains("no shared cipher") || lower.contains("no cipher")) {
            return Handshake::NoSharedCipher;
        }
        return Handshake::Other;
    }
    static int watchReplies(CURL *, curl_infotype type, char *data, size_t size, void *target)
    {
        auto *watch = static_cast<ReplyWatch *>(target);
        const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
        if (type == CURLINFO_TEXT && line.startsWith("SSL connection using TLSv1.3")) {
            watch->tls13 = true;
        }
        if (type == CURLINFO_HEADER_OUT) {
            watch->lastVerb = line.left(line.indexOf(' '));
        } else if (type == CURLINFO_HEADER_IN && isLastReplyLine(line) && (line.at(0) == '4' || line.at(0) == '5')) {
            watch->refusedAt = watch->lastVerb;
        }
        if (type == CURLINFO_HEADER_OUT && line.startsWith("USER ")) {
            watch->utf8OnConnection = false;
            watch->loggedIn = true;
        } else if (type == CURLINFO_HEADER_OUT && line.startsWith("AUTH ")) {
            watch->awaitingAuth = true;
        } else if (type == CURLINFO_HEADER_IN && watch->awaitingAuth && isLastReplyLine(line)) {
            watch->awaitingAuth = false;
            watch->tlsAccepted = line.startsWith("234");
        } else if (type == CURLINFO_HEADER_OUT && line.startsWith("PROT ")) {
            watch->awaitingProt = true;
        } else if (type == CURLINFO_HEADER_IN && watch->awaitingProt && isLastReplyLine(line)) {
            watch->awaitingProt = false;
            watch->protReply = line.startsWith('2');
        } else if (type == CURLINFO_HEADER_OUT && line.startsWith("OPTS UTF8")) {
            watch->utf8OnConnection = true;
            watch->awaitingUtf8 = true;
        } else if (type == CURLINFO_HEADER_IN && watch->awaitingUtf8 && isLastReplyLine(line)) {
            watch->awaitingUtf8 = false;
            watch->utf8Refused = !line.startsWith('2');
        }
        return 0;
    }

    Handles m_handles; // its socket: the kept control connection
    QByteArray m_host;
    int m_port = 21;
    QByteArray m_user;
    QByteArray m_password;
    FtpTimeouts m_timeouts;
    FtpListingLimits m_limits;
    QByteArray m_cwd = "/";
    bool m_utf8 = false;
    bool m_utf8Refused = false;
    bool m_utf8OnConnection = false; // OPTS UTF8 ON went out on the kept connection
    const std::atomic<bool> *m_abort = nullptr;
    FtpSecurity m_security = FtpSecurity::PlainFtp;
    QByteArray m_caFile; // see CurlFtpConnector; tests only
    std::unique_ptr<CertificateCheck> m_certificates; // none on plain FTP
    bool m_tls = false; // the control connection is encrypted
    bool m_clearTextAllowed = false; // see FtpEndpoint::clearTextAllowed
    bool m_authAccepted = false; // the last request's AUTH TLS was taken
    bool m_dataInTheClear = false; // the last log-in's PROT P was refused
    bool m_allowTls13 = false; // TLS 1.3 may be negotiated (see login())
    bool m_adaptedToTls13 = false;
    bool m_tls13 = false; // a handshake settled on TLS 1.3
    Handshake m_handshake = Handshake::Other; // of the last request
    Handshake m_tls12Refusal = Handshake::Other; // why TLS 1.2 was refused, when it was
    bool m_listAll = false; // the listing asked is "LIST -a"
    QElapsedTimer m_idle; // since the last request ended
    int m_osErrno = 0; // of the last request's connect
    bool m_connected = false; // the last request reached the server
    QByteArray m_refusedAt; // the command the last request's refusal answered
};

class CurlFtpClient final : public FtpClient
{
public:
    CurlFtpClient(FtpTimeouts timeouts, FtpListingLimits limits, QString caFile)
        : m_timeouts(timeouts)
        , m_limits(limits)
        , m_caFile(std::move(caFile))
    {
    }

    std::unique_ptr<FtpSession> connect(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                        FtpResult &result) override
    {
        if (endpoint.host.isEmpty()) {
            result = FtpResult::failure(userMessage(CURLE_URL_MALFORMAT));
            return nullptr;
        }
        if (endpoint.security == FtpSecurity::Sftp) {
            return connectSftp(endpoint, user, password,
                               { m_timeouts, m_limits, m_abort, m_trustFiles.knownHosts, m_keyFile }, result);
        }
        std::unique_ptr<CertificateCheck> certificates;
        if (endpoint.security != FtpSecurity::PlainFtp) {
            certificates = std::make_unique<CertificateCheck>(m_trustFiles.certificates, endpoint.key(),
                                                              asciiHost(endpoint.host));
        }
        // A host once used over TLS keeps it: its refusal is put to the
        // user as a warning, whatever was allowed before.
        const QString key = endpoint.key();
        const bool tlsBefore
            = endpoint.security != FtpSecurity::PlainFtp && PeerTrust::listed(m_trustFiles.tlsHosts, key);
        const bool clearTextAllowed
            = endpoint.clearTextAllowed || (!tlsBefore && PeerTrust::listed(m_trustFiles.plainFtpHosts, key));
        auto session = std::make_unique<CurlFtpSession>(
            urlHost(endpoint.host), endpoint.effectivePort(), user.toUtf8(), password.toUtf8(), m_timeouts, m_limits,
            m_abort, endpoint.security, QFile::encodeName(m_caFile), std::move(certificates), clearTextAllowed,
            PeerTrust::listed(m_trustFiles.tls13Hosts, key));
        result = session->login();
        if (result.clearTextRisk) {
            result.clearTextRisk->hostKey = key;
            if (tlsBefore && result.clearTextRisk->kind == ClearTextRisk::Kind::NoTls) {
                result.clearTextRisk->kind = ClearTextRisk::Kind::TlsLost;
            }
        }
        if (!result.ok) {
            return nullptr;
        }
        if (session->adaptedToTls13() && !m_trustFiles.tls13Hosts.isEmpty()) {
            const FtpResult recorded = PeerTrust::addHost(m_trustFiles.tls13Hosts, key);
            if (!recorded.ok) {
                qCWarning(lcFtp) << "cannot record the TLS 1.3 host" << recorded.message;
            }
        }
        if (session->protection() == FtpProtection::Tls && !tlsBefore && !m_trustFiles.tlsHosts.isEmpty()) {
            const FtpResult recorded = PeerTrust::addHost(m_trustFiles.tlsHosts, key);
            if (!recorded.ok) {
                qCWarning(lcFtp) << "cannot record the TLS host" << recorded.message;
            }
        }
        return session;
    }

    void setAbortFlag(const std::atomic<bool> *abort) override { m_abort = abort; }
    void setTrustFiles(const FtpTrustFiles &files) override { m_trustFiles = files; }
    void setPrivateKeyFile(const QString &path) override { m_keyFile = path; }

private:
    FtpTrustFiles m_trustFiles;
    QString m_keyFile;
    FtpTimeouts m_timeouts;
    FtpListingLimits m_limits;
    QString m_caFile;
    const std::atomic<bool> *m_abort = nullptr;
};

} // namespace

std::unique_ptr<FtpClient> CurlFtpConnector::newClient()
{
    initCurlOnce();
    return std::make_unique<CurlFtpClient>(m_timeouts, m_limits, m_caFile);
}
