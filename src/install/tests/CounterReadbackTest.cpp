// The counter file read back from a real server, pyftpdlib and sshd, and
// the figures the page would show from it.

#include "CounterReadback.h"

#include "CurlFtp.h"
#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "SshTestServer.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;
using CounterReadback::Result;

namespace {

// What a row puts into velcnt: the file's bytes, no file, or a cnt.txt
// that cannot be read.
enum class Fixture { File, NoFile, NoFolder, Unreadable };

} // namespace

// Each slot with a _data twin runs once per row of its table: raw counter-file bytes go through
// CounterReadback::parse, and then through startingValues, problemText, dayNote or countDayText;
// readFromServer starts a real FTP or SFTP server for each row and reads the file through a live
// session.
class CounterReadbackTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first line as the page reads it: the total, the day and the seven
    // days as the file holds them.
    void parse_data()
    {
        // The bytes as the server would send them. Anything after the first line break, such as
        // "old tail" in the first row, never shows up in the figures.
        QTest::addColumn<QByteArray>("file");
        // Whether parse yields a value at all. When it yields none, the figures and day columns go
        // unchecked.
        QTest::addColumn<bool>("data");
        QTest::addColumn<QString>("figures"); // the total and the seven days, space separated
        // The day as a number, so the row written "05" expects 5. startingValues keeps the text as
        // written instead.
        QTest::addColumn<int>("day");
        // clang-format off
        QTest::newRow("nine fields, LF") << QByteArray("100,5,10,1,2,3,4,5,6\nold tail") << true << u"100 10 1 2 3 4 5 6"_s << 5;
        // A CR LF ending and a zero-padded day: the CR does not spoil the last figure, and "05"
        // reads as 5.
        QTest::newRow("seed CR LF, day 05") << QByteArray("100,05,10,1,2,3,4,5,6\r\n") << true << u"100 10 1 2 3 4 5 6"_s << 5;
        // Six fields are the fewest that parse: total, day and four days. The three missing days
        // read as 0, giving "1 2 3 4 0 0 0".
        QTest::newRow("six fields") << QByteArray("11,5,1,2,3,4\n") << true << u"11 1 2 3 4 0 0 0"_s << 5;
        // Empty trailing fields read as 0, just like absent ones.
        QTest::newRow("seven fields, written back empty") << QByteArray("11,5,2,2,3,4,5,,\n") << true << u"11 2 2 3 4 5 0 0"_s << 5;
        // Only the first nine fields count, so the 8 and 9 here are dropped.
        QTest::newRow("eleven fields: the rest ignored") << QByteArray("10,5,1,2,3,4,5,6,7,8,9\r\n") << true << u"10 1 2 3 4 5 6 7"_s << 5;
        // parse takes values above the page's caps as they are. startingValues is the one that
        // refuses them, as in its row "the page's own caps".
        QTest::newRow("at the caps") << QByteArray("999999999,5,99999,1,2,3,4,5,6\n") << true << u"999999999 99999 1 2 3 4 5 6"_s << 5;
        // Five fields, one short of the six needed, so there is no value.
        QTest::newRow("five fields: no data") << QByteArray("7,5,1,2,3\n") << false << QString() << 0;
        QTest::newRow("empty seed") << QByteArray("\r\n") << false << QString() << 0;
        QTest::newRow("empty file") << QByteArray() << false << QString() << 0;
        // clang-format on
    }
    // Joins the total and the days with spaces so that a single comparison covers all eight
    // figures, including the order of the days.
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, data);
        QFETCH(QString, figures);
        QFETCH(int, day);
        const std::optional<CounterReadback::Counts> counts = CounterReadback::parse(file);
        QCOMPARE(counts.has_value(), data);
        // Rows without a value stop here; their figures and day are left empty.
        if (!counts) {
            return;
        }
        QStringList read { QString::number(counts->total) };
        for (const qint64 count : counts->days) {
            read << QString::number(count);
        }
        QCOMPARE(read.join(u' '), figures);
        // The day is compared apart from the figures, because it sits second in the file but is
        // not one of the counts.
        QCOMPARE(counts->day, day);
    }

    // Taken as starting values, the figures stay as the server holds them,
    // with the server's day; what the fields cannot hold or this program
    // cannot read is told and nothing is taken.
    void startingValuesKeepTheServersDay_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Joined with single spaces. Rows where nothing is taken expect the empty string.
        QTest::addColumn<QString>("counts"); // txtCount0 to 7, space separated; empty when not taken
        // The day text exactly as the file holds it, so "05" stays "05" and "5" stays "5".
        QTest::addColumn<QString>("countDay");
        // Each problem text, joined with '|' in field order.
        QTest::addColumn<QString>("problems");
        // clang-format off
        QTest::newRow("the server's 13th, whatever this computer's date") << QByteArray("500,13,50,40,30,20,10,5,1\n") << u"500 50 40 30 20 10 5 1"_s << u"13"_s << QString();
        QTest::newRow("day 05 as the server wrote it") << QByteArray("100,05,10,1,2,3,4,5,6\r\n") << u"100 10 1 2 3 4 5 6"_s << u"05"_s << QString();
        QTest::newRow("written-back empty fields are 0") << QByteArray("11,5,2,2,3,4,5,,\n") << u"11 2 2 3 4 5 0 0"_s << u"5"_s << QString();
        // Blanks around a field and a leading sign are accepted. The -3 is carried over with its
        // sign.
        QTest::newRow("blanks and a sign") << QByteArray(" 11 , 5 ,+2,-3,3,4,5,6,7\n") << u"11 2 -3 3 4 5 6 7"_s << u"5"_s << QString();
        // 99999999 for the total and 99999 for a day are the largest values accepted, and 31 is
        // the highest day.
        QTest::newRow("at the fields' limits") << QByteArray("99999999,31,99999,1,2,3,4,5,99999\n") << u"99999999 99999 1 2 3 4 5 99999"_s << u"31"_s << QString();
        // One more than the total's limit. One problem is told, and none of the counts are taken,
        // not even those that fit.
        QTest::newRow("total of 100,000,000: told, not taken") << QByteArray("100000000,5,1,2,3,4,5,6,7\n") << QString() << QString() << u"合計の100,000,000は、合計の上限（99,999,999）を超えています。"_s;
        // Both over-limit fields are told, the total first and then the last day, in the order of
        // the file.
        QTest::newRow("the page's own caps") << QByteArray("999999999,5,99999,1,2,3,4,5,100000\n") << QString() << QString() << u"合計の999,999,999は、合計の上限（99,999,999）を超えています。|五昨日の100,000は、１日の上限（99,999）を超えています。"_s;
        QTest::newRow("a day of 100,000") << QByteArray("10,5,100000,1,2,3,4,5,6\n") << QString() << QString() << u"今日の100,000は、１日の上限（99,999）を超えています。"_s;
        // Twenty digits do not fit a signed 64-bit integer (9223372036854775807 is only 19 digits
        // long), so the value is told as unreadable rather than as over the limit.
        QTest::newRow("a 20-digit total cannot be read") << QByteArray("12345678901234567890,5,1,2,3,4,5,6,7\n") << QString() << QString() << u"合計の「12345678901234567890」は、数値として読めません。"_s;
        // The text shown is cut to its first 24 digits followed by an ellipsis, so a long field
        // cannot flood the message.
        QTest::newRow("a 40-digit total, shortened") << QByteArray("1234567890123456789012345678901234567890,5,1,2,3,4,5,6,7\n") << QString() << QString() << u"合計の「123456789012345678901234…」は、数値として読めません。"_s;
        // Only whole numbers are read, so 2.5 is unreadable.
        QTest::newRow("a fraction cannot be read") << QByteArray("10,5,2.5,1,2,3,4,5,6\n") << QString() << QString() << u"今日の「2.5」は、数値として読めません。"_s;
        QTest::newRow("a day field abc") << QByteArray("10,abc,1,2,3,4,5,6,7\n") << QString() << QString() << u"日付の欄「abc」は、日付として読めません。"_s;
        QTest::newRow("a day field 32") << QByteArray("10,32,1,2,3,4,5,6,7\n") << QString() << QString() << u"日付の欄「32」は、日付として読めません。"_s;
        QTest::newRow("a day field 0") << QByteArray("10,0,1,2,3,4,5,6,7\n") << QString() << QString() << u"日付の欄「0」は、日付として読めません。"_s;
        // An empty day field gets its own message, not the one that quotes the text.
        QTest::newRow("an empty day field") << QByteArray("10,,1,2,3,4,5,6,7\n") << QString() << QString() << u"日付の欄が空のため、どの日の数値か分かりません。"_s;
        // clang-format on
    }
    void startingValuesKeepTheServersDay()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, counts);
        QFETCH(QString, countDay);
        QFETCH(QString, problems);
        // Every row here has nine fields, so parse must succeed before startingValues is asked.
        const std::optional<CounterReadback::Counts> read = CounterReadback::parse(file);
        QVERIFY(read);
        const CounterReadback::StartingValues values = CounterReadback::startingValues(*read);
        QCOMPARE(values.problems.join(u'|'), problems);
        // When nothing is taken the entries are empty, so the joined separators trim down to the
        // empty expected string.
        QCOMPARE(QStringList(values.counts.begin(), values.counts.end()).join(u' ').trimmed(), counts);
        QCOMPARE(values.countDay, countDay);
        const QString told = CounterReadback::problemText(values);
        // problemText is empty exactly when there are no problems, and it carries every problem
        // line.
        QCOMPARE(told.isEmpty(), problems.isEmpty());
        for (const QString &problem : values.problems) {
            QVERIFY(told.contains(problem));
        }
        // What cannot be read has no value to be shown as 0.
        const auto unread = std::count_if(read->figures.begin(), read->figures.end(),
                                          [](const CounterReadback::Figure &figure) { return !figure.value; });
        // Each figure without a value matches one "cannot be read as a number" problem. Problems
        // with the day field use other wording and are not counted, so row 90 gives one of each.
        QCOMPARE(unread, values.problems.filter(u"数値として読めません"_s).size());
    }

    // Which of the server's days the figures belong to, against today where
    // the page counts its days.
    void dayNote_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("note");
        // This tail follows the note only when the day field reads, as the third row shows.
        const QString tail = u"\r\n初期値にすると、合計と7日分の数値を、サーバーの13日の分としてそのまま設置します。"
                             u"カウンタは、サーバーの日付が変わった後の最初のアクセスで、1日ずらします。"_s;
        // At 20:00 UTC on the 13th it is noon on the 13th in Los Angeles (UTC-8 in December), so
        // the note says the zone's today is the server's 13th too.
        QTest::newRow("the zone's today") << QByteArray("500,13,50,40,30,20,10,5,1\n") << u"America/Los_Angeles"_s
                                          << u"「今日」は、サーバーの日付で13日のことです"
                                             u"（America/Los_Angelesでも今日は13日です）。"_s
                + tail;
        // Tokyo (UTC+9) is at 05:00 on the 14th, a day past the file's day, so the note names both
        // dates and gives reasons the two could differ.
        QTest::newRow("the zone is a day ahead")
            << QByteArray("500,13,50,40,30,20,10,5,1\n") << u"Asia/Tokyo"_s
            << u"「今日」は、サーバーの日付で13日のことです。Asia/Tokyoでは今日は14日です。"
               u"その日から後にまだアクセスがないか、サーバーの日付がこのパソコンと違います。"_s
                + tail;
        // The day field does not read, so only that is told, with no tail.
        QTest::newRow("a day field that is none")
            << QByteArray("500,abc,50,40,30,20,10,5,1\n") << u"Asia/Tokyo"_s
            << u"ファイルの日付の欄「abc」を読めないため、どの日の数値か分かりません。"_s;
    }
    void dayNote()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, zone);
        QFETCH(QString, note);
        // A fixed instant, so that the rows do not depend on when the test runs.
        const QDateTime now(QDate(2026, 12, 13), QTime(20, 0), Qt::UTC); // Tokyo: 5 a.m. on the 14th
        // The result of parse is dereferenced without a check, so every row's file must parse.
        QCOMPARE(CounterReadback::dayNote(*CounterReadback::parse(file), zone, now), note);
        // The display text drops the leading zero ("05" shows as 5), while the installer still
        // writes the day exactly as it was read.
        QCOMPARE(CounterReadback::countDayText(u"05"_s),
                 u"今日〜五昨日は、サーバーの5日の数値です（サーバーから読み込んだ日付のまま設置します）。"_s);
        // With no day there is nothing to say, and the text is empty.
        QCOMPARE(CounterReadback::countDayText(QString()), QString());
    }

    void readFromServer_data()
    {
        QTest::addColumn<bool>("sftp");
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Result::Outcome>("outcome");
        // One nine-field file, used both alone and as the head of the 2 MB row.
        const QByteArray nine = "52802,13,525,522,243,42,534,1210,5234\n";
        // Every case runs twice, over plain FTP and over SFTP, and the server name becomes part of
        // the row name.
        for (const bool sftp : { false, true }) {
            const char *server = sftp ? "sshd" : "pyftpdlib";
            QTest::addRow("%s: nine fields", server) << sftp << Fixture::File << nine << Result::Outcome::Read;
            QTest::addRow("%s: six fields", server)
                << sftp << Fixture::File << QByteArray("11,5,1,2,3,4\r\n") << Result::Outcome::Read;
            QTest::addRow("%s: seven", server)
                << sftp << Fixture::File << QByteArray("11,5,2,2,3,4,5,,\n") << Result::Outcome::Read;
            QTest::addRow("%s: more than nine", server)
                << sftp << Fixture::File << QByteArray("10,5,1,2,3,4,5,6,7,8,9\r\n") << Result::Outcome::Read;
            // velcnt exists but holds no cnt.txt.
            QTest::addRow("%s: no cnt.txt", server)
                << sftp << Fixture::NoFile << QByteArray() << Result::Outcome::Missing;
            // Only vel_cgi is created, so the velcnt folder itself is missing.
            QTest::addRow("%s: no vel_cgi/velcnt", server)
                << sftp << Fixture::NoFolder << QByteArray() << Result::Outcome::NoFolder;
            QTest::addRow("%s: cnt.txt unreadable", server)
                << sftp << Fixture::Unreadable << QByteArray() << Result::Outcome::Unreadable;
            // All the page reads of a file is its first line.
            QTest::addRow("%s: 2 MB: its first line read", server)
                << sftp << Fixture::File << nine + QByteArray(2 * 1024 * 1024, 'x') << Result::Outcome::Read;
            // Two megabytes without a line break have no first line to keep, so the outcome is
            // Unreadable rather than Read.
            QTest::addRow("%s: 2 MB without a line end: unreadable", server)
                << sftp << Fixture::File << QByteArray(2 * 1024 * 1024, '7') << Result::Outcome::Unreadable;
        }
    }
    // The file of the remembered folder, read from another folder: the
    // session walks there and comes back to where it stood.
    void readFromServer()
    {
        QFETCH(bool, sftp);
        QFETCH(Fixture, fixture);
        QFETCH(QByteArray, bytes);
        QFETCH(Result::Outcome, outcome);
        if (sftp && ::geteuid() != 0) {
            QSKIP("the SFTP test server needs root to make its test user");
        }
        // Both servers are built for each row, but only the one the row needs is started below.
        FtpTestServer ftp;
        TrustedSshServer ssh;
        const QString home = sftp ? ssh.server.home() : ftp.home();
        // other/deeper is a place to stand away from the site, so readCounterFile has to walk off
        // and come back.
        QDir(home).mkpath(u"other/deeper"_s);
        // For NoFolder, velcnt is left out; for every other fixture the full path exists.
        QDir(home).mkpath(fixture == Fixture::NoFolder ? u"site/vel_cgi"_s : u"site/vel_cgi/velcnt"_s);
        const QString file = home + u"/site/vel_cgi/velcnt/cnt.txt"_s;
        // QFile closes on leaving this block, so the bytes are on disk before the server starts.
        if (fixture == Fixture::File) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        } else if (fixture == Fixture::Unreadable) {
            // A folder of that name: no server reads it as a file, whoever it runs as.
            QVERIFY(QDir().mkpath(file));
        }
        Connected c;
        if (sftp) {
            QVERIFY(ssh.start());
            c = ssh.connect();
        } else {
            QVERIFY(ftp.start());
            c = connectPlainFtp(ftp.host(), u"user"_s, u"secret"_s, { 5, 5, 5, 30 });
        }
        // On a failed connection, the connector's message becomes the failure text.
        QVERIFY2(c.session, qPrintable(c.result.message));
        QString top;
        QVERIFY(c.session->currentDirectory(top).ok);
        // A slash is added only when the top folder lacks one, so a top of "/" gives "/site"
        // rather than "//site".
        const QString site = (top.endsWith(u'/') ? top : top + u'/') + u"site"_s;
        // Two separate steps down, recorded as "before", so the session is known to stand
        // somewhere other than the site.
        QVERIFY(c.session->setCurrentDirectory("other").ok);
        QVERIFY(c.session->setCurrentDirectory("deeper").ok);
        QString before;
        c.session->currentDirectory(before);

        // The site folder is passed as an absolute path built from the server's own top folder.
        const Result result = CounterReadback::readCounterFile(*c.session, site);
        QCOMPARE(result.outcome, outcome);
        // Includes the '\n'. Without one, indexOf gives -1 and left(0) is empty, but that only
        // happens in a row that expects Unreadable.
        const QByteArray firstLine = bytes.left(bytes.indexOf('\n') + 1);
        // Nothing is kept unless the outcome is Read. Files up to 64 KiB come back whole; larger
        // ones only up to and including their first line, which is 38 bytes for the nine-field
        // head of the 2 MB row.
        QCOMPARE(result.bytes,
                 outcome != Result::Outcome::Read ? QByteArray()
                     : bytes.size() > 64 * 1024   ? firstLine
                                                  : bytes);
        // The folder is echoed back as it was given, even when the read fails.
        QCOMPARE(result.folder, site);
        QString after;
        c.session->currentDirectory(after);
        // Whatever the outcome, the session ends where it stood before the call.
        QCOMPARE(after, before);
        QList<FtpEntry> entries;
        // A listing after a failed read shows the session was left usable.
        QVERIFY(c.session->findFiles(entries).ok); // still at work
        if (outcome != Result::Outcome::Read) {
            // Every outcome other than Read has words for the user.
            QVERIFY(!CounterReadback::failureText(result).isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(CounterReadbackTest)
#include "CounterReadbackTest.moc"
