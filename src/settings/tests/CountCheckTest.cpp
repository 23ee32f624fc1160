#include "CountCheck.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CountCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<CountCheck>("expected");
        const auto ok = CountCheck::Accepted;
        const auto nan = CountCheck::NotANumber;
        const auto total = CountCheck::TotalTooLarge;
        const auto day = CountCheck::DayTooLarge;
        QTest::newRow("total at its limit") << 0 << u"99999999"_s << ok;
        QTest::newRow("total over its limit") << 0 << u"100000000"_s << total;
        QTest::newRow("day at its limit") << 1 << u"99999"_s << ok;
        QTest::newRow("day over its limit") << 1 << u"100000"_s << day;
        QTest::newRow("six days ago over its limit") << 7 << u"100000"_s << day;
        QTest::newRow("day may exceed total's rules independently") << 0 << u"100000"_s << ok;
        QTest::newRow("empty") << 0 << u""_s << nan;
        QTest::newRow("spaces only") << 3 << u"   "_s << nan;
        QTest::newRow("letters") << 1 << u"abc"_s << nan;
        QTest::newRow("digits then letters") << 1 << u"12a"_s << nan;
        QTest::newRow("spaces around a number") << 1 << u" 120 "_s << ok;
        QTest::newRow("negative") << 1 << u"-3"_s << ok;
        QTest::newRow("fraction") << 1 << u"2.5"_s << ok;
        QTest::newRow("plus sign") << 1 << u"+7"_s << ok;
        QTest::newRow("eleven digits in total") << 0 << u"12345678901"_s << total;
        QTest::newRow("eleven digits in a day") << 2 << u"12345678901"_s << day;
        QTest::newRow("below the 32-bit range counts as too large") << 0 << u"-3000000000"_s << total;
        QTest::newRow("hundreds of digits") << 2 << QString(400, u'9') << day;
        QTest::newRow("halfway rounds to even and is rejected") << 1 << u"99999.5"_s << day;
        QTest::newRow("below halfway rounds down and is accepted") << 1 << u"99999.4"_s << ok;
        QTest::newRow("total halfway to even") << 0 << u"99999999.5"_s << total;
        QTest::newRow("lone point") << 1 << u"."_s << nan;
        QTest::newRow("thousands separator") << 1 << u"1,000"_s << nan;
        QTest::newRow("full-width digits") << 1 << u"１２"_s << nan;
    }
    void check()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(CountCheck, expected);
        QCOMPARE(checkCount(field, text), expected);
    }
};

QTEST_GUILESS_MAIN(CountCheckTest)
#include "CountCheckTest.moc"
