/*
 * Checks FtpEndpoint::parse, which reads the host field into an endpoint under a chosen security,
 * and FtpEndpoint::problem, which says why a field was refused. Each parse row gives the field,
 * the chosen security, and whether it parses. Valid rows also give the resulting security and the
 * host:port key. Invalid rows carry placeholder values that parse() never reads.
 */
#include "FtpSession.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets FtpSecurity be a QTest column type, which QFETCH and QTEST need.
Q_DECLARE_METATYPE(FtpSecurity)

class FtpEndpointTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What the host field of page ３ may hold, and what each form chooses.
    void parse_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<FtpSecurity>("chosen");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<FtpSecurity>("security");
        QTest::addColumn<QString>("key"); // host:port as the trust files name it
        using S = FtpSecurity;
        // clang-format off
        QTest::newRow("a name: the chosen security, its port") << u"ftp.example.jp"_s << S::FtpsIfOffered << true << S::FtpsIfOffered << u"ftp.example.jp:21"_s;
        QTest::newRow("a name and a port") << u"ftp.example.jp:2121"_s << S::FtpsRequired << true << S::FtpsRequired << u"ftp.example.jp:2121"_s;
        // With no port written, the port follows the security: 21, 990 for implicit TLS, and 22
        // for SFTP.
        QTest::newRow("implicit TLS chosen: port 990") << u"ftp.example.jp"_s << S::FtpsImplicit << true << S::FtpsImplicit << u"ftp.example.jp:990"_s;
        QTest::newRow("names compare without case") << u"FTP.Example.JP"_s << S::PlainFtp << true << S::PlainFtp << u"ftp.example.jp:21"_s;
        // A scheme in the field overrides the chosen security; here FtpsIfOffered becomes Sftp.
        QTest::newRow("sftp:// chooses SFTP, port 22") << u"sftp://example.jp"_s << S::FtpsIfOffered << true << S::Sftp << u"example.jp:22"_s;
        QTest::newRow("sftp:// with a port and a slash") << u"sftp://example.jp:2222/"_s << S::PlainFtp << true << S::Sftp << u"example.jp:2222"_s;
        QTest::newRow("ftps:// chooses implicit TLS") << u"ftps://example.jp"_s << S::FtpsIfOffered << true << S::FtpsImplicit << u"example.jp:990"_s;
        QTest::newRow("ftp:// keeps a chosen FTP kind") << u"FTP://example.jp"_s << S::FtpsRequired << true << S::FtpsRequired << u"example.jp:21"_s;
        QTest::newRow("ftp:// over a chosen SFTP: TLS when offered") << u"ftp://example.jp"_s << S::Sftp << true << S::FtpsIfOffered << u"example.jp:21"_s;
        QTest::newRow("an IPv6 address in brackets") << u"[::1]:2121"_s << S::PlainFtp << true << S::PlainFtp << u"[::1]:2121"_s;
        // Keys use one spelling per address, so both IPv6 spellings give the same host:port and
        // compare equal.
        QTest::newRow("another spelling of an IPv6 address") << u"[0:0:0:0:0:0:0:1]:2121"_s << S::PlainFtp << true << S::PlainFtp << u"[::1]:2121"_s;
        QTest::newRow("IPv6 in capitals, zeros spelt out") << u"[2001:DB8:0::0:5]"_s << S::FtpsIfOffered << true << S::FtpsIfOffered << u"[2001:db8::5]:21"_s;
        // An address with several colons and no brackets is read as a bare IPv6 address; the key
        // puts it back in brackets.
        QTest::newRow("a bare IPv6 address: the default port") << u"::1"_s << S::FtpsIfOffered << true << S::FtpsIfOffered << u"[::1]:21"_s;
        QTest::newRow("a bare IPv6 address, SFTP") << u"2001:db8::5"_s << S::Sftp << true << S::Sftp << u"[2001:db8::5]:22"_s;
        // The trailing dot is dropped, so the key matches the name written without it.
        QTest::newRow("a trailing dot") << u"FTP.example.jp."_s << S::PlainFtp << true << S::PlainFtp << u"ftp.example.jp:21"_s;
        QTest::newRow("an IDN name: its ASCII form") << u"ホスト.例え.jp"_s << S::PlainFtp << true << S::PlainFtp << u"xn--zck4a3c.xn--r8jz45g.jp:21"_s;
        // The IDN name and its ASCII form yield one key.
        QTest::newRow("the ASCII form of the same") << u"xn--zck4a3c.xn--r8jz45g.jp"_s << S::PlainFtp << true << S::PlainFtp << u"xn--zck4a3c.xn--r8jz45g.jp:21"_s;
        // Brackets are accepted only around IPv6 addresses.
        QTest::newRow("brackets around a name") << u"[example.jp]:21"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("blanks around") << u"  127.0.0.1:21 "_s << S::PlainFtp << true << S::PlainFtp << u"127.0.0.1:21"_s;
        QTest::newRow("empty") << QString() << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("another scheme") << u"http://example.jp"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a user in the host") << u"user@example.jp"_s << S::PlainFtp << false << S::PlainFtp << QString();
        // A path is refused, though a lone trailing slash after a scheme and port is accepted
        // above.
        QTest::newRow("a path") << u"example.jp/www"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a path after a scheme") << u"sftp://example.jp/www"_s << S::PlainFtp << false << S::PlainFtp << QString();
        // Ports outside 1 to 65535 are refused.
        QTest::newRow("port 0") << u"example.jp:0"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("port out of range") << u"example.jp:70000"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a blank inside") << u"ftp example.jp"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a scheme alone") << u"sftp://"_s << S::PlainFtp << false << S::PlainFtp << QString();
        // clang-format on
    }
    void parse()
    {
        QFETCH(QString, field);
        QFETCH(FtpSecurity, chosen);
        QFETCH(bool, valid);
        const std::optional<FtpEndpoint> endpoint = FtpEndpoint::parse(field, chosen);
        QCOMPARE(endpoint.has_value(), valid);
        // Stops here, since an empty optional has no security or key to compare.
        if (!valid) {
            return;
        }
        // QTEST compares against the named column of the current row.
        QTEST(endpoint->security, "security");
        QTEST(endpoint->key(), "key");
    }

    // A field that cannot be read is told in one message, saying what is wrong.
    void problem_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("port 0") << u"example.jp:0"_s << u"ポート番号が正しくありません。1～65535の数字で指定してください。"_s;
        QTest::newRow("port out of range") << u"example.jp:70000"_s << u"ポート番号が正しくありません。1～65535の数字で指定してください。"_s;
        QTest::newRow("a colon without a port") << u"example.jp:"_s << u"ポート番号が正しくありません。1～65535の数字で指定してください。"_s;
        QTest::newRow("an IPv6 address with a port, no brackets") << u"2001:db8::5:2121x"_s << u"アドレスを[ ]で囲んでください"_s;
        QTest::newRow("an unclosed bracket") << u"[::1:21"_s << u"サーバー名の[ ]が正しくありません。"_s;
        QTest::newRow("brackets around a name") << u"[example.jp]:21"_s << u"サーバー名の[ ]が正しくありません。"_s;
        QTest::newRow("a blank inside") << u"ftp example.jp"_s << u"サーバー名が正しくありません。"_s;
        // clang-format on
    }
    void problem()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        // problem() is meant for fields that parse refuses, so each row first confirms the
        // refusal.
        QVERIFY(!FtpEndpoint::parse(field, FtpSecurity::FtpsIfOffered));
        const QString told = FtpEndpoint::problem(field);
        // Uses contains rather than equality, because the message may say more around the expected
        // part.
        QVERIFY2(told.contains(message), qPrintable(told));
    }
};

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(FtpEndpointTest)
#include "FtpEndpointTest.moc"
