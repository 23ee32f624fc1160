/*
 * Tests of the IniFile reader and writer against real files in a temporary folder. The read tests
 * write raw bytes and call readIniValue with a 1024-byte buffer. They cover case-blind lookup,
 * trimming, quote stripping, CP932 decoding, double-byte characters whose second byte is a
 * bracket, and where long values are cut. The write tests compare the whole file after one
 * writeIniValue call. The last slots check that a written file is open to its owner alone, that a
 * failed write creates nothing, and that a write cut short by a file size limit leaves the old
 * file whole.
 */
#include "IniFile.h"

#include "Cp932.h"
#include "TestFiles.h"

using namespace Qt::StringLiterals;

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace IniFile;

class IniFileTest : public QObject
{
    Q_OBJECT

private:
    // Every slot shares this folder, so a slot that needs a fresh s.ini removes it first.
    QTemporaryDir m_dir;
    // Path of a file inside the temporary folder; s.ini unless another name is given.
    QString path(const QString &name = QStringLiteral("s.ini")) const { return m_dir.filePath(name); }

    // On failure QVERIFY returns from this helper, not from the calling slot. The failure is
    // recorded, but the caller carries on.
    static void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QVERIFY(TestFiles::writeBytes(file, bytes));
    }
    static QByteArray readBytes(const QString &file)
    {
        // A missing file reads as the marker <missing>, so it can never match the expected bytes
        // of an empty file.
        return QFile::exists(file) ? TestFiles::readBytes(file) : QByteArray("<missing>");
    }

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // One section with one key, shared by the rows that only vary the lookup.
        const QByteArray base = "[A]\r\nk=v\r\n";
        // clang-format off
        QTest::newRow("plain value") << base << "A" << "k" << "v";
        // Section and key names both match without regard to case.
        QTest::newRow("section and key match without case") << base << "a" << "K" << "v";
        QTest::newRow("missing section gives empty") << base << "B" << "k" << "";
        QTest::newRow("missing key gives empty") << base << "A" << "x" << "";
        // Here k belongs to [B], so a lookup in [A] must stop at the next section header.
        QTest::newRow("key of another section is not found") << QByteArray("[A]\r\n[B]\r\nk=v\r\n") << "A" << "k" << "";
        // Spaces and tabs around the key and the value go, while the blanks inside the value stay.
        QTest::newRow("blanks around key and value") << QByteArray("[A]\r\n  k \t= \t v w \t\r\n") << "A" << "k" << "v w";
        QTest::newRow("double quotes stripped") << QByteArray("[A]\r\nk=\"v w\"\r\n") << "A" << "k" << "v w";
        QTest::newRow("single quotes stripped") << QByteArray("[A]\r\nk='v'\r\n") << "A" << "k" << "v";
        // After the quotes are stripped, the text inside is trimmed again.
        QTest::newRow("spaces inside quotes trimmed") << QByteArray("[A]\r\nk=\"  v  \"\r\n") << "A" << "k" << "v";
        // Only the outer matching pair goes, so a value doubly quoted keeps one pair of quotes.
        QTest::newRow("only one pair stripped") << QByteArray("[A]\r\nk=\"\"v\"\"\r\n") << "A" << "k" << "\"v\"";
        QTest::newRow("unmatched quotes kept") << QByteArray("[A]\r\nk=\"v'\r\n") << "A" << "k" << "\"v'";
        QTest::newRow("equals sign inside value") << QByteArray("[A]\r\nk=a=b\r\n") << "A" << "k" << "a=b";
        // The explicit length 14 keeps the NUL inside the array. The value read ends at it.
        QTest::newRow("value cut at NUL") << QByteArray("[A]\r\nk=ab\0cd\r\n", 14) << "A" << "k" << "ab";
        QTest::newRow("LF line ends accepted") << QByteArray("[A]\nk=v\n") << "A" << "k" << "v";
        QTest::newRow("last line without line end") << QByteArray("[A]\r\nk=v") << "A" << "k" << "v";
        QTest::newRow("CP932 value decoded") << (QByteArray("[A]\r\nk=") + Cp932::encode(u"能ニ昨日") + "\r\n") << "A" << "k" << QString::fromUtf8("能ニ昨日");
        QTest::newRow("empty value") << QByteArray("[A]\r\nk=\r\n") << "A" << "k" << "";
        // 余 is 0x97 0x5D and ゾ 0x83 0x5D: their second byte is ']'.
        QTest::newRow("section name ending in a kanji whose second byte is ]") << (QByteArray("[B]\r\nk=b\r\n[") + Cp932::encode(u"設定_余") + "]\r\nk=v\r\n") << QString::fromUtf8("設定_余") << "k" << "v";
        // These rows require the reader to step over double-byte characters whole. A trailing byte
        // equal to ] must neither end a section name early nor cut a key or value.
        QTest::newRow("section name with such a kanji inside") << (QByteArray("[") + Cp932::encode(u"ゾーン") + "]\r\nk=v\r\n") << QString::fromUtf8("ゾーン") << "k" << "v";
        QTest::newRow("key and value with such kanji") << (QByteArray("[A]\r\n") + Cp932::encode(u"余=望]") + "\r\n") << "A" << QString::fromUtf8("余") << QString::fromUtf8("望]");
        // clang-format on
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeBytes(path(), content);
        // With this buffer size at most 1023 bytes of value come back, as readCutsLongValues
        // shows.
        QCOMPARE(readIniValue(section, key, 1024, path()), expected);
    }

    // A file that does not exist reads as an empty value, not as an error.
    void readMissingFileGivesEmpty() { QCOMPARE(readIniValue(u"A"_s, u"k"_s, 1024, path(u"none.ini"_s)), QString()); }

    void readCutsLongValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        // clang-format off
        QTest::newRow("1023 bytes kept whole") << QByteArray(1023, 'x') << QByteArray(1023, 'x');
        QTest::newRow("2000 bytes cut to 1023") << QByteArray(2000, 'x') << QByteArray(1023, 'x');
        // 1022 single bytes, then a two-byte character that would straddle the cut.
        const QByteArray kanji = Cp932::encode(u"能");
        // 1022 + 2 = 1024 would pass the 1023-byte cut, so the first kanji is dropped whole and
        // 1022 bytes remain.
        QTest::newRow("two-byte character never split") << (QByteArray(1022, 'x') + kanji + kanji) << QByteArray(1022, 'x');
        // 1021 + 2 = 1023 fits exactly, so the first kanji stays and only the second goes.
        QTest::newRow("two-byte character ending at the cut kept") << (QByteArray(1021, 'x') + kanji + kanji) << (QByteArray(1021, 'x') + kanji);
        // clang-format on
    }
    void readCutsLongValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        writeBytes(path(), "[A]\r\nk=" + value + "\r\n");
        // Encoding the result back to CP932 lets the cut be compared in bytes.
        QCOMPARE(Cp932::encode(readIniValue(u"A"_s, u"k"_s, 1024, path())), expected);
    }

    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // clang-format off
        QTest::newRow("new file created") << QByteArray() << "A" << "k" << "v" << QByteArray("[A]\r\nk=v\r\n");
        // The key is matched without case, and the new line takes the key as the call spells it.
        // The comment, the LF line ends and the other lines stay byte for byte.
        QTest::newRow("existing key replaced in place, others kept as they were") << QByteArray("; note\n[A]\r\nx=1\r\nK=old\r\ny=2\n[B]\r\nk=b\r\n") << "a" << "k" << "new" << QByteArray("; note\n[A]\r\nx=1\r\nk=new\r\ny=2\n[B]\r\nk=b\r\n");
        // The new key goes after the section's last key line, ahead of the blank line before [B].
        QTest::newRow("new key at the end of its section") << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n") << "A" << "k" << "v" << QByteArray("[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\ny=2\r\n");
        // A last line without a line end gets CRLF before the new section is added.
        QTest::newRow("new section at the end of the file") << QByteArray("[A]\r\nx=1") << "B" << "k" << "v" << QByteArray("[A]\r\nx=1\r\n[B]\r\nk=v\r\n");
        // Writing neither trims nor quotes. This value would read back as v, since the reader
        // trims and then strips the quotes.
        QTest::newRow("value written exactly, spaces and quotes included") << QByteArray() << "A" << "k" << " \"v\" " << QByteArray("[A]\r\nk= \"v\" \r\n");
        QTest::newRow("empty value") << QByteArray() << "A" << "k" << "" << QByteArray("[A]\r\nk=\r\n");
        // The value is written in CP932, two bytes for this kanji.
        QTest::newRow("CP932 bytes") << QByteArray() << "A" << "k" << QString::fromUtf8("能") << QByteArray("[A]\r\nk=\x94\x5c\r\n");
        const QByteArray yo = Cp932::encode(u"余");
        // Writing has to find such a section header just as reading does, or the key would land in
        // a second copy of the section.
        QTest::newRow("section whose name ends in a kanji with ] as second byte updated in place") << QByteArray("[" + yo + "]\r\nk=old\r\nx=1\r\n[B]\r\n") << QString::fromUtf8("余") << "k" << "new" << QByteArray("[" + yo + "]\r\nk=new\r\nx=1\r\n[B]\r\n");
        QTest::newRow("new key after the last line of such a section") << QByteArray("[" + yo + "]\r\nx=1\r\n\r\n[B]\r\n") << QString::fromUtf8("余") << "k" << "v" << QByteArray("[" + yo + "]\r\nx=1\r\nk=v\r\n\r\n[B]\r\n");
        // Its second line would pose as another section and key.
        QTest::newRow("value with a line break refused, file unchanged") << QByteArray("[A]\r\nk=old\r\n[B]\r\nm=me\r\n") << "A" << "k" << "x\n[B]\nm=evil" << QByteArray("[A]\r\nk=old\r\n[B]\r\nm=me\r\n");
        // clang-format on
    }
    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QFile::remove(path());
        // A null before leaves no file at all, unlike a file with no bytes.
        if (!before.isNull()) {
            writeBytes(path(), before);
        }
        // The result is not checked here; only the bytes on disk count.
        writeIniValue(section, key, value, path());
        QCOMPARE(readBytes(path()), after);
    }

    // The file may hold a password, so mode 0600 is expected: read and write for the owner,
    // nothing for group or others.
    void writtenFileIsOwnerOnly()
    {
        QFile::remove(path());
        writeIniValue(u"A"_s, u"k"_s, u"secret"_s, path());
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    // The parent folders do not exist. The write must fail without creating them.
    void writeFailuresAreSilent()
    {
        writeIniValue(u"A"_s, u"k"_s, u"v"_s, m_dir.filePath(u"missing/folder/s.ini"_s));
        QVERIFY(!QFile::exists(m_dir.filePath(u"missing"_s)));
    }

    void failedWriteLeavesTheOldFileWhole_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("valueSize");
        // One new file that outgrows Qt's write buffer and one that fits it, so the limit is hit
        // at different points of the write.
        QTest::newRow("file larger than Qt's write buffer") << 20000 << 100000;
        QTest::newRow("file that fits Qt's write buffer") << 2000 << 3000;
    }
    void failedWriteLeavesTheOldFileWhole()
    {
        QFETCH(int, limit);
        QFETCH(int, valueSize);
        // A file size limit makes the write fail half way, as a full disk would.
        const QString file = path(u"torn.ini"_s);
        const QByteArray original = "[A]\r\nk=old\r\n";
        writeBytes(file, original);
        struct rlimit saved
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // RLIMIT_FSIZE counts bytes. A cap of 20000 against a 100000-byte value leaves the new
        // file unfinished.
        small.rlim_cur = rlim_t(limit);
        ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        writeIniValue(u"A"_s, u"k"_s, QString(valueSize, u'x'), file);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(readBytes(file), original);
        // Only torn.ini may remain; any other file whose name holds torn would be a leftover from
        // the failed write.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter(u"torn"_s), QStringList { u"torn.ini"_s });
    }
};

QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
