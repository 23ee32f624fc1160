/*
 * Proves a page shows the counter by fetching it with PageCheck::fetch, decoding it with the
 * charset from its Content-Type, finding the counter frame with PageTag, resolving the frame's src
 * against the page's address and any base href, then fetching and classifying that address with
 * PageCheck. readPage fills the page half of a Result and sets counterUrl only when the frame
 * resolves to an http or https address; provePage and classifyAnswers both call readCounter only
 * when counterUrl is non-empty. reportFor turns the outcome into Japanese lines, then appends the
 * addresses checked and whether a view was counted.
 */
#include "PageProof.h"

#include "PageEncoding.h"
#include "PageTag.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPageProof, "velcounter.install.pageproof")

using namespace Qt::StringLiterals;

namespace PageProof {

namespace {

// Skips the first part, the media type, and returns the first parameter named charset, in any
// case, with a leading quote and the last character dropped. For example, text/html;
// Charset="Shift_JIS" gives Shift_JIS. Returns empty when there is no such parameter.
QString charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed();
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\''))) {
                value = value.mid(1, value.size() - 2);
            }
            return QString::fromLatin1(value);
        }
    }
    return {};
}

// The page as a browser reads it; in Latin-1 when its encoding is unknown,
// which still shows every tag's markup as it is.
QString pageText(const PageCheck::Answer &page)
{
    const PageEncoding::Decoded decoded = PageEncoding::decodePage(page.body, charsetOf(page.contentType));
    return decoded.encoding == PageEncoding::Encoding::Unknown ? QString::fromLatin1(page.body) : decoded.text;
}

// The folder address as PageCheck reads it, ending in "/".
QString folderAddress(const QString &siteAddress, QString *problem)
{
    const QString counter = PageCheck::pageAddress(siteAddress, problem);
    // Cuts PageCheck::kPagePath's length off the counter page's address to leave the folder. An
    // empty address stays empty, with *problem as pageAddress set it.
    return counter.isEmpty() ? QString() : counter.chopped(qsizetype(qstrlen(PageCheck::kPagePath)));
}

// Reads the page; when it frames a counter, result.counterUrl is where to go next.
void readPage(const QString &pageUrl, const PageCheck::Answer &page, Result &result)
{
    // Set before any early return, so the report names the address reached even when the page
    // failed.
    result.pageFinalUrl = pageUrl;
    result.pageStatus = page.httpStatus;
    if (page.cancelled) {
        result.outcome = Outcome::Cancelled;
        return;
    }
    if (page.failure != PageCheck::NoAnswerReason::None) {
        result.outcome = Outcome::PageNoAnswer;
        result.pageReason = page.failure;
        result.pageTransportError = page.transportError;
        return;
    }
    // Only exactly 200 counts; any other status, including other 2xx codes, ends as PageStatus.
    if (page.httpStatus != 200) {
        result.outcome = Outcome::PageStatus;
        return;
    }
    const PageTag::Frame frame = PageTag::findCounterFrame(pageText(page));
    if (!frame.found) {
        result.outcome = Outcome::TagMissing;
        return;
    }
    result.src = frame.src;
    result.baseHref = frame.baseHref;
    // The base href is resolved against the page's own address, and an invalid one is ignored; the
    // src is then resolved against that base.
    QUrl base(pageUrl);
    if (!frame.baseHref.isEmpty()) {
        const QUrl href(frame.baseHref, QUrl::TolerantMode);
        if (href.isValid()) {
            base = base.resolved(href);
        }
    }
    const QUrl counter = base.resolved(QUrl(frame.src, QUrl::TolerantMode));
    const QString scheme = counter.scheme().toLower();
    // Any other scheme is refused here without a fetch. counter.outcome is set to InvalidAddress
    // so that reportFor's CounterFailed branch prints this message as it stands.
    if (!counter.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) {
        result.outcome = Outcome::CounterFailed;
        result.counter.outcome = PageCheck::Outcome::InvalidAddress;
        result.counter.message
            = u"カウンタの枠のアドレス「%1」は、http・httpsのアドレスではありません。"_s.arg(frame.src);
        return;
    }
    // The fragment is dropped. Every other path leaves counterUrl empty, and callers test exactly
    // that to decide whether to read the counter.
    result.counterUrl = counter.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

void readCounter(const PageCheck::Answer &counter, Result &result)
{
    // pageUrl is replaced with the frame's address, and finalUrl falls back to it when the answer
    // gives none.
    result.counter = PageCheck::classifyAnswer(counter);
    result.counter.pageUrl = result.counterUrl;
    if (result.counter.finalUrl.isEmpty()) {
        result.counter.finalUrl = result.counterUrl;
    }
    // Checked after classifying, so a cancelled counter fetch still leaves the counter fields
    // filled.
    if (counter.cancelled) {
        result.outcome = Outcome::Cancelled;
        return;
    }
    result.outcome = result.counter.works() ? Outcome::Shows : Outcome::CounterFailed;
}

QString pageNoAnswerText(const Result &result)
{
    using PageCheck::NoAnswerReason;
    // Refused names the server as PageCheck::serverOf gives it; the other reasons use only the
    // URL's host.
    const QString host = result.pageReason == NoAnswerReason::Refused ? PageCheck::serverOf(result.pageUrl)
                                                                      : QUrl(result.pageUrl).host();
    switch (result.pageReason) {
    case NoAnswerReason::HostNotFound:
        return u"サーバー「%1」が見つかりません。設置先のWebアドレスを確かめてください。"_s.arg(host);
    case NoAnswerReason::Refused:
        return u"サーバー「%1」に接続できません。設置先のWebアドレス（http://とhttps://の違いも）を確かめてください。"_s
            .arg(host);
    case NoAnswerReason::Timeout:
        return u"ページが%1秒以内に応答しませんでした。しばらくしてからもう一度確かめてください。"_s.arg(
            (result.timeoutMs + 999) / 1000);
    case NoAnswerReason::Tls:
        return u"ページと安全な接続（https）ができません（%1）。"_s.arg(result.pageTransportError);
    case NoAnswerReason::TooManyRedirects:
    case NoAnswerReason::RedirectRefused:
        return u"ページの転送（リダイレクト）をたどれませんでした（%1）。"_s.arg(result.pageTransportError);
    case NoAnswerReason::TooLarge:
        return u"ページが大きすぎるため、読むのをやめました。"_s;
    case NoAnswerReason::None:
    case NoAnswerReason::Other:
        break;
    }
    // None and Other reach this generic line.
    return u"ページを開けませんでした（%1）。"_s.arg(result.pageTransportError);
}

QString countedText(const Result &result)
{
    // An empty counterUrl means the counter address was never fetched, so no view can have been
    // counted.
    if (result.counterUrl.isEmpty()) {
        return u"※この確認ではカウンタを開いていないため、アクセス数は増えていません。"_s;
    }
    switch (result.counter.viewCounted) {
    case PageCheck::ViewCounted::Yes:
        return u"※この確認でカウンタを1回開いたため、アクセス数が1つ増えました。"_s;
    case PageCheck::ViewCounted::Maybe:
        return u"※この確認でカウンタを1回開いたため、アクセス数が1つ増えた可能性があります。"_s;
    case PageCheck::ViewCounted::No:
        break;
    }
    return u"※この確認では、アクセス数は増えていません。"_s;
}

} // namespace

QString pageAddress(const QString &siteAddress, const QByteArray &pagePath, QString *problem)
{
    const QString folder = folderAddress(siteAddress, problem);
    if (folder.isEmpty()) {
        return {};
    }
    return QUrl(folder).resolved(QUrl::fromEncoded(pagePath.toPercentEncoding("/"))).toString(QUrl::FullyEncoded);
}

Result classifyAnswers(const QString &pageUrl, const PageCheck::Answer &page, const PageCheck::Answer &counter,
                       const QString &siteAddress)
{
    Result result;
    result.pageUrl = pageUrl;
    // The counter answer is ignored unless readPage found a usable frame.
    result.expectedCounterUrl = PageCheck::pageAddress(siteAddress);
    readPage(pageUrl, page, result);
    if (!result.counterUrl.isEmpty()) {
        readCounter(counter, result);
    }
    return result;
}

Result provePage(const QString &siteAddress, const QByteArray &pagePath, const PageCheck::Options &options,
                 const std::atomic<bool> *cancel)
{
    Result result;
    result.timeoutMs = options.timeoutMs;
    // pageAddress writes its reason into message; it is cleared once the address is usable, so
    // message stays empty for every outcome other than InvalidAddress.
    result.pageUrl = pageAddress(siteAddress, pagePath, &result.message);
    if (result.pageUrl.isEmpty()) {
        result.outcome = Outcome::InvalidAddress;
        return result;
    }
    result.message.clear();
    result.expectedCounterUrl = PageCheck::pageAddress(siteAddress);
    QString finalUrl;
    const PageCheck::Answer page = PageCheck::fetch(result.pageUrl, options, cancel, &finalUrl);
    // Given the address after redirects, so a relative src resolves against where the page
    // actually came from.
    readPage(finalUrl.isEmpty() ? result.pageUrl : finalUrl, page, result);
    if (!result.counterUrl.isEmpty()) {
        QString counterFinal;
        const PageCheck::Answer counter = PageCheck::fetch(result.counterUrl, options, cancel, &counterFinal);
        readCounter(counter, result);
        // Replaces the finalUrl that readCounter set with the address this fetch ended at.
        result.counter.finalUrl = counterFinal.isEmpty() ? result.counterUrl : counterFinal;
        result.counter.timeoutMs = options.timeoutMs;
    }
    qCInfo(lcPageProof) << "proved" << result.pageUrl << "status" << result.pageStatus << "counter" << result.counterUrl
                        << "outcome" << int(result.outcome);
    return result;
}

Report reportFor(const Result &result)
{
    Report report;
    // The warning starts on. Only Shows can turn it off, and only when the frame points at the
    // installed counter.
    report.warning = true;
    QStringList lines;
    switch (result.outcome) {
    case Outcome::InvalidAddress:
        // Returns just the reason, with no address or count lines, since nothing was fetched.
        return { true, result.message };
    case Outcome::Shows:
        report.warning = result.elsewhere();
        lines << u"ページにカウンタが表示されます（合計%1）"_s.arg(result.counter.totalText);
        if (result.elsewhere()) {
            lines << u"ただし、ページの枠が表示しているのは、設置したカウンタ（%1）ではなく%2です。"_s.arg(
                result.expectedCounterUrl, result.counterUrl);
        }
        break;
    case Outcome::PageNoAnswer:
        lines << pageNoAnswerText(result);
        break;
    case Outcome::PageStatus:
        lines << (result.pageStatus == 404 || result.pageStatus == 410
                      ? u"ページがそのアドレスにありません（HTTP "
                        u"%1）。設置先のWebアドレスが、カウンタを設置したフォルダの"
                        "アドレスと合っているか確かめてください。"_s.arg(result.pageStatus)
                      : u"ページを開けませんでした（HTTP %1）。"_s.arg(result.pageStatus));
        break;
    case Outcome::TagMissing:
        lines << u"サーバーから届いたページに、カウンタのタグがありません。"_s
              << u"ページを書き換えたばかりなら、サーバーやブラウザが古いページを覚えている（キャッシュ）か、"
                 "ページがプログラムで作られている可能性があります。しばらくしてからもう一度確かめてください。"_s;
        break;
    case Outcome::CounterFailed:
        if (result.counter.outcome == PageCheck::Outcome::HttpStatus
            && (result.counter.httpStatus == 404 || result.counter.httpStatus == 410)) {
            lines << u"ページのタグが指すカウンタのアドレスにカウンタがありません（HTTP %1）。"_s.arg(
                result.counter.httpStatus)
                  << u"タグのsrc「%1」が、カウンタを設置したフォルダを指しているか確かめてください。"_s.arg(result.src);
        } else if (result.counter.outcome == PageCheck::Outcome::UnknownPage) {
            lines << u"ページのタグが指すアドレスは、カウンタのページではないようです（カウンタの数字がありません）。"_s
                  << u"タグのsrc「%1」が、カウンタを設置したフォルダを指しているか確かめてください。"_s.arg(result.src);
        } else if (result.counter.outcome == PageCheck::Outcome::InvalidAddress) {
            lines << result.counter.message;
        } else {
            // PageCheck's own words for what the counter page did, without its address lines.
            QStringList said = PageCheck::reportFor(result.counter).text.split(u'\n');
            // Drops the last two lines of PageCheck's report, its address lines; std::max keeps
            // the count at zero when the report is shorter.
            said = said.mid(0, std::max<qsizetype>(0, said.size() - 2));
            lines << u"ページにカウンタの枠はありますが、カウンタが正しく動いていません："_s << said;
        }
        break;
    case Outcome::Cancelled:
        lines << u"確認を中止しました。"_s;
        break;
    }
    // The page line shows an arrow only when a redirect led to a different address.
    const bool redirected = !result.pageFinalUrl.isEmpty() && result.pageFinalUrl != result.pageUrl;
    lines << (redirected ? u"（確認したページ：%1 → %2）"_s.arg(result.pageUrl, result.pageFinalUrl)
                         : u"（確認したページ：%1）"_s.arg(result.pageUrl));
    if (!result.counterUrl.isEmpty()) {
        lines << u"（カウンタ：%1）"_s.arg(result.counterUrl);
    }
    lines << countedText(result);
    report.text = lines.join(u'\n');
    return report;
}

} // namespace PageProof
