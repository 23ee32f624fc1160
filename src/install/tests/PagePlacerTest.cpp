// The counter's tag on the site's pages over a scripted session: finding the
// pages, placing the tag, undoing it and removing the whole counter; what is
// sent in which order, what the server and the backup folder hold after,
// what the record of placed pages says, and what the user is told. The last
// rows run the same on the real test FTP server.

#include "PagePlacer.h"

#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "PageFinder.h"
#include "ScriptedFtpSession.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Fault = ScriptedFtpSession::Fault;
using PagePlacer::Action;
using PagePlacer::PageResult;
using PagePlacer::RemovalResult;
using PagePlacer::Step;
using Outcome = PageResult::Outcome;

namespace {

const QString kServer = u"ftp.example.jp:21"_s;

// Real pages, as the page tag's own test reads them.
QByteArray pageData(const QString &name)
{
    // The path is built from the VEL_SOURCE_DIR macro, so the pages come from the page tag's own
    // test data in the source tree rather than from the build folder.
    return TestFiles::readBytes(QStringLiteral(VEL_SOURCE_DIR "/src/pagetag/tests/data/") + name);
}
// These globals are read during static initialization, before any test slot runs. Each ".placed"
// file is the exact expected bytes after the tag goes into the matching page.
const QByteArray kSjisPage = pageData(u"sjis_crlf.html"_s);
const QByteArray kSjisPlaced = pageData(u"sjis_crlf.placed.html"_s); // the frame at vel_cgi/...
const QByteArray kEucPage = pageData(u"eucjp_lf.html"_s);
const QByteArray kEucPlaced = pageData(u"eucjp_lf.placed.html"_s); // the frame at ../vel_cgi/...

// A site below /www with its counter installed, as the installer leaves it.
void seedSite(ScriptedFtpSession &session, int pageMode = 0644)
{
    // pageMode applies only to the top index page. The other files take the session's default
    // mode, which the removal rows expect to show as 644.
    session.addFile("www/index.html", kSjisPage, pageMode);
    session.addFile("www/diary/index.html", kEucPage);
    session.addFile("www/vel_cgi/velcnt/velcnt.php", "<?php ?>");
    // This counts line is compared byte for byte after every placing row and against the saved
    // copy after removal, so any change here must be made there too.
    session.addFile("www/vel_cgi/velcnt/cnt.txt", "52801,13,1,2,3,4,5,6,7\n", 0666);
    session.addFile("www/vel_cgi/velcnt/cnt1x1.jpg", "bar");
    session.addFile("www/vel_cgi/velcnt/imglogo.jpg", "logo");
}

// Builds a Site whose local folders all sit inside the temporary directory. backupDir and workDir
// end in a slash, so the tests can append a bare file name to them directly.
PagePlacer::Site testSite(const QTemporaryDir &local)
{
    PagePlacer::Site site;
    site.server = kServer;
    site.installFolder = u"/www"_s;
    site.type = CounterType::Type1;
    site.backupDir = local.filePath(u"backup/"_s);
    site.workDir = local.filePath(u"data/"_s);
    site.recordPath = local.filePath(u"placed_pages"_s);
    // A fixed clock makes the backup and counts file names predictable. The page backup takes the
    // form page_<date>_<time>_<path with slashes as underscores>, and the counts copy takes
    // cnt_<date>_<time>.txt.
    site.now = QDateTime(QDate(2026, 12, 13), QTime(12, 0, 5));
    return site;
}

// These are the commands expected when a page is swapped in. The new content is uploaded under a
// temporary name, renamed onto the page, read back, and the folder is listed. For "index.html" the
// temporary name is ".ht_index_html.tmp". The argument is the bare name inside the current folder,
// not the page's path.
QByteArrayList replaced(const QByteArray &name)
{
    // The copy is needed because QByteArray::replace works in place and name is const.
    return { "STOR .ht_" + QByteArray(name).replace('.', '_') + ".tmp",
             "RNFR .ht_" + QByteArray(name).replace('.', '_') + ".tmp", "RNTO " + name, "RETR " + name, "LIST" };
}
const QByteArrayList kIntoWww { "LIST", "CWD www" };
const QByteArrayList kReadIndex { "LIST", "SIZE index.html", "RETR index.html" };

// Each row of placing() is one PlaceCase. The fields above "What it must do" set up the run, and
// the rest are expectations. The defaults describe a plain, successful placing into index.html at
// mode 0644. Rows set only what differs, using designated initializers, which C++ requires in
// declaration order.
struct PlaceCase
{
    Action action = Action::Place;
    QByteArray page = "index.html";
    int mode = 0644;
    bool placedBefore = false; // the tag was placed by an earlier run
    bool previewChanged = false; // the page changed after the user's preview
    QList<Fault> faults {};
    // What it must do.
    Outcome outcome = Outcome::Done;
    // This is checked only when the outcome is Failed or Cancelled.
    Step step = Step::EnterFolder;
    // These are the commands logged from the start of the measured call. An empty list means
    // nothing may be sent at all.
    QByteArrayList sent {};
    // An empty value means the page's bytes are not checked.
    QByteArray onServer {}; // the page afterwards
    int kept = 0; // pages in the backup folder afterwards
    bool recorded = true; // the record lists the page afterwards
    // An empty title is not checked. Each entry of told is a fragment that must appear somewhere
    // in the report text.
    QString title {};
    QStringList told {};
};

// The defaults describe a complete removal after index.html was placed. An empty tree means the
// tree is not compared to a fixed list. When the failing step is not RemoveFiles, the tree must
// then equal the one from before the removal.
struct RemovalCase
{
    bool otherFileInCgi = false;
    bool tagPlaced = true; // index.html carries a tag the program placed
    QList<Fault> faults {};
    RemovalResult::Outcome outcome = RemovalResult::Outcome::Removed;
    Step step = Step::EnterFolder;
    QByteArrayList tree {}; // the server's tree afterwards
    // This says whether a counts backup path is reported. When it is, that file must hold exactly
    // the seeded counts line.
    bool countsKept = true;
    QStringList told {};
};

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the types through QVariant.
Q_DECLARE_METATYPE(ScriptedFtpSession::Fault)
Q_DECLARE_METATYPE(PlaceCase)
Q_DECLARE_METATYPE(RemovalCase)
Q_DECLARE_METATYPE(PageFinder::Limits)

class PagePlacerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every row runs against the same scripted tree built in findPages(). The "pages" column lists
    // the expected shownPath values in order. "unsearched" is a fragment the result's note must
    // contain, and an empty value means the note must be empty.
    void findPages_data()
    {
        QTest::addColumn<PageFinder::Limits>("limits");
        QTest::addColumn<QList<Fault>>("faults");
        QTest::addColumn<PageFinder::Result::Outcome>("outcome");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("unsearched");

        using O = PageFinder::Result::Outcome;
        // The expected order is the top index page, then the other top-level pages, then pages in
        // subfolders. The suffixes .html, .htm and .SHTML count in any letter case. style.css,
        // top.html (above /www), everything under .git and vel_cgi, and the folder named index.htm
        // are all expected to be absent.
        const QStringList all { u"index.html"_s, u"about.htm"_s,       u"news.SHTML"_s,
                                u"a/a.html"_s,   u"a/b/c/deep.html"_s, u"blog/2024.html"_s };
        QTest::newRow("every page, the top page first, vel_cgi and hidden folders left out")
            << PageFinder::Limits {} << QList<Fault> {} << O::Listed << all << QString();
        // With maxDepth 1, a page one folder down (a/a.html) is still listed, while
        // a/b/c/deep.html is dropped and the note names the depth.
        QTest::newRow("depth limit") << PageFinder::Limits { .maxDepth = 1 } << QList<Fault> {} << O::Listed
                                     << QStringList { u"index.html"_s, u"about.htm"_s, u"news.SHTML"_s, u"a/a.html"_s,
                                                      u"blog/2024.html"_s }
                                     << u"1階層より下のフォルダは探していません。"_s;
        QTest::newRow("folder limit") << PageFinder::Limits { .maxFolders = 2 } << QList<Fault> {} << O::Listed
                                      << all.mid(0, 4)
                                      << u"フォルダが2個を超えたため、残りのフォルダは探していません。"_s;
        QTest::newRow("page limit") << PageFinder::Limits { .maxPages = 2 } << QList<Fault> {} << O::Listed
                                    << all.mid(0, 2) << u"ページが2個を超えたため、残りは探していません。"_s;
        QTest::newRow("entry limit") << PageFinder::Limits { .maxEntries = 5 } << QList<Fault> {} << O::Listed
                                     << all.mid(0, 3) << u"合わせて5個を超えたため"_s;
        // A zero time budget stops the search before any page is listed, yet the outcome stays
        // Listed and only the note tells the user.
        QTest::newRow("time limit") << PageFinder::Limits { .maxMilliseconds = 0 } << QList<Fault> {} << O::Listed
                                    << QStringList() << u"0秒を超えたため"_s;
        // A refused CWD into one folder skips only that folder. The folder is named in the note
        // and the outcome stays Listed.
        QTest::newRow("unreadable folder is passed by")
            << PageFinder::Limits {} << QList<Fault> { { Fault::Action::Refuse, "CWD blog", 0, "550 Denied." } }
            << O::Listed << all.mid(0, 5) << u"読めなかったフォルダ：blog"_s;
        // If the starting folder cannot be listed, the outcome is Failed with no pages and an
        // empty note.
        QTest::newRow("starting folder unreadable: failed")
            << PageFinder::Limits {} << QList<Fault> { { Fault::Action::Refuse, "LIST", 2, "425 No data." } }
            << O::Failed << QStringList() << QString();
        // Cancelling on the CWD into a/b still returns the four pages found before the stop, and
        // the session must still end at its starting folder.
        QTest::newRow("stopped: cancelled, back at the start")
            << PageFinder::Limits {} << QList<Fault> { { Fault::Action::Cancel, "CWD b", 0, {} } } << O::Cancelled
            << all.mid(0, 4) << QString();
    }
    void findPages()
    {
        QFETCH(PageFinder::Limits, limits);
        QFETCH(QList<Fault>, faults);
        QFETCH(PageFinder::Result::Outcome, outcome);
        QFETCH(QStringList, pages);
        QFETCH(QString, unsearched);
        ScriptedFtpSession session(faults);
        // top.html sits above /www, so it must never be listed.
        session.addFile("top.html", "above the site");
        session.addFile("www/about.htm", "a");
        session.addFile("www/index.html", "i");
        session.addFile("www/news.SHTML", "n");
        session.addFile("www/style.css", "s");
        session.addFile("www/a/a.html", "a");
        session.addFile("www/a/b/c/deep.html", "d");
        session.addFile("www/blog/2024.html", "b");
        session.addFile("www/.git/x.html", "hidden");
        session.addFile("www/vel_cgi/velcnt/test.html", "ours");
        session.addFolder("www/index.htm"); // a folder, not a page

        const PageFinder::Result result = PageFinder::findPages(session, u"/www"_s, limits);
        QCOMPARE(result.outcome, outcome);
        QStringList found;
        for (const PageFinder::Page &page : result.pages) {
            found << page.shownPath;
            // For these ASCII names the shown path is the UTF-8 decoding of the raw path. Only the
            // root index.html is flagged as the top page.
            QCOMPARE(QString::fromUtf8(page.path), page.shownPath);
            QCOMPARE(page.topPage, page.path == "index.html");
        }
        QCOMPARE(found, pages);
        // contains() with an empty fragment is always true, so the next line separately checks
        // that an empty expected note means an empty note.
        QVERIFY2(result.unsearched.contains(unsearched), qPrintable(result.unsearched));
        QCOMPARE(unsearched.isEmpty(), result.unsearched.isEmpty());
        QVERIFY(result.backAtStart);
        // Whatever the outcome, including failure and cancel, the session must be back at the
        // root, shown as an empty current folder.
        QCOMPARE(session.currentFolder(), QByteArray());
        // Failed and Cancelled results must produce text for the user. Only a Listed result is
        // checked for the searched folder.
        if (outcome != PageFinder::Result::Outcome::Listed) {
            QVERIFY(!PageFinder::failureText(result).isEmpty());
        } else {
            QCOMPARE(result.folder, u"/www"_s);
        }
    }

    void placing_data()
    {
        QTest::addColumn<PlaceCase>("c");
        // This is the full successful sequence for the top page: enter www, read index.html, swap
        // it in and read it back, then one CWD .. back to the root.
        const QByteArrayList place = kIntoWww + kReadIndex + replaced("index.html") + QByteArrayList { "CWD .." };

        // The report names the backup file and points the user to the undo action.
        QTest::newRow("placed: kept, swapped in, read back, recorded") << PlaceCase {
            .sent = place,
            .onServer = kSjisPlaced,
            .kept = 1,
            .title = u"タグを設置しました"_s,
            .told
            = { u"「index.html」にカウンタのタグを設置しました（フレームの参照先：vel_cgi/velcnt/velcnt.php）。"_s,
                u"page_20261213_120005_index.html"_s, u"「元に戻す」"_s },
        };
        // For a page in a folder, the placer enters that folder, works with the bare name, and
        // needs two CWD .. to return to the root. The frame path gains ../ and the backup name
        // turns the slash into an underscore.
        QTest::newRow("page in a folder: its frame goes up to the counter") << PlaceCase {
            .page = "diary/index.html",
            .sent = kIntoWww + QByteArrayList { "CWD diary", "LIST", "SIZE index.html", "RETR index.html" }
                + replaced("index.html") + QByteArrayList { "CWD ..", "CWD .." },
            .onServer = kEucPlaced,
            .kept = 1,
            .told
            = { u"（フレームの参照先：../vel_cgi/velcnt/velcnt.php）"_s, u"page_20261213_120005_diary_index.html"_s },
        };
        // A page whose mode is not 644 gets it set back with SITE CHMOD after the read-back. At
        // the default mode no CHMOD is sent.
        QTest::newRow("page's own permissions set back") << PlaceCase {
            .mode = 0604,
            .sent
            = kIntoWww + kReadIndex + replaced("index.html") + QByteArrayList { "SITE CHMOD 604 index.html", "CWD .." },
            .onServer = kSjisPlaced,
            .kept = 1,
        };
        // The first placing runs before the log offset is taken, so only the second run is
        // measured. That run finds the tag already there and writes nothing, and the one backup
        // comes from the first run.
        QTest::newRow("placed again: nothing written") << PlaceCase {
            .placedBefore = true,
            .outcome = Outcome::Unchanged,
            .sent = kIntoWww + kReadIndex + QByteArrayList { "CWD .." },
            .onServer = kSjisPlaced,
            .kept = 1,
            .title = u"変更はありません"_s,
        };
        // A preview only reads. The report shows the change as a diff: added lines start with "+
        // ", context lines start with two spaces, and the page's CRLF line ends are kept.
        QTest::newRow("preview: read, nothing written, the lines shown") << PlaceCase {
            .action = Action::Preview,
            .sent = kIntoWww + kReadIndex + QByteArrayList { "CWD .." },
            .onServer = kSjisPage,
            .recorded = false,
            .title = u"タグの設置"_s,
            .told = { u"「index.html」（Shift_JIS）にカウンタのタグを書き込みます。</body>の前に入れます。"_s,
                      u"  <p>今日の出来事を書いています。</p>\r\n+ <!--Veltarunoカウンター-->"_s,
                      u"+ <IFRAME src=\"vel_cgi/"_s,
                      u"+    velcnt.php　のパスが間違っていないか確認してください。-->\r\n  </body>"_s },
        };
        // The test previews, then appends to the page on the server. place() is given the
        // previewed bytes, so it must notice the difference at ReadPage and write nothing.
        QTest::newRow("changed since the preview: nothing written") << PlaceCase {
            .previewChanged = true,
            .outcome = Outcome::Failed,
            .step = Step::ReadPage,
            .sent = kIntoWww + kReadIndex + QByteArrayList { "CWD .." },
            .onServer = kSjisPage + "<!-- edited -->\r\n",
            .recorded = false,
            .told = { u"「index.html」を読めませんでした。\r\n確認のあとで、サーバーのページが変わりました。"_s },
        };
        // A PHP page is read but never rewritten or backed up. The report carries the tag text for
        // the user to paste by hand.
        QTest::newRow("a PHP page is left alone, with the tag to paste") << PlaceCase {
            .page = "index.php",
            .outcome = Outcome::Refused,
            .sent = kIntoWww + QByteArrayList { "LIST", "SIZE index.php", "RETR index.php", "CWD .." },
            .onServer = "<?php include 'top.php'; ?>",
            .recorded = false,
            .title = u"ページを書き換えませんでした"_s,
            .told
            = { u"「index.php」はPHPのページです。"_s,
                u"ご自分で貼り付けてください：\r\n<!--Veltarunoカウンター-->\r\n<IFRAME src=\"vel_cgi/velcnt/velcnt.php\" width=\"287\""_s },
        };
        // A page missing from the listing ends the run after the LIST, with no read or write.
        QTest::newRow("no such page") << PlaceCase {
            .page = "gone.html",
            .outcome = Outcome::Missing,
            .sent = kIntoWww + QByteArrayList { "LIST", "CWD .." },
            .recorded = false,
            .told = { u"サーバーに「gone.html」が見つかりません。"_s },
        };
        // The backup was taken before the upload, so one file is kept even though the page is
        // unchanged. The temporary file is deleted, and the server's reply reaches the user.
        QTest::newRow("upload refused: old page stays, the temporary one goes") << PlaceCase {
            .faults = { { Fault::Action::Refuse, "STOR .ht_index_html.tmp", 0, "552 Disk full." } },
            .outcome = Outcome::Failed,
            .step = Step::WritePage,
            .sent
            = kIntoWww + kReadIndex + QByteArrayList { "STOR .ht_index_html.tmp", "DELE .ht_index_html.tmp", "CWD .." },
            .onServer = kSjisPage,
            .kept = 1,
            .recorded = false,
            .title = u"ページを書き換えられません"_s,
            .told
            = { u"「index.html」をサーバーに書き込めませんでした。ページは元のままです。"_s, u"552 Disk full."_s },
        };
        // A refused rename leaves the original page in place. The uploaded temporary file is
        // deleted before returning to the root.
        QTest::newRow("rename refused: old page stays") << PlaceCase {
            .faults = { { Fault::Action::Refuse, "RNTO index.html", 0, "553 Not allowed." } },
            .outcome = Outcome::Failed,
            .step = Step::WritePage,
            .sent = kIntoWww + kReadIndex
                + QByteArrayList { "STOR .ht_index_html.tmp", "RNFR .ht_index_html.tmp", "RNTO index.html",
                                   "DELE .ht_index_html.tmp", "CWD .." },
            .onServer = kSjisPage,
            .kept = 1,
            .recorded = false,
        };
        // Here the log ends at the DELE. The count of entries in www is not checked for Cancelled
        // outcomes.
        QTest::newRow("stopped during the upload") << PlaceCase {
            .faults = { { Fault::Action::Cancel, "STOR .ht_index_html.tmp", 0, {} } },
            .outcome = Outcome::Cancelled,
            .step = Step::WritePage,
            // What arrived of the page is removed, also after the stop.
            .sent = kIntoWww + kReadIndex + QByteArrayList { "STOR .ht_index_html.tmp", "DELE .ht_index_html.tmp" },
            .onServer = kSjisPage,
            .kept = 1,
            .recorded = false,
            .told = { u"中止しました。「index.html」は変更していません。"_s },
        };
        // Undo downloads the page without a SIZE and swaps the saved content back. A second backup
        // holds the placed page as undo found it, and the page leaves the record.
        QTest::newRow("undo: the page as it was, the placed one kept") << PlaceCase {
            .action = Action::Undo,
            .placedBefore = true,
            .sent = kIntoWww + QByteArrayList { "LIST", "RETR index.html" } + replaced("index.html")
                + QByteArrayList { "CWD .." },
            .onServer = kSjisPage,
            .kept = 2,
            .recorded = false,
            .title = u"元に戻しました"_s,
            .told = { u"「index.html」を、カウンタのタグを設置する前の内容に戻しました。"_s },
        };
        // With no backup recorded, undo sends no command at all.
        QTest::newRow("undo without a placing") << PlaceCase {
            .action = Action::Undo,
            .outcome = Outcome::NothingToUndo,
            .sent = {},
            .onServer = kSjisPage,
            .recorded = false,
            .told = { u"タグを設置する前の内容は保存されていません。"_s },
        };
    }
    void placing()
    {
        QFETCH(PlaceCase, c);
        QTemporaryDir local;
        const PagePlacer::Site site = testSite(local);
        ScriptedFtpSession session(c.faults);
        seedSite(session, c.mode);
        // index.php is what the PHP row reads. With it, www holds exactly four entries (two pages
        // and two folders), which the check for leftover temporary files relies on.
        session.addFile("www/index.php", "<?php include 'top.php'; ?>");
        if (c.placedBefore) {
            QCOMPARE(PagePlacer::place(session, site, c.page).outcome, Outcome::Done);
        }
        // The log offset taken here excludes any earlier placing. When a preview runs, the offset
        // is moved past the preview's commands as well.
        const qsizetype before = session.log().size();
        std::optional<QByteArray> previewed;
        if (c.previewChanged) {
            previewed = PagePlacer::preview(session, site, c.page).original;
            // Adding a file at an existing path replaces its content, so this simulates an edit
            // made after the preview.
            session.addFile("www/" + c.page, session.bytes("www/" + c.page) + "<!-- edited -->\r\n");
        }
        const qsizetype from = c.previewChanged ? session.log().size() : before;

        PageResult result;
        switch (c.action) {
        case Action::Preview:
            result = PagePlacer::preview(session, site, c.page);
            break;
        case Action::Undo:
            result = PagePlacer::undo(session, site, c.page);
            break;
        default:
            // Only the previewChanged row passes preview bytes to place(). The others pass an
            // empty optional, so no comparison with a preview is asked for.
            result = PagePlacer::place(session, site, c.page, previewed);
            break;
        }
        const PagePlacer::Report report = PagePlacer::reportFor(result);
        QVERIFY2(result.outcome == c.outcome, qPrintable(report.text));
        QCOMPARE(session.log().mid(from), c.sent);
        if (c.outcome == Outcome::Failed || c.outcome == Outcome::Cancelled) {
            QCOMPARE(result.step, c.step);
        }
        if (!c.onServer.isEmpty()) {
            QCOMPARE(session.bytes("www/" + c.page), c.onServer);
        }
        QCOMPARE(session.currentFolder(), QByteArray());
        QVERIFY(result.backAtStart);
        if (c.outcome != Outcome::Cancelled) {
            QCOMPARE(session.entriesOf("www").size(), 4); // no temporary file left
        }
        // None of the page actions may touch the counts file.
        QCOMPARE(session.bytes("www/vel_cgi/velcnt/cnt.txt"), QByteArray("52801,13,1,2,3,4,5,6,7\n"));
        if (c.mode != 0644) {
            // session.tree() lists each file as "path mode", so this confirms the page's own mode
            // survived the swap.
            QVERIFY(session.tree().contains("www/index.html 604"));
        }

        // What the backup folder holds: the page as each change found it.
        const QStringList kept = QDir(site.backupDir).entryList(QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), c.kept);
        // A fresh backup must hold the page exactly as the change found it. Unchanged rows (whose
        // backup is from the earlier run) and undo rows (which keep two files) are excluded.
        if (c.action == Action::Place && c.kept == 1 && c.outcome != Outcome::Unchanged) {
            QCOMPARE(TestFiles::readBytes(site.backupDir + kept.first()),
                     c.page == "index.html" ? kSjisPage : kEucPage);
            QCOMPARE(result.backupPath, site.backupDir + kept.first());
        }
        const PlacedPages record = PlacedPages::load(site.recordPath);
        // An empty note means the record file held no line that could not be read.
        QVERIFY(record.note().isEmpty());
        const PlacedPage *entry = record.find(kServer, u"/www"_s, c.page);
        QCOMPARE(entry != nullptr, c.recorded);
        if (entry && c.outcome == Outcome::Done) {
            QCOMPARE(entry->backupPath, result.backupPath);
            // hadTag is false because the page carried no tag before this placing.
            QVERIFY(!entry->hadTag);
        }
        // The local work folder must hold no files after any action.
        QCOMPARE(QDir(site.workDir).entryList(QDir::Files), QStringList());

        if (!c.title.isEmpty()) {
            QCOMPARE(report.title, c.title);
        }
        for (const QString &part : c.told) {
            QVERIFY2(report.text.contains(part), qPrintable(u"missing 「%1」 in:\n%2"_s.arg(part, report.text)));
        }
    }

    // Taking the counter off the server: the counts kept first, the tags
    // taken out, then the files and the folders.
    void removal_data()
    {
        QTest::addColumn<RemovalCase>("c");
        // The tree lists folders with a trailing slash and files with their mode. Nothing of
        // vel_cgi remains in a clean site.
        const QByteArrayList cleanSite { "www/", "www/diary/", "www/diary/index.html 644", "www/index.html 644",
                                         "www/index.php 644" };

        // Removal reports the counter files first, with cnt.txt last among them, then velcnt and
        // then vel_cgi. The inner folder goes before the outer one.
        QTest::newRow("removed: counts kept, tag out, files and folders gone") << RemovalCase {
            .tree = cleanSite,
            .told
            = { u"カウンタをサーバーから削除しました。"_s,
                u"削除したもの：vel_cgi/velcnt/velcnt.php、vel_cgi/velcnt/cnt1x1.jpg、vel_cgi/velcnt/imglogo.jpg、"
                "vel_cgi/velcnt/cnt.txt、vel_cgi/velcnt、vel_cgi"_s,
                u"タグを外したページ：index.html"_s, u"今までのアクセス数（cnt.txt）を保存しました："_s },
        };
        // A foreign file keeps vel_cgi on the server, and the report names that file. velcnt is
        // still removed.
        QTest::newRow("something else in vel_cgi: that folder stays") << RemovalCase {
            .otherFileInCgi = true,
            .tree = cleanSite.mid(0, 4)
                + QByteArrayList { "www/index.php 644", "www/vel_cgi/", "www/vel_cgi/guestbook.cgi 644" },
            .told = { u"ほかのファイルがあるため残したフォルダ：vel_cgi（guestbook.cgi）"_s },
        };
        QTest::newRow("no page placed: only the counter") << RemovalCase {
            .tagPlaced = false,
            .tree = cleanSite,
            .told = { u"タグを外したページ：なし"_s },
        };
        // The counts are saved before anything else. If they cannot be downloaded, the removal
        // stops at SaveCounts with the tree and the page untouched.
        QTest::newRow("counts cannot be read: nothing removed") << RemovalCase {
            .faults = { { Fault::Action::Refuse, "RETR cnt.txt", 0, "550 Denied." } },
            .outcome = RemovalResult::Outcome::Failed,
            .step = Step::SaveCounts,
            .countsKept = false,
            .told = { u"サーバーの「cnt.txt」の控えを取れなかったため、削除を中止しました。何も削除していません。"_s,
                      u"550 Denied."_s },
        };
        // Cleaning the pages comes after saving the counts and before removing files. A write
        // failure there leaves every counter file in place while the counts copy still exists.
        QTest::newRow("a page cannot be written: counter files stay") << RemovalCase {
            .faults = { { Fault::Action::Refuse, "STOR .ht_index_html.tmp", 2, "552 Disk full." } },
            .outcome = RemovalResult::Outcome::Failed,
            .step = Step::CleanPages,
            .told
            = { u"「index.html」からタグを外せなかったため、削除を中止しました。カウンタのファイルは削除していません。"_s },
        };
        // A file refused partway leaves a partial tree, which the test does not compare. The
        // report lists the files already deleted before the refusal.
        QTest::newRow("a file refused: what is gone is said") << RemovalCase {
            .faults = { { Fault::Action::Refuse, "DELE imglogo.jpg", 0, "550 Denied." } },
            .outcome = RemovalResult::Outcome::Failed,
            .step = Step::RemoveFiles,
            .told = { u"「vel_cgi/velcnt/imglogo.jpg」を削除できませんでした。"_s,
                      u"削除したもの：vel_cgi/velcnt/velcnt.php、vel_cgi/velcnt/cnt1x1.jpg"_s },
        };
    }
    void removal()
    {
        QFETCH(RemovalCase, c);
        QTemporaryDir local;
        const PagePlacer::Site site = testSite(local);
        ScriptedFtpSession session(c.faults);
        seedSite(session);
        // This PHP page was never placed, so it stays and appears in the clean tree.
        session.addFile("www/index.php", "<?php ?>");
        if (c.otherFileInCgi) {
            session.addFile("www/vel_cgi/guestbook.cgi", "#!/bin/sh");
        }
        if (c.tagPlaced) {
            QCOMPARE(PagePlacer::place(session, site, "index.html").outcome, Outcome::Done);
        }
        const QByteArrayList treeBefore = session.tree();
        const QByteArray pageBefore = session.bytes("www/index.html");

        // The confirmation is built from the record's pages for this server and folder. A placed
        // page appears on its own CRLF-delimited line, indented by a full-width space.
        const QString question
            = PagePlacer::removalConfirmation(site, PlacedPages::load(site.recordPath).pages(kServer, u"/www"_s));
        QVERIFY(question.contains(u"「/www」に設置したカウンタを、サーバーから削除します。"_s));
        QCOMPARE(question.contains(u"\r\n　index.html\r\n"_s), c.tagPlaced);

        const RemovalResult result = PagePlacer::removeCounter(session, site);
        const PagePlacer::Report report = PagePlacer::reportFor(result);
        QVERIFY2(result.outcome == c.outcome, qPrintable(report.text));
        if (c.outcome != RemovalResult::Outcome::Removed) {
            QCOMPARE(result.step, c.step);
        }
        QCOMPARE(session.currentFolder(), QByteArray());
        QVERIFY(result.backAtStart);
        // Only rows ending in Removed give a tree. The RemoveFiles failure leaves a partial state,
        // so it is compared with neither the fixed list nor the earlier tree.
        if (!c.tree.isEmpty()) {
            QCOMPARE(session.tree(), c.tree);
            QCOMPARE(session.bytes("www/index.html"), kSjisPage); // the tag out, the rest as it was
        } else if (c.step != Step::RemoveFiles) {
            QCOMPARE(session.tree(), treeBefore);
            QCOMPARE(session.bytes("www/index.html"), pageBefore);
        }
        QCOMPARE(!result.countsBackup.isEmpty(), c.countsKept);
        if (c.countsKept) {
            QCOMPARE(TestFiles::readBytes(result.countsBackup), QByteArray("52801,13,1,2,3,4,5,6,7\n"));
            // The counts copy is named from site.now with a cnt_ prefix.
            QCOMPARE(QFileInfo(result.countsBackup).fileName(), u"cnt_20261213_120005.txt"_s);
        }
        // Pages whose tag is out leave the record; the others stay.
        const bool cleaned = c.outcome == RemovalResult::Outcome::Removed || c.step == Step::RemoveFiles;
        QCOMPARE(PlacedPages::load(site.recordPath).pages(kServer, u"/www"_s).isEmpty(), !c.tagPlaced || cleaned);
        for (const QString &part : c.told) {
            QVERIFY2(report.text.contains(part), qPrintable(u"missing 「%1」 in:\n%2"_s.arg(part, report.text)));
        }
    }

    // The record beside data.ini: read back as written, damaged lines left
    // out and kept, never a crash.
    void record_data()
    {
        // Each record line holds tab-separated fields: a leading "page1", the server with its
        // colon percent-escaped, the folder, the page path, the backup path (empty here), the
        // hadTag flag, and the placing time in UTC.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QByteArray>("unread"); // a line left out, kept in the file

        const QByteArray good = "page1\tftp.example.jp%3A21\t/www\tblog/a.html\t\t0\t2026-12-13T03:00:05Z\n";
        // A date that cannot be parsed makes the whole line unreadable, so no page is listed and
        // the line goes to the note.
        const QByteArray wrongDate = QByteArray(good).replace("2026-12-13T03:00:05Z", "yesterday");
        QTest::newRow("one page") << good << 1 << QByteArray();
        QTest::newRow("missing file") << QByteArray() << 0 << QByteArray();
        // The explicit length keeps the embedded NUL byte. The expected unread line is the first
        // ten bytes, up to the newline.
        QTest::newRow("binary junk") << QByteArray("\x00\xFF\x01garbage\n\t\t\t", 13) << 0
                                     << QByteArray("\x00\xFF\x01garbage", 10);
        // Only the damaged line is set aside, and both good lines around it are still read.
        QTest::newRow("a damaged line among good ones")
            << good + "page1\tonly\tthree\n" + QByteArray(good).replace("a.html", "b.html") << 2
            << QByteArray("page1\tonly\tthree");
        // Percent escapes in the page path decode to the raw server bytes, which a later check
        // confirms.
        QTest::newRow("a name in the server's own bytes")
            << QByteArray(good).replace("blog/a.html", "%83%7B.html") << 1 << QByteArray();
        // chopped(1) drops the trailing newline, since kept lines are compared after splitting on
        // '\n'.
        QTest::newRow("a wrong date") << wrongDate << 0 << wrongDate.chopped(1);
    }
    void record()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, pages);
        QFETCH(QByteArray, unread);
        QTemporaryDir local;
        const QString path = local.filePath(PlacedPages::fileName());
        // An empty row value means no file is written, so load() sees a missing file.
        if (!file.isEmpty()) {
            QVERIFY(TestFiles::writeBytes(path, file));
        }
        PlacedPages record = PlacedPages::load(path);
        QCOMPARE(record.pages(kServer, u"/www"_s).size(), pages);
        QCOMPARE(!record.note().isEmpty(), !unread.isEmpty());

        // Written whole, owner-only; what it did not understand stays.
        record.put({ u"[::1]:2121"_s, u"/"_s, "日記/a b.html", local.filePath(u"backup/x.html"_s), true,
                     QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC) });
        // save() returns an empty string on success and error text otherwise.
        QCOMPARE(record.save(path), QString());
        // 0x0077 covers every group and other bit of QFile::Permissions, so the saved file must be
        // readable and writable by its owner alone.
        QCOMPARE(int(QFile::permissions(path) & 0x0077), 0);
        const PlacedPages again = PlacedPages::load(path);
        // The pages read before survive the rewrite. Any unread line must be written back
        // unchanged.
        QCOMPARE(again.pages(kServer, u"/www"_s).size(), pages);
        const PlacedPage *added = again.find(u"[::1]:2121"_s, u"/"_s, "日記/a b.html");
        QVERIFY(added);
        QVERIFY(added->hadTag);
        // The UTC time must round-trip exactly to the second.
        QCOMPARE(added->placedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        QVERIFY(TestFiles::readBytes(path).split('\n').contains(unread) || unread.isEmpty());
        if (pages == 1 && file.contains("%83%7B")) {
            QCOMPARE(again.pages(kServer, u"/www"_s).first().pagePath, QByteArray("\x83\x7B.html"));
        }
    }

    // The same on the test FTP server: pages found, the tag placed byte for
    // byte into the files on disk, one undone, the counter removed.
    void realServer()
    {
        FtpTestServer server;
        QDir(server.home()).mkpath(u"www/diary"_s);
        QDir(server.home()).mkpath(u"www/vel_cgi/velcnt"_s);
        server.writeFile(u"www/index.html"_s, kSjisPage);
        server.writeFile(u"www/diary/index.html"_s, kEucPage);
        for (const QString &name : { u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }) {
            // These files' contents are never checked; removal must delete them regardless.
            server.writeFile(u"www/vel_cgi/velcnt/"_s + name, "x");
        }
        server.writeFile(u"www/vel_cgi/velcnt/cnt.txt"_s, "7,13,0,0,0,0,0,0,0\n");
        QVERIFY(server.start());
        // A failed connection leaves c.session null and explains why in c.result.message.
        Connected c = connectPlainFtp(server.host());
        QVERIFY2(c.session, qPrintable(c.result.message));
        QTemporaryDir local;
        const PagePlacer::Site site = testSite(local);

        // With the default limits, only the two pages are expected, top page first; the counter's
        // folder is not searched.
        const PageFinder::Result found = PageFinder::findPages(*c.session, u"/www"_s);
        QCOMPARE(found.outcome, PageFinder::Result::Outcome::Listed);
        QCOMPARE(found.pages.size(), 2);
        QCOMPARE(found.pages.at(0).path, QByteArray("index.html"));
        QCOMPARE(found.pages.at(1).path, QByteArray("diary/index.html"));

        for (const PageFinder::Page &page : found.pages) {
            const PageResult seen = PagePlacer::preview(*c.session, site, page.path);
            QCOMPARE(seen.outcome, Outcome::Done);
            // The previewed bytes are passed on, so place() writes only if the page still matches
            // what was previewed.
            const PageResult placed = PagePlacer::place(*c.session, site, page.path, seen.original);
            QVERIFY2(placed.outcome == Outcome::Done, qPrintable(PagePlacer::reportFor(placed).text));
        }
        QCOMPARE(server.readFile(u"www/index.html"_s), kSjisPlaced);
        QCOMPARE(server.readFile(u"www/diary/index.html"_s), kEucPlaced);

        // Only the diary page is undone. The top page keeps its tag until the removal takes it
        // out.
        QCOMPARE(PagePlacer::undo(*c.session, site, "diary/index.html").outcome, Outcome::Done);
        QCOMPARE(server.readFile(u"www/diary/index.html"_s), kEucPage);

        const RemovalResult removed = PagePlacer::removeCounter(*c.session, site);
        QVERIFY2(removed.outcome == RemovalResult::Outcome::Removed, qPrintable(PagePlacer::reportFor(removed).text));
        QCOMPARE(server.readFile(u"www/index.html"_s), kSjisPage);
        QVERIFY(!QFileInfo::exists(server.home(u"www/vel_cgi"_s)));
        QCOMPARE(TestFiles::readBytes(removed.countsBackup), QByteArray("7,13,0,0,0,0,0,0,0\n"));
        // QDir::Hidden is included so that a leftover temporary ".ht_" file would show up here.
        QCOMPARE(QDir(server.home(u"www"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList { u"diary"_s, u"index.html"_s }));
        QString directory;
        // After every action the real session must also be back at the root.
        QVERIFY(c.session->currentDirectory(directory).ok);
        QCOMPARE(directory, u"/"_s);
    }
};

// The test needs no GUI application object. The moc include is required because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(PagePlacerTest)
#include "PagePlacerTest.moc"
