#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

// After an install, the program opens the installed counter page over HTTP
// the way a visitor's browser would, and tells the user whether it works and,
// if not, what to do. The call blocks; it is meant for a worker thread.
namespace PageCheck {

// Where the counter lies below the folder the user installed into.
inline constexpr char kPagePath[] = "vel_cgi/velcnt/velcnt.php";

struct Options
{
    int timeoutMs = 10000; // the whole check, redirects included
    int connectTimeoutMs = 5000; // never more than timeoutMs
    qsizetype maxBytes = 1024 * 1024; // a counter page is a few KB
    int maxRedirects = 3;
};

enum class Outcome {
    Works, // the page printed its figures with labels a browser can read
    InvalidAddress, // nothing fetched: the folder address is not usable
    NoAnswer, // no usable answer: name, connection, TLS, timeout, redirects, size
    HttpStatus, // an answer other than 200
    PhpNotRunning, // the server sent the PHP source itself
    PhpError, // the page stopped with a PHP fatal error
    CounterFileMissing, // the page's own "cnt.txt not found" message
    CounterFileUnopenable, // the page's own "settings may be wrong" message
    GarbledCharset, // the figures are there, but a browser shows mojibake
    UnknownPage, // an answer, but not the counter page
    Cancelled,
};

enum class NoAnswerReason {
    None,
    HostNotFound,
    Refused,
    Timeout,
    Tls,
    TooManyRedirects,
    RedirectRefused,
    TooLarge,
    Other
};

// Whether the request ran the counting script through to its write.
enum class ViewCounted { No, Maybe, Yes };

struct Result
{
    Outcome outcome = Outcome::InvalidAddress;
    QString message; // InvalidAddress: why, fit for the user
    QString pageUrl; // the address fetched, without user name or password
    QString finalUrl; // after redirects
    int timeoutMs = 0; // the limit the check ran with
    int httpStatus = 0;
    NoAnswerReason reason = NoAnswerReason::None;
    QString transportError; // libcurl's own words for a failed transfer
    QByteArray contentType; // as the server sent it
    QString declaredCharset; // lower case; empty when neither header nor page names one
    QString totalText; // the total as the page shows it, e.g. "52,802"
    qint64 total = 0;
    QString phpError; // the fatal error as the page shows it
    bool needsPhp7Page = false; // the error is a function PHP 7 removed (split, ereg)
    QStringList phpNotices; // warnings and notices the page printed while working
    ViewCounted viewCounted = ViewCounted::No;
    QByteArray body; // raw, at most Options::maxBytes

    bool works() const { return outcome == Outcome::Works; }
};

struct Report
{
    bool warning = false;
    QString text; // lines joined by "\n"
};

// The page's address for a folder address such as "https://example.jp/";
// empty, with the reason in *problem, when it is not a usable http or https
// folder address.
QString pageAddress(const QString &folderAddress, QString *problem = nullptr);

// What one fetch of the page brought back, as the transfer left it.
struct Answer
{
    bool cancelled = false; // the cancel flag ended the transfer
    NoAnswerReason failure = NoAnswerReason::None; // None: the transfer completed
    QString transportError = {}; // libcurl's own words when it did not
    int httpStatus = 0; // 0 when no answer came
    QByteArray contentType = {}; // as the server sent it
    QByteArray body = {}; // what arrived, at most Options::maxBytes
};

// Fetches one address as the check does (http and https only, redirects
// followed, bounded by options, cancel polled as below); finalUrl, when
// given, gets the address the transfer ended at.
Answer fetch(const QString &url, const Options &options, const std::atomic<bool> *cancel = nullptr,
             QString *finalUrl = nullptr);

// Sorts what came back into an outcome, with the figures, errors and notices
// the page showed. Only the fields of the answer are set: pageUrl, finalUrl
// and timeoutMs stay empty for the caller to fill in.
Result classifyAnswer(const Answer &answer);

// The server of an address as messages name it: its host, with the port
// when the address gives one.
QString serverOf(const QString &url);

// Fetches the page and classifies what came back. cancel, when given, is
// polled during the transfer (about once a second while the server is
// silent); setting it ends the check early as Cancelled.
Result checkInstalledPage(const QString &folderAddress, const Options &options = {},
                          const std::atomic<bool> *cancel = nullptr);

// One message for the user: that it works and the total shown, or what is
// wrong and what to do, and whether the check itself counted a view.
Report reportFor(const Result &result);

} // namespace PageCheck
