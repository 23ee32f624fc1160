/*
 * Tests of the counter page builder and the code around it. Whole page texts are checked against
 * golden files under VEL_TEST_DATA. Other tests check that unused colour slots, hostile colour
 * codes, refused mail addresses and bad zone ids never reach the text, and that a page names
 * $_SERVER only where it reads the visitor's address. The rest cover the CP932 bytes of a written
 * page and the cnt.txt seed with its day. When a golden file is missing and VEL_WRITE_GOLDEN is
 * set, wholeTexts writes the built text as that file, though the comparison still fails on that
 * run.
 */
#include "CounterPages.h"

#include "CounterSeed.h"
#include "CounterTag.h"
#include "Cp932.h"
#include "HostileInputs.h"
#include "MailAddress.h"
#include "ScriptHead.h"
#include "TestFiles.h"
#include "TextFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using TestFiles::readBytes;
using TestFiles::writeBytes;

namespace {

// The colours the expected texts were written with: one distinct code per slot.
ColorSet goldenColors()
{
    ColorSet colors;
    for (int n = 0; n < kColorSlotCount; ++n) {
        // Slot n gets red 0x10+n, green 0x20+2n and blue 0xF0-n, each as two digits, upper-cased.
        // Slot 0 is "#1020F0" and slot 3 is "#1326ED", so a code placed in the wrong slot shows in
        // the text.
        colors.at(n) = u"#%1%2%3"_s.arg(0x10 + n, 2, 16, QLatin1Char('0'))
                           .arg(0x20 + 2 * n, 2, 16, QLatin1Char('0'))
                           .arg(0xF0 - n, 2, 16, QLatin1Char('0'))
                           .toUpper();
    }
    return colors;
}

QString golden(const QString &name)
{
    // VEL_TEST_DATA is a string literal, so it joins "/" at compile time.
    QFile file(QStringLiteral(VEL_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file yields this marker instead of an error. wholeTexts compares against it,
        // which fails, and checks its prefix to decide whether to write the file.
        return u"<missing %1>"_s.arg(name);
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

class CounterPagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeTexts_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<PageMode>("mode");
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<CountingOptions>("counting");
        QTest::addColumn<QString>("zone");
        const QString mail = u"owner@example.jp"_s;
        for (const auto type : { CounterType::Type1, CounterType::Type2 }) {
            const QString t = type == CounterType::Type1 ? u"type1"_s : u"type2"_s;
            const QByteArray n = t.toLatin1();
            // The three preview rows share one golden file, because a preview ignores both the
            // mail address and the PHP version.
            QTest::addRow("%s preview", n.constData()) << type << PageMode::Preview << ServerPhp::Php7 << QString()
                                                       << t + u"_preview.txt"_s << CountingOptions() << QString();
            QTest::addRow("%s preview ignores the address", n.constData())
                << type << PageMode::Preview << ServerPhp::Php7 << mail << t + u"_preview.txt"_s << CountingOptions()
                << QString();
            QTest::addRow("%s preview the same for php 5", n.constData())
                << type << PageMode::Preview << ServerPhp::Php5 << mail << t + u"_preview.txt"_s << CountingOptions()
                << QString();
            QTest::addRow("%s server for php 5", n.constData())
                << type << PageMode::Server << ServerPhp::Php5 << QString() << t + u"_server.txt"_s << CountingOptions()
                << QString();
            QTest::addRow("%s server for php 5 with notification", n.constData())
                << type << PageMode::Server << ServerPhp::Php5 << mail << t + u"_server_mail.txt"_s << CountingOptions()
                << QString();
            // The padded address must give the same text as the plain one, so the builder trims
            // the address itself.
            QTest::addRow("%s server for php 5, address trimmed again", n.constData())
                << type << PageMode::Server << ServerPhp::Php5 << u"  "_s + mail + u" "_s << t + u"_server_mail.txt"_s
                << CountingOptions() << QString();
            QTest::addRow("%s server for php 7+", n.constData())
                << type << PageMode::Server << ServerPhp::Php7 << QString() << t + u"_server_php7.txt"_s
                << CountingOptions() << QString();
            QTest::addRow("%s server for php 7+ with notification", n.constData())
                << type << PageMode::Server << ServerPhp::Php7 << mail << t + u"_server_php7_mail.txt"_s
                << CountingOptions() << QString();
            // The counting options: a block in front of the first line, and
            // a view that is not counted reads and writes nothing.
            const QString secret = u"00112233445566778899aabbccddeeff"_s;
            // Only skipReloads is on here; the other options keep their defaults.
            QTest::addRow("%s server for php 7+, reloads not counted", n.constData())
                << type << PageMode::Server << ServerPhp::Php7 << QString() << t + u"_server_php7_reloads.txt"_s
                << CountingOptions { .skipReloads = true } << QString();
            QTest::addRow("%s server for php 7+, every option, with notification", n.constData())
                << type << PageMode::Server << ServerPhp::Php7 << mail << t + u"_server_php7_counting_mail.txt"_s
                << CountingOptions { true, true, true, secret } << QString();
            // With every option on and a secret, a PHP 5 page still matches the plain mail file,
            // because the counting options only change pages for PHP 7 and later.
            QTest::addRow("%s server for php 5 ignores the options", n.constData())
                << type << PageMode::Server << ServerPhp::Php5 << mail << t + u"_server_mail.txt"_s
                << CountingOptions { true, true, true, secret } << QString();
            // The time zone the page counts its days in: one line right after
            // the content type, and only a zone id reaches the page.
            QTest::addRow("%s server for php 7+, days in Asia/Tokyo", n.constData())
                << type << PageMode::Server << ServerPhp::Php7 << QString() << t + u"_server_php7_zone.txt"_s
                << CountingOptions() << u"Asia/Tokyo"_s;
            QTest::addRow("%s server for php 7+, every option, days in America/New_York", n.constData())
                << type << PageMode::Server << ServerPhp::Php7 << mail << t + u"_server_php7_zone_counting_mail.txt"_s
                << CountingOptions { true, true, true, secret } << u"America/New_York"_s;
            // A zone id has no effect on a PHP 5 page.
            QTest::addRow("%s server for php 5 ignores the zone", n.constData())
                << type << PageMode::Server << ServerPhp::Php5 << QString() << t + u"_server.txt"_s << CountingOptions()
                << u"Asia/Tokyo"_s;
            // Each of these gives the text of no zone at all, because only an exact zone id is
            // written. The inputs are a misspelling, the wrong case, an offset, a quote that would
            // close the PHP string, a path and a backslash.
            for (const QString &bad : { u"Asia/Tokio"_s, u"asia/tokyo"_s, u"UTC+09:00"_s,
                                        u"Asia/Tokyo'); phpinfo(); //"_s, u"../../etc/passwd"_s, u"Asia\\Tokyo"_s }) {
                QTest::addRow("%s server for php 7+, no zone id: %s", n.constData(), qPrintable(bad))
                    << type << PageMode::Server << ServerPhp::Php7 << QString() << t + u"_server_php7.txt"_s
                    << CountingOptions() << bad;
            }
        }
    }
    void wholeTexts()
    {
        QFETCH(CounterType, type);
        QFETCH(PageMode, mode);
        QFETCH(ServerPhp, php);
        QFETCH(QString, mail);
        QFETCH(QString, expected);
        QFETCH(CountingOptions, counting);
        QFETCH(QString, zone);
        const QString text = buildCounterPage(type, mode, goldenColors(), mail, php, counting, zone);
        const QString want = golden(expected);
        // On a mismatch, the first line that differs is logged before QCOMPARE fails. Lines past
        // the end of the shorter text are not reported.
        if (text != want) {
            const QStringList a = text.split(u"\r\n"_s);
            const QStringList b = want.split(u"\r\n"_s);
            for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
                if (a.at(i) != b.at(i)) {
                    qWarning("line %lld differs:\n got  %s\n want %s", i + 1, qPrintable(a.at(i)), qPrintable(b.at(i)));
                    break;
                }
            }
        }
        // The golden file is written only when it was missing, so an existing file is never
        // overwritten here.
        if (want.startsWith(u"<missing"_s) && qEnvironmentVariableIsSet("VEL_WRITE_GOLDEN")) {
            writeBytes(QStringLiteral(VEL_TEST_DATA "/") + expected, text.toUtf8());
        }
        QCOMPARE(text, want);
    }

    void unusedSlotsNeverReachTheText_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QList<int>>("unused");
        // Type 1 never reads slot 2, and type 2 never reads slots 2, 4, 6 and 8.
        QTest::newRow("type 1") << CounterType::Type1 << QList<int> { 2 };
        QTest::newRow("type 2") << CounterType::Type2 << QList<int> { 2, 4, 6, 8 };
    }
    void unusedSlotsNeverReachTheText()
    {
        QFETCH(CounterType, type);
        QFETCH(QList<int>, unused);
        for (const PageMode mode : { PageMode::Preview, PageMode::Server }) {
            ColorSet colors = goldenColors();
            const QString before = buildCounterPage(type, mode, colors, {});
            for (int slot : unused) {
                colors.at(slot) = u"#ABCDEF"_s;
            }
            // Changing only the unused slots leaves the text identical, in the preview and in the
            // server page alike.
            QCOMPARE(buildCounterPage(type, mode, colors, {}), before);
        }
    }

    void emptyCodesGiveEmptyAttributes()
    {
        // A default ColorSet holds empty codes. Each placeholder is then replaced with nothing,
        // and none of them may be left in the text.
        ColorSet colors;
        const QString text = buildType1Page(PageMode::Preview, colors, {});
        QVERIFY(text.contains(u"bgcolor=\"\""_s));
        QVERIFY(text.contains(u"color=\"\""_s));
        QVERIFY(!text.contains(u"{C"_s));
    }

    // Hostile codes are written as character references: the attribute stays
    // closed and PHP reads nothing in them.
    void unsafeColorCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("written");
        QTest::newRow("ordinary code untouched") << u"#ff8000"_s << u"#ff8000"_s;
        QTest::newRow("colour name untouched") << u"red"_s << u"red"_s;
        for (const HostileInputs::Color &row : HostileInputs::colorCodes()) {
            QTest::newRow(row.name) << row.code << row.written;
        }
    }
    void unsafeColorCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, written);
        for (const CounterType type : { CounterType::Type1, CounterType::Type2 }) {
            ColorSet colors = goldenColors();
            colors.at(3) = code; // slot 3 also stands inside the PHP echo statements
            colors.at(0) = code;
            const QString text = buildCounterPage(type, PageMode::Server, colors, {});
            // The same written form must stand in the HTML attribute and in the escaped
            // color=\"...\" inside the PHP echo.
            QVERIFY(text.contains(u"bgcolor=\""_s + written + u'"'));
            QVERIFY(text.contains(u"color=\\\""_s + written + u"\\\""_s));
        }
    }

    void mailAddressCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("address");
        // An empty or blank field is accepted as the empty address. A refusal gives no value at
        // all.
        QTest::newRow("empty passes") << u""_s << true << u""_s;
        QTest::newRow("spaces only pass as empty") << u"   "_s << true << u""_s;
        QTest::newRow("plain address") << u"owner@example.jp"_s << true << u"owner@example.jp"_s;
        QTest::newRow("trimmed") << u"  a@b.c "_s << true << u"a@b.c"_s;
        // "@." passes while "a.b@c" fails: the rows need a full stop after the at sign and check
        // little else of the shape.
        QTest::newRow("at sign and full stop alone") << u"@."_s << true << u"@."_s;
        QTest::newRow("full stop only before the at sign") << u"a.b@c"_s << false << u""_s;
        QTest::newRow("no at sign") << u"owner.example.jp"_s << false << u""_s;
        QTest::newRow("single quote would end the PHP string") << u"o'wner@example.jp"_s << false << u""_s;
        QTest::newRow("backslash") << u"owner\\@example.jp"_s << false << u""_s;
        QTest::newRow("double quote") << u"\"o\"@example.jp"_s << false << u""_s;
        QTest::newRow("line feed would add a header") << u"a@b.c\nBcc: x@y.z"_s << false << u""_s;
        QTest::newRow("tab") << u"a@b.c\t"_s << false << u""_s;
        // This text is refused like any character outside ASCII.
        QTest::newRow("kana whose CP932 form ends in 0x5C")
            << u".@time().time();}var_dump(6*7);if(0){//ソ"_s << false << u""_s;
        QTest::newRow("any character outside ASCII") << u"owner@例え.jp"_s << false << u""_s;
    }
    void mailAddressCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, address);
        // The result holds the trimmed address when accepted, and nothing when refused.
        const std::optional<QString> result = MailAddress::validateMailAddress(text);
        QCOMPARE(result.has_value(), accepted);
        if (result) {
            QCOMPARE(*result, address);
        }
    }

    // The builder drops an address the check refuses, when called directly.
    void unsafeAddressNeverReachesTheScript_data()
    {
        QTest::addColumn<QString>("address");
        for (const HostileInputs::Address &row : HostileInputs::mailAddresses()) {
            QTest::newRow(row.name) << row.address;
        }
    }
    void unsafeAddressNeverReachesTheScript()
    {
        QFETCH(QString, address);
        // Every refused address gives exactly the PHP 7 page with no notification.
        const QString text = buildType1Page(PageMode::Server, goldenColors(), address, ServerPhp::Php7);
        QCOMPARE(text, golden(u"type1_server_php7.txt"_s));
    }

    void tagsAndHostPages_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("type 1") << CounterType::Type1 << u"type1"_s;
        QTest::newRow("type 2") << CounterType::Type2 << u"type2"_s;
    }
    void tagsAndHostPages()
    {
        QFETCH(CounterType, type);
        QFETCH(QString, suffix);
        const CounterTag::FrameSize size = CounterTag::frameSize(type);
        const QString tag = CounterTag::buildCounterTag(size);
        QCOMPARE(tag, golden(u"tag_"_s + suffix + u".txt"_s));
        // The embed tag always spans exactly four CR LF line ends.
        QCOMPARE(tag.count(u"\r\n"_s), 4);
        QCOMPARE(CounterTag::buildPreviewHost(size), golden(u"prev1_"_s + suffix + u".txt"_s));
    }

    // PHP fills $_SERVER in for every view of a script that names it, which
    // costs a counter page about as much again as counting itself: only a
    // page that reads a visitor's address names it. The counting options
    // read the request through getenv().
    void serverArrayOnlyWhereRead_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<CountingOptions>("counting");
        QTest::addColumn<bool>("named");
        const CountingOptions every { true, true, true, u"00112233445566778899aabbccddeeff"_s };
        QTest::newRow("no address") << QString() << CountingOptions() << false;
        // A refused address counts as none, so its page does not name $_SERVER.
        QTest::newRow("address refused by the check") << u"a'b@example.jp"_s << CountingOptions() << false;
        QTest::newRow("notification mail") << u"owner@example.jp"_s << CountingOptions() << true;
        // The counting block reaches the array only as $GLOBALS['_SERVER'], which this substring
        // check does not match.
        QTest::newRow("every counting option") << QString() << every << false;
        QTest::newRow("every counting option and the mail") << u"owner@example.jp"_s << every << true;
    }
    void serverArrayOnlyWhereRead()
    {
        QFETCH(QString, mail);
        QFETCH(CountingOptions, counting);
        QFETCH(bool, named);
        for (CounterType type : { CounterType::Type1, CounterType::Type2 }) {
            const QString text
                = buildCounterPage(type, PageMode::Server, goldenColors(), mail, ServerPhp::Php7, counting);
            QCOMPARE(text.contains(u"$_SERVER"_s), named);
        }
    }

    void pageFilesAreCp932()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"velcnt.php"_s);
        const QString text = buildType2Page(PageMode::Server, goldenColors(), u"owner@example.jp"_s, ServerPhp::Php7);
        // writeItem writes the text in CP932 and adds one CR LF at the end, as the decode below
        // shows.
        QVERIFY(TextFile::writeItem(path, text));
        const QByteArray bytes = readBytes(path);
        // The head for PHP 7 and later is ASCII, so the code page keeps every byte.
        const QString head = ScriptHead::php7Head(true);
        QVERIFY(head.startsWith(u"<?php\r\n"_s) && head.endsWith(u"\r\n?>\r\n"_s));
        QVERIFY(std::all_of(head.cbegin(), head.cend(), [](QChar c) { return c.unicode() < 0x80; }));
        QVERIFY(bytes.startsWith(head.toLatin1() + "<html><head>"));
        QVERIFY(bytes.endsWith("</body></html>\r\n"));
        // The added line end must not double the page's own last CR LF.
        QVERIFY(!bytes.endsWith("\r\n\r\n"));
        QCOMPARE(Cp932::decode(bytes), text + u"\r\n"_s);
        // "能" of "可能性" is 94 5C in CP932.
        QVERIFY(bytes.contains(QByteArray("\x89\xc2\x94\x5c\x90\xab")));
    }

    void counterSeed_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("overwrite writes the fields as they stand")
            << true << u"5"_s << QByteArray("52802,5, 525,522,243,42,534,-3,2.5\r\n");
        QTest::newRow("the server's day as it wrote it")
            << true << u"05"_s << QByteArray("52802,05, 525,522,243,42,534,-3,2.5\r\n");
        // Without overwrite, the file holds only CR LF, whatever the counts.
        QTest::newRow("no overwrite writes an empty line") << false << u"5"_s << QByteArray("\r\n");
    }
    void counterSeed()
    {
        QFETCH(bool, overwrite);
        QFETCH(QString, day);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const CounterSeed::Counts counts
            = { u"52802"_s, u" 525"_s, u"522"_s, u"243"_s, u"42"_s, u"534"_s, u"-3"_s, u"2.5"_s };
        QVERIFY(CounterSeed::writeCounterSeed(dir.path() + u'/', counts, overwrite, day));
        QCOMPARE(readBytes(dir.filePath(u"cnt.txt"_s)), bytes);
    }

    // The seed's day: the server's day of counts read back, kept as it
    // stood; for typed counts, today where the page counts its days.
    void seedDay_data()
    {
        QTest::addColumn<QString>("countDay");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("day");
        // At 23:30 UTC on 13 December it is 08:30 on the 14th in Tokyo (UTC+9) and 15:30 on the
        // 13th in Los Angeles (UTC-8).
        const QDateTime lateUtc(QDate(2026, 12, 13), QTime(23, 30), Qt::UTC);
        // A day read back from the server is kept as it stood, even when the zone's date is
        // already the next day.
        QTest::newRow("read back: the server's 13 on the computer's 14")
            << u"13"_s << u"Asia/Tokyo"_s << lateUtc << u"13"_s;
        QTest::newRow("read back: a leading zero kept") << u"05"_s << QString() << lateUtc << u"05"_s;
        QTest::newRow("typed, days in Tokyo: Tokyo's date") << QString() << u"Asia/Tokyo"_s << lateUtc << u"14"_s;
        QTest::newRow("typed, days in Los Angeles: its date")
            << QString() << u"America/Los_Angeles"_s << lateUtc << u"13"_s;
        // With no zone, the computer's own local date is used.
        QTest::newRow("typed, the server's zone: the computer's date")
            << QString() << QString() << lateUtc << QString::number(lateUtc.toLocalTime().date().day());
        // A read-back day that is no day of a month, or that holds a comma, gives way to today's
        // date in the zone.
        QTest::newRow("no day of a month: today's") << u"32"_s << u"Asia/Tokyo"_s << lateUtc << u"14"_s;
        QTest::newRow("a comma would add a field: today's") << u"1,"_s << u"Asia/Tokyo"_s << lateUtc << u"14"_s;
    }
    void seedDay()
    {
        QFETCH(QString, countDay);
        QFETCH(QString, zone);
        QFETCH(QDateTime, now);
        QFETCH(QString, day);
        QCOMPARE(CounterSeed::seedDay(countDay, zone, now), day);
    }
};

QTEST_GUILESS_MAIN(CounterPagesTest)
#include "CounterPagesTest.moc"
