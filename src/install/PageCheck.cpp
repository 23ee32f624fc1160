/*
 * Checks an installed counter page over HTTP and turns the answer into a message for the user.
 * checkInstalledPage builds the page's address from the folder address with pageAddress, fetches
 * it with fetch, and sorts the answer with classifyAnswer, in that order. fetch uses curl and
 * follows only http and https redirects, within limits on size, time and redirect count. The
 * page's own texts are looked for in the Shift_JIS decoding, and the charset the server declares
 * is then used to tell whether a browser would show them readable. Each Result also records
 * whether the check itself may have counted a view, and reportFor turns it into the message box's
 * lines.
 */
#include "PageCheck.h"

#include "Cp932.h"
#include "CurlGlobal.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

// Used only by checkInstalledPage, which logs the page address, the HTTP status and the outcome as
// a number.
Q_LOGGING_CATEGORY(lcPageCheck, "velcounter.ftp.pagecheck")

using namespace Qt::StringLiterals;

namespace PageCheck {

namespace {

// The counter page's own texts, as it prints them in Shift_JIS.
const QString kCounterFileMissing = u"cnt.txtが見つかりません。"_s;
// Matched against the Shift_JIS decoding of the body; reportFor also quotes both texts back to the
// user inside 「」.
const QString kCounterFileUnopenable = u"カウンタの設定が間違っている可能性があります。"_s;
// hasLabels needs both 今日 and 昨日; findTotal starts its search at 合計, or at 昨日 when there is no 合計.
const QString kLabelToday = u"今日"_s;
const QString kLabelYesterday = u"昨日"_s;
const QString kLabelTotal = u"合計"_s;

// The labels a browser reads as Shift_JIS (the WHATWG Encoding Standard).
const QStringList kShiftJisLabels { u"csshiftjis"_s, u"ms932"_s, u"ms_kanji"_s,    u"shift-jis"_s,
                                    u"shift_jis"_s,  u"sjis"_s,  u"windows-31j"_s, u"x-sjis"_s };

// Measured after whitespace is collapsed: a 401-character message becomes its first 400 characters
// plus '…'.
constexpr qsizetype kMaxErrorChars = 400;
// noticesIn stops after this many matches; any later warnings are dropped from the report.
constexpr int kMaxNotices = 3;

// The target curl's write callback fills; overflow lets reasonFor tell a stop caused by the size
// cap apart from other write failures.
struct Body
{
    QByteArray data;
    qsizetype maxBytes = 0;
    bool overflow = false;
};

// Example: with maxBytes 1000 and 900 bytes held, a 200-byte chunk gives 1100 > 1000, so overflow
// is set and data keeps only its 900 bytes; a chunk reaching exactly 1000 is still accepted.
size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<Body *>(target);
    const size_t bytes = size * count;
    const auto chunk = qsizetype(bytes);
    if (body->data.size() + chunk > body->maxBytes) {
        // Returning less than was given makes curl stop the transfer.
        body->overflow = true;
        return 0;
    }
    body->data.append(data, chunk);
    return bytes;
}

// Installed only when fetch gets a cancel flag; a nonzero return makes curl end the transfer with
// CURLE_ABORTED_BY_CALLBACK, which fetch reports as cancelled.
int pollCancel(void *flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

// Lets unique_ptr free the easy handle on every return path of fetch.
struct CurlDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

// overflow is tested first because a write callback that returns 0 makes curl report a write
// error, not a size error; CURLE_FILESIZE_EXCEEDED covers the case where curl itself stops at
// CURLOPT_MAXFILESIZE_LARGE.
NoAnswerReason reasonFor(CURLcode code, bool overflow)
{
    if (overflow || code == CURLE_FILESIZE_EXCEEDED) {
        return NoAnswerReason::TooLarge;
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NoAnswerReason::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return NoAnswerReason::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return NoAnswerReason::Timeout;
    // Every TLS-related code maps to Tls; noAnswerText then shows curl's own error text in the
    // message.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return NoAnswerReason::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
        return NoAnswerReason::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first address is http or https by then: only a redirect gets here.
        return NoAnswerReason::RedirectRefused;
    default:
        return NoAnswerReason::Other;
    }
}

// A request that may have reached the script, against one that cannot have.
ViewCounted countedWithoutAnswer(NoAnswerReason reason)
{
    // Timeout, TooLarge and Other can happen after the request was sent, so the script may have
    // run; every other reason, None included, maps to No.
    switch (reason) {
    case NoAnswerReason::Timeout:
    case NoAnswerReason::TooLarge:
    case NoAnswerReason::Other:
        return ViewCounted::Maybe;
    default:
        return ViewCounted::No;
    }
}

// Part 0 is the media type and is skipped. Example: `text/html; Charset="Shift_JIS"` matches the
// name case-insensitively and gives "shift_jis". A value that starts with a quote loses its first
// and last characters. Returns an empty string when the parameter is not there.
QString parameterOf(const QByteArray &contentType, QByteArrayView name)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals > 0 && part.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            QByteArray value = part.mid(equals + 1).trimmed();
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\''))) {
                value = value.mid(1, value.size() - 2);
            }
            return QString::fromLatin1(value).trimmed().toLower();
        }
    }
    return {};
}

// Without a charset in the header, a browser takes the one a <meta> tag
// names near the top of the page.
QString metaCharset(const QByteArray &body)
{
    // Only the first 1024 bytes are read, as Latin-1, so each byte is one character and ASCII
    // markup matches whatever the page's encoding. Both `<meta charset="utf-8">` and a
    // content="text/html; charset=EUC-JP" tag match, giving "utf-8" and "euc-jp".
    static const QRegularExpression meta(uR"(<meta[^>]*charset\s*=\s*["']?\s*([A-Za-z0-9_.:\-]+))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(body.left(1024)));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// The page as a browser would decode it; null when the charset is one Qt
// does not know, which a browser may not know either.
QString decodedAsDeclared(const QByteArray &body, const QString &charset)
{
    // A declared Shift_JIS label goes to the same decoder as sjisText in classify, so the result
    // is exactly that text.
    if (kShiftJisLabels.contains(charset)) {
        return Cp932::decode(body);
    }
    // A name Qt does not know gives a null string. It has no labels, so classify falls back to the
    // Shift_JIS text and reports GarbledCharset when the figures are there.
    QStringDecoder decoder(charset.toLatin1().constData());
    return decoder.isValid() ? decoder.decode(body) : QString();
}

// PHP's messages without the markup html_errors puts around them.
QString plainText(const QString &html)
{
    // Tags are removed first and &amp; is replaced last, so "&amp;lt;" ends as "&lt;", not "<".
    static const QRegularExpression tag(u"<[^>]*>"_s);
    QString text = html;
    text.remove(tag);
    text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#039;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
    return text;
}

// simplified() collapses runs of whitespace, including newlines, into single spaces before the
// length is checked.
QString shortened(const QString &text)
{
    const QString simple = text.simplified();
    return simple.size() <= kMaxErrorChars ? simple : simple.left(kMaxErrorChars) + u'…';
}

// Finds the first line that starts, after optional blanks and "PHP ", with "Fatal error:" or
// "Parse error:". Example: "PHP Fatal error:  Call to undefined function split() in …" gives
// phpError "Fatal error: Call to undefined function split() in …" and sets needsPhp7Page. result
// is left untouched when nothing matches.
bool findFatalError(const QString &text, Result &result)
{
    static const QRegularExpression fatal(
        u"(?:^|\\n)[ \\t]*(?:PHP )?((?:Fatal|Parse) error)[ \\t]*:[ \\t]*([^\\r\\n]+)"_s);
    static const QRegularExpression removed(
        u"undefined function (?:split|spliti|ereg|eregi|ereg_replace|eregi_replace)\\(\\)"_s,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = fatal.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    result.phpError = shortened(match.captured(1) + u": "_s + match.captured(2));
    result.needsPhp7Page = removed.match(result.phpError).hasMatch();
    return true;
}

// Uses the same line shape as findFatalError for warnings, notices, deprecations and
// strict-standards messages, collected in page order.
QStringList noticesIn(const QString &text)
{
    static const QRegularExpression notice(
        u"(?:^|\\n)[ \\t]*(?:PHP )?(Warning|Notice|Deprecated|Strict Standards)[ \\t]*:[ \\t]*([^\\r\\n]+)"_s);
    QStringList out;
    for (auto it = notice.globalMatch(text); it.hasNext() && out.size() < kMaxNotices;) {
        const QRegularExpressionMatch match = it.next();
        out << shortened(match.captured(1) + u": "_s + match.captured(2));
    }
    return out;
}

// The total is the one bold figure of both layouts: after "合計" in Type 1,
// the third row of the day box (after "昨日") in Type 2.
bool findTotal(const QString &text, Result &result)
{
    // A figure may carry a minus sign and comma groups: "<b> 12,345 </B>" gives totalText "12,345"
    // and total 12345. When neither label is found, from is -1 and the search starts at 0.
    static const QRegularExpression bold(u"<B>\\s*(-?[0-9]{1,3}(?:,[0-9]{3})*)\\s*</B>"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    qsizetype from = text.indexOf(kLabelTotal);
    if (from < 0) {
        from = text.indexOf(kLabelYesterday);
    }
    const QRegularExpressionMatch match = bold.match(text, std::max<qsizetype>(from, 0));
    if (!match.hasMatch()) {
        return false;
    }
    result.totalText = match.captured(1);
    result.total = QString(result.totalText).remove(u',').toLongLong();
    return true;
}

bool hasLabels(const QString &text)
{
    return text.contains(kLabelToday) && text.contains(kLabelYesterday);
}

// Sorts an HTTP answer into an outcome. The page's texts are Shift_JIS
// whatever the server declares, so they are looked for in that decoding.
void classify(Result &result)
{
    // The PHP error is looked for before the status check, so a 500 whose body carries a fatal
    // error is classified PhpError rather than HttpStatus.
    const QString sjisText = Cp932::decode(result.body);
    const QString plain = plainText(sjisText);
    const bool fatal = findFatalError(plain, result);

    // A 5xx may come from a script that stopped after counting, so it is Maybe; other statuses
    // never reached the script's counting.
    if (result.httpStatus != 200 && !fatal) {
        result.outcome = Outcome::HttpStatus;
        result.viewCounted = result.httpStatus >= 500 ? ViewCounted::Maybe : ViewCounted::No;
        return;
    }
    // Checked on the raw bytes: PHP source sent as it is means the server did not run it.
    if (result.body.contains("<?php")) {
        result.outcome = Outcome::PhpNotRunning;
        result.viewCounted = ViewCounted::No;
        return;
    }
    if (fatal) {
        result.outcome = Outcome::PhpError;
        // split() and ereg() fail before the counter file is written.
        result.viewCounted = result.needsPhp7Page ? ViewCounted::No : ViewCounted::Maybe;
        return;
    }
    if (sjisText.contains(kCounterFileMissing)) {
        result.outcome = Outcome::CounterFileMissing;
        result.viewCounted = ViewCounted::No;
        return;
    }
    if (sjisText.contains(kCounterFileUnopenable)) {
        result.outcome = Outcome::CounterFileUnopenable;
        result.viewCounted = ViewCounted::No;
        return;
    }

    // The header's charset wins, and the <meta> tag is read only when the header names none, as a
    // browser does.
    result.declaredCharset = parameterOf(result.contentType, "charset");
    if (result.declaredCharset.isEmpty()) {
        result.declaredCharset = metaCharset(result.body);
    }
    const QString shown
        = result.declaredCharset.isEmpty() ? QString() : decodedAsDeclared(result.body, result.declaredCharset);
    // readable means the declared decoding yields both labels. Otherwise the Shift_JIS text
    // decides whether this is the counter page at all, which needs both labels and a bold total; a
    // page with neither is UnknownPage and Maybe, since some script did answer.
    const bool readable = hasLabels(shown);
    if (!hasLabels(readable ? shown : sjisText) || !findTotal(readable ? shown : sjisText, result)) {
        result.outcome = Outcome::UnknownPage;
        result.viewCounted = ViewCounted::Maybe;
        return;
    }
    // The figures are printed after the counter file is written back.
    result.viewCounted = ViewCounted::Yes;
    result.outcome = readable ? Outcome::Works : Outcome::GarbledCharset;
    // Notices are collected only for a page that printed its figures.
    result.phpNotices = noticesIn(plain);
}

} // namespace

// Status, type and body are copied in every case so a report can refer to them; cancellation is
// checked before a transport failure.
Result classifyAnswer(const Answer &answer)
{
    Result result;
    result.httpStatus = answer.httpStatus;
    result.contentType = answer.contentType;
    result.body = answer.body;
    if (answer.cancelled) {
        result.outcome = Outcome::Cancelled;
        result.viewCounted = ViewCounted::Maybe;
    } else if (answer.failure != NoAnswerReason::None) {
        result.outcome = Outcome::NoAnswer;
        result.reason = answer.failure;
        result.transportError = answer.transportError;
        result.viewCounted = countedWithoutAnswer(result.reason);
    } else {
        classify(result);
    }
    return result;
}

QString pageAddress(const QString &folderAddress, QString *problem)
{
    // Returns a null string, which callers read as refusal; the reason goes to problem only when
    // one was given.
    const auto refuse = [problem](const QString &why) {
        if (problem) {
            *problem = why;
        }
        return QString();
    };
    const QString text = folderAddress.trimmed();
    if (text.isEmpty()) {
        return refuse(u"カウンタを設置したフォルダのアドレスが入力されていません。"_s);
    }
    QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty()) {
        return refuse(u"アドレスはhttp://かhttps://で始めてください。（例：https://example.jp/）"_s);
    }
    if (!url.userInfo().isEmpty()) {
        return refuse(u"アドレスにユーザー名やパスワードは入れられません。"_s);
    }
    if (url.hasQuery() || url.hasFragment()) {
        return refuse(u"アドレスには「?」や「#」を付けず、カウンタを設置したフォルダのアドレスを入力してください。"_s);
    }
    QString path = url.path();
    if (!path.endsWith(u'/')) {
        static const QRegularExpression pageName(u"\\.(?:html?|shtml|php)$"_s,
                                                 QRegularExpression::CaseInsensitiveOption);
        if (pageName.match(path).hasMatch()) {
            return refuse(u"ページではなく、そのページがあるフォルダのアドレスを入力してください。"
                          "（例：https://example.jp/index.htmlならhttps://example.jp/）"_s);
        }
        path += u'/';
    }
    // The lowercased scheme is written back. FullyEncoded gives a percent-encoded form, so the
    // Latin-1 conversion in fetch carries the path intact.
    url.setScheme(scheme);
    url.setPath(path + QLatin1StringView(kPagePath));
    return url.toString(QUrl::FullyEncoded);
}

// A flag that is already set returns before any curl handle is made or initCurlOnce is called.
Answer fetch(const QString &url, const Options &options, const std::atomic<bool> *cancel, QString *finalUrl)
{
    Answer answer;
    if (cancel && cancel->load()) {
        answer.cancelled = true;
        return answer;
    }
    initCurlOnce();
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        answer.failure = NoAnswerReason::Other;
        answer.transportError = QString::fromLatin1(curl_easy_strerror(CURLE_FAILED_INIT));
        return answer;
    }
    CURL *h = curl.get();
    Body body;
    body.maxBytes = options.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toLatin1();
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    // Both the first request and redirects are limited to http and https; a redirect to anything
    // else ends in CURLE_UNSUPPORTED_PROTOCOL, which reasonFor maps to RedirectRefused.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(options.maxRedirects));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(options.timeoutMs));
    // The connect limit never exceeds the whole limit: connectTimeoutMs 10000 with timeoutMs 5000
    // gives 5000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(options.connectTimeoutMs, options.timeoutMs)));
    // The system's certificate store, as curl is built to use it; never switched off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef Q_OS_WIN
    // Windows has no CA bundle file: ask for its own certificate store.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    curl_easy_setopt(h, CURLOPT_USERAGENT, "VelCounter");
    // Lets curl refuse a body by its announced size; appendBody applies the same cap to the bytes
    // that actually arrive.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // curl writes a detailed message here on failure, and it is preferred over the generic
    // curl_easy_strerror text.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // A worker thread must not get curl's timeout signals.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A cancelled check leaves a host name lookup under way to its thread
    // instead of waiting for it: the lookup cannot be interrupted.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    // NOPROGRESS must be 0, or curl never calls the progress callback.
    if (cancel) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, pollCancel);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // Status, content type and final address are read even after a failure, where status stays 0
    // if no response came. The content type points into the handle, so it is copied before the
    // handle is freed on return. The body received so far is kept either way.
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char *contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    char *effectiveUrl = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    answer.httpStatus = int(status);
    answer.contentType = contentType ? QByteArray(contentType) : QByteArray();
    answer.body = std::move(body.data);
    // A stop by pollCancel counts only as cancelled; failure stays None.
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        answer.cancelled = true;
    } else if (code != CURLE_OK) {
        answer.failure = reasonFor(code, body.overflow);
        answer.transportError = QString::fromLocal8Bit(*errorText ? errorText : curl_easy_strerror(code));
    }
    // The address after any redirects, or the requested one when curl gives none.
    if (finalUrl) {
        *finalUrl = effectiveUrl ? QString::fromLatin1(effectiveUrl) : url;
    }
    return answer;
}

// message carries pageAddress's refusal and is cleared once the address is accepted. pageUrl and
// timeoutMs are saved across the assignment because classifyAnswer returns a fresh Result. The
// cancel flag is checked here and again inside fetch.
Result checkInstalledPage(const QString &folderAddress, const Options &options, const std::atomic<bool> *cancel)
{
    Result result;
    result.timeoutMs = options.timeoutMs;
    result.pageUrl = pageAddress(folderAddress, &result.message);
    if (result.pageUrl.isEmpty()) {
        result.outcome = Outcome::InvalidAddress;
        return result;
    }
    result.message.clear();
    if (cancel && cancel->load()) {
        result.outcome = Outcome::Cancelled;
        return result;
    }

    QString finalUrl;
    const Answer answer = fetch(result.pageUrl, options, cancel, &finalUrl);
    const QString pageUrl = result.pageUrl;
    result = classifyAnswer(answer);
    result.timeoutMs = options.timeoutMs;
    result.pageUrl = pageUrl;
    result.finalUrl = finalUrl.isEmpty() ? result.pageUrl : finalUrl;
    qCInfo(lcPageCheck) << "checked" << result.pageUrl << "status" << result.httpStatus << "outcome"
                        << int(result.outcome);
    return result;
}

QString serverOf(const QString &url)
{
    const QUrl parsed(url);
    return parsed.port() < 0 ? parsed.host() : parsed.adjusted(QUrl::RemoveUserInfo).authority();
}

namespace {

// The timeout is rounded up to whole seconds: 2500 ms is shown as 3. None and Other fall through
// to the generic text with curl's error.
QString noAnswerText(const Result &result)
{
    const int timeoutSeconds = (result.timeoutMs + 999) / 1000;
    const QString host
        = result.reason == NoAnswerReason::Refused ? serverOf(result.pageUrl) : QUrl(result.pageUrl).host();
    switch (result.reason) {
    case NoAnswerReason::HostNotFound:
        return u"サーバー「%1」が見つかりません。アドレスのつづりを確認してください。"_s.arg(host);
    case NoAnswerReason::Refused:
        return u"サーバー「%1」に接続できません。アドレス（http://とhttps://の違いも）を確認してください。"_s.arg(host);
    case NoAnswerReason::Timeout:
        return u"サーバーが%1秒以内に応答しませんでした。しばらくしてからもう一度確認してください。"_s.arg(
            timeoutSeconds);
    case NoAnswerReason::Tls:
        return u"サーバーと安全な接続（https）ができません（%1）。ブラウザでも警告が出る場合は、サーバーの証明書（有効期限や名前）を確認してください。"_s
            .arg(result.transportError);
    case NoAnswerReason::TooManyRedirects:
        return u"ページの転送（リダイレクト）が多すぎるため、確認をやめました。"_s;
    case NoAnswerReason::RedirectRefused:
        return u"ページがhttp・https以外のアドレスへ転送されたため、確認をやめました。"_s;
    case NoAnswerReason::TooLarge:
        return u"ページが大きすぎるため、読むのをやめました。カウンタのページではない可能性があります。アドレスを確認してください。"_s;
    case NoAnswerReason::None:
    case NoAnswerReason::Other:
        break;
    }
    return u"サーバーから応答がありません（%1）。"_s.arg(result.transportError);
}

// 404 and 410 point to the wrong folder, 401 and 403 to access rules or permissions, and 5xx to a
// PHP error with the PHP 7 remedy; any other status gets the plain message.
QString httpStatusText(int status)
{
    if (status == 404 || status == 410) {
        return u"カウンタのページが見つかりません（HTTP %1）。\n"
               "入力したアドレスが、カウンタを設置したフォルダと合っていない可能性があります。"
               "サイトのトップページがあるフォルダのアドレスを入力し、そのフォルダに設置したか確かめてください。"_s.arg(
                   status);
    }
    if (status == 401 || status == 403) {
        return u"カウンタのページを開く許可がありません（HTTP %1）。"
               "サーバーのアクセス制限や、vel_cgiフォルダの属性（パーミッション）を確認してください。"_s.arg(status);
    }
    if (status >= 500) {
        return u"サーバーでエラーが起きました（HTTP %1）。PHPのエラーでカウンタのページが止まった可能性があります。\n"
               "サーバーのPHPに「PHP5以前（従来の形式）」を選んで設置した場合は、「PHP7以降」を選んで設置し直してください。"_s
                   .arg(status);
    }
    return u"カウンタのページを開けませんでした（HTTP %1）。"_s.arg(status);
}

// Added to every report except InvalidAddress, which sends no request.
QString countedText(ViewCounted counted)
{
    switch (counted) {
    case ViewCounted::Yes:
        return u"※この確認でカウンタのページを1回開いたため、アクセス数が1つ増えました。"_s;
    case ViewCounted::Maybe:
        return u"※この確認でカウンタのページを1回開いたため、アクセス数が1つ増えた可能性があります。"_s;
    case ViewCounted::No:
        break;
    }
    return u"※この確認では、アクセス数は増えていません。"_s;
}

} // namespace

// warning stays true except for Works with no PHP notices. InvalidAddress returns early with only
// the refusal message, without the checked address or the counted note.
Report reportFor(const Result &result)
{
    Report report;
    report.warning = true;
    QStringList lines;
    const QString remedyPhp7 = u"サーバーのPHPに「PHP7以降」を選び、もう一度設置してください。"_s;
    switch (result.outcome) {
    case Outcome::InvalidAddress:
        return { true, result.message };
    case Outcome::Cancelled:
        lines << u"動作確認を中止しました。"_s;
        break;
    case Outcome::Works:
        report.warning = !result.phpNotices.isEmpty();
        lines << u"カウンタは正しく動作しています。ページに表示された合計は%1です。"_s.arg(result.totalText);
        if (report.warning) {
            lines << u"ただし、ページにPHPのメッセージが表示されています："_s << result.phpNotices;
        }
        break;
    case Outcome::NoAnswer:
        lines << noAnswerText(result);
        break;
    case Outcome::HttpStatus:
        lines << httpStatusText(result.httpStatus);
        break;
    case Outcome::PhpNotRunning:
        lines << u"サーバーでPHPが動いていません（ページの中身がそのまま送られてきました）。"_s
              << u"PHPが使えるサーバーか、PHPを使うための設定が要るかを、サーバーの案内で確認してください。"_s;
        break;
    case Outcome::PhpError:
        lines << u"カウンタのページがPHPのエラーで止まりました："_s << result.phpError;
        if (result.needsPhp7Page) {
            lines << u"このサーバーのPHPには、設置したページが使う関数（split・ereg）がありません。"_s << remedyPhp7;
        } else {
            lines << u"もう一度設置しても直らない場合は、サーバーのPHPの設定を確認してください。"_s;
        }
        break;
    case Outcome::CounterFileMissing:
        lines
            << u"カウンタのページは動いていますが、カウンタのファイルcnt.txtがありません（「%1」と表示されました）。"_s
                   .arg(kCounterFileMissing)
            << u"もう一度設置してください。"_s;
        break;
    case Outcome::CounterFileUnopenable:
        lines << u"カウンタのページがcnt.txtを開けません（「%1」と表示されました）。"_s.arg(kCounterFileUnopenable)
              << u"FTPソフトなどでvel_cgi/velcnt/cnt.txtの属性（パーミッション）を666にしてください。"_s;
        break;
    case Outcome::GarbledCharset:
        lines
            << u"カウンタは動作しています（ページに表示された合計は%1です）が、ブラウザでは「今日」「昨日」などの文字が文字化けします。"_s
                   .arg(result.totalText)
            << (result.declaredCharset.isEmpty()
                    ? u"サーバーがページの文字コード（Shift_JIS）を知らせていません。"_s
                    : u"サーバーがページの文字コードを「%1」と知らせています（正しくはShift_JIS）。"_s.arg(
                        result.declaredCharset))
            << remedyPhp7;
        break;
    case Outcome::UnknownPage:
        lines << u"開いたページは、カウンタのページではないようです（カウンタの数字が見つかりません）。"_s
              << u"入力したアドレスが、カウンタを設置したフォルダと合っているか確かめてください。"_s;
        break;
    }
    const bool redirected = !result.finalUrl.isEmpty() && result.finalUrl != result.pageUrl;
    lines << (redirected ? u"（確認したページ：%1 → %2）"_s.arg(result.pageUrl, result.finalUrl)
                         : u"（確認したページ：%1）"_s.arg(result.pageUrl))
          << countedText(result.viewCounted);
    report.text = lines.join(u'\n');
    return report;
}

} // namespace PageCheck
