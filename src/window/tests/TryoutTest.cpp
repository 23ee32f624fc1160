// What a new user does: start the try-out web space, connect to it from the
// real window, install the counter, and watch the site count.

#include "Cp932.h"
#include "CurlFtp.h"
#include "TestProcesses.h"
#include "WindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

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
        process.start(
            u"/usr/bin/python3"_s,
            { QStringLiteral(VEL_SOURCE_DIR "/tools/tryout.py"), u"--serve-only"_s, u"--folder"_s, folder.path() });
        if (!process.waitForStarted()) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        while (!out.contains("folder") && timer.elapsed() < 20000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
        }
        const auto field = [&out](const char *name) {
            const QRegularExpression re(u"%1\\s*: (\\S+)"_s.arg(QString::fromLatin1(name)));
            return re.match(QString::fromUtf8(out)).captured(1);
        };
        ftpHost = field("FTP host");
        user = field("user");
        password = field("password");
        site = field("site");
        return !ftpHost.isEmpty() && !password.isEmpty() && site.startsWith(u"http://127.0.0.1:"_s);
    }
    ~Tryout()
    {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString fetch(const QString &path) const
    {
        return Cp932::decode(TestProcesses::run(u"curl"_s, { u"-s"_s, u"--max-time"_s, u"20"_s, site + path }));
    }
    static qint64 totalOf(const QString &page)
    {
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
        QTest::newRow("type 1") << 0;
        QTest::newRow("type 2") << 1;
    }
    void newUserSeesTheCounterCount()
    {
        QFETCH(int, type);
        Tryout tryout;
        QVERIFY(tryout.start());
        QVERIFY(tryout.fetch(u""_s).contains(u"vel_cgi/velcnt/velcnt.php"_s));

        WindowFixture f(std::make_unique<CurlFtpConnector>());
        QVERIFY(f.startAndShow());
        f.window->showPage(0);
        QTest::mouseClick(f.get<QRadioButton>(u"optCounterType%1"_s.arg(type)), Qt::LeftButton);
        QVERIFY(f.waitForPreview());
        f.window->showPage(2);
        f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(tryout.ftpHost);
        f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(tryout.user);
        f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(tryout.password);
        QTest::mouseClick(f.get<QPushButton>(u"cmdConnect"_s), Qt::LeftButton);
        QVERIFY(f.window->isConnected());
        QTest::mouseClick(f.get<QPushButton>(u"cmdMakeServerData"_s), Qt::LeftButton);
        QVERIFY2(f.dialogs.messages.constLast().title == u"設置完了"_s,
                 qPrintable(f.dialogs.messages.constLast().text));

        const QString first = tryout.fetch(u"vel_cgi/velcnt/velcnt.php"_s);
        const QString second = tryout.fetch(u"vel_cgi/velcnt/velcnt.php"_s);
        QVERIFY2(Tryout::totalOf(first) >= 1, qPrintable(first.right(400)));
        QCOMPARE(Tryout::totalOf(second), Tryout::totalOf(first) + 1);
        QVERIFY(first.contains(u"今日"_s));
        QVERIFY(second.contains(type == 0 ? u"width=\"287\""_s : u"width=\"177\""_s));
    }
};

VEL_WINDOW_TEST_MAIN(TryoutTest)
#include "TryoutTest.moc"
