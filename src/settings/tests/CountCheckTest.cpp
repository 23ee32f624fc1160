/*
 * Table-driven tests of checkCount, which sorts the text typed for a count field into accepted,
 * not a number, too large for the total, or too large for a day. check_data lists each case as a
 * field, a text and the expected result, and check runs one row at a time. The rows fix the limits
 * at 99999999 for the total and 99999 for every day field, set out which texts parse as numbers,
 * and show how fractions round before the limit applies.
 */
#include "CountCheck.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CountCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data()
    {
        QTest::addColumn<CountField>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<CountCheck>("expected");
        // Short aliases keep each row on one line.
        const auto ok = CountCheck::Accepted;
        const auto nan = CountCheck::NotANumber;
        const auto total = CountCheck::TotalTooLarge;
        const auto day = CountCheck::DayTooLarge;
        // The limits sit on exact boundaries: 99999999 passes as a total and one more is refused.
        // Day fields work the same way at 99999.
        QTest::newRow("total at its limit") << CountField::Total << u"99999999"_s << ok;
        QTest::newRow("total over its limit") << CountField::Total << u"100000000"_s << total;
        QTest::newRow("day at its limit") << CountField::Today << u"99999"_s << ok;
        QTest::newRow("day over its limit") << CountField::Today << u"100000"_s << day;
        QTest::newRow("six days ago over its limit") << CountField::DaysAgo6 << u"100000"_s << day;
        // 100000 fails as a day but passes as a total, so the limit depends on the field and not
        // on the text.
        QTest::newRow("day may exceed total's rules independently") << CountField::Total << u"100000"_s << ok;
        QTest::newRow("empty") << CountField::Total << u""_s << nan;
        QTest::newRow("spaces only") << CountField::DaysAgo2 << u"   "_s << nan;
        QTest::newRow("letters") << CountField::Today << u"abc"_s << nan;
        QTest::newRow("digits then letters") << CountField::Today << u"12a"_s << nan;
        // Blanks around the number, a sign and a decimal point all parse. The range alone decides
        // whether a negative or a fraction is accepted.
        QTest::newRow("spaces around a number") << CountField::Today << u" 120 "_s << ok;
        QTest::newRow("negative") << CountField::Today << u"-3"_s << ok;
        QTest::newRow("fraction") << CountField::Today << u"2.5"_s << ok;
        QTest::newRow("plus sign") << CountField::Today << u"+7"_s << ok;
        QTest::newRow("eleven digits in total") << CountField::Total << u"12345678901"_s << total;
        QTest::newRow("eleven digits in a day") << CountField::Yesterday << u"12345678901"_s << day;
        // -3000000000 does not fit in 32 bits and is reported as too large, like the overflowing
        // positive inputs.
        QTest::newRow("below the 32-bit range counts as too large") << CountField::Total << u"-3000000000"_s << total;
        QTest::newRow("hundreds of digits") << CountField::Yesterday << QString(400, u'9') << day;
        // Rounding goes to even: 99999.5 becomes 100000 and fails, 99999.4 becomes 99999 and
        // passes, and 99999999.5 becomes 100000000 for the total.
        QTest::newRow("halfway rounds to even and is rejected") << CountField::Today << u"99999.5"_s << day;
        QTest::newRow("below halfway rounds down and is accepted") << CountField::Today << u"99999.4"_s << ok;
        QTest::newRow("total halfway to even") << CountField::Total << u"99999999.5"_s << total;
        // A lone point, a grouping comma and full-width digits are all not numbers.
        QTest::newRow("lone point") << CountField::Today << u"."_s << nan;
        QTest::newRow("thousands separator") << CountField::Today << u"1,000"_s << nan;
        QTest::newRow("full-width digits") << CountField::Today << u"１２"_s << nan;
    }
    void check()
    {
        QFETCH(CountField, field);
        QFETCH(QString, text);
        QFETCH(CountCheck, expected);
        QCOMPARE(checkCount(field, text), expected);
    }
};

QTEST_GUILESS_MAIN(CountCheckTest)
#include "CountCheckTest.moc"
