// The server session's work on the site's own pages: the counter's tag
// placed in a page and proved to show, a placing undone, and the counter
// taken off the server with its tags. The rules live in PagePlacer,
// PageFinder and PageProof; here they run on the worker and speak through
// Dialogs.

#include "Dialogs.h"
#include "PageFinder.h"
#include "PagePlacer.h"
#include "PageProof.h"
#include "PlacedPages.h"
#include "ServerSession.h"
#include "SettingsDocument.h"

namespace {

// Each of placeTag, undoTag and removeCounter first fills a PagePlacer::Site through tagSite,
// which refuses when work is under way, there is no connection or the counter's folder is unknown.
// The flow then hands the FTP steps to startWork: the job runs on the worker, and its done
// callback runs back here and answers through Dialogs. Placing chains three worker runs (find
// pages, preview the chosen one, write and prove it), and each run is started from the previous
// run's done callback once the user has answered. Each done callback emits placedPagesChanged, so
// the view can ask undoablePages again.
const QString kPlaceTitle = QStringLiteral("ページにカウンタを貼る");
const QString kUndoTitle = QStringLiteral("貼ったページを元に戻す");

// A placing and, when it wrote the page, the proof that the page shows it.
struct Placed
{
    // Always set; withoutSession fills it when the worker has no FTP session.
    PagePlacer::PageResult page;
    // Empty unless the page was written, the site address is known and the work was not cancelled
    // first.
    std::optional<PageProof::Result> proof;
};

// The page's result, or one that says there was no session to work in.
template<typename Result> Result withoutSession()
{
    // Result must be default-constructible and have an ftp field; only that field is set, and the
    // rest keeps its defaults.
    Result result;
    result.ftp = FtpResult::failure(QStringLiteral("サーバに接続されていません。"));
    return result;
}

} // namespace

bool ServerSession::tagSite(PagePlacer::Site &site, const QString &title)
{
    // Refused without a message: the button press simply does nothing while other work runs.
    if (isBusy()) {
        return false;
    }
    if (!m_connected || !m_endpoint) {
        m_dialogs.message(
            QStringLiteral("サーバに接続されていません。\r\n「接続」を押してから、もう一度押してください。"), title,
            Dialogs::Icon::Exclamation);
        return false;
    }
    // Empty when the folder shown holds no vel_cgi and no install on this server is known.
    site.installFolder = counterFolder();
    if (site.installFolder.isEmpty()) {
        m_dialogs.message(QStringLiteral("カウンタを設置したフォルダが分かりません。\r\n"
                                         "カウンタを設置したフォルダ（vel_cgi があるフォルダ）に移動してから、"
                                         "もう一度押してください。"),
                          title, Dialogs::Icon::Exclamation);
        return false;
    }
    // This key, with installFolder, names the records in PlacedPages; undoablePages looks them up
    // the same way through m_endpoint->key().
    site.server = m_endpoint->key();
    // May be empty; placing then writes the page but skips the HTTP proof.
    site.siteAddress = siteAddressFor(site.installFolder);
    site.type = m_document.settings().counterType;
    site.backupDir = m_paths.appDir + QStringLiteral("backup/");
    site.workDir = m_paths.workDir;
    site.recordPath = m_paths.appDir + PlacedPages::fileName();
    // Taken once, when the button is pressed, not when the worker writes.
    site.now = QDateTime::currentDateTime();
    return true;
}

void ServerSession::placeTag()
{
    PagePlacer::Site site;
    if (!tagSite(site, kPlaceTitle)) {
        return;
    }
    // The job captures only the folder by value, since it runs on the worker thread and must not
    // touch this.
    startWork<PageFinder::Result>(
        QStringLiteral("サイトのページを探しています…"),
        [folder = site.installFolder](FtpWorker &worker) {
            FtpSession *session = worker.session();
            return session ? PageFinder::findPages(*session, folder) : withoutSession<PageFinder::Result>();
        },
        [this, site](const PageFinder::Result &found) {
            if (found.outcome != PageFinder::Result::Outcome::Listed) {
                m_dialogs.message(PageFinder::failureText(found), kPlaceTitle, Dialogs::Icon::Exclamation);
                return;
            }
            // A listing that succeeded but found nothing still adds the note on folders it could
            // not search.
            if (found.pages.isEmpty()) {
                m_dialogs.message(
                    QStringLiteral("フォルダ「%1」とその下に、HTMLのページ（.html、.htm、.shtml）が"
                                   "見つかりませんでした。")
                            .arg(site.installFolder)
                        + (found.unsearched.isEmpty() ? QString() : QStringLiteral("\r\n") + found.unsearched),
                    kPlaceTitle, Dialogs::Icon::Exclamation);
                return;
            }
            QStringList items;
            for (const PageFinder::Page &page : found.pages) {
                // items keeps the order of found.pages, so the chosen index picks the page's
                // server path directly.
                items << (page.topPage ? page.shownPath + QStringLiteral("（トップページ）") : page.shownPath);
            }
            QString question = QStringLiteral("カウンタを表示するページを選んでください。\r\n"
                                              "選んだページに書き込む前に、変わるところをお見せします。");
            if (!found.unsearched.isEmpty()) {
                question += QStringLiteral("\r\n") + found.unsearched;
            }
            // The first page is preselected; an empty optional means the user cancelled.
            const std::optional<int> chosen = m_dialogs.chooseItem(question, kPlaceTitle, items, 0);
            if (!chosen) {
                return;
            }
            // The next worker run starts from inside this done callback, after the user has
            // chosen.
            previewAndPlace(site, found.pages.at(*chosen).path);
        });
}

void ServerSession::previewAndPlace(const PagePlacer::Site &site, const QByteArray &pagePath)
{
    startWork<PagePlacer::PageResult>(
        QStringLiteral("ページを読み込んでいます…"),
        [site, pagePath](FtpWorker &worker) {
            FtpSession *session = worker.session();
            return session ? PagePlacer::preview(*session, site, pagePath) : withoutSession<PagePlacer::PageResult>();
        },
        [this, site, pagePath](const PagePlacer::PageResult &preview) {
            // A failed preview ends the flow with its report; nothing is written.
            if (preview.outcome != PagePlacer::PageResult::Outcome::Done) {
                const PagePlacer::Report report = PagePlacer::reportFor(preview);
                m_dialogs.message(report.text, report.title,
                                  report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
                return;
            }
            // The user sees what will change before anything is written; any answer but OK stops
            // here.
            if (m_dialogs.message(PagePlacer::placeConfirmation(preview), kPlaceTitle, Dialogs::Icon::None,
                                  Dialogs::Buttons::OkCancel, Dialogs::Answer::Ok)
                != Dialogs::Answer::Ok) {
                return;
            }
            startWork<Placed>(
                QStringLiteral("ページに書き込んでいます…"),
                [site, pagePath, original = preview.original](FtpWorker &worker) {
                    Placed placed;
                    FtpSession *session = worker.session();
                    if (!session) {
                        placed.page = withoutSession<PagePlacer::PageResult>();
                        return placed;
                    }
                    placed.page = PagePlacer::place(*session, site, pagePath, original);
                    // Proved over HTTP as a visitor sees the page; one view counted.
                    if (placed.page.outcome == PagePlacer::PageResult::Outcome::Done && !site.siteAddress.isEmpty()
                        && !worker.cancelled()) {
                        // abortFlag lets cancelWork stop the HTTP request as well as the FTP work.
                        placed.proof = PageProof::provePage(site.siteAddress, pagePath, {}, worker.abortFlag());
                    }
                    return placed;
                },
                [this, site](const Placed &placed) {
                    const PagePlacer::Report report = PagePlacer::reportFor(placed.page);
                    QString text = report.text;
                    bool warning = report.warning;
                    if (placed.proof) {
                        const PageProof::Report proof = PageProof::reportFor(*placed.proof);
                        // The proof's text uses bare newlines; they become CRLF to match the rest
                        // of the message.
                        text += QStringLiteral("\r\n\r\n【表示の確認】\r\n")
                            + QString(proof.text).replace(u'\n', QStringLiteral("\r\n"));
                        warning = warning || proof.warning;
                    } else if (placed.page.outcome == PagePlacer::PageResult::Outcome::Done) {
                        text += QStringLiteral(
                            "\r\n\r\n設置先のWebアドレスが分からないため、ページにカウンタが表示されるかは"
                            "確かめていません（「詳細設定」で入力できます）。");
                    }
                    m_dialogs.message(text, report.title,
                                      warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
                    // Emitted whatever the outcome, so the undo list is re-read after any attempt.
                    Q_EMIT placedPagesChanged();
                });
        });
}

// Reads the record file from disk on each call; rows without a backup path are left out because
// they have nothing to restore.
QList<PlacedPage> ServerSession::undoablePages() const
{
    QList<PlacedPage> pages;
    const QString folder = counterFolder();
    if (!m_endpoint || folder.isEmpty()) {
        return pages;
    }
    for (const PlacedPage &page :
         PlacedPages::load(m_paths.appDir + PlacedPages::fileName()).pages(m_endpoint->key(), folder)) {
        if (!page.backupPath.isEmpty()) {
            pages << page;
        }
    }
    return pages;
}

// tagSite runs first, so a busy or unconnected session is refused before the record is read.
void ServerSession::undoTag()
{
    PagePlacer::Site site;
    if (!tagSite(site, kUndoTitle)) {
        return;
    }
    const QList<PlacedPage> pages = undoablePages();
    if (pages.isEmpty()) {
        m_dialogs.message(QStringLiteral("元に戻せるページがありません。\r\n"
                                         "このプログラムでカウンタのタグを貼ったページを、貼る前の内容に戻せます。"),
                          kUndoTitle, Dialogs::Icon::Information);
        return;
    }
    QStringList items;
    for (const PlacedPage &page : pages) {
        // Each row shows the page path and when it was placed, in the locale's short date format.
        items << QStringLiteral("%1（%2 に貼ったもの）")
                     .arg(QString::fromUtf8(page.pagePath), QLocale().toString(page.placedAt, QLocale::ShortFormat));
    }
    const std::optional<int> chosen = m_dialogs.chooseItem(
        QStringLiteral("貼る前の内容に戻すページを選んでください。今の内容は、戻す前に控えに残します。"), kUndoTitle,
        items, 0);
    if (!chosen) {
        return;
    }
    // The path is copied out before the work starts; the index matches pages because items was
    // built in the same order.
    const QByteArray pagePath = pages.at(*chosen).pagePath;
    startWork<PagePlacer::PageResult>(
        QStringLiteral("ページを元に戻しています…"),
        [site, pagePath](FtpWorker &worker) {
            FtpSession *session = worker.session();
            return session ? PagePlacer::undo(*session, site, pagePath) : withoutSession<PagePlacer::PageResult>();
        },
        [this](const PagePlacer::PageResult &result) {
            const PagePlacer::Report report = PagePlacer::reportFor(result);
            m_dialogs.message(report.text, report.title,
                              report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
            Q_EMIT placedPagesChanged();
        });
}

namespace {

struct Removal
{
    PagePlacer::RemovalResult result;
    FolderListing folder;
};

} // namespace

// The confirmation defaults to Cancel, unlike placing, because this deletes files from the server.
void ServerSession::removeCounter()
{
    PagePlacer::Site site;
    if (!tagSite(site, PagePlacer::removalConfirmationTitle())) {
        return;
    }
    // The same record lookup as undoablePages, so the confirmation can name the pages whose tags
    // will be taken out.
    const QList<PlacedPage> pages = PlacedPages::load(site.recordPath).pages(site.server, site.installFolder);
    if (m_dialogs.message(PagePlacer::removalConfirmation(site, pages), PagePlacer::removalConfirmationTitle(),
                          Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel, Dialogs::Answer::Cancel)
        != Dialogs::Answer::Ok) {
        return;
    }
    startWork<Removal>(
        QStringLiteral("カウンタをサーバーから削除しています…"),
        [site](FtpWorker &worker) {
            Removal removal;
            FtpSession *session = worker.session();
            if (!session) {
                removal.result = withoutSession<PagePlacer::RemovalResult>();
                return removal;
            }
            removal.result = PagePlacer::removeCounter(*session, site);
            // Unless cancelled, the folder is listed again so the grid stops showing the removed
            // files.
            if (removal.result.outcome != PagePlacer::RemovalResult::Outcome::Cancelled) {
                removal.folder = worker.list();
            }
            return removal;
        },
        [this](const Removal &removal) {
            std::function<void()> listingMessages;
            if (removal.result.outcome != PagePlacer::RemovalResult::Outcome::Cancelled) {
                // Deferred so that the removal report is shown first and any listing messages come
                // after it.
                listingMessages = showListing(removal.folder, true);
            }
            const PagePlacer::Report report = PagePlacer::reportFor(removal.result);
            m_dialogs.message(report.text, report.title,
                              report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
            Q_EMIT placedPagesChanged();
            if (listingMessages) {
                listingMessages();
            }
        });
}
