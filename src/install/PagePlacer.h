#pragma once

#include "CounterTypes.h"
#include "FtpSession.h"
#include "PageTag.h"
#include "PlacedPages.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The counter's tag put into the site's pages on the server, taken back
// out, and the whole counter removed from the server. Every page is kept
// in the local backup folder before it changes, goes up under a temporary
// name and replaces the old one only when complete, and is read back. The
// calls block; they are meant for the FTP worker, and each ends in the
// folder the session started in.
namespace PagePlacer {

// The installed counter, and where the program keeps what it saves.
struct Site
{
    QString server; // FtpEndpoint::key()
    QString installFolder; // the folder vel_cgi lies in, as the server shows it
    QString siteAddress; // the web address of that folder; may be empty
    CounterType type = CounterType::Type1; // the size of the frame placed
    QString backupDir; // local, where originals are kept (the installer's)
    QString workDir; // local working folder
    QString recordPath; // the PlacedPages file beside data.ini
    QDateTime now = QDateTime::currentDateTime();
};

enum class Action { Preview, Place, Undo, RemoveTag };

enum class Step {
    EnterFolder,
    ReadPage,
    KeepOriginal,
    WritePage,
    CheckPage,
    SaveCounts,
    CleanPages,
    RemoveFiles,
};

struct PageResult
{
    enum class Outcome {
        Done, // Preview: there is a change to make; otherwise the page was written
        Unchanged, // nothing to write: the tag is already so, or there is none to take out
        Refused, // the page cannot be edited safely: change.reason, and change.tag to paste
        Missing, // no such page on the server
        NothingToUndo, // no original kept for this page
        Failed,
        Cancelled,
    };
    Action action = Action::Place;
    Outcome outcome = Outcome::Failed;
    QByteArray pagePath; // relative to the install folder
    QString shownPath;
    PageTag::Change change; // what was (or would be) written, with the lines around it
    QByteArray original; // the page as it was read
    QString backupPath; // where the page as it was before this change is kept
    Step step = Step::EnterFolder; // Failed, Cancelled: where it stopped
    FtpResult ftp = FtpResult::success();
    bool modeKept = true; // false: the page's permissions could not be set back
    bool backAtStart = true;
    QString recordNote; // the record of placed pages could not be read or written
};

// Reads the page and works out the change, writing nothing.
PageResult preview(FtpSession &session, const Site &site, const QByteArray &pagePath);

// Puts the tag into the page. With previewed (PageResult::original of the
// preview the user saw) nothing is written when the page has changed since.
PageResult place(FtpSession &session, const Site &site, const QByteArray &pagePath,
                 const std::optional<QByteArray> &previewed = std::nullopt);

// Puts back the page as it was before the program's last placing; the
// page as it is now is kept first.
PageResult undo(FtpSession &session, const Site &site, const QByteArray &pagePath);

struct RemovalResult
{
    enum class Outcome {
        Removed,
        Failed, // step, file and ftp say where; nothing after that step was done
        Cancelled,
    };
    Outcome outcome = Outcome::Failed;
    Step step = Step::EnterFolder;
    QString file; // the file or page of that step
    FtpResult ftp = FtpResult::success();
    bool counterFound = false; // vel_cgi/velcnt was on the server
    QString countsBackup; // the server's cnt.txt, as it was
    QList<PageResult> pages; // each page the tag was to be taken out of
    QStringList removed; // below the install folder: "vel_cgi/velcnt/velcnt.php", ..., "vel_cgi"
    QStringList kept; // folders left because something else is in them, with what
    bool backAtStart = true;
    QString recordNote;
};

// Takes the counter off the server: keeps the server's cnt.txt in the
// backup folder, takes the tag out of the pages the record lists for this
// site (each kept first), then removes velcnt.php, cnt.txt, cnt1x1.jpg and
// imglogo.jpg and the folders vel_cgi/velcnt and vel_cgi when nothing else
// is in them. Stops before removing anything when the counts cannot be
// kept or a page cannot be written.
RemovalResult removeCounter(FtpSession &session, const Site &site);

// The question the window asks before removeCounter, with キャンセル as its
// default: the folder, the files and the pages.
QString removalConfirmation(const Site &site, const QList<PlacedPage> &pages);
inline QString removalConfirmationTitle()
{
    return QStringLiteral("カウンタの削除");
}

// The question before placing: the page and the lines as they will be.
QString placeConfirmation(const PageResult &preview);

struct Report
{
    QString title;
    QString text; // lines joined by CR LF
    bool warning = false;
};
Report reportFor(const PageResult &result);
Report reportFor(const RemovalResult &result);

} // namespace PagePlacer
