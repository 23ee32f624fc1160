/*
 * Table-driven Qt tests of the ColorCode helpers: the value of one hex digit, the parse of a
 * colour code into a packed number, and the format of that number back into a code. Each _data
 * slot fills the rows that QTest feeds, one at a time, to the slot of the same name, where QFETCH
 * reads them by column name.
 */
#include "ColorCode.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace ColorCode;

class ColorCodeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hexDigit_data()
    {
        QTest::addColumn<QString>("digit");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << u"0"_s << 0;
        QTest::newRow("9") << u"9"_s << 9;
        QTest::newRow("a") << u"a"_s << 10;
        QTest::newRow("F upper") << u"F"_s << 15;
        QTest::newRow("f lower") << u"f"_s << 15;
        // Anything that is not an ASCII hex digit gives 0, the same as the digit "0". That
        // includes a full-width digit and a space.
        QTest::newRow("g is not a digit") << u"g"_s << 0;
        QTest::newRow("full-width 1 is not a digit") << u"１"_s << 0;
        QTest::newRow("space") << u" "_s << 0;
    }
    void hexDigit()
    {
        QFETCH(QString, digit);
        QFETCH(int, value);
        // Only the first character of each row's text is passed in.
        QCOMPARE(hexDigitValue(digit.at(0)), value);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("upper case") << u"#FF8000"_s << 255 << 128 << 0;
        QTest::newRow("lower case same value") << u"#ff8000"_s << 255 << 128 << 0;
        QTest::newRow("red in the lowest byte") << u"#010203"_s << 1 << 2 << 3;
        // Only "#" followed by exactly six characters is read. Every other shape gives 0: the
        // three-digit short form, a missing hash, five or seven digits, a leading space, or a
        // name.
        QTest::newRow("short form is black") << u"#FFF"_s << 0 << 0 << 0;
        QTest::newRow("no hash is black") << u"FF0000"_s << 0 << 0 << 0;
        QTest::newRow("five digits is black") << u"#12345"_s << 0 << 0 << 0;
        QTest::newRow("seven digits is black") << u"#1234567"_s << 0 << 0 << 0;
        QTest::newRow("untrimmed is black") << u" #FF0000"_s << 0 << 0 << 0;
        QTest::newRow("non-hex counts as zero") << u"#GG0000"_s << 0 << 0 << 0;
        // Traced: "AB" is 10*16+11 = 171. "CX" is 12*16+0 = 192, since X counts as 0. "YZ" is 0.
        QTest::newRow("mixed non-hex") << u"#ABCXYZ"_s << 171 << 192 << 0;
        QTest::newRow("colour name is black") << u"red"_s << 0 << 0 << 0;
    }
    void parse()
    {
        QFETCH(QString, code);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        // The packed value keeps red in the lowest byte, so "#010203" is 1 + 2*256 + 3*65536.
        QCOMPARE(parseColorCode(code), quint32(red + 256 * green + 65536 * blue));
    }

    void format_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<QString>("code");
        QTest::newRow("pure red") << 255 << 0 << 0 << u"#FF0000"_s;
        // Each channel is written as two upper-case digits, so 5 keeps its leading zero.
        QTest::newRow("small red keeps its zero") << 5 << 0 << 0 << u"#050000"_s;
        QTest::newRow("black") << 0 << 0 << 0 << u"#000000"_s;
        QTest::newRow("order red green blue") << 0x12 << 0x34 << 0xAB << u"#1234AB"_s;
    }
    void format()
    {
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(QString, code);
        const quint32 value = quint32(red + 256 * green + 65536 * blue);
        QCOMPARE(formatColorCode(value), code);
        // Parsing the formatted code gives the value back, so the two are inverses for six-digit
        // codes.
        QCOMPARE(parseColorCode(code), value);
    }
};

QTEST_GUILESS_MAIN(ColorCodeTest)
#include "ColorCodeTest.moc"
