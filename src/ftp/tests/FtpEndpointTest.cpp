#include "FtpSession.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
        QTest::newRow("implicit TLS chosen: port 990") << u"ftp.example.jp"_s << S::FtpsImplicit << true << S::FtpsImplicit << u"ftp.example.jp:990"_s;
        QTest::newRow("names compare without case") << u"FTP.Example.JP"_s << S::PlainFtp << true << S::PlainFtp << u"ftp.example.jp:21"_s;
        QTest::newRow("sftp:// chooses SFTP, port 22") << u"sftp://example.jp"_s << S::FtpsIfOffered << true << S::Sftp << u"example.jp:22"_s;
        QTest::newRow("sftp:// with a port and a slash") << u"sftp://example.jp:2222/"_s << S::PlainFtp << true << S::Sftp << u"example.jp:2222"_s;
        QTest::newRow("ftps:// chooses implicit TLS") << u"ftps://example.jp"_s << S::FtpsIfOffered << true << S::FtpsImplicit << u"example.jp:990"_s;
        QTest::newRow("ftp:// keeps a chosen FTP kind") << u"FTP://example.jp"_s << S::FtpsRequired << true << S::FtpsRequired << u"example.jp:21"_s;
        QTest::newRow("ftp:// over a chosen SFTP: TLS when offered") << u"ftp://example.jp"_s << S::Sftp << true << S::FtpsIfOffered << u"example.jp:21"_s;
        QTest::newRow("an IPv6 address in brackets") << u"[::1]:2121"_s << S::PlainFtp << true << S::PlainFtp << u"[::1]:2121"_s;
        QTest::newRow("blanks around") << u"  127.0.0.1:21 "_s << S::PlainFtp << true << S::PlainFtp << u"127.0.0.1:21"_s;
        QTest::newRow("empty") << QString() << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("another scheme") << u"http://example.jp"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a user in the host") << u"user@example.jp"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a path") << u"example.jp/www"_s << S::PlainFtp << false << S::PlainFtp << QString();
        QTest::newRow("a path after a scheme") << u"sftp://example.jp/www"_s << S::PlainFtp << false << S::PlainFtp << QString();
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
        if (!valid) {
            return;
        }
        QTEST(endpoint->security, "security");
        QTEST(endpoint->key(), "key");
    }
};

QTEST_GUILESS_MAIN(FtpEndpointTest)
#include "FtpEndpointTest.moc"
