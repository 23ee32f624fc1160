/*
 * Installs the counter into the session's current folder: it enters or creates vel_cgi and then
 * velcnt, and works out whether cnt.txt already exists. Next it writes a local seed, and it backs
 * up and replaces the counter file only when none exists or an overwrite is asked for. It then
 * asks for the file to be made writable and uploads the page and two images, each through
 * RemoteReplace. Run holds one run's state: folder depth, listed names, result and warning. It
 * stops at the first failing step with that step, file and FTP answer recorded, and always climbs
 * back to the starting folder and deletes its work files. The free functions turn an InstallResult
 * into progress, confirmation, consent and final report text.
 */
#include "Installer.h"

#include "ColorCode.h"
#include "CounterPages.h"
#include "MailAddress.h"
#include "PreviewFiles.h"
#include "RemoteReplace.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <optional>

namespace Installer {

namespace {

const QByteArray kCgiFolder = "vel_cgi";
const QByteArray kCounterFolder = "velcnt";
const QByteArray kCounterFile = "cnt.txt";
const QByteArray kPageFile = "velcnt.php";
// A counter file is one short line; anything larger is not ours to keep.
constexpr qsizetype kCounterFileLimit = 1024 * 1024;

QString nameOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// One run: the session, where it stands, and what it has found so far.
class Run
{
public:
    Run(FtpSession &session, const InstallRequest &request, InstallObserver &observer)
        : m_session(session)
        , m_request(request)
        , m_observer(observer)
    {
    }

    InstallResult run()
    {
        // The result of mkpath is not checked: a folder that cannot be made shows up later, when
        // localFileWritten reports the first work file it could not write.
        QDir().mkpath(m_request.workDir);
        // The outcome is set here only on success; stop has already set Failed or Cancelled, and
        // backUpCounterFile NeedsConsent, before upload returns false.
        if (upload()) {
            m_result.outcome
                = m_warning ? InstallResult::Outcome::CompletedWithWarning : InstallResult::Outcome::Completed;
        }
        // Runs after a failure too, so the session is left in the folder it started in, or
        // backAtStart says it is not.
        returnToStart();
        // The work files go whether or not the run got far enough to write them; removing a
        // missing one simply does nothing.
        for (const QByteArray &file : { kPageFile, kCounterFile, PreviewFiles::barImageName().toLatin1(),
                                        PreviewFiles::logoImageName().toLatin1() }) {
            QFile::remove(m_request.workDir + nameOf(file));
        }
        return m_result;
    }

private:
    // Always returns false, so every step can end with return stop(...) and upload's chain of &&
    // breaks there.
    bool stop(InstallStep step, const QByteArray &file, const FtpResult &ftp)
    {
        m_result.outcome = ftp.cancelled ? InstallResult::Outcome::Cancelled : InstallResult::Outcome::Failed;
        m_result.step = step;
        m_result.file = nameOf(file);
        m_result.ftp = ftp;
        return false;
    }

    // Creates the folder when the rows do not show it (a failed creation
    // is left to the change into it to tell), then enters it.
    bool enterFolder(const QByteArray &name, const QList<RemoteRow> &rows, InstallStep step)
    {
        m_observer.stepStarted(step, nameOf(name));
        // Only a folder row with exactly these raw bytes counts: a plain file named vel_cgi leads
        // to a creation attempt, and then to the failing change into it.
        const bool listed = std::any_of(rows.begin(), rows.end(), [&name](const RemoteRow &row) {
            return row.kind == RowKind::Folder && row.rawName == name;
        });
        FtpResult created = FtpResult::success();
        if (!listed) {
            created = m_session.createDirectory(name);
        }
        const FtpResult entered = m_session.setCurrentDirectory(name);
        if (!entered.ok) {
            // The creation's refusal says more than the change's.
            return stop(step, name, created.ok ? entered : created);
        }
        // Depth grows only after a successful change, so returnToStart climbs exactly as many
        // levels as were entered.
        ++m_depth;
        return true;
    }

    // The counter file as the server has it, asked of the server itself: a
    // listing that succeeded, or else SIZE. Never concluded from a failure.
    bool findCounterFile(std::optional<FtpEntry> &existing)
    {
        m_observer.stepStarted(InstallStep::CheckCounterFile, nameOf(kCounterFile));
        QList<FtpEntry> entries;
        const FtpResult listing = m_session.findFiles(entries);
        if (listing.ok) {
            // emplace marks the listing as read even when it holds no entries, which makes put
            // treat unlisted files as new.
            m_listedNames.emplace();
            for (const FtpEntry &entry : entries) {
                m_listedNames->insert(entry.rawName);
            }
            // tidy is given our four file names and what the listing showed; it reports which
            // files it put back under their own names and which still lie under their side names.
            const RemoteReplace::Tidied tidied = m_replace.tidy(ourFiles(), *m_listedNames);
            for (const QByteArray &name : tidied.restored) {
                m_result.restored << nameOf(name);
            }
            for (const QByteArray &name : tidied.stillAside) {
                m_result.aside << nameOf(name);
            }
            // The stop carries no message of its own: stopText spots cnt.txt among the aside names
            // and explains the side file.
            if (tidied.stillAside.contains(kCounterFile)) {
                // The counts wait under the side name: a new counter file
                // would start from the seed.
                return stop(InstallStep::CheckCounterFile, kCounterFile, FtpResult::failure({}));
            }
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [](const FtpEntry &entry) { return entry.rawName == kCounterFile; });
            if (found != entries.end()) {
                existing = *found;
            } else if (tidied.restored.contains(kCounterFile)) {
                existing = FtpEntry { kCounterFile, nameOf(kCounterFile), FtpEntry::Kind::File, {} };
            }
            return true;
        }
        // Only a positive answer counts: a refusal may have other reasons
        // than a missing file.
        qint64 size = 0;
        // A SIZE answer gives no permissions either, so a kept file found this way is left as it
        // is.
        if (m_session.fileSize(kCounterFile, size).ok) {
            existing = FtpEntry { kCounterFile, nameOf(kCounterFile), FtpEntry::Kind::File, {} };
            return true;
        }
        // The listing's failure is reported, not SIZE's, since the listing was the real question.
        return stop(InstallStep::CheckCounterFile, kCounterFile, listing);
    }

    bool backUpCounterFile()
    {
        m_observer.stepStarted(InstallStep::BackUpCounterFile, nameOf(kCounterFile));
        QByteArray old;
        const FtpResult got = m_session.getFile(kCounterFile, old, kCounterFileLimit);
        // A file over the limit arrives as its first kCounterFileLimit bytes.
        const bool tooLarge = !got.ok && !got.cancelled && old.size() == kCounterFileLimit;
        // A cancelled transfer never counts as too large, even when it stopped at exactly the
        // limit.
        if (!got.ok && !tooLarge) {
            return stop(InstallStep::BackUpCounterFile, kCounterFile, got);
        }
        if (tooLarge) {
            // The page reads the first line alone: that line is the counts.
            const qsizetype end = old.indexOf('\n');
            // The first line is kept with its newline: "12,05,3\nrest…" keeps "12,05,3\n". A file
            // with no newline in its first MiB is kept whole.
            old.truncate(end < 0 ? old.size() : end + 1);
            // Without consent the run ends here with the first line for the question. The server
            // is still untouched, since the backup comes before any upload.
            if (!m_request.firstLineBackupAgreed) {
                m_result.outcome = InstallResult::Outcome::NeedsConsent;
                m_result.step = InstallStep::BackUpCounterFile;
                m_result.file = nameOf(kCounterFile);
                m_result.counterFirstLine = old;
                return false;
            }
            m_result.backupFirstLineOnly = true;
        }
        QDir().mkpath(m_request.backupDir);
        const QString stamp = m_request.now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QString path = QDir(m_request.backupDir).filePath(QStringLiteral("cnt_%1.txt").arg(stamp));
        // A second run within the same second gets cnt_<stamp>_2.txt, then _3 and so on, so no
        // earlier backup is overwritten.
        for (int n = 2; QFile::exists(path); ++n) {
            path = QDir(m_request.backupDir).filePath(QStringLiteral("cnt_%1_%2.txt").arg(stamp).arg(n));
        }
        // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed
        // write leaves no half backup under this name.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(old) != old.size() || !file.commit()) {
            return stop(InstallStep::BackUpCounterFile, kCounterFile,
                        FtpResult::failure(QStringLiteral("控えのファイル「%1」を書けません。%2")
                                               .arg(QDir::toNativeSeparators(path), file.errorString())));
        }
        m_result.backupPath = path;
        return true;
    }

    // A file the server may already have replaces the old one only once it
    // has fully arrived (RemoteReplace), so that a failed upload never
    // leaves a working page or image empty.
    bool put(const QByteArray &name, TransferType type, InstallStep step)
    {
        m_observer.stepStarted(step, nameOf(name));
        // When the counter folder could not be listed, every file is taken to be present, and
        // RemoteReplace handles it as an existing file.
        const bool present = !m_listedNames || m_listedNames->contains(name);
        const RemoteReplace::Result put = m_replace.put(m_request.workDir + nameOf(name), name, type, present);
        // A file that reached its own name is no longer missing, so it leaves the aside list that
        // tidy may have filled.
        if (put.target == RemoteReplace::Target::New) {
            m_result.uploaded << nameOf(name);
            m_result.aside.removeAll(nameOf(name));
        }
        if (put.target == RemoteReplace::Target::Aside) {
            m_result.aside << nameOf(name);
        }
        if (put.ftp.ok) {
            return true;
        }
        // The old file was moved aside and then put back, so the server still has the previous
        // version; filesText tells the user so.
        if (put.movedAside && put.target == RemoteReplace::Target::Old) {
            m_result.putBack << nameOf(name);
        }
        return stop(step, name, put.ftp);
    }

    // The four files this program puts on the server, which tidy is asked to look after.
    static QList<QByteArray> ourFiles()
    {
        return { kPageFile, kCounterFile, PreviewFiles::barImageName().toLatin1(),
                 PreviewFiles::logoImageName().toLatin1() };
    }

    bool localFileWritten(bool written, const QByteArray &name, InstallStep step)
    {
        // The || short-circuits: stop runs only when the write failed, and it returns false.
        return written
            || stop(step, name,
                    FtpResult::failure(QStringLiteral("作業用のファイル「%1」を書けません。")
                                           .arg(QDir::toNativeSeparators(m_request.workDir + nameOf(name)))));
    }

    bool upload()
    {
        // startRows is the listing of the starting folder, carried in by the request, so no new
        // listing is needed to decide whether to create vel_cgi.
        if (!enterFolder(kCgiFolder, m_request.startRows, InstallStep::EnterCgiFolder)) {
            return false;
        }
        QList<FtpEntry> cgiEntries;
        // A failed listing gives no rows, so creating velcnt is attempted anyway; that refusal
        // only matters if the change into velcnt then fails.
        const bool cgiListed = m_session.findFiles(cgiEntries).ok;
        if (!enterFolder(kCounterFolder, cgiListed ? RemoteListing::rowsFor(cgiEntries) : QList<RemoteRow>(),
                         InstallStep::EnterCounterFolder)) {
            return false;
        }

        std::optional<FtpEntry> existing;
        if (!findCounterFile(existing)) {
            return false;
        }
        const bool overwrite = m_request.overwriteCounter;
        const QString day = CounterSeed::seedDay(m_request.countDay, m_request.timeZone, m_request.now);
        // The seed is written even when the server's file will be kept; it is only uploaded on the
        // path below.
        if (!localFileWritten(CounterSeed::writeCounterSeed(m_request.workDir, m_request.counts, overwrite, day),
                              kCounterFile, InstallStep::UploadCounterFile)) {
            return false;
        }
        bool allowWrites = false;
        // Upload happens when there is no file or an overwrite was asked for, and a backup is
        // taken only when a file exists.
        if (!existing || overwrite) {
            if (existing && !backUpCounterFile()) {
                return false;
            }
            if (!put(kCounterFile, TransferType::Ascii, InstallStep::UploadCounterFile)) {
                return false;
            }
            // Set only once the new counts are on the server; the reports use it to say whether
            // the counts changed.
            m_result.counterFileChanged = true;
            allowWrites = true;
        } else {
            // An earlier run may have uploaded it and then been refused the
            // permission change: ask again, or the page can never count.
            allowWrites = existing->kind == FtpEntry::Kind::File && !existing->permissions.isEmpty()
                && !existing->worldWritable();
        }
        if (allowWrites) {
            m_observer.stepStarted(InstallStep::AllowCounterWrites, nameOf(kCounterFile));
            // 0666 is octal: read and write for owner, group and others.
            const FtpResult chmod = m_session.changeMode(kCounterFile, 0666);
            // A cancel ends the run, while a refusal only turns the outcome into a warning.
            if (chmod.cancelled) {
                return stop(InstallStep::AllowCounterWrites, kCounterFile, chmod);
            }
            if (!chmod.ok) {
                // The other files still go up; the user is told what to do.
                m_warning = true;
                // Only step, file and answer are recorded: the outcome still comes from run(), or
                // a later stop replaces all three.
                m_result.step = InstallStep::AllowCounterWrites;
                m_result.file = nameOf(kCounterFile);
                m_result.ftp = chmod;
            }
        }

        const ColorSet &colors = m_request.colors;
        m_observer.colorsUsed(colors);
        // A refused address is left out of the page (empty), and the observer is told.
        const std::optional<QString> address = MailAddress::validateMailAddress(m_request.mailAddress);
        if (!address) {
            m_observer.mailAddressRefused();
        }
        const QString page = buildCounterPage(m_request.type, PageMode::Server, colors, address.value_or(QString()),
                                              m_request.php, m_request.counting, m_request.timeZone);
        const QString barImage = PreviewFiles::barImageName();
        const QString logoImage = PreviewFiles::logoImageName();
        // Each file is written locally and then put, in the order page, bar, logo, matching
        // progressText's numbering; the first false ends the chain.
        return localFileWritten(TextFile::writeItem(m_request.workDir + nameOf(kPageFile), page), kPageFile,
                                InstallStep::UploadPage)
            && put(kPageFile, TransferType::Ascii, InstallStep::UploadPage)
            && localFileWritten(
                   PreviewFiles::writeBarImage(m_request.workDir, ColorCode::parseColorCode(colors.at(kBarColorSlot))),
                   barImage.toLatin1(), InstallStep::UploadBarImage)
            && put(barImage.toLatin1(), TransferType::Binary, InstallStep::UploadBarImage)
            && localFileWritten(PreviewFiles::writeLogoImage(m_request.workDir, m_request.logo, m_request.logo.width(),
                                                             m_request.logo.height()),
                                logoImage.toLatin1(), InstallStep::UploadLogo)
            && put(logoImage.toLatin1(), TransferType::Binary, InstallStep::UploadLogo);
    }

    void returnToStart()
    {
        // The step is announced only when there is somewhere to climb back from.
        if (m_depth > 0) {
            m_observer.stepStarted(InstallStep::ReturnToStart, {});
        }
        for (; m_depth > 0; --m_depth) {
            // Climbing stops at the first refusal, since the session's position is then unknown.
            if (!m_session.setCurrentDirectory("..").ok) {
                m_result.backAtStart = false;
                return;
            }
        }
    }

    FtpSession &m_session;
    // Initialised from m_session, which is declared above it; the member order must stay so.
    RemoteReplace m_replace { m_session };
    const InstallRequest &m_request;
    InstallObserver &m_observer;
    // The names the counter folder's listing showed; empty when it could
    // not be listed, and then every file is taken to be there already.
    std::optional<QSet<QByteArray>> m_listedNames;
    InstallResult m_result;
    int m_depth = 0; // folders entered below the starting one
    bool m_warning = false;
};

// The message comes first, then the server's reply, each on a new line. An empty result gives an
// empty string.
QString serverSaid(const FtpResult &ftp)
{
    QString text;
    if (!ftp.message.isEmpty()) {
        text += QStringLiteral("\r\n") + ftp.message;
    }
    // A 1xx line ("150 Opening data connection") only says that a transfer
    // began: it is no answer to what went wrong.
    const bool preliminary = ftp.reply.size() >= 3 && ftp.reply.at(0) == '1' && std::isdigit(uchar(ftp.reply.at(1)))
        && std::isdigit(uchar(ftp.reply.at(2)));
    if (!ftp.reply.isEmpty() && !preliminary) {
        text += QStringLiteral("\r\nサーバーの応答：") + ftp.replyText();
    }
    return text;
}

QString stopText(const InstallResult &result)
{
    switch (result.step) {
    case InstallStep::EnterCgiFolder:
    case InstallStep::EnterCounterFolder:
        return QStringLiteral("フォルダ「%1」を作成できないか、移動できませんでした。").arg(result.file);
    case InstallStep::CheckCounterFile:
        // cnt.txt is still under its side name; otherwise this step stops only when both the
        // listing and SIZE failed.
        if (result.aside.contains(QString::fromLatin1(kCounterFile))) {
            return QStringLiteral("サーバーに「cnt.txt」がなく、前回の設置が途中で切れたときの控え「%1」を"
                                  "元の名前に戻せませんでした。\r\nカウンタの数値を守るため、設置を中止しました。"
                                  "FTPソフトで「%1」を「cnt.txt」に名前を変えてから、もう一度設置してください。")
                .arg(QString::fromLatin1(RemoteReplace::sideName(kCounterFile)));
        }
        return QStringLiteral("フォルダ「velcnt」の一覧を読めず、「cnt.txt」がサーバーにあるか確かめられません"
                              "でした。\r\nカウンタの数値を守るため、設置を中止しました。");
    case InstallStep::BackUpCounterFile:
        return QStringLiteral("サーバーの「cnt.txt」の控えを取れませんでした。\r\nカウンタの数値を守るため、"
                              "設置を中止しました。");
    // The upload steps land here; an AllowCounterWrites refusal is a warning, and its text is in
    // reportFor.
    default:
        return QStringLiteral("「%1」をサーバーに保存できませんでした。").arg(result.file);
    }
}

// What the run found and left of the files themselves, beyond what it sent.
QString filesText(const InstallResult &result)
{
    QString text;
    const QString page = QString::fromLatin1(kPageFile);
    for (const QString &file : result.restored) {
        text += QStringLiteral("\r\n\r\n前回の設置が途中で切れていたため、サーバーの「%1」を前のファイルに戻しました。")
                    .arg(file);
    }
    for (const QString &file : result.putBack) {
        text += QStringLiteral("\r\n\r\n「%1」は前のファイルに戻しました。").arg(file)
            + (file == page ? QStringLiteral("カウンタは前のまま表示されます。") : QString());
    }
    for (const QString &file : result.aside) {
        // For the side-name stop, stopText already names that file.
        if (file == QString::fromLatin1(kCounterFile) && result.step == InstallStep::CheckCounterFile) {
            continue; // the stop itself tells it
        }
        text += QStringLiteral("\r\n\r\n「%1」は今サーバーにありません。前のファイルは「%2」として残っています。")
                    .arg(file, QString::fromLatin1(RemoteReplace::sideName(file.toLatin1())))
            + (file == page ? QStringLiteral("このままではカウンタが表示されません。もう一度設置すると元に戻ります。")
                            : QStringLiteral("もう一度設置すると元に戻ります。"));
    }
    return text;
}

// What the server's cnt.txt shows of its first line, for the question.
QString shownLine(const QByteArray &line)
{
    // Latin-1 maps each byte to one character, so any byte outside printable ASCII gives the
    // placeholder in place of the line.
    QString text = QString::fromLatin1(line).trimmed();
    const bool plain
        = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
    if (!plain || text.isEmpty()) {
        return QStringLiteral("（数値の行ではありません）");
    }
    // A line longer than 80 characters is cut to 80 and marked with an ellipsis.
    return text.size() > 80 ? text.left(80) + QStringLiteral("…") : text;
}

} // namespace

InstallResult installCounter(FtpSession &session, const InstallRequest &request, InstallObserver &observer)
{
    return Run(session, request, observer).run();
}

QString progressText(InstallStep step, const QString &file)
{
    // The order gives the numbering: cnt.txt 1/4, velcnt.php 2/4, bar 3/4, logo 4/4. A name not in
    // the list shows as 0/4.
    const QStringList files { QString::fromLatin1(kCounterFile), QString::fromLatin1(kPageFile),
                              PreviewFiles::barImageName(), PreviewFiles::logoImageName() };
    switch (step) {
    case InstallStep::EnterCgiFolder:
    case InstallStep::EnterCounterFolder:
        return QStringLiteral("%1を作成中…").arg(file);
    case InstallStep::CheckCounterFile:
        return QStringLiteral("%1があるか確認中…").arg(file);
    case InstallStep::BackUpCounterFile:
        return QStringLiteral("%1の控えを取得中…").arg(file);
    case InstallStep::AllowCounterWrites:
        return QStringLiteral("%1を書き込み可能に設定中…").arg(file);
    case InstallStep::ReturnToStart:
        return QStringLiteral("元のフォルダに戻っています…");
    default:
        return QStringLiteral("%1を送信中（%2/%3）").arg(file).arg(files.indexOf(file) + 1).arg(files.size());
    }
}

QString confirmationText(bool overwriteCounter)
{
    // The lines, blank ones included, are joined with CRLF into one message.
    return QStringList {
        QStringLiteral("現在表示しているディレクトリに、Veltarunoカウンタのサーバー用データを作成します。"),
        QStringLiteral("カウンタを設置するHTMLファイルと同じディレクトリになっていない場合は、"),
        QStringLiteral("【キャンセル】を押して移動してください。"),
        QString(),
        QStringLiteral("現在のディレクトリに【vel_cgi】フォルダを作成し、必要データ（約７KB）を作成します。"),
        // With the overwrite box ticked the counts do change: the words say so.
        overwriteCounter ? QStringLiteral("既に存在する場合は上書きします。(アクセス数は入力した数値に変わります)")
                         : QStringLiteral("既に存在する場合は上書きします。(アクセス数表示は変わりません)"),
        QString(),
        QStringLiteral("処理を続けてもよろしいですか？"),
    }
        .join(QStringLiteral("\r\n"));
}

Report consentText(const InstallResult &result)
{
    return { QStringLiteral("サーバーの「cnt.txt」は1MBを超える大きさのため、そのままでは控えを取れません。\r\n"
                            "カウンタが読むのは1行目だけです。控えには1行目だけを保存し、2行目から後は保存しません。"
                            "\r\n\r\n1行目：%1\r\n\r\n"
                            "1行目だけを控えに残して、サーバーの「cnt.txt」を入力した数値に置き換えますか？")
                 .arg(shownLine(result.counterFirstLine)),
             QStringLiteral("確認メッセージ"), true };
}

Report reportFor(const InstallResult &result)
{
    Report report;
    // The backup paragraph appears only when a backup was written, and says when only the first
    // line was kept.
    const QString backup = result.backupPath.isEmpty() ? QString()
        : result.backupFirstLineOnly
        ? QStringLiteral("\r\n\r\nサーバーにあった「cnt.txt」は1MBを超えていたため、1行目（カウンタの数値）だけを控えに"
                         "保存しました。2行目から後は保存していません：\r\n")
            + QDir::toNativeSeparators(result.backupPath)
        : QStringLiteral("\r\n\r\nサーバーにあった「cnt.txt」の控えを保存しました：\r\n")
            + QDir::toNativeSeparators(result.backupPath);
    const QString notBack = result.backAtStart
        ? QString()
        : QStringLiteral("\r\n\r\n元のフォルダに戻れませんでした。表示中のフォルダを確かめてください。");
    switch (result.outcome) {
    case InstallResult::Outcome::Completed:
        report.title = QStringLiteral("設置完了");
        report.text = QStringLiteral("必要ファイルのアップロードが完了しました。\r\nCGI呼び出し用のタグを、呼び出し元"
                                     "のhtmlファイルに設置し\r\n動作確認を行ってください。");
        break;
    case InstallResult::Outcome::CompletedWithWarning:
        report.title = QStringLiteral("設置完了");
        report.warning = true;
        report.text = QStringLiteral("必要ファイルのアップロードが完了しました。\r\n"
                                     "ただし、サーバーが「cnt.txt」を書き込み可能（666）にする指示を断りました。"
                                     "PHPがサイトの持ち主の権限で動くサーバーでは、このままで数えられます。\r\n"
                                     "動作確認で数えられないときは、FTPソフトやサーバーの管理画面で"
                                     "「vel_cgi/velcnt/cnt.txt」の属性（パーミッション）を666に変更してください。")
            + serverSaid(result.ftp);
        break;
    case InstallResult::Outcome::Cancelled: {
        report.title = QStringLiteral("中止しました");
        report.warning = true;
        // Example: cancelled during the bar upload with overwrite off, the sent list is
        // velcnt.php, the unsent list is the bar and logo images, and cnt.txt is dropped because
        // it was never changed.
        QStringList missing { QString::fromLatin1(kCounterFile), QString::fromLatin1(kPageFile),
                              PreviewFiles::barImageName(), PreviewFiles::logoImageName() };
        for (const QString &file : result.uploaded) {
            missing.removeAll(file);
        }
        if (!result.counterFileChanged) {
            // Left alone on purpose or not reached: either way it is not missing work.
            missing.removeAll(QString::fromLatin1(kCounterFile));
        }
        const QString none = QStringLiteral("なし");
        report.text = QStringLiteral("設置を中止しました。設置は完了していません。\r\n送信したファイル：%1\r\n"
                                     "送信していないファイル：%2")
                          .arg(result.uploaded.isEmpty() ? none : result.uploaded.join(QStringLiteral("、")),
                               missing.isEmpty() ? none : missing.join(QStringLiteral("、")))
            + (result.counterFileChanged ? QString()
                                         : QStringLiteral("\r\n\r\nサーバーのカウンタの数値は変更していません。"));
        break;
    }
    case InstallResult::Outcome::NeedsConsent:
        report.title = QStringLiteral("設置できません");
        report.warning = true;
        report.text = QStringLiteral("サーバーの「cnt.txt」は1MBを超える大きさのため、控えを取れませんでした。\r\n"
                                     "カウンタの数値を守るため、設置を中止しました。")
            + QStringLiteral("\r\n\r\nサーバーのカウンタの数値は変更していません。");
        break;
    case InstallResult::Outcome::Failed:
        report.title = QStringLiteral("設置できません");
        report.warning = true;
        report.text = stopText(result) + serverSaid(result.ftp)
            + (result.counterFileChanged ? QString()
                                         : QStringLiteral("\r\n\r\nサーバーのカウンタの数値は変更していません。"));
        break;
    }
    // Every outcome ends with the notes on restored or side files, the backup path and any failure
    // to get back to the start.
    report.text += filesText(result) + backup + notBack;
    return report;
}

} // namespace Installer
