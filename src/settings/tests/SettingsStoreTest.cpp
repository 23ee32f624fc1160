/*
 * Tests of SettingsStore, which loads a CounterSettings record from a CP932 INI file and saves it
 * back, run against files in a temporary folder. Most load tests write raw bytes and load them
 * into a record prefilled with other values. Comparing the fields then shows which values the file
 * replaces, which stay, and which fall back to defaults. Save tests compare the bytes on disk,
 * often against the default.ini test data. FileKind switches between data.ini and a user's .inia
 * file, which differ in the password store, the owner secret and a missing file.
 */
#include "SettingsStore.h"

#include "CounterSettings.h"
#include "Cp932.h"
#include "IniFile.h"
#include "TestFiles.h"
#include "TimeZones.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

// Lets CountingOptions travel through QTest data columns.
Q_DECLARE_METATYPE(CountingOptions)
using TestFiles::readBytes;
using TestFiles::writeBytes;

class SettingsStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every slot uses this one path, so a slot that needs no earlier file removes it first.
    QString path() const { return m_dir.filePath(u"s.inia"_s); }

private Q_SLOTS:
    // A save of the default record must match default.ini byte for byte, section order and line
    // ends included.
    void defaultsSaveToTheExactDefaultFile()
    {
        // A file left by an earlier slot would survive as foreign lines, as saveKeepsForeignLines
        // shows, so it goes first.
        QFile::remove(path());
        CounterSettings defaults;
        SettingsStore::saveSettings(path(), defaults);
        QCOMPARE(readBytes(path()), readBytes(QStringLiteral(VEL_TEST_DATA "/default.ini")));
    }

    // A load replaces the record's values with the file's and the defaults
    // for what the file lacks, but for a colour it has no code for.
    void loadFillsTheRecord()
    {
        // The file has no FTP section, no counts and no program section, so those fields must take
        // their defaults.
        writeBytes(path(),
                   "[Color_Section]\r\ntxtColorCode0=#123456\r\n[Type_Section]\r\noptCounterType=1\r\n"
                   "[Mail_Section]\r\ntxtMailAddress=new@example.com\r\n");
        CounterSettings settings;
        // Every field is prefilled with a value unlike its default, so a field the load left alone
        // would show.
        settings.connectInfo.at(0) = u"old.example.jp"_s;
        settings.colorCodes.at(0) = u"#FEDCBA"_s;
        settings.colorCodes.at(1) = u"#ABCDEF"_s;
        settings.mailAddress = u"old@example.com"_s;
        settings.counts.at(3) = u"7"_s;
        settings.server.php = ServerPhp::Php5;
        settings.server.siteAddress = u"https://old.example.jp/"_s;
        settings.server.security = FtpSecurity::PlainFtp;
        settings.server.keyFile = u"/old/id_ed25519"_s;
        SettingsStore::loadSettings(path(), settings);
        // connectInfo is absent from the file and loads as empty, not as the old host.
        QCOMPARE(settings.connectInfo.at(0), QString());
        QCOMPARE(settings.colorCodes.at(0), u"#123456"_s);
        // Colour 1 has no code in the file, so the old value stays. Colours are the one exception
        // to falling back.
        QCOMPARE(settings.colorCodes.at(1), u"#ABCDEF"_s);
        QCOMPARE(settings.counterType, CounterType::Type2);
        QCOMPARE(settings.mailAddress, u"new@example.com"_s);
        // An absent count takes the default count, not the 7 set before.
        QCOMPARE(settings.counts.at(3), CounterSettings::defaultCount());
        // A file from before the program's own section loads its defaults.
        QCOMPARE(settings.server.php, ServerPhp::Php7);
        QCOMPARE(settings.server.siteAddress, QString());
        QCOMPARE(settings.server.security, FtpSecurity::FtpsIfOffered);
        QCOMPARE(settings.server.keyFile, QString());
        QCOMPARE(settings.server.counting, CountingOptions());
    }

    void ownSectionFollowsTheOthers()
    {
        // The program's section in default.ini is renamed to [X]. Its old lines become foreign,
        // and the save must add the section anew at the end.
        writeBytes(path(),
                   readBytes(QStringLiteral(VEL_TEST_DATA "/default.ini")).replace("[VelCounter_Section]", "[X]"));
        CounterSettings settings;
        settings.server.php = ServerPhp::Php5;
        settings.server.siteAddress = u"https://example.jp/"_s;
        settings.server.keyFile = u"/home/ユーザー/.ssh/id_ed25519"_s;
        // The fields run skipReloads, skipRobots, skipOwner, ownerSecret, as the saved lines
        // chkSkipReloads=1, chkSkipRobots=0 and chkSkipOwner=1 show.
        settings.server.counting = { true, false, true, u"00112233445566778899aabbccddeeff"_s };
        settings.server.timeZone = u"Asia/Tokyo"_s;
        settings.countDay = u"05"_s;
        QVERIFY(SettingsStore::saveSettings(path(), settings).ok);
        // Php5 saves as 1 and the default FtpsIfOffered as 0. The key file path is written in
        // CP932. optPasswordStore=1 is the default record's store, the settings file.
        QVERIFY(readBytes(path()).endsWith(
            "[VelCounter_Section]\r\noptServerPhp=1\r\ntxtSiteAddress=https://example.jp/\r\ntxtSiteFolder=\r\n"
            "optSecurity=0\r\n"
            "txtKeyFile=/home/\x83\x86\x81\x5B\x83\x55\x81\x5B/.ssh/"
            "id_ed25519\r\noptPasswordStore=1\r\nchkSkipReloads=1\r\n"
            "chkSkipRobots=0\r\nchkSkipOwner=1\r\nOwnerSecret=00112233445566778899aabbccddeeff\r\n"
            "txtTimeZone=Asia/Tokyo\r\nCountDay=05\r\n"));
        CounterSettings loaded;
        // A fresh record loads every value of the program's section back.
        SettingsStore::loadSettings(path(), loaded);
        QCOMPARE(loaded.server.php, ServerPhp::Php5);
        QCOMPARE(loaded.server.siteAddress, u"https://example.jp/"_s);
        QCOMPARE(loaded.server.keyFile, settings.server.keyFile);
        QCOMPARE(loaded.server.counting, settings.server.counting);
        QCOMPARE(loaded.server.timeZone, settings.server.timeZone);
        QCOMPARE(loaded.countDay, settings.countDay);
    }

    // The zone the page counts its days in: only a zone id loads. A file
    // from before has none and keeps the server's; with no data.ini at all
    // (a first start) it is this computer's; a missing .inia changes nothing.
    void timeZoneValues_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<SettingsStore::FileKind>("kind");
        QTest::addColumn<QByteArray>("stored"); // null: no key
        QTest::addColumn<QString>("loaded");
        const auto dataIni = SettingsStore::FileKind::DataIni;
        const auto userFile = SettingsStore::FileKind::UserFile;
        // The same zone timeZoneValues sets before the load. The no-.inia row expects it
        // unchanged.
        const QString before = u"Europe/Berlin"_s; // the record's value ahead of the load
        // clang-format off
        QTest::newRow("a zone id") << true << dataIni << QByteArray("Asia/Tokyo") << u"Asia/Tokyo"_s;
        QTest::newRow("a zone id in a .inia") << true << userFile << QByteArray("America/New_York") << u"America/New_York"_s;
        // No key in an existing file gives empty, which stands for the server's zone.
        QTest::newRow("data.ini from before: the server's") << true << dataIni << QByteArray() << QString();
        QTest::newRow(".inia from before: the server's") << true << userFile << QByteArray() << QString();
        QTest::newRow("empty: the server's") << true << dataIni << QByteArray("") << QString();
        // Only a name this computer's zone database knows loads. A misspelling, another case, Qt's
        // offset name, code or a path all give empty.
        QTest::newRow("not a zone this computer knows") << true << dataIni << QByteArray("Asia/Tokio") << QString();
        QTest::newRow("lower case is another name") << true << dataIni << QByteArray("asia/tokyo") << QString();
        QTest::newRow("Qt's offset name, which PHP does not know") << true << dataIni << QByteArray("UTC+09:00") << QString();
        QTest::newRow("PHP in the value") << true << dataIni << QByteArray("Asia/Tokyo'); phpinfo(); //") << QString();
        QTest::newRow("a path") << true << dataIni << QByteArray("../../../etc/passwd") << QString();
        // With no data.ini at all, the zone becomes TimeZones::computerZone().
        QTest::newRow("no data.ini: a first start, this computer's zone") << false << dataIni << QByteArray() << TimeZones::computerZone();
        // No .inia file: the load changes nothing, so the zone set before stays.
        QTest::newRow("no .inia: unchanged") << false << userFile << QByteArray() << before;
        // clang-format on
    }
    void timeZoneValues()
    {
        QFETCH(bool, fileExists);
        QFETCH(SettingsStore::FileKind, kind);
        QFETCH(QByteArray, stored);
        QFETCH(QString, loaded);
        QFile::remove(path());
        if (fileExists) {
            // A null stored leaves out the txtTimeZone key. The empty but non-null row writes the
            // key with no value.
            writeBytes(path(),
                       "[VelCounter_Section]\r\n"
                           + (stored.isNull() ? QByteArray() : "txtTimeZone=" + stored + "\r\n"));
        }
        CounterSettings settings;
        settings.server.timeZone = u"Europe/Berlin"_s;
        SettingsStore::loadSettings(path(), settings, kind);
        QCOMPARE(settings.server.timeZone, loaded);
    }

    // The server's day of counts read back: a day of the month, as written.
    void countDayValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("13") << QByteArray("CountDay=13") << u"13"_s;
        // A leading zero is kept as written, while a third digit makes the text no day.
        QTest::newRow("05 as written") << QByteArray("CountDay=05") << u"05"_s;
        QTest::newRow("31") << QByteArray("CountDay=31") << u"31"_s;
        // Only 1 to 31 are days, so 0 and 32 load as empty.
        QTest::newRow("0 is no day") << QByteArray("CountDay=0") << QString();
        QTest::newRow("32 is no day") << QByteArray("CountDay=32") << QString();
        QTest::newRow("a comma would add a field to cnt.txt") << QByteArray("CountDay=1,") << QString();
        QTest::newRow("three digits") << QByteArray("CountDay=005") << QString();
        QTest::newRow("a word") << QByteArray("CountDay=abc") << QString();
        QTest::newRow("absent: typed counts") << QByteArray("other=1") << QString();
    }
    void countDayValues()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, loaded);
        writeBytes(path(), "[VelCounter_Section]\r\n" + stored + "\r\n");
        CounterSettings settings;
        // The 7 set here shows that an unusable or absent CountDay clears the field rather than
        // leaving it.
        settings.countDay = u"7"_s;
        SettingsStore::loadSettings(path(), settings);
        QCOMPARE(settings.countDay, loaded);
    }

    // Only a secret of 32 lower-case hex digits loads; with the option on,
    // any other gets a new one of 128 random bits.
    void ownerSecret_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("32 hex digits") << QByteArray("0123456789abcdef0123456789abcdef")
                                       << u"0123456789abcdef0123456789abcdef"_s;
        // Upper-case hex is refused, even though it holds the same bits.
        QTest::newRow("upper case") << QByteArray("0123456789ABCDEF0123456789ABCDEF") << QString();
        QTest::newRow("31 digits") << QByteArray("0123456789abcdef0123456789abcde") << QString();
        QTest::newRow("a quote, as into the page") << QByteArray("0123456789abcdef0123456789abcde'") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void ownerSecret()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, loaded);
        // With chkSkipOwner=1, an unusable secret must be replaced and not merely dropped.
        writeBytes(path(), "[VelCounter_Section]\r\nchkSkipOwner=1\r\nOwnerSecret=" + stored + "\r\n");
        CounterSettings settings;
        SettingsStore::loadSettings(path(), settings);
        QVERIFY(settings.server.counting.skipOwner);
        if (loaded.isEmpty()) {
            // Not a secret: a new one, so that the option does not fall away unseen.
            QVERIFY(SettingsStore::isOwnerSecret(settings.server.counting.ownerSecret));
            // The comparison is with the stored text in lower case, so in the upper-case row the
            // new secret must also differ from those same digits written in lower case.
            QVERIFY(settings.server.counting.ownerSecret.toLatin1() != stored.toLower());
        } else {
            QCOMPARE(settings.server.counting.ownerSecret, loaded);
        }
        // Two calls in a row must give different secrets, each of the form isOwnerSecret accepts.
        const QString a = SettingsStore::newOwnerSecret();
        QVERIFY2(SettingsStore::isOwnerSecret(a), qPrintable(a));
        QVERIFY(a != SettingsStore::newOwnerSecret());
    }

    // The owner's secret is kept like the password: a file the user saves
    // neither carries it nor hands it over, and one without the program's
    // section leaves the counting options as they are.
    void userFilesAndTheOwnerSecret_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<CountingOptions>("after");
        // The secret already kept in the record ahead of each load.
        const QString mine = u"00112233445566778899aabbccddeeff"_s;
        const QByteArray theirs = "ffeeddccbbaa99887766554433221100";
        // Without the program's section, the counting options and the secret stay exactly as they
        // were.
        QTest::newRow("a file from before the options: all kept")
            << QByteArray("[Color_Section]\r\ntxtColorCode0=#123456\r\n")
            << CountingOptions { true, false, true, mine };
        // The file's three options apply, but its secret is ignored and the kept one stays.
        QTest::newRow("someone else's secret: not adopted")
            << "[VelCounter_Section]\r\nchkSkipReloads=0\r\nchkSkipRobots=1\r\nchkSkipOwner=1\r\nOwnerSecret=" + theirs
                + "\r\n"
            << CountingOptions { false, true, true, mine };
        // All options off in the file turn them off, and the secret still stays.
        QTest::newRow("options of the file applied, secret kept")
            << QByteArray("[VelCounter_Section]\r\nchkSkipReloads=0\r\nchkSkipRobots=0\r\nchkSkipOwner=0\r\n")
            << CountingOptions { false, false, false, mine };
    }
    void userFilesAndTheOwnerSecret()
    {
        QFETCH(QByteArray, file);
        QFETCH(CountingOptions, after);
        writeBytes(path(), file);
        CounterSettings settings;
        settings.server.counting = { true, false, true, u"00112233445566778899aabbccddeeff"_s };
        SettingsStore::loadSettings(path(), settings, SettingsStore::FileKind::UserFile);
        const CountingOptions &got = settings.server.counting;
        // On failure the message prints all four fields of the loaded options.
        QVERIFY2(
            got == after,
            qPrintable(
                u"%1 %2 %3 %4"_s.arg(got.skipReloads).arg(got.skipRobots).arg(got.skipOwner).arg(got.ownerSecret)));

        // Saved again as the user's file: the options go in, the secret does
        // not, and one an older version wrote there is emptied.
        QVERIFY(SettingsStore::saveSettings(path(), settings, SettingsStore::FileKind::UserFile).ok);
        const QByteArray saved = readBytes(path());
        // The skipOwner option goes into the user's file as 0 or 1.
        QVERIFY(saved.contains("chkSkipOwner=" + QByteArray(after.skipOwner ? "1" : "0") + "\r\n"));
        QVERIFY(!saved.contains(after.ownerSecret.toLatin1()));
        // ffeedd begins the other secret, which an earlier row's file held; the save must leave no
        // trace of it.
        QVERIFY(!saved.contains("ffeedd"));
        // data.ini keeps it.
        QVERIFY(SettingsStore::saveSettings(path(), settings, SettingsStore::FileKind::DataIni).ok);
        // The same record saved as data.ini to the same path does write the secret.
        QVERIFY(readBytes(path()).contains("OwnerSecret=" + after.ownerSecret.toLatin1() + "\r\n"));
    }

    // A marked owner needs a secret: a user's file that turns the option on
    // when none is kept makes one.
    void ownerMarkedWithoutASecretGetsOne()
    {
        // The record starts with no secret, and the file carries none.
        writeBytes(path(), "[VelCounter_Section]\r\nchkSkipOwner=1\r\n");
        CounterSettings settings;
        SettingsStore::loadSettings(path(), settings, SettingsStore::FileKind::UserFile);
        QVERIFY(settings.server.counting.skipOwner);
        // The load made one of the valid form, so the owner can be recognised.
        QVERIFY(SettingsStore::isOwnerSecret(settings.server.counting.ownerSecret));
    }

    // The last install folder of each host, whatever its name holds.
    void installFolders()
    {
        writeBytes(path(), readBytes(QStringLiteral(VEL_TEST_DATA "/default.ini")));
        QVERIFY(SettingsStore::rememberInstallFolder(path(), u"ftp.example.jp"_s, u"/public_html/"_s).ok);
        // Brackets, a colon and an equals sign in the server key are kept as given.
        QVERIFY(SettingsStore::rememberInstallFolder(path(), u"[::1]:2121=x"_s, u"/サイト/"_s).ok);
        // The later lookup for ftp.example.jp returns /www/. A key differing only in case and a
        // trailing space therefore replaced the first folder.
        QVERIFY(SettingsStore::rememberInstallFolder(path(), u"FTP.example.jp "_s, u"/www/"_s).ok);
        // A folder with a line break is refused, and the folder stored before stays.
        QVERIFY(!SettingsStore::rememberInstallFolder(path(), u"ftp.example.jp"_s, u"/a\nb/"_s).ok);
        QCOMPARE(SettingsStore::installFolder(path(), u"ftp.example.jp"_s), u"/www/"_s);
        QCOMPARE(SettingsStore::installFolder(path(), u"[::1]:2121=x"_s), u"/サイト/"_s);
        QCOMPARE(SettingsStore::installFolder(path(), u"other.example.jp"_s), QString());
        // The settings themselves load as before.
        CounterSettings settings;
        SettingsStore::loadSettings(path(), settings);
        // Remembering folders leaves the settings loading as before, here the default Php7.
        QCOMPARE(settings.server.php, ServerPhp::Php7);
    }

    // optSecurity is the number of the choice in the dialog's order, saved and
    // loaded alike; anything else loads the default.
    void securityValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<FtpSecurity>("security");
        QTest::addColumn<bool>("savedAlike");
        // clang-format off
        QTest::newRow("0: FTPS if offered") << QByteArray("0") << FtpSecurity::FtpsIfOffered << true;
        QTest::newRow("1: FTPS required") << QByteArray("1") << FtpSecurity::FtpsRequired << true;
        QTest::newRow("2: FTPS implicit") << QByteArray("2") << FtpSecurity::FtpsImplicit << true;
        QTest::newRow("3: SFTP") << QByteArray("3") << FtpSecurity::Sftp << true;
        QTest::newRow("4: plain FTP") << QByteArray("4") << FtpSecurity::PlainFtp << true;
        // Numbers outside 0 to 4, words and empty text all load as the default.
        QTest::newRow("5 is no choice: the default") << QByteArray("5") << FtpSecurity::FtpsIfOffered << false;
        QTest::newRow("-1 is no choice: the default") << QByteArray("-1") << FtpSecurity::FtpsIfOffered << false;
        QTest::newRow("a word: the default") << QByteArray("SFTP") << FtpSecurity::FtpsIfOffered << false;
        QTest::newRow("empty: the default") << QByteArray() << FtpSecurity::FtpsIfOffered << false;
        // clang-format on
    }
    void securityValues()
    {
        QFETCH(QByteArray, stored);
        QFETCH(FtpSecurity, security);
        QFETCH(bool, savedAlike);
        writeBytes(path(), "[VelCounter_Section]\r\noptSecurity=" + stored + "\r\n");
        CounterSettings loaded;
        // Prefilled with PlainFtp, so a value that loads the default shows.
        loaded.server.security = FtpSecurity::PlainFtp;
        SettingsStore::loadSettings(path(), loaded);
        QCOMPARE(loaded.server.security, security);
        QVERIFY(SettingsStore::saveSettings(path(), loaded).ok);
        // 0 to 4 save back as they were stored. Any other value loads the default and saves as 0,
        // so the stored line is gone.
        QCOMPARE(readBytes(path()).contains("optSecurity=" + stored + "\r\n"), savedAlike);
    }

    // optPasswordStore lives in data.ini alone: a .inia file neither carries
    // nor changes it. A data.ini without it keeps the password in the file.
    void passwordStoreValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<SettingsStore::FileKind>("kind");
        QTest::addColumn<PasswordStore>("loaded");
        QTest::addColumn<QByteArray>("savedLine");
        const auto dataIni = SettingsStore::FileKind::DataIni;
        const auto userFile = SettingsStore::FileKind::UserFile;
        // clang-format off
        QTest::newRow("0: keyring") << QByteArray("0") << dataIni << PasswordStore::Keyring << QByteArray("optPasswordStore=0\r\n");
        QTest::newRow("1: settings file") << QByteArray("1") << dataIni << PasswordStore::SettingsFile << QByteArray("optPasswordStore=1\r\n");
        QTest::newRow("2: not kept") << QByteArray("2") << dataIni << PasswordStore::Ask << QByteArray("optPasswordStore=2\r\n");
        // A data.ini without the key keeps the password in the settings file, so an older data.ini
        // goes on as before.
        QTest::newRow("absent: the file, as before") << QByteArray() << dataIni << PasswordStore::SettingsFile << QByteArray("optPasswordStore=1\r\n");
        QTest::newRow("3 is no choice: the file") << QByteArray("3") << dataIni << PasswordStore::SettingsFile << QByteArray("optPasswordStore=1\r\n");
        // A .inia is not read for this key, so the prefilled Ask stays though the file says 0.
        QTest::newRow(".inia: not read") << QByteArray("0") << userFile << PasswordStore::Ask << QByteArray("optPasswordStore=0\r\n");
        // clang-format on
    }
    void passwordStoreValues()
    {
        QFETCH(QByteArray, stored);
        QFETCH(SettingsStore::FileKind, kind);
        QFETCH(PasswordStore, loaded);
        QFETCH(QByteArray, savedLine);
        writeBytes(path(),
                   "[VelCounter_Section]\r\n"
                       + (stored.isNull() ? QByteArray() : "optPasswordStore=" + stored + "\r\n"));
        CounterSettings settings;
        // Ask is prefilled, so a key that is read shows up as a change.
        settings.server.passwordStore = PasswordStore::Ask;
        SettingsStore::loadSettings(path(), settings, kind);
        QCOMPARE(settings.server.passwordStore, loaded);
        // A .inia save leaves the key of a file that had one as it was, and adds none.
        QVERIFY(SettingsStore::saveSettings(path(), settings, kind).ok);
        // The line must appear for data.ini, or when the file had the key before. In the .inia row
        // the record holds Ask, yet the file keeps its optPasswordStore=0.
        QCOMPARE(readBytes(path()).contains(savedLine), kind == SettingsStore::FileKind::DataIni || !stored.isNull());
    }

    // The password empty on disk unless it is to be written; the other FTP
    // values as always.
    void passwordLeftOut_data()
    {
        QTest::addColumn<SettingsStore::PasswordInFile>("password");
        QTest::addColumn<QByteArray>("ftpSection");
        QTest::newRow("written") << SettingsStore::PasswordInFile::Written
                                 << QByteArray("[FTP_Section]\r\ntxtConnectInfo0=h\r\ntxtConnectInfo1=u\r\n"
                                               "txtConnectInfo2=p\x82\xA0ss\r\n");
        QTest::newRow("empty") << SettingsStore::PasswordInFile::Empty
                               << QByteArray("[FTP_Section]\r\ntxtConnectInfo0=h\r\ntxtConnectInfo1=u\r\n"
                                             "txtConnectInfo2=\r\n");
    }
    void passwordLeftOut()
    {
        QFETCH(SettingsStore::PasswordInFile, password);
        QFETCH(QByteArray, ftpSection);
        // A file that held the password before.
        writeBytes(path(),
                   "[FTP_Section]\r\ntxtConnectInfo0=h\r\ntxtConnectInfo1=u\r\ntxtConnectInfo2=p\x82\xA0ss\r\n");
        CounterSettings settings;
        settings.connectInfo = { u"h"_s, u"u"_s, u"pあss"_s };
        // The user's file is saved under each choice. Only the third connectInfo value differs
        // between them.
        QVERIFY(SettingsStore::saveSettings(path(), settings, SettingsStore::FileKind::UserFile, password).ok);
        // The whole FTP section is pinned by requiring the colour section right after it.
        QVERIFY2(readBytes(path()).startsWith(ftpSection + "[Color_Section]\r\n"), readBytes(path()).constData());
        // Leaving the password out of the file does not clear it in the record.
        QCOMPARE(settings.connectInfo.at(2), u"pあss"_s);
    }

    void emptyAndAbsentValues()
    {
        writeBytes(path(),
                   "[FTP_Section]\r\ntxtConnectInfo0=\r\n[Color_Section]\r\ntxtColorCode3=\r\n"
                   "txtColorCode4=#ABCDEF\r\n[CounterIni_Section]\r\ntxtCount0=\r\ntxtCount1=12\r\n");
        CounterSettings s;
        s.connectInfo = { u"host"_s, u"user"_s, u"pw"_s };
        s.colorCodes.fill(u"#111111"_s);
        s.mailAddress = u"a@b.c"_s;
        s.counts.fill(u"5"_s);
        s.overwriteCounter = true;
        SettingsStore::loadSettings(path(), s);
        // An empty txtConnectInfo0 and absent 1 and 2 all load as empty, unlike colours.
        QCOMPARE(s.connectInfo, (std::array<QString, 3> {}));
        // An empty colour code counts as no code, so the old colour stays.
        QCOMPARE(s.colorCodes.at(3), u"#111111"_s); // present but empty: unchanged
        QCOMPARE(s.colorCodes.at(5), u"#111111"_s); // absent: unchanged
        QCOMPARE(s.colorCodes.at(4), u"#ABCDEF"_s);
        QCOMPARE(s.mailAddress, QString());
        // An empty count and an absent one both load as 0.
        QCOMPARE(s.counts.at(0), u"0"_s);
        QCOMPARE(s.counts.at(1), u"12"_s);
        QCOMPARE(s.counts.at(7), u"0"_s);
        // overwriteCounter is neither in the file nor touched by a load.
        QVERIFY(s.overwriteCounter);
    }

    void typeValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("type2");
        QTest::newRow("1") << QByteArray("optCounterType=1") << true;
        // The value is trimmed and unquoted first, and then only the exact text 1 means Type2. 01
        // and every other value give Type1.
        QTest::newRow("1 with spaces") << QByteArray("optCounterType= 1 ") << true;
        QTest::newRow("quoted 1") << QByteArray("optCounterType=\"1\"") << true;
        QTest::newRow("01") << QByteArray("optCounterType=01") << false;
        QTest::newRow("2") << QByteArray("optCounterType=2") << false;
        QTest::newRow("0") << QByteArray("optCounterType=0") << false;
        QTest::newRow("-1") << QByteArray("optCounterType=-1") << false;
        QTest::newRow("absent") << QByteArray("other=1") << false;
    }
    void typeValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, type2);
        writeBytes(path(), "[Type_Section]\r\n" + line + "\r\n");
        CounterSettings s;
        // Each row starts from the opposite type, so the load has to set it.
        s.counterType = type2 ? CounterType::Type1 : CounterType::Type2;
        SettingsStore::loadSettings(path(), s);
        QCOMPARE(s.counterType, type2 ? CounterType::Type2 : CounterType::Type1);
    }

    void saveThenLoadGivesBackEveryField()
    {
        QFile::remove(path());
        CounterSettings saved;
        // Spaces around the host, kanji in the user, and both kinds of quote in the password.
        saved.connectInfo = { u" ftp.example.jp "_s, u"ユーザー"_s, u"p a'ss\""_s };
        for (int i = 0; i < kColorSlotCount; ++i) {
            // Each code is i times 111111, padded to six digits, so slot 2 gets #222222.
            saved.colorCodes.at(i) = u"#%1"_s.arg(i * 111111, 6, 10, QLatin1Char('0'));
        }
        saved.counterType = CounterType::Type2;
        saved.mailAddress = u"owner@example.jp"_s;
        // Counts are kept as text and not checked on save, so blanks, a negative and a fraction
        // all survive.
        saved.counts = { u"52802"_s, u"525"_s, u"522"_s, u"243"_s, u" 42 "_s, u"534"_s, u"-3"_s, u"2.5"_s };
        SettingsStore::saveSettings(path(), saved);

        CounterSettings loaded;
        SettingsStore::loadSettings(path(), loaded);
        QCOMPARE(loaded.connectInfo.at(0), u"ftp.example.jp"_s); // spaces go, as the reader trims
        QCOMPARE(loaded.connectInfo.at(1), saved.connectInfo.at(1));
        QCOMPARE(loaded.connectInfo.at(2), saved.connectInfo.at(2));
        QCOMPARE(loaded.colorCodes, saved.colorCodes);
        QCOMPARE(loaded.counterType, saved.counterType);
        QCOMPARE(loaded.mailAddress, saved.mailAddress);
        QCOMPARE(loaded.counts.at(4), u"42"_s);
        // Once the trimmed count is put in, every other count must match as saved.
        saved.counts.at(4) = u"42"_s;
        QCOMPARE(loaded.counts, saved.counts);
    }

    void saveKeepsForeignLines()
    {
        // A foreign section, an old value and a key the program does not know.
        writeBytes(path(), "[Other]\r\nx=1\r\n[FTP_Section]\r\ntxtConnectInfo0=old\r\nextra=2\r\n");
        CounterSettings s;
        SettingsStore::saveSettings(path(), s);
        const QByteArray bytes = readBytes(path());
        // The save rewrites txtConnectInfo0 in place, keeps extra=2, and puts the missing keys
        // after it.
        QVERIFY(
            bytes.startsWith("[Other]\r\nx=1\r\n[FTP_Section]\r\ntxtConnectInfo0=\r\nextra=2\r\ntxtConnectInfo1=\r\n"));
    }

    void loadThenSaveKeepsEveryByte_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Ends just before the password value, which each row supplies.
        QByteArray ftp = "[FTP_Section]\r\ntxtConnectInfo0=ftp.example.jp\r\ntxtConnectInfo1=user\r\ntxtConnectInfo2=";
        QByteArray rest = readBytes(QStringLiteral(VEL_TEST_DATA "/default.ini"));
        // Everything from the colour section to the end of default.ini.
        rest = rest.mid(rest.indexOf("[Color_Section]"));
        // clang-format off
        QTest::newRow("kanji with \\ and ] as second byte, foreign lines, LF ends") << (ftp + Cp932::encode(u"能ソ余") + "\r\n; note\n\r\n[" + Cp932::encode(u"余") + "]\nx=1\n" + rest);
        // Bytes no CP932 character holds: 0x80, 0xFD, and a lead byte with no
        // second byte at the end of the value.
        QTest::newRow("bytes CP932 cannot decode") << (ftp + "p\x80w\xFD" "d\x81\r\n" + rest);
        // clang-format on
    }
    void loadThenSaveKeepsEveryByte()
    {
        QFETCH(QByteArray, content);
        writeBytes(path(), content);
        CounterSettings s;
        SettingsStore::loadSettings(path(), s);
        // A load followed by a save must write back the very bytes read, even where CP932 cannot
        // decode a value.
        QVERIFY(SettingsStore::saveSettings(path(), s).ok);
        QCOMPARE(readBytes(path()), content);
    }

    void failedSaveLeavesTheOldFileWholeAndSaysWhy()
    {
        // A file size limit lets a short file through but not the whole new
        // one, as a nearly full disk would.
        const QByteArray original = readBytes(QStringLiteral(VEL_TEST_DATA "/default.ini"));
        writeBytes(path(), original);
        CounterSettings s;
        // 200-character colours in every slot push the new file past the 2000-byte limit, while
        // the original is allowed to fit.
        s.colorCodes.fill(QString(200, u'x'));
        struct rlimit saved
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 2000;
        ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const IniFile::IniResult result = SettingsStore::saveSettings(path(), s);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(readBytes(path()), original);
        // Only s.inia remains, so no temporary file is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList { u"s.inia"_s });
        QVERIFY(!result.ok);
        // The detail of the failure is shown under a message naming the file in native separators.
        QVERIFY(!result.detail.isEmpty());
        QCOMPARE(
            result.message,
            u"設定ファイル「%1」に保存できませんでした。\r\n%2"_s.arg(QDir::toNativeSeparators(path()), result.detail));
    }

    void unreadableFileIsNotReplaced()
    {
        // A folder stands where the file should be, so the file cannot be read.
        QVERIFY(QDir(m_dir.path()).mkdir(u"folder.inia"_s));
        const QString folder = m_dir.filePath(u"folder.inia"_s);
        CounterSettings s;
        const IniFile::IniResult result = SettingsStore::saveSettings(folder, s);
        QVERIFY(!result.ok);
        QVERIFY(result.message.startsWith(u"設定ファイル「%1」"_s.arg(QDir::toNativeSeparators(folder))));
        // The failed save leaves the folder in place.
        QVERIFY(QFileInfo(folder).isDir());
    }

    void textCp932CannotHoldRefusesTheSave_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("character");
        // clang-format off
        QTest::newRow("emoji in the password") << u"ftp2"_s << u"pass😀word"_s << u"パスワード"_s << u"😀"_s;
        QTest::newRow("letter outside CP932 in a colour code") << u"color13"_s << u"#FFFFFF\u2603"_s << u"色コード（13）"_s << u"\u2603"_s;
        QTest::newRow("kanji outside CP932 in the address") << u"mail"_s << u"𠮷@example.jp"_s << u"メールアドレス"_s << u"𠮷"_s;
        QTest::newRow("first of several in a count") << u"count2"_s << u"1ñ😀"_s << u"カウンタの初期値（昨日）"_s << u"ñ"_s;
        // A second line would be read as a key of its own.
        QTest::newRow("line break in the password") << u"ftp2"_s << u"x\n[Mail_Section]\ntxtMailAddress=evil"_s << u"パスワード"_s << u"\n"_s;
        // clang-format on
    }
    void textCp932CannotHoldRefusesTheSave()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, character);
        // The file before the save. Each row's refusal must leave it byte for byte.
        const QByteArray original = "[FTP_Section]\r\ntxtConnectInfo0=old\r\n";
        writeBytes(path(), original);
        CounterSettings s;
        // A valid change in another field, which must not be written either.
        s.connectInfo.at(0) = u"new"_s;
        // The field column picks which value of the record gets the text.
        if (field == u"ftp2") {
            s.connectInfo.at(2) = text;
        } else if (field == u"color13") {
            s.colorCodes.at(13) = text;
        } else if (field == u"mail") {
            s.mailAddress = text;
        } else {
            s.counts.at(2) = text;
        }
        const IniFile::IniResult result = SettingsStore::saveSettings(path(), s);
        QVERIFY(!result.ok);
        // A line break has a message of its own. Other characters are named in the message along
        // with the field.
        const QString expected = character == u"\n"
            ? u"「%1」に改行があるため保存できません。改行を消してから保存してください。"_s.arg(name)
            : u"「%1」に保存できない文字「%2」があります。\r\nこの文字を消すか別の文字に替えてから保存してください。"_s
                  .arg(name, character);
        QCOMPARE(result.message, expected);
        QCOMPARE(readBytes(path()), original);
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
