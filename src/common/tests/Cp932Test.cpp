/*
 * Tests the Cp932 codec with Qt Test. Data-driven cases check three things: stray bytes come back
 * through the U+F700 escape, characters CP932 holds more than once are written with the pair
 * Windows picks, and an unencodable character becomes '?' and is reported by canEncode and
 * firstUnencodable. A last test decodes and re-encodes every two-byte value. It accepts a change
 * only when the result is a better-ranked twin of the same character.
 */
#include "Cp932.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Which copy of a character Windows writes when CP932 holds it twice: JIS X
// 0208 first, then NEC row 13, then the IBM extension, the NEC-selected IBM
// extension last. Lower wins.
int windowsPreference(const QByteArray &pair)
{
    // Only the lead byte decides the rank; callers always pass two-byte arrays, so at(0) exists.
    const auto lead = static_cast<unsigned char>(pair.at(0));
    if (lead == 0x87) {
        return 1;
    }
    if (lead >= 0xFA && lead <= 0xFC) {
        return 2;
    }
    if (lead == 0xED || lead == 0xEE) {
        return 3;
    }
    return 0;
}

} // namespace

class Cp932Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Bytes that are no CP932 character are read as U+F700 + byte and written
    // back unchanged.
    void bytesSurviveARoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // A lead byte with nothing after it decodes to U+F783 alone.
        QTest::newRow("lead byte at the end") << QByteArray("a \x83") << u"a \uF783"_s;
        // 0x0A is no trail byte, so 0x83 stands alone and the line feed is kept as itself.
        QTest::newRow("lead byte before a line feed") << QByteArray("\x83\nb") << u"\uF783\nb"_s;
        QTest::newRow("bytes that are never characters")
            << QByteArray("\x80\xA0\xFD\xFE\xFF") << u"\uF780\uF7A0\uF7FD\uF7FE\uF7FF"_s;
        // The test expects 0x8540 and 0x855C to be unassigned, so both bytes of each pair become
        // escapes and the 0x5C trail never turns into a backslash.
        QTest::newRow("unassigned pair, trail byte a backslash")
            << QByteArray("\x85\x40\x85\x5C") << u"\uF785\uF740\uF785\uF75C"_s;
        // Bytes below 0x80 are copied as they are, control characters included.
        QTest::newRow("control bytes 0x1A 0x1C 0x7F read as themselves")
            << QByteArray("\x1A\x1C\x7F") << u"\u001A\u001C\u007F"_s;
        // 0xF080 has a trail of 0x80 or more, so it gives 0x80 - 0x41 = 0x3F, U+E03F; 0xF9FC gives
        // 9 * 188 + (0xFC - 0x41) = 1692 + 187 = 0x757, U+E757.
        QTest::newRow("user-defined area onto U+E000 to U+E757")
            << QByteArray("\xF0\x40\xF0\x80\xF9\xFC") << u"\uE000\uE03F\uE757"_s;
    }
    void bytesSurviveARoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Cp932::decode(bytes), text);
        bool ok = false;
        QCOMPARE(Cp932::encode(text, &ok), bytes);
        QVERIFY(ok);
    }

    // Characters written as Windows writes them.
    void windowsSpelling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("U+2252 from JIS X 0208, not NEC row 13") << u"\u2252"_s << QByteArray("\x81\xE0");
        QTest::newRow("U+FFE2 from JIS X 0208, not the IBM extension") << u"\uFFE2"_s << QByteArray("\x81\xCA");
        // Three pairs hold this character, and the rank-0 lead wins over the other two.
        QTest::newRow("U+2235 from JIS X 0208 of three copies") << u"\u2235"_s << QByteArray("\x81\xE6");
        QTest::newRow("U+2160 from NEC row 13, not the IBM extension") << u"\u2160"_s << QByteArray("\x87\x54");
        QTest::newRow("U+2170 from the IBM extension, not NEC-selected") << u"\u2170"_s << QByteArray("\xFA\x40");
        QTest::newRow("U+301C WAVE DASH") << u"\u301C"_s << QByteArray("\x81\x60");
        QTest::newRow("U+2016 DOUBLE VERTICAL LINE") << u"\u2016"_s << QByteArray("\x81\x61");
        QTest::newRow("U+2212 MINUS SIGN") << u"\u2212"_s << QByteArray("\x81\x7C");
        QTest::newRow("U+00A2 CENT SIGN") << u"\u00A2"_s << QByteArray("\x81\x91");
        QTest::newRow("U+00A3 POUND SIGN") << u"\u00A3"_s << QByteArray("\x81\x92");
        QTest::newRow("U+00AC NOT SIGN") << u"\u00AC"_s << QByteArray("\x81\xCA");
        QTest::newRow("U+2014 EM DASH") << u"\u2014"_s << QByteArray("\x81\x5C");
    }
    void windowsSpelling()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        bool ok = false;
        QCOMPARE(Cp932::encode(text, &ok), bytes);
        QVERIFY(ok);
        QVERIFY(Cp932::canEncode(text));
    }

    // A character CP932 cannot hold is written as one '?' and named.
    void unencodable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("first");
        QTest::newRow("yen sign is no backslash") << u"a\u00A5"_s << QByteArray("a?") << u"\u00A5"_s;
        QTest::newRow("overline is no tilde") << u"\u203E~"_s << QByteArray("?~") << u"\u203E"_s;
        // The surrogate pair counts as width 2, so one '?' stands for the emoji and
        // firstUnencodable returns both units.
        QTest::newRow("emoji is one character") << u"a😀b"_s << QByteArray("a?b") << u"😀"_s;
        // A high surrogate with no low one after it has width 1 and no table entry, so it becomes
        // one '?'.
        QTest::newRow("lone surrogate") << u"\xD800x"_s << QByteArray("?x") << u"\xD800"_s;
        // ソ is written 0x83 0x5C, but scanning goes by characters, so the 0x5C trail is not taken
        // for a yen sign and the real yen sign after it is the first reported.
        QTest::newRow("first of several, after a 0x5C trail byte")
            << u"ソ\u00A5😀"_s << QByteArray("\x83\x5C??") << u"\u00A5"_s;
    }
    void unencodable()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, first);
        bool ok = true;
        QCOMPARE(Cp932::encode(text, &ok), bytes);
        QVERIFY(!ok);
        QVERIFY(!Cp932::canEncode(text));
        QCOMPARE(Cp932::firstUnencodable(text), first);
    }

    // Every two bytes read and written again come back as they were, or, for
    // a character CP932 holds twice, as the copy Windows writes.
    void everyTwoBytesSurvive()
    {
        int changed = 0;
        QStringList faults;
        // All 65536 values are tried, including those whose first byte is ASCII or half-width,
        // which decode as two characters.
        for (int code = 0; code <= 0xFFFF; ++code) {
            const char pair[] = { char(code >> 8), char(code & 0xFF) };
            const QByteArray bytes(pair, 2);
            const QString text = Cp932::decode(bytes);
            bool ok = false;
            const QByteArray again = Cp932::encode(text, &ok);
            if (ok && again == bytes) {
                continue;
            }
            // A change counts only when it decodes to the same single character and its lead ranks
            // lower, for example a 0xED lead (rank 3) coming back with a rank-0 lead.
            const bool twin = ok && text.size() == 1 && again.size() == 2 && Cp932::decode(again) == text
                && windowsPreference(again) < windowsPreference(bytes);
            if (twin) {
                ++changed;
            } else if (faults.size() < 10) {
                faults << u"%1 -> %2"_s.arg(QString::fromLatin1(bytes.toHex()), QString::fromLatin1(again.toHex()));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u", "_s)));
        qInfo("%d pairs are written as their Windows twin", changed);
    }
};

QTEST_GUILESS_MAIN(Cp932Test)
#include "Cp932Test.moc"
