#pragma once

#include "CounterSeed.h"
#include "CounterTypes.h"
#include "FtpSession.h"
#include "RemoteListing.h"

#include <QDateTime>
#include <QImage>
#include <QStringList>

// Everything an installation needs, taken from the window before it starts.
struct InstallRequest
{
    ColorSet colors; // the trimmed colour codes
    QString mailAddress; // the field's text; checked when the page is built
    CounterType type = CounterType::Type1;
    ServerPhp php = ServerPhp::Php7;
    CountingOptions counting; // for the page for PHP 7 and later
    CounterSeed::Counts counts;
    QString countDay; // the server's day the counts were read back on; empty when typed (CounterSettings)
    QString timeZone; // the zone the page counts its days in; empty: the server's
    bool overwriteCounter = false;
    // The user agreed that a cnt.txt too large to back up whole is replaced
    // with only its first line kept (see InstallResult::Outcome::NeedsConsent).
    bool firstLineBackupAgreed = false;
    QImage logo; // the logo picture, uploaded as imglogo.jpg
    // The listing of the starting folder, when one succeeded; folders it
    // does not show are created before they are entered.
    QList<RemoteRow> startRows;
    QString workDir; // local working folder, ending in "/"
    QString backupDir; // where the server's counter file is kept before it is replaced
    QDateTime now = QDateTime::currentDateTime();
};

// The steps of an installation, in their order.
enum class InstallStep {
    EnterCgiFolder,
    EnterCounterFolder,
    CheckCounterFile,
    BackUpCounterFile,
    UploadCounterFile,
    AllowCounterWrites,
    UploadPage,
    UploadBarImage,
    UploadLogo,
    ReturnToStart,
};

struct InstallResult
{
    enum class Outcome {
        Completed,
        // Every file is on the server, but the counter file could not be
        // made writable: on hosts where PHP runs as the site's owner the
        // page counts all the same, elsewhere only once the user fixes it.
        CompletedWithWarning,
        // Something went wrong; result.ftp and step say what and where.
        Failed,
        // The user stopped the run; nothing more was sent after that.
        Cancelled,
        // Nothing was changed: the server's cnt.txt is too large to back up
        // whole. consentText asks whether to keep only its first line, all
        // a counter reads; on OK the run is made again with
        // InstallRequest::firstLineBackupAgreed.
        NeedsConsent,
    };

    Outcome outcome = Outcome::Failed;
    InstallStep step = InstallStep::EnterCgiFolder; // where it stopped, or what the warning is about
    QString file; // the file or folder of that step
    FtpResult ftp; // the operation that failed
    bool counterFileChanged = false; // the server's cnt.txt was written
    QString backupPath; // the server's earlier cnt.txt, when it was replaced
    bool backupFirstLineOnly = false; // the backup holds only the first line of a file too large to keep whole
    QByteArray counterFirstLine; // NeedsConsent: the first line of the server's cnt.txt
    bool backAtStart = true; // the remote folder is the starting one again
    QStringList uploaded; // the files stored on the server, in their order
    // Missing when this run began, and put back from the copy an earlier
    // run that was cut off left aside.
    QStringList restored;
    // Replacements cut between their two renames: the old file stepped
    // aside and was put back (putBack), or still waits under its side name
    // and the server lacks the file (aside).
    QStringList putBack;
    QStringList aside;
};

// What the window hears while a run goes on.
class InstallObserver
{
public:
    virtual ~InstallObserver() = default;
    // The colours the page is built with; the swatches show them.
    virtual void colorsUsed(const ColorSet &) { }
    // The address was refused and the page is built without the notification.
    virtual void mailAddressRefused() { }
    // A step begins; file names the folder or file it works on.
    virtual void stepStarted(InstallStep, const QString &) { }
};

namespace Installer {

// Installs the counter below the remote current folder: vel_cgi/velcnt/ with
// the page, the two images and, when the server has none or the user asked
// for it, the counter data file. A counter file on the server is replaced
// only when the user asked, and then first copied into the backup folder.
// Whatever happens, the run tries to end in the starting folder and leaves no
// local working file behind.
InstallResult installCounter(FtpSession &session, const InstallRequest &request, InstallObserver &observer);

// The question before an installation; overwriteCounter: the counts on the
// server are to be replaced with the ones entered.
QString confirmationText(bool overwriteCounter);

// What the window shows while a step runs, such as "velcnt.phpを送信中（2/4）".
QString progressText(InstallStep step, const QString &file);
inline constexpr int kStepCount = int(InstallStep::ReturnToStart) + 1;

// The message box a result calls for.
struct Report
{
    QString text;
    QString title;
    bool warning = false; // exclamation icon; information otherwise
};
Report reportFor(const InstallResult &result);

// The question for NeedsConsent: OK (not the default) runs the installation
// again with InstallRequest::firstLineBackupAgreed, キャンセル changes nothing.
Report consentText(const InstallResult &result);

} // namespace Installer
