/*
 * Places the counter's IFRAME tag into site pages over FTP, takes it out again, puts a page back
 * as it was, and removes the counter itself. PageJob carries one page through a fixed sequence:
 * enter its folder, read it, keep a local copy, replace it on the server, read it back, restore
 * its permissions, and return to the starting folder. A local record of placed pages (PlacedPages)
 * is updated after each change so that undo and removal know which pages to touch. removeCounter
 * saves cnt.txt first, then cleans the recorded pages, then deletes the counter files. The
 * reportFor overloads turn each result into the message the user sees.
 */
#include "PagePlacer.h"

#include "CounterTag.h"
#include "FtpListing.h"
#include "RemoteReplace.h"
#include "RemoteWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcPages, "velcounter.install.pages")

namespace PagePlacer {

namespace {

const QByteArray kCgiFolder = "vel_cgi";
const QByteArray kCounterFolder = "velcnt";
const QByteArray kCounterFile = "cnt.txt";
// The page goes first, so that nothing half-removed still runs; the counts last.
const QByteArrayList kCounterFiles { "velcnt.php", "cnt1x1.jpg", "imglogo.jpg", kCounterFile };
// Byte cap passed to getFile when cnt.txt is read for its backup.
constexpr qsizetype kCountsLimit = 1024 * 1024;
// A page put back is whatever the program kept, which may be larger than
// the pages it edits.
constexpr qsizetype kUndoLimit = 16 * 1024 * 1024;
const QString kCrlf = QStringLiteral("\r\n");

// The same tag text is given to placeTag, removeTag and tooLarge, so placing and removing agree on
// what the tag looks like.
QString counterTag(CounterType type)
{
    return CounterTag::buildCounterTag(CounterTag::frameSize(type));
}

// Each '/'-separated raw name goes through FtpListing::displayName; for example "blog/a.html" is
// shown name by name and joined with '/' again.
QString shownPath(const QByteArray &path)
{
    QStringList parts;
    for (const QByteArray &name : path.split('/')) {
        parts << FtpListing::displayName(name);
    }
    return parts.join(u'/');
}

// "blog/2020/a.html" gives ["blog", "2020"]. A bare "a.html" gives an empty list, so the walk
// stays in the install folder.
QByteArrayList foldersOf(const QByteArray &path)
{
    QByteArrayList names = path.split('/');
    names.removeLast();
    return names;
}

QByteArray fileNameOf(const QByteArray &path)
{
    // Without a '/', lastIndexOf returns -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

// "rw-r--r--" as 0644; nothing when the listing did not say.
std::optional<int> modeOf(const QByteArray &permissions)
{
    // Each of the nine places that is not '-' sets its bit, from 0400 down to 01. For example
    // "rwxr-x---" gives 0400|0200|0100|040|010 = 0750.
    if (permissions.size() != 9) {
        return std::nullopt;
    }
    int mode = 0;
    for (int bit = 0; bit < 9; ++bit) {
        const char c = permissions.at(bit);
        if (c != '-') {
            mode |= 0400 >> bit;
        }
    }
    return mode;
}

// A local file name that says which page it holds: "blog/a.html" as
// "blog_a.html", without characters local file systems refuse.
QString flatName(const QString &shown)
{
    QString name = shown;
    // ".." is replaced before the per-character pass, so a flat name never holds a parent-folder
    // reference. Other_Format characters, such as invisible direction marks, also become '_'.
    name.replace(QStringLiteral(".."), QStringLiteral("上"));
    for (QChar &c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
            || c == u'|' || c.unicode() < 0x20 || c.category() == QChar::Other_Format) {
            c = u'_';
        }
    }
    return name;
}

// Writes bytes into the backup folder under name (with a number added when
// a file of that name is there); the path, or empty with *error set.
QString keepLocally(const QString &folder, const QString &name, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(folder);
    // dot > 0 keeps a name like ".htaccess" whole as the stem. If "a.html" is taken, the next
    // tries are "a_2.html", then "a_3.html".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    QString path = QDir(folder).filePath(name);
    for (int n = 2; QFile::exists(path); ++n) {
        path = QDir(folder).filePath(QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix));
    }
    // QSaveFile writes to a temporary file and renames only on commit, so a failed write leaves no
    // partial backup at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("控えのファイル「%1」を書けません。%2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return {};
    }
    return path;
}

QString stampOf(const QDateTime &now)
{
    // Second resolution. Two backups of the same page within one second are told apart by the
    // number keepLocally adds.
    return now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Reads the record, changes it and writes it back at once; what went wrong, for the user.
QString updateRecord(const QString &path, const std::function<void(PlacedPages &)> &change)
{
    // The record is loaded again on every change, rather than held across calls, so each update
    // works on what is on disk now. The returned text joins the load's note and any save error
    // with CRLF, and is empty when both are fine.
    PlacedPages record = PlacedPages::load(path);
    change(record);
    const QString error = record.save(path);
    QStringList notes;
    if (!record.note().isEmpty()) {
        notes << record.note();
    }
    if (!error.isEmpty()) {
        notes << QStringLiteral("タグを設置したページの記録を保存できませんでした（%1）。").arg(error);
    }
    return notes.join(kCrlf);
}

// One page on the server: into its folder, read, kept, written, back.
class PageJob
{
public:
    // Each job owns its own RemoteWalk, so finish returns the session to where this job started,
    // whatever folder the page is in.
    PageJob(FtpSession &session, const Site &site, const QByteArray &pagePath, Action action)
        : m_session(session)
        , m_site(site)
        , m_walk(session)
        , m_name(fileNameOf(pagePath))
    {
        m_result.action = action;
        m_result.pagePath = pagePath;
        m_result.shownPath = shownPath(pagePath);
    }

    PageTag::PageLocation location() const { return { m_result.pagePath, m_site.installFolder, m_site.siteAddress }; }

    PageResult &result() { return m_result; }

    bool enter()
    {
        m_result.step = Step::EnterFolder;
        FtpResult ftp;
        bool missing = false;
        // missing tells a folder that is not there apart from a failed transfer. Only the transfer
        // case sets ftp and becomes Failed or Cancelled.
        if (!m_walk.goTo(m_site.installFolder, ftp) || !m_walk.walk(foldersOf(m_result.pagePath), ftp, &missing)) {
            if (missing) {
                m_result.outcome = PageResult::Outcome::Missing;
                return false;
            }
            return stop(Step::EnterFolder, ftp);
        }
        return true;
    }

    // The page into result().original; false when it is not there, too
    // large to edit, or could not be read.
    bool read(qsizetype limit)
    {
        m_result.step = Step::ReadPage;
        QList<FtpEntry> entries;
        // A listing that fails is tolerated: the read goes on with getFile and m_mode stays unset,
        // so write later leaves permissions alone.
        if (m_session.findFiles(entries).ok) {
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [this](const FtpEntry &entry) { return entry.rawName == m_name; });
            if (found == entries.end() || found->kind == FtpEntry::Kind::Folder) {
                m_result.outcome = PageResult::Outcome::Missing;
                return false;
            }
            m_mode = modeOf(found->permissions);
        }
        qint64 size = 0;
        // The size is checked beforehand only for the edit limit, not for undo's larger one. If
        // SIZE fails, the limit given to getFile is the only bound.
        if (limit == PageTag::kMaxPageBytes && m_session.fileSize(m_name, size).ok && size > limit) {
            m_result.change = PageTag::tooLarge(location(), counterTag(m_site.type), size);
            m_result.outcome = PageResult::Outcome::Refused;
            return false;
        }
        const FtpResult got = m_session.getFile(m_name, m_result.original, limit);
        if (!got.ok) {
            // Partial bytes are dropped so that nothing later can edit or compare an incomplete
            // page.
            m_result.original.clear();
            return stop(Step::ReadPage, got);
        }
        return true;
    }

    bool keep(const QByteArray &bytes)
    {
        m_result.step = Step::KeepOriginal;
        QString error;
        m_result.backupPath = keepLocally(
            m_site.backupDir, QStringLiteral("page_%1_%2").arg(stampOf(m_site.now), flatName(m_result.shownPath)),
            bytes, &error);
        // stop always returns false, so this yields true only when a backup path came back.
        return !m_result.backupPath.isEmpty() || stop(Step::KeepOriginal, FtpResult::failure(error));
    }

    // The page replaced by bytes, read back, its permissions as they were.
    bool write(const QByteArray &bytes)
    {
        m_result.step = Step::WritePage;
        QDir().mkpath(m_site.workDir);
        // A fixed work-file name, so each write overwrites the last one; it is removed right after
        // the upload whatever its result.
        const QString local = QDir(m_site.workDir).filePath(QStringLiteral("page_upload.tmp"));
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
            || !file.flush()) {
            file.close();
            QFile::remove(local);
            return stop(
                Step::WritePage,
                FtpResult::failure(
                    QStringLiteral("作業用のファイル「%1」を書けません。").arg(QDir::toNativeSeparators(local))));
        }
        file.close();
        // Binary: every byte of the page stays as it is, its line ends too.
        // Replaced as the counter's files are: the page is never missing.
        RemoteReplace replace(m_session);
        const RemoteReplace::Result replaced = replace.put(local, m_name, TransferType::Binary, true);
        QFile::remove(local);
        if (!replaced.ftp.ok) {
            FtpResult why = replaced.ftp;
            if (replaced.target == RemoteReplace::Target::Aside) {
                why.message
                    += QStringLiteral("\r\n接続が切れたため、元のページは「%1」という名前でサーバーに残っています。"
                                      "FTPソフトなどで「%2」に名前を戻してください。")
                           .arg(QString::fromUtf8(RemoteReplace::sideName(m_name)), m_result.shownPath);
            }
            return stop(Step::WritePage, why);
        }
        qCInfo(lcPages) << "wrote" << m_result.shownPath << bytes.size() << "bytes";

        m_result.step = Step::CheckPage;
        QByteArray back;
        // The read-back is allowed one byte more than was written, so a longer copy on the server
        // cannot pass as equal.
        const FtpResult read = m_session.getFile(m_name, back, bytes.size() + 1);
        if (!read.ok) {
            return stop(Step::CheckPage, read);
        }
        if (back != bytes) {
            return stop(Step::CheckPage,
                        FtpResult::failure(QStringLiteral("サーバーから読み直した内容が、書き込んだ内容と違います。")));
        }
        // Permissions are compared only when the first listing gave them. If the second listing
        // fails or matches, nothing changes. A cancel during chmod stops the job; any other chmod
        // failure only clears modeKept.
        if (m_mode) {
            QList<FtpEntry> entries;
            if (m_session.findFiles(entries).ok) {
                const auto found = std::find_if(entries.begin(), entries.end(),
                                                [this](const FtpEntry &entry) { return entry.rawName == m_name; });
                if (found != entries.end() && modeOf(found->permissions) != m_mode) {
                    const FtpResult changed = m_session.changeMode(m_name, *m_mode);
                    if (changed.cancelled) {
                        return stop(Step::CheckPage, changed);
                    }
                    m_result.modeKept = changed.ok;
                }
            }
        }
        return true;
    }

    PageResult finish(std::optional<PageResult::Outcome> outcome = std::nullopt)
    {
        if (outcome) {
            m_result.outcome = *outcome;
        }
        // Every path out of a job ends here, so the walk back is always attempted and its success
        // recorded.
        m_result.backAtStart = m_walk.back();
        return m_result;
    }

    // Returns false so callers can write "return stop(...)". ReadPage is reused for failures
    // unrelated to the transfer, such as a page changed since its preview.
    bool stop(Step step, const FtpResult &ftp)
    {
        m_result.step = step;
        m_result.ftp = ftp;
        m_result.outcome = ftp.cancelled ? PageResult::Outcome::Cancelled : PageResult::Outcome::Failed;
        return false;
    }

private:
    FtpSession &m_session;
    const Site &m_site;
    RemoteWalk m_walk;
    QByteArray m_name;
    PageResult m_result;
    std::optional<int> m_mode; // the page's permissions as listed before
};

PageResult::Outcome outcomeOf(const PageTag::Change &change)
{
    // Any outcome other than Changed or Unchanged, including values past the switch, maps to
    // Refused.
    switch (change.outcome) {
    case PageTag::Change::Outcome::Changed:
        return PageResult::Outcome::Done;
    case PageTag::Change::Outcome::Unchanged:
        return PageResult::Outcome::Unchanged;
    case PageTag::Change::Outcome::Refused:
        break;
    }
    return PageResult::Outcome::Refused;
}

// The tag taken out of one page, as removing the counter does.
PageResult removeTagFrom(FtpSession &session, const Site &site, const QByteArray &pagePath)
{
    PageJob job(session, site, pagePath, Action::RemoveTag);
    if (!job.enter() || !job.read(PageTag::kMaxPageBytes)) {
        return job.finish();
    }
    PageResult &result = job.result();
    result.change = PageTag::removeTag(result.original, job.location(), counterTag(site.type));
    // A page with no tag, or one removeTag refuses, is never written and gets no backup.
    if (!result.change.changed()) {
        return job.finish(outcomeOf(result.change));
    }
    if (!job.keep(result.original) || !job.write(result.change.bytes)) {
        return job.finish();
    }
    return job.finish(PageResult::Outcome::Done);
}

QString serverSaid(const FtpResult &ftp)
{
    QString text;
    if (!ftp.message.isEmpty()) {
        // Each part starts with CRLF so it can follow a sentence directly.
        text += kCrlf + ftp.message;
    }
    if (!ftp.reply.isEmpty()) {
        text += QStringLiteral("\r\nサーバーの応答：") + ftp.replyText();
    }
    return text;
}

QString whereText(PageTag::Where where)
{
    switch (where) {
    case PageTag::Where::ExistingTag:
        return QStringLiteral("今あるカウンタのタグを置き換えます");
    case PageTag::Where::Marker:
        return QStringLiteral("<!--velcnt-->の行の次に入れます");
    case PageTag::Where::BodyEnd:
        return QStringLiteral("</body>の前に入れます");
    case PageTag::Where::HtmlEnd:
        return QStringLiteral("</html>の前に入れます");
    case PageTag::Where::PageEnd:
        return QStringLiteral("ページの最後に入れます");
    // None yields empty text.
    case PageTag::Where::None:
        break;
    }
    return {};
}

QString pasteByHand(const PageTag::Change &change)
{
    return QStringLiteral("\r\n\r\n次のタグを、ページのカウンタを表示したい場所にご自分で貼り付けてください：\r\n")
        + change.tag;
}

QString commentsNote(const PageTag::Change &change)
{
    return change.commentsLeftOut
        ? QStringLiteral("\r\nページの文字コード（%1）で書けない文字があるため、説明のコメント行は入れていません。")
              .arg(PageEncoding::displayName(change.encoding, change.bom))
        : QString();
}

QString stopText(Step step, const QString &page, Action action)
{
    switch (step) {
    case Step::EnterFolder:
        return QStringLiteral("「%1」のあるフォルダに移動できませんでした。").arg(page);
    case Step::ReadPage:
        return QStringLiteral("「%1」を読めませんでした。").arg(page);
    case Step::KeepOriginal:
        return QStringLiteral("「%1」の今の内容をこのパソコンに保存できなかったため、ページは変更していません。")
            .arg(page);
    case Step::WritePage:
        return QStringLiteral("「%1」をサーバーに書き込めませんでした。ページは元のままです。").arg(page);
    case Step::CheckPage:
        // The undo message leaves out the hint to press undo, since undo is what just ran.
        return action == Action::Undo
            ? QStringLiteral("「%1」を書き込みましたが、正しく書き込めたか確かめられませんでした。"
                             "ブラウザでページを確かめてください。")
                  .arg(page)
            : QStringLiteral("「%1」を書き込みましたが、正しく書き込めたか確かめられませんでした。"
                             "ブラウザでページを確かめ、表示がおかしいときは「元に戻す」を押してください。")
                  .arg(page);
    case Step::SaveCounts:
        return QStringLiteral(
            "サーバーの「cnt.txt」の控えを取れなかったため、削除を中止しました。何も削除していません。");
    case Step::CleanPages:
        return QStringLiteral(
                   "「%1」からタグを外せなかったため、削除を中止しました。カウンタのファイルは削除していません。")
            .arg(page);
    case Step::RemoveFiles:
        return QStringLiteral("「%1」を削除できませんでした。").arg(page);
    }
    return {};
}

QString backAtStartNote(bool back)
{
    return back ? QString()
                : QStringLiteral("\r\n\r\n元のフォルダに戻れませんでした。表示中のフォルダを確かめてください。");
}

} // namespace

PageResult preview(FtpSession &session, const Site &site, const QByteArray &pagePath)
{
    PageJob job(session, site, pagePath, Action::Preview);
    // Preview never writes: it computes the change so placeConfirmation can show it, and the
    // caller can pass the bytes read back to place as previewed.
    if (!job.enter() || !job.read(PageTag::kMaxPageBytes)) {
        return job.finish();
    }
    PageResult &result = job.result();
    result.change = PageTag::placeTag(result.original, job.location(), counterTag(site.type));
    return job.finish(outcomeOf(result.change));
}

PageResult place(FtpSession &session, const Site &site, const QByteArray &pagePath,
                 const std::optional<QByteArray> &previewed)
{
    PageJob job(session, site, pagePath, Action::Place);
    if (!job.enter() || !job.read(PageTag::kMaxPageBytes)) {
        return job.finish();
    }
    PageResult &result = job.result();
    // The page is read again and must match the bytes the user previewed byte for byte; otherwise
    // nothing is written.
    if (previewed && *previewed != result.original) {
        job.stop(Step::ReadPage,
                 FtpResult::failure(QStringLiteral("確認のあとで、サーバーのページが変わりました。"
                                                   "もう一度確認してから設置してください。")));
        return job.finish();
    }
    result.change = PageTag::placeTag(result.original, job.location(), counterTag(site.type));
    const PageResult::Outcome outcome = outcomeOf(result.change);
    if (outcome == PageResult::Outcome::Refused) {
        return job.finish(outcome);
    }
    if (outcome == PageResult::Outcome::Unchanged) {
        // The page carries the tag already: removing the counter takes it out too.
        result.recordNote = updateRecord(site.recordPath, [&](PlacedPages &record) {
            // An entry is added only if none exists, and it has no backup path. Undo then reports
            // NothingToUndo for it, while removeCounter still finds the page.
            if (!record.find(site.server, site.installFolder, pagePath)) {
                record.put({ site.server, site.installFolder, pagePath, {}, true, site.now });
            }
        });
        return job.finish(outcome);
    }
    if (!job.keep(result.original) || !job.write(result.change.bytes)) {
        return job.finish();
    }
    // The record is written only after the page was written and verified, so an entry with a
    // backup path always has a local copy to undo from.
    result.recordNote = updateRecord(site.recordPath, [&](PlacedPages &record) {
        record.put({ site.server, site.installFolder, pagePath, result.backupPath, result.change.tags > 0, site.now });
    });
    return job.finish(PageResult::Outcome::Done);
}

PageResult undo(FtpSession &session, const Site &site, const QByteArray &pagePath)
{
    PageJob job(session, site, pagePath, Action::Undo);
    PageResult &result = job.result();
    const PlacedPages record = PlacedPages::load(site.recordPath);
    result.recordNote = record.note();
    const PlacedPage *entry = record.find(site.server, site.installFolder, pagePath);
    // Without a record entry, or with one that holds no backup path, there is nothing to put back.
    if (!entry || entry->backupPath.isEmpty()) {
        return job.finish(PageResult::Outcome::NothingToUndo);
    }
    const PlacedPage placed = *entry;
    QFile kept(placed.backupPath);
    if (!kept.open(QIODevice::ReadOnly)) {
        job.stop(Step::ReadPage,
                 FtpResult::failure(QStringLiteral("保存しておいた元のページ「%1」を読めません。%2")
                                        .arg(QDir::toNativeSeparators(placed.backupPath), kept.errorString())));
        return job.finish();
    }
    const QByteArray original = kept.readAll();
    if (!job.enter()) {
        return job.finish();
    }
    // The page as it is now is kept first: it may hold changes made since.
    const bool present = job.read(kUndoLimit);
    if (!present && result.outcome != PageResult::Outcome::Missing) {
        return job.finish();
    }
    // When the server already holds the kept bytes, nothing is read into a backup or written. The
    // record is still updated below, and finish(Done) replaces a Missing outcome left by read.
    const bool same = present && result.original == original;
    if (!same && ((present && !job.keep(result.original)) || !job.write(original))) {
        return job.finish();
    }
    result.change.bytes = original;
    const QString note = updateRecord(site.recordPath, [&](PlacedPages &pages) {
        // An entry that recorded the tag as already present stays, without its backup, so removal
        // still visits the page; any other entry is dropped.
        if (placed.hadTag) {
            PlacedPage stays = placed;
            stays.backupPath.clear();
            pages.put(stays);
        } else {
            pages.remove(site.server, site.installFolder, pagePath);
        }
    });
    result.recordNote = note;
    return job.finish(PageResult::Outcome::Done);
}

RemovalResult removeCounter(FtpSession &session, const Site &site)
{
    RemovalResult result;
    RemoteWalk walk(session);
    // onTheWay: the session is where the walk left it, so it can go back.
    const auto stop = [&](Step step, const QString &file, const FtpResult &ftp, bool onTheWay = true) {
        result.outcome = ftp.cancelled ? RemovalResult::Outcome::Cancelled : RemovalResult::Outcome::Failed;
        result.step = step;
        result.file = file;
        result.ftp = ftp;
        result.backAtStart = onTheWay && walk.back();
        return result;
    };
    FtpResult ftp;
    if (!walk.goTo(site.installFolder, ftp)) {
        return stop(Step::EnterFolder, site.installFolder, ftp);
    }

    // The counts first: nothing goes before they are safe here.
    const QString counterPath = QStringLiteral("vel_cgi/velcnt");
    QList<FtpEntry> counterEntries;
    {
        RemoteWalk into(session);
        bool missing = false;
        // If the counter folder is missing, there is nothing to save and removal goes on to the
        // pages with counterFound false. Any other walk failure, or a cancel, stops before
        // anything changes.
        if (into.walk({ kCgiFolder, kCounterFolder }, ftp, &missing)) {
            result.counterFound = true;
            ftp = session.findFiles(counterEntries);
            if (!ftp.ok) {
                into.back();
                return stop(Step::SaveCounts, counterPath, ftp);
            }
            const bool counts = std::any_of(counterEntries.begin(), counterEntries.end(),
                                            [](const FtpEntry &entry) { return entry.rawName == kCounterFile; });
            if (counts) {
                QByteArray bytes;
                ftp = session.getFile(kCounterFile, bytes, kCountsLimit);
                QString error;
                if (ftp.ok) {
                    result.countsBackup = keepLocally(
                        site.backupDir, QStringLiteral("cnt_%1.txt").arg(stampOf(site.now)), bytes, &error);
                }
                // Either the FTP read or the local save failing stops the removal. The FTP result
                // is reported when the read failed; otherwise the local error is reported.
                if (!ftp.ok || result.countsBackup.isEmpty()) {
                    into.back();
                    return stop(Step::SaveCounts, QStringLiteral("vel_cgi/velcnt/cnt.txt"),
                                ftp.ok ? FtpResult::failure(error) : ftp);
                }
            }
            // If the session cannot return from the counter folder, its place is unknown, so the
            // outer walk is not used either.
            if (!into.back()) {
                return stop(Step::SaveCounts, counterPath, FtpResult::failure({}), false);
            }
        } else if (!missing || ftp.cancelled) {
            into.back();
            return stop(Step::EnterFolder, counterPath, ftp);
        } else {
            into.back();
        }
    }

    // Then the pages, each kept before it changes; a page that cannot be
    // written stops everything, so no page is left framing a removed counter.
    const PlacedPages record = PlacedPages::load(site.recordPath);
    result.recordNote = record.note();
    QByteArrayList finished;
    // Removes from the record only the pages already handled, in one update. An empty note keeps
    // the note from the earlier load.
    const auto forget = [&] {
        if (finished.isEmpty()) {
            return;
        }
        const QString note = updateRecord(site.recordPath, [&](PlacedPages &pages) {
            for (const QByteArray &path : std::as_const(finished)) {
                pages.remove(site.server, site.installFolder, path);
            }
        });
        if (!note.isEmpty()) {
            result.recordNote = note;
        }
    };
    for (const PlacedPage &page : record.pages(site.server, site.installFolder)) {
        const PageResult cleaned = removeTagFrom(session, site, page.pagePath);
        result.pages << cleaned;
        // Pages that end Refused, Unchanged or Missing do not stop the loop, and they leave the
        // record too. A page job that could not return to its start also stops everything, since
        // later steps depend on the session's place.
        if (cleaned.outcome == PageResult::Outcome::Failed || cleaned.outcome == PageResult::Outcome::Cancelled
            || !cleaned.backAtStart) {
            forget();
            return stop(Step::CleanPages, cleaned.shownPath, cleaned.ftp);
        }
        finished << page.pagePath;
    }

    if (result.counterFound) {
        int depth = 0;
        // depth counts the folders entered below the install folder, so climb can go back with
        // ".." before any stop. For example, after entering both folders it climbs twice.
        const auto climb = [&] {
            for (; depth > 0; --depth) {
                if (!session.setCurrentDirectory("..").ok) {
                    return false;
                }
            }
            return true;
        };
        const auto fail = [&](const QString &file, const FtpResult &why) {
            const bool climbed = climb();
            forget();
            return stop(Step::RemoveFiles, file, why, climbed);
        };
        for (const QByteArray &folder : { kCgiFolder, kCounterFolder }) {
            ftp = session.setCurrentDirectory(folder);
            if (!ftp.ok) {
                return fail(counterPath, ftp);
            }
            ++depth;
        }
        for (const QByteArray &name : kCounterFiles) {
            // Only names the earlier listing showed as files are deleted, in kCounterFiles order,
            // so a missing cnt1x1.jpg is simply skipped.
            const bool listed = std::any_of(counterEntries.begin(), counterEntries.end(), [&name](const FtpEntry &e) {
                return e.rawName == name && e.kind != FtpEntry::Kind::Folder;
            });
            if (!listed) {
                continue;
            }
            const QString path = counterPath + u'/' + QString::fromLatin1(name);
            ftp = session.removeFile(name);
            if (!ftp.ok) {
                return fail(path, ftp);
            }
            result.removed << path;
        }
        // Each folder goes only when nothing else is in it.
        for (const QByteArray &folder : { kCounterFolder, kCgiFolder }) {
            // A folder is listed before leaving it and removed from its parent only when that
            // listing was empty. If velcnt keeps "old.txt", it is reported as
            // "vel_cgi/velcnt（old.txt）", and vel_cgi, which still lists velcnt, is kept too.
            QList<FtpEntry> left;
            ftp = session.findFiles(left);
            if (!ftp.ok) {
                return fail(counterPath, ftp);
            }
            QString shown = folder == kCounterFolder ? counterPath : QString::fromLatin1(kCgiFolder);
            ftp = session.setCurrentDirectory("..");
            if (!ftp.ok) {
                return fail(shown, ftp);
            }
            --depth;
            if (!left.isEmpty()) {
                QStringList names;
                for (const FtpEntry &entry : std::as_const(left)) {
                    names << entry.name;
                }
                result.kept << QStringLiteral("%1（%2）").arg(shown, names.join(QStringLiteral("、")));
                continue;
            }
            ftp = session.removeDirectory(folder);
            if (!ftp.ok) {
                // A folder the server will not remove is reported as kept, unless the failure was
                // a cancel.
                if (ftp.cancelled) {
                    return fail(shown, ftp);
                }
                result.kept << shown;
                continue;
            }
            result.removed << shown;
        }
    }
    forget();
    result.outcome = RemovalResult::Outcome::Removed;
    result.backAtStart = walk.back();
    qCInfo(lcPages) << "removed the counter:" << result.removed.size() << "entries," << result.pages.size() << "pages";
    return result;
}

QString removalConfirmation(const Site &site, const QList<PlacedPage> &pages)
{
    QStringList lines {
        QStringLiteral("「%1」に設置したカウンタを、サーバーから削除します。").arg(site.installFolder),
        QString(),
        QStringLiteral("削除するファイル：vel_cgi/velcntのvelcnt.php・cnt.txt・cnt1x1.jpg・imglogo.jpg"),
        QStringLiteral("削除するフォルダ：vel_cgi/velcntとvel_cgi（ほかのファイルがないときだけ）"),
    };
    if (pages.isEmpty()) {
        lines << QStringLiteral("このプログラムでタグを設置したページはありません。"
                                "ご自分でタグを貼ったページがあれば、削除のあとでタグを外してください。");
    } else {
        lines << QStringLiteral("カウンタのタグを外すページ：");
        for (const PlacedPage &page : pages) {
            lines << QStringLiteral("　%1").arg(shownPath(page.pagePath));
        }
    }
    lines << QString()
          << QStringLiteral("削除の前に、今までのアクセス数（cnt.txt）と各ページの今の内容を、このパソコンの")
            + QStringLiteral("「%1」に保存します。").arg(QDir::toNativeSeparators(site.backupDir))
          << QStringLiteral("削除すると、サーバーのカウンタは動かなくなります。") << QString()
          << QStringLiteral("削除してもよろしいですか？");
    return lines.join(kCrlf);
}

QString placeConfirmation(const PageResult &preview)
{
    const PageTag::Change &change = preview.change;
    // previewText lines are joined with "\n", so they are converted to CRLF like the rest of the
    // message.
    return QStringLiteral("「%1」（%2）にカウンタのタグを書き込みます。%3。")
               .arg(preview.shownPath, PageEncoding::displayName(change.encoding, change.bom), whereText(change.where))
        + commentsNote(change)
        + QStringLiteral("\r\n今のページはこのパソコンに保存し、「元に戻す」で戻せます。\r\n\r\n")
        + PageTag::previewText(change.hunks).replace(u'\n', kCrlf) + QStringLiteral("\r\n\r\nよろしいですか？");
}

Report reportFor(const PageResult &result)
{
    Report report;
    // Every outcome warns unless its case clears it: Done clears it only when permissions were
    // kept, and Unchanged always clears it.
    report.warning = true;
    const QString page = result.shownPath;
    const QString kept = result.backupPath.isEmpty()
        ? QString()
        : QStringLiteral("\r\n元の内容を保存しました：\r\n") + QDir::toNativeSeparators(result.backupPath);
    switch (result.outcome) {
    case PageResult::Outcome::Done:
        report.warning = !result.modeKept;
        if (result.action == Action::Preview) {
            report.title = QStringLiteral("タグの設置");
            report.text = placeConfirmation(result);
        } else if (result.action == Action::Undo) {
            report.title = QStringLiteral("元に戻しました");
            report.text = QStringLiteral("「%1」を、カウンタのタグを設置する前の内容に戻しました。").arg(page) + kept;
        } else if (result.action == Action::RemoveTag) {
            report.title = QStringLiteral("タグを外しました");
            report.text = QStringLiteral("「%1」からカウンタのタグを外しました。").arg(page) + kept;
        } else {
            report.title = QStringLiteral("タグを設置しました");
            report.text = QStringLiteral("「%1」にカウンタのタグを設置しました（フレームの参照先：%2）。")
                              .arg(page, result.change.src)
                + commentsNote(result.change) + kept
                + QStringLiteral("\r\n表示がおかしいときは「元に戻す」で元のページに戻せます。");
        }
        if (!result.modeKept) {
            report.text += QStringLiteral("\r\n\r\nページの属性（パーミッション）を元に戻せませんでした。"
                                          "FTPソフトなどで確かめてください。");
        }
        break;
    case PageResult::Outcome::Unchanged:
        report.warning = false;
        report.title = QStringLiteral("変更はありません");
        report.text = result.action == Action::RemoveTag
            ? QStringLiteral("「%1」にはカウンタのタグがありません。ページは変更していません。").arg(page)
            : QStringLiteral("「%1」には、すでに同じカウンタのタグがあります。ページは変更していません。").arg(page);
        break;
    case PageResult::Outcome::Refused:
        report.title = QStringLiteral("ページを書き換えませんでした");
        report.text = result.change.reason
            + (result.action == Action::RemoveTag ? QStringLiteral(
                   "\r\nページからカウンタのタグ（IFRAMEとその前後のコメント）をご自分で外してください。")
                                                  : pasteByHand(result.change));
        break;
    case PageResult::Outcome::Missing:
        report.title = QStringLiteral("ページが見つかりません");
        report.text
            = QStringLiteral("サーバーに「%1」が見つかりません。ページの一覧を読み込み直してください。").arg(page);
        break;
    case PageResult::Outcome::NothingToUndo:
        report.title = QStringLiteral("元に戻せません");
        report.text = QStringLiteral("「%1」の、タグを設置する前の内容は保存されていません。").arg(page);
        break;
    case PageResult::Outcome::Cancelled:
        report.title = QStringLiteral("中止しました");
        // This depends on Step's order: CheckPage is set only after the upload succeeded, so any
        // later step means the page was already written.
        report.text = result.step >= Step::CheckPage
            ? QStringLiteral("中止しました。「%1」はすでに書き込み済みです。").arg(page) + kept
            : QStringLiteral("中止しました。「%1」は変更していません。").arg(page);
        break;
    case PageResult::Outcome::Failed:
        report.title = result.action == Action::Undo ? QStringLiteral("元に戻せません")
                                                     : QStringLiteral("ページを書き換えられません");
        report.text = stopText(result.step, page, result.action) + serverSaid(result.ftp) + kept;
        break;
    }
    if (!result.recordNote.isEmpty()) {
        report.text += QStringLiteral("\r\n\r\n") + result.recordNote;
    }
    report.text += backAtStartNote(result.backAtStart);
    return report;
}

Report reportFor(const RemovalResult &result)
{
    Report report;
    report.warning = true;
    QStringList lines;
    const QString none = QStringLiteral("なし");
    QStringList cleaned;
    QStringList refused;
    for (const PageResult &page : result.pages) {
        if (page.outcome == PageResult::Outcome::Done) {
            cleaned << page.shownPath;
        } else if (page.outcome == PageResult::Outcome::Refused) {
            refused << QStringLiteral("%1（%2）").arg(page.shownPath, page.change.reason);
        }
    }
    switch (result.outcome) {
    case RemovalResult::Outcome::Removed:
        // A Removed result still warns when some page refused to change or a folder was kept.
        report.warning = !refused.isEmpty() || !result.kept.isEmpty();
        report.title = QStringLiteral("カウンタを削除しました");
        lines << (result.counterFound
                      ? QStringLiteral("カウンタをサーバーから削除しました。")
                      : QStringLiteral("サーバーにカウンタのファイル（vel_cgi/velcnt）はありませんでした。"));
        if (!result.removed.isEmpty()) {
            lines << QStringLiteral("削除したもの：%1").arg(result.removed.join(QStringLiteral("、")));
        }
        if (!result.kept.isEmpty()) {
            lines << QStringLiteral("ほかのファイルがあるため残したフォルダ：%1")
                         .arg(result.kept.join(QStringLiteral("、")));
        }
        break;
    case RemovalResult::Outcome::Cancelled:
        report.title = QStringLiteral("中止しました");
        lines << QStringLiteral("削除を中止しました。");
        if (!result.removed.isEmpty()) {
            lines << QStringLiteral("削除したもの：%1").arg(result.removed.join(QStringLiteral("、")));
        }
        break;
    case RemovalResult::Outcome::Failed:
        report.title = QStringLiteral("削除できません");
        lines << stopText(result.step, result.file, Action::RemoveTag) + serverSaid(result.ftp);
        if (!result.removed.isEmpty()) {
            lines << QStringLiteral("削除したもの：%1").arg(result.removed.join(QStringLiteral("、")));
        }
        break;
    }
    lines
        << QStringLiteral("タグを外したページ：%1").arg(cleaned.isEmpty() ? none : cleaned.join(QStringLiteral("、")));
    if (!refused.isEmpty()) {
        lines << QStringLiteral("タグを外せなかったページ（ご自分で外してください）：%1")
                     .arg(refused.join(QStringLiteral("、")));
    }
    if (!result.countsBackup.isEmpty()) {
        lines << QStringLiteral("今までのアクセス数（cnt.txt）を保存しました：%1")
                     .arg(QDir::toNativeSeparators(result.countsBackup));
    }
    // All page backups go to site.backupDir, so the folder of the first one found stands for all
    // of them.
    const auto kept = std::find_if(result.pages.begin(), result.pages.end(),
                                   [](const PageResult &page) { return !page.backupPath.isEmpty(); });
    if (kept != result.pages.end()) {
        lines << QStringLiteral("タグを外す前のページは「%1」に保存しました。")
                     .arg(QDir::toNativeSeparators(QFileInfo(kept->backupPath).absolutePath()));
    }
    report.text = lines.join(kCrlf);
    if (!result.recordNote.isEmpty()) {
        report.text += QStringLiteral("\r\n\r\n") + result.recordNote;
    }
    report.text += backAtStartNote(result.backAtStart);
    return report;
}

} // namespace PagePlacer
