/*
 * Checks, row by row, that TrustQuestion::forPeer and TrustQuestion::forClearText build the exact
 * text, title, warning flag and keep-box label the user sees. Each _data slot fills a table, and
 * the matching test slot reads it: QFETCH takes the inputs, and QTEST compares each field of the
 * built question with the column of the same name. Shared blocks (the certificate lines, the key
 * lines, the impostor paragraph and the clear-text tail) are spliced into several rows. The rows
 * therefore also fix the order in which a question puts its parts together.
 */
#include "TrustQuestion.h"

#include "FtpSession.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Registers these enum types with Qt's metatype system so that they can serve as test-data
// columns.
Q_DECLARE_METATYPE(PeerIdentity::Kind)
Q_DECLARE_METATYPE(PeerIdentity::Status)
Q_DECLARE_METATYPE(ClearTextRisk::Kind)

// The whole words of each question, as the user reads them.
class TrustQuestionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peer_data()
    {
        // The column names are the ones QFETCH and QTEST look up in peer(), so a renamed column
        // must be renamed there too.
        QTest::addColumn<PeerIdentity::Kind>("kind");
        QTest::addColumn<PeerIdentity::Status>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("warning");
        // Each peer field set in peer() reappears here in the order host, subject, issuer,
        // validity, fingerprint. Each line ends in CR LF, and an empty line comes before the
        // closing question.
        const QString certificate = u"\r\nホスト：ftp.example.jp:21\r\n"
                                    u"発行先：CN=ftp.example.jp\r\n発行者：CN=Self\r\n"
                                    u"有効期間：2026-01-01～2027-01-01\r\n"
                                    u"SHA-256フィンガープリント：\r\nAB:CD\r\n\r\n"_s;
        const QString key = u"\r\nホスト：ftp.example.jp:21\r\n鍵の種類：ssh-ed25519\r\n"
                            u"SHA-256フィンガープリント：\r\nAB:CD\r\n\r\n"_s;
        const QString impostor = u"別のサーバーがなりすましている（通信が盗まれている）おそれがあります。"
                                 u"サーバーの会社から変更の知らせがないかぎり、接続しないでください。\r\n\r\n"_s;
        // peer.problem has a bare LF between its two lines, yet the expected text has CR LF there,
        // so forPeer turns every line end into CR LF; the problem follows the first sentence.
        QTest::newRow("new certificate, its problem with Windows line ends")
            << PeerIdentity::Kind::Certificate << PeerIdentity::Status::New
            << u"このサーバーの証明書は、信頼できる認証局に確認されていません。\r\n"
               u"self-signed\r\nexpired\r\n"_s
                + certificate + u"信頼してこのサーバーに接続しますか？（OKで信頼して記録します）"_s
            << u"証明書の確認"_s << false;
        // A changed identity inserts the impostor paragraph before the problem lines, switches to
        // the cautious closing question and sets warning.
        QTest::newRow("changed certificate warns")
            << PeerIdentity::Kind::Certificate << PeerIdentity::Status::Changed
            << u"警告：このサーバーの証明書が、以前に信頼したものから変わっています。\r\n"_s + impostor
                + u"self-signed\r\nexpired\r\n"_s + certificate
                + u"それでも新しいものを信頼して接続しますか？（ふつうはキャンセルです）"_s
            << u"警告：証明書が変わりました"_s << true;
        // peer.problem is still set for host keys, yet no problem lines are expected, because only
        // certificates show it.
        QTest::newRow("new host key, no certificate lines")
            << PeerIdentity::Kind::HostKey << PeerIdentity::Status::New
            << u"このサーバーに初めて接続します。サーバーの鍵を確かめてください。\r\n"_s + key
                + u"信頼してこのサーバーに接続しますか？（OKで信頼して記録します）"_s
            << u"サーバーの鍵の確認"_s << false;
        QTest::newRow("changed host key warns")
            << PeerIdentity::Kind::HostKey << PeerIdentity::Status::Changed
            << u"警告：このサーバーの鍵が、以前に信頼したものから変わっています。\r\n"_s + impostor + key
                + u"それでも新しいものを信頼して接続しますか？（ふつうはキャンセルです）"_s
            << u"警告：サーバーの鍵が変わりました"_s << true;
    }
    void peer()
    {
        QFETCH(PeerIdentity::Kind, kind);
        QFETCH(PeerIdentity::Status, status);
        PeerIdentity peer;
        peer.kind = kind;
        peer.status = status;
        peer.hostKey = u"ftp.example.jp:21"_s;
        peer.fingerprint = u"AB:CD"_s;
        peer.subject = u"CN=ftp.example.jp"_s;
        peer.issuer = u"CN=Self"_s;
        peer.validFrom = u"2026-01-01"_s;
        peer.validTo = u"2027-01-01"_s;
        peer.problem = u"self-signed\nexpired"_s; // shown for certificates only
        peer.keyType = u"ssh-ed25519"_s;
        // Every row uses the same peer and changes only kind and status, so any difference in the
        // text comes from those two.
        const TrustQuestion::Question question = TrustQuestion::forPeer(peer);
        QTEST(question.text, "text");
        QTEST(question.title, "title");
        QTEST(question.warning, "warning");
        // No peer question offers a keep box, so the user is asked about an identity every time.
        QCOMPARE(question.keepBox, QString());
    }

    void clearText_data()
    {
        QTest::addColumn<ClearTextRisk::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("keepBox");
        // Every clear-text question ends with the host and the same cautious closing question.
        const QString tail = u"\r\nホスト：ftp.example.jp:21\r\n\r\n"
                             u"それでも暗号化なしで接続しますか？（ふつうはキャンセルです）"_s;
        QTest::newRow("no TLS: may be kept for the server")
            << ClearTextRisk::Kind::NoTls
            << u"このサーバーは暗号化（FTPS）に対応していません。\r\n"
               u"このまま接続すると、パスワードとファイルが暗号化されずに送られ、"
               u"途中で読まれたり書き換えられたりするおそれがあります。\r\n"_s
                + tail
            << u"暗号化なしの接続"_s << u"このサーバーでは今後確認しない"_s;
        // Unlike the other two kinds, losing TLS on a server that used to have it offers no keep
        // box.
        QTest::newRow("TLS lost: asked each time")
            << ClearTextRisk::Kind::TlsLost
            << u"警告：以前は暗号化（FTPS）で接続したこのサーバーが、今回は暗号化を断りました。\r\n"
               u"別のサーバーがなりすましている（通信が盗まれている）おそれがあります。"
               u"サーバーの会社から変更の知らせがないかぎり、接続しないでください。\r\n"_s
                + tail
            << u"警告：暗号化できなくなりました"_s << QString();
        QTest::newRow("data in the clear: may be kept for the server")
            << ClearTextRisk::Kind::DataInTheClear
            << u"このサーバーはデータの暗号化（PROT P）を断りました。\r\n"
               u"パスワードは暗号化して送りましたが、このまま続けると一覧とファイルが暗号化されずに送られ、"
               u"途中で読まれたり書き換えられたりするおそれがあります。\r\n"_s
                + tail
            << u"暗号化なしの接続"_s << u"このサーバーでは今後確認しない"_s;
    }
    void clearText()
    {
        QFETCH(ClearTextRisk::Kind, kind);
        // The risk is built from a kind and a host, and the host reappears in the shared tail.
        const TrustQuestion::Question question = TrustQuestion::forClearText({ kind, u"ftp.example.jp:21"_s });
        QTEST(question.text, "text");
        QTEST(question.title, "title");
        QTEST(question.keepBox, "keepBox");
        // Every clear-text kind is a warning, even those whose title has no warning prefix.
        QVERIFY(question.warning);
    }
};

// Runs with a QCoreApplication only, because the questions are plain data and need no widgets.
QTEST_GUILESS_MAIN(TrustQuestionTest)
#include "TrustQuestionTest.moc"
