// The generated page, served for real by PHP with the compatibility prelude,
// its clock moved with libfaketime.

#include "CounterPages.h"
#include "CounterSettings.h"
#include "Cp932.h"
#include "TestProcesses.h"
#include "TextFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kPrelude = QStringLiteral(VEL_SOURCE_DIR "/src/generator/php/posix_compat.php");
const QString kFakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
const QString kVisitorHost = QStringLiteral("opc123.ppp.yahoo.co.jp");

class PhpSite
{
public:
    QTemporaryDir root;
    quint16 port = 0;
    QProcess server;

    PhpSite()
    {
        QDir(root.path()).mkpath(u"site"_s);
        QDir(root.path()).mkpath(u"mail"_s);
    }
    ~PhpSite()
    {
        // The server forks workers; they go with its process group.
        if (server.processId() > 0) {
            ::kill(-pid_t(server.processId()), SIGKILL);
        }
        server.waitForFinished(5000);
    }
    QString site(const QString &name = {}) const { return root.filePath(u"site/"_s + name); }

    void writePage(CounterType type, const QString &mail = {},
                   const ColorSet &colors = CounterSettings::defaultColorCodes())
    {
        TextFile::writeItem(site(u"velcnt.php"_s), buildCounterPage(type, PageMode::Server, colors, mail));
    }
    void writeCounter(const QByteArray &bytes)
    {
        QFile file(site(u"cnt.txt"_s));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    QByteArray counterFile() const
    {
        QFile file(site(u"cnt.txt"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QByteArray counterLine() const { return counterFile().split('\n').constFirst(); }

    // Runs the page once with php-cli in its folder; the exit code goes to exitCode.
    QByteArray runCli(int *exitCode) const
    {
        QProcess php;
        php.setWorkingDirectory(site());
        php.start(u"php"_s,
                  { u"-d"_s, u"auto_prepend_file="_s + kPrelude, u"-d"_s, u"display_errors=0"_s, u"velcnt.php"_s });
        php.waitForFinished(60000);
        *exitCode = php.exitStatus() == QProcess::NormalExit ? php.exitCode() : -1;
        return php.readAllStandardOutput();
    }

    // Serves the site with the clock set to the given UTC time. With a
    // visitor host, 127.0.0.2 resolves to it inside the server's namespace.
    bool start(const QString &utcTime, bool visitorHost = false)
    {
        port = TestProcesses::freePort();
        QStringList php { u"php"_s,
                          u"-S"_s,
                          u"127.0.0.1:%1"_s.arg(port),
                          u"-t"_s,
                          site(),
                          u"-d"_s,
                          u"auto_prepend_file="_s + kPrelude,
                          u"-d"_s,
                          u"date.timezone=UTC"_s,
                          u"-d"_s,
                          u"display_errors=0"_s,
                          u"-d"_s,
                          u"sendmail_path=cat > "_s + root.filePath(u"mail/mail.$$"_s) };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_PRELOAD"_s, kFakeTime);
        env.insert(u"FAKETIME"_s, u"@"_s + utcTime);
        env.insert(u"TZ"_s, u"UTC"_s);
        env.insert(u"PHP_CLI_SERVER_WORKERS"_s, u"4"_s);
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setChildProcessModifier([] { ::setsid(); });
        if (visitorHost) {
            QFile hosts(root.filePath(u"hosts"_s));
            hosts.open(QIODevice::WriteOnly);
            hosts.write("127.0.0.1 localhost\n127.0.0.2 " + kVisitorHost.toLatin1() + "\n");
            hosts.close();
            server.start(u"unshare"_s,
                         QStringList { u"-m"_s, u"sh"_s, u"-c"_s, u"mount --bind \"$0\" /etc/hosts && exec \"$@\""_s,
                                       hosts.fileName() }
                             + php);
        } else {
            server.start(php.takeFirst(), php);
        }
        return server.waitForStarted() && TestProcesses::waitForPort(port);
    }

    QString url() const { return u"http://127.0.0.1:%1/velcnt.php"_s.arg(port); }

    QString view(bool fromVisitorHost = false)
    {
        QStringList args { u"-s"_s, u"--max-time"_s, u"20"_s };
        if (fromVisitorHost) {
            args << u"--interface"_s << u"127.0.0.2"_s;
        }
        return Cp932::decode(TestProcesses::run(u"curl"_s, args << url()));
    }

    QList<QByteArray> mails() const
    {
        QList<QByteArray> out;
        const QDir dir(root.filePath(u"mail"_s));
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            out << file.readAll();
        }
        return out;
    }
};

// Decodes the RFC 2047 words of a header value.
QString decodeHeader(const QByteArray &value)
{
    static const QRegularExpression word(u"=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="_s);
    QString out;
    qsizetype at = 0;
    const QString text = QString::fromLatin1(value);
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = text.mid(at, m.capturedStart() - at);
        if (!between.trimmed().isEmpty()) {
            out += between;
        }
        QByteArray raw = m.captured(3).toLatin1();
        raw = m.captured(2).toUpper() == u"B"_s ? QByteArray::fromBase64(raw)
                                                : QByteArray::fromPercentEncoding(raw.replace('_', ' '), '=');
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        out += decoder.decode(raw);
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

struct Mail
{
    QString to;
    QString from;
    QString subject;
    QString body;
};

Mail parseMail(const QByteArray &bytes)
{
    const qsizetype split = bytes.indexOf("\n\n") >= 0 ? bytes.indexOf("\n\n") : bytes.indexOf("\r\n\r\n");
    QByteArray head = bytes.left(split);
    QByteArray body = bytes.mid(split).trimmed();
    head.replace("\r\n", "\n").replace("\n ", " ").replace("\n\t", " ");
    Mail mail;
    QByteArray charset = "UTF-8";
    bool base64 = false;
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "to") {
            mail.to = decodeHeader(value);
        } else if (name == "from") {
            mail.from = decodeHeader(value);
        } else if (name == "subject") {
            mail.subject = decodeHeader(value);
        } else if (name == "content-type" && value.contains("charset=")) {
            charset = value.mid(value.indexOf("charset=") + 8).replace('"', "").split(';').constFirst().trimmed();
        } else if (name == "content-transfer-encoding") {
            base64 = value.toLower() == "base64";
        }
    }
    if (base64) {
        body = QByteArray::fromBase64(body);
    }
    QStringDecoder decoder(charset.constData());
    mail.body = QString(decoder.decode(body)).replace(u"\r\n"_s, u"\n"_s);
    return mail;
}

} // namespace

class CounterServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(kFakeTime)) {
            QSKIP("libfaketime is not installed");
        }
    }

    // One view of a page over a given counter file, on a given day.
    void counting_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("empty seed starts from zero")
            << QByteArray("\r\n") << u"2026-12-05 10:00:00"_s << QByteArray("1,05,1,0,0,0,0,0,0");
        QTest::newRow("empty file starts from zero")
            << QByteArray() << u"2026-12-05 10:00:00"_s << QByteArray("1,05,1,0,0,0,0,0,0");
        QTest::newRow("same day counts on, day written back as read")
            << QByteArray("100,5,10,1,2,3,4,5,6\r\n") << u"2026-12-05 23:59:00"_s << QByteArray("101,5,11,1,2,3,4,5,6");
        QTest::newRow("two-digit day equals the seed's one-digit day")
            << QByteArray("100,05,10,1,2,3,4,5,6\n") << u"2026-12-05 00:00:01"_s << QByteArray("101,05,11,1,2,3,4,5,6");
        QTest::newRow("new day shifts once") << QByteArray("100,5,10,1,2,3,4,5,6\r\n") << u"2026-12-06 08:00:00"_s
                                             << QByteArray("101,06,1,10,1,2,3,4,5");
        QTest::newRow("three idle days still shift once")
            << QByteArray("100,5,10,1,2,3,4,5,6\r\n") << u"2026-12-08 08:00:00"_s
            << QByteArray("101,08,1,10,1,2,3,4,5");
        QTest::newRow("same day of the next month does not shift")
            << QByteArray("100,5,10,1,2,3,4,5,6\r\n") << u"2027-01-05 08:00:00"_s << QByteArray("101,5,11,1,2,3,4,5,6");
        QTest::newRow("total and today stop at their caps")
            << QByteArray("999999999,5,99999,1,2,3,4,5,6\r\n") << u"2026-12-05 12:00:00"_s
            << QByteArray("999999999,5,99999,1,2,3,4,5,6");
        QTest::newRow("a capped day moves on a new day")
            << QByteArray("999999999,5,99999,1,2,3,4,5,6\r\n") << u"2026-12-06 12:00:00"_s
            << QByteArray("999999999,06,1,99999,1,2,3,4,5");
        QTest::newRow("five fields count as no data")
            << QByteArray("7,5,1,2,3\r\n") << u"2026-12-05 12:00:00"_s << QByteArray("1,05,1,0,0,0,0,0,0");
        // PHP 5 reads the empty fields as 0 at the next view; PHP 8 stops there
        // with a TypeError in floor(). The page is kept as it is.
        QTest::newRow("seven fields write back empty ones")
            << QByteArray("10,5,1,2,3,4,5\r\n") << u"2026-12-05 12:00:00"_s << QByteArray("11,5,2,2,3,4,5,,");
        QTest::newRow("six fields on a new day")
            << QByteArray("10,5,1,2,3,4\r\n") << u"2026-12-06 12:00:00"_s << QByteArray("11,06,1,1,2,3,4,,");
        QTest::newRow("fields after the ninth are dropped")
            << QByteArray("10,5,1,2,3,4,5,6,7,8,9\r\n") << u"2026-12-05 12:00:00"_s << QByteArray("11,5,2,2,3,4,5,6,7");
    }
    void counting()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, now);
        QFETCH(QByteArray, after);
        PhpSite site;
        site.writePage(CounterType::Type1);
        site.writeCounter(before);
        QVERIFY(site.start(now));
        const QString page = site.view();
        QVERIFY2(page.trimmed().endsWith(u"</body></html>"_s), qPrintable(page.right(300)));
        QCOMPARE(site.counterLine(), after);
    }

    void figuresAndBarsPrintedByTheLayout_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QString>("barAttribute");
        QTest::addColumn<QStringList>("bars");
        // After the view: 11, 5, 0, 20, 0, 0, 20, today first.
        QTest::newRow("type 1, oldest on the left, scale 20")
            << CounterType::Type1 << u"height"_s
            << QStringList { u"20"_s, u"0"_s, u"0"_s, u"20"_s, u"0"_s, u"5"_s, u"11"_s };
        QTest::newRow("type 2, today at the top, scale 50")
            << CounterType::Type2 << u"width"_s
            << QStringList { u"27"_s, u"12"_s, u"0"_s, u"50"_s, u"0"_s, u"0"_s, u"50"_s };
    }
    void figuresAndBarsPrintedByTheLayout()
    {
        QFETCH(CounterType, type);
        QFETCH(QString, barAttribute);
        QFETCH(QStringList, bars);
        PhpSite site;
        site.writePage(type);
        site.writeCounter("1234566,5,10,5,0,20,0,0,20\r\n");
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        const QString page = site.view();
        QStringList seen;
        const QRegularExpression bar(u"cnt1x1\\.jpg\" width=\"(\\d+)\" height=\"(\\d+)\""_s);
        for (auto it = bar.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            seen << (barAttribute == u"height"_s ? m.captured(2) : m.captured(1));
        }
        QCOMPARE(seen, bars);
        QVERIFY(page.contains(u"1,234,567"_s)); // the total through number_format
        QVERIFY(page.contains(u">11</FONT>"_s)); // today's bar figure, unformatted
    }

    void missingCounterFile()
    {
        PhpSite site;
        site.writePage(CounterType::Type1);
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        QCOMPARE(site.view(),
                 u"<html><head><title>ミルテナ</title></head><body oncontextmenu=\"return false\">\r\n"
                 u"cnt.txtが見つかりません。"_s);
        QVERIFY(!QFile::exists(site.site(u"cnt.txt"_s)));
    }

    void unopenableCounterFile()
    {
        PhpSite site;
        site.writePage(CounterType::Type2);
        QVERIFY(QDir(site.site()).mkdir(u"cnt.txt"_s)); // exists, but cannot be opened for writing
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        QVERIFY(site.view().endsWith(u"\r\nカウンタの設定が間違っている可能性があります。"_s));
    }

    void notificationMail_data()
    {
        QTest::addColumn<bool>("withCounterFile");
        QTest::newRow("counting works") << true;
        QTest::newRow("counter file missing, mail still sent") << false;
    }
    void notificationMail()
    {
        QFETCH(bool, withCounterFile);
        if (TestProcesses::run(u"unshare"_s, { u"-m"_s, u"true"_s }).isNull() && ::geteuid() != 0) {
            QSKIP("needs a mount namespace to give the visitor a host name");
        }
        PhpSite site;
        site.writePage(CounterType::Type1, u"owner@example.jp"_s);
        if (withCounterFile) {
            site.writeCounter("\r\n");
        }
        QVERIFY(site.start(u"2026-12-05 09:08:07"_s, true));
        site.view(false); // from 127.0.0.1, localhost: no mail
        QCOMPARE(site.mails().size(), 0);
        site.view(true);
        site.view(true);
        const QList<QByteArray> mails = site.mails();
        QCOMPARE(mails.size(), 2);
        const Mail mail = parseMail(mails.constFirst());
        QCOMPARE(mail.to, u"owner@example.jp"_s);
        QCOMPARE(mail.from, u"owner@example.jp"_s);
        QCOMPARE(mail.subject, u"[Veltarunoカウンタ]Yahooサーファーが訪れました"_s);
        QVERIFY2(
            QRegularExpression(
                u"^Yahooサーファーらしき人が訪れた可能性があります。\n\n訪問日時：2026/12/05 9:08:\\d\\d\nホスト名："_s
                + QRegularExpression::escape(kVisitorHost) + u"$"_s)
                .match(mail.body)
                .hasMatch(),
            qPrintable(mail.body));
        QCOMPARE(site.counterLine(), withCounterFile ? QByteArray("3,05,3,0,0,0,0,0,0") : QByteArray("<missing>"));
    }

    void concurrentViewsLoseNoCount()
    {
        PhpSite site;
        site.writePage(CounterType::Type1);
        site.writeCounter("1000,5,100,0,0,0,0,0,0\r\n");
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        QProcess curl;
        curl.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        curl.start(u"curl"_s, { u"-s"_s, u"-Z"_s, u"--parallel-max"_s, u"16"_s, site.url() + u"?n=[1-2000]"_s });
        QVERIFY(curl.waitForFinished(300000));
        qInfo("2000 views, 16 at a time: %lld ms", timer.elapsed());
        QCOMPARE(site.counterLine(), QByteArray("3000,5,2100,0,0,0,0,0,0"));
    }

    // Judged by the bytes written: every non-ASCII character whose CP932 form
    // holds a backslash or a quote, in every colour slot and in the address,
    // right before a closing quote and before an attempt to run code. Page k
    // puts character (k + slot) mod N in each slot, so N pages cover every pair.
    void shiftJisQuoteBytes_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::newRow("type 1") << CounterType::Type1;
        QTest::newRow("type 2") << CounterType::Type2;
    }
    void shiftJisQuoteBytes()
    {
        QFETCH(CounterType, type);
        QStringList risky;
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            const QString text = QString(QChar(char16_t(c)));
            bool ok = false;
            const QByteArray bytes = Cp932::encode(text, &ok);
            if (ok && (bytes.contains('\\') || bytes.contains('\'') || bytes.contains('"'))) {
                risky << text;
            }
        }
        QVERIFY2(risky.size() >= 50 && risky.contains(u"ソ"_s), qPrintable(risky.join(QString())));

        PhpSite site;
        QStringList faults;
        for (qsizetype k = 0; k < risky.size(); ++k) {
            ColorSet colors;
            for (int slot = 0; slot < kColorSlotCount; ++slot) {
                const QString c = risky.at((k + slot) % risky.size());
                colors.at(slot) = u"#0"_s + c + u"\".var_dump(6*7).\""_s + c;
            }
            const QString mail = u".@time().time();}var_dump(6*7);if(0){//"_s + risky.at(k);
            site.writePage(type, mail, colors);
            site.writeCounter("\r\n");
            int lintCode = -1;
            const QByteArray lint = TestProcesses::run(u"php"_s, { u"-l"_s, site.site(u"velcnt.php"_s) }, &lintCode);
            int runCode = -1;
            const QByteArray out = site.runCli(&runCode);
            QString fault;
            if (lintCode != 0) {
                fault = u"does not parse: "_s + QString::fromLatin1(lint.trimmed());
            } else if (out.contains("int(42)")) {
                fault = u"runs code"_s;
            } else if (runCode != 0 || !out.trimmed().endsWith("</body></html>")) {
                fault = u"ends early: "_s + Cp932::decode(out.right(80));
            }
            if (!fault.isEmpty()) {
                faults << u"%1 (U+%2) %3"_s.arg(risky.at(k))
                              .arg(int(risky.at(k).at(0).unicode()), 4, 16, QChar(u'0'))
                              .arg(fault);
            }
        }
        QVERIFY2(
            faults.isEmpty(),
            qPrintable(u"%1 of %2 pages:\n"_s.arg(faults.size()).arg(risky.size()) + faults.mid(0, 5).join(u"\n"_s)));
    }

    // No text typed into a colour or address field breaks the page.
    void hostileInputs_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("mail");
        QTest::newRow("double quote and markup") << u"#\"><?php echo 1; ?>"_s << QString();
        QTest::newRow("single quote") << u"#'00'"_s << QString();
        QTest::newRow("backslash at the end") << u"#0000\\"_s << QString();
        QTest::newRow("dollar interpolation") << u"${phpinfo()}"_s << QString();
        QTest::newRow("control characters") << u"#00\t\u0001\u007F"_s << QString();
        QTest::newRow("quote in the address") << u"#FF0000"_s << u"a'.die();'@b.c"_s;
        QTest::newRow("backslash in the address") << u"#FF0000"_s << u"a@b.c\\"_s;
        QTest::newRow("header in the address") << u"#FF0000"_s << u"a@b.c\r\nBcc: x@y.z"_s;
    }
    void hostileInputs()
    {
        QFETCH(QString, color);
        QFETCH(QString, mail);
        for (const CounterType type : { CounterType::Type1, CounterType::Type2 }) {
            PhpSite site;
            ColorSet colors = CounterSettings::defaultColorCodes();
            colors.fill(color);
            site.writePage(type, mail, colors);
            site.writeCounter("\r\n");
            int exitCode = -1;
            const QByteArray lint = TestProcesses::run(u"php"_s, { u"-l"_s, site.site(u"velcnt.php"_s) }, &exitCode);
            QVERIFY2(exitCode == 0, lint.constData());
            QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
            const QString page = site.view();
            QVERIFY2(page.trimmed().endsWith(u"</body></html>"_s), qPrintable(page.right(300)));
            QVERIFY(!page.contains(u"<?php"_s));
            QCOMPARE(site.counterLine(), QByteArray("1,05,1,0,0,0,0,0,0"));
        }
    }
};

QTEST_GUILESS_MAIN(CounterServerTest)
#include "CounterServerTest.moc"
