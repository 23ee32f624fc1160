/*
 * Shared libcurl machinery for the FTP and SFTP sessions. Handles owns one easy and one multi
 * handle and remembers the socket the last transfer left open, so a session can check it is still
 * alive before reusing it. Each request calls startRequest first, because it resets the easy
 * handle, then sets its protocol options, calls setBody, and runs through Handles::perform, which
 * is performInMulti with an abort flag. fetchListing and fetchFile wrap a caller's Fetch with byte
 * and line caps and turn overflow or curl errors into FtpResults, using userMessage for the text.
 */
#include "CurlTransfer.h"

#include "FtpListing.h"
#include "TransferCommon.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cstring>
#include <poll.h>

namespace CurlTransfer {

using TransferCommon::Failure;
using TransferCommon::failureText;

// Either handle may be null when curl cannot create it; the destructor checks each before cleanup.
Handles::Handles()
    : easy(curl_easy_init())
    , multi(curl_multi_init())
{
}

Handles::~Handles()
{
    if (easy) {
        curl_easy_cleanup(easy);
    }
    if (multi) {
        curl_multi_cleanup(multi);
    }
}

// A poll with zero timeout never blocks; an idle connection has nothing to read, so any readable
// or priority event (the server closing it, or sending unasked) counts as dead.
bool Handles::connectionAlive() const
{
    if (socket == CURL_SOCKET_BAD) {
        return false;
    }
    pollfd fd { socket, POLLIN | POLLPRI, 0 };
    return ::poll(&fd, 1, 0) == 0;
}

// Does nothing when no transfer left a socket. Replacing the multi handle closes the cached
// connection while the easy handle and its settings stay.
void Handles::dropConnection()
{
    if (socket == CURL_SOCKET_BAD) {
        return;
    }
    // The connection lives in the multi handle's cache.
    if (multi) {
        curl_multi_cleanup(multi);
    }
    multi = curl_multi_init();
    socket = CURL_SOCKET_BAD;
}

// socket is passed by reference so performInMulti can record the socket curl leaves active.
CURLcode Handles::perform(const std::atomic<bool> *abort)
{
    return performInMulti(multi, easy, abort, socket);
}

// curl reports -1 when it learned no length; that is shown as a missing file, with reply kept as
// detail.
FtpResult Handles::fileSize(qint64 &size, const QByteArray &reply) const
{
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) {
        return FtpResult::failure(userMessage(CURLE_REMOTE_FILE_NOT_FOUND), reply);
    }
    size = qint64(length);
    return FtpResult::success(reply);
}

void startRequest(CURL *h, const QByteArray &url, const char *protocol, const QByteArray &user,
                  const QByteArray &password, const FtpTimeouts &timeouts, QByteArray &replies)
{
    // Clears every option from the previous request, callbacks and error buffer included, so
    // callers must set all their own options after this call.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocol);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A stopped request leaves a host name lookup under way to its thread
    // instead of waiting for it: the lookup cannot be interrupted.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeouts.responseSeconds);
    // Fewer than 1 byte a second for stallSeconds ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeouts.operationSeconds);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, appendReply);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &replies);
}

// Keeps the control replies bounded: once over 128 KiB only the last 64 KiB remain, e.g. at 131073
// bytes the first 65537 go. The tail is what lastReply reads. The full count is returned so curl
// goes on.
size_t appendReply(char *data, size_t size, size_t count, void *target)
{
    constexpr qsizetype kKept = 64 * 1024;
    auto *replies = static_cast<QByteArray *>(target);
    const size_t bytes = size * count;
    replies->append(data, qsizetype(bytes));
    if (replies->size() > 2 * kKept) {
        replies->remove(0, replies->size() - kKept);
    }
    return bytes;
}

// Lines are counted only when a line limit is set. Example: maxBytes 100, 90 kept, a chunk of 20
// arrives: 110 > 100, so 10 bytes are appended, overflow is set and 0 returned. A line limit can
// trip even when the bytes fit.
size_t appendCapped(char *data, size_t size, size_t count, void *target)
{
    auto *download = static_cast<Download *>(target);
    const size_t bytes = size * count;
    const auto chunk = qsizetype(bytes);
    if (download->maxLines > 0) {
        download->lines += std::count(data, data + chunk, '\n');
    }
    if (download->data.size() + chunk > download->maxBytes
        || (download->maxLines > 0 && download->lines > download->maxLines)) {
        // What fits is kept: a file's first bytes may be all its reader needs.
        download->data.append(data, std::clamp<qsizetype>(download->maxBytes - download->data.size(), 0, chunk));
        // Returning less than was given makes curl stop the transfer.
        download->overflow = true;
        return 0;
    }
    download->data.append(data, chunk);
    return bytes;
}

namespace {

size_t discardBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

} // namespace

// Copies what remains from offset, at most the buffer size; returning 0 once all is sent tells
// curl the upload is complete.
size_t readFrom(char *buffer, size_t size, size_t count, void *source)
{
    auto *upload = static_cast<Upload *>(source);
    const auto chunk = std::min<qsizetype>(qsizetype(size * count), upload->data.size() - upload->offset);
    std::memcpy(buffer, upload->data.constData() + upload->offset, size_t(chunk));
    upload->offset += chunk;
    return size_t(chunk);
}

// Upload wins when both pointers are given; with neither, the request carries no body, as for
// quote commands or a size probe.
void setBody(CURL *h, Upload *upload, Download *download)
{
    if (upload) {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readFrom);
        curl_easy_setopt(h, CURLOPT_READDATA, upload);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload->data.size()));
    } else if (download) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendCapped);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, download);
    } else {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        // On FTP curl hands the answer to SIZE on as lines of a body of its
        // own ("Content-Length: ..."); without a sink they go to stdout.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
    }
}

// curl_slist_append copies each string, so lines need not outlive the list, but the list must
// outlive the perform that uses it.
CommandList::CommandList(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        m_list = curl_slist_append(m_list, line.constData());
    }
}

CommandList::~CommandList()
{
    curl_slist_free_all(m_list);
}

FtpResult readUpload(const QString &localPath, const QByteArray &remoteName, TransferType type, Upload &upload)
{
    // Resetting offset lets a reused Upload start from its first byte.
    upload.offset = 0;
    return TransferCommon::uploadBytes(localPath, remoteName, type, upload.data);
}

FtpResult fetchListing(QList<FtpEntry> &entries, const FtpListingLimits &limits, LogCategory category,
                       const Fetch &fetch, const Failed &failed)
{
    entries.clear();
    Download listing;
    listing.maxBytes = limits.maxBytes;
    listing.maxLines = limits.maxEntries;
    QByteArray reply;
    const CURLcode code = fetch(listing, reply);
    // Overflow is checked before the code: the short write in appendCapped makes curl fail with a
    // write error, and the user should see the limit instead.
    if (listing.overflow) {
        qCWarning(category) << "listing refused at" << listing.data.size() << "bytes," << listing.lines << "lines";
        return FtpResult::failure(TransferCommon::listingTooLarge(limits), reply);
    }
    if (code != CURLE_OK) {
        return failed(code);
    }
    entries = FtpListing::parse(listing.data);
    return FtpResult::success(reply);
}

FtpResult fetchFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes, const Fetch &fetch,
                    const Failed &failed)
{
    data.clear();
    if (!TransferCommon::isPlainName(remoteName)) {
        return FtpResult::failure(failureText(Failure::FileNotFound));
    }
    Download download;
    download.maxBytes = maxBytes;
    QByteArray reply;
    const CURLcode code = fetch(download, reply);
    // The first maxBytes bytes are still handed back, though the result is a failure.
    if (download.overflow) {
        data = download.data.left(maxBytes);
        return FtpResult::failure(TransferCommon::fileTooLarge(), reply);
    }
    if (code != CURLE_OK) {
        return failed(code);
    }
    data = download.data;
    return FtpResult::success(reply);
}

QByteArray percentEncoded(const QByteArray &path)
{
    // Slashes stay so the path keeps its segments; other bytes outside the unreserved set are
    // encoded, e.g. "a b/c" becomes "a%20b/c".
    return path.toPercentEncoding("/");
}

bool isLastReplyLine(const QByteArray &line)
{
    // The final line of an FTP reply has a space after its code ("257 ..."); continuation lines
    // use a dash ("257-...") and fail this test.
    return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line.at(0))) && line.at(3) == ' ';
}

QByteArray lastReply(const QByteArray &replies)
{
    // Scans from the end; trimmed drops the CR of each CRLF. Empty when no line qualifies.
    const QList<QByteArray> lines = replies.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QByteArray line = it->trimmed();
        if (isLastReplyLine(line)) {
            return line;
        }
    }
    return {};
}

QString userMessage(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return failureText(Failure::HostNotFound);
    case CURLE_COULDNT_CONNECT:
        return failureText(Failure::CannotConnect);
    case CURLE_LOGIN_DENIED:
        return failureText(Failure::LoginDenied);
    case CURLE_OPERATION_TIMEDOUT:
        return failureText(Failure::NoAnswer);
    case CURLE_REMOTE_ACCESS_DENIED:
        return failureText(Failure::FolderRefused);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return failureText(Failure::FileNotFound);
    case CURLE_UPLOAD_FAILED:
        return failureText(Failure::FileNotStored);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return failureText(Failure::ConnectionLost);
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("サーバーが暗号化（FTPS）に対応していないため、接続しませんでした。"
                              "パスワードは送っていません。");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("サーバーの証明書を確認できないため、接続をやめました。パスワードは送っていません。");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("暗号化した接続を始められません。接続方式（詳細設定）を確かめてください。");
    // Codes without their own text still show the number, for matching against logs.
    default:
        return QStringLiteral("FTPの処理に失敗しました。(%1)").arg(int(code));
    }
}

FtpResult askFileSize(const QByteArray &remoteName, qint64 &size, const std::function<FtpResult()> &ask)
{
    // size stays -1 unless ask sets it; names that fail isPlainName are refused before any request
    // is made.
    size = -1;
    if (!TransferCommon::isPlainName(remoteName)) {
        return FtpResult::failure(failureText(Failure::FileNotFound));
    }
    return ask();
}

// The multi interface in our own wait: curl's easy loop sleeps up to a
// second after an EPSV or PASV reply, when it holds no socket to wait on
// before it opens the data connection; here that state is run at once.
CURLcode performInMulti(CURLM *multi, CURL *h, const std::atomic<bool> *abort, curl_socket_t &socket)
{
    const auto aborted = [abort] { return abort && abort->load(); };
    // An abort already set means the handle is never added.
    if (aborted()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    curl_multi_add_handle(multi, h);
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            // Only the message for this easy handle ends the loop; others are drained and ignored.
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                code = message->data.result;
                done = true;
            }
        }
        if (mc != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            done = true;
        }
        if (done) {
            break;
        }
        // Checked once per pass, so a stop is noticed within one wait of at most 100 ms.
        if (aborted()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        long timeout = -1;
        curl_multi_timeout(multi, &timeout);
        fd_set read;
        fd_set write;
        fd_set error;
        FD_ZERO(&read);
        FD_ZERO(&write);
        FD_ZERO(&error);
        int maxFd = -1;
        curl_multi_fdset(multi, &read, &write, &error, &maxFd);
        // With no socket and a nonzero timeout, waiting 1 ms lets curl take its next step
        // promptly.
        if (maxFd < 0 && timeout != 0) {
            // Nothing to wait on: curl has a step to take right away.
            timeout = 1;
        }
        // A -1 timeout means curl set none; capping at 100 ms keeps the abort check regular.
        if (timeout < 0 || timeout > 100) {
            timeout = 100;
        }
        // A zero timeout loops straight back into curl_multi_perform.
        if (timeout > 0) {
            curl_multi_poll(multi, nullptr, 0, int(timeout), nullptr);
        }
    }
    // Read before the handle is removed; curl gives CURL_SOCKET_BAD when no connection stays open,
    // which later makes connectionAlive false.
    socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket);
    // The connection itself stays in the multi handle's cache for the next request.
    curl_multi_remove_handle(multi, h);
    return code;
}

QByteArray urlHost(const QString &host)
{
    const QByteArray name = TransferCommon::asciiHost(host);
    // A host with a colon is an IPv6 literal and needs brackets in a URL, e.g. "::1" becomes
    // "[::1]".
    return host.contains(u':') ? '[' + name + ']' : name;
}

} // namespace CurlTransfer
