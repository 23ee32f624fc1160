/*
 * Tests the parsing of FTP LIST output, the display form of raw names, and the order of remote
 * rows. parseLine turns one Unix or DOS line into an FtpEntry or nothing, and parse splits a whole
 * listing into lines. displayName derives the shown name from raw bytes, and
 * RemoteListing::rowsFor and rowLessThan sort entries into rows. The order tests check fixed
 * pairs, then the strict weak ordering over random names, then that rowsFor agrees with
 * rowLessThan.
 */
#include "FtpListing.h"

#include "Cp932.h"
#include "RemoteListing.h"
#include "RowNames.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A row whose raw bytes are the UTF-8 of its shown name, so only kind and name vary between rows.
RemoteRow row(RowKind kind, const QString &name)
{
    return { kind, name, name.toUtf8() };
}

} // namespace

class FtpListingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QByteArray>("rawName");
        QTest::addColumn<FtpEntry::Kind>("kind");
        const FtpEntry::Kind kDir = FtpEntry::Kind::Folder;
        const FtpEntry::Kind kFile = FtpEntry::Kind::File;
        const FtpEntry::Kind kNone = FtpEntry::Kind::Other;
        // Uses single blanks between columns, so the name starts right after the one blank that
        // follows the time.
        const auto unixFile = [](const char *name) { return "-rw-r--r-- 1 u g 3 Dec 13 01:42 " + QByteArray(name); };
        QTest::newRow("unix file") << QByteArray("-rw-r--r--   1 root     root            3 Dec 13 01:42 a.txt") << true
                                   << QByteArray("a.txt") << kFile;
        QTest::newRow("unix folder with year")
            << QByteArray("drwxr-xr-x   2 root     root         4096 Jan  5  2024 www") << true << QByteArray("www")
            << kDir;
        QTest::newRow("name with spaces") << unixFile("my  page.html") << true << QByteArray("my  page.html") << kFile;
        // Only one blank separates the time from the name; any further blanks belong to the name.
        QTest::newRow("leading blanks belong to the name")
            << unixFile("  a.txt") << true << QByteArray("  a.txt") << kFile;
        // The year column shows the same rule: two blanks before old.txt leave one blank in the
        // name.
        QTest::newRow("leading blank after a year")
            << QByteArray("-rw-r--r-- 1 u g 3 Jan  5  2024  old.txt") << true << QByteArray(" old.txt") << kFile;
        // Only an owner column comes before the size, so the parser cannot count on a fixed number
        // of fields.
        QTest::newRow("no group column") << QByteArray("drwxr-xr-x 2 owner 4096 Dec 13 01:42 public") << true
                                         << QByteArray("public") << kDir;
        QTest::newRow("owner and group named like months")
            << QByteArray("-rw-r--r-- 1 jan may 3 Dec 13 01:42 a.txt") << true << QByteArray("a.txt") << kFile;
        // Owner, group and size together read like a date here; the expected name shows the later
        // date, the real one, must be taken.
        QTest::newRow("month owner, day-like group, year-like size")
            << QByteArray("-rw-r--r-- 1 may 13 2024 Dec 13 01:42 a.txt") << true << QByteArray("a.txt") << kFile;
        QTest::newRow("month group without owner column")
            << QByteArray("drwxr-xr-x 2 dec 4096 Dec 13 01:42 www") << true << QByteArray("www") << kDir;
        // The reverse case: a date shape inside the name must not be taken as the line's date.
        QTest::newRow("date inside the name stays in the name")
            << unixFile("log Jan 1 2020 old") << true << QByteArray("log Jan 1 2020 old") << kFile;
        // For an l line the text from the arrow on is the target and is left out, and the link
        // counts as a Folder so it can be entered.
        QTest::newRow("link is walkable as a folder")
            << QByteArray("lrwxrwxrwx 1 u g 3 Dec 13 01:42 public_html -> www") << true << QByteArray("public_html")
            << kDir;
        QTest::newRow("arrow in a file name is kept") << unixFile("a -> b") << true << QByteArray("a -> b") << kFile;
        // A device's size column holds two numbers, 8, 0; the entry still parses, with kind Other
        // like the pipe below.
        QTest::newRow("device with major, minor")
            << QByteArray("brw-rw---- 1 root disk 8, 0 Dec 13 01:42 sda") << true << QByteArray("sda") << kNone;
        QTest::newRow("pipe gets no type")
            << QByteArray("prw-r--r-- 1 u g 0 Dec 13 01:42 fifo") << true << QByteArray("fifo") << kNone;
        QTest::newRow("hidden file kept") << unixFile(".htaccess") << true << QByteArray(".htaccess") << kFile;
        // Only an exact . or .. is dropped; with a trailing blank it is a real, distinct name.
        QTest::newRow("dot dot with a blank kept")
            << QByteArray("drwxr-xr-x 2 u g 4096 Dec 13 01:42 .. ") << true << QByteArray(".. ") << kDir;
        QTest::newRow("dos folder") << QByteArray("12-31-24  10:15AM       <DIR>          wwwroot") << true
                                    << QByteArray("wwwroot") << kDir;
        // A CR left at the end of a DOS line is taken off before the name is read.
        QTest::newRow("dos file") << QByteArray("01-02-2025  09:05PM                 1234 index.htm\r") << true
                                  << QByteArray("index.htm") << kFile;
        // Bytes that are not UTF-8 are kept as they are in rawName; only the shown name is
        // decoded.
        QTest::newRow("cp932 bytes kept")
            << unixFile("\x93\xfa\x96\x7b.txt") << true << QByteArray("\x93\xfa\x96\x7b.txt") << kFile;

        QTest::newRow("dot is left out") << QByteArray("drwxr-xr-x 2 u g 4096 Dec 13 01:42 .") << false << QByteArray()
                                         << kNone;
        QTest::newRow("dot dot is left out")
            << QByteArray("drwxr-xr-x 2 u g 4096 Dec 13 01:42 ..") << false << QByteArray() << kNone;
        QTest::newRow("dot dot as a dos folder is left out")
            << QByteArray("12-31-24  10:15AM       <DIR>          ..") << false << QByteArray() << kNone;
        // Lines that name no entry give nothing, rather than an entry with an empty name.
        QTest::newRow("total line") << QByteArray("total 12") << false << QByteArray() << kNone;
        QTest::newRow("date without a name")
            << QByteArray("-rw-r--r-- 1 u g 3 Dec 13 01:42") << false << QByteArray() << kNone;
        // A slash would let the name reach outside the current folder, so the whole line is
        // dropped, not cleaned.
        QTest::newRow("slash in a name") << unixFile("../../etc") << false << QByteArray() << kNone;
        QTest::newRow("slash in a dos name")
            << QByteArray("12-31-24  10:15AM       <DIR>          a/b") << false << QByteArray() << kNone;
        // For a link the check applies to the part before the arrow, which is the name that would
        // be used.
        QTest::newRow("slash before a link's arrow")
            << QByteArray("lrwxrwxrwx 1 u g 3 Dec 13 01:42 a/b -> www") << false << QByteArray() << kNone;
        QTest::newRow("NUL in a name") << unixFile("a") + QByteArray("\0b", 2) << false << QByteArray() << kNone;
        QTest::newRow("CR inside a name") << unixFile("a\rb") << false << QByteArray() << kNone;
        // Only one line end is taken off, so the remaining CR sits in the name and the line is
        // dropped.
        QTest::newRow("CR before the line end") << unixFile("a\r\r\n") << false << QByteArray() << kNone;
    }
    void listingLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, listed);
        QFETCH(QByteArray, rawName);
        QFETCH(FtpEntry::Kind, kind);
        const std::optional<FtpEntry> entry = FtpListing::parseLine(line);
        QCOMPARE(entry.has_value(), listed);
        if (entry) {
            QCOMPARE(entry->rawName, rawName);
            // The shown name must be exactly what displayName makes of the raw bytes.
            QCOMPARE(entry->name, FtpListing::displayName(rawName));
            QCOMPARE(entry->kind, kind);
        }
    }

    void listingSplitsLines()
    {
        // Mixes CR LF and LF line ends; the CR inside evil\rname must not split it into two lines,
        // and that line is dropped as a whole.
        const QByteArray listing = "total 2\r\n"
                                   "-rw-r--r-- 1 u g 3 Dec 13 01:42 a.txt\r\n"
                                   "-rw-r--r-- 1 u g 3 Dec 13 01:42 evil\rname\r\n"
                                   "drwxr-xr-x 2 u g 4096 Dec 13 01:42 www\n";
        QStringList names;
        for (const FtpEntry &entry : FtpListing::parse(listing)) {
            names << entry.name;
        }
        QCOMPARE(names, (QStringList { u"a.txt"_s, u"www"_s }));
    }

    void displayNames_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("plain") << QByteArray("index.html") << u"index.html"_s;
        QTest::newRow("inner blanks stay") << QByteArray("my  page.html") << u"my  page.html"_s;
        QTest::newRow("utf-8") << QByteArray("\xe6\x97\xa5.txt") << u"日.txt"_s;
        QTest::newRow("cp932 when not utf-8") << Cp932::encode(u"日本語.txt") << u"日本語.txt"_s;
        // C0 controls and DEL become their control pictures: tab 0x09 becomes U+2409, escape 0x1B
        // becomes U+241B, and DEL 0x7F becomes U+2421.
        QTest::newRow("tab and escape as control pictures") << QByteArray("a\tb\x1b") << u"a\u2409b\u241b"_s;
        QTest::newRow("delete as its picture") << QByteArray("a\x7f") << u"a\u2421"_s;
        QTest::newRow("control in a cp932 name") << (Cp932::encode(u"日") + '\x07') << u"日\u2407"_s;
        // Direction overrides, isolates, marks, C1 controls, separators and a byte order mark are
        // shown as <U+XXXX>, so none can change how the surrounding text reads.
        QTest::newRow("right-to-left override cannot fake an extension") << QByteArray("\xe2\x80\xaelmth.exe") << u"<U+202E>lmth.exe"_s;
        QTest::newRow("isolates and marks") << QByteArray("a\xe2\x81\xa7" "b\xe2\x80\x8e" "c\xd8\x9c" "d\xe2\x81\xa9") << u"a<U+2067>b<U+200E>c<U+061C>d<U+2069>"_s;
        QTest::newRow("C1 control") << QByteArray("a\xc2\x85") << u"a<U+0085>"_s;
        QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b") << u"a<U+2028>b"_s;
        QTest::newRow("leading byte order mark kept") << QByteArray("\xef\xbb\xbf" "a") << u"<U+FEFF>a"_s;
        // Blanks at either end become U+2423, so .. with a trailing blank cannot look like the
        // parent folder; inner blanks stay as they are.
        QTest::newRow("trailing blank cannot pass for the parent") << QByteArray(".. ") << u"..\u2423"_s;
        QTest::newRow("leading blanks") << QByteArray("  a") << u"\u2423\u2423a"_s;
        QTest::newRow("only a blank") << QByteArray(" ") << u"\u2423"_s;
        QTest::newRow("trailing ideographic space") << QByteArray("a\xe3\x80\x80") << u"a<U+3000>"_s;
        QTest::newRow("trailing no-break space") << QByteArray("a\xc2\xa0") << u"a<U+00A0>"_s;
        // Bytes no character set reads are shown as bytes, not dropped.
        QTest::newRow("a lone lead byte") << QByteArray("\x83") << u"<83>"_s;
        QTest::newRow("lead byte at the end") << QByteArray("a \x83") << u"a <83>"_s;
        // Bytes that neither UTF-8 nor CP932 can read appear as <XX> in hex, one per byte.
        QTest::newRow("bytes CP932 does not assign") << QByteArray("\x80\xfd") << u"<80><FD>"_s;
        // clang-format on
    }
    void displayNames()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, shown);
        QCOMPARE(FtpListing::displayName(raw), shown);
    }

    void rowOrder_data()
    {
        QTest::addColumn<RemoteRow>("first");
        QTest::addColumn<RemoteRow>("second");
        const auto d = [](const QString &name) { return row(RowKind::Folder, name); };
        // Kinds order first: Other, then Folder, then File, whatever the names.
        QTest::newRow("neither kind before folders") << row(RowKind::Other, u"z"_s) << d(u"a"_s);
        QTest::newRow("folders before files") << d(u"z"_s) << row(RowKind::File, u"a"_s);
        // Digit runs compare by value, so 9 comes before 10, and 1a comes before 9 because 1 is
        // less than 9.
        QTest::newRow("10 after 9") << d(u"9"_s) << d(u"10"_s);
        QTest::newRow("1a before 9") << d(u"1a"_s) << d(u"9"_s);
        QTest::newRow("1a before 10") << d(u"1a"_s) << d(u"10"_s);
        QTest::newRow("numbers inside names") << d(u"file2.txt"_s) << d(u"file10.txt"_s);
        // The order holds even for digit runs too long for a 64-bit integer.
        QTest::newRow("numbers past 64 bits") << d(u"99999999999999999999"_s) << d(u"100000000000000000000"_s);
        // Equal values fall back to an exact comparison, which here puts 007 first.
        QTest::newRow("leading zeros equal in value, then exact") << d(u"007"_s) << d(u"7"_s);
        QTest::newRow("letter case ignored first") << d(u"A.txt"_s) << d(u"b.txt"_s);
        // Letter case is ignored first and used only to break a tie, in which A comes before a.
        QTest::newRow("letter case decides a tie") << d(u"A"_s) << d(u"a"_s);
        QTest::newRow("shorter first") << d(u"a"_s) << d(u"a0"_s);
        // Among the characters these rows show, - comes before digits, and digits come before _.
        QTest::newRow("punctuation before digits") << d(u"-"_s) << d(u"0"_s);
        QTest::newRow("digits before letters") << d(u"99"_s) << d(u"_"_s);
        // When shown names tie, the raw bytes decide, so distinct entries never compare equal.
        QTest::newRow("same shown name, raw bytes decide")
            << RemoteRow { RowKind::Folder, u"x"_s, "x\x01" } << RemoteRow { RowKind::Folder, u"x"_s, "x\x02" };
    }
    void rowOrder()
    {
        QFETCH(RemoteRow, first);
        QFETCH(RemoteRow, second);
        // Both directions are checked, so a pair that compares equal would fail too.
        QVERIFY(RemoteListing::rowLessThan(first, second));
        QVERIFY(!RemoteListing::rowLessThan(second, first));
    }

    // Irreflexive, asymmetric, transitive, and "neither is less" transitive
    // too: what std::stable_sort needs, over names built from the pieces that
    // mix numbers and text.
    void rowOrderIsStrictWeak()
    {
        const QStringList pieces = { u"0"_s, u"00"_s, u"1"_s, u"9"_s, u"10"_s, u"a"_s, u"A"_s, u"b"_s,
                                     u"_"_s, u" "_s,  u"-"_s, u"."_s, u"１"_s, u"é"_s, u"日"_s };
        QList<RemoteRow> rows
            = { row(RowKind::Folder, u"9"_s), row(RowKind::Folder, u"10"_s), row(RowKind::Folder, u"1a"_s) };
        // A fixed seed makes every run check the same names, so a failure repeats.
        QRandomGenerator random(20240613);
        // Folder is listed three times, so most pairs share a kind and their names decide the
        // order.
        const QList<RowKind> kinds
            = { RowKind::Other, RowKind::Folder, RowKind::File, RowKind::Folder, RowKind::Folder };
        while (rows.size() < 120) {
            QString name;
            // Uses zero to four pieces, so empty names and repeated names occur too.
            for (int n = random.bounded(5); n > 0; --n) {
                name += pieces.at(random.bounded(int(pieces.size())));
            }
            rows.append(row(kinds.at(random.bounded(int(kinds.size()))), name));
        }
        const auto less = RemoteListing::rowLessThan;
        // Every triple of the 120 rows is checked, 1,728,000 in all.
        for (const RemoteRow &a : rows) {
            QVERIFY2(!less(a, a), qPrintable(a.name));
            for (const RemoteRow &b : rows) {
                QVERIFY2(!(less(a, b) && less(b, a)), qPrintable(a.name + u" / "_s + b.name));
                for (const RemoteRow &c : rows) {
                    if (less(a, b) && less(b, c)) {
                        QVERIFY2(less(a, c), qPrintable(a.name + u" < "_s + b.name + u" < "_s + c.name));
                    }
                    // Rows where neither precedes the other must form classes: if a ~ b and b ~ c,
                    // then a ~ c.
                    const bool abSame = !less(a, b) && !less(b, a);
                    const bool bcSame = !less(b, c) && !less(c, b);
                    if (abSame && bcSame) {
                        QVERIFY2(!less(a, c) && !less(c, a),
                                 qPrintable(a.name + u" ~ "_s + b.name + u" ~ "_s + c.name));
                    }
                }
            }
        }
    }

    // rowsFor() works its sort keys out once; its order must be rowLessThan's,
    // letter case and numbers included.
    void rowsForSortsAsRowLessThan()
    {
        const QStringList pieces = { u"0"_s, u"00"_s, u"1"_s, u"9"_s, u"10"_s, u"a"_s, u"A"_s, u"b"_s,
                                     u"B"_s, u"_"_s,  u"-"_s, u"."_s, u"１"_s, u"é"_s, u"É"_s, u"日"_s };
        const FtpEntry::Kind kinds[] = { FtpEntry::Kind::Folder, FtpEntry::Kind::File, FtpEntry::Kind::Other };
        QRandomGenerator random(20261213);
        QList<FtpEntry> entries;
        while (entries.size() < 400) {
            QString name;
            // Uses one to four pieces, so no name is empty.
            for (int n = 1 + random.bounded(4); n > 0; --n) {
                name += pieces.at(random.bounded(int(pieces.size())));
            }
            // rowsFor leaves . and .. out, which would break the size comparison below.
            if (name != u"."_s && name != u".."_s) { // never rows
                entries.append({ name.toUtf8(), name, kinds[random.bounded(3)], {} });
            }
        }
        // rowsFor computes its sort keys up front, so this checks that they give rowLessThan's
        // order.
        const QList<RemoteRow> rows = RemoteListing::rowsFor(entries);
        QCOMPARE(rows.size(), entries.size());
        QVERIFY(std::is_sorted(rows.begin(), rows.end(), RemoteListing::rowLessThan));
    }

    void rowsSortOthersThenFoldersThenFiles()
    {
        const FtpEntry::Kind kDir = FtpEntry::Kind::Folder;
        const FtpEntry::Kind kFile = FtpEntry::Kind::File;
        const auto entry = [](const char *name, FtpEntry::Kind kind) {
            return FtpEntry { QByteArray(name), QString::fromLatin1(name), kind, {} };
        };
        const QList<RemoteRow> rows = RemoteListing::rowsFor(
            { entry("b.txt", kFile), entry("10", kDir), entry("9", kDir), entry("fifo", FtpEntry::Kind::Other),
              entry("A.txt", kFile), entry("..", kDir), entry("web", kDir), entry(".", kDir) });
        // The expected list shows namesOf's spelling: : marks Other, D: a folder and F: a file.
        // The . and .. entries are gone.
        QCOMPARE(namesOf(rows),
                 (QStringList { u":fifo"_s, u"D:9"_s, u"D:10"_s, u"D:web"_s, u"F:A.txt"_s, u"F:b.txt"_s }));
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(FtpListingTest)
#include "FtpListingTest.moc"
