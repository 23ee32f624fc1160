// The options of velcounter and of the try-out script, and what the try-out
// script does when the packages it needs are missing.

#include "Command.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString tryoutScript = QStringLiteral(VEL_BINARY_DIR "/share/velcounter/tryout.py");

// Returns true only when the file opens, every byte is written and the owner-execute bit is added
// to the permissions it already has; the first step that fails stops the rest. The pyftpdlib
// module written with it needs no execute bit to be imported, but the bit does no harm there.
bool writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
        && file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the arguments, the LANG to run under, the exit code and the bytes each stream
    // must begin with; programOptions compares by prefix, so output may continue past them.
    void programOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("lang"); // LANG; LANGUAGE, LC_ALL and LC_MESSAGES unset
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // Every refusal message is followed by the usage of the same language, so standard error
        // reads message then usage.
        const QByteArray usage = "Usage: velcounter [--tryout | --help | --version]\n";
        const QByteArray japanese = "使い方: velcounter [--tryout | --help | --version]\n"
                                    "アクセスカウンターを作り、FTPでお使いのWebスペースに設置します。\n";
        QTest::newRow("--help prints the usage")
            << QStringList { u"--help"_s } << u"C.UTF-8"_s << 0 << usage << QByteArray();
        QTest::newRow("-h prints the usage")
            << QStringList { u"-h"_s } << u"en_US.UTF-8"_s << 0 << usage << QByteArray();
        QTest::newRow("--help in a Japanese locale is Japanese")
            << QStringList { u"--help"_s } << u"ja_JP.UTF-8"_s << 0 << japanese << QByteArray();
        QTest::newRow("--version prints the project's version")
            << QStringList { u"--version"_s } << u"C.UTF-8"_s << 0 << QByteArray("velcounter " VEL_VERSION "\n")
            << QByteArray();
        // Exit code 2 marks a refused argument. The message goes to standard error and standard
        // output must stay empty, which programOptions checks for every row with 2.
        QTest::newRow("a misspelt option is refused with the usage")
            << QStringList { u"--tryuot"_s } << u"C.UTF-8"_s << 2 << QByteArray()
            << "velcounter: unknown option or argument '--tryuot'\n" + usage;
        QTest::newRow("a misspelt option in a Japanese locale")
            << QStringList { u"--tryuot"_s } << u"ja_JP.UTF-8"_s << 2 << QByteArray()
            << "velcounter: 知らないオプションか引数です：'--tryuot'\n" + japanese;
        // "-platform" is an option a Qt application would normally take; the program is expected
        // to refuse it like any unknown word.
        QTest::newRow("an option of Qt's is refused too")
            << QStringList { u"-platform"_s, u"offscreen"_s } << u"C.UTF-8"_s << 2 << QByteArray()
            << "velcounter: unknown option or argument '-platform'\n" + usage;
        QTest::newRow("a file name is refused") << QStringList { u"site.inia"_s } << u"C.UTF-8"_s << 2 << QByteArray()
                                                << "velcounter: unknown option or argument 'site.inia'\n" + usage;
        // A known first option does not stop the check: the first unknown argument after it is
        // named, here an option of the try-out script.
        QTest::newRow("an argument after a known option is refused and named")
            << QStringList { u"--tryout"_s, u"--serve-only"_s } << u"C.UTF-8"_s << 2 << QByteArray()
            << "velcounter: unknown option or argument '--serve-only'\n" + usage;
    }
    void programOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, lang);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        // No display: the options are answered before the program needs one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The three display variables are removed so no display can be reached. LANGUAGE, LC_ALL
        // and LC_MESSAGES are removed because each can take precedence over LANG for messages,
        // which would leave the row's LANG unused.
        for (const QString &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"LANGUAGE"_s,
                                     u"LC_ALL"_s, u"LC_MESSAGES"_s }) {
            environment.remove(name);
        }
        environment.insert(u"LANG"_s, lang);
        // If the program has not ended within 30 seconds, runCommand reports -1 and the exit code
        // comparison fails.
        const Ran ran = runCommand(QStringLiteral(VEL_EXECUTABLE), arguments, environment, 30000);
        QCOMPARE(ran.exitCode, exitCode);
        // An empty expected prefix matches anything, so rows with an empty out or err leave that
        // stream unchecked here; the actual text is passed so a failure shows it.
        QVERIFY2(ran.out.startsWith(out), ran.out.constData());
        QVERIFY2(ran.err.startsWith(err), ran.err.constData());
        // The prefix check cannot tell empty output from extra output, so refusals also require
        // standard output to be empty.
        if (exitCode == 2) {
            QVERIFY(ran.out.isEmpty());
        }
    }

    void tryoutRefusesUnknownOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("refused");
        // The second row puts the program's own option after "--program /bin/true"; the script
        // must refuse it as unrecognized rather than hand it on.
        QTest::newRow("a misspelt option") << QStringList { u"--serve-onyl"_s } << QByteArray("--serve-onyl");
        QTest::newRow("an argument meant for the program")
            << QStringList { u"--program"_s, u"/bin/true"_s, u"--tryout"_s } << QByteArray("--tryout");
    }
    void tryoutRefusesUnknownOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, refused);
        // The script is run through /usr/bin/python3 by full path, so its own execute bit and
        // interpreter line do not matter here.
        const Ran ran = runCommand(u"/usr/bin/python3"_s, QStringList { tryoutScript } + arguments,
                                   QProcessEnvironment::systemEnvironment(), 30000);
        QCOMPARE(ran.exitCode, 2);
        // A usage error must be reported on standard error with exit code 2 and nothing on
        // standard output, showing the script stopped before starting anything.
        QVERIFY2(ran.err.startsWith("usage: tryout.py"), ran.err.constData());
        QVERIFY2(ran.err.contains("unrecognized arguments: " + refused), ran.err.constData());
        QVERIFY(ran.out.isEmpty());
    }

    // php is looked for on PATH; pyftpdlib is hidden behind a module of that
    // name that cannot be imported.
    void tryoutWithoutItsPackagesStartsTheProgramAlone_data()
    {
        QTest::addColumn<bool>("havePhp");
        QTest::addColumn<bool>("havePyftpdlib");
        QTest::addColumn<QByteArray>("packages");
        // packages is the space-separated list the script must name, PHP's package first; it
        // appears four times in the expected notice.
        QTest::newRow("no PHP") << false << true << QByteArray("php-cli");
        QTest::newRow("no pyftpdlib") << true << false << QByteArray("python3-pyftpdlib");
        QTest::newRow("neither") << false << false << QByteArray("php-cli python3-pyftpdlib");
    }
    void tryoutWithoutItsPackagesStartsTheProgramAlone()
    {
        QFETCH(bool, havePhp);
        QFETCH(bool, havePyftpdlib);
        QFETCH(QByteArray, packages);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // PATH is later replaced by this directory alone, so php is found only through the link
        // made here when havePhp is set.
        const QString bin = dir.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        if (havePhp) {
            QVERIFY(QFile::link(u"/usr/bin/php"_s, bin + u"/php"_s));
        }
        const QString hidden = dir.filePath(u"python"_s);
        QVERIFY(QDir().mkpath(hidden + u"/pyftpdlib"_s));
        // A pyftpdlib package on PYTHONPATH whose __init__ raises ImportError makes the import
        // fail even where the real module is installed, because PYTHONPATH entries are searched
        // before the installed packages.
        QVERIFY(writeExecutable(hidden + u"/pyftpdlib/__init__.py"_s, "raise ImportError('hidden')\n"));
        const QString program = dir.filePath(u"program"_s);
        // The program handed to --program is a shell script that prints its argument count, so the
        // expected output proves it was started with no arguments.
        QVERIFY(writeExecutable(program, "#!/bin/sh\necho \"program alone, $# arguments\"\n"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, bin);
        if (!havePyftpdlib) {
            environment.insert(u"PYTHONPATH"_s, hidden);
        }
        // Anything the script keeps under XDG_DATA_HOME lands in the temporary directory and is
        // removed with it.
        environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        const Ran ran
            = runCommand(u"/usr/bin/python3"_s, { tryoutScript, u"--program"_s, program }, environment, 30000);
        // With --program given, missing packages are no failure: exit 0, the program's own line on
        // standard output, and a notice on standard error.
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(ran.out, QByteArray("program alone, 0 arguments\n"));
        // For the "neither" row each install line ends "sudo apt install php-cli
        // python3-pyftpdlib"; the Japanese lines come before the English ones.
        const QByteArray expected = "お試しサイトに必要なパッケージがありません: " + packages
            + "\nインストールするには: sudo apt install " + packages
            + "\nThe try-out web space needs packages that are not installed: " + packages
            + "\nTo install them: sudo apt install " + packages
            + "\nプログラムだけを起動します。\nStarting the program alone.\n";
        QCOMPARE(ran.err, expected);

        // Without a program to start there is nothing to fall back on.
        const Ran serveOnly
            = runCommand(u"/usr/bin/python3"_s, { tryoutScript, u"--serve-only"_s }, environment, 30000);
        // With --serve-only there is only the space to offer, so the script exits with 1, still
        // names the install command and shows no "FTP host" line of a running space.
        QCOMPARE(serveOnly.exitCode, 1);
        QVERIFY(serveOnly.err.contains("sudo apt install " + packages));
        QVERIFY(!serveOnly.out.contains("FTP host"));
    }

    // Any output from desktop-file-validate fails the test, since standard output and standard
    // error together must be empty; a tool that cannot be started makes runCommand report -1.
    void desktopEntryValidates()
    {
        const Ran ran = runCommand(u"desktop-file-validate"_s,
                                   { QStringLiteral(VEL_SOURCE_DIR "/packaging/velcounter.desktop") });
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(ran.out + ran.err, QByteArray());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so the test process itself needs no
// display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
