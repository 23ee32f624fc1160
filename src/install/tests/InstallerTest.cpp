// The installer's rules against a scripted session: which files go up and
// how, what is sent in which order, what the server holds afterwards, and
// what the user is told, for a first installation, installations over an
// earlier one, refusals, dropped connections and a stopped run. The same
// rules on real servers: InstallEndToEndTest and StockFtpsTest.

#include "Installer.h"

#include "ScriptedFtpSession.h"
#include "TestFiles.h"
#include "TestRequests.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Fault = ScriptedFtpSession::Fault;

namespace {

// The counts an earlier installation left: total 7, day 13. A backup, whole or first line only,
// must equal these bytes.
const QByteArray kOldCounter = "7,13,0,0,0,0,0,0,0\n";
// A counter file some other program grew past what a backup takes whole.
const QByteArray kLargeCounter = kOldCounter + QByteArray("an old log line\n").repeated(2 * 1024 * 1024 / 16);
// The page an earlier installation left. Page::Old means velcnt.php still holds exactly these
// bytes.
const QByteArray kOldPage = "<?php echo 'working counter'; ?>\n";

// Chooses what seed() puts on the scripted server before the run.
enum class Before {
    Nothing, // only a page of the site
    Installed, // an earlier installation, its counter writable by all
    CounterLocked, // an earlier installation whose counter was left 644
    // An earlier re-installation cut between its two renames: no velcnt.php,
    // the old page under its side name, part of the new one as temporary.
    CutBetweenRenames,
    // What earlier versions left: a temporary file, and an old counter aside.
    OldLeftovers,
    // An earlier version's SFTP re-installation cut between its renames.
    OldCutBetweenRenames,
    LargeCounter, // an earlier installation whose cnt.txt has grown to 2 MB
};

// What the server holds as velcnt.php afterwards.
enum class Page { Absent, Old, New };

// One row of the table: the fields up to faults set up the session and the request, and the rest
// are checked by installs(). Its defaults expect a completed run that ends back at the start, with
// a new page and step EnterCgiFolder, which is also what completed rows report.
struct Case
{
    // The run.
    Before before = Before::Nothing;
    bool overwrite = false; // the tick for replacing the server's counts
    bool startListed = true; // false: the starting folder's listing had failed
    bool renameReplaces = true; // false: RNTO refuses an existing target, as IIS
    // Empty when the counts were typed. Row 668 then takes its day from the page's time zone.
    QString countDay {}; // the server's day of counts read back
    QString timeZone {}; // the page's
    bool consent = false; // the user agreed to back up a large cnt.txt's first line only
    // Handed to ScriptedFtpSession, which refuses, drops, cuts or cancels at the named command.
    QList<Fault> faults {};
    // What it must do.
    QByteArrayList sent {};
    QByteArrayList afterStop {}; // asked once stopped: never sent
    // Each entry is a path followed by its mode, and a folder ends in '/'; velcnt's files are
    // listed by name.
    QByteArrayList tree {};
    // cnt.txt's bytes afterwards, empty when there is none.
    QByteArray counter {};
    Page page = Page::New;
    QByteArray pageHolds {}; // a line the new page has
    InstallResult::Outcome outcome = InstallResult::Outcome::Completed;
    InstallStep step = InstallStep::EnterCgiFolder;
    // The file or folder the result names, empty for a run that completed cleanly.
    QString file {};
    // The files sent, in the order they were sent.
    QStringList uploaded {};
    bool counterChanged = false;
    // Also checked against the session's current folder being empty.
    bool backAtStart = true;
    QString title {};
    QString text {}; // "<backup>" stands for the backup file's path
};

// A first installation makes each folder, enters it and lists it. velcnt is listed once.
const QByteArrayList kIntoNewFolders { "MKD vel_cgi", "CWD vel_cgi", "LIST", "MKD velcnt", "CWD velcnt", "LIST" };
// No MKD here, because the starting listing shows vel_cgi. An existing velcnt is listed a second
// time with -a.
const QByteArrayList kIntoFolders { "CWD vel_cgi", "LIST", "CWD velcnt", "LIST", "LIST -a" };
// The counter folder's listing refused: nothing to tidy by.
const QByteArrayList kIntoUnlisted { "CWD vel_cgi", "LIST", "CWD velcnt", "LIST" };
// One step up out of velcnt and one out of vel_cgi, back to the start.
const QByteArrayList kBack { "CWD ..", "CWD .." };
// With nothing there before, page and images are stored straight under their names, with no
// rename.
const QByteArrayList kStoreNew { "STOR velcnt.php", "STOR cnt1x1.jpg", "STOR imglogo.jpg" };

// A file replaced: stored under a temporary name, then renamed over the old one.
QByteArrayList swapped(const QByteArray &name, const QByteArray &temporary)
{
    // Three commands: the upload under the temporary name, then the rename over the target.
    return { "STOR " + temporary, "RNFR " + temporary, "RNTO " + name };
}
// A rename refused although both files are there: asked, then the old file
// steps aside (an earlier side file removed first).
QByteArrayList aside(const QByteArray &name, const QByteArray &temporary, const QByteArray &side)
{
    // SIZE of both names shows both files exist. Then an earlier side file is deleted and the old
    // file is renamed to the side name.
    return { "SIZE " + name, "SIZE " + temporary, "DELE " + side, "RNFR " + name, "RNTO " + side };
}
// Once learnt that rename keeps its target.
QByteArrayList stepAside(const QByteArray &name, const QByteArray &temporary, const QByteArray &side)
{
    // Seven commands: upload, clear the side name, move the old file aside, rename the new file
    // in, then delete the old file from the side name.
    return { "STOR " + temporary, "DELE " + side, "RNFR " + name, "RNTO " + side,
             "RNFR " + temporary, "RNTO " + name, "DELE " + side };
}
// Page, bar, then logo. cnt.txt is not part of this; it is swapped only when the tick is on.
const QByteArrayList kSwapPageAndImages = swapped("velcnt.php", ".ht_velcnt_php.tmp")
    + swapped("cnt1x1.jpg", ".ht_cnt1x1_jpg.tmp") + swapped("imglogo.jpg", ".ht_imglogo_jpg.tmp");

// Sorted by path. Only the counter's mode differs between rows: 666 once SITE CHMOD succeeds, 644
// where it is refused or never sent.
QByteArrayList installedTree(const QByteArray &counterMode)
{
    return { "index.html 644",
             "vel_cgi/",
             "vel_cgi/velcnt/",
             "vel_cgi/velcnt/cnt.txt " + counterMode,
             "vel_cgi/velcnt/cnt1x1.jpg 644",
             "vel_cgi/velcnt/imglogo.jpg 644",
             "vel_cgi/velcnt/velcnt.php 644" };
}
// The tree when velcnt holds no file.
const QByteArrayList kFolders { "index.html 644", "vel_cgi/", "vel_cgi/velcnt/" };

// In upload order, counter first; mid(1) is the list for runs that leave cnt.txt alone.
const QStringList kAllFiles { u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s };
// Title for both Completed and CompletedWithWarning.
const QString kDone = u"設置完了"_s;
// Title for Failed and NeedsConsent.
const QString kStopped = u"設置できません"_s;
const QString kCancelled = u"中止しました"_s;
// The body of every completed report. Warnings and notes are appended after it.
const QString kCompleted
    = u"必要ファイルのアップロードが完了しました。\r\nCGI呼び出し用のタグを、呼び出し元のhtmlファイルに設置し\r\n動作確認を行ってください。"_s;
// Appended only in runs that did not complete and left counterChanged false; row 858 and row 1058
// changed the counter and lack it.
const QString kUnchanged = u"\r\n\r\nサーバーのカウンタの数値は変更していません。"_s;
// <backup> is replaced in installs() by the backup's native path.
const QString kBackup = u"\r\n\r\nサーバーにあった「cnt.txt」の控えを保存しました：\r\n<backup>"_s;
const QString kDropped = u"\r\nThe connection was lost."_s;
const QString kNotBack = u"\r\n\r\n元のフォルダに戻れませんでした。表示中のフォルダを確かめてください。"_s;
// Told when a page left under its side name by a cut run is put back before the swap.
const QString kRestoredPage
    = u"\r\n\r\n前回の設置が途中で切れていたため、サーバーの「velcnt.php」を前のファイルに戻しました。"_s;

// The server's reply line is included. Row 779 shows that a 1xx reply is left out, leaving only
// the refusal line.
QString refused(const QString &reply)
{
    return u"\r\nThe server refused.\r\nサーバーの応答："_s + reply;
}
QString notSaved(const QString &file)
{
    return u"「%1」をサーバーに保存できませんでした。"_s.arg(file);
}
// The sent and not-sent file names are joined with the Japanese list comma, and "なし" stands in
// when nothing was sent.
QString cancelled(const QString &sent, const QString &notSent)
{
    return u"設置を中止しました。設置は完了していません。\r\n送信したファイル：%1\r\n送信していないファイル：%2"_s.arg(
        sent, notSent);
}

// index.html is always there, so every tree starts with it.
void seed(ScriptedFtpSession &session, Before before)
{
    session.addFile("index.html", "<html></html>\n");
    // With Before::Nothing, neither vel_cgi nor velcnt exists, so the run makes both.
    if (before == Before::Nothing) {
        return;
    }
    // Only CounterLocked leaves the counter at 644. Every other earlier installation has it at
    // 666.
    session.addFile("vel_cgi/velcnt/cnt.txt", before == Before::LargeCounter ? kLargeCounter : kOldCounter,
                    before == Before::CounterLocked ? 0644 : 0666);
    switch (before) {
    // velcnt.php is absent, the old page sits under the side name and a partial new page under the
    // temporary name.
    case Before::CutBetweenRenames:
        session.addFile("vel_cgi/velcnt/.ht_velcnt_php.old", kOldPage);
        session.addFile("vel_cgi/velcnt/.ht_velcnt_php.tmp", "<?php echo 'new co");
        break;
    // Only the earlier version's side name holds the page; velcnt.php is absent.
    case Before::OldCutBetweenRenames:
        session.addFile("vel_cgi/velcnt/_upload_velcnt_php.tmp_old", kOldPage);
        break;
    // Falls through, so these leftovers sit beside a working velcnt.php.
    case Before::OldLeftovers:
        session.addFile("vel_cgi/velcnt/_upload_velcnt_php.tmp", "<?php echo 'new co");
        session.addFile("vel_cgi/velcnt/_upload_cnt_txt.tmp_old", "6,13,0,0,0,0,0,0,0\n");
        [[fallthrough]];
    // Installed, CounterLocked and LargeCounter get the old page under its own name.
    default:
        session.addFile("vel_cgi/velcnt/velcnt.php", kOldPage);
    }
    // Every earlier installation has both images.
    session.addFile("vel_cgi/velcnt/cnt1x1.jpg", "old bar");
    session.addFile("vel_cgi/velcnt/imglogo.jpg", "old logo");
}

} // namespace

// Lets Case serve as a QTest column type.
Q_DECLARE_METATYPE(Case)

class InstallerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installs_data()
    {
        using Outcome = InstallResult::Outcome;
        QTest::addColumn<Case>("c");

        // In the rows that use it, vel_cgi's LIST goes through and velcnt's, the second LIST, is
        // refused with 425.
        const Fault velcntUnlisted { Fault::Action::Refuse, "LIST", 2, "425 No data connection." };

        // Tick off on a first installation: an empty counter ("\n") is still created and made 666,
        // so counterChanged is true.
        QTest::newRow("first install: straight under each name, empty counter made writable") << Case {
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" } + kStoreNew + kBack,
            .tree = installedTree("666"),
            .counter = "\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted,
        };
        // With the tick on, the same commands send the test request's counts instead of an empty
        // line.
        QTest::newRow("first install, tick on: the counter seeded with the counts") << Case {
            .overwrite = true,
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" } + kStoreNew + kBack,
            .tree = installedTree("666"),
            .counter = "1000,13,5,4,3,2,1,0,0\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted,
        };
        // cnt.txt gets no command at all. The page and images are swapped in by rename, and
        // uploaded leaves out cnt.txt.
        QTest::newRow("reinstall, tick off: counter untouched, the rest swapped in") << Case {
            .before = Before::Installed,
            .sent = kIntoFolders + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // The installer cannot tell whether vel_cgi exists, so it sends MKD. That MKD is refused,
        // and the run carries on with CWD.
        QTest::newRow("reinstall, start unlisted: a refused MKD of vel_cgi does not matter") << Case {
            .before = Before::Installed,
            .startListed = false,
            .sent = QByteArrayList { "MKD vel_cgi" } + kIntoFolders + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // The listing shows 644, so SITE CHMOD is sent even with the tick off, before any swap.
        QTest::newRow("reinstall, tick off, counter left 644: made writable again") << Case {
            .before = Before::CounterLocked,
            .sent = kIntoFolders + QByteArrayList { "SITE CHMOD 666 cnt.txt" } + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // RETR comes first, so the backup exists before anything is replaced. The counter then
        // goes through the same swap and is made 666.
        QTest::newRow("reinstall, tick on: counter backed up, swapped in and made writable") << Case {
            .before = Before::Installed,
            .overwrite = true,
            .sent = kIntoFolders + QByteArrayList { "RETR cnt.txt" } + swapped("cnt.txt", ".ht_cnt_txt.tmp")
                + QByteArrayList { "SITE CHMOD 666 cnt.txt" } + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = "1000,13,5,4,3,2,1,0,0\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted + kBackup,
        };
        // The day read back, "05", is written as it is, zero included, although a zone is set.
        QTest::newRow("tick on, counts read back: the server's day as it was read") << Case {
            .overwrite = true,
            .countDay = u"05"_s,
            .timeZone = u"Pacific/Kiritimati"_s,
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" } + kStoreNew + kBack,
            .tree = installedTree("666"),
            .counter = "1000,05,5,4,3,2,1,0,0\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted,
        };
        // Without a day read back, the day written is 14, where row 606 wrote 13. The page also
        // carries the zone line.
        QTest::newRow("tick on, typed, days in Kiritimati: its date, already the 14th") << Case {
            .overwrite = true,
            .timeZone = u"Pacific/Kiritimati"_s,
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" } + kStoreNew + kBack,
            .tree = installedTree("666"),
            .counter = "1000,14,5,4,3,2,1,0,0\n",
            .pageHolds = "@date_default_timezone_set('Pacific/Kiritimati');\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted,
        };
        // Without consent, the RETR of a cnt.txt over 1MB stops the run before anything is sent.
        // consentText is then checked in installs().
        QTest::newRow("tick on, cnt.txt of 2 MB: the user is asked first, nothing is changed") << Case {
            .before = Before::LargeCounter,
            .overwrite = true,
            .sent = kIntoFolders + QByteArrayList { "RETR cnt.txt" } + kBack,
            .tree = installedTree("666"),
            .counter = kLargeCounter,
            .page = Page::Old,
            .outcome = Outcome::NeedsConsent,
            .step = InstallStep::BackUpCounterFile,
            .file = u"cnt.txt"_s,
            .title = kStopped,
            .text = u"サーバーの「cnt.txt」は1MBを超える大きさのため、控えを取れませんでした。\r\n"
                    u"カウンタの数値を守るため、設置を中止しました。"_s
                + kUnchanged,
        };
        // The same commands as row 644. kLargeCounter begins with kOldCounter, so the first-line
        // backup equals kOldCounter.
        QTest::newRow("tick on, cnt.txt of 2 MB, agreed: its first line backed up, then replaced") << Case {
            .before = Before::LargeCounter,
            .overwrite = true,
            .consent = true,
            .sent = kIntoFolders + QByteArrayList { "RETR cnt.txt" } + swapped("cnt.txt", ".ht_cnt_txt.tmp")
                + QByteArrayList { "SITE CHMOD 666 cnt.txt" } + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = "1000,13,5,4,3,2,1,0,0\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted
                + u"\r\n\r\nサーバーにあった「cnt.txt」は1MBを超えていたため、1行目（カウンタの数値）だけを控えに保存"
                  u"しました。2行目から後は保存していません：\r\n<backup>"_s,
        };
        // Consent changes nothing for a small file. backupFirstLineOnly stays false.
        QTest::newRow("agreed, but cnt.txt is small: backed up whole as ever") << Case {
            .before = Before::Installed,
            .overwrite = true,
            .consent = true,
            .sent = kIntoFolders + QByteArrayList { "RETR cnt.txt" } + swapped("cnt.txt", ".ht_cnt_txt.tmp")
                + QByteArrayList { "SITE CHMOD 666 cnt.txt" } + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = "1000,13,5,4,3,2,1,0,0\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = kCompleted + kBackup,
        };
        // SIZE stands in for the failed listing to show that cnt.txt exists. No mode can be seen,
        // so no chmod is sent, and the files are still swapped in by rename.
        QTest::newRow("velcnt unlisted: SIZE finds the counter, every file swapped in") << Case {
            .before = Before::CounterLocked,
            .faults = { velcntUnlisted },
            .sent = kIntoUnlisted + QByteArrayList { "SIZE cnt.txt" } + kSwapPageAndImages + kBack,
            // Without a listing nothing shows the counter's permissions: it is left as it is.
            .tree = installedTree("644"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // The first CWD .. drops, so the log ends there. The run still counts as Completed, but
        // backAtStart is false.
        QTest::newRow("way back dropped: completed, not at the start") << Case {
            .faults = { { Fault::Action::Drop, "CWD ..", 1, {} } },
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" } + kStoreNew
                + QByteArrayList { "CWD .." },
            .tree = installedTree("666"),
            .counter = "\n",
            .uploaded = kAllFiles,
            .counterChanged = true,
            .backAtStart = false,
            .title = kDone,
            .text = kCompleted + u"\r\n\r\n元のフォルダに戻れませんでした。表示中のフォルダを確かめてください。"_s,
        };

        // The refusal comes after every upload, so the outcome is CompletedWithWarning at
        // AllowCounterWrites and the counter stays 644.
        QTest::newRow("chmod refused: every file up, completed with a warning") << Case {
            .faults = { { Fault::Action::Refuse, "SITE CHMOD 666 cnt.txt", 0, "550 Not permitted." } },
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" } + kStoreNew + kBack,
            .tree = installedTree("644"),
            .counter = "\n",
            .outcome = Outcome::CompletedWithWarning,
            .step = InstallStep::AllowCounterWrites,
            .file = u"cnt.txt"_s,
            .uploaded = kAllFiles,
            .counterChanged = true,
            .title = kDone,
            .text = u"必要ファイルのアップロードが完了しました。\r\n"
                    u"ただし、サーバーが「cnt.txt」を書き込み可能（666）にする指示を断りました。"
                    u"PHPがサイトの持ち主の権限で動くサーバーでは、このままで数えられます。\r\n"
                    u"動作確認で数えられないときは、FTPソフトやサーバーの管理画面で"
                    u"「vel_cgi/velcnt/cnt.txt」の属性（パーミッション）を666に変更してください。"_s
                + refused(u"550 Not permitted."_s),
        };

        // DELE of the temporary name is sent even though STOR was refused, so nothing partial is
        // left. velcnt.php keeps kOldPage.
        QTest::newRow("page upload refused: old page kept, temporary removed") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Refuse, "STOR .ht_velcnt_php.tmp", 0, "552 Disk full." } },
            .sent = kIntoFolders + QByteArrayList { "STOR .ht_velcnt_php.tmp", "DELE .ht_velcnt_php.tmp" } + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + refused(u"552 Disk full."_s) + kUnchanged,
        };
        // The 150 reply comes before the failure, so it is kept out of the report and only the
        // refusal line is told.
        QTest::newRow("page upload fails after its 150: no 1xx line shown as the server's reply") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Refuse, "STOR .ht_velcnt_php.tmp", 0, "150 Ok to send data." } },
            .sent = kIntoFolders + QByteArrayList { "STOR .ht_velcnt_php.tmp", "DELE .ht_velcnt_php.tmp" } + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + u"\r\nThe server refused."_s + kUnchanged,
        };
        // The DELE of the part that arrived still shows in the log after the drop, and the report
        // says the connection was lost.
        QTest::newRow("page upload dropped: its part removed, old page kept") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Drop, "STOR .ht_velcnt_php.tmp", 1, {} } },
            .sent = kIntoFolders + QByteArrayList { "STOR .ht_velcnt_php.tmp", "DELE .ht_velcnt_php.tmp" } + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + kDropped + kUnchanged,
        };
        // After the probe and the aside move, the RNFR of the temporary name is refused again. The
        // old page is renamed back from the side name, and the temporary file is deleted.
        QTest::newRow("page rename refused, both files there: the old one steps aside and comes back") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Refuse, "RNFR .ht_velcnt_php.tmp", 0, "550 Not allowed." } },
            .sent = kIntoFolders + QByteArrayList { "STOR .ht_velcnt_php.tmp", "RNFR .ht_velcnt_php.tmp" }
                + aside("velcnt.php", ".ht_velcnt_php.tmp", ".ht_velcnt_php.old")
                + QByteArrayList { "RNFR .ht_velcnt_php.tmp", "RNFR .ht_velcnt_php.old", "RNTO velcnt.php",
                                   "DELE .ht_velcnt_php.tmp" }
                + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + refused(u"550 Not allowed."_s) + kUnchanged
                + u"\r\n\r\n「velcnt.php」は前のファイルに戻しました。カウンタは前のまま表示されます。"_s,
        };
        // A server that stores no name beginning with a dot (Pure-FTPd's
        // ProhibitDotFilesWrite): visible temporary names that end as the
        // file does, learnt once; a folder that stores nothing refuses those
        // too, and that refusal is told.
        QTest::newRow("dot names refused: visible temporary names from then on") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Refuse, "STOR .ht_velcnt_php.tmp", 0,
                          "553 Prohibited file name: .ht_velcnt_php.tmp" } },
            .sent = kIntoFolders + QByteArrayList { "STOR .ht_velcnt_php.tmp", "DELE .ht_velcnt_php.tmp" }
                + swapped("velcnt.php", "_upload_velcnt_php.tmp.php")
                + swapped("cnt1x1.jpg", "_upload_cnt1x1_jpg.tmp.jpg")
                + swapped("imglogo.jpg", "_upload_imglogo_jpg.tmp.jpg") + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // Both names are tried and both parts deleted. The report quotes the second refusal, not
        // the first.
        QTest::newRow("every name refused: the old page kept, the second refusal told") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Refuse, "STOR .ht_velcnt_php.tmp", 0, "553 Could not create file." },
                        { Fault::Action::Refuse, "STOR _upload_velcnt_php.tmp.php", 0, "553 Not here either." } },
            .sent = kIntoFolders
                + QByteArrayList { "STOR .ht_velcnt_php.tmp", "DELE .ht_velcnt_php.tmp",
                                   "STOR _upload_velcnt_php.tmp.php", "DELE _upload_velcnt_php.tmp.php" }
                + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + refused(u"553 Not here either."_s) + kUnchanged,
        };
        // On a first installation the page went up under its own name, so DELE velcnt.php removes
        // whatever arrived. cnt.txt stays, already sent and made 666.
        QTest::newRow("first install, page refused: whatever was made of it removed") << Case {
            .faults = { { Fault::Action::Refuse, "STOR velcnt.php", 0, "552 Disk full." } },
            .sent = kIntoNewFolders
                + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt", "STOR velcnt.php", "DELE velcnt.php" }
                + kBack,
            .tree = kFolders + QByteArrayList { "vel_cgi/velcnt/cnt.txt 666" },
            .counter = "\n",
            .page = Page::Absent,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .uploaded = { u"cnt.txt"_s },
            .counterChanged = true,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + refused(u"552 Disk full."_s),
        };
        // The tree keeps only the folders, and counterChanged stays false, so kUnchanged is told.
        QTest::newRow("first install, counter upload dropped: the part that came is removed") << Case {
            .overwrite = true,
            .faults = { { Fault::Action::Drop, "STOR cnt.txt", 1, {} } },
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "DELE cnt.txt" } + kBack,
            // Sent under its own name, as nothing was there: a cut counter
            // file left behind would be taken for the counts by the next run.
            .tree = kFolders,
            .counter = {},
            .page = Page::Absent,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadCounterFile,
            .file = u"cnt.txt"_s,
            .title = kStopped,
            .text = notSaved(u"cnt.txt"_s) + kDropped + kUnchanged,
        };
        // The counter version of row 805: the old counts come back from the side name, and the
        // backup taken by RETR is still reported.
        QTest::newRow("counter rename refused: old counts kept, backup told") << Case {
            .before = Before::Installed,
            .overwrite = true,
            .faults = { { Fault::Action::Refuse, "RNFR .ht_cnt_txt.tmp", 0, "550 Not allowed." } },
            .sent = kIntoFolders + QByteArrayList { "RETR cnt.txt", "STOR .ht_cnt_txt.tmp", "RNFR .ht_cnt_txt.tmp" }
                + aside("cnt.txt", ".ht_cnt_txt.tmp", ".ht_cnt_txt.old")
                + QByteArrayList { "RNFR .ht_cnt_txt.tmp", "RNFR .ht_cnt_txt.old", "RNTO cnt.txt",
                                   "DELE .ht_cnt_txt.tmp" }
                + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadCounterFile,
            .file = u"cnt.txt"_s,
            .title = kStopped,
            .text = notSaved(u"cnt.txt"_s) + refused(u"550 Not allowed."_s) + kUnchanged
                + u"\r\n\r\n「cnt.txt」は前のファイルに戻しました。"_s + kBackup,
        };
        // RETR is refused, so there is no backup, and nothing is stored or renamed.
        QTest::newRow("counter unreadable for its backup: nothing sent") << Case {
            .before = Before::Installed,
            .overwrite = true,
            .faults = { { Fault::Action::Refuse, "RETR cnt.txt", 0, "450 Busy." } },
            .sent = kIntoFolders + QByteArrayList { "RETR cnt.txt" } + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Failed,
            .step = InstallStep::BackUpCounterFile,
            .file = u"cnt.txt"_s,
            .title = kStopped,
            .text
            = u"サーバーの「cnt.txt」の控えを取れませんでした。\r\nカウンタの数値を守るため、設置を中止しました。"_s
                + refused(u"450 Busy."_s) + kUnchanged,
        };
        // On a first installation SIZE finds no cnt.txt, so whether one exists stays unknown. The
        // report carries the 425 of the listing.
        QTest::newRow("velcnt unlisted and SIZE refused: nothing sent") << Case {
            .faults = { velcntUnlisted },
            .sent = kIntoNewFolders + QByteArrayList { "SIZE cnt.txt" } + kBack,
            .tree = kFolders,
            .page = Page::Absent,
            .outcome = Outcome::Failed,
            .step = InstallStep::CheckCounterFile,
            .file = u"cnt.txt"_s,
            .title = kStopped,
            .text = u"フォルダ「velcnt」の一覧を読めず、「cnt.txt」がサーバーにあるか確かめられませんでした。\r\n"
                    u"カウンタの数値を守るため、設置を中止しました。"_s
                + refused(u"425 No data connection."_s) + kUnchanged,
        };
        // CWD velcnt is still tried after the refused MKD. velcnt was never entered, so a single
        // CWD .. returns.
        QTest::newRow("velcnt cannot be created: the MKD refusal told") << Case {
            .faults = { { Fault::Action::Refuse, "MKD velcnt", 0, "550 Permission denied." } },
            .sent = { "MKD vel_cgi", "CWD vel_cgi", "LIST", "MKD velcnt", "CWD velcnt", "CWD .." },
            .tree = { "index.html 644", "vel_cgi/" },
            .page = Page::Absent,
            .outcome = Outcome::Failed,
            .step = InstallStep::EnterCounterFolder,
            .file = u"velcnt"_s,
            .title = kStopped,
            .text = u"フォルダ「velcnt」を作成できないか、移動できませんでした。"_s
                + refused(u"550 Permission denied."_s) + kUnchanged,
        };

        // Servers whose rename keeps an existing target (IIS): the old file
        // steps aside and is deleted once the new one holds the name; learnt
        // once, the later files step aside at once.
        QTest::newRow("rename keeps its target: each old file steps aside, then goes") << Case {
            .before = Before::Installed,
            .renameReplaces = false,
            .sent = kIntoFolders
                + QByteArrayList { "STOR .ht_velcnt_php.tmp", "RNFR .ht_velcnt_php.tmp", "RNTO velcnt.php" }
                + aside("velcnt.php", ".ht_velcnt_php.tmp", ".ht_velcnt_php.old")
                + QByteArrayList { "RNFR .ht_velcnt_php.tmp", "RNTO velcnt.php", "DELE .ht_velcnt_php.old" }
                + stepAside("cnt1x1.jpg", ".ht_cnt1x1_jpg.tmp", ".ht_cnt1x1_jpg.old")
                + stepAside("imglogo.jpg", ".ht_imglogo_jpg.tmp", ".ht_imglogo_jpg.old") + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // The run is cut at the second RNTO velcnt.php, so the log stops there. The tree holds the
        // side and temporary files but no velcnt.php, and the report says how to recover.
        QTest::newRow("rename keeps its target, cut between the renames: the report says the page is gone") << Case {
            .before = Before::Installed,
            .renameReplaces = false,
            .faults = { { Fault::Action::Cut, "RNTO velcnt.php", 2, {} } },
            .sent = kIntoFolders
                + QByteArrayList { "STOR .ht_velcnt_php.tmp", "RNFR .ht_velcnt_php.tmp", "RNTO velcnt.php" }
                + aside("velcnt.php", ".ht_velcnt_php.tmp", ".ht_velcnt_php.old")
                + QByteArrayList { "RNFR .ht_velcnt_php.tmp", "RNTO velcnt.php" },
            .tree = { "index.html 644", "vel_cgi/", "vel_cgi/velcnt/", "vel_cgi/velcnt/.ht_velcnt_php.old 644",
                      "vel_cgi/velcnt/.ht_velcnt_php.tmp 644", "vel_cgi/velcnt/cnt.txt 666",
                      "vel_cgi/velcnt/cnt1x1.jpg 644", "vel_cgi/velcnt/imglogo.jpg 644" },
            .counter = kOldCounter,
            .page = Page::Absent,
            .outcome = Outcome::Failed,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .backAtStart = false,
            .title = kStopped,
            .text = notSaved(u"velcnt.php"_s) + kDropped + kUnchanged
                + u"\r\n\r\n「velcnt.php」は今サーバーにありません。前のファイルは「.ht_velcnt_php."
                  u"old」として残っています。"
                  u"このままではカウンタが表示されません。もう一度設置すると元に戻ります。"_s
                + kNotBack,
        };
        // The swap in progress is finished, and the next file's temporary name is deleted. Its
        // STOR and the way back are only asked after the stop, so the step already names
        // cnt1x1.jpg.
        QTest::newRow("cancelled between the renames: the swap ends, the page is the new one") << Case {
            .before = Before::Installed,
            .renameReplaces = false,
            .faults = { { Fault::Action::Cancel, "RNTO .ht_velcnt_php.old", 1, {} } },
            .sent = kIntoFolders
                + QByteArrayList { "STOR .ht_velcnt_php.tmp", "RNFR .ht_velcnt_php.tmp", "RNTO velcnt.php" }
                + aside("velcnt.php", ".ht_velcnt_php.tmp", ".ht_velcnt_php.old")
                // The next file is not sent; removing what might have come of it still is.
                + QByteArrayList { "RNFR .ht_velcnt_php.tmp", "RNTO velcnt.php", "DELE .ht_velcnt_php.old",
                                   "DELE .ht_cnt1x1_jpg.tmp" },
            .afterStop = QByteArrayList { "STOR .ht_cnt1x1_jpg.tmp" } + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .outcome = Outcome::Cancelled,
            .step = InstallStep::UploadBarImage,
            .file = u"cnt1x1.jpg"_s,
            .uploaded = { u"velcnt.php"_s },
            .title = kCancelled,
            .text = cancelled(u"velcnt.php"_s, u"cnt1x1.jpg、imglogo.jpg"_s) + kUnchanged,
        };
        // The side copy is renamed back to velcnt.php and the partial temporary file is deleted,
        // all before the normal swaps.
        QTest::newRow("after a run cut between the renames: the page back, the leftovers gone") << Case {
            .before = Before::CutBetweenRenames,
            .sent = kIntoFolders
                + QByteArrayList { "RNFR .ht_velcnt_php.old", "RNTO velcnt.php", "DELE .ht_velcnt_php.tmp" }
                + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted + kRestoredPage,
        };
        // The earlier version's side name is renamed back to velcnt.php first.
        QTest::newRow("an earlier version's leftovers: removed, its side copy of the page put back") << Case {
            .before = Before::OldCutBetweenRenames,
            .sent = kIntoFolders + QByteArrayList { "RNFR _upload_velcnt_php.tmp_old", "RNTO velcnt.php" }
                + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted + kRestoredPage,
        };
        // Both leftover names are deleted, and velcnt.php was already in place.
        QTest::newRow("an earlier version's temporary and side files: removed") << Case {
            .before = Before::OldLeftovers,
            .sent = kIntoFolders + QByteArrayList { "DELE _upload_velcnt_php.tmp", "DELE _upload_cnt_txt.tmp_old" }
                + kSwapPageAndImages + kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .uploaded = kAllFiles.mid(1),
            .title = kDone,
            .text = kCompleted,
        };
        // Even the way back is never sent, so the session ends inside velcnt and backAtStart is
        // false.
        QTest::newRow("cancelled in the page upload: its part removed, nothing else sent") << Case {
            .before = Before::Installed,
            .faults = { { Fault::Action::Cancel, "STOR .ht_velcnt_php.tmp", 1, {} } },
            // The part that came is removed all the same.
            .sent = kIntoFolders + QByteArrayList { "STOR .ht_velcnt_php.tmp", "DELE .ht_velcnt_php.tmp" },
            .afterStop = kBack,
            .tree = installedTree("666"),
            .counter = kOldCounter,
            .page = Page::Old,
            .outcome = Outcome::Cancelled,
            .step = InstallStep::UploadPage,
            .file = u"velcnt.php"_s,
            .title = kCancelled,
            .text = cancelled(u"なし"_s, u"velcnt.php、cnt1x1.jpg、imglogo.jpg"_s) + kUnchanged,
        };
        // The counter was already created, so it stays 644 and counterChanged is true, which is
        // why kUnchanged is absent.
        QTest::newRow("cancelled in the new counter's chmod: nothing sent after") << Case {
            .faults = { { Fault::Action::Cancel, "SITE CHMOD 666 cnt.txt", 1, {} } },
            .sent = kIntoNewFolders + QByteArrayList { "STOR cnt.txt", "SITE CHMOD 666 cnt.txt" },
            .afterStop = kBack,
            .tree = kFolders + QByteArrayList { "vel_cgi/velcnt/cnt.txt 644" },
            .counter = "\n",
            .page = Page::Absent,
            .outcome = Outcome::Cancelled,
            .step = InstallStep::AllowCounterWrites,
            .file = u"cnt.txt"_s,
            .uploaded = { u"cnt.txt"_s },
            .counterChanged = true,
            .title = kCancelled,
            .text = cancelled(u"cnt.txt"_s, u"velcnt.php、cnt1x1.jpg、imglogo.jpg"_s),
        };
    }

    void installs()
    {
        QFETCH(const Case, c);
        // The faults are set when the session is built, before any command is sent.
        ScriptedFtpSession session(c.faults);
        session.renameReplaces = c.renameReplaces;
        seed(session, c.before);
        QTemporaryDir local;
        InstallRequest request = testInstallRequest(local);
        request.overwriteCounter = c.overwrite;
        request.countDay = c.countDay;
        request.timeZone = c.timeZone;
        request.firstLineBackupAgreed = c.consent;
        // With startListed false, startRows stay empty, and the run cannot see that vel_cgi
        // exists.
        if (c.startListed) {
            request.startRows = RemoteListing::rowsFor(session.entriesOf({}));
        }
        InstallObserver observer;

        // Only installCounter is timed. The sum over all rows is printed by cleanupTestCase.
        QElapsedTimer timer;
        timer.start();
        const InstallResult result = Installer::installCounter(session, request, observer);
        m_runNanoseconds += timer.nsecsElapsed();

        // When VEL_DUMP_LOG is set, the log, tree and report are printed, for writing a row's
        // expectations.
        if (qEnvironmentVariableIsSet("VEL_DUMP_LOG")) {
            qInfo() << session.log() << session.tree() << Installer::reportFor(result).text;
        }
        QCOMPARE(session.log(), c.sent);
        // Commands asked for after the stop must never reach the server.
        QCOMPARE(session.afterStop(), c.afterStop);
        QCOMPARE(session.tree(), c.tree);
        // The result is empty when cnt.txt is absent, as in row 874.
        QCOMPARE(session.bytes("vel_cgi/velcnt/cnt.txt"), c.counter);
        const QByteArray page = session.bytes("vel_cgi/velcnt/velcnt.php");
        switch (c.page) {
        case Page::Absent:
            QVERIFY(page.isEmpty());
            break;
        case Page::Old:
            QCOMPARE(page, kOldPage);
            break;
        case Page::New:
            // The new page is not the old page and has no CR line ends. It contains pageHolds,
            // which the default empty bytes always satisfy. It sets a time zone exactly when the
            // request names one.
            QVERIFY(page.startsWith("<") && page != kOldPage);
            QVERIFY(!page.contains('\r')); // sent as text
            QVERIFY(page.contains(c.pageHolds));
            QCOMPARE(page.contains("date_default_timezone_set"), !c.timeZone.isEmpty());
            break;
        }
        QCOMPARE(result.outcome, c.outcome);
        QCOMPARE(result.step, c.step);
        QCOMPARE(result.file, c.file);
        QCOMPARE(result.uploaded, c.uploaded);
        QCOMPARE(result.counterFileChanged, c.counterChanged);
        QCOMPARE(result.backAtStart, c.backAtStart);
        // An empty current folder means the session stands where it began.
        QCOMPARE(session.currentFolder().isEmpty(), c.backAtStart);
        if (!result.backupPath.isEmpty()) {
            // Whole or first-line-only, the backup must equal kOldCounter.
            QCOMPARE(TestFiles::readBytes(result.backupPath), kOldCounter);
        }
        // The working directory must be empty after each run, whatever the outcome.
        QVERIFY(QDir(request.workDir).isEmpty()); // no working file left behind

        const Installer::Report report = Installer::reportFor(result);
        QCOMPARE(report.title, c.title);
        // The placeholder is replaced with the backup path in native separators, the form the
        // report uses.
        QCOMPARE(report.text, QString(c.text).replace(u"<backup>"_s, QDir::toNativeSeparators(result.backupPath)));
        // The warning flag is set for every outcome but Completed, so CompletedWithWarning sets it
        // too.
        QCOMPARE(report.warning, c.outcome != InstallResult::Outcome::Completed);
        // True only for a large counter with consent given, and false for a small one even with
        // consent.
        QCOMPARE(result.backupFirstLineOnly, c.consent && c.before == Before::LargeCounter);
        if (c.outcome == InstallResult::Outcome::NeedsConsent) {
            // The question shows the line the counter reads, and asks.
            const Installer::Report question = Installer::consentText(result);
            // The question quotes kLargeCounter's first line, the one the counter reads.
            QCOMPARE(question.text,
                     u"サーバーの「cnt.txt」は1MBを超える大きさのため、そのままでは控えを取れません。\r\n"
                     u"カウンタが読むのは1行目だけです。控えには1行目だけを保存し、2行目から後は保存しません。\r\n\r\n"
                     u"1行目：7,13,0,0,0,0,0,0,0\r\n\r\n"
                     u"1行目だけを控えに残して、サーバーの「cnt.txt」を入力した数値に置き換えますか？"_s);
            QCOMPARE(question.title, u"確認メッセージ"_s);
        }
    }

    // Runs once after every row of every slot.
    void cleanupTestCase() { qInfo("the installations of the table took %.1f ms", double(m_runNanoseconds) / 1e6); }

private:
    // Accumulated across the rows by installs().
    qint64 m_runNanoseconds = 0;
};

QTEST_GUILESS_MAIN(InstallerTest)
#include "InstallerTest.moc"
