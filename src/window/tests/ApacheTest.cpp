// The counter as a user installs it on rented space today: Apache with
// mod_php 8.2, PHP's own defaults (no prepend file, UTF-8 default charset)
// and every error shown, installed from the real window over FTP, checked by
// the program and read by a real browser.

#include "CounterPages.h"
#include "CounterSettings.h"
#include "Cp932.h"
#include "CurlFtp.h"
#include "FtpTestServer.h"
#include "RemoteListModel.h"
#include "ScriptHead.h"
#include "ServerSession.h"
#include "TimeZones.h"
#include "WindowFixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kPhpModule = u"/usr/lib/apache2/modules/libphp8.2.so"_s;
const QString kModules = u"/usr/lib/apache2/modules/"_s;

QString apacheProgram()
{
    const QString onPath = QStandardPaths::findExecutable(u"apache2"_s);
    return onPath.isEmpty() ? QStandardPaths::findExecutable(u"apache2"_s, { u"/usr/sbin"_s }) : onPath;
}

// A private Apache on a free loopback port, with a configuration of its own
// in a temporary folder: it neither needs nor touches a system instance.
struct Apache
{
    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

    ~Apache()
    {
        if (process.state() == QProcess::NotRunning) {
            return;
        }
        process.terminate(); // SIGTERM: the parent stops its children
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString address() const { return u"http://127.0.0.1:%1/"_s.arg(port); }
    QString errorLog() const
    {
        QFile file(dir.filePath(u"error.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool start(const QString &documentRoot)
    {
        port = TestProcesses::freePort();
        const QString root = dir.path();
        QStringList conf {
            u"ServerRoot \"%1\""_s.arg(root),
            u"PidFile \"%1/httpd.pid\""_s.arg(root),
            u"DefaultRuntimeDir \"%1\""_s.arg(root),
            u"ErrorLog \"%1/error.log\""_s.arg(root),
            u"LogLevel warn"_s,
            u"ServerName 127.0.0.1"_s,
            u"Listen 127.0.0.1:%1"_s.arg(port),
            u"LoadModule php_module %1"_s.arg(kPhpModule),
            u"StartServers 2"_s,
            u"TypesConfig /etc/mime.types"_s,
            u"DocumentRoot \"%1\""_s.arg(documentRoot),
            u"<Directory \"%1\">"_s.arg(documentRoot),
            u"    Require all granted"_s,
            u"    AllowOverride None"_s,
            u"</Directory>"_s,
            u"DirectoryIndex index.php index.html"_s,
            u"AddHandler application/x-httpd-php .php"_s,
            // Every error on the page, as a host with display_errors on; and
            // explicitly no prepend file, whatever php.ini says.
            u"php_admin_flag display_errors on"_s,
            u"php_admin_value error_reporting -1"_s,
            u"php_admin_value auto_prepend_file none"_s,
        };
        for (const QString &module : { u"mpm_prefork"_s, u"authz_core"_s, u"mime"_s, u"dir"_s }) {
            conf << u"LoadModule %1_module %2mod_%1.so"_s.arg(module, kModules);
        }
        if (::geteuid() == 0) {
            // Apache will not serve as root: its children run as nobody, who
            // may read the site and write only what the installer made writable.
            conf << u"User nobody"_s << u"Group nogroup"_s;
        }
        QFile file(dir.filePath(u"httpd.conf"_s));
        if (!file.open(QIODevice::WriteOnly) || file.write((conf.join(u'\n') + u'\n').toUtf8()) < 0) {
            return false;
        }
        file.close();
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        // In the foreground Apache stops by signalling its whole process
        // group: give it one of its own, or it takes the test runner along.
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(apacheProgram(), { u"-f"_s, file.fileName(), u"-DFOREGROUND"_s });
        return process.waitForStarted() && TestProcesses::waitForPort(port, 20000)
            && process.state() == QProcess::Running;
    }
};

// A browser of its own, in memory, that reads a page as a visitor sees it.
struct Browser
{
    QWebEngineProfile profile;
    QWebEnginePage page { &profile };

    Browser() { profile.setHttpCacheType(QWebEngineProfile::NoCache); }

    // The text the visitor reads; empty when the page did not load.
    QString visibleText(const QString &address)
    {
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(address));
        if (!loaded.wait(30000) || !loaded.constFirst().constFirst().toBool()) {
            return {};
        }
        return evaluate(u"document.body.innerText"_s).toString();
    }
    QVariant evaluate(const QString &script)
    {
        QVariant out;
        bool done = false;
        page.runJavaScript(script, [&](const QVariant &value) {
            out = value;
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 10000) {
            QTest::qWait(20);
        }
        return out;
    }
};

} // namespace

class ApacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedCounterRunsOnApache_data()
    {
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<CountingOptions>("counting");
        QTest::newRow("PHP 7 以降 by default: counts, the check says so, Chromium reads the labels")
            << ServerPhp::Php7 << CountingOptions();
        QTest::newRow("PHP 5 以前: the original page, byte for byte; the check explains split()")
            << ServerPhp::Php5 << CountingOptions();
        QTest::newRow("PHP 7 以降, every counting option: Chromium's reloads do not count, the owner's browser neither")
            << ServerPhp::Php7 << CountingOptions { true, true, true, u"00112233445566778899aabbccddeeff"_s };
    }
    void installedCounterRunsOnApache()
    {
        QFETCH(ServerPhp, php);
        QFETCH(CountingOptions, counting);
        if (apacheProgram().isEmpty() || !QFileInfo::exists(kPhpModule)) {
            QSKIP("apache2 or libapache2-mod-php 8.2 is not installed (scripts/setup.sh installs both)");
        }
        FtpTestServer ftp;
        if (::geteuid() == 0) {
            // The temporary folders are the owner's alone; Apache's children
            // must be able to reach the site below them.
            const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
            QVERIFY(QFile::setPermissions(ftp.root.path(), open));
            QVERIFY(QFile::setPermissions(ftp.home(), open));
        }
        QVERIFY(ftp.start());
        Apache apache;
        QVERIFY2(apache.start(ftp.home()), qPrintable(apache.errorLog()));

        WindowFixture f(std::make_unique<CurlFtpConnector>());
        QVERIFY(f.startAndShow());
        QString why;
        const auto *check = f.installAndCheck(ftp.host(), u"user"_s, u"secret"_s,
                                              { .php = php,
                                                .siteAddress = apache.address(),
                                                // the test's FTP server has no TLS
                                                .security = FtpSecurity::PlainFtp,
                                                .counting = counting },
                                              &why);
        QVERIFY2(check, qPrintable(why));
        // PHP 7 以降 unasked; a first start counts days in this computer's zone
        const ServerOptions unasked { .security = FtpSecurity::PlainFtp, .timeZone = TimeZones::computerZone() };
        QCOMPARE(f.dialogs.serverOptionsShown, QList<ServerOptions> { unasked });
        const QString report = check->text;

        // The page on the server is the generator's, for the chosen PHP.
        QByteArray expected = Cp932::encode(buildCounterPage(CounterType::Type1, PageMode::Server,
                                                             CounterSettings::defaultColorCodes(), {}, php, counting)
                                            + u"\r\n"_s);
        expected.replace("\r\n", "\n"); // stored with the server's line ends
        QCOMPARE(ftp.readFile(u"vel_cgi/velcnt/velcnt.php"_s), expected);

        if (php == ServerPhp::Php5) {
            // The original page stops on PHP 8; the check names the cause and the remedy.
            QVERIFY2(apache.errorLog().contains(u"Call to undefined function split()"_s),
                     qPrintable(apache.errorLog()));
            QVERIFY2(report.contains(u"split()"_s), qPrintable(report));
            QVERIFY2(report.contains(u"「PHP7以降」を選び、もう一度設置してください。"_s), qPrintable(report));
            QCOMPARE(check->icon, Dialogs::Icon::Exclamation);
            return;
        }
        QVERIFY2(report.startsWith(u"カウンタは正しく動作しています。ページに表示された合計は1です。"_s),
                 qPrintable(report));

        // Chromium decodes what Apache sends; each view counts exactly once.
        Browser browser;
        const QString page = apache.address() + u"vel_cgi/velcnt/velcnt.php"_s;
        for (qint64 view = 2; view <= 4; ++view) {
            const QString text = browser.visibleText(page);
            for (const QString &label : { u"今日"_s, u"昨日"_s, u"合計"_s }) {
                QVERIFY2(text.contains(label), qPrintable(text));
            }
            for (const QString &message : { u"Warning"_s, u"Notice"_s, u"Deprecated"_s, u"Fatal"_s }) {
                QVERIFY2(!text.contains(message), qPrintable(text));
            }
            // With the reload option, the browser counts once today.
            QCOMPARE(browser.evaluate(u"document.querySelector('b').innerText.trim()"_s).toString(),
                     QString::number(counting.skipReloads ? 2 : view));
        }
        if (counting.anyOn()) {
            // The cookies belong to the counter's folder; the owner link marks
            // a browser, which then counts no more, and a crawler never does.
            const QByteArray owner
                = TestProcesses::run(u"curl"_s, { u"-s"_s, u"-i"_s, page + u"?owner="_s + counting.ownerSecret });
            QVERIFY2(owner.contains("; Path=/vel_cgi/velcnt/; HttpOnly; SameSite=Lax"), owner.constData());
            const QByteArray mark = ScriptHead::ownerMark(counting.ownerSecret).toLatin1();
            QVERIFY2(owner.contains("Set-Cookie: velcnt_owner=" + mark), owner.constData());
            const QByteArray before = ftp.readFile(u"vel_cgi/velcnt/cnt.txt"_s);
            TestProcesses::run(
                u"curl"_s,
                { u"-s"_s, u"-A"_s, u"Mozilla/5.0"_s, u"-b"_s, u"velcnt_owner="_s + QString::fromLatin1(mark), page });
            TestProcesses::run(u"curl"_s, { u"-s"_s, u"-A"_s, u"Googlebot/2.1"_s, page });
            TestProcesses::run(u"curl"_s, { u"-s"_s, u"-I"_s, u"-A"_s, u"Mozilla/5.0"_s, page });
            QCOMPARE(ftp.readFile(u"vel_cgi/velcnt/cnt.txt"_s), before);
            const QByteArray day = TestProcesses::run(u"curl"_s, { u"-s"_s, u"-i"_s, u"-A"_s, u"Mozilla/5.0"_s, page });
            QVERIFY2(day.contains("; Path=/vel_cgi/velcnt/; HttpOnly; SameSite=Lax"), day.constData());
            QVERIFY(ftp.readFile(u"vel_cgi/velcnt/cnt.txt"_s).startsWith("3,"));
        }
        // PHP logs what it reports: not one message on any of the views.
        QVERIFY2(!apache.errorLog().contains(u"PHP "_s), qPrintable(apache.errorLog()));
    }

    // The last step of the job, as a user takes it on Apache with PHP 8:
    // the counter installed at the site's top and in a folder below it,
    // each checked at its own address; its tag placed into a Shift_JIS top
    // page and a UTF-8 page in the folder, which Chromium then shows with a
    // counting counter; a placing undone; the counter taken off the server
    // with its tags, the counts kept on this computer.
    void tagOnTheSitesPages()
    {
        if (apacheProgram().isEmpty() || !QFileInfo::exists(kPhpModule)) {
            QSKIP("apache2 or libapache2-mod-php 8.2 is not installed (scripts/setup.sh installs both)");
        }
        FtpTestServer ftp;
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(ftp.root.path(), open));
        QVERIFY(QFile::setPermissions(ftp.home(), open));
        QVERIFY(QDir(ftp.home()).mkpath(u"blog"_s));
        QVERIFY(QFile::setPermissions(ftp.home(u"blog"_s), open));
        // "日記" in Shift_JIS, declared; a UTF-8 page in the folder.
        const QByteArray top = "<html><head><meta charset=\"Shift_JIS\"><title>\x93\xfa\x8b\x4c</title></head>\r\n"
                               "<body>\r\n<p>\x93\xfa\x8b\x4c</p>\r\n</body></html>\r\n";
        const QByteArray blog = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n<body>\n"
                                "<h1>\xe6\x97\xa5\xe8\xa8\x98</h1>\n</body>\n</html>\n";
        ftp.writeFile(u"index.html"_s, top);
        ftp.writeFile(u"blog/page.html"_s, blog);
        QVERIFY(ftp.start());
        Apache apache;
        QVERIFY2(apache.start(ftp.home()), qPrintable(apache.errorLog()));

        WindowFixture f(std::make_unique<CurlFtpConnector>());
        QVERIFY(f.startAndShow());
        QString why;
        const auto *check
            = f.installAndCheck(ftp.host(), u"user"_s, u"secret"_s,
                                { .siteAddress = apache.address(), .security = FtpSecurity::PlainFtp }, &why);
        QVERIFY2(check, qPrintable(why));
        QVERIFY2(check->text.startsWith(u"カウンタは正しく動作しています。"_s), qPrintable(check->text));
        // The check reached the counter of that folder: the address is now
        // known to be the top folder's.
        QCOMPARE(f.window->document().serverOptions().siteFolder, u"/"_s);
        ServerSession &session = f.window->session();

        // The tag into the top page: the list puts it first; the change is
        // shown, then written and proved as a visitor sees it.
        f.dialogs.messages.clear();
        f.dialogs.choices = { 0 };
        f.dialogs.answers = { Dialogs::Answer::Ok };
        session.placeTag();
        QVERIFY(f.waitForFtp());
        QCOMPARE(f.dialogs.choicesShown.constFirst().constFirst(), u"index.html（トップページ）"_s);
        QVERIFY(f.dialogs.choicesShown.constFirst().contains(u"blog/page.html"_s));
        QCOMPARE(f.dialogs.messages.size(), 2);
        QVERIFY2(f.dialogs.messages.at(0).text.contains(u"+ <IFRAME src=\"vel_cgi/velcnt/velcnt.php\""_s),
                 qPrintable(f.dialogs.messages.at(0).text));
        const QString placed = f.dialogs.messages.at(1).text;
        QVERIFY2(placed.contains(u"ページにカウンタが表示されます（合計2）"_s), qPrintable(placed));
        QCOMPARE(f.dialogs.messages.at(1).icon, Dialogs::Icon::Information);
        // Only the tag's lines are new; the rest are the page's own bytes.
        const QByteArray written = ftp.readFile(u"index.html"_s);
        QVERIFY(written.startsWith(top.left(top.indexOf("</body>"))));
        QVERIFY(written.endsWith("</body></html>\r\n"));
        QVERIFY(written.contains("\r\n<IFRAME src=\"vel_cgi/velcnt/velcnt.php\" width=\"287\" height=\"64\""));

        // Chromium shows the page with the counter in its frame, counting.
        Browser browser;
        QVERIFY(!browser.visibleText(apache.address() + u"index.html"_s).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            browser
                .evaluate(
                    u"(function(){ const f = document.querySelector('iframe');"
                    " return f && f.contentDocument ? f.contentDocument.querySelector('b').innerText.trim() : ''; })()"_s)
                .toString(),
            u"3"_s, 15000);

        // A counter in the folder below: checked at its own address, and
        // proved to be that counter, not the top one.
        f.dialogs.messages.clear();
        session.enterFolderAt(rowNamed(f, u"blog"_s));
        QVERIFY(f.waitForFtp());
        QCOMPARE(session.directoryText(), u"/blog"_s);
        f.dialogs.answers = { Dialogs::Answer::Ok };
        QTest::mouseClick(f.get<QPushButton>(u"cmdMakeServerData"_s), Qt::LeftButton);
        QVERIFY(f.waitForFtp());
        const QString inBlog = f.dialogs.messages.constLast().text;
        QVERIFY2(inBlog.contains(u"【動作確認】\r\nカウンタは正しく動作しています。ページに表示された合計は1です。"_s),
                 qPrintable(inBlog));
        QVERIFY(!inBlog.contains(u"別のもの"_s));
        QVERIFY(ftp.readFile(u"blog/vel_cgi/velcnt/cnt.txt"_s).startsWith("1,"));

        // Its page gets the tag relative to itself.
        f.dialogs.messages.clear();
        f.dialogs.choices = { 0 };
        f.dialogs.answers = { Dialogs::Answer::Ok };
        session.placeTag();
        QVERIFY(f.waitForFtp());
        QCOMPARE(f.dialogs.choicesShown.constLast(), QStringList { u"page.html"_s });
        QVERIFY2(f.dialogs.messages.constLast().text.contains(u"ページにカウンタが表示されます（合計2）"_s),
                 qPrintable(f.dialogs.messages.constLast().text));
        QVERIFY(ftp.readFile(u"blog/page.html"_s).contains("<IFRAME src=\"vel_cgi/velcnt/velcnt.php\""));

        // Undone: the page's bytes as they were.
        f.dialogs.messages.clear();
        f.dialogs.choices = { 0 };
        session.undoTag();
        QVERIFY(f.waitForFtp());
        QCOMPARE(ftp.readFile(u"blog/page.html"_s), blog);

        // Placed again, then the folder's counter taken off: its counts are
        // kept first, its tag goes from the page, then its files and folders.
        f.dialogs.choices = { 0 };
        f.dialogs.answers = { Dialogs::Answer::Ok };
        session.placeTag();
        QVERIFY(f.waitForFtp());
        f.dialogs.messages.clear();
        f.dialogs.answers = { Dialogs::Answer::Ok };
        session.removeCounter();
        QVERIFY(f.waitForFtp());
        QCOMPARE(f.dialogs.messages.at(0).title, u"カウンタの削除"_s);
        QCOMPARE(f.dialogs.messages.at(0).defaultAnswer, Dialogs::Answer::Cancel);
        QVERIFY2(f.dialogs.messages.at(0).text.contains(u"page.html"_s), qPrintable(f.dialogs.messages.at(0).text));
        const QString removed = f.dialogs.messages.at(1).text;
        QVERIFY2(removed.startsWith(u"カウンタをサーバーから削除しました。"_s), qPrintable(removed));
        QVERIFY(!QFileInfo::exists(ftp.home(u"blog/vel_cgi"_s)));
        QCOMPARE(ftp.readFile(u"blog/page.html"_s), blog);
        const QStringList kept = QDir(f.window->paths().appDir + u"backup"_s).entryList({ u"cnt_*"_s }, QDir::Files);
        QVERIFY2(!kept.isEmpty(), qPrintable(removed));
        // The top folder's counter and page stay as they are.
        QVERIFY(ftp.readFile(u"index.html"_s).contains("vel_cgi/velcnt/velcnt.php"));
        QVERIFY(QFileInfo::exists(ftp.home(u"vel_cgi/velcnt/velcnt.php"_s)));
        QVERIFY2(!apache.errorLog().contains(u"PHP "_s), qPrintable(apache.errorLog()));
    }

private:
    static int rowNamed(WindowFixture &f, const QString &name)
    {
        const auto *model = f.window->findChild<RemoteListModel *>();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->rowAt(row).name == name) {
                return row;
            }
        }
        return -1;
    }
};

VEL_WINDOW_TEST_MAIN(ApacheTest)
#include "ApacheTest.moc"
