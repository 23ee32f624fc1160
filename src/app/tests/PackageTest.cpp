// Builds the Debian package from this build, unpacks it into a fresh root
// and runs what a user of the installed package runs.

#include "Command.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QString field(const QByteArray &block, const QString &name)
{
    const QRegularExpression re(u"%1\\s*: (\\S+)"_s.arg(name));
    return re.match(QString::fromUtf8(block)).captured(1);
}

quint16 portOf(const QString &hostAndPort)
{
    return hostAndPort.section(u':', -1).toUShort();
}

bool portAnswers(quint16 port)
{
    // Port 0 stands for a missing or unreadable field and counts as not answering without trying
    // it; otherwise TestProcesses::waitForPort is given 500 ms.
    return port != 0 && TestProcesses::waitForPort(port, 500);
}

// Reads standard output until the try-out block is complete.
QByteArray readTryoutBlock(QProcess &process)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    // The loop also ends after 60 seconds or when the process has stopped, so the returned text
    // may be partial; fields missing from it then come out empty from field and as port 0 from
    // portOf.
    while (!out.contains("folder") && timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        // Waiting at most 200 ms keeps the time and state checks running even while nothing is
        // written.
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    return out;
}

void stop(QProcess &process)
{
    // SIGTERM first lets the script stop its servers; SIGKILL follows only if it has not ended
    // within 20 seconds.
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

// initTestCase runs once before the other slots and sets the package path, the unpacked root and
// the environment they all use.
class PackageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_deb;
    QString m_root;
    // Starts as the system environment; initTestCase points it at the temporary home and the
    // offscreen platform.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // cpack uses the build tree's configuration and writes into "out" in the temporary
        // directory, with ten minutes to finish.
        const Ran built
            = runCommand(u"cpack"_s,
                         { u"-G"_s, u"DEB"_s, u"--config"_s, QStringLiteral(VEL_BINARY_DIR "/CPackConfig.cmake"),
                           u"-B"_s, m_dir.filePath(u"out"_s) },
                         m_environment, 600000);
        QVERIFY2(built.exitCode == 0, (built.out + built.err).constData());
        const QString architecture
            = QString::fromLatin1(runCommand(u"dpkg"_s, { u"--print-architecture"_s }).out.trimmed());
        // The name is built from the version, a fixed Debian revision 1 and dpkg's architecture,
        // e.g. 1.2.0 on amd64 gives velcounter_1.2.0-1_amd64.deb; any other name fails the
        // existence check.
        m_deb = m_dir.filePath(u"out/velcounter_%1-1_%2.deb"_s.arg(QStringLiteral(VEL_VERSION), architecture));
        QVERIFY2(QFileInfo::exists(m_deb), qPrintable(m_deb));
        m_root = m_dir.filePath(u"root"_s);
        // dpkg -x only unpacks the files under m_root: no maintainer scripts run and nothing is
        // recorded as installed.
        QCOMPARE(runCommand(u"dpkg"_s, { u"-x"_s, m_deb, m_root }).exitCode, 0);
        // The installed program must find its libraries and scripts on its own.
        m_environment.remove(u"LD_LIBRARY_PATH"_s);
        // HOME and the XDG folders point into the temporary directory, so the settings written
        // there can be read by the tests and the user's own files are untouched.
        m_environment.insert(u"HOME"_s, m_dir.filePath(u"home"_s));
        m_environment.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"home/data"_s));
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"home/config"_s));
        // The offscreen platform lets the program create its window without a display.
        m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }

    void metadata_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("named as Debian names it") << u"Package"_s << u"^velcounter$"_s;
        QTest::newRow("project version with a Debian revision")
            << u"Version"_s << u"^%1-1$"_s.arg(QRegularExpression::escape(QStringLiteral(VEL_VERSION)));
        // The alternation accepts either order of the two packages, but only the first order
        // requires a version on libqt6widgets6.
        QTest::newRow("depends on the Qt libraries it links")
            << u"Depends"_s
            << u"libqt6widgets6 \\(>= [^)]+\\).*libqt6webenginewidgets6|libqt6webenginewidgets6.*libqt6widgets6"_s;
        QTest::newRow("depends on libcurl") << u"Depends"_s << u"(^|, )libcurl4 \\(>= "_s;
        QTest::newRow("depends on libssh") << u"Depends"_s << u"(^|, )libssh-4 \\(>= "_s;
        QTest::newRow("depends on the Python of its try-out scripts") << u"Depends"_s << u"^python3(, |$)"_s;
        QTest::newRow("depends on QtKeychain") << u"Depends"_s << u"(^|, )libqt6keychain1 \\(>= "_s;
        QTest::newRow("depends on the libsecret QtKeychain loads") << u"Depends"_s << u"(^|, )libsecret-1-0(, |$)"_s;
        QTest::newRow("recommends what the try-out space runs and a keyring")
            << u"Recommends"_s << u"^php-cli, python3-pyftpdlib, gnome-keyring \\| kwalletmanager$"_s;
        QTest::newRow("depends on Qt's Japanese texts") << u"Depends"_s << u"(^|, )qt6-translations-l10n(, |$)"_s;
        QTest::newRow("depends on the preview's face") << u"Depends"_s << u"(^|, )fonts-ipafont-gothic(, |$)"_s;
    }
    void metadata()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        const Ran ran = runCommand(u"dpkg-deb"_s, { u"-f"_s, m_deb, name });
        QCOMPARE(ran.exitCode, 0);
        // dpkg-deb -f prints the value followed by a newline, which trimmed removes; patterns
        // without ^ or $ may match anywhere in it.
        const QString value = QString::fromUtf8(ran.out.trimmed());
        QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(name + u": "_s + value));
    }

    void lintianFindsNoErrors()
    {
        // Ten minutes are allowed; -1 means lintian could not be started or did not end in that
        // time.
        const Ran ran = runCommand(u"lintian"_s, { m_deb }, m_environment, 600000);
        QVERIFY2(ran.exitCode != -1, "lintian did not run; scripts/setup.sh installs it");
        const QList<QByteArray> lines = ran.out.split('\n');
        for (const QByteArray &line : lines) {
            // Only lines starting "E:" fail the test; every other line is just logged, and
            // lintian's exit code beyond -1 is not checked.
            QVERIFY2(!line.startsWith("E:"), line.constData());
            if (!line.isEmpty()) {
                qInfo("%s", line.constData());
            }
        }
    }

    // The software centre's entry passes AppStream's own check, with no warning.
    void metainfoValidates()
    {
        // --no-net keeps the check offline and --pedantic also reports the least serious issues,
        // so any "W:", "E:" or "I:" line fails.
        const Ran ran = runCommand(u"appstreamcli"_s,
                                   { u"validate"_s, u"--no-net"_s, u"--pedantic"_s,
                                     m_root + u"/usr/share/metainfo/org.example.velcounter.metainfo.xml"_s },
                                   m_environment);
        QVERIFY2(ran.exitCode != -1, "appstreamcli did not run; scripts/setup.sh installs appstream");
        QVERIFY2(ran.exitCode == 0, (ran.out + ran.err).constData());
        QVERIFY2(!ran.out.contains("W:") && !ran.out.contains("E:") && !ran.out.contains("I:"), ran.out.constData());
        const QString text = QString::fromUtf8(ran.out);
        QVERIFY2(text.contains(u"Validation was successful"_s), qPrintable(text));
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        // executable is true for the program and the two scripts, which are run directly.
        QTest::newRow("the program") << u"usr/bin/velcounter"_s << true;
        QTest::newRow("the menu entry") << u"usr/share/applications/velcounter.desktop"_s << false;
        QTest::newRow("the software centre's entry")
            << u"usr/share/metainfo/org.example.velcounter.metainfo.xml"_s << false;
        QTest::newRow("the menu icon") << u"usr/share/icons/hicolor/64x64/apps/velcounter.png"_s << false;
        QTest::newRow("the try-out script") << u"usr/share/velcounter/tryout.py"_s << true;
        QTest::newRow("the try-out FTP server") << u"usr/share/velcounter/ftpserver.py"_s << true;
        QTest::newRow("the manual page") << u"usr/share/man/man1/velcounter.1.gz"_s << false;
    }
    void installedFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo file(m_root + u'/' + path);
        QVERIFY2(file.isFile(), qPrintable(path));
        // Compared both ways: a file meant to be plain must not carry an execute bit either.
        QCOMPARE(file.isExecutable(), executable);
    }

    void installedProgramTellsItsVersion()
    {
        // Run with LD_LIBRARY_PATH removed, the unpacked binary has to find its libraries by
        // itself.
        const Ran ran = runCommand(m_root + u"/usr/bin/velcounter"_s, { u"--version"_s }, m_environment);
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(ran.out, QByteArray("velcounter " VEL_VERSION "\n"));
    }

    void installedTryoutScriptServes()
    {
        QTemporaryDir folder;
        QProcess tryout;
        tryout.setProcessEnvironment(m_environment);
        // Started through its own interpreter line, so the execute bit and that line are exercised
        // too.
        tryout.start(m_root + u"/usr/share/velcounter/tryout.py"_s,
                     { u"--serve-only"_s, u"--folder"_s, folder.path() });
        const QByteArray block = readTryoutBlock(tryout);
        const quint16 ftpPort = portOf(field(block, u"FTP host"_s));
        const QString site = field(block, u"site"_s);
        // Both conditions are computed before stop and checked only after it, because a failing
        // QVERIFY returns at once and would otherwise leave the servers running.
        const bool served = portAnswers(ftpPort)
            && TestProcesses::run(u"curl"_s, { u"-s"_s, u"--max-time"_s, u"20"_s, site }).contains("<!--velcnt-->");
        stop(tryout);
        QVERIFY2(served, block.constData());
        // Once the script has ended, its FTP port must no longer answer.
        QVERIFY(!portAnswers(ftpPort));
    }

    // The servers live as long as the program: closing it ends them all.
    void tryoutOptionStopsWithTheProgram()
    {
        QProcess velcounter;
        velcounter.setProcessEnvironment(m_environment);
        velcounter.start(m_root + u"/usr/bin/velcounter"_s, { u"--tryout"_s });
        const QByteArray block = readTryoutBlock(velcounter);
        const quint16 ftpPort = portOf(field(block, u"FTP host"_s));
        const quint16 webPort = portOf(field(block, u"site"_s).remove(u'/'));
        QVERIFY2(portAnswers(ftpPort) && portAnswers(webPort), (block + velcounter.readAllStandardError()).constData());

        // The window is the script's child of that name; SIGTERM closes it as the close button does.
        qint64 window = 0;
        QElapsedTimer timer;
        timer.start();
        // pgrep -P with -x finds a direct child named exactly velcounter, polled every 100 ms; the
        // timer is not restarted, so this wait and the next share its 30 seconds.
        while (window == 0 && timer.elapsed() < 30000) {
            const QByteArray pid
                = runCommand(u"pgrep"_s, { u"-P"_s, QString::number(velcounter.processId()), u"-x"_s, u"velcounter"_s })
                      .out.trimmed();
            // Empty output, or several PIDs on separate lines, parse as 0 and the search goes on.
            window = pid.toLongLong();
            QThread::msleep(100);
        }
        QVERIFY(window > 0);
        // Until the program has its handler in place (a few milliseconds
        // after it starts), SIGTERM would end it as it ends any process.
        const auto catchesTerm = [window] {
            QFile status(u"/proc/%1/status"_s.arg(window));
            if (!status.open(QIODevice::ReadOnly)) {
                return false;
            }
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("SigCgt:")) {
                    // SigCgt is a hexadecimal mask of caught signals with bit n-1 for signal n;
                    // SIGTERM is 15 on Linux, so a mask of 0000000000004000 has the bit set.
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
                }
            }
            return false;
        };
        while (!catchesTerm() && timer.elapsed() < 30000) {
            QThread::msleep(20);
        }
        QVERIFY(catchesTerm());
        QVERIFY(::kill(static_cast<pid_t>(window), SIGTERM) == 0);
        // Closing the window must end the whole process tree with exit code 0 within 60 seconds,
        // after which neither port may answer.
        QVERIFY2(velcounter.waitForFinished(60000), "the try-out space outlived the program");
        QCOMPARE(velcounter.exitCode(), 0);
        QVERIFY(!portAnswers(ftpPort));
        QVERIFY(!portAnswers(webPort));

        // Started from the menu nobody reads the printed block: the program
        // filled in the login and the site address, in settings of the
        // try-out's own, and left the user's own settings alone.
        QFile ini(m_dir.filePath(u"home/data/velcounter/tryout/settings/data.ini"_s));
        // The try-out's settings are under XDG_DATA_HOME ("home/data"); lines end in CRLF and the
        // ports are those read from the block.
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray saved = ini.readAll();
        QVERIFY2(saved.contains("txtConnectInfo0=127.0.0.1:" + QByteArray::number(ftpPort) + "\r\n"),
                 saved.constData());
        QVERIFY(saved.contains("txtConnectInfo1=velcounter\r\n"));
        QVERIFY(saved.contains("txtSiteAddress=http://127.0.0.1:" + QByteArray::number(webPort) + "/\r\n"));
        // The user's own data.ini under XDG_CONFIG_HOME must not have been created.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(u"home/config/velcounter/data.ini"_s)));
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "PackageTest.moc"
