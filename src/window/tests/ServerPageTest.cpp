/*
 * Drives the main window's server page end to end against local test servers: listing and walking
 * folders, logging in, questions about certificates, host keys and plain FTP, reading counts back,
 * installing the counter files, and stopping or closing mid-run. Each test builds a Rig, which
 * starts an FTP test server and the window and fills the page's connection fields. Every action
 * that starts FTP work waits until the worker has finished before the test checks anything. The
 * checks look at three things: the messages the scripted dialogs recorded in order, the commands
 * the server logged, and the files on the server's disk.
 */
#include "ServerPage.h"

#include "CounterPages.h"
#include "CounterSettings.h"
#include "Cp932.h"
#include "CurlFtp.h"
#include "FtpTestServer.h"
#include "Installer.h"
#include "PeerTrust.h"
#include "QtDialogs.h"
#include "RemoteListModel.h"
#include "ServerCountsDialog.h"
#include "ServerOptionsDialog.h"
#include "SettingsStore.h"
#include "SshTestServer.h"
#include "StallingResolver.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "TimeZones.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The text every successful installation must end with, using CRLF line ends. Tests compare the
// last message to it exactly, check that it is absent after a stop, or treat it as a prefix when a
// note about a backup follows.
const QString kComplete
    = u"必要ファイルのアップロードが完了しました。\r\nCGI呼び出し用のタグを、呼び出し元のhtmlファイルに設置し\r\n動作確認を行ってください。"_s;

// Reads the display text of one cell through the model. The view's own painting is not involved,
// so hidden columns read the same as visible ones.
QString cell(QTableView *grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

// Builds one "letter:name" string per row from column 0 (the hidden type letter) and column 2 (the
// name). A folder www gives "D:www", a file gives "F:readme.txt", and an entry with no letter
// gives ":pipe". Column 1 is not read.
QStringList gridNames(QTableView *grid)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        out << cell(grid, r, 0) + u':' + cell(grid, r, 2);
    }
    return out;
}

// The key commands in the order the server received them.
QStringList keyCommands(const QStringList &commands)
{
    QStringList out;
    // Keeps only the commands that change the server: MKD, STOR, any RN command (so both RNFR and
    // RNTO), and SITE in either case. That drops CWD, LIST, SIZE and the like, so tests can
    // compare the exact sequence of writes without depending on how the folder was walked.
    for (const QString &c : commands) {
        if (c.startsWith(u"MKD"_s) || c.startsWith(u"STOR"_s) || c.startsWith(u"RN"_s)
            || c.startsWith(u"site"_s, Qt::CaseInsensitive)) {
            out << c;
        }
    }
    return out;
}

// Lists the local working copies an installation may leave in the working folder: cnt.txt,
// velcnt.php and any html file. QDir::Files leaves out folders, so an empty result means no such
// file is left behind.
QStringList workingFiles(const QString &workDir)
{
    return QDir(workDir).entryList({ u"cnt.txt"_s, u"velcnt.php"_s, u"*.html"_s }, QDir::Files);
}

// Presses key on whatever control has the focus until the control named name
// has it, at most kMaxPresses times: empty when it got there, else why not,
// with the controls the focus went through.
constexpr int kMaxPresses = 60;
// Each pass reads the current focus widget and returns empty as soon as its objectName matches.
// Otherwise it records the widget and sends the key to it. The limit is checked after recording,
// so at most kMaxPresses keys are sent and the reported path can hold kMaxPresses + 1 names.
QString pressUntilFocused(const QString &name, Qt::Key key = Qt::Key_Tab, Qt::KeyboardModifiers modifiers = {})
{
    // The key, with its modifiers, written as text. It is used only in the failure messages.
    const QString keys = QKeySequence(QKeyCombination(modifiers, key)).toString();
    QList<const QWidget *> seen;
    QStringList path;
    for (int press = 0;; ++press) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus) {
            // With no focus widget there is nothing to send the key to, so the walk ends with the
            // route it took so far.
            return u"the focus was lost on the way to %1, after %2"_s.arg(name, path.join(u" > "_s));
        }
        if (focus->objectName() == name) {
            return {};
        }
        // A focus chain that comes back to a widget it already visited will keep repeating, so the
        // first repeat ends the walk. This usually happens well before the press limit.
        if (seen.contains(focus)) {
            return u"%1 goes round %2 and never reaches %3"_s.arg(keys, path.join(u" > "_s), name);
        }
        seen << focus;
        // Unnamed widgets are shown by class name, so the path stays readable even through
        // internal child widgets.
        path << (focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                               : focus->objectName());
        if (press == kMaxPresses) {
            return u"%1 presses of %2 never reach %3: %4"_s.arg(kMaxPresses).arg(keys, name, path.join(u" > "_s));
        }
        // The key goes to the focused widget itself, as real keyboard input would, not to the
        // window.
        QTest::keyClick(focus, key, modifiers);
    }
}

} // namespace

// Each private slot is one QtTest test function, and each _data slot supplies that test's rows.
// Every test builds its own Rig, so no server, window or settings carry over from one test to the
// next.
class ServerPageTest : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Declared before the window fixture, so it is built first and destroyed last. The window
        // and its connection go away while the server is still there to see the QUIT.
        FtpTestServer server;
        // The FTP connector is created here and passed in as a unique_ptr, so whoever receives it
        // owns it. These timeouts are smaller than the ones closingWhileALookupHangs builds for
        // its own window.
        WindowFixture f { std::make_unique<CurlFtpConnector>(FtpTimeouts { 2, 3, 3 }) };
        // Null until start() fills it in. Tests that bypass start(), such as keyboardOnlyInstall
        // and sftpInstall, must set grid themselves before using doubleClick or gridNames.
        QTableView *grid = nullptr;
        // Points into the window, so it stays valid only while the window exists.
        ServerSession *session = nullptr;
        // A server without TLS is met with plain FTP chosen, as its user
        // would; false keeps the default (FTPS when offered), which asks.
        bool choosePlainForPlainServer = true;

        // Order matters here. The server and the window must both be up first, and a failure
        // returns false before any widget is looked up. The security choice is changed before the
        // page is shown. The host, user and password fields get stray spaces around them; the
        // later checks for "USER user" in the server log show the name goes out without them.
        bool start(const QStringList &options = {})
        {
            if (!server.start(options) || !f.startAndShow()) {
                return false;
            }
            // Only a server started with --tls-cert keeps the default (FTPS when offered). For
            // every other server, plain FTP is preset, so the plain-FTP question does not
            // interrupt tests that are about something else.
            if (choosePlainForPlainServer && !options.contains(u"--tls-cert"_s)) {
                f.changeServerOptions([](ServerOptions &options) { options.security = FtpSecurity::PlainFtp; });
            }
            f.window->showPage(MainWindow::Page::Server);
            grid = f.get<QTableView>(u"msgDirList"_s);
            session = &f.window->session();
            f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(u" "_s + server.host() + u"  "_s);
            f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(u" user"_s);
            f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(u"secret "_s);
            return true;
        }
        // The FTP work runs on a worker: each step waits until it has ended.
        void waitIdle()
        {
            // qFatal ends the whole test process, not just this test, because later steps would
            // run against a worker that is still busy.
            if (!f.waitForFtp()) {
                qFatal("the FTP work did not end");
            }
        }
        void connect() { click(u"cmdConnect"_s); }
        void doubleClick(const QString &name)
        {
            int row = 0;
            // Searches the name column from the top and stops at the first match. Duplicate names
            // would always resolve to the first row.
            while (row < grid->model()->rowCount() && cell(grid, row, 2) != name) {
                ++row;
            }
            // Running past the last row means the name is not listed. This is fatal so that a
            // missing row cannot look like a double click that did nothing.
            if (row == grid->model()->rowCount()) {
                qFatal("no row %s", qPrintable(name));
            }
            // A double click is a click and then a second press on the same row.
            const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            // The folder change runs on the worker, so currentDir and the grid are only read after
            // it ends.
            waitIdle();
        }
        void up() { click(u"cmdUpDir"_s); }
        void install() { click(u"cmdMakeServerData"_s); }
        // Passing wait = false returns right after the click. Tests use this to act while the work
        // is still running, such as pressing 中止 or closing the window.
        void click(const QString &button, bool wait = true)
        {
            QTest::mouseClick(f.get<QPushButton>(button), Qt::LeftButton);
            if (wait) {
                waitIdle();
            }
        }
        QString currentDir() const { return f.get<QLineEdit>(u"txtCurrentDir"_s)->text(); }
        // The texts of every message the scripted dialogs showed, in the order shown. The list
        // grows through the test and is never cleared.
        QStringList messages() const { return f.dialogs.texts(); }
    };

private Q_SLOTS:
    void connectListAndWalk()
    {
        Rig rig;
        // Folders 9 and 10 test the sort order: in the listing 9 comes before 10, which plain
        // string order would reverse.
        QDir(rig.server.home()).mkpath(u"www/empty"_s);
        QDir(rig.server.home()).mkpath(u"9"_s);
        QDir(rig.server.home()).mkpath(u"10"_s);
        rig.server.writeFile(u"readme.txt"_s, "x");
        rig.server.writeFile(u"www/index.html"_s, "x");
        // A named pipe gives the listing an entry that is neither a file nor a folder. The grid
        // shows it with an empty letter.
        QVERIFY(::mkfifo(QFile::encodeName(rig.server.home(u"pipe"_s)).constData(), 0600) == 0);
        QVERIFY(rig.start());
        rig.connect();
        QVERIFY(rig.f.window->session().isConnected());
        // The test server has no TLS: the default setting falls back to plain FTP and says so.
        QCOMPARE(rig.f.get<QLabel>(u"lblSecurity"_s)->text(), u"注意：暗号化なし（パスワードが読まれるおそれ）"_s);
        QCOMPARE(rig.currentDir(), u"/"_s);
        // The order checks the sort rules. The entry with no letter comes first, then the folders
        // 9, 10 and www with the numbers in numeric order, then the files.
        QCOMPARE(gridNames(rig.grid), (QStringList { u":pipe"_s, u"D:9"_s, u"D:10"_s, u"D:www"_s, u"F:readme.txt"_s }));
        QCOMPARE(rig.grid->model()->headerData(2, Qt::Horizontal).toString(), u"名前"_s);
        // The letter column exists for the model but is shown with zero width.
        QCOMPARE(rig.grid->columnWidth(0), 0);
        QVERIFY(rig.messages().isEmpty());

        // Files and letterless entries must not start a folder change. The unchanged currentDir
        // confirms both.
        rig.doubleClick(u"readme.txt"_s); // a file: nothing
        rig.doubleClick(u"pipe"_s); // no letter: nothing
        QCOMPARE(rig.currentDir(), u"/"_s);
        rig.doubleClick(u"www"_s);
        QCOMPARE(rig.currentDir(), u"/www"_s);
        QCOMPARE(gridNames(rig.grid), (QStringList { u"D:empty"_s, u"F:index.html"_s }));
        rig.doubleClick(u"empty"_s);
        QCOMPARE(rig.currentDir(), u"/www/empty"_s);
        QCOMPARE(rig.grid->model()->rowCount(), 0);
        // A double click on the empty area of an empty listing must do nothing. The message list
        // checked after the two ups confirms it.
        QTest::mouseDClick(rig.grid->viewport(), Qt::LeftButton, {}, QPoint(20, 20)); // empty: nothing
        // Two ups take /www/empty back to the root without any message. A third up at the root is
        // refused with the 移動不可 message.
        rig.up();
        rig.up();
        QCOMPARE(rig.currentDir(), u"/"_s);
        QVERIFY(rig.messages().isEmpty());
        rig.up();
        QCOMPARE(rig.messages(), QStringList { u"移動できません。"_s });
        QCOMPARE(rig.f.dialogs.messages.constLast().title, u"移動不可"_s);

        // A folder removed behind the listing's back cannot be entered.
        QDir(rig.server.home(u"9"_s)).removeRecursively();
        // The row is still listed because the grid has not been refreshed. Entering it fails on
        // the server, the message uses the program title, and the folder stays at the root.
        rig.doubleClick(u"9"_s);
        QCOMPARE(rig.messages().constLast(), u"移動できませんでした。"_s);
        QCOMPARE(rig.f.dialogs.messages.constLast().title, u"VelCounter"_s);
        QCOMPARE(rig.currentDir(), u"/"_s);
    }

    // The grid by keyboard alone: the first row is current after a listing,
    // Enter enters, Backspace and Alt+Up go up, Tab leaves.
    void keyboardWalksTheGrid()
    {
        Rig rig;
        QDir(rig.server.home()).mkpath(u"www/inner"_s);
        rig.server.writeFile(u"readme.txt"_s, "x");
        QVERIFY(rig.start());
        auto *host = rig.f.get<QLineEdit>(u"txtConnectInfo0"_s);
        // Tab focus reason, as if the user had tabbed in. The QTRY form is needed because the
        // window may take the focus only after its activation is processed.
        host->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), host);
        // Three Tabs lead from the host field through the user and password fields to 接続. This
        // checks that tab order.
        QTest::keyClick(host, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rig.f.get<QPushButton>(u"cmdConnect"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        rig.waitIdle();
        QVERIFY(rig.f.window->session().isConnected());
        // After a connection the listing takes the focus. This happens after the worker ends, so
        // it is polled.
        QTRY_COMPARE(QApplication::focusWidget(), rig.grid);
        QCOMPARE(rig.grid->currentIndex().row(), 0);
        // The current cell must not be in the zero-width letter column, or keyboard users would be
        // on an invisible cell.
        QVERIFY(rig.grid->currentIndex().column() != 0);
        // Folders come before files, so www, not readme.txt, is the first row.
        QCOMPARE(cell(rig.grid, 0, 2), u"www"_s);

        QTest::keyClick(rig.grid, Qt::Key_Return);
        rig.waitIdle();
        QCOMPARE(rig.currentDir(), u"/www"_s);
        QTRY_COMPARE(QApplication::focusWidget(), rig.grid);
        // The keypad Enter key, which carries KeypadModifier, must enter folders just as Return
        // does.
        QTest::keyClick(rig.grid, Qt::Key_Enter, Qt::KeypadModifier);
        rig.waitIdle();
        QCOMPARE(rig.currentDir(), u"/www/inner"_s);
        QTest::keyClick(rig.grid, Qt::Key_Backspace);
        rig.waitIdle();
        QCOMPARE(rig.currentDir(), u"/www"_s);
        QTest::keyClick(rig.grid, Qt::Key_Up, Qt::AltModifier);
        rig.waitIdle();
        QCOMPARE(rig.currentDir(), u"/"_s);
        QVERIFY(rig.messages().isEmpty());

        // Tab leaves the grid at once, whichever cell is current; the hidden
        // letter column never becomes current.
        QTest::keyClick(rig.grid, Qt::Key_Down);
        // Home would normally move to the leftmost column. The letter column must be skipped there
        // too.
        QTest::keyClick(rig.grid, Qt::Key_Home);
        QVERIFY(rig.grid->currentIndex().column() != 0);
        QTest::keyClick(rig.grid, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != rig.grid);
        // Shift+Tab from the next control returns to the grid, so the grid sits in the tab chain
        // in both directions.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), rig.grid);
        QTest::keyClick(rig.grid, Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != rig.grid);
    }

    // A whole installation by a user who never touches the mouse: every
    // control reached with Tab, Shift+Tab and the arrows from wherever the
    // focus is, 詳細設定 the real dialog, each question answered with Enter
    // (which gives its default).
    void keyboardOnlyInstall()
    {
        Rig rig;
        QDir(rig.server.home()).mkpath(u"cgi-bin"_s);
        QDir(rig.server.home()).mkpath(u"site"_s);
        // This test skips start(), so no security choice is preset and all three fields start
        // empty. Only the keyboard fills them. The grid and session are then looked up here
        // instead.
        QVERIFY(rig.server.start());
        QVERIFY(rig.f.startAndShow());
        rig.grid = rig.f.get<QTableView>(u"msgDirList"_s);
        rig.session = &rig.f.window->session();
        // Names the focused widget, or "(none)". This keeps comparisons readable when the focus is
        // lost.
        const auto focusedName = [] {
            const QWidget *focus = QApplication::focusWidget();
            return focus ? focus->objectName() : u"(none)"_s;
        };
        QString why; // where the focus went instead
        // Always sends the key to whatever has the focus at that moment, as real keyboard input
        // would.
        const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

        // Page ３ from the row of page buttons; its button hands over the focus.
        QVERIFY2((why = pressUntilFocused(u"cmdCommand2"_s)).isEmpty(), qPrintable(why));
        // Space presses the page button, and the page hands the focus to its host field. That
        // handover is polled because it may follow the click.
        press(Qt::Key_Space);
        QTRY_COMPARE(focusedName(), u"txtConnectInfo0"_s);
        QTest::keyClicks(QApplication::focusWidget(), rig.server.host());
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), u"txtConnectInfo1"_s);
        QTest::keyClicks(QApplication::focusWidget(), u"user"_s);
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), u"txtConnectInfo2"_s);
        QTest::keyClicks(QApplication::focusWidget(), u"secret"_s);

        // 詳細設定: the test server has no TLS, so plain FTP, chosen with the
        // arrows in the real dialog and confirmed with Enter.
        QString inDialog = u"詳細設定 did not open"_s; // or what went wrong in it
        // Replaces the scripted options hook with the real dialog, driven by keys. The zero-delay
        // timer runs inside the dialog's modal loop, because editServerOptions blocks until the
        // dialog closes. If any step fails the dialog is rejected, so the test cannot hang.
        // inDialog keeps its first text if the hook never runs.
        rig.f.dialogs.optionsDialog = [&](const ServerOptions &current) {
            QTimer::singleShot(0, this, [&] {
                auto *dialog = rig.f.window->findChild<ServerOptionsDialog *>();
                if (!QTest::qWaitFor([dialog] { return dialog->isActiveWindow(); }, 5000)) {
                    inDialog = u"詳細設定 did not take the keyboard"_s;
                } else if (focusedName() != u"optSecurity0"_s) {
                    // On its first tab, on the choice that holds.
                    inDialog = u"詳細設定 opened with the focus on "_s + focusedName();
                } else {
                    // Down moves along the radio buttons from optSecurity0 to optSecurity4, which
                    // securityChoices shows is the plain FTP choice.
                    inDialog = pressUntilFocused(u"optSecurity4"_s, Qt::Key_Down);
                }
                if (inDialog.isEmpty()) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                } else {
                    dialog->reject();
                }
            });
            // The real dialogs object lives only for this call. It is parented to the window,
            // which is the object findChild searches above.
            QtDialogs real;
            real.setParent(rig.f.window.get());
            return real.editServerOptions(current);
        };
        QVERIFY2((why = pressUntilFocused(u"cmdServerOptions"_s)).isEmpty(), qPrintable(why));
        press(Qt::Key_Space);
        QVERIFY2(inDialog.isEmpty(), qPrintable(inDialog));
        // serverOptionsShown records what the dialog was opened with: the default FTPS when
        // offered. The document must then hold exactly those options with the security changed to
        // plain FTP, and nothing else changed.
        QCOMPARE(rig.f.dialogs.serverOptionsShown.size(), 1);
        ServerOptions chosen = rig.f.dialogs.serverOptionsShown.constFirst();
        QCOMPARE(chosen.security, FtpSecurity::FtpsIfOffered);
        chosen.security = FtpSecurity::PlainFtp;
        QCOMPARE(rig.f.window->document().serverOptions(), chosen); // that choice alone
        // The window manager hands the window its activation back (the test's
        // X server has none to do it); the keyboard is where it was.
        rig.f.window->activateWindow();
        QTRY_COMPARE(focusedName(), u"cmdServerOptions"_s);

        // Shift+Tab from 詳細設定 reaches 接続, so 接続 comes before it in the tab order.
        QVERIFY2((why = pressUntilFocused(u"cmdConnect"_s, Qt::Key_Backtab)).isEmpty(), qPrintable(why));
        press(Qt::Key_Space);
        rig.waitIdle();
        QVERIFY2(rig.f.window->session().isConnected(), qPrintable(rig.messages().join(u'|')));
        QCOMPARE(rig.f.get<QLabel>(u"lblSecurity"_s)->text(), u"注意：暗号化なし（パスワードが読まれるおそれ）"_s);
        // The listing takes the focus; Down walks to the folder, Enter enters.
        QTRY_COMPARE(focusedName(), u"msgDirList"_s);
        // Down is pressed until the name column reads site. The press limit keeps a wrong order
        // from looping forever, and the comparison after the loop reports it.
        for (int row = 0; row < kMaxPresses && cell(rig.grid, rig.grid->currentIndex().row(), 2) != u"site"_s; ++row) {
            press(Qt::Key_Down);
        }
        QCOMPARE(cell(rig.grid, rig.grid->currentIndex().row(), 2), u"site"_s);
        press(Qt::Key_Return);
        rig.waitIdle();
        QCOMPARE(rig.currentDir(), u"/site"_s);
        QTRY_COMPARE(focusedName(), u"msgDirList"_s);

        QVERIFY2((why = pressUntilFocused(u"cmdMakeServerData"_s)).isEmpty(), qPrintable(why));
        press(Qt::Key_Space);
        rig.waitIdle();
        // Not a question before the confirmation; Enter says yes to it.
        QStringList titles;
        // Collects the titles of every message shown so far. Only the confirmation and the
        // completion may appear, because plain FTP was chosen beforehand and no plain-FTP question
        // was asked.
        for (const ScriptedDialogs::Message &message : std::as_const(rig.f.dialogs.messages)) {
            titles << message.title;
        }
        QCOMPARE(titles, (QStringList { u"確認メッセージ"_s, u"設置完了"_s }));
        // The confirmation offers OK and Cancel, with OK as the default. So Enter on it means go
        // ahead.
        QCOMPARE(rig.f.dialogs.messages.constFirst().buttons, Dialogs::Buttons::OkCancel);
        QCOMPARE(rig.f.dialogs.messages.constFirst().defaultAnswer, Dialogs::Answer::Ok);
        QCOMPARE(rig.messages().constLast(), kComplete);
        QCOMPARE(rig.f.dialogs.messages.constLast().icon, Dialogs::Icon::Information);
        // A first start: the page counts days in this computer's zone.
        QByteArray expected
            = Cp932::encode(buildCounterPage(CounterType::Type1, PageMode::Server, CounterSettings::defaultColorCodes(),
                                             {}, ServerPhp::Php7, {}, TimeZones::computerZone())
                            + u"\r\n"_s);
        // The page goes up as text, so the server stores LF where the local copy had CRLF.
        expected.replace("\r\n", "\n");
        QCOMPARE(rig.server.readFile(u"site/vel_cgi/velcnt/velcnt.php"_s), expected);
        // A first installation seeds cnt.txt with a single newline and nothing else.
        QCOMPARE(rig.server.readFile(u"site/vel_cgi/velcnt/cnt.txt"_s), QByteArray("\n"));
        // The keyboard is still on the page, in the new listing.
        QTRY_COMPARE(focusedName(), u"msgDirList"_s);
    }

    void failedLoginsAndNoConnection()
    {
        Rig rig;
        QVERIFY(rig.start());
        // Going up before any connection gives the same refusal as going up at the root.
        rig.up();
        QCOMPARE(rig.messages(), QStringList { u"移動できません。"_s });
        // Only the password is wrong, so the server answers the login with 530.
        rig.f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(u"wrong"_s);
        rig.connect();
        QVERIFY(!rig.f.window->session().isConnected());
        // The cause, then the server's own reply; then the listing that finds no session.
        QCOMPARE(rig.messages().size(), 3);
        QVERIFY2(rig.messages().at(1).startsWith(
                     u"ログインできません。ユーザー名とパスワードを確認してください。\r\nサーバーの応答：530"_s),
                 qPrintable(rig.messages().at(1)));
        QCOMPARE(rig.messages().at(2), u"ん？何か変？？"_s);
        QCOMPARE(rig.currentDir(), u"サーバーに接続していません。"_s);
        // After a failed login, 接続 stays enabled so the user can try again.
        QVERIFY(rig.f.get<QPushButton>(u"cmdConnect"_s)->isEnabled());
        QCOMPARE(rig.grid->model()->rowCount(), 0);
    }

    // A certificate nothing vouches for is put to the user before any login:
    // a new one asks (OK trusts it, the default), a changed one warns and
    // stops unless the user insists.
    void certificateQuestion_data()
    {
        // Empty means nothing is on record for the host. "other" stores a different certificate
        // under the same host, so the offered one counts as changed.
        QTest::addColumn<QString>("trustedBefore"); // the certificate trusted for the host before
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<bool>("connects");
        // Placing a folder where the trust file would go makes writing the file fail.
        QTest::addColumn<bool>("unwritable"); // the trust file cannot be written
        using A = Dialogs::Answer;
        // clang-format off
        QTest::newRow("new, OK by default: trusted, remembered, installs") << QString() << QList<A>() << true << false;
        QTest::newRow("new, declined: no login") << QString() << QList<A> { A::Cancel } << false << false;
        // The user accepts, but the certificate cannot be stored. No login follows, and a second
        // message titled 記録できません says so.
        QTest::newRow("new, OK but not remembered: told, no login") << QString() << QList<A>() << false << true;
        // For a changed certificate the default is Cancel, so an empty answer list refuses it.
        QTest::newRow("changed, refused by default: no login") << u"other"_s << QList<A>() << false << false;
        QTest::newRow("changed, the user insists: trusted anew") << u"other"_s << QList<A> { A::Ok } << true << false;
        // clang-format on
    }
    void certificateQuestion()
    {
        QFETCH(QString, trustedBefore);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(bool, connects);
        QFETCH(bool, unwritable);
        TestCertificates certificates;
        // make() returns a description of what went wrong, or empty on success. The check shows
        // that text on failure.
        const QString made = certificates.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
        Rig rig;
        QDir(rig.server.home()).mkpath(u"site"_s);
        // The server offers TLS with the "self" certificate. Because of --tls-cert, the Rig keeps
        // the default FTPS when offered.
        QVERIFY(rig.start(certificates.serverOptions(u"self"_s, u"offered"_s)));
        const FtpTrustFiles files = rig.session->trustFiles();
        // The trust files live in the same folder as the settings file.
        QCOMPARE(QFileInfo(files.certificates).absolutePath(), QFileInfo(rig.f.ini()).absolutePath());
        if (!trustedBefore.isEmpty()) {
            PeerIdentity before;
            before.hostKey = rig.server.host();
            before.material = certificates.der(trustedBefore);
            QVERIFY(PeerTrust::remember(files, before).ok);
        }
        if (unwritable) {
            QVERIFY(QDir().mkpath(files.certificates)); // a folder where the file would go
        }
        // The answers are used in order, one for each question that asks for one.
        rig.f.dialogs.answers.assign(answers.cbegin(), answers.cend());
        rig.connect();

        // QList::value returns a default-constructed Message when there is none, so a missing
        // question fails the checks below instead of crashing.
        const ScriptedDialogs::Message question = rig.f.dialogs.messages.value(0);
        QVERIFY(question.text.contains(certificates.fingerprint(u"self"_s)));
        QVERIFY(question.text.contains(rig.server.host()));
        QVERIFY(question.text.contains(u"Self One"_s));
        QCOMPARE(question.buttons, Dialogs::Buttons::OkCancel);
        const bool changed = !trustedBefore.isEmpty();
        // A new certificate asks with no icon and OK as the default. A changed one warns with an
        // exclamation icon and Cancel as the default.
        QCOMPARE(question.icon, changed ? Dialogs::Icon::Exclamation : Dialogs::Icon::None);
        QCOMPARE(question.defaultAnswer, changed ? Dialogs::Answer::Cancel : Dialogs::Answer::Ok);
        QCOMPARE(rig.f.window->session().isConnected(), connects);
        const QByteArray selfDer = certificates.der(u"self"_s);
        // The certificate is trusted afterwards exactly when the connection went through. A
        // refusal records nothing, and in the changed rows the old certificate stays on record.
        QCOMPARE(PeerTrust::check(files.certificates, rig.server.host(), PeerTrust::certificateType(), selfDer)
                     == PeerTrust::Match::Trusted,
                 connects);
        const QStringList commands = rig.server.takeCommands();
        // USER appears only when the connection goes through. This shows the question is asked
        // before any login is sent.
        QCOMPARE(commands.contains(u"USER user"_s), connects);
        // The password must never appear in any message.
        QVERIFY(!rig.messages().join(u'|').contains(u"secret"_s));
        if (!connects) {
            QVERIFY(rig.f.get<QLabel>(u"lblSecurity"_s)->text().isEmpty());
            // value(1) is empty when only one message was shown. So the title matches only in the
            // unwritable row.
            QCOMPARE(rig.f.dialogs.messages.value(1).title == u"記録できません"_s, unwritable);
            return;
        }
        // A trusted connection shows only the certificate question. PROT P in the log shows the
        // data channel was protected too.
        QCOMPARE(rig.f.dialogs.messages.size(), 1);
        QCOMPARE(rig.f.get<QLabel>(u"lblSecurity"_s)->text(), u"接続は暗号化されています（FTPS）"_s);
        QVERIFY(commands.contains(u"PROT P"_s));
        rig.doubleClick(u"site"_s);
        rig.install();
        QCOMPARE(rig.messages().constLast(), kComplete);
        QCOMPARE(rig.server.readFile(u"site/vel_cgi/velcnt/cnt.txt"_s), QByteArray("\n"));
    }

    // In the default mode a server without TLS is asked about before the
    // login goes out: キャンセル (the default) connects nowhere and says so;
    // OK connects in the clear, and with the tick the server is not asked
    // about again.
    void plainFtpQuestion_data()
    {
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<bool>("ticked");
        using A = Dialogs::Answer;
        // clang-format off
        QTest::newRow("キャンセル by default: no login") << QList<A>() << false;
        // Two OKs are needed because, without the tick, the second connect below asks again.
        QTest::newRow("OK: this time only") << QList<A> { A::Ok, A::Ok } << false;
        // One OK is enough: once ticked, the host is remembered and the second connect does not
        // ask.
        QTest::newRow("OK and the tick: never asked again") << QList<A> { A::Ok } << true;
        // clang-format on
    }
    void plainFtpQuestion()
    {
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(bool, ticked);
        Rig rig;
        // Keeps the default FTPS when offered, so a server without TLS triggers the question.
        rig.choosePlainForPlainServer = false;
        QVERIFY(rig.start());
        rig.f.dialogs.answers.assign(answers.cbegin(), answers.cend());
        // The single tick value is used for the question's checkbox.
        rig.f.dialogs.ticks = { ticked };
        rig.connect();

        const ScriptedDialogs::Message question = rig.f.dialogs.messages.value(0);
        QVERIFY2(question.text.contains(u"暗号化（FTPS）に対応していません"_s), qPrintable(question.text));
        QVERIFY(question.text.contains(rig.server.host()));
        QCOMPARE(question.tickText, u"このサーバーでは今後確認しない"_s);
        QCOMPARE(question.defaultAnswer, Dialogs::Answer::Cancel);
        QCOMPARE(question.icon, Dialogs::Icon::Exclamation);
        // An empty answer list leaves the question at its Cancel default, so no connection is
        // expected.
        const bool connects = !answers.isEmpty();
        QCOMPARE(rig.f.window->session().isConnected(), connects);
        const QStringList commands = rig.server.takeCommands();
        QCOMPARE(commands.contains(u"USER user"_s), connects);
        // The host is written to the plain-FTP list only when the box was ticked.
        QCOMPARE(PeerTrust::listed(rig.session->trustFiles().plainFtpHosts, rig.server.host()), ticked);
        if (!connects) {
            // mid(1) skips the question itself. All that may follow is the one message saying
            // nothing was connected.
            QCOMPARE(rig.messages().mid(1),
                     QStringList { u"キャンセルを選んだため、サーバーには接続していません。"_s });
            QCOMPARE(rig.grid->model()->rowCount(), 0);
            return;
        }
        QCOMPARE(rig.messages().size(), 1);
        QCOMPARE(rig.f.get<QLabel>(u"lblSecurity"_s)->text(), u"注意：暗号化なし（パスワードが読まれるおそれ）"_s);
        // Connects a second time to see whether the question comes back. The message count grows
        // by one only when nothing was ticked.
        rig.connect();
        QCOMPARE(rig.messages().size(), ticked ? 1 : 2);
        QVERIFY(rig.f.window->session().isConnected());
    }

    // A server once used over TLS that now refuses it meets a warning whose
    // default is to stop, with no tick, whatever was allowed before.
    void tlsLostWarns()
    {
        Rig rig;
        rig.choosePlainForPlainServer = false;
        QVERIFY(rig.start());
        const FtpTrustFiles files = rig.session->trustFiles();
        // Creates the trust folder first so both host lists can be written.
        QVERIFY(QDir().mkpath(QFileInfo(files.tlsHosts).absolutePath()));
        // The host is on record both as a TLS host and as one allowed in plain. The warning must
        // still appear, because losing TLS overrides the earlier permission.
        QVERIFY(PeerTrust::addHost(files.tlsHosts, rig.server.host()).ok);
        QVERIFY(PeerTrust::addHost(files.plainFtpHosts, rig.server.host()).ok);
        rig.connect();
        const ScriptedDialogs::Message warning = rig.f.dialogs.messages.value(0);
        QCOMPARE(warning.title, u"警告：暗号化できなくなりました"_s);
        QVERIFY(warning.text.contains(rig.server.host()));
        QCOMPARE(warning.tickText, QString());
        QCOMPARE(warning.defaultAnswer, Dialogs::Answer::Cancel);
        // With no scripted answer the Cancel default holds, so no USER reaches the server.
        QVERIFY(!rig.f.window->session().isConnected());
        QVERIFY(!rig.server.takeCommands().contains(u"USER user"_s));
        QCOMPARE(rig.messages().mid(1), QStringList { u"キャンセルを選んだため、サーバーには接続していません。"_s });
    }

    // キャンセル to a certificate is told as the user's choice, not as a fault.
    void declinedCertificateIsTold()
    {
        TestCertificates certificates;
        const QString made = certificates.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
        Rig rig;
        QVERIFY(rig.start(certificates.serverOptions(u"self"_s, u"offered"_s)));
        // One Cancel for the certificate question. What follows it must be the user-choice message
        // titled 接続しませんでした.
        rig.f.dialogs.answers = { Dialogs::Answer::Cancel };
        rig.connect();
        QCOMPARE(rig.messages().mid(1), QStringList { u"キャンセルを選んだため、サーバーには接続していません。"_s });
        QCOMPARE(rig.f.dialogs.messages.constLast().title, u"接続しませんでした"_s);
    }

    // A host field that cannot be read is told once, with what is wrong.
    void unreadableHostField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("port out of range") << u"127.0.0.1:70000"_s << u"ポート番号が正しくありません。1～65535の数字で指定してください。"_s;
        // An IPv6 address opened with [ and never closed cannot be split from its port.
        QTest::newRow("an unclosed bracket") << u"[::1:21"_s << u"サーバー名の[ ]が正しくありません。IPv6アドレスは[ ]で囲み、ポート番号はその後に書いてください（例：[2001:db8::5]:21）。"_s;
        // clang-format on
    }
    void unreadableHostField()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.start());
        rig.f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(field);
        rig.connect();
        // Exactly one message is expected: the connect stops at reading the field, and no listing
        // message follows.
        QCOMPARE(rig.messages(), QStringList { message });
        QVERIFY(!rig.f.window->session().isConnected());
    }

    // sftp://host:port in the host field: the host key is asked once (OK, the
    // default, trusts it), the page says the connection is encrypted, and the
    // install leaves the counter's files in place with cnt.txt writable by all.
    void sftpInstall()
    {
        const QString why = SshTestServer::unavailable();
        if (!why.isEmpty()) {
            // Without an SSH server on this machine the test is skipped, with the reason, rather
            // than failing.
            QSKIP(qPrintable(why));
        }
        SshTestServer server;
        QDir(server.home()).mkpath(u"site"_s);
        // The key's passphrase is what the password field holds.
        QTemporaryDir keys;
        const QString key = keys.filePath(u"id_ed25519"_s);
        // The key is written with the test password as its passphrase, matching the password field
        // set below.
        QVERIFY(server.newUserKey(key, SshTestServer::password(), true));
        QVERIFY(server.start());
        Rig rig;
        QVERIFY(rig.f.startAndShow());
        // The key file is set in the server options before the page is shown, so the connect below
        // uses it.
        rig.f.changeServerOptions([&key](ServerOptions &options) { options.keyFile = key; });
        rig.f.window->showPage(MainWindow::Page::Server);
        rig.grid = rig.f.get<QTableView>(u"msgDirList"_s);
        rig.f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(server.host());
        rig.f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(SshTestServer::user());
        rig.f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(SshTestServer::password());
        rig.connect();
        QVERIFY2(rig.f.window->session().isConnected(), qPrintable(rig.messages().join(u'|')));
        // Only the host-key question is expected. There is no plain-FTP question, and no login
        // failure.
        QCOMPARE(rig.f.dialogs.messages.size(), 1);
        const ScriptedDialogs::Message question = rig.f.dialogs.messages.constFirst();
        QCOMPARE(question.defaultAnswer, Dialogs::Answer::Ok);
        // The question shows the host key's SHA256 fingerprint.
        QVERIFY2(question.text.contains(u"SHA256:"_s), qPrintable(question.text));
        QCOMPARE(rig.f.get<QLabel>(u"lblSecurity"_s)->text(), u"接続は暗号化されています（SFTP）"_s);
        QVERIFY(!rig.messages().join(u'|').contains(SshTestServer::password()));
        // The server log must show public-key authentication, so the key, not the password, logged
        // in.
        QVERIFY(server.log().contains("Accepted publickey"));

        rig.doubleClick(u"site"_s);
        rig.install();
        QCOMPARE(rig.messages().constLast(), kComplete);
        QFile counts(server.home(u"site/vel_cgi/velcnt/cnt.txt"_s));
        QVERIFY(counts.exists());
        // The counter file must be writable by everyone, so the server's PHP can update the
        // counts.
        QVERIFY(counts.permissions().testFlag(QFileDevice::WriteOther));
        QFile page(server.home(u"site/vel_cgi/velcnt/velcnt.php"_s));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray php = page.readAll();
        QVERIFY(php.startsWith("<?php") || php.startsWith("<?"));
        QVERIFY(!php.contains('\r')); // SFTP has no text mode: LF line ends
        // Over SFTP the current folder is the server's real file system path, so it is compared to
        // the cleaned home path rather than /site.
        QCOMPARE(rig.currentDir(), QDir::cleanPath(server.home(u"site"_s)));
    }

    // The five choices of the connection's security, in the order optSecurity numbers them.
    void securityChoices()
    {
        // The dialog is built on its own, with no window. setOptions and options() are checked
        // directly.
        ServerOptionsDialog dialog;
        const QStringList texts { u"FTPS（可能なら暗号化）"_s, u"FTPS（暗号化必須）"_s, u"FTPS（暗黙的、990番）"_s,
                                  u"SFTP"_s, u"FTP（暗号化なし）"_s };
        for (int n = 0; n < texts.size(); ++n) {
            ServerOptions options;
            // The enum values are cast from 0 to 4. The loop relies on them matching the
            // optSecurity numbers and the order of the texts.
            options.security = FtpSecurity(n);
            dialog.setOptions(options);
            auto *button = dialog.findChild<QRadioButton *>(u"optSecurity%1"_s.arg(n));
            QVERIFY(button);
            QCOMPARE(button->text(), texts.at(n));
            QVERIFY(button->isChecked());
            // Reading the options back returns the choice that was set, so the radio buttons and
            // the enum convert both ways.
            QCOMPARE(dialog.options().security, FtpSecurity(n));
        }
        ServerOptions withKey;
        withKey.keyFile = u"/home/user/.ssh/id_ed25519"_s;
        dialog.setOptions(withKey);
        QCOMPARE(dialog.findChild<QLineEdit *>(u"txtKeyFile"_s)->text(), withKey.keyFile);
        QCOMPARE(dialog.options().keyFile, withKey.keyFile);
    }

    // The counting options: saved as ticked; ticking 自分のアクセスを数えない
    // makes a secret once, the other button a new one; the owner link needs
    // the site address.
    void countingOptions()
    {
        ServerOptionsDialog dialog;
        dialog.setOptions(ServerOptions());
        auto *reloads = dialog.findChild<QCheckBox *>(u"chkSkipReloads"_s);
        auto *robots = dialog.findChild<QCheckBox *>(u"chkSkipRobots"_s);
        auto *owner = dialog.findChild<QCheckBox *>(u"chkSkipOwner"_s);
        auto *link = dialog.findChild<QPushButton *>(u"cmdOwnerLink"_s);
        auto *renew = dialog.findChild<QPushButton *>(u"cmdNewOwnerSecret"_s);
        QVERIFY(reloads && robots && owner && link && renew);
        QCOMPARE(reloads->text(), u"再読み込みを数えない（同じブラウザは1日1回）"_s);
        QCOMPARE(robots->text(), u"ロボットを数えない"_s);
        QCOMPARE(owner->text(), u"自分のアクセスを数えない"_s);
        // A fresh dialog returns the default counting options, and the owner link starts disabled.
        QCOMPARE(dialog.options().counting, CountingOptions());
        QVERIFY(!link->isEnabled());

        reloads->setChecked(true);
        owner->setChecked(true);
        const CountingOptions ticked = dialog.options().counting;
        QVERIFY(ticked.skipReloads && !ticked.skipRobots && ticked.skipOwner);
        // Ticking the owner box alone must produce a secret of the accepted form.
        QVERIFY2(SettingsStore::isOwnerSecret(ticked.ownerSecret), qPrintable(ticked.ownerSecret));
        QVERIFY(!link->isEnabled()); // no site address yet
        dialog.findChild<QLineEdit *>(u"txtSiteAddress"_s)->setText(u"https://example.jp/"_s);
        QVERIFY(link->isEnabled());
        // Unticking and ticking again keeps the same secret. Only the renew button makes a new
        // one.
        owner->setChecked(false);
        owner->setChecked(true);
        QCOMPARE(dialog.options().counting.ownerSecret, ticked.ownerSecret); // kept while the dialog is open
        renew->click();
        QVERIFY(dialog.options().counting.ownerSecret != ticked.ownerSecret);
        QVERIFY(SettingsStore::isOwnerSecret(dialog.options().counting.ownerSecret));

        ServerOptions saved;
        // A stored set with a fixed secret must be shown and read back unchanged, so setOptions
        // does not replace a secret it is given.
        saved.counting = { false, true, true, u"00112233445566778899aabbccddeeff"_s };
        dialog.setOptions(saved);
        QCOMPARE(dialog.options().counting, saved.counting);
    }

    // サーバーから読み込む on page ２: the folder of the last installation on
    // this host, read from anywhere; the dialog's figures as the page would
    // see them today. Then the confirmation that guards a larger total.
    void readCountsBackAndGuardTheOverwrite()
    {
        Rig rig;
        QDir(rig.server.home()).mkpath(u"www/other"_s);
        QVERIFY(rig.start());
        rig.connect();
        rig.doubleClick(u"www"_s);
        // Installs once in /www so the host has a recorded installation folder, then moves to
        // /www/other. This shows the read does not depend on the current folder.
        rig.install();
        const QString file = rig.server.home(u"www/vel_cgi/velcnt/cnt.txt"_s);
        QCOMPARE(TestFiles::readBytes(file), QByteArray("\n")); // the seed, sent as text
        rig.doubleClick(u"other"_s);

        const int today = QDate::currentDate().day();
        // Gives a day of the month that is never today and is always between 1 and 28, so it is
        // valid in every month. For example, the 28th gives 1 and the 31st gives 4.
        const int other = today % 28 + 1;
        // Writes the server's counter file on disk directly: the total, the day, then seven daily
        // counts.
        TestFiles::writeBytes(file, "52802," + QByteArray::number(today) + ",525,522,243,42,534,1210,5234\n");
        auto *read = rig.f.get<QPushButton>(u"cmdReadServerCounts"_s);
        QCOMPARE(read->text(), u"サーバーから読み込む"_s);
        // The scripted counts dialog is closed without taking the figures.
        rig.f.dialogs.serverCountsTaken = { false };
        read->click();
        // The button label changes as soon as the read starts, so it is checked before waiting.
        QCOMPARE(read->text(), u"中止"_s); // while it reads
        rig.waitIdle();
        QCOMPARE(read->text(), u"サーバーから読み込む"_s);
        QCOMPARE(rig.f.dialogs.serverCountsShown.size(), 1);
        ServerCountsView view = rig.f.dialogs.serverCountsShown.constLast();
        // The folder read is the one recorded for this host, /www, even though the page is in
        // /www/other.
        QCOMPARE(view.folder, u"/www"_s);
        QCOMPARE(view.total, 52802);
        QCOMPARE(view.days, (std::array<qint64, 7> { 525, 522, 243, 42, 534, 1210, 5234 }));
        QCOMPARE(view.dayNames.constFirst(), u"今日"_s);
        // Closing the dialog without taking anything leaves page ２'s total field as it was.
        QCOMPARE(rig.f.get<QLineEdit>(u"txtCount0"_s)->text(), u"0"_s); // closed: nothing taken
        QCOMPARE(rig.currentDir(), u"/www/other"_s);

        // A file of another day: taken as the server holds it, with the
        // server's day, which page ２ names and the installation keeps.
        TestFiles::writeBytes(file, "52802," + QByteArray::number(other) + ",525,522,243,42,534,1210,5234\n");
        // This time the scripted dialog takes the figures.
        rig.f.dialogs.serverCountsTaken = { true };
        read->click();
        rig.waitIdle();
        view = rig.f.dialogs.serverCountsShown.constLast();
        QCOMPARE(view.dayNames.constFirst(), u"今日"_s);
        QVERIFY2(view.note.startsWith(u"「今日」は、サーバーの日付で%1日のことです"_s.arg(other)),
                 qPrintable(view.note));
        QStringList fields;
        for (int n = 0; n < kCountFieldCount; ++n) {
            fields << rig.f.get<QLineEdit>(u"txtCount%1"_s.arg(n))->text();
        }
        // The fields hold the total and then the seven counts. This is the file's line without the
        // day field.
        QCOMPARE(fields.join(u','), u"52802,525,522,243,42,534,1210,5234"_s);
        // The server's day is kept in the settings and shown on page ２, and 新しいカウンタ is cleared so
        // the installation keeps the server's counts.
        QCOMPARE(rig.f.window->document().settings().countDay, QString::number(other));
        QVERIFY(rig.f.get<QLabel>(u"lblCountDay"_s)->text().contains(u"サーバーの%1日"_s.arg(other)));
        QVERIFY(!rig.f.get<QCheckBox>(u"chkNewCounter"_s)->isChecked());

        // A missing file is told.
        QFile::rename(file, file + u".old"_s);
        read->click();
        rig.waitIdle();
        QVERIFY2(rig.messages().constLast().contains(u"cnt.txtがありません"_s), qPrintable(rig.messages().constLast()));
        QFile::rename(file + u".old"_s, file);

        // Replacing a larger total asks first, both figures shown; Cancel
        // leaves the server's file alone.
        rig.up();
        // A total of 100 with overwrite ticked is smaller than the server's 52802. The install
        // must warn, with both figures grouped, and Cancel must leave the file untouched.
        rig.f.get<QLineEdit>(u"txtCount0"_s)->setText(u"100"_s);
        rig.f.get<QCheckBox>(u"chkNewCounter"_s)->setChecked(true);
        const QByteArray before = TestFiles::readBytes(file);
        rig.f.dialogs.answers = { Dialogs::Answer::Cancel };
        rig.install();
        const ScriptedDialogs::Message asked = rig.f.dialogs.messages.constLast();
        QVERIFY2(asked.text.contains(u"サーバーのカウンタの合計（52,802）は、入力した合計（100）より大きい数です。"_s),
                 qPrintable(asked.text));
        QCOMPARE(asked.defaultAnswer, Dialogs::Answer::Cancel);
        QCOMPARE(TestFiles::readBytes(file), before);
        // A smaller server total asks as before.
        rig.f.get<QLineEdit>(u"txtCount0"_s)->setText(u"99999999"_s);
        rig.f.dialogs.answers = { Dialogs::Answer::Cancel };
        rig.install();
        QCOMPARE(rig.f.dialogs.messages.constLast().text, Installer::confirmationText(true));
    }

    // Not connected: サーバーから読み込む connects with page ３'s fields first.
    void readCountsConnectsFirst()
    {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(!rig.f.window->session().isConnected());
        // Pressing the button while disconnected connects first with page ３'s fields, then looks
        // for the counter.
        rig.f.get<QPushButton>(u"cmdReadServerCounts"_s)->click();
        QVERIFY(rig.f.waitForFtp());
        QVERIFY(rig.f.window->session().isConnected());
        // The empty server has no vel_cgi/velcnt, so no counts dialog opens and the message names
        // the missing folder.
        QVERIFY(rig.f.dialogs.serverCountsShown.isEmpty());
        QVERIFY2(rig.messages().constLast().contains(u"vel_cgi/velcntが見つかりません"_s),
                 qPrintable(rig.messages().constLast()));
    }

    // The dialog: the total, the seven bars drawn with their figures and
    // names (the chart says them to a screen reader too), and the two buttons.
    void serverCountsDialog()
    {
        ServerCountsView view;
        view.folder = u"/www"_s;
        view.total = 52802;
        view.days = { 525, 522, 243, 42, 534, 1210, 5234 };
        view.totalText = u"52,802"_s;
        view.dayTexts = { u"525"_s, u"522"_s, u"243"_s, u"42"_s, u"534"_s, u"1,210"_s, u"5,234"_s };
        view.dayNames = CounterReadback::dayNames();
        view.note = u"「今日」は、サーバーの日付で13日のことです。"_s;
        // The same view is shown twice: once closed with 閉じる and once taken. Only the take button
        // makes taken() true.
        for (const bool take : { false, true }) {
            ServerCountsDialog dialog(view);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(dialog.findChild<QLabel *>(u"lblServerTotal"_s)->text(), u"合計：52,802"_s);
            auto *chart = dialog.findChild<QWidget *>(u"picServerCounts"_s);
            QVERIFY(chart);
            // The chart reads oldest day first. The first line is 五昨日 with 5,234, the seventh
            // figure, and the last is 今日 with 525, the first. days[0] is therefore today, and
            // days[6] is the leftmost bar.
            QVERIFY(chart->accessibleDescription().startsWith(u"五昨日 5,234、四昨日 1,210"_s));
            QVERIFY(chart->accessibleDescription().endsWith(u"今日 525"_s));
            const QImage image = chart->grab().toImage();
            // The tallest bar (six days ago, on the left) is drawn in the bar colour.
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y) {
                // Samples the column at one fourteenth of the width, the middle of the first of
                // seven equal slots. At a width of 700, that is x = 50 within the first 100
                // pixels.
                drawn = image.pixelColor(image.width() / 14, y) == QColor(90, 140, 220);
            }
            QVERIFY(drawn);
            if (take) {
                dialog.findChild<QPushButton *>(u"cmdTakeServerCounts"_s)->click();
            } else {
                dialog.reject(); // 閉じる
            }
            QCOMPARE(dialog.taken(), take);
        }
    }

    // The button reads 中止 while it works, and stops a connection that hangs.
    void readCountsStops()
    {
        Rig rig;
        // The --silent server, as the cancelAStalledRun rows describe it, never greets. The read
        // therefore stalls at the connection.
        QVERIFY(rig.start({ u"--silent"_s }));
        auto *read = rig.f.get<QPushButton>(u"cmdReadServerCounts"_s);
        read->click();
        QCOMPARE(read->text(), u"中止"_s);
        // Waits a little so the connection attempt is really under way before it is stopped.
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        // The same button, now labelled 中止, stops the work.
        read->click();
        QVERIFY(rig.f.waitForFtp());
        // The stop must take effect well within a second and a half.
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(read->text(), u"サーバーから読み込む"_s);
        QVERIFY(!rig.f.window->session().isConnected());
        QVERIFY(rig.f.dialogs.serverCountsShown.isEmpty());
    }

    void secondConnectClosesTheFirstAndLoadingDisconnects()
    {
        Rig rig;
        QDir(rig.server.home()).mkpath(u"www"_s);
        QVERIFY(rig.start());
        rig.connect();
        // A second connect while connected must close the first session before logging in again.
        rig.connect();
        QVERIFY(rig.f.window->session().isConnected());
        const QStringList commands = rig.server.takeCommands();
        // lastIndexOf finds the second USER. The QUIT must come before it.
        const qsizetype secondLogin = commands.lastIndexOf(u"USER user"_s);
        QVERIFY(secondLogin > 0);
        QVERIFY(commands.mid(0, secondLogin).contains(u"QUIT"_s));

        // The scripted file dialog hands over a file path. Pressing the second save/load button
        // with it must end the session.
        rig.f.dialogs.files.push_back(rig.f.dir.filePath(u"none.inia"_s));
        QTest::mouseClick(rig.f.get<QPushButton>(u"cmdSaveLoad1"_s), Qt::LeftButton);
        QVERIFY(!rig.f.window->session().isConnected());
        QStringList seen;
        // QUIT reaches the server asynchronously. The comma expression keeps adding logged
        // commands until QUIT shows up or the wait times out.
        QTRY_VERIFY((seen += rig.server.takeCommands(), seen.contains(u"QUIT"_s)));
        QCOMPARE(rig.currentDir(), u"サーバーに接続していません。"_s);
        // The emptied rows keep their count; a double-click on one does nothing.
        QVERIFY(rig.grid->model()->rowCount() > 0);
        const int messages = int(rig.f.dialogs.messages.size());
        const QPoint at = rig.grid->visualRect(rig.grid->model()->index(0, 2)).center();
        QTest::mouseClick(rig.grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(rig.grid->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(rig.f.dialogs.messages.size(), messages);
    }

    void closingTheWindowSavesAndQuits()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.connect();
        // Clears the connection's commands so the check below sees only what closing sends.
        rig.server.takeCommands();
        rig.f.window->close();
        QStringList seen;
        QTRY_VERIFY((seen += rig.server.takeCommands(), seen.contains(u"QUIT"_s)));
        // Closing writes the settings file.
        QVERIFY(QFile::exists(rig.f.ini()));
    }

    void closeKeptAfterAFailedSaveKeepsTheConnection()
    {
        Rig rig;
        QDir(rig.server.home()).mkpath(u"www"_s);
        QVERIFY(rig.start());
        rig.connect();
        QVERIFY(rig.f.window->session().isConnected());
        rig.server.takeCommands();
        // The test name says this password makes the save fail. Cancel at the question that
        // follows keeps the window open.
        rig.f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(u"secret😀"_s);
        rig.f.dialogs.answers = { Dialogs::Answer::Cancel };
        rig.f.window->close();
        // Only the one question about the failed save is shown, and the window stays visible and
        // connected.
        QCOMPARE(rig.messages().size(), 1);
        QVERIFY(rig.f.window->isVisible());
        QVERIFY(rig.f.window->session().isConnected());
        // The session still answers; the server logs each command before it
        // answers, so the log now holds everything sent so far.
        rig.doubleClick(u"www"_s);
        QCOMPARE(rig.currentDir(), u"/www"_s);
        QCOMPARE(rig.messages().size(), 1);
        QStringList seen = rig.server.takeCommands();
        QVERIFY(!seen.isEmpty());
        QVERIFY(!seen.contains(u"QUIT"_s));

        // The scripted answers are used up, so this close gets the question's other outcome. The
        // window goes, no settings file is written, and the session ends with QUIT.
        rig.f.window->close(); // answered OK: closes without saving
        QCOMPARE(rig.messages().size(), 2);
        QVERIFY(!rig.f.window->isVisible());
        QTRY_VERIFY((seen += rig.server.takeCommands(), seen.contains(u"QUIT"_s)));
        QVERIFY(!QFile::exists(rig.f.ini()));
    }

    void installNeedsAConnectionAndConfirmation()
    {
        Rig rig;
        QVERIFY(rig.start());
        // Removing the working folder shows that a refused install still recreates it.
        QDir(rig.f.workDir()).removeRecursively();
        rig.install();
        QCOMPARE(rig.messages(), QStringList { u"サーバに接続されていません。"_s });
        QCOMPARE(rig.f.dialogs.messages.constLast().title, u"作成できません"_s);
        QCOMPARE(rig.f.dialogs.messages.constLast().icon, Dialogs::Icon::Exclamation);
        // The working folder exists again, even though the install was refused for lack of a
        // connection.
        QVERIFY(QFileInfo(rig.f.workDir()).isDir());

        rig.connect();
        rig.server.takeCommands();
        // Cancel at the confirmation must stop everything before any command or local file is
        // made.
        rig.f.dialogs.answers.push_back(Dialogs::Answer::Cancel);
        rig.install();
        const auto &confirm = rig.f.dialogs.messages.constLast();
        QCOMPARE(confirm.text,
                 u"現在表示しているディレクトリに、Veltarunoカウンタのサーバー用データを作成します。\r\n"
                 "カウンタを設置するHTMLファイルと同じディレクトリになっていない場合は、\r\n"
                 "【キャンセル】を押して移動してください。\r\n"
                 "\r\n"
                 "現在のディレクトリに【vel_cgi】フォルダを作成し、必要データ（約７KB）を作成します。\r\n"
                 "既に存在する場合は上書きします。(アクセス数表示は変わりません)\r\n"
                 "\r\n"
                 "処理を続けてもよろしいですか？"_s);
        // Seven CRLF pairs, so the text keeps its Windows line ends.
        QCOMPARE(confirm.text.count(u"\r\n"_s), 7);
        QCOMPARE(confirm.title, u"確認メッセージ"_s);
        QCOMPARE(confirm.buttons, Dialogs::Buttons::OkCancel);
        QCOMPARE(confirm.icon, Dialogs::Icon::None);
        // Nothing reaches the server after Cancel, and no working copy is written.
        QCOMPARE(rig.server.takeCommands(), QStringList());
        QCOMPARE(workingFiles(rig.f.workDir()), QStringList());
    }

    void fullInstall_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<ServerPhp>("php");
        QTest::newRow("type 1 with notification, PHP 7 by default")
            << CounterType::Type1 << u"owner@example.jp"_s << ServerPhp::Php7;
        // optCounterType1 is the second counter type. PHP 5 is set through the scripted 詳細設定.
        QTest::newRow("type 2 without, PHP 5 chosen in 詳細設定") << CounterType::Type2 << QString() << ServerPhp::Php5;
    }
    void fullInstall()
    {
        QFETCH(CounterType, type);
        QFETCH(QString, mail);
        QFETCH(ServerPhp, php);
        Rig rig;
        QDir(rig.server.home()).mkpath(u"site"_s);
        QVERIFY(rig.start());
        if (php != ServerPhp::Php7) {
            // A first start counts days in this computer's zone.
            const QString zone = TimeZones::computerZone();
            // The scripted dialog returns PHP 5 with plain FTP and the computer's zone. It must
            // have been opened with the defaults plus the plain FTP the Rig chose.
            rig.f.dialogs.serverOptions.push_back(
                ServerOptions { .php = php, .security = FtpSecurity::PlainFtp, .timeZone = zone });
            rig.click(u"cmdServerOptions"_s);
            const ServerOptions shown { .security = FtpSecurity::PlainFtp, .timeZone = zone };
            QCOMPARE(rig.f.dialogs.serverOptionsShown, QList<ServerOptions> { shown });
        }
        if (type == CounterType::Type2) {
            // Switching the counter type starts a preview, which is waited for before the install.
            QTest::mouseClick(rig.f.get<QRadioButton>(u"optCounterType1"_s), Qt::LeftButton);
            QVERIFY(rig.f.waitForPreview());
        }
        rig.f.get<QLineEdit>(u"txtMailAddress"_s)->setText(mail);
        // The spaces around the colour code are trimmed, so the page is expected with #123456 in
        // slot 3.
        rig.f.get<QLineEdit>(u"txtColorCode3"_s)->setText(u" #123456 "_s);
        rig.connect();
        rig.doubleClick(u"site"_s);
        rig.server.takeCommands();
        QElapsedTimer timer;
        timer.start();
        rig.install();
        qInfo("full installation against the local server: %lld ms", timer.elapsed());

        QCOMPARE(rig.messages().constLast(), kComplete);
        QCOMPARE(rig.f.dialogs.messages.constLast().title, u"設置完了"_s);
        QCOMPARE(rig.f.dialogs.messages.constLast().icon, Dialogs::Icon::Information);
        // The writes come in a fixed order: both folders, the counter seed and its permission
        // change, then the page and the two images. The counter file comes before the page.
        QCOMPARE(keyCommands(rig.server.takeCommands()),
                 (QStringList { u"MKD vel_cgi"_s, u"MKD velcnt"_s, u"STOR cnt.txt"_s, u"site chmod 666 cnt.txt"_s,
                                u"STOR velcnt.php"_s, u"STOR cnt1x1.jpg"_s, u"STOR imglogo.jpg"_s }));

        ColorSet colors = CounterSettings::defaultColorCodes();
        colors.at(3) = u"#123456"_s;
        QByteArray expected = Cp932::encode(
            buildCounterPage(type, PageMode::Server, colors, mail, php, {}, TimeZones::computerZone()) + u"\r\n"_s);
        expected.replace("\r\n", "\n"); // stored with the server's line ends
        QCOMPARE(rig.server.readFile(u"site/vel_cgi/velcnt/velcnt.php"_s), expected);
        QCOMPARE(rig.server.readFile(u"site/vel_cgi/velcnt/cnt.txt"_s), QByteArray("\n"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(rig.server.home(u"site/vel_cgi/velcnt/cnt.txt"_s)).constData(), &st), 0);
        // Only the permission bits are compared: read and write for all.
        QCOMPARE(st.st_mode & 0777, 0666u);
        QCOMPARE(QImage(rig.server.home(u"site/vel_cgi/velcnt/cnt1x1.jpg"_s)).size(), QSize(1, 1));
        QCOMPARE(QImage(rig.server.home(u"site/vel_cgi/velcnt/imglogo.jpg"_s)).size(), QSize(70, 15));

        QCOMPARE(rig.currentDir(), u"/site"_s);
        // After the installation the listing is refreshed and shows only the new folder.
        QCOMPARE(gridNames(rig.grid), QStringList { u"D:vel_cgi"_s });
        // Only the folder remains: the run removed its copies, the preview's images included.
        QCOMPARE(QDir(rig.f.workDir()).entryList(QDir::Files), QStringList());
    }

    // The counter file on the server and the overwrite box.
    void counterFileRules_data()
    {
        // "file" is cnt.txt with the given mode, "folder" is a folder of that name, "FILE" is
        // CNT.TXT, and empty means no counter.
        QTest::addColumn<QString>("present"); // "file", "folder", "FILE" or empty
        QTest::addColumn<int>("mode"); // of a present file
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("chmod");
        // clang-format off
        QTest::newRow("present and writable, box clear: left alone") << u"file"_s << 0666 << false << false << false;
        QTest::newRow("present but not writable, box clear: only made writable") << u"file"_s << 0644 << false << false << true;
        QTest::newRow("present, box ticked: backed up and replaced") << u"file"_s << 0666 << true << true << true;
        QTest::newRow("missing, box clear: an empty line") << QString() << 0 << false << true << true;
        // A folder named cnt.txt counts as present. Nothing is uploaded and its mode is not
        // changed.
        QTest::newRow("a folder named cnt.txt counts as present") << u"folder"_s << 0 << false << false << false;
        // The server tells names apart by case, so CNT.TXT is not the counter and a new cnt.txt is
        // uploaded.
        QTest::newRow("CNT.TXT is another name") << u"FILE"_s << 0 << false << true << true;
        // clang-format on
    }
    void counterFileRules()
    {
        QFETCH(QString, present);
        QFETCH(int, mode);
        QFETCH(bool, overwrite);
        QFETCH(bool, uploaded);
        QFETCH(bool, chmod);
        Rig rig;
        // The extra folder and the other html file are checked at the end to show the installation
        // removes nothing it did not make.
        QDir(rig.server.home()).mkpath(u"vel_cgi/velcnt/keep"_s);
        rig.server.writeFile(u"vel_cgi/other.html"_s, "mine");
        // Counts an existing counter file holds. They must survive unless overwrite is ticked.
        const QByteArray old = "5,5,5,0,0,0,0,0,0\n";
        if (present == u"file"_s) {
            rig.server.writeFile(u"vel_cgi/velcnt/cnt.txt"_s, old);
            QVERIFY(::chmod(QFile::encodeName(rig.server.home(u"vel_cgi/velcnt/cnt.txt"_s)).constData(), mode) == 0);
        } else if (present == u"folder"_s) {
            QDir(rig.server.home()).mkpath(u"vel_cgi/velcnt/cnt.txt"_s);
        } else if (present == u"FILE"_s) {
            rig.server.writeFile(u"vel_cgi/velcnt/CNT.TXT"_s, "old");
        }
        QVERIFY(rig.start());
        rig.f.get<QCheckBox>(u"chkNewCounter"_s)->setChecked(overwrite);
        // The total and first daily count entered on page ２. They only reach the server when
        // overwrite is ticked.
        rig.f.get<QLineEdit>(u"txtCount0"_s)->setText(u"52802"_s);
        rig.f.get<QLineEdit>(u"txtCount1"_s)->setText(u"525"_s);
        rig.connect();
        rig.server.takeCommands();
        rig.install();
        // Backups are written in a backup folder next to the settings file.
        const QString backupDir = QFileInfo(rig.f.ini()).absolutePath() + u"/backup"_s;
        const QStringList backups = QDir(backupDir).entryList(QDir::Files);
        if (present == u"file"_s && overwrite) {
            // The server's counts are kept before they are replaced, and the user is told where.
            QCOMPARE(backups.size(), 1);
            QCOMPARE(TestFiles::readBytes(backupDir + u'/' + backups.constFirst()), old);
            // On a replacement, the completion text is followed by a blank line and a note naming
            // the backup file.
            QVERIFY(rig.messages().constLast().startsWith(kComplete + u"\r\n\r\n"_s));
            QVERIFY(rig.messages().constLast().contains(backups.constFirst()));
        } else {
            QCOMPARE(backups, QStringList());
            QCOMPARE(rig.messages().constLast(), kComplete);
        }
        const QStringList commands = keyCommands(rig.server.takeCommands());
        QVERIFY(!commands.contains(u"MKD vel_cgi"_s)); // listed already: not created again
        // A counter file the server has is replaced by rename, once the new
        // one has fully arrived.
        const QStringList replacing { u"STOR .ht_cnt_txt.tmp"_s, u"RNFR .ht_cnt_txt.tmp"_s, u"RNTO cnt.txt"_s };
        const bool replaced = present == u"file"_s && overwrite;
        QCOMPARE(commands.contains(u"STOR cnt.txt"_s), uploaded && !replaced);
        // When the temporary upload is absent, indexOf gives -1 and mid(-1, 3) yields at most two
        // commands. The comparison is then false, as the rows without a replacement expect.
        QCOMPARE(commands.mid(commands.indexOf(replacing.constFirst()), 3) == replacing, replaced);
        QCOMPARE(commands.contains(u"site chmod 666 cnt.txt"_s), chmod);
        QVERIFY(commands.contains(u"STOR velcnt.php"_s));
        QCOMPARE(rig.server.readFile(u"vel_cgi/other.html"_s), QByteArray("mine"));
        QVERIFY(QFileInfo(rig.server.home(u"vel_cgi/velcnt/keep"_s)).isDir());
        const QByteArray counter = rig.server.readFile(u"vel_cgi/velcnt/cnt.txt"_s);
        if (present == u"file"_s && !overwrite) {
            QCOMPARE(counter, old);
        } else if (overwrite) {
            // An overwritten counter holds the entered total, today's day, 525, and zeros for the
            // rest.
            QCOMPARE(counter, u"52802,%1,525,0,0,0,0,0,0\n"_s.arg(QDate::currentDate().day()).toLatin1());
        } else if (uploaded) {
            QCOMPARE(counter, QByteArray("\n"));
        }
    }

    void aFileNamedVelCgiStopsTheRun()
    {
        Rig rig;
        // A plain file takes the name the installation needs for its folder.
        rig.server.writeFile(u"vel_cgi"_s, "not a folder");
        QVERIFY(rig.start());
        rig.connect();
        rig.server.takeCommands();
        rig.install();
        // Only the MKD is tried. Nothing is uploaded after it fails.
        QCOMPARE(keyCommands(rig.server.takeCommands()), QStringList { u"MKD vel_cgi"_s });
        QVERIFY(
            rig.messages().constLast().startsWith(u"フォルダ「vel_cgi」を作成できないか、移動できませんでした。"_s));
        QVERIFY(!rig.messages().contains(kComplete));
        // The run ends back at the root with no working copy left behind.
        QCOMPARE(rig.currentDir(), u"/"_s);
        QCOMPARE(workingFiles(rig.f.workDir()), QStringList());
    }

    void staleListingStillInstalls()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.connect();
        // The folder is created after the listing, so the page thinks it is missing. Its MKD
        // fails, yet the installation must still finish.
        QDir(rig.server.home()).mkpath(u"vel_cgi"_s); // after the listing
        rig.install();
        QCOMPARE(rig.messages().constLast(), kComplete);
        QVERIFY(QFile::exists(rig.server.home(u"vel_cgi/velcnt/velcnt.php"_s)));
    }

    void refusedAddressIsReportedAfterTheCounterFile()
    {
        Rig rig;
        QVERIFY(rig.start());
        // An address with no @. The warning about it must not stop the installation.
        rig.f.get<QLineEdit>(u"txtMailAddress"_s)->setText(u"nobody-at-example"_s);
        rig.connect();
        rig.server.takeCommands();
        QStringList seenAtWarning;
        // Records the writes the server has seen at the moment the address warning is shown.
        rig.f.dialogs.onMessage = [&](const ScriptedDialogs::Message &m) {
            if (m.title == u"メールアドレス不可"_s) {
                seenAtWarning = keyCommands(rig.server.takeCommands());
            }
        };
        rig.install();
        // The run does not wait for the box: the page may be going up already.
        QVERIFY(seenAtWarning.contains(u"STOR cnt.txt"_s));
        QCOMPARE(rig.messages().constLast(), kComplete);
        QCOMPARE(rig.f.dialogs.messages.at(rig.messages().size() - 2).title, u"メールアドレス不可"_s);
        // The page is built without mail notification, and the address field keeps what the user
        // typed.
        QVERIFY(!rig.server.readFile(u"vel_cgi/velcnt/velcnt.php"_s).contains("mb_send_mail"));
        QCOMPARE(rig.f.get<QLineEdit>(u"txtMailAddress"_s)->text(), u"nobody-at-example"_s);
    }

    // Faults in the middle of an installation: none may lose a count or
    // claim completion, each is told, and each ends in the starting folder
    // with no local working file left.
    void faults_data()
    {
        QTest::addColumn<QStringList>("options");
        // True rows start with a counter of known counts in velcnt. The box stays clear, so those
        // counts must survive every fault.
        QTest::addColumn<bool>("counterPresent"); // "123456,05,..." in velcnt, box clear
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("opening"); // how the message starts
        const QString stopped = u"設置できません"_s;
        const QString refused = u"--refuse"_s;
        const QString drop = u"--drop-on"_s;
        const QString twice = u"--drop-times=2"_s;
        // clang-format off
        QTest::newRow("refused LIST in velcnt: SIZE finds the counter") << QStringList { refused, u"/vel_cgi/velcnt:LIST=425 No data connection."_s } << true << u"設置完了"_s << kComplete;
        QTest::newRow("refused LIST and SIZE in velcnt") << QStringList { refused, u"/vel_cgi/velcnt:LIST=425 No data connection."_s, refused, u"/vel_cgi/velcnt:SIZE=550 No."_s } << true << stopped << u"フォルダ「velcnt」の一覧を読めず"_s;
        QTest::newRow("refused MKD vel_cgi") << QStringList { refused, u"MKD vel_cgi=550 Quota exceeded."_s } << false << stopped << u"フォルダ「vel_cgi」を作成できないか"_s;
        QTest::newRow("refused MKD velcnt") << QStringList { refused, u"MKD velcnt=550 Quota exceeded."_s } << false << stopped << u"フォルダ「velcnt」を作成できないか"_s;
        QTest::newRow("refused CWD into velcnt") << QStringList { refused, u"CWD /vel_cgi/velcnt=550 No."_s } << true << stopped << u"フォルダ「velcnt」を作成できないか"_s;
        QTest::newRow("refused STOR cnt.txt") << QStringList { refused, u"STOR cnt.txt=553 Not allowed."_s } << false << stopped << u"「cnt.txt」をサーバーに保存できませんでした。"_s;
        QTest::newRow("refused STOR velcnt.php") << QStringList { refused, u"STOR velcnt.php=553 Not allowed."_s } << true << stopped << u"「velcnt.php」をサーバーに保存できませんでした。"_s;
        QTest::newRow("refused STOR imglogo.jpg") << QStringList { refused, u"STOR imglogo.jpg=552 Disk full."_s } << true << stopped << u"「imglogo.jpg」をサーバーに保存できませんでした。"_s;
        // A refused permission change is only a warning. The run still completes, with a message
        // that goes on to a note.
        QTest::newRow("refused SITE CHMOD") << QStringList { refused, u"SITE CHMOD=550 Not allowed."_s } << false << u"設置完了"_s << u"必要ファイルのアップロードが完了しました。\r\nただし"_s;
        QTest::newRow("read-only velcnt") << QStringList { u"--readonly"_s, u"vel_cgi/velcnt"_s } << false << stopped << u"「cnt.txt」をサーバーに保存できませんでした。"_s;
        // The server drops the connection twice at that command. These rows show a retry does not
        // hide a second failure.
        QTest::newRow("dropped twice at MKD vel_cgi") << QStringList { drop, u"MKD vel_cgi"_s, twice } << false << stopped << u"フォルダ「vel_cgi」を作成できないか"_s;
        QTest::newRow("dropped twice at CWD vel_cgi") << QStringList { drop, u"CWD /vel_cgi"_s, twice } << true << stopped << u"フォルダ「vel_cgi」を作成できないか"_s;
        QTest::newRow("dropped twice at LIST in velcnt") << QStringList { drop, u"/vel_cgi/velcnt:LIST"_s, twice } << true << u"設置完了"_s << kComplete;
        QTest::newRow("dropped twice at STOR cnt.txt") << QStringList { drop, u"STOR cnt.txt"_s, twice } << false << stopped << u"「cnt.txt」をサーバーに保存できませんでした。"_s;
        QTest::newRow("dropped twice at SITE CHMOD") << QStringList { drop, u"SITE CHMOD 666 cnt.txt"_s, twice } << false << u"設置完了"_s << u"必要ファイルのアップロードが完了しました。\r\nただし"_s;
        QTest::newRow("dropped twice at STOR velcnt.php") << QStringList { drop, u"STOR velcnt.php"_s, twice } << true << stopped << u"「velcnt.php」をサーバーに保存できませんでした。"_s;
        QTest::newRow("dropped twice at STOR cnt1x1.jpg") << QStringList { drop, u"STOR cnt1x1.jpg"_s, twice } << true << stopped << u"「cnt1x1.jpg」をサーバーに保存できませんでした。"_s;
        QTest::newRow("dropped twice at STOR imglogo.jpg") << QStringList { drop, u"STOR imglogo.jpg"_s, twice } << false << stopped << u"「imglogo.jpg」をサーバーに保存できませんでした。"_s;
        // The server stops answering during the image upload, and the run must end by itself
        // within the bound.
        QTest::newRow("stalled transfer") << QStringList { u"--stall-on"_s, u"STOR imglogo.jpg"_s } << true << stopped << u"「imglogo.jpg」をサーバーに保存できませんでした。"_s;
        // clang-format on
    }
    void faults()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, counterPresent);
        QFETCH(QString, title);
        QFETCH(QString, opening);
        Rig rig;
        // The day field is written as 05. The counts are compared byte for byte afterwards, so
        // nothing may rewrite them.
        const QByteArray counts = "123456,05,99,98,97,96,95,94,93\n";
        // The read-only row needs velcnt to exist so the server can refuse writes in it.
        if (counterPresent || options.contains(u"--readonly"_s)) {
            QDir(rig.server.home()).mkpath(u"vel_cgi/velcnt"_s);
        }
        if (counterPresent) {
            rig.server.writeFile(u"vel_cgi/velcnt/cnt.txt"_s, counts);
            QVERIFY(::chmod(QFile::encodeName(rig.server.home(u"vel_cgi/velcnt/cnt.txt"_s)).constData(), 0666) == 0);
        }
        QVERIFY(rig.start(options));
        rig.connect();
        QVERIFY(rig.f.window->session().isConnected());
        QElapsedTimer timer;
        timer.start();
        rig.install();
        // Even a stalled transfer must give up within a minute.
        QVERIFY(timer.elapsed() < 60000);
        const auto &last = rig.f.dialogs.messages.constLast();
        QVERIFY2(last.text.startsWith(opening), qPrintable(last.text));
        QCOMPARE(last.title, title);
        // Any title other than completion must come with the warning icon and never with the
        // completion text.
        if (title != u"設置完了"_s) {
            QVERIFY(!rig.messages().contains(kComplete));
            QCOMPARE(last.icon, Dialogs::Icon::Exclamation);
        }
        if (counterPresent) {
            QCOMPARE(rig.server.readFile(u"vel_cgi/velcnt/cnt.txt"_s), counts);
            if (title == u"設置できません"_s) {
                // When the run stopped with a counter present, the message ends by saying the
                // server's counts are unchanged.
                QVERIFY(last.text.endsWith(u"サーバーのカウンタの数値は変更していません。"_s));
            }
        }
        // Every fault leaves the page in the folder where the run began.
        QCOMPARE(rig.currentDir(), u"/"_s);
        QCOMPARE(QDir(rig.f.workDir())
                     .entryList({ u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }, QDir::Files),
                 QStringList());
        // A vel_cgi inside vel_cgi would mean a retry started again from the wrong folder.
        QVERIFY(!QFileInfo::exists(rig.server.home(u"vel_cgi/vel_cgi"_s)));
    }

    // Pressing install again after a stop builds nothing in the wrong place;
    // after a refused permission change it asks again rather than claim success.
    void secondPressAfterAFault_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("title");
        // What the second press creates, sends and changes.
        QTest::addColumn<QStringList>("secondPress");
        // The second press must enter vel_cgi and then stop again, without creating or sending
        // anything.
        QTest::newRow("velcnt cannot be entered: enters vel_cgi, creates nothing")
            << u"CWD /vel_cgi/velcnt=550 No."_s << u"設置できません"_s << QStringList();
        // A refused permission change is a warning: the counter may count as
        // it is, and the check says whether it does.
        QTest::newRow("chmod refused: asked again, the kept counter not sent")
            << u"SITE CHMOD=550 Not allowed."_s
            << u"設置完了"_s
            // the files of the first press are replaced by rename
            << QStringList { u"site chmod 666 cnt.txt"_s, u"STOR .ht_velcnt_php.tmp"_s,  u"RNFR .ht_velcnt_php.tmp"_s,
                             u"RNTO velcnt.php"_s,        u"STOR .ht_cnt1x1_jpg.tmp"_s,  u"RNFR .ht_cnt1x1_jpg.tmp"_s,
                             u"RNTO cnt1x1.jpg"_s,        u"STOR .ht_imglogo_jpg.tmp"_s, u"RNFR .ht_imglogo_jpg.tmp"_s,
                             u"RNTO imglogo.jpg"_s };
    }
    void secondPressAfterAFault()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, title);
        QFETCH(QStringList, secondPress);
        Rig rig;
        QVERIFY(rig.start({ u"--refuse"_s, refusal }));
        rig.connect();
        // Commands are cleared before each press, so the last take holds only the second press's
        // writes.
        for (int press = 0; press < 2; ++press) {
            rig.server.takeCommands();
            rig.install();
            QCOMPARE(rig.f.dialogs.messages.constLast().title, title);
            QCOMPARE(rig.currentDir(), u"/"_s);
        }
        const QStringList sent = keyCommands(rig.server.takeCommands());
        // The check prints the commands actually sent, so a wrong sequence is readable.
        QVERIFY2(sent == secondPress, qPrintable(sent.join(u"|"_s)));
        QVERIFY(!QFileInfo::exists(rig.server.home(u"vel_cgi/vel_cgi"_s)));
    }

    void repliesAreShownAsTheServerWroteThem()
    {
        Rig rig;
        // A reply in Japanese must reach the message exactly as the server wrote it, after
        // サーバーの応答：.
        QVERIFY(rig.start({ u"--refuse"_s, u"STOR velcnt.php=553 容量が足りません。"_s }));
        rig.connect();
        rig.install();
        QVERIFY2(rig.messages().constLast().contains(u"サーバーの応答：553 容量が足りません。"_s),
                 qPrintable(rig.messages().constLast()));
    }

    void aRefusedListingIsToldNotShownAsEmpty()
    {
        Rig rig;
        rig.server.writeFile(u"index.html"_s, "x");
        // Only the root's listing is refused. The connection itself succeeds.
        QVERIFY(rig.start({ u"--refuse"_s, u"/:LIST=425 No data connection."_s }));
        rig.connect();
        QVERIFY(rig.f.window->session().isConnected());
        // The root holds index.html, yet the grid is empty and the refusal is reported.
        QCOMPARE(rig.grid->model()->rowCount(), 0);
        const auto &last = rig.f.dialogs.messages.constLast();
        QVERIFY2(last.text.startsWith(u"フォルダの一覧を読めませんでした。"_s), qPrintable(last.text));
        QVERIFY(last.text.contains(u"425 No data connection."_s));
        QCOMPARE(last.icon, Dialogs::Icon::Exclamation);
    }

    // A server that stops answering: the window keeps handling its events,
    // the buttons that would start more work are off, and 中止 ends the work
    // within a second, as cleanly as a failed run and without a claim of success.
    void cancelAStalledRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("install"); // else the log-in is stopped
        QTest::addColumn<QString>("opening");
        QTest::addColumn<bool>("keyboard"); // started with Space, 中止 focused, stopped with Escape
        // A stopped installation lists the files already sent and the ones that were not.
        const QString installStopped = u"設置を中止しました。設置は完了していません。\r\n送信したファイル：cnt.txt\r\n"
                                       "送信していないファイル：velcnt.php、cnt1x1.jpg、imglogo.jpg"_s;
        // The log-in rows use a server that never greets. The installation rows stall at the page
        // upload.
        QTest::newRow("log-in to a server that never greets")
            << QStringList { u"--silent"_s } << false << u"接続を中止しました。"_s << false;
        QTest::newRow("log-in stopped with Escape")
            << QStringList { u"--silent"_s } << false << u"接続を中止しました。"_s << true;
        QTest::newRow("installation stalled at the page upload")
            << QStringList { u"--stall-on"_s, u"STOR velcnt.php"_s } << true << installStopped << false;
        QTest::newRow("installation stopped with Escape")
            << QStringList { u"--stall-on"_s, u"STOR velcnt.php"_s } << true << installStopped << true;
    }
    void cancelAStalledRun()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, install);
        QFETCH(QString, opening);
        QFETCH(bool, keyboard);
        Rig rig;
        QVERIFY(rig.start(options));
        if (install) {
            rig.connect();
            QVERIFY(rig.f.window->session().isConnected());
            rig.server.takeCommands();
        }
        // Counts 20 ms ticks while the work hangs. About 25 fit in 500 ms, and at least 10 must
        // arrive to show the window's event loop keeps running.
        int ticks = 0;
        QTimer heartbeat;
        heartbeat.setInterval(20);
        QObject::connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
        heartbeat.start();
        auto *start = rig.f.get<QPushButton>(install ? u"cmdMakeServerData"_s : u"cmdConnect"_s);
        if (keyboard) {
            start->setFocus(Qt::TabFocusReason);
            QTest::keyClick(start, Qt::Key_Space);
            // Once work starts from the keyboard, the focus moves to 中止 so that Escape can reach
            // it.
            QTRY_COMPARE(QApplication::focusWidget(), rig.f.get<QPushButton>(u"cmdCancel"_s));
        } else {
            rig.click(start->objectName(), false);
        }
        if (install) {
            QStringList seen;
            // Waits until the stalled upload has begun, so the stop interrupts a transfer in
            // progress.
            QTRY_VERIFY((seen += rig.server.takeCommands(), seen.contains(u"STOR velcnt.php"_s)));
        }
        ticks = 0;
        QTest::qWait(500);
        // The worker must still be busy, and every button that would start more work must be
        // disabled.
        QVERIFY(rig.session->isBusy());
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks))); // the window answered meanwhile
        for (const QString &name : { u"cmdConnect"_s, u"cmdUpDir"_s, u"cmdMakeServerData"_s, u"cmdCheckPage"_s,
                                     u"cmdSaveLoad0"_s, u"cmdSaveLoad1"_s }) {
            QVERIFY2(!rig.f.get<QPushButton>(name)->isEnabled(), qPrintable(name));
        }
        QVERIFY(rig.f.get<QPushButton>(u"cmdCancel"_s)->isVisible());

        QElapsedTimer stopping;
        stopping.start();
        if (keyboard) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            rig.click(u"cmdCancel"_s, false);
        }
        QVERIFY(rig.f.waitForFtp(10000));
        // The stop must take effect in under a second, measured from the key or click.
        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));

        const auto &last = rig.f.dialogs.messages.constLast();
        QVERIFY2(last.text.startsWith(opening), qPrintable(last.text));
        QCOMPARE(last.title, u"中止しました"_s);
        QVERIFY(!rig.messages().contains(kComplete));
        // A stop is reported as the user's choice. Neither completion nor the generic ん？何か変？？
        // message may appear.
        QVERIFY(!rig.messages().contains(u"ん？何か変？？"_s));
        for (const QString &name : { u"cmdConnect"_s, u"cmdMakeServerData"_s, u"cmdSaveLoad0"_s }) {
            QVERIFY2(rig.f.get<QPushButton>(name)->isEnabled(), qPrintable(name));
        }
        QVERIFY(!rig.f.get<QPushButton>(u"cmdCancel"_s)->isVisible());
        if (keyboard) {
            // After a keyboard stop the focus returns to the button that started the work.
            QCOMPARE(QApplication::focusWidget(), start); // back where the work began
        }
        if (install) {
            // A stopped installation keeps the session and returns to the root with no working
            // copy left. A stopped log-in leaves the page disconnected.
            QVERIFY(rig.f.window->session().isConnected());
            QCOMPARE(rig.currentDir(), u"/"_s);
            QCOMPARE(QDir(rig.f.workDir())
                         .entryList({ u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }, QDir::Files),
                     QStringList());
        } else {
            QVERIFY(!rig.f.window->session().isConnected());
            QCOMPARE(rig.currentDir(), u"サーバーに接続していません。"_s);
        }
    }

    void closingDuringAnInstallSavesTheSettings()
    {
        Rig rig;
        QVERIFY(rig.start({ u"--stall-on"_s, u"STOR velcnt.php"_s }));
        rig.connect();
        rig.server.takeCommands();
        rig.click(u"cmdMakeServerData"_s, false);
        QStringList seen;
        QTRY_VERIFY((seen += rig.server.takeCommands(), seen.contains(u"STOR velcnt.php"_s)));
        // Changes the user field while the upload hangs. The saved settings must contain it.
        rig.f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(u"closer"_s);
        QElapsedTimer closing;
        closing.start();
        rig.f.window->close();
        qInfo("closed during an installation in %lld ms", closing.elapsed());
        QVERIFY(!rig.f.window->isVisible());
        // Closing ends the stalled work, so nothing is busy once the window has gone.
        QVERIFY(!rig.session->isBusy());
        QVERIFY(TestFiles::readBytes(rig.f.ini()).contains("closer"));
        QVERIFY(!rig.messages().contains(kComplete));
        QCOMPARE(QDir(rig.f.workDir())
                     .entryList({ u"cnt.txt"_s, u"velcnt.php"_s, u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }, QDir::Files),
                 QStringList());
    }

    // The window closed while 接続 waits on a host name lookup that takes
    // longer than closing waits: the settings are saved, the window goes
    // within the bounds, and the late end of the lookup touches nothing that
    // has gone with it.
    void closingWhileALookupHangs()
    {
        // The resolver stalls for 8 seconds, longer than closing is allowed to take below.
        StallingResolver::seconds = 8;
        QString ini;
        {
            // A window of its own with long timeouts, so only the lookup's stall is in play. The
            // inner scope destroys the fixture before the wait for the lookup.
            WindowFixture f { std::make_unique<CurlFtpConnector>(FtpTimeouts { 60, 60, 60, 120 }) };
            QVERIFY(f.startAndShow());
            ini = f.ini();
            f.window->showPage(MainWindow::Page::Server);
            f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(QString::fromLatin1(StallingResolver::kHost));
            f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(u"closer"_s);
            QTest::mouseClick(f.get<QPushButton>(u"cmdConnect"_s), Qt::LeftButton);
            // Waits until the lookup is really waiting inside the resolver before closing.
            QTRY_COMPARE(StallingResolver::waiting.load(), 1);
            QElapsedTimer timer;
            timer.start();
            f.window->close();
            // Deletes the window straight after closing. The late end of the lookup must not touch
            // it.
            f.window.reset();
            qInfo("closed and deleted in %lld ms", timer.elapsed());
            // Closing and deleting must finish well before the 8 second stall ends.
            QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(TestFiles::readBytes(ini).contains("txtConnectInfo1=closer"));
        }
        // Waits up to 15 seconds for the stalled lookup to finish.
        QTRY_COMPARE_WITH_TIMEOUT(StallingResolver::waiting.load(), 0, 15000);
        // The extra half second lets any late signal run while the test is still alive, so a stray
        // access would show up here.
        QTest::qWait(500);
    }

    void droppedOnceIsRetried()
    {
        Rig rig;
        // The connection is dropped once at the page upload. A single retry must finish the run.
        QVERIFY(rig.start({ u"--drop-on"_s, u"STOR velcnt.php"_s, u"--drop-times"_s, u"1"_s }));
        rig.connect();
        rig.install();
        QCOMPARE(rig.messages().constLast(), kComplete);
        // The page on the server is complete, with its html, after the retry.
        QVERIFY(rig.server.readFile(u"vel_cgi/velcnt/velcnt.php"_s).contains("<html>"));
        QCOMPARE(rig.currentDir(), u"/"_s);
    }
};

VEL_WINDOW_TEST_MAIN(ServerPageTest)
#include "ServerPageTest.moc"
