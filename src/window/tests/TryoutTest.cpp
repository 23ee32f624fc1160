// What a new user does: start the try-out web space, connect to it from the
// real window, install the counter, and watch the site count.

#include "CounterTag.h"
#include "Cp932.h"
#include "CurlFtp.h"
#include "TestProcesses.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Tryout ties the try-out server to one scope: it owns a temporary folder and the python process
// serving it, and the destructor stops that process, so each test gets its own server and files.
struct Tryout
{
    QTemporaryDir folder;
    QProcess process;
    QString ftpHost;
    QString user;
    QString password;
    QString site;

    bool start()
    {
        // The script runs with --serve-only against the temporary folder; its path is fixed at
        // build time from VEL_BINARY_DIR.
        process.start(u"/usr/bin/python3"_s,
                      { QStringLiteral(VEL_BINARY_DIR "/share/velcounter/tryout.py"), u"--serve-only"_s, u"--folder"_s,
                        folder.path() });
        if (!process.waitForStarted()) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        // Stdout is read in 200 ms slices until some text contains "folder" or 20 s pass. The
        // fields below are parsed only from what was read by then, so a field printed later comes
        // back empty.
        while (!out.contains("folder") && timer.elapsed() < 20000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        const auto field = [&out](const char *name) {
            // A field is its name, optional spaces, a colon and a space, then non-space
            // characters; for "password : p1" this yields "p1", and a missing field yields an
            // empty string.
            const QRegularExpression re(u"%1\\s*: (\\S+)"_s.arg(QString::fromLatin1(name)));
            return re.match(QString::fromUtf8(out)).captured(1);
        };
        ftpHost = field("FTP host");
        user = field("user");
        password = field("password");
        site = field("site");
        // The user is not checked, so an empty user still passes. Success needs a host, a
        // password, and a site address beginning with the local loopback address and a port.
        return !ftpHost.isEmpty() && !password.isEmpty() && site.startsWith(u"http://127.0.0.1:"_s);
    }
    // The process is asked to stop and given 10 s, then killed and waited on without a limit.
    ~Tryout()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    QByteArray fetchBytes(const QString &path) const
    {
        // curl runs silently with a 20 s limit. The path is appended to site as it stands, so an
        // empty path fetches site itself; a failed fetch gives whatever the run returns, and
        // totalOf then reports -1.
        return TestProcesses::run(u"curl"_s, { u"-s"_s, u"--max-time"_s, u"20"_s, site + path });
    }
    // The counter's page, in Shift_JIS.
    QString fetch(const QString &path) const { return Cp932::decode(fetchBytes(path)); }
    // The site's home page, in UTF-8.
    QString fetchHome() const { return QString::fromUtf8(fetchBytes({})); }
    static qint64 totalOf(const QString &page)
    {
        // The first bold number on the page is taken; for example, "<B> 1,234 </B>" gives 1234
        // once the commas are removed, and a page without one gives -1.
        const auto m = QRegularExpression(u"<B>\\s*([\\d,]+)\\s*</B>"_s).match(page);
        return m.hasMatch() ? m.captured(1).remove(u',').toLongLong() : -1;
    }
};

} // namespace

class TryoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newUserSeesTheCounterCount_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<ServerPhp>("php");
        // type is the index in the radio button name optCounterType%1; below, 0 is treated as
        // Type1 and any other value as Type2.
        QTest::newRow("type 1") << 0 << ServerPhp::Php7;
        QTest::newRow("type 2") << 1 << ServerPhp::Php7;
        QTest::newRow("type 1 for PHP 5: the check explains") << 0 << ServerPhp::Php5;
    }
    void newUserSeesTheCounterCount()
    {
        QFETCH(int, type);
        QFETCH(ServerPhp, php);
        // Declared before the fixture, so the window is destroyed before the server is stopped.
        Tryout tryout;
        QVERIFY(tryout.start());
        // The site's page has a place for the counter, and no counter yet.
        const QString before = tryout.fetchHome();
        QVERIFY2(before.contains(u"<!--velcnt-->"_s), qPrintable(before));
        QVERIFY(!before.contains(u"velcnt.php"_s));

        WindowFixture f(std::make_unique<CurlFtpConnector>());
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        QTest::mouseClick(f.get<QRadioButton>(u"optCounterType%1"_s.arg(type)), Qt::LeftButton);
        QVERIFY(f.waitForPreview());
        // The completion and the check it starts, in one message: the page counts on bare PHP 8.
        QString why;
        QString statusDuringMessage;
        // The hook runs while a message is open, so it captures the label's text at that moment,
        // to compare with the cleared text afterwards.
        f.dialogs.onMessage = [&f, &statusDuringMessage](const ScriptedDialogs::Message &) {
            statusDuringMessage = f.get<QLabel>(u"lblCheckResult"_s)->text();
        };
        const auto *check = f.installAndCheck(tryout.ftpHost, tryout.user, tryout.password,
                                              ServerOptions { .php = php,
                                                              .siteAddress = tryout.site,
                                                              // as the program sets it for the try-out
                                                              .security = FtpSecurity::PlainFtp },
                                              &why);
        // A null result fails the test, with why as the reason.
        QVERIFY2(check, qPrintable(why));
        if (php == ServerPhp::Php5) {
            // The original page stops on PHP 8; the check names the cause and the remedy.
            QVERIFY2(check->text.contains(u"split()"_s), qPrintable(check->text));
            QVERIFY(check->text.contains(u"「PHP7以降」を選び、もう一度設置してください。"_s));
            QCOMPARE(check->icon, Dialogs::Icon::Exclamation);
            // The PHP 5 row ends after the check and never places the tag.
            return;
        }
        QVERIFY2(check->text.startsWith(u"カウンタは正しく動作しています。ページに表示された合計は1です。"_s),
                 qPrintable(check->text));
        // The status beside 動作確認 stands while the message is open and is
        // cleared when it closes.
        QVERIFY2(statusDuringMessage.contains(u"正常に動いています"_s), qPrintable(statusDuringMessage));
        QVERIFY(f.get<QLabel>(u"lblCheckResult"_s)->text().isEmpty());

        // The program puts the tag on the home page, as the page's steps say.
        f.dialogs.messages.clear();
        // The scripted dialogs pick the first offered page and confirm with OK; the next check
        // expects that first page to be index.html.
        f.dialogs.choices = { 0 };
        f.dialogs.answers = { Dialogs::Answer::Ok };
        QTest::mouseClick(f.get<QPushButton>(u"cmdPlaceTag"_s), Qt::LeftButton);
        QVERIFY(f.waitForFtp());
        QCOMPARE(f.dialogs.choicesShown.constFirst().constFirst(), u"index.html（トップページ）"_s);
        // Only messages from placing the tag are counted, because the list was cleared first.
        QCOMPARE(f.dialogs.messages.size(), 2);
        QVERIFY2(f.dialogs.messages.at(1).text.contains(u"ページにカウンタが表示されます（合計2）"_s),
                 qPrintable(f.dialogs.messages.at(1).text));
        const QString home = tryout.fetchHome();
        // The frame's width and height must match CounterTag's size for the chosen type.
        const CounterTag::FrameSize size = CounterTag::frameSize(type == 0 ? CounterType::Type1 : CounterType::Type2);
        QVERIFY2(home.contains(u"<!--velcnt-->\n<!--Veltarunoカウンター-->\n<IFRAME src=\"vel_cgi/velcnt/velcnt.php\" "
                               "width=\"%1\" height=\"%2\""_s.arg(size.width)
                                   .arg(size.height)),
                 qPrintable(home));

        // Every visit adds one. The check's visit gave a total of 1, the placing message reports
        // 2, so the first direct fetch must read 3 and the second must read one more.
        const QString first = tryout.fetch(u"vel_cgi/velcnt/velcnt.php"_s);
        const QString second = tryout.fetch(u"vel_cgi/velcnt/velcnt.php"_s);
        QVERIFY2(Tryout::totalOf(first) == 3, qPrintable(first.right(400)));
        QVERIFY(!first.contains(u"Warning"_s) && !first.contains(u"Deprecated"_s) && !first.contains(u"Notice"_s));
        QCOMPARE(Tryout::totalOf(second), Tryout::totalOf(first) + 1);
        QVERIFY(first.contains(u"今日"_s));
        QVERIFY(second.contains(type == 0 ? u"width=\"287\""_s : u"width=\"177\""_s));
    }
};

VEL_WINDOW_TEST_MAIN(TryoutTest)
#include "TryoutTest.moc"
