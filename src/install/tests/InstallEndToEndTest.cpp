#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "Installer.h"
#include "TestRequests.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The installer on real servers: a replacement over plain FTP against
// refusals and dropped connections, and a whole installation over SFTP that
// a web server's user then counts with.
class InstallEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An installation over an earlier one: each file goes up under a
    // temporary name and is renamed over the old one once complete; when
    // the upload or the rename fails, the old file stays as it was and the
    // temporary one is removed. A first installation sends each file
    // straight under its name.
    void replacementKeepsTheOldFile_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("completed");
        // clang-format off
        QTest::newRow("replaced") << QStringList() << true;
        QTest::newRow("upload dropped twice") << QStringList { u"--drop-on"_s, u"STOR .ht_velcnt_php.tmp"_s, u"--drop-times"_s, u"2"_s } << false;
        QTest::newRow("upload refused") << QStringList { u"--refuse"_s, u"STOR .ht_velcnt_php.tmp=552 Disk full."_s } << false;
        QTest::newRow("rename refused") << QStringList { u"--refuse"_s, u"RNFR .ht_velcnt_php.tmp=550 Not allowed."_s } << false;
        QTest::newRow("RNTO keeps an existing target, as IIS") << QStringList { u"--rename-keeps-target"_s } << true;
        // clang-format on
    }
    void replacementKeepsTheOldFile()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, completed);
        FtpTestServer server;
        QDir(server.home()).mkpath(u"vel_cgi/velcnt"_s);
        const QByteArray oldPage = "<?php echo 'working counter'; ?>\n";
        server.writeFile(u"vel_cgi/velcnt/velcnt.php"_s, oldPage);
        server.writeFile(u"vel_cgi/velcnt/cnt.txt"_s, "7,13,0,0,0,0,0,0,0\n");
        QVERIFY(server.start(options));
        Connected c = connectPlainFtp(server.host());
        QVERIFY2(c.session, qPrintable(c.result.message));
        QTemporaryDir local;
        InstallRequest request = testInstallRequest(local);
        request.startRows = { RemoteRow { RowKind::Folder, u"vel_cgi"_s, "vel_cgi" } };
        server.takeCommands();
        InstallObserver observer;
        const InstallResult result = Installer::installCounter(*c.session, request, observer);
        QCOMPARE(result.outcome == InstallResult::Outcome::Completed, completed);
        const QStringList commands = server.takeCommands();
        const QByteArray page = server.readFile(u"vel_cgi/velcnt/velcnt.php"_s);
        if (completed) {
            QVERIFY(page.startsWith('<') && page != oldPage);
            // Only the page was there before: the images go up as they are.
            const qsizetype stored = commands.indexOf(u"STOR .ht_velcnt_php.tmp"_s);
            QVERIFY(stored >= 0);
            QCOMPARE(
                commands.mid(stored, 3),
                (QStringList { u"STOR .ht_velcnt_php.tmp"_s, u"RNFR .ht_velcnt_php.tmp"_s, u"RNTO velcnt.php"_s }));
            // Where RNTO keeps its target, the old page stepped aside first.
            QCOMPARE(commands.contains(u"RNTO .ht_velcnt_php.old"_s), options.contains(u"--rename-keeps-target"_s));
            QVERIFY(commands.contains(u"STOR cnt1x1.jpg"_s));
        } else {
            QCOMPARE(result.step, InstallStep::UploadPage);
            QCOMPARE(page, oldPage);
            QVERIFY(commands.contains(u"DELE .ht_velcnt_php.tmp"_s));
        }
        // The counts stay (the tick is off), and no temporary file is left.
        QCOMPARE(server.readFile(u"vel_cgi/velcnt/cnt.txt"_s), QByteArray("7,13,0,0,0,0,0,0,0\n"));
        const QStringList left = completed
            ? QStringList { u"cnt.txt"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s, u"velcnt.php"_s }
            : QStringList { u"cnt.txt"_s, u"velcnt.php"_s };
        QCOMPARE(QDir(server.home(u"vel_cgi/velcnt"_s)).entryList(QDir::Files | QDir::Hidden), left);
    }

    // The whole installation over SFTP into the user's home folder; the web
    // server's user can then count with the installed page. Installed again,
    // every file is replaced by rename: with OpenSSH's posix-rename, and on
    // a server without it, whose rename will not replace a file (the old one
    // steps aside first).
    void installCounts_data()
    {
        QTest::addColumn<QString>("sftpOptions");
        QTest::newRow("posix-rename") << QString();
        QTest::newRow("without posix-rename") << u"-P posix-rename@openssh.com"_s;
    }
    void installCounts()
    {
        QFETCH(QString, sftpOptions);
        if (const QString why = SshTestServer::unavailable(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        TrustedSshServer trusted;
        trusted.server.sftpOptions = sftpOptions;
        QVERIFY(trusted.start());
        Connected c = trusted.connect();
        QVERIFY2(c.session, qPrintable(c.result.message));
        QTemporaryDir local;
        InstallRequest request = testInstallRequest(local);
        request.overwriteCounter = true;
        InstallObserver observer;
        const InstallResult result = Installer::installCounter(*c.session, request, observer);
        QVERIFY2(result.outcome == InstallResult::Outcome::Completed, qPrintable(result.ftp.message));
        QCOMPARE(result.uploaded, (QStringList { u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        QString directory;
        QVERIFY(c.session->currentDirectory(directory).ok);
        QCOMPARE(directory, trusted.server.home().chopped(1)); // back where it started

        const QString folder = trusted.server.home(u"vel_cgi/velcnt/"_s);
        QFile counter(folder + u"cnt.txt"_s);
        QVERIFY(counter.open(QIODevice::ReadOnly));
        const QByteArray seed = counter.readAll();
        counter.close();
        QCOMPARE(seed, QByteArray("1000,13,5,4,3,2,1,0,0\n"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(counter.fileName()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0666u);
        QFile page(folder + u"velcnt.php"_s);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray pageText = page.readAll();
        QVERIFY(pageText.startsWith("<"));
        QVERIFY(!pageText.contains('\r')); // the server's line ends
        QCOMPARE(QImage(folder + u"imglogo.jpg"_s).size(), QSize(8, 8));
        QCOMPARE(QImage(folder + u"cnt1x1.jpg"_s).size(), QSize(1, 1));

        // Another user, as a web server would be: only the permission lets it count.
        int exitCode = -1;
        QProcess php;
        php.setWorkingDirectory(folder);
        php.start(u"runuser"_s, { u"-u"_s, u"www-data"_s, u"--"_s, u"php"_s, u"velcnt.php"_s });
        QVERIFY(php.waitForFinished(60000));
        exitCode = php.exitCode();
        QCOMPARE(exitCode, 0);
        QVERIFY(counter.open(QIODevice::ReadOnly));
        QCOMPARE(counter.readAll().split(',').constFirst(), QByteArray("1001"));
        counter.close();

        // Installed again: every file is replaced, and nothing of the swap is left.
        page.close();
        QFile::resize(folder + u"velcnt.php"_s, 5);
        const InstallResult again = Installer::installCounter(*c.session, request, observer);
        QVERIFY2(again.outcome == InstallResult::Outcome::Completed, qPrintable(again.ftp.message));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(page.readAll(), pageText);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList { u"cnt.txt"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s, u"velcnt.php"_s }));
        QVERIFY(counter.open(QIODevice::ReadOnly));
        QCOMPARE(counter.readAll(), seed);
        QCOMPARE(::stat(QFile::encodeName(counter.fileName()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0666u);
    }
};

QTEST_GUILESS_MAIN(InstallEndToEndTest)
#include "InstallEndToEndTest.moc"
