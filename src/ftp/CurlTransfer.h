#pragma once

#include "CurlFtp.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <curl/curl.h>
#include <functional>

class QLoggingCategory;

// How the FTP sessions drive libcurl: the handles, the options of every
// request, the callbacks that collect replies and bodies, and the wait on the
// multi handle. What they share with SFTP is in TransferCommon.
namespace CurlTransfer {

// The easy handle a session drives and the multi handle it runs on. The
// connection lives in the multi handle's cache between requests, so the
// cleanup closes it (on FTP, with QUIT).
struct Handles
{
    Q_DISABLE_COPY_MOVE(Handles)

    Handles();
    ~Handles();

    bool ready() const { return easy && multi; }
    // Whether the connection the last request left is still there: one with
    // something to read between requests (a 421 or the end) has been closed
    // by the server or is about to be, and curl 7.88 would take it for alive.
    bool connectionAlive() const;
    // Closes the kept connection, if any; the next request opens a new one.
    void dropConnection();
    // Runs the request set up on easy to its end; see performInMulti.
    CURLcode perform(const std::atomic<bool> *abort);
    // The size the last request learnt of its file: the result of fileSize,
    // failing when there is none.
    FtpResult fileSize(qint64 &size, const QByteArray &reply) const;

    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    curl_socket_t socket = CURL_SOCKET_BAD; // the connection the last request used
};

// Resets h and sets what every request of a session sets: the URL and the
// one protocol it may use, the login, the timeouts, and where the server's
// replies go.
void startRequest(CURL *h, const QByteArray &url, const char *protocol, const QByteArray &user,
                  const QByteArray &password, const FtpTimeouts &timeouts, QByteArray &replies);

// The server's replies; only the latest are kept, however much it talks.
size_t appendReply(char *data, size_t size, size_t count, void *target);

// Where a listing or a download goes, with the most it may hold.
struct Download
{
    QByteArray data;
    qsizetype maxBytes = 0;
    qsizetype maxLines = 0; // 0: no count of lines
    qsizetype lines = 0;
    bool overflow = false;

    void clear()
    {
        data.clear();
        lines = 0;
        overflow = false;
    }
};

size_t appendCapped(char *data, size_t size, size_t count, void *target);

struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

size_t readFrom(char *buffer, size_t size, size_t count, void *source);

// The body of a request: sent from upload, kept in download, or none (the
// request then only runs its commands, or asks a file's size).
void setBody(CURL *h, Upload *upload, Download *download);

// Lines as curl takes them for its command lists, freed with the list.
class CommandList final
{
    Q_DISABLE_COPY_MOVE(CommandList)

public:
    explicit CommandList(const QList<QByteArray> &lines);
    ~CommandList();
    curl_slist *get() const { return m_list; }

private:
    curl_slist *m_list = nullptr;
};

// The local file putFile sends as remoteName; see TransferCommon::uploadBytes.
FtpResult readUpload(const QString &localPath, const QByteArray &remoteName, TransferType type, Upload &upload);

// How a session runs one download for the operations below: fetch fills
// download, puts the raw reply to pass on into reply, and gives curl's code;
// failed turns the code of a failed download into the session's result.
using Fetch = std::function<CURLcode(Download &download, QByteArray &reply)>;
using Failed = std::function<FtpResult(CURLcode code)>;
using LogCategory = const QLoggingCategory &(*)();

// findFiles: the listing fetch gives, refused (and logged to category) when
// it goes over limits, so that a server that never ends it cannot take all
// memory.
FtpResult fetchListing(QList<FtpEntry> &entries, const FtpListingLimits &limits, LogCategory category,
                       const Fetch &fetch, const Failed &failed);
// getFile: the bytes of remoteName, a name of the current folder; refused
// rather than more than maxBytes.
FtpResult fetchFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes, const Fetch &fetch,
                    const Failed &failed);
// fileSize: size is -1 unless ask sets it; ask runs only for a name of the
// current folder.
FtpResult askFileSize(const QByteArray &remoteName, qint64 &size, const std::function<FtpResult()> &ask);

QByteArray percentEncoded(const QByteArray &path);

// Whether line (trimmed) ends a reply: its code and a space, "226 Done." (a
// line of a longer reply has a dash or no code).
bool isLastReplyLine(const QByteArray &line);
// The last complete reply line, such as "553 Permission denied.".
QByteArray lastReply(const QByteArray &replies);

QString userMessage(CURLcode code);

// Runs h to its end on multi. The abort flag is looked at every 100 ms at
// most; socket receives the connection h used.
CURLcode performInMulti(CURLM *multi, CURL *h, const std::atomic<bool> *abort, curl_socket_t &socket);

// The host part of a URL: TransferCommon::asciiHost, IPv6 addresses in brackets.
QByteArray urlHost(const QString &host);

} // namespace CurlTransfer
