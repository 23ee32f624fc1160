/*
 * Lists a site's static pages over FTP by walking the folder tree depth-first from a starting
 * folder. findPages moves the session to the start with a RemoteWalk, and Search::folder lists the
 * current folder, collects matching files, then enters each subfolder and climbs back with "..",
 * so the session ends each level where it began it. Limits on depth, folder count, entry count,
 * page count and time end the walk early. A limit that ends it, or a subfolder that cannot be
 * read, is written into Result::unsearched rather than failing the search. A cancel, an unreadable
 * start or a failed climb fails the whole search.
 */
#include "PageFinder.h"

#include "RemoteWalk.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>

namespace PageFinder {

namespace {

// The names a server shows for a folder's own address, most usual first.
const QList<QByteArray> kTopPages { "index.html", "index.htm", "index.shtml", "default.html", "default.htm" };

// Matches names ending in .html, .htm or .shtml in any letter case, so "A.HTM" counts. "a.html~"
// does not, because the pattern is anchored at the end. Dot-files such as ".index.html" are also
// left out.
bool isPage(const QByteArray &name)
{
    static const QRegularExpression page(QStringLiteral("\\.(?:html?|shtml)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return name.size() > 0 && name.front() != '.' && page.match(QString::fromLatin1(name)).hasMatch();
}

// The test is case-sensitive, so a folder named "VEL_CGI" is still searched.
bool isSearched(const QByteArray &folder)
{
    return !folder.startsWith('.') && folder != "vel_cgi";
}

class Search
{
public:
    Search(FtpSession &session, const Limits &limits)
        : m_session(session)
        , m_limits(limits)
    {
        m_clock.start();
    }

    // The folder the session is in, at depth, shown as prefix; false when
    // the server stopped answering as it should (or the user stopped it).
    bool folder(const QByteArray &rawPrefix, const QString &shownPrefix, int depth)
    {
        // A reached limit returns true, not false, so callers climb back as usual and the search
        // still ends Listed; the reason is kept in m_limit.
        if (!withinLimits()) {
            return true;
        }
        ++m_folders;
        QList<FtpEntry> entries;
        const FtpResult listed = m_session.findFiles(entries);
        if (!listed.ok) {
            // Only a cancel or an unlistable starting folder fails the search. A deeper folder
            // that cannot be listed is noted by its shown path, with chopped(1) dropping the
            // trailing '/', and the search goes on.
            if (listed.cancelled || depth == 0) {
                m_result.ftp = listed;
                return false;
            }
            m_unreadable << shownPrefix.chopped(1);
            return true;
        }
        m_entries += entries.size();
        // Sorting by raw bytes gives a stable page order whatever order the server lists in.
        std::sort(entries.begin(), entries.end(),
                  [](const FtpEntry &a, const FtpEntry &b) { return a.rawName < b.rawName; });
        for (const FtpEntry &entry : entries) {
            if (entry.kind == FtpEntry::Kind::File && isPage(entry.rawName)) {
                // Once maxPages is reached, m_full makes withinLimits refuse every later folder,
                // so the whole walk winds down.
                if (m_result.pages.size() >= m_limits.maxPages) {
                    m_limit = QStringLiteral("ページが%1個を超えたため、残りは探していません。").arg(m_limits.maxPages);
                    m_full = true;
                    break;
                }
                m_result.pages << Page { rawPrefix + entry.rawName, shownPrefix + entry.name, false };
            }
        }
        // This runs before any subfolder is entered, so pages holds only the starting folder's
        // pages, whose paths are bare file names that compare directly with kTopPages.
        if (depth == 0) {
            markTopPage();
        }
        if (m_full) {
            return true;
        }
        for (const FtpEntry &entry : entries) {
            if (entry.kind != FtpEntry::Kind::Folder || !isSearched(entry.rawName)) {
                continue;
            }
            // With maxDepth 4, folders at depth 4 are still listed, but their subfolders are
            // skipped. The loop continues so that remaining entries are still checked.
            if (depth >= m_limits.maxDepth) {
                m_limit = QStringLiteral("%1階層より下のフォルダは探していません。").arg(m_limits.maxDepth);
                continue;
            }
            if (!withinLimits()) {
                return true;
            }
            const FtpResult entered = m_session.setCurrentDirectory(entry.rawName);
            if (!entered.ok) {
                if (entered.cancelled) {
                    m_result.ftp = entered;
                    return false;
                }
                m_unreadable << shownPrefix + entry.name;
                continue;
            }
            const bool went = folder(rawPrefix + entry.rawName + '/', shownPrefix + entry.name + u'/', depth + 1);
            // The climb runs even when the child failed, so each level returns to its own folder
            // before the failure passes upward. A failed climb leaves the position unknown, which
            // backAtStart records.
            const FtpResult back = m_session.setCurrentDirectory("..");
            if (!back.ok) {
                m_result.ftp = back;
                m_result.backAtStart = false;
                return false;
            }
            if (!went) {
                return false;
            }
        }
        return true;
    }

    Result finish(Result::Outcome outcome)
    {
        // A cancel recorded in ftp overrides whatever outcome the caller passes in.
        m_result.outcome = m_result.ftp.cancelled ? Result::Outcome::Cancelled : outcome;
        QStringList parts;
        // Each limit overwrites m_limit, so only the last one reached is reported.
        if (!m_limit.isEmpty()) {
            parts << m_limit;
        }
        if (!m_unreadable.isEmpty()) {
            parts << QStringLiteral("読めなかったフォルダ：%1").arg(m_unreadable.join(QStringLiteral("、")));
        }
        m_result.unsearched = parts.join(QStringLiteral("\r\n"));
        return m_result;
    }

    Result &result() { return m_result; }

private:
    bool withinLimits()
    {
        if (m_full) {
            return false;
        }
        // m_folders counts folders already listed, the starting one included. With maxFolders 200,
        // the 201st folder is refused.
        if (m_folders >= m_limits.maxFolders) {
            m_limit = QStringLiteral("フォルダが%1個を超えたため、残りのフォルダは探していません。")
                          .arg(m_limits.maxFolders);
            return false;
        }
        if (m_entries >= m_limits.maxEntries) {
            m_limit = QStringLiteral("ファイルとフォルダが合わせて%1個を超えたため、残りのフォルダは探していません。")
                          .arg(m_limits.maxEntries);
            return false;
        }
        if (m_clock.elapsed() >= m_limits.maxMilliseconds) {
            m_limit = QStringLiteral("%1秒を超えたため、残りのフォルダは探していません。")
                          .arg(m_limits.maxMilliseconds / 1000);
            return false;
        }
        return true;
    }

    // The first of the usual top-page names, exactly as written or else in
    // any letter case, goes first.
    void markTopPage()
    {
        // The exact pass runs over every name before the case-insensitive pass. So if "INDEX.HTML"
        // and "default.htm" are both present, "default.htm" becomes the top page.
        QList<Page> &pages = m_result.pages;
        for (const bool exact : { true, false }) {
            for (const QByteArray &name : kTopPages) {
                const auto found = std::find_if(pages.begin(), pages.end(), [&](const Page &page) {
                    return exact ? page.path == name : page.path.compare(name, Qt::CaseInsensitive) == 0;
                });
                if (found != pages.end()) {
                    Page top = *found;
                    top.topPage = true;
                    pages.erase(found);
                    pages.prepend(top);
                    return;
                }
            }
        }
    }

    FtpSession &m_session;
    const Limits &m_limits;
    QElapsedTimer m_clock;
    Result m_result;
    int m_folders = 0;
    qsizetype m_entries = 0;
    QString m_limit; // the limit that stopped the search, in the user's words
    bool m_full = false; // no more pages are taken
    QStringList m_unreadable;
};

} // namespace

Result findPages(FtpSession &session, const QString &folder, const Limits &limits)
{
    Search search(session, limits);
    RemoteWalk walk(session);
    Result &result = search.result();
    // When the starting folder cannot be reached, the walk is still taken back, and nothing is
    // searched.
    if (!folder.isEmpty() && !walk.goTo(folder, result.ftp)) {
        result.backAtStart = walk.back();
        return search.finish(Result::Outcome::Failed);
    }
    session.currentDirectory(result.folder);
    const bool searched = search.folder({}, {}, 0);
    // The walk is asked to return only when every ".." during the search succeeded; otherwise
    // backAtStart stays false.
    if (result.backAtStart) {
        result.backAtStart = walk.back();
    }
    return search.finish(searched ? Result::Outcome::Listed : Result::Outcome::Failed);
}

QString failureText(const Result &result)
{
    switch (result.outcome) {
    case Result::Outcome::Listed:
        return {};
    case Result::Outcome::Cancelled:
        return QStringLiteral("ページの検索を中止しました。");
    case Result::Outcome::Failed:
        break;
    }
    QString text = QStringLiteral("サーバーのページを探せませんでした。");
    if (!result.ftp.message.isEmpty()) {
        text += QStringLiteral("\r\n") + result.ftp.message;
    }
    if (!result.ftp.reply.isEmpty()) {
        text += QStringLiteral("\r\nサーバーの応答：") + result.ftp.replyText();
    }
    if (!result.backAtStart) {
        text += QStringLiteral("\r\n\r\n元のフォルダに戻れませんでした。表示中のフォルダを確かめてください。");
    }
    return text;
}

} // namespace PageFinder
