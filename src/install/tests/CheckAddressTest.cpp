/*
 * Data-driven QTest cases for SiteAddress::forFolder and guess and for
 * CounterReadback::sameCounter. Each _data slot builds named rows, and the slot of the same name
 * fetches each row and compares the function's result with the expected column.
 */
#include "CounterReadback.h"
#include "SiteAddress.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Needed so the enum can be a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(CounterReadback::Sameness)

// Which address 動作確認 fetches for the counter installed in a folder, and
// whether what it fetched was that counter.
class CheckAddressTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressOfAFolder_data()
    {
        QTest::addColumn<QString>("siteAddress");
        QTest::addColumn<QString>("siteFolder");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("address"); // empty: not below the address's folder
        QTest::addColumn<QString>("guess");
        const QString site = u"https://example.jp/"_s;
        // clang-format off
        QTest::newRow("its own folder") << site << u"/public_html"_s << u"/public_html"_s << site << site;
        QTest::newRow("its own folder, a slash more") << site << u"/public_html/"_s << u"/public_html"_s << site << site;
        // forFolder returns the site as given, while guess shares nothing, climbs zero and appends
        // "anything".
        QTest::newRow("folder not yet known: as given") << site << QString() << u"/anything"_s << site << u"https://example.jp/anything/"_s;
        QTest::newRow("one below") << site << u"/public_html"_s << u"/public_html/sub"_s << u"https://example.jp/sub/"_s << u"https://example.jp/sub/"_s;
        // The address's own path segment "~user" stays, and the names below the site folder are
        // appended after it.
        QTest::newRow("two below, an address with a path") << u"https://example.jp/~user"_s << u"/home/user/www"_s << u"/home/user/www/a/b"_s << u"https://example.jp/~user/a/b/"_s << u"https://example.jp/~user/a/b/"_s;
        QTest::newRow("a name to encode") << site << u"/www"_s << u"/www/日記 2"_s << u"https://example.jp/%E6%97%A5%E8%A8%98%202/"_s << u"https://example.jp/%E6%97%A5%E8%A8%98%202/"_s;
        // The guess climbs one segment from the path "blog" and appends nothing, which leaves "/".
        QTest::newRow("above: asked, the guess goes up") << u"https://example.jp/blog/"_s << u"/www/blog"_s << u"/www"_s << QString() << u"https://example.jp/"_s;
        QTest::newRow("beside: up then down") << u"https://example.jp/blog/"_s << u"/www/blog"_s << u"/www/shop"_s << QString() << u"https://example.jp/shop/"_s;
        // Whole-segment matching: guess cannot climb from "/www" because the address path is
        // empty, so it falls back to the site.
        QTest::newRow("a name that only starts alike") << site << u"/www"_s << u"/www2"_s << QString() << site;
        // Climbing two segments from an empty address path fails in moveAddress, so guess returns
        // siteAddress.
        QTest::newRow("above the address's root: the guess is the address") << site << u"/home/www"_s << u"/"_s << QString() << site;
        // With no address, moveAddress fails and guess returns the empty siteAddress it was given.
        QTest::newRow("no address") << QString() << u"/www"_s << u"/www"_s << QString() << QString();
        // clang-format on
    }
    void addressOfAFolder()
    {
        QFETCH(QString, siteAddress);
        QFETCH(QString, siteFolder);
        QFETCH(QString, folder);
        QFETCH(QString, address);
        QFETCH(QString, guess);
        QCOMPARE(SiteAddress::forFolder(siteAddress, siteFolder, folder), address);
        QCOMPARE(SiteAddress::guess(siteAddress, siteFolder, folder), guess);
    }

    // After its one view the page's total is the file's, or a few less when
    // other visitors came in between; anything else is another counter.
    void sameCounter_data()
    {
        QTest::addColumn<qint64>("pageTotal");
        QTest::addColumn<QByteArray>("file"); // the counter file read back; null: not read
        QTest::addColumn<CounterReadback::Sameness>("sameness");
        using S = CounterReadback::Sameness;
        QTest::newRow("the same") << qint64(1003) << QByteArray("1003,13,5,0,0,0,0,0,0\n") << S::Same;
        // 1013 is ten above 1003 and counts as the same counter, while 1014 in the next row is
        // eleven above and does not, so these rows fix the bound between those two gaps.
        QTest::newRow("visitors in between") << qint64(1003) << QByteArray("1013,13,5,0,0,0,0,0,0\n") << S::Same;
        QTest::newRow("too many in between") << qint64(1003) << QByteArray("1014,13,5,0,0,0,0,0,0\n") << S::Different;
        // A file total below the page's total can never be the same counter.
        QTest::newRow("the file is behind: another counter")
            << qint64(1003) << QByteArray("1,13,1,0,0,0,0,0,0\n") << S::Different;
        QTest::newRow("a file without data") << qint64(1) << QByteArray("\n") << S::Unknown;
        QTest::newRow("an unreadable total") << qint64(1) << QByteArray("abc,13,1,0,0,0,0,0,0\n") << S::Unknown;
        // The null QByteArray, unlike the "\n" row, is what makes the test report a failed read.
        QTest::newRow("not read") << qint64(1) << QByteArray() << S::Unknown;
    }
    void sameCounter()
    {
        QFETCH(qint64, pageTotal);
        QFETCH(QByteArray, file);
        QFETCH(CounterReadback::Sameness, sameness);
        CounterReadback::Result read;
        // isNull, not isEmpty, separates "not read" from a read that returned nothing useful.
        read.outcome
            = file.isNull() ? CounterReadback::Result::Outcome::Failed : CounterReadback::Result::Outcome::Read;
        read.bytes = file;
        QCOMPARE(CounterReadback::sameCounter(pageTotal, read), sameness);
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(CheckAddressTest)
#include "CheckAddressTest.moc"
