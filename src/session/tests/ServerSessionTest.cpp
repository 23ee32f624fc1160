/*
 * Drives ServerSession through Qt data-driven tests with no window and no network: a scripted
 * connector and site, scripted dialogs and an in-memory keyring, in a temporary program folder.
 * Each test builds a fresh Rig, scripts the answers and log-in results, calls one session entry
 * point, then waits for the worker with idle or QTRY. It then compares the dialog titles recorded,
 * the attempts the connector saw, the record and the files written. The tables cover the trust and
 * clear-text questions, where the password comes from, moving it into the keyring, the first-start
 * choice, closing while the keyring is slow, installing, one key per server, and reading counts
 * without a connection.
 */
#include "ServerSession.h"

#include "PeerTrust.h"
#include "ScriptedConnector.h"
#include "ScriptedDialogs.h"
#include "ScriptedKeyring.h"
#include "SettingsDocument.h"
#include "SettingsStore.h"
#include "TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// These declarations let the enums be used as QTest data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(PasswordStore)
Q_DECLARE_METATYPE(ScriptedKeyring::State)
Q_DECLARE_METATYPE(Dialogs::Answer)
Q_DECLARE_METATYPE(ServerSession::CloseMode)

namespace {

// A session with no window and no network: scripted log-ins on a scripted
// site, scripted dialogs, a keyring in memory, a program folder of its own.
struct Rig
{
    // The temporary folder is removed when the Rig goes, so data.ini and the trust files of one
    // row never reach another row or the real program folder.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    SettingsDocument document;
    ScriptedConnector ftp;
    // Points into the ScriptedKeyring that the session owns, so it is valid only while session
    // lives. Session is declared last, so it is destroyed before the dialogs, document and
    // connector it holds references to.
    ScriptedKeyring *keyring = nullptr;
    std::unique_ptr<ServerSession> session;

    Rig()
    {
        // The raw pointer is taken before ownership moves into the session, because afterwards the
        // test can no longer reach the keyring object.
        auto scripted = std::make_unique<ScriptedKeyring>();
        keyring = scripted.get();
        session = std::make_unique<ServerSession>(dialogs, document, ftp, paths(), std::move(scripted));
        // A plain white 70 by 15 image is given as the logo, so no test depends on a logo file.
        QImage logo(70, 15, QImage::Format_RGB32);
        logo.fill(Qt::white);
        session->setLogo(logo);
        // The site gets one file so that a connected session lists at least one row;
        // questionsBeforeTheLogin relies on that to tell connected from not connected.
        ftp.site().addFile("index.html", "<html></html>");
        // The host has spaces on both sides, and without a port. The tests expect every attempt's
        // endpoint key to be the trimmed host with port 21, so the session must trim the field and
        // add the default port.
        setLogin(u" ftp.example.jp "_s, u"user"_s, u"secret"_s);
    }
    // Built from the temporary folder on each call; tests use its iniPath to read what the session
    // saved.
    AppPaths paths() const { return AppPaths::forFolder(dir.path()); }
    void setLogin(const QString &host, const QString &user, const QString &password)
    {
        document.setConnectInfo(ConnectField::Host, host);
        document.setConnectInfo(ConnectField::User, user);
        document.setConnectInfo(ConnectField::Password, password);
    }
    void keepPasswordIn(PasswordStore store)
    {
        ServerOptions options = document.serverOptions();
        options.passwordStore = store;
        document.setServerOptions(options);
    }
    // The session's work runs on its worker; this waits until it has ended.
    bool idle(int timeoutMs = 10000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (session->isBusy() && timer.elapsed() < timeoutMs) {
            QTest::qWait(2);
        }
        return !session->isBusy();
    }
    // Titles come in the order the messages were shown, so comparisons check order as well as
    // content.
    QStringList titles() const
    {
        QStringList out;
        for (const ScriptedDialogs::Message &m : dialogs.messages) {
            out << m.title;
        }
        return out;
    }
};

// Its host key matches the key the Rig's login gives, and its status is left at the default; rows
// that need the changed warning set Status::Changed themselves.
PeerIdentity newCertificate()
{
    PeerIdentity peer;
    peer.kind = PeerIdentity::Kind::Certificate;
    peer.hostKey = u"ftp.example.jp:21"_s;
    peer.fingerprint = u"AB:CD"_s;
    peer.material = "certificate";
    return peer;
}

// A failed log-in that carries the peer, which is what makes the session ask the trust question
// before trying again.
FtpResult needsTrust(PeerIdentity peer)
{
    FtpResult result = FtpResult::failure(u"証明書を確かめられません。"_s);
    result.unverifiedPeer = std::move(peer);
    return result;
}

// Same, with a clear-text risk of the given kind for the Rig's server key.
FtpResult needsClearText(ClearTextRisk::Kind kind)
{
    FtpResult result = FtpResult::failure(u"暗号化できません。"_s);
    result.clearTextRisk = ClearTextRisk { kind, u"ftp.example.jp:21"_s };
    return result;
}

} // namespace

// The flows of page ３ as one table each, without a window: what is asked,
// in which order, what reaches the server and what is kept.
class ServerSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Before anything of the login goes to a server nothing vouches for, or
    // in the clear, the user is asked; the answer decides whether the
    // connection is tried again, and what is remembered.
    void questionsBeforeTheLogin_data()
    {
        // The scripted results are used by the first attempts in turn. The row expectations show
        // that the attempt after the last scripted result logs in.
        QTest::addColumn<QList<FtpResult>>("logins");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("connected");
        // Read only from the last attempt, because the permission is given only after the
        // clear-text question.
        QTest::addColumn<bool>("clearTextAllowed"); // on the last attempt
        QTest::addColumn<bool>("certificateKept");
        QTest::addColumn<bool>("plainFtpKept");

        const QList<FtpResult> newCert { needsTrust(newCertificate()) };
        PeerIdentity changed = newCertificate();
        changed.status = PeerIdentity::Status::Changed;
        // One scripted failure, answered OK: two attempts, connected, the certificate file written
        // and the server not listed for plain FTP.
        QTest::newRow("new certificate trusted: kept, then logged in")
            << newCert << QList<Dialogs::Answer> { Dialogs::Answer::Ok } << false << QStringList { u"証明書の確認"_s }
            << 2 << true << false << true << false;
        // Cancel stops after the single attempt, and a second message reports that no connection
        // was made.
        QTest::newRow("new certificate declined: nothing kept, no second try")
            << newCert << QList<Dialogs::Answer> { Dialogs::Answer::Cancel } << false
            << QStringList { u"証明書の確認"_s, u"接続しませんでした"_s } << 1 << false << false << false << false;
        // An empty answer list stands for pressing Enter, which takes the question's default; for
        // a changed certificate that is Cancel.
        QTest::newRow("changed certificate: Enter keeps it out")
            << QList<FtpResult> { needsTrust(changed) } << QList<Dialogs::Answer> {} << false
            << QStringList { u"警告：証明書が変わりました"_s, u"接続しませんでした"_s } << 1 << false << false << false
            << false;
        // With the box ticked, the last attempt allows clear text and the server's key is written
        // to the plain-FTP list.
        QTest::newRow("no TLS, allowed with the tick: plain FTP kept for the server")
            << QList<FtpResult> { needsClearText(ClearTextRisk::Kind::NoTls) }
            << QList<Dialogs::Answer> { Dialogs::Answer::Ok } << true << QStringList { u"暗号化なしの接続"_s } << 2
            << true << true << false << true;
        // Without the tick, the attempt still allows clear text but nothing is kept, so the next
        // connection asks again.
        QTest::newRow("no TLS, allowed once: asked again next time")
            << QList<FtpResult> { needsClearText(ClearTextRisk::Kind::NoTls) }
            << QList<Dialogs::Answer> { Dialogs::Answer::Ok } << false << QStringList { u"暗号化なしの接続"_s } << 2
            << true << true << false << false;
        // TlsLost has no keep box and defaults to Cancel, so Enter ends after one attempt.
        QTest::newRow("TLS lost: Enter stops")
            << QList<FtpResult> { needsClearText(ClearTextRisk::Kind::TlsLost) } << QList<Dialogs::Answer> {} << false
            << QStringList { u"警告：暗号化できなくなりました"_s, u"接続しませんでした"_s } << 1 << false << false
            << false << false;
        // Three attempts: the first needs trust, the second meets a refused PROT P, and the third
        // goes in with clear text allowed. The certificate stays kept, and the tick is false so
        // plain FTP is not.
        QTest::newRow("trusted, then no PROT P allowed: both asked in turn")
            << QList<FtpResult> { needsTrust(newCertificate()), needsClearText(ClearTextRisk::Kind::DataInTheClear) }
            << QList<Dialogs::Answer> { Dialogs::Answer::Ok, Dialogs::Answer::Ok } << false
            << QStringList { u"証明書の確認"_s, u"暗号化なしの接続"_s } << 3 << true << true << true << false;
        // A plain failure with the server's reply and no peer or risk: no question and no retry,
        // just two messages.
        QTest::newRow("a refused login says so once")
            << QList<FtpResult> { FtpResult::failure(u"ログインできません。"_s, "530 Login incorrect.") }
            << QList<Dialogs::Answer> {} << false << QStringList { u"接続できません"_s, u"VelCounter"_s } << 1 << false
            << false << false << false;
    }
    void questionsBeforeTheLogin()
    {
        QFETCH(QList<FtpResult>, logins);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(bool, tick);
        QFETCH(QStringList, titles);
        QFETCH(int, attempts);
        QFETCH(bool, connected);
        QFETCH(bool, clearTextAllowed);
        QFETCH(bool, certificateKept);
        QFETCH(bool, plainFtpKept);
        Rig rig;
        // The QLists from the table are copied into the containers the scripted connector and
        // dialogs take.
        rig.ftp.scriptLogins({ logins.begin(), logins.end() });
        rig.dialogs.answers = { answers.begin(), answers.end() };
        // One tick value, used by the keep box of the only clear-text question any row asks.
        rig.dialogs.ticks = { tick };
        rig.session->connectToServer();
        QVERIFY(rig.idle());
        QCOMPARE(rig.titles(), titles);
        QCOMPARE(rig.ftp.attempts().size(), attempts);
        QCOMPARE(rig.session->isConnected(), connected);
        QCOMPARE(rig.ftp.attempts().constLast().endpoint.clearTextAllowed, clearTextAllowed);
        // Every try goes to the same server with the trimmed login.
        for (const ScriptedConnector::Attempt &attempt : rig.ftp.attempts()) {
            // Even with spaces in the host field, each attempt targets the trimmed host on port 21
            // and carries the field's password.
            QCOMPARE(attempt.endpoint.key(), u"ftp.example.jp:21"_s);
            QCOMPARE(attempt.password, u"secret"_s);
        }
        const FtpTrustFiles files = rig.session->trustFiles();
        // The certificate file exists only after the user trusted a certificate.
        QCOMPARE(QFileInfo::exists(files.certificates), certificateKept);
        QCOMPARE(PeerTrust::listed(files.plainFtpHosts, u"ftp.example.jp:21"_s), plainFtpKept);
        // The listing has rows exactly when a log-in succeeded, because the Rig's site is never
        // empty.
        QCOMPARE(rig.session->rows().isEmpty(), !connected);
    }

    // The password comes from where the record says it is kept, and a
    // password the user typed for the keyring stays in the record for it.
    void passwordFromWhereItIsKept_data()
    {
        QTest::addColumn<PasswordStore>("store");
        QTest::addColumn<QString>("field");
        QTest::addColumn<ScriptedKeyring::State>("keyring");
        QTest::addColumn<QString>("inKeyring");
        QTest::addColumn<QList<std::optional<QString>>>("typed");
        // A row with no log-in also checks that the connector saw no attempt at all.
        QTest::addColumn<QString>("sent"); // empty: no log-in tried
        QTest::addColumn<QString>("recordAfter");
        // The password question must begin with this text; an empty value skips the check.
        QTest::addColumn<QString>("questionStart");

        using Typed = QList<std::optional<QString>>;
        const auto unlocked = ScriptedKeyring::State::Unlocked;
        // Settings file: the field is sent as it is, and the keyring is never read.
        QTest::newRow("settings file: the field, no keyring")
            << PasswordStore::SettingsFile << u"secret"_s << unlocked << QString() << Typed {} << u"secret"_s
            << u"secret"_s << QString();
        // An empty field with the keyring store: the keyring entry is read, sent and copied into
        // the record.
        QTest::newRow("keyring holds it: read into the record")
            << PasswordStore::Keyring << QString() << unlocked << u"kept"_s << Typed {} << u"kept"_s << u"kept"_s
            << QString();
        // The typed answer ends in a space: "typed" is sent, trimmed, while the record keeps
        // "typed " exactly as typed for the keyring.
        QTest::newRow("keyring has none: asked, kept for the keyring")
            << PasswordStore::Keyring << QString() << unlocked << QString() << Typed { u"typed "_s } << u"typed"_s
            << u"typed "_s << u"この接続のパスワードはキーリングにありません。"_s;
        // A locked keyring still leads to a question, and the question begins with the reason.
        QTest::newRow("keyring locked: asked with the reason")
            << PasswordStore::Keyring << QString() << ScriptedKeyring::State::Locked << QString()
            << Typed { u"typed"_s } << u"typed"_s << u"typed"_s << u"システムのキーリングがロックされています。"_s;
        // Ask: the typed password is used for this log-in only and the record's field stays empty.
        QTest::newRow("not kept: asked, used once, not in the record")
            << PasswordStore::Ask << QString() << unlocked << QString() << Typed { u"once"_s } << u"once"_s << QString()
            << u"パスワードは保存しない設定です。"_s;
        // nullopt stands for a cancelled password question: no attempt is made.
        QTest::newRow("not kept, question cancelled: no log-in")
            << PasswordStore::Ask << QString() << unlocked << QString() << Typed { std::nullopt } << QString()
            << QString() << u"パスワードは保存しない設定です。"_s;
        // A non-empty field is sent without reading the keyring, even though the keyring holds
        // another value.
        QTest::newRow("a typed field wins over the keyring")
            << PasswordStore::Keyring << u"field"_s << unlocked << u"kept"_s << Typed {} << u"field"_s << u"field"_s
            << QString();
    }
    void passwordFromWhereItIsKept()
    {
        QFETCH(PasswordStore, store);
        QFETCH(QString, field);
        QFETCH(ScriptedKeyring::State, keyring);
        QFETCH(QString, inKeyring);
        QFETCH(QList<std::optional<QString>>, typed);
        QFETCH(QString, sent);
        QFETCH(QString, recordAfter);
        QFETCH(QString, questionStart);
        Rig rig;
        rig.keepPasswordIn(store);
        // Each row sets the password field itself; the host is given without spaces or port.
        rig.setLogin(u"ftp.example.jp"_s, u"user"_s, field);
        rig.keyring->state = keyring;
        if (!inKeyring.isEmpty()) {
            // Under the server's one name, whatever the host field's spelling.
            rig.keyring->entries.insert(u"user@ftp.example.jp:21"_s, inKeyring);
        }
        rig.dialogs.passwords = { typed.begin(), typed.end() };
        rig.session->connectToServer();
        QVERIFY(rig.idle());
        // An empty sent column means no attempt was made, and the other way round.
        QCOMPARE(rig.ftp.attempts().isEmpty(), sent.isEmpty());
        if (!sent.isEmpty()) {
            QCOMPARE(rig.ftp.attempts().constFirst().password, sent);
        }
        QCOMPARE(rig.document.connectInfo(ConnectField::Password), recordAfter);
        // Each scripted password is used by one question and no question goes unscripted.
        QCOMPARE(rig.dialogs.passwordQuestions.size(), typed.size());
        if (!questionStart.isEmpty()) {
            QVERIFY2(rig.dialogs.passwordQuestions.constFirst().startsWith(questionStart),
                     qPrintable(rig.dialogs.passwordQuestions.constFirst()));
        }
        // The keyring is read only for the keyring store with an empty field, and then once, under
        // user@host:port.
        const bool keyringAsked = store == PasswordStore::Keyring && field.isEmpty();
        QCOMPARE(rig.keyring->calls, keyringAsked ? QStringList { u"read user@ftp.example.jp:21"_s } : QStringList {});
    }

    // Choosing the keyring in 詳細設定 moves the password there first and
    // saves data.ini without it only then; a keyring that cannot take it
    // leaves everything as it was.
    void movingThePasswordIntoTheKeyring_data()
    {
        QTest::addColumn<ScriptedKeyring::State>("keyring");
        QTest::addColumn<PasswordStore>("storeAfter");
        QTest::addColumn<QByteArray>("iniPasswordLine");
        QTest::addColumn<QString>("title");
        QTest::newRow("unlocked: moved, data.ini without it")
            << ScriptedKeyring::State::Unlocked << PasswordStore::Keyring << QByteArray("txtConnectInfo2=")
            << u"パスワードの保存先"_s;
        QTest::newRow("locked: stays in the file")
            << ScriptedKeyring::State::Locked << PasswordStore::SettingsFile << QByteArray("txtConnectInfo2=secret")
            << u"キーリングに保存できません"_s;
    }
    void movingThePasswordIntoTheKeyring()
    {
        QFETCH(ScriptedKeyring::State, keyring);
        QFETCH(PasswordStore, storeAfter);
        QFETCH(QByteArray, iniPasswordLine);
        QFETCH(QString, title);
        Rig rig;
        rig.keyring->state = keyring;
        // data.ini is written first with the password, so each row can see whether the change took
        // it out or left it in.
        QVERIFY(SettingsStore::saveSettings(rig.paths().iniPath, rig.document.settings()).ok);
        ServerOptions options = rig.document.serverOptions();
        options.passwordStore = PasswordStore::Keyring;
        // The scripted options dialog returns these options, as if the user had chosen the
        // keyring.
        rig.dialogs.serverOptions.push_back(options);
        rig.session->editServerOptions();
        QVERIFY(rig.idle());
        QCOMPARE(rig.titles(), QStringList { title });
        QCOMPARE(rig.document.serverOptions().passwordStore, storeAfter);
        // Matching the CRLF after the value checks the whole value: an empty value when moved, the
        // password when the move failed.
        QVERIFY(TestFiles::readBytes(rig.paths().iniPath).contains(iniPasswordLine + "\r\n"));
        // value() gives an empty string for a missing entry, which is what the locked row expects.
        QCOMPARE(rig.keyring->entries.value(u"user@ftp.example.jp:21"_s),
                 keyring == ScriptedKeyring::State::Unlocked ? u"secret"_s : QString());
    }

    // A first start keeps the password in the keyring only when one answers;
    // a choice made meanwhile stands.
    void firstStartChoosesWhereThePasswordIsKept_data()
    {
        QTest::addColumn<ScriptedKeyring::State>("keyring");
        QTest::addColumn<bool>("chosenMeanwhile");
        QTest::addColumn<PasswordStore>("store");
        QTest::addColumn<bool>("forgetsWrites");
        QTest::newRow("a keyring keeps what it is given")
            << ScriptedKeyring::State::Unlocked << false << PasswordStore::Keyring << false;
        // Unlocked, but what is written is not kept: the check fails and the password stays in the
        // settings file.
        QTest::newRow("a keyring with nowhere to keep it")
            << ScriptedKeyring::State::Unlocked << false << PasswordStore::SettingsFile << true;
        QTest::newRow("a locked keyring")
            << ScriptedKeyring::State::Locked << false << PasswordStore::SettingsFile << false;
        QTest::newRow("no keyring") << ScriptedKeyring::State::Absent << false << PasswordStore::SettingsFile << false;
        // A store the user sets while the check runs is not overwritten by the check's result.
        QTest::newRow("the user chose first")
            << ScriptedKeyring::State::Unlocked << true << PasswordStore::Ask << false;
    }
    void firstStartChoosesWhereThePasswordIsKept()
    {
        QFETCH(ScriptedKeyring::State, keyring);
        QFETCH(bool, chosenMeanwhile);
        QFETCH(PasswordStore, store);
        QFETCH(bool, forgetsWrites);
        Rig rig;
        rig.keyring->state = keyring;
        rig.keyring->forgetsWrites = forgetsWrites;
        // A first start begins the keyring check and does not wait for it: the session is still
        // choosing right after the call.
        rig.session->startUp(true);
        QVERIFY(rig.session->isChoosingPasswordStore());
        // The choice is made while the check is still under way.
        if (chosenMeanwhile) {
            rig.keepPasswordIn(PasswordStore::Ask);
        }
        // QTRY keeps processing events until the check has ended or its default timeout passes.
        QTRY_VERIFY(!rig.session->isChoosingPasswordStore());
        QCOMPARE(rig.document.serverOptions().passwordStore, store);
        // The check's throwaway entry does not stay.
        QTRY_VERIFY(rig.keyring->entries.isEmpty());
    }

    // Closing saves every setting before the keyring is asked anything, and
    // a close waits for the keyring a bounded time: a minute with 中止 for
    // the user's close, a few seconds and no question for a signal. A
    // password that could not be kept is told at the next start, once.
    void closing_data()
    {
        QTest::addColumn<ScriptedKeyring::State>("keyring");
        QTest::addColumn<ServerSession::CloseMode>("mode");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("toldNextTime"); // empty: nothing
        using Answers = QList<Dialogs::Answer>;
        const auto asking = ServerSession::CloseMode::Asking;
        const auto quietly = ServerSession::CloseMode::Quietly;
        // An unlocked keyring takes the password: no message now and nothing told at the next
        // start.
        QTest::newRow("unlocked: kept, closed")
            << ScriptedKeyring::State::Unlocked << asking << Answers {} << true << QStringList {} << QString();
        // OK closes anyway: closeReady fires, and the next start says the keyring was locked.
        QTest::newRow("locked, the user closes anyway")
            << ScriptedKeyring::State::Locked << asking << Answers { Dialogs::Answer::Ok } << true
            << QStringList { u"パスワードを保存できません"_s } << u"ロックされています"_s;
        // No scripted answer takes the default, which keeps the window open: no closeReady and
        // nothing to tell next time.
        QTest::newRow("locked, the user stays") << ScriptedKeyring::State::Locked << asking << Answers {} << false
                                                << QStringList { u"パスワードを保存できません"_s } << QString();
        // A quiet close asks nothing and closes anyway, leaving the notice for the next start.
        QTest::newRow("locked, a signal: no question") << ScriptedKeyring::State::Locked << quietly << Answers {}
                                                       << true << QStringList {} << u"ロックされています"_s;
        // A keyring that never answers is given up on after the quiet wait, and the next start
        // says it did not respond.
        QTest::newRow("silent, a signal: a few seconds")
            << ScriptedKeyring::State::Silent << quietly << Answers {} << true << QStringList {} << u"応答しません"_s;
        QTest::newRow("absent, a signal")
            << ScriptedKeyring::State::Absent << quietly << Answers {} << true << QStringList {} << u"見つかりません"_s;
    }
    void closing()
    {
        QFETCH(ScriptedKeyring::State, keyring);
        QFETCH(ServerSession::CloseMode, mode);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(bool, closes);
        QFETCH(QStringList, titles);
        QFETCH(QString, toldNextTime);
        Rig rig;
        rig.keepPasswordIn(PasswordStore::Keyring);
        rig.keyring->state = keyring;
        // A distinct total, so the saved file can be checked for it under txtCount0.
        rig.document.setCount(CountField::Total, u"4242"_s);
        rig.dialogs.answers = { answers.begin(), answers.end() };
        QSignalSpy ready(rig.session.get(), &ServerSession::closeReady);
        QElapsedTimer timer;
        timer.start();
        // With the keyring store, close returns WaitForKeyring and the file is already written,
        // before the keyring has answered.
        QCOMPARE(rig.session->close(mode), ServerSession::Closing::WaitForKeyring);
        // Saved before the keyring said anything; the password not in the file.
        const QByteArray saved = TestFiles::readBytes(rig.paths().iniPath);
        QVERIFY(saved.contains("txtCount0=4242\r\n"));
        // The password line is empty, because the password is meant for the keyring.
        QVERIFY(saved.contains("txtConnectInfo2=\r\n"));
        // A second close does not start the wait again.
        QCOMPARE(rig.session->close(mode), ServerSession::Closing::WaitForKeyring);
        // Two closes, one write: the second close joined the wait already under way.
        QCOMPARE(rig.keyring->calls, QStringList { u"write user@ftp.example.jp:21"_s });
        // Up to ten seconds for the session to stop waiting on the keyring.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session->isWaitingToClose(), 10000);
        QCOMPARE(ready.size(), closes ? 1 : 0);
        QCOMPARE(rig.titles(), titles);
        // A quiet close is bounded by kQuietKeyringWaitMs, with one second of slack for the test
        // itself.
        if (mode == ServerSession::CloseMode::Quietly) {
            QVERIFY2(timer.elapsed() < ServerSession::kQuietKeyringWaitMs + 1000,
                     qPrintable(QString::number(timer.elapsed())));
        }
        if (closes) {
            // The window's close comes again, and goes through.
            QCOMPARE(rig.session->close(mode), ServerSession::Closing::Now);
        }

        // The next start tells what was not kept, once.
        ScriptedDialogs next;
        SettingsDocument record;
        ScriptedConnector ftp;
        ServerSession again(next, record, ftp, rig.paths(), std::make_unique<ScriptedKeyring>());
        again.startUp(false);
        QCOMPARE(next.messages.size(), toldNextTime.isEmpty() ? 0 : 1);
        if (!toldNextTime.isEmpty()) {
            QVERIFY2(next.messages.constFirst().text.contains(toldNextTime),
                     qPrintable(next.messages.constFirst().text));
            // The reason is told in the program's own words, not as the raw "Object does not
            // exist" text.
            QVERIFY(!next.messages.constFirst().text.contains(u"Object does not exist"_s));
        }
        // The third start shares the same dialogs, so an unchanged count shows that the notice is
        // told only once.
        ServerSession third(next, record, ftp, rig.paths(), std::make_unique<ScriptedKeyring>());
        third.startUp(false);
        QCOMPARE(next.messages.size(), toldNextTime.isEmpty() ? 0 : 1);
    }

    // A close before the first start has heard from the keyring keeps the
    // password out of the file, and says so next time.
    void closingBeforeTheKeyringAnswered()
    {
        Rig rig;
        // A silent keyring never ends the first-start check, so the close comes while it is still
        // running.
        rig.keyring->state = ScriptedKeyring::State::Silent;
        rig.session->startUp(true);
        QVERIFY(rig.session->isChoosingPasswordStore());
        // Closing during the check returns Now: there is nothing to wait for, because no password
        // write was started.
        QCOMPARE(rig.session->close(ServerSession::CloseMode::Quietly), ServerSession::Closing::Now);
        const QByteArray saved = TestFiles::readBytes(rig.paths().iniPath);
        QVERIFY(saved.contains("txtConnectInfo2=\r\n"));
        QVERIFY(!saved.contains("secret"));
        // The file records that the password was not kept, which the next start reports.
        QVERIFY(saved.contains("PasswordNotKept="));
    }

    // Installing: asked first; Cancel sends nothing; the server's larger
    // total warns with Cancel as the default; the report comes last.
    void installation_data()
    {
        QTest::addColumn<bool>("overwrite");
        // cnt.txt contents for the server. The first field is compared with the local total of
        // 100: 5000 is larger and warns, 5 is smaller and asks as usual.
        QTest::addColumn<QByteArray>("serverCounts");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("pageSent");
        QTest::addColumn<Dialogs::Answer>("confirmDefault");

        using Answers = QList<Dialogs::Answer>;
        QTest::newRow("confirmed: installed and told")
            << false << QByteArray() << Answers { Dialogs::Answer::Ok }
            << QStringList { u"確認メッセージ"_s, u"設置完了"_s } << true << Dialogs::Answer::Ok;
        QTest::newRow("cancelled: nothing sent") << false << QByteArray() << Answers { Dialogs::Answer::Cancel }
                                                 << QStringList { u"確認メッセージ"_s } << false << Dialogs::Answer::Ok;
        // Enter takes Cancel, the default of the larger-total warning, so nothing is sent and no
        // report follows.
        QTest::newRow("overwriting a larger total: warned, Enter stops")
            << true << QByteArray("5000,13,1,2,3,4,5,6,7\n") << Answers {} << QStringList { u"確認メッセージ"_s }
            << false << Dialogs::Answer::Cancel;
        QTest::newRow("overwriting a smaller total: asked as usual")
            << true << QByteArray("5,13,1,2,3,4,5,6,7\n") << Answers { Dialogs::Answer::Ok }
            << QStringList { u"確認メッセージ"_s, u"設置完了"_s } << true << Dialogs::Answer::Ok;
    }
    void installation()
    {
        QFETCH(bool, overwrite);
        QFETCH(QByteArray, serverCounts);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(QStringList, titles);
        QFETCH(bool, pageSent);
        QFETCH(Dialogs::Answer, confirmDefault);
        Rig rig;
        if (!serverCounts.isEmpty()) {
            // 0666 makes the counts file writable, as the counter on the server needs.
            rig.ftp.site().addFile("vel_cgi/velcnt/cnt.txt", serverCounts, 0666);
        }
        rig.document.setCount(CountField::Total, u"100"_s);
        // Only when counts are overwritten is the server's total read and compared.
        rig.document.setOverwriteCounter(overwrite);
        rig.session->connectToServer();
        QVERIFY(rig.idle());
        QVERIFY(rig.session->isConnected());
        rig.dialogs.answers = { answers.begin(), answers.end() };
        // colorsUsed must fire once when the page is sent and never otherwise.
        QSignalSpy colors(rig.session.get(), &ServerSession::colorsUsed);
        rig.session->install();
        QVERIFY(rig.idle());
        // On a mismatch, all the message texts, joined by '|', are printed.
        QVERIFY2(rig.titles() == titles, qPrintable(rig.dialogs.texts().join(u'|')));
        // The first message is the confirmation; its default is Cancel only when the server's
        // total is larger.
        QCOMPARE(rig.dialogs.messages.constFirst().defaultAnswer, confirmDefault);
        // The question says what happens to the counts: they change only
        // when they are to be replaced.
        const QString confirmation = rig.dialogs.messages.constFirst().text;
        QVERIFY(confirmation.endsWith(Installer::confirmationText(overwrite)));
        // The note that the shown counts stay the same appears only when they are not overwritten.
        QCOMPARE(confirmation.contains(u"(アクセス数表示は変わりません)"_s), !overwrite);
        // Whether the page file was uploaded is read from the site's log of what it received.
        QCOMPARE(rig.ftp.site().log().join(' ').contains("velcnt.php"), pageSent);
        QCOMPARE(colors.size(), pageSent ? 1 : 0);
        if (pageSent) {
            // Installing leaves the listing in the folder it was in, the top one here.
            QCOMPARE(rig.session->directoryText(), u"/"_s);
            QVERIFY(!rig.ftp.site().bytes("vel_cgi/velcnt/velcnt.php").isEmpty());
        }
    }

    // One server, one name: the keyring, the trust files and the folder the
    // counter was installed in all know the server by its key, however the
    // host field spells it; a folder an earlier version remembered under the
    // field's text is still found.
    void oneNameForTheServer_data()
    {
        QTest::addColumn<QString>("installedAs");
        QTest::addColumn<QString>("readAs");
        QTest::newRow("same spelling") << u"ftp.example.jp"_s << u"ftp.example.jp"_s;
        // Upper case and an explicit default port give the same key as the plain host.
        QTest::newRow("case and default port") << u"FTP.Example.JP"_s << u"ftp.example.jp:21"_s;
        // A URL with a scheme, a trailing dot and a slash is installed under the same key that a
        // spaced field reads it by.
        QTest::newRow("as a URL, trailing dot") << u"ftp://ftp.example.jp./"_s << u" ftp.example.jp "_s;
    }
    void oneNameForTheServer()
    {
        QFETCH(QString, installedAs);
        QFETCH(QString, readAs);
        Rig rig;
        rig.ftp.site().addFolder("www");
        rig.ftp.site().addFile("www/index.html", "<html></html>");
        rig.setLogin(installedAs, u"user"_s, u"secret"_s);
        // The keyring key is derived from the normalised server key, whatever the field's
        // spelling.
        QCOMPARE(rig.session->keyringKey(), u"user@ftp.example.jp:21"_s);
        rig.session->connectToServer();
        QVERIFY(rig.idle());
        rig.session->enterFolderAt(0);
        QVERIFY(rig.idle());
        QCOMPARE(rig.session->directoryText(), u"/www"_s);
        rig.dialogs.answers = { Dialogs::Answer::Ok };
        rig.session->install();
        QVERIFY(rig.idle());
        // The install folder is saved under the server key, not under the field's text.
        QCOMPARE(SettingsStore::installFolder(rig.paths().iniPath, u"ftp.example.jp:21"_s), u"/www"_s);

        // Another spelling, a new session, from the top folder: the counts
        // are read where the counter was installed.
        rig.ftp.site().addFile("www/vel_cgi/velcnt/cnt.txt", "42,13,1,2,3,4,5,6,7\n", 0666);
        // Disconnecting makes readServerCounts log in again from the top folder, so the counts can
        // only be found through the saved install folder.
        rig.session->disconnect();
        rig.setLogin(readAs, u"user"_s, u"secret"_s);
        // The user accepts the counts shown, so the record's total becomes 42.
        rig.dialogs.serverCountsTaken = { true };
        rig.session->readServerCounts();
        QVERIFY(rig.idle());
        // Reading counts may end after the worker is idle, so this polls for it.
        QTRY_VERIFY(!rig.session->isReadingCounts());
        QCOMPARE(rig.dialogs.serverCountsShown.size(), 1);
        QCOMPARE(rig.dialogs.serverCountsShown.constFirst().total, 42);
        QCOMPARE(rig.document.count(CountField::Total), u"42"_s);
    }

    void olderInstallFolderEntriesAreFoundAndMoved()
    {
        Rig rig;
        const QString ini = rig.paths().iniPath;
        // As an earlier version wrote it: the host field's text, lower-cased.
        TestFiles::writeBytes(
            ini, "[VelCounter_Section]\r\nInstallFolder_" + QByteArray("ftp.example.jp").toHex() + "=/public_html\r\n");
        // Given the old field text, the lookup trims and lower-cases it and finds the old entry.
        QCOMPARE(SettingsStore::installFolder(ini, u"ftp.example.jp:21"_s, u" FTP.example.jp"_s), u"/public_html"_s);
        // The second lookup has no field text and still finds the folder, so the first lookup
        // moved the entry under the server key.
        QCOMPARE(SettingsStore::installFolder(ini, u"ftp.example.jp:21"_s), u"/public_html"_s);
    }

    // Work that waits for a connection hears when none is made, so that
    // サーバーから読み込む never stays on 中止.
    void readingCountsWithoutAConnection_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<PasswordStore>("store");
        QTest::addColumn<QString>("title");
        // A host that cannot be read fails before any log-in, with one message.
        QTest::newRow("a host field that cannot be read")
            << u"ftp://"_s << PasswordStore::SettingsFile << u"接続できません"_s;
        // Ask with an empty field and no scripted password: the question is cancelled and no
        // message is shown.
        QTest::newRow("the password question cancelled") << u"ftp.example.jp"_s << PasswordStore::Ask << QString();
    }
    void readingCountsWithoutAConnection()
    {
        QFETCH(QString, host);
        QFETCH(PasswordStore, store);
        QFETCH(QString, title);
        Rig rig;
        rig.keepPasswordIn(store);
        // The field is empty only for Ask, so that row has to ask for the password.
        rig.setLogin(host, u"user"_s, store == PasswordStore::Ask ? QString() : u"secret"_s);
        QSignalSpy reading(rig.session.get(), &ServerSession::readingCountsChanged);
        rig.session->readServerCounts();
        QVERIFY(rig.idle());
        // Exactly two changes, on and then off, so the reading state never stays on.
        QCOMPARE(reading.size(), 2);
        QCOMPARE(reading.at(1).at(0).toBool(), false);
        QVERIFY(!rig.session->isReadingCounts());
        QCOMPARE(rig.titles(), title.isEmpty() ? QStringList {} : QStringList { title });
        QVERIFY(rig.dialogs.serverCountsShown.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(ServerSessionTest)
#include "ServerSessionTest.moc"
