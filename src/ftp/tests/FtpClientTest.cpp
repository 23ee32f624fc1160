#include "Cp932.h"
#include "CurlFtp.h"
#include "FtpConnect.h"
#include "FtpTestServer.h"
#include "RemoteListing.h"
#include "RowNames.h"
#include "StallingResolver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

class FtpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // OPTS UTF8 ON goes out once on each control connection, and never
    // again once the server has refused it.
    void utf8OncePerConnection_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("logins");
        QTest::addColumn<int>("utf8");
        const QStringList accepted { u"--refuse"_s, u"OPTS UTF8=200 Always in UTF8 mode."_s };
        QTest::newRow("accepted, one kept connection: once") << accepted << 1 << 1;
        // pyftpdlib announces UTF8 but answers the option with 501.
        QTest::newRow("refused: not asked again") << QStringList() << 1 << 1;
        QTest::newRow("accepted, dropped connection: once more on the new one")
            << accepted + QStringList { u"--drop-on"_s, u"CWD /www"_s } << 2 << 2;
    }
    void utf8OncePerConnection()
    {
        QFETCH(QStringList, options);
        QFETCH(int, logins);
        QFETCH(int, utf8);
        FtpTestServer server;
        QDir(server.home()).mkpath(u"www"_s);
        QVERIFY(server.start(options));
        Connected c = connectPlainFtp(server.host());
        QVERIFY2(c.session, qPrintable(c.result.message));
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        QVERIFY(c.session->setCurrentDirectory("www").ok);
        QVERIFY(c.session->findFiles(entries).ok);
        QVERIFY(c.session->createDirectory("new").ok);
        QVERIFY(c.session->setCurrentDirectory("..").ok);
        QVERIFY(c.session->findFiles(entries).ok);
        const QStringList commands = server.takeCommands();
        QCOMPARE(commands.count(u"USER user"_s), logins);
        QCOMPARE(commands.count(u"OPTS UTF8 ON"_s), utf8);
    }

    // A set abort flag ends the wait for a silent server at once and every
    // later call without asking the server; ".." is then taken on trust.
    // A host name whose lookup never comes back (a name server that does not
    // answer): the abort flag ends the connect at once, and the session that
    // held the lookup goes without waiting for it.
    void abortEndsAStalledLookup()
    {
        StallingResolver::seconds = 20;
        std::atomic<bool> abort { false };
        CurlFtpConnector connector(FtpTimeouts { 60, 60, 60, 120 });
        std::unique_ptr<FtpClient> client = connector.newClient();
        client->setAbortFlag(&abort);
        QElapsedTimer timer;
        timer.start();
        const AbortAfter user(abort, std::chrono::milliseconds(300));
        FtpResult result;
        const bool connected
            = client->connect(plainFtp(QString::fromLatin1(StallingResolver::kHost)), u"user"_s, u"secret"_s, result)
            != nullptr;
        client.reset();
        QVERIFY(!connected);
        QVERIFY(result.cancelled);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(StallingResolver::waiting.load(), 1); // the lookup still runs, on its own
    }

    void abortFlag()
    {
        FtpTestServer silent;
        QVERIFY(silent.start({ u"--silent"_s }));
        std::atomic<bool> abort { false };
        CurlFtpConnector connector(FtpTimeouts { 10, 10, 10 });
        std::unique_ptr<FtpClient> client = connector.newClient();
        client->setAbortFlag(&abort);
        QElapsedTimer timer;
        timer.start();
        const AbortAfter user(abort, std::chrono::milliseconds(300));
        FtpResult result;
        const bool connected = client->connect(plainFtp(silent.host()), u"user"_s, u"secret"_s, result) != nullptr;
        QVERIFY(!connected);
        QVERIFY(result.cancelled);
        QVERIFY2(timer.elapsed() < 1300, qPrintable(QString::number(timer.elapsed())));

        FtpTestServer server;
        QDir(server.home()).mkpath(u"www"_s);
        QVERIFY(server.start());
        abort.store(false);
        FtpResult login;
        std::unique_ptr<FtpSession> session = client->connect(plainFtp(server.host()), u"user"_s, u"secret"_s, login);
        QVERIFY(session);
        QVERIFY(session->setCurrentDirectory("www").ok);
        server.takeCommands();
        abort.store(true);
        QList<FtpEntry> entries;
        QVERIFY(session->findFiles(entries).cancelled);
        QVERIFY(session->setCurrentDirectory("..").ok);
        QString directory;
        QVERIFY(session->currentDirectory(directory).ok);
        QCOMPARE(directory, u"/"_s);
        QCOMPARE(server.takeCommands(), QStringList());
        // Cleared again, the same session goes on working.
        abort.store(false);
        QVERIFY(session->findFiles(entries).ok);
        QCOMPARE(entries.size(), 1);
        session.reset();
    }

    void namesAreKeptAsBytes()
    {
        FtpTestServer server;
        const QByteArray cp932 = Cp932::encode(u"ホームページ");
        QCOMPARE(::mkdir((QFile::encodeName(server.home()) + cp932).constData(), 0755), 0);
        QVERIFY(QDir().mkpath(server.home(u"日本/中"_s)));
        QVERIFY(::symlink("日本", QFile::encodeName(server.home(u"public_html"_s)).constData()) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(server.home(u"pipe"_s)).constData(), 0600) == 0);
        QVERIFY(server.start());
        Connected c = connectPlainFtp(server.host());
        QVERIFY(c.session);
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        const QList<RemoteRow> rows = RemoteListing::rowsFor(entries);
        QCOMPARE(namesOf(rows), (QStringList { u":pipe"_s, u"D:public_html"_s, u"D:ホームページ"_s, u"D:日本"_s }));
        QCOMPARE(rows.at(2).rawName, cp932); // kept for changing into it
        QVERIFY(c.session->setCurrentDirectory("public_html").ok);
        QVERIFY(c.session->findFiles(entries).ok);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst().name, u"中"_s);
    }

    // A server that takes the connection and never greets ends the login
    // within the time-outs. (Wrong passwords and closed ports: see the
    // transport contract test.)
    void silentServerEndsTheLogin()
    {
        FtpTestServer server;
        QVERIFY(server.start({ u"--silent"_s }));
        QElapsedTimer timer;
        timer.start();
        Connected c = connectPlainFtp(server.host());
        QVERIFY(!c.session);
        QVERIFY2(c.result.message.startsWith(u"サーバーが応答しません。"_s), qPrintable(c.result.message));
        QVERIFY2(timer.elapsed() < 15000, "a failed login must end within the timeouts");
    }

    void droppedConnectionIsTriedOnceMore()
    {
        FtpTestServer server;
        QDir(server.home()).mkpath(u"www/inside"_s);
        QVERIFY(server.start({ u"--drop-on"_s, u"LIST"_s, u"--drop-times"_s, u"1"_s }));
        Connected c = connectPlainFtp(server.host());
        QVERIFY(c.session);
        QVERIFY(c.session->setCurrentDirectory("www").ok);
        QList<FtpEntry> entries;
        QVERIFY(c.session->findFiles(entries).ok);
        // The fresh connection lands in the same folder: the listing is www's.
        QCOMPARE(namesOf(RemoteListing::rowsFor(entries)), QStringList { u"D:inside"_s });
        QCOMPARE(server.takeCommands().count(u"LIST"_s), 2);
    }

    // A pause longer than the reply time-out: on a server that keeps the
    // connection, the next operation uses it with a time-out of its own; on
    // one that closes idle connections (hosts do after one to fifteen minutes,
    // this one after two seconds), it logs in anew, lands in the same folder
    // and does its work.
    void afterAnIdlePause_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("serverCloses");
        for (const bool closes : { false, true }) {
            const char *server = closes ? "server closed it" : "server kept it";
            for (const char *operation : { "list", "walk", "mkd", "put", "get" }) {
                QTest::addRow("%s, %s", operation, server) << QString::fromLatin1(operation) << closes;
            }
        }
    }
    void afterAnIdlePause()
    {
        QFETCH(QString, operation);
        QFETCH(bool, serverCloses);
        FtpTestServer server;
        QDir(server.home()).mkpath(u"www/inside"_s);
        server.writeFile(u"www/cnt.txt"_s, "12");
        QVERIFY(server.start(serverCloses ? QStringList { u"--idle-timeout"_s, u"2"_s } : QStringList()));
        Connected c = connectPlainFtp(server.host(), u"user"_s, u"secret"_s, { 2, 3, 3, 10 });
        QVERIFY2(c.session, qPrintable(c.result.message));
        QVERIFY(c.session->setCurrentDirectory("www").ok);
        server.takeCommands();
        if (serverCloses) {
            QVERIFY(server.waitForIdleClose());
        } else {
            // Long enough for the session's own pause rule (a quarter of the
            // reply time-out) to take the connection for idle.
            QTest::qWait(1000);
        }
        server.takeCommands();
        QList<FtpEntry> entries;
        if (operation == u"list"_s) {
            const FtpResult listed = c.session->findFiles(entries);
            QVERIFY2(listed.ok, qPrintable(listed.message));
            QCOMPARE(namesOf(RemoteListing::rowsFor(entries)), (QStringList { u"D:inside"_s, u"F:cnt.txt"_s }));
        } else if (operation == u"walk"_s) {
            const FtpResult entered = c.session->setCurrentDirectory("inside");
            QVERIFY2(entered.ok, qPrintable(entered.message));
            QString directory;
            QVERIFY(c.session->currentDirectory(directory).ok);
            QCOMPARE(directory, u"/www/inside"_s);
        } else if (operation == u"mkd"_s) {
            const FtpResult created = c.session->createDirectory("vel_cgi");
            QVERIFY2(created.ok, qPrintable(created.message));
            QVERIFY(c.session->setCurrentDirectory("vel_cgi").ok);
            QVERIFY(QFileInfo(server.home(u"www/vel_cgi"_s)).isDir());
        } else if (operation == u"put"_s) {
            QTemporaryDir local;
            const QString file = local.filePath(u"velcnt.php"_s);
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write("<?php\n") == 6);
            out.close();
            const FtpResult put = c.session->putFile(file, "velcnt.php", TransferType::Binary);
            QVERIFY2(put.ok, qPrintable(put.message));
            QCOMPARE(server.readFile(u"www/velcnt.php"_s), QByteArray("<?php\n"));
        } else {
            QByteArray data;
            const FtpResult got = c.session->getFile("cnt.txt", data, 1024);
            QVERIFY2(got.ok, qPrintable(got.message));
            QCOMPARE(data, QByteArray("12"));
        }
        // One fresh log-in where the server closed the connection, no failed
        // attempt before it.
        QCOMPARE(server.takeCommands().count(u"USER user"_s), serverCloses ? 1 : 0);
    }

    // A listing that never ends is cut off, both when it floods and when it
    // trickles below any stall detection.
    void unboundedListingsEnd_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("operationSeconds");
        QTest::addColumn<QString>("message");
        // The flood meets the size cap long before its time limit, even on a busy machine.
        QTest::newRow("flooding") << u"--endless-list"_s << 60 << u"フォルダの一覧が大きすぎるため"_s;
        QTest::newRow("trickling") << u"--trickle-list"_s << 4 << u"サーバーが応答しません。"_s;
    }
    void unboundedListingsEnd()
    {
        QFETCH(QString, option);
        QFETCH(int, operationSeconds);
        QFETCH(QString, message);
        FtpTestServer server;
        QVERIFY(server.start({ option }));
        Connected c = connectPlainFtp(server.host(), u"user"_s, u"secret"_s, FtpTimeouts { 2, 3, 3, operationSeconds });
        QVERIFY(c.session);
        QElapsedTimer timer;
        timer.start();
        QList<FtpEntry> entries;
        const FtpResult listing = c.session->findFiles(entries);
        qInfo("%s listing ended after %lld ms", qPrintable(option), timer.elapsed());
        QVERIFY(!listing.ok);
        QVERIFY2(listing.message.startsWith(message), qPrintable(listing.message));
        QVERIFY(entries.isEmpty());
        QVERIFY2(timer.elapsed() < (operationSeconds + 10) * 1000, "a listing must end within the limits");
    }

    void stalledServerEndsWithinTheTimeout()
    {
        FtpTestServer server;
        QVERIFY(server.start({ u"--stall-on"_s, u"MKD slow"_s }));
        Connected c = connectPlainFtp(server.host());
        QVERIFY(c.session);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!c.session->createDirectory("slow").ok);
        QVERIFY2(timer.elapsed() < 15000, "a stalled reply must end within the timeouts");
    }
};

QTEST_GUILESS_MAIN(FtpClientTest)
#include "FtpClientTest.moc"
