#include "CurlFtp.h"
#include "FtpTestServer.h"
#include "MainWindow.h"
#include "PasswordKeyring.h"
#include "ScriptedDialogs.h"
#include "ServerOptionsDialog.h"
#include "ServerSession.h"
#include "SettingsDocument.h"
#include "TestFiles.h"
#include "X11Windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace Qt::StringLiterals;
using TestFiles::readBytes;
using TestFiles::writeBytes;

// Where the password is kept, against a real Secret Service: gnome-keyring-daemon
// on the private session bus this test runs in (dbus-run-session, see
// CMakeLists.txt). VEL_KEYRING says what the run has: "available" (unlocked
// with a test password), "locked", "absent" (no Secret Service at all) or
// "silent" (a Secret Service that takes every call and never answers).

namespace {

enum class Start { First, ExistingWithPassword };

const QString kSecretService = u"org.freedesktop.secrets"_s;

QDBusMessage secretCall(const QString &path, const QString &interface, const QString &method,
                        const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kSecretService, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// The password stored for key, read with libsecret's own tool.
QString secretToolLookup(const QString &key)
{
    QProcess tool;
    tool.start(u"secret-tool"_s, { u"lookup"_s, u"server"_s, PasswordKeyring::serviceName(), u"user"_s, key });
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return u"<no answer>"_s;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QByteArray iniLine(const QByteArray &bytes, const QByteArray &key)
{
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith(key + '=')) {
            return line.trimmed();
        }
    }
    return "<missing>";
}

// Owns the Secret Service's name and answers nothing: the keyring that hangs.
class SilentSecretService final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

// A real window in a program folder that outlives it, so that a second window
// starts from what the first one left.
struct Run
{
    ScriptedDialogs dialogs;
    CurlFtpConnector ftp { FtpTimeouts { 2, 3, 3 } };
    std::unique_ptr<MainWindow> window;

    explicit Run(const QString &folder)
        : window(std::make_unique<MainWindow>(AppPaths::forFolder(folder), dialogs, ftp))
    {
        window->startUp();
        window->show();
        window->showPage(MainWindow::Page::Server);
    }
    QLineEdit *field(int n) const { return window->findChild<QLineEdit *>(u"txtConnectInfo%1"_s.arg(n)); }
    // Where the password is kept, as part of the record the window is given.
    void keepPasswordIn(PasswordStore store) const
    {
        CounterSettings settings = window->document().settings();
        settings.server.passwordStore = store;
        window->document().apply(settings);
    }
    void click(const QString &name) const { QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton); }
    // The session idle and the page settled after it.
    bool idle() const
    {
        const auto *cancel = window->findChild<QWidget *>(QStringLiteral("cmdCancel"));
        return !window->session().isBusy() && !cancel->isVisible();
    }
    QStringList titles() const
    {
        QStringList out;
        for (const ScriptedDialogs::Message &m : dialogs.messages) {
            out << m.title;
        }
        return out;
    }
};

} // namespace

class KeyringTest : public QObject
{
    Q_OBJECT

    QString m_state;
    QTemporaryDir m_home;
    QProcess m_daemon;
    SilentSecretService m_silent;

private Q_SLOTS:
    void initTestCase()
    {
        m_state = qEnvironmentVariable("VEL_KEYRING");
        QVERIFY2(m_state == u"available"_s || m_state == u"locked"_s || m_state == u"absent"_s
                     || m_state == u"silent"_s,
                 "VEL_KEYRING must be available, locked, absent or silent");
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        // The keyring's files, and nothing of the user running the test.
        QDir(m_home.path()).mkpath(u"data"_s);
        QDir(m_home.path()).mkpath(u"run"_s);
        QFile::setPermissions(m_home.filePath(u"run"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.filePath(u"run"_s)));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        QVERIFY(!bus->isServiceRegistered(kSecretService).value());
        if (m_state == u"absent"_s) {
            return;
        }
        if (m_state == u"silent"_s) {
            QVERIFY(QDBusConnection::sessionBus().registerVirtualObject(u"/org/freedesktop/secrets"_s, &m_silent,
                                                                        QDBusConnection::SubPath));
            QVERIFY(QDBusConnection::sessionBus().registerService(kSecretService));
            return;
        }
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(u"gnome-keyring-daemon"_s, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
        QVERIFY(m_daemon.waitForStarted());
        m_daemon.write("test-keyring-password");
        m_daemon.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(kSecretService).value(), 15000);
        // The login keyring, created and unlocked with the test password, is the default.
        const QDBusMessage alias = secretCall(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
                                              u"ReadAlias"_s, { u"default"_s });
        QCOMPARE(alias.type(), QDBusMessage::ReplyMessage);
        const QString collection = alias.arguments().value(0).value<QDBusObjectPath>().path();
        QVERIFY2(collection.startsWith(u"/org/freedesktop/secrets/collection/"_s), qPrintable(collection));
        if (m_state == u"locked"_s) {
            const QDBusMessage locked
                = secretCall(u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s, u"Lock"_s,
                             { QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(collection) }) });
            QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
        }
        const QDBusMessage lockedNow = secretCall(collection, u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                                                  { u"org.freedesktop.Secret.Collection"_s, u"Locked"_s });
        QCOMPARE(lockedNow.arguments().value(0).value<QDBusVariant>().variant().toBool(), m_state == u"locked"_s);
    }

    void cleanupTestCase()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished();
            }
        }
    }

    // Each choice from a first start and from a data.ini that holds the
    // password: what the window asks, what is on disk after the save, and
    // that the next run's 接続 logs in with the password from where it is kept.
    void whereThePasswordIsKept_data()
    {
        QTest::addColumn<Start>("start");
        QTest::addColumn<PasswordStore>("choice");
        QTest::newRow("first start, keyring") << Start::First << PasswordStore::Keyring;
        QTest::newRow("first start, settings file") << Start::First << PasswordStore::SettingsFile;
        QTest::newRow("first start, not kept") << Start::First << PasswordStore::Ask;
        QTest::newRow("data.ini with a password, keyring") << Start::ExistingWithPassword << PasswordStore::Keyring;
        QTest::newRow("data.ini with a password, settings file")
            << Start::ExistingWithPassword << PasswordStore::SettingsFile;
        QTest::newRow("data.ini with a password, not kept") << Start::ExistingWithPassword << PasswordStore::Ask;
    }

    void whereThePasswordIsKept()
    {
        QFETCH(Start, start);
        QFETCH(PasswordStore, choice);
        const bool available = m_state == u"available"_s;
        // One login per row, so that rows never find each other's passwords.
        static int row = 0;
        ++row;
        const QString user = u"user%1"_s.arg(row);
        const QString password = u"Pw-%1-%2-x"_s.arg(m_state).arg(row);
        FtpTestServer server;
        QVERIFY(server.start({ u"--user"_s, user, u"--password"_s, password }));
        const QString key = PasswordKeyring::keyFor(user, server.host());

        QTemporaryDir folder;
        const QString ini = folder.filePath(u"data.ini"_s);
        QByteArray before;
        if (start == Start::ExistingWithPassword) {
            before = "[FTP_Section]\r\ntxtConnectInfo0=" + server.host().toUtf8()
                + "\r\ntxtConnectInfo1=" + user.toUtf8() + "\r\ntxtConnectInfo2=" + password.toUtf8() + "\r\n";
            QVERIFY(writeBytes(ini, before));
        }

        PasswordStore kept = choice;
        {
            Run run(folder.path());
            QTRY_VERIFY_WITH_TIMEOUT(!run.window->session().isChoosingPasswordStore(), 10000);
            // The default: an existing data.ini keeps its password; a first
            // start takes the keyring when it can keep a password (not a
            // locked one, which would have to ask).
            const PasswordStore defaultStore
                = start == Start::First && available ? PasswordStore::Keyring : PasswordStore::SettingsFile;
            QCOMPARE(run.window->document().settings().server.passwordStore, defaultStore);
            if (start == Start::First) {
                run.field(0)->setText(server.host());
                run.field(1)->setText(user);
                run.field(2)->setText(password);
            } else {
                QCOMPARE(run.field(2)->text(), password);
            }
            {
                // Plain FTP, as the test server has no TLS.
                ServerOptions options = run.window->document().serverOptions();
                options.security = FtpSecurity::PlainFtp;
                options.passwordStore = choice;
                run.dialogs.serverOptions.push_back(options);
                run.click(u"cmdServerOptions"_s);
                QTRY_VERIFY(run.idle());
            }
            QVERIFY(!QFile::exists(ini) || readBytes(ini) == before || choice == PasswordStore::Keyring);
            if (choice == PasswordStore::Keyring && choice != defaultStore) {
                // Moved at once and told once; or refused, and a data.ini
                // that held the password keeps it as it was.
                if (available) {
                    QCOMPARE(run.titles(), QStringList { u"パスワードの保存先"_s });
                    QVERIFY(!readBytes(ini).contains(password.toUtf8()));
                    QCOMPARE(iniLine(readBytes(ini), "txtConnectInfo2"), QByteArray("txtConnectInfo2="));
                    QCOMPARE(iniLine(readBytes(ini), "optPasswordStore"), QByteArray("optPasswordStore=0"));
                } else {
                    QCOMPARE(run.titles(), QStringList { u"キーリングに保存できません"_s });
                    const QString told = run.dialogs.messages.constFirst().text;
                    QVERIFY2(told.contains(m_state == u"locked"_s ? u"ロックされています"_s : u"見つかりません"_s),
                             qPrintable(told));
                    if (start == Start::ExistingWithPassword) {
                        QCOMPARE(readBytes(ini), before);
                        QCOMPARE(run.window->document().settings().server.passwordStore, PasswordStore::SettingsFile);
                        kept = PasswordStore::SettingsFile;
                    } else {
                        QVERIFY(!QFile::exists(ini));
                        QCOMPARE(run.window->document().settings().server.passwordStore, PasswordStore::Keyring);
                    }
                }
            } else {
                QCOMPARE(run.titles(), QStringList());
            }
            run.dialogs.messages.clear();
            // Closing: a keyring that cannot take the password says so and
            // asks whether to close without it.
            const bool keyringRefuses = kept == PasswordStore::Keyring && !available;
            if (keyringRefuses) {
                run.dialogs.answers.push_back(Dialogs::Answer::Ok);
            }
            run.window->close();
            QTRY_VERIFY_WITH_TIMEOUT(!run.window->isVisible(), 20000);
            QCOMPARE(run.titles(), keyringRefuses ? QStringList { u"パスワードを保存できません"_s } : QStringList());
            QVERIFY(run.dialogs.passwordQuestions.isEmpty());
        }

        // On disk: the password only in the settings file, and only when chosen.
        const QByteArray after = readBytes(ini);
        QCOMPARE(iniLine(after, "optPasswordStore"),
                 "optPasswordStore="
                     + QByteArray::number(kept == PasswordStore::Keyring            ? 0
                                              : kept == PasswordStore::SettingsFile ? 1
                                                                                    : 2));
        QCOMPARE(iniLine(after, "txtConnectInfo2"),
                 kept == PasswordStore::SettingsFile ? "txtConnectInfo2=" + password.toUtf8() : "txtConnectInfo2=");
        QCOMPARE(after.contains(password.toUtf8()), kept == PasswordStore::SettingsFile);
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            if (name != u"data.ini"_s) {
                QVERIFY2(!readBytes(folder.filePath(name)).contains(password.toUtf8()), qPrintable(name));
            }
        }
        if (available) {
            QCOMPARE(secretToolLookup(key), kept == PasswordStore::Keyring ? password : QString());
        }

        // The next run: 接続 logs in with the kept password, or asks for it.
        Run next(folder.path());
        const bool fromKeyring = kept == PasswordStore::Keyring && available;
        if (fromKeyring) {
            QTRY_COMPARE(next.field(2)->text(), password);
        }
        const bool asks = kept == PasswordStore::Ask || (kept == PasswordStore::Keyring && !available);
        if (asks) {
            next.dialogs.passwords.push_back(password);
        }
        if (kept == PasswordStore::Keyring && !available) {
            // Start-up tells that the password was not kept at the last
            // close, and that the keyring cannot give it.
            QTRY_COMPARE(next.titles(),
                         (QStringList { u"パスワードを保存できませんでした"_s, u"パスワードを読めません"_s }));
        }
        next.click(u"cmdConnect"_s);
        QTRY_VERIFY_WITH_TIMEOUT(next.idle(), 20000);
        QVERIFY2(next.window->session().isConnected(), qPrintable(next.dialogs.texts().join(u'|')));
        QCOMPARE(next.dialogs.passwordQuestions.size(), asks ? 1 : 0);
        if (asks) {
            QVERIFY2(next.dialogs.passwordQuestions.constFirst().contains(
                         kept == PasswordStore::Ask ? u"保存しない"_s
                                                    : (m_state == u"locked"_s ? u"ロック"_s : u"キーリング"_s)),
                     qPrintable(next.dialogs.passwordQuestions.constFirst()));
        }
        // 保存しない: the password served that connection and is not kept.
        QCOMPARE(next.field(2)->text(), kept == PasswordStore::Ask ? QString() : password);
        if (kept == PasswordStore::Keyring && !available) {
            next.dialogs.answers.push_back(Dialogs::Answer::Ok);
        }
        next.window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!next.window->isVisible(), 20000);
        QCOMPARE(readBytes(ini).contains(password.toUtf8()), kept == PasswordStore::SettingsFile);
    }

    // The three places of 詳細設定, in the order optPasswordStore numbers them;
    // the other options pass through unchanged.
    void passwordStoreChoices()
    {
        ServerOptionsDialog dialog;
        const QStringList texts { u"システムのキーリング"_s, u"設定ファイル（data.ini）"_s,
                                  u"保存しない（接続のたびに入力）"_s };
        for (int n = 0; n < texts.size(); ++n) {
            ServerOptions options;
            options.security = FtpSecurity::Sftp;
            options.siteAddress = u"https://example.jp/"_s;
            options.passwordStore = PasswordStore(n);
            dialog.setOptions(options);
            auto *button = dialog.findChild<QRadioButton *>(u"optPasswordStore%1"_s.arg(n));
            QVERIFY(button);
            QCOMPARE(button->text(), texts.at(n));
            QVERIFY(button->isChecked());
            QCOMPARE(dialog.options(), options);
        }
    }

    // A .inia file takes the password only when the user says so, and never
    // with the keyring or 保存しない; loading one that holds it fills the field
    // as always and leaves the choice of where it is kept.
    void settingsFileForTheUser_data()
    {
        QTest::addColumn<PasswordStore>("store");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("written");
        QTest::newRow("settings file, default answer")
            << PasswordStore::SettingsFile << QList<Dialogs::Answer> {} << true << false;
        QTest::newRow("settings file, included")
            << PasswordStore::SettingsFile << QList<Dialogs::Answer> { Dialogs::Answer::Ok } << true << true;
        QTest::newRow("keyring") << PasswordStore::Keyring << QList<Dialogs::Answer> {} << false << false;
        QTest::newRow("not kept") << PasswordStore::Ask << QList<Dialogs::Answer> {} << false << false;
    }

    void settingsFileForTheUser()
    {
        QFETCH(PasswordStore, store);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(bool, asked);
        QFETCH(bool, written);
        QTemporaryDir folder;
        Run run(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(!run.window->session().isChoosingPasswordStore(), 10000);
        run.keepPasswordIn(store);
        run.field(0)->setText(u"ftp.example.jp"_s);
        run.field(1)->setText(u"owner"_s);
        run.field(2)->setText(u"inia-secret"_s);
        const QString file = folder.filePath(u"mine.inia"_s);
        run.dialogs.files.push_back(file);
        run.dialogs.answers.assign(answers.begin(), answers.end());
        run.click(u"cmdSaveLoad0"_s);
        QCOMPARE(run.dialogs.messages.size(), asked ? 1 : 0);
        if (asked) {
            // The buttons say what they do; the safe one is the default.
            QCOMPARE(run.dialogs.messages.constFirst().buttonTexts,
                     (QStringList { u"パスワードを含める"_s, u"含めずに保存"_s }));
            QCOMPARE(run.dialogs.messages.constFirst().defaultAnswer, Dialogs::Answer::Cancel);
        }
        const QByteArray bytes = readBytes(file);
        QCOMPARE(iniLine(bytes, "txtConnectInfo2"),
                 written ? QByteArray("txtConnectInfo2=inia-secret") : QByteArray("txtConnectInfo2="));
        QCOMPARE(bytes.contains("inia-secret"), written);
        QCOMPARE(iniLine(bytes, "optPasswordStore"), QByteArray("<missing>"));

        // A file from before, with the password and a choice it should not carry.
        QVERIFY(writeBytes(file,
                           "[FTP_Section]\r\ntxtConnectInfo0=h\r\ntxtConnectInfo1=u\r\ntxtConnectInfo2=from-file\r\n"
                           "[VelCounter_Section]\r\noptPasswordStore=1\r\n"));
        run.dialogs.files.push_back(file);
        run.keepPasswordIn(store);
        run.click(u"cmdSaveLoad1"_s);
        QCOMPARE(run.field(2)->text(), u"from-file"_s);
        QCOMPARE(run.window->document().settings().server.passwordStore, store);
        run.keepPasswordIn(PasswordStore::Ask);
        run.window->close();
        QTRY_VERIFY(!run.window->isVisible());
    }

    // The real program ended by SIGTERM, as a session manager ends it: every
    // setting saved within a few seconds whatever the keyring does, also
    // while one of its boxes is open, and a password the keyring did not
    // take noted for the next start.
    void signalEndsTheProgramInTime_data()
    {
        QTest::addColumn<bool>("passwordToKeep");
        QTest::newRow("a password to keep in the keyring") << true;
        // Without a password the start asks the keyring for it; a locked or
        // absent one says so in a box, which the signal finds open.
        QTest::newRow("the start's question") << false;
    }
    void signalEndsTheProgramInTime()
    {
        QFETCH(bool, passwordToKeep);
        X11Windows x;
        QVERIFY2(x.isOpen(), "needs an X display (run under xvfb-run)");
        QTemporaryDir dir;
        const QString exe = dir.filePath(u"velcounter"_s);
        QVERIFY(QFile::copy(QStringLiteral(VEL_EXECUTABLE), exe));
        const QString ini = dir.filePath(u"data.ini"_s);
        const QByteArray user = "sig" + m_state.toLatin1() + (passwordToKeep ? "1" : "2");
        QVERIFY(writeBytes(ini,
                           "[FTP_Section]\r\ntxtConnectInfo0=127.0.0.1:2121\r\ntxtConnectInfo1=" + user
                               + "\r\ntxtConnectInfo2=" + (passwordToKeep ? QByteArray("Sig-pw") : QByteArray())
                               + "\r\n[CounterIni_Section]\r\ntxtCount0=4242\r\n"
                                 "[VelCounter_Section]\r\noptPasswordStore=0\r\n"));
        QProcess app;
        const auto stopApp = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });
        app.start(exe, {});
        QVERIFY(app.waitForStarted());
        QElapsedTimer shown;
        shown.start();
        while (!x.find(app.processId(), u"Veltarunoカウンター"_s, true) && shown.elapsed() < 30000) {
            QTest::qWait(20);
        }
        QVERIFY2(shown.elapsed() < 30000, "no main window");
        const bool boxExpected = !passwordToKeep && (m_state == u"locked"_s || m_state == u"absent"_s);
        if (boxExpected) {
            QElapsedTimer boxed;
            boxed.start();
            while (!x.find(app.processId(), u"パスワードを読めません"_s, true) && boxed.elapsed() < 20000) {
                QTest::qWait(20);
            }
            QVERIFY2(boxed.elapsed() < 20000, "no box");
        }
        QElapsedTimer ending;
        ending.start();
        QVERIFY(::kill(pid_t(app.processId()), SIGTERM) == 0);
        QVERIFY2(app.waitForFinished(15000), "the program did not end");
        QVERIFY2(ending.elapsed() < 8000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray after = readBytes(ini);
        QCOMPARE(iniLine(after, "txtCount0"), QByteArray("txtCount0=4242"));
        QCOMPARE(iniLine(after, "txtConnectInfo2"), QByteArray("txtConnectInfo2="));
        const bool kept = passwordToKeep && m_state == u"available"_s;
        if (kept) {
            QCOMPARE(secretToolLookup(PasswordKeyring::keyFor(QString::fromLatin1(user), u"127.0.0.1:2121"_s)),
                     u"Sig-pw"_s);
        }
        // What the keyring did not take is noted for the next start.
        QCOMPARE(iniLine(after, "PasswordNotKept") != "<missing>", passwordToKeep && !kept);
    }

    // A keyring that takes calls and never answers: the window goes on
    // meanwhile, each wait ends at its limit or with 中止, and the password is
    // asked for instead of lost.
    void keyringThatNeverAnswers()
    {
        FtpTestServer server;
        QVERIFY(server.start({ u"--user"_s, u"owner"_s, u"--password"_s, u"Silent-pw"_s }));
        QTemporaryDir folder;
        const QString ini = folder.filePath(u"data.ini"_s);
        {
            // A first start asks the keyring for a few seconds; the window's
            // loop runs all the while, and then the settings file is the default.
            int ticks = 0;
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
            ticker.start(100);
            QElapsedTimer waited;
            waited.start();
            Run run(folder.path());
            QVERIFY(run.window->session().isChoosingPasswordStore());
            QTRY_VERIFY_WITH_TIMEOUT(!run.window->session().isChoosingPasswordStore(), 10000);
            QVERIFY2(waited.elapsed() >= 4500, qPrintable(QString::number(waited.elapsed())));
            QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
            QCOMPARE(run.window->document().settings().server.passwordStore, PasswordStore::SettingsFile);

            // Choosing the keyring: the move waits with 中止, which leaves
            // the password where it was (nowhere yet).
            run.field(0)->setText(server.host());
            run.field(1)->setText(u"owner"_s);
            run.field(2)->setText(u"Silent-pw"_s);
            ServerOptions options = run.window->document().serverOptions();
            options.passwordStore = PasswordStore::Keyring;
            options.security = FtpSecurity::PlainFtp; // the test server has no TLS
            run.dialogs.serverOptions.push_back(options);
            run.click(u"cmdServerOptions"_s);
            QVERIFY(!run.idle());
            QTest::qWait(300);
            QVERIFY(!run.idle());
            run.click(u"cmdCancel"_s);
            QTRY_VERIFY(run.idle());
            QCOMPARE(run.titles(), QStringList { u"キーリングに保存できません"_s });
            QVERIFY(run.dialogs.messages.constFirst().text.contains(u"中止しました"_s));
            QCOMPARE(run.window->document().settings().server.passwordStore, PasswordStore::Keyring);
            QVERIFY(!QFile::exists(ini));

            // Closing saves every setting at once, then waits for the
            // keyring, with 中止 over whatever page is shown; a second close
            // does not start the wait again. 中止 asks whether to close
            // without the password, and Cancel keeps the window.
            run.dialogs.messages.clear();
            run.window->showPage(MainWindow::Page::Layout);
            run.window->findChild<QLineEdit *>(u"txtColorCode0"_s)->setText(u"#123456"_s);
            run.window->close();
            QVERIFY(run.window->isVisible());
            QVERIFY(readBytes(ini).contains("txtColorCode0=#123456\r\n"));
            QCOMPARE(iniLine(readBytes(ini), "txtConnectInfo2"), QByteArray("txtConnectInfo2="));
            auto *wait = run.window->findChild<QWidget *>(u"fraCloseWait"_s);
            QVERIFY(wait->isVisible());
            run.window->close();
            QVERIFY(wait->isVisible());
            QVERIFY(!run.idle());
            run.click(u"cmdCloseWaitCancel"_s);
            QTRY_VERIFY(run.idle());
            QCOMPARE(run.titles(), QStringList { u"パスワードを保存できません"_s });
            QCOMPARE(run.dialogs.messages.constFirst().defaultAnswer, Dialogs::Answer::Cancel);
            QVERIFY(run.window->isVisible());
            QVERIFY(!wait->isVisible());
            run.dialogs.answers.push_back(Dialogs::Answer::Ok);
            run.window->close();
            run.click(u"cmdCloseWaitCancel"_s);
            QTRY_VERIFY(!run.window->isVisible());
        }
        QCOMPARE(iniLine(readBytes(ini), "txtConnectInfo2"), QByteArray("txtConnectInfo2="));
        QCOMPARE(iniLine(readBytes(ini), "optPasswordStore"), QByteArray("optPasswordStore=0"));
        QVERIFY(!readBytes(ini).contains("Silent-pw"));

        // The next run tells that the password was not kept; its 接続 waits
        // for the keyring with 中止, then asks.
        Run next(folder.path());
        QCOMPARE(next.titles().value(0), u"パスワードを保存できませんでした"_s);
        next.click(u"cmdConnect"_s);
        QVERIFY(!next.idle());
        next.dialogs.passwords.push_back(u"Silent-pw"_s);
        next.click(u"cmdCancel"_s);
        QTRY_VERIFY_WITH_TIMEOUT(next.idle(), 20000);
        QVERIFY2(next.window->session().isConnected(), qPrintable(next.dialogs.texts().join(u'|')));
        QCOMPARE(next.dialogs.passwordQuestions.size(), 1);
        QVERIFY(next.dialogs.passwordQuestions.constFirst().contains(u"中止しました"_s));
        next.window->session().stopWorkForClose();
        next.window.reset();
    }
};

int main(int argc, char *argv[])
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu");
    MainWindow::prepareBrowser();
    QApplication app(argc, argv);
    KeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "KeyringTest.moc"
