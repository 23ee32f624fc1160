#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <curl/curl.h>

// What the FTP and SFTP sessions share in driving libcurl: the callbacks that
// collect replies and bodies, the wait on the multi handle, and the folder
// arithmetic of sessions that keep the absolute remote folder themselves.
namespace CurlTransfer {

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

QByteArray percentEncoded(const QByteArray &path);

// The last complete reply line, such as "553 Permission denied.".
QByteArray lastReply(const QByteArray &replies);

QString userMessage(CURLcode code);

// A name of one entry in the current folder: not ".", "..", nor anything
// that could reach elsewhere or break a command line.
bool isPlainName(const QByteArray &name);

// The absolute folder that name (or "..") leads to from the absolute folder
// cwd; empty when there is none.
QByteArray resolve(const QByteArray &cwd, const QByteArray &name);

// Runs h to its end on multi. The abort flag is looked at every 100 ms at
// most; socket receives the connection h used.
CURLcode performInMulti(CURLM *multi, CURL *h, const std::atomic<bool> *abort, curl_socket_t &socket);

// The host part of a URL: IDN names in their ASCII form, IPv6 addresses in
// brackets.
QByteArray urlHost(const QString &host);

} // namespace CurlTransfer
