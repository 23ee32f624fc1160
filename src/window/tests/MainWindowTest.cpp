/*
 * Tests the main window as a whole: how the program's paths are resolved, page switching, saving
 * and loading the settings file, saving on close, and, on a real X display, how the running
 * program answers close requests from the window system and a second launch. The in-process tests
 * use WindowFixture. Its scripted dialogs take queued file names, answers and colours and record
 * the messages and beeps. The X11 tests run a copy of the built executable as a separate process,
 * find its windows by process id and title through X11Windows, and send close requests as another
 * client would. Scope guards stop any process still running when a test ends.
 */
#include "MainWindow.h"

#include "AppPaths.h"
#include "FtpSession.h"
#include "QtDialogs.h"
#include "RemoteListModel.h"
#include "ScriptedDialogs.h"
#include "TestFiles.h"
#include "TimeZones.h"
#include "WindowFixture.h"
#include "X11Windows.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;
using TestFiles::readBytes;
using TestFiles::writeBytes;

namespace {

// Waits, within a bound, for the window to find to turn up.
template<typename Find> xcb_window_t waitForWindow(Find find, int timeoutMs)
{
    // Calls find once straight away, then every 20 ms while it returns 0 and time remains. It
    // returns 0 on timeout. qWait keeps this thread's events flowing between tries.
    QElapsedTimer timer;
    timer.start();
    xcb_window_t window = find();
    while (!window && timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
        window = find();
    }
    return window;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

    using Fixture = WindowFixture;

private Q_SLOTS:
    void appPaths()
    {
        // For a given folder, the settings file and the work directory are built inside it; the
        // root folder gives /data.ini and the app folder /.
        QCOMPARE(AppPaths::forFolder(u"/"_s).iniPath, u"/data.ini"_s);
        QCOMPARE(AppPaths::forFolder(u"/"_s).appDir, u"/"_s);
        QCOMPARE(AppPaths::forFolder(u"/opt/vc"_s).workDir, u"/opt/vc/data/"_s);
        QTemporaryDir config;
        // When the executable's folder does not exist, the configuration folder passed in is used
        // instead, with a trailing slash, and it is created.
        const AppPaths fallback = AppPaths::forExecutable(u"/nonexistent/bin"_s, config.filePath(u"velcounter"_s));
        QCOMPARE(fallback.appDir, config.filePath(u"velcounter/"_s));
        QVERIFY(QFileInfo(fallback.appDir).isDir());
        // /usr/bin also resolves to the configuration folder, while an existing temporary folder
        // is kept as the app folder itself.
        QCOMPARE(AppPaths::forExecutable(u"/usr/bin"_s, config.filePath(u"velcounter"_s)).appDir,
                 config.filePath(u"velcounter/"_s));
        QCOMPARE(AppPaths::forExecutable(config.path(), config.filePath(u"other"_s)).appDir, config.path() + u'/');
    }

    void firstStartShowsDefaultsAndCloseWritesTheDefaultFile()
    {
        Fixture f;
        f.window->startUp();
        f.window->show();
        // At first start, frame 3 is the one shown and its button is disabled. The other three
        // buttons are enabled and their frames hidden.
        QVERIFY(f.get<QGroupBox>(u"fraCommand3"_s)->isVisible());
        QVERIFY(!f.get<QPushButton>(u"cmdCommand3"_s)->isEnabled());
        for (int i = 0; i < 3; ++i) {
            QVERIFY(f.get<QPushButton>(u"cmdCommand%1"_s.arg(i))->isEnabled());
            QVERIFY(!f.get<QGroupBox>(u"fraCommand%1"_s.arg(i))->isVisible());
        }
        QVERIFY(f.get<QRadioButton>(u"optCounterType0"_s)->isChecked());
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode11"_s)->text(), u"#888888"_s);
        QCOMPARE(f.get<QLineEdit>(u"txtCount7"_s)->text(), u"0"_s);
        QCOMPARE(f.get<QPushButton>(u"cmdMakeServerData"_s)->text(),
                 u"Veltarunoカウンタの\r\nサーバー用データを作成する"_s);
        QCOMPARE(f.get<QPushButton>(u"cmdKousin"_s)->text(), u"プレビュー\r\n更新"_s);
        QCOMPARE(f.window->windowTitle(), u"Veltarunoカウンター"_s);
        // The window opens at a fixed 674x499.
        QCOMPARE(f.window->size(), QSize(674, 499));
        // Start-up writes no data.ini; only closing does.
        QVERIFY(!QFile::exists(f.ini()));
        // On close, data.ini must equal the shipped default file byte for byte, except that the
        // empty time-zone entry is filled in.
        f.window->close();
        // A first start counts days in this computer's zone.
        QCOMPARE(readBytes(f.ini()),
                 readBytes(QStringLiteral(VEL_DEFAULT_INI))
                     .replace("txtTimeZone=\r\n", "txtTimeZone=" + TimeZones::computerZone().toLatin1() + "\r\n"));
    }

    void showPageSwitchesButtonsAndFrames()
    {
        Fixture f;
        f.window->startUp();
        f.window->show();
        // Clicking a page button shows its frame and disables that button while re-enabling the
        // others.
        QTest::mouseClick(f.get<QPushButton>(u"cmdCommand1"_s), Qt::LeftButton);
        QVERIFY(f.get<QGroupBox>(u"fraCommand1"_s)->isVisible());
        QVERIFY(!f.get<QPushButton>(u"cmdCommand1"_s)->isEnabled());
        QVERIFY(f.get<QPushButton>(u"cmdCommand3"_s)->isEnabled());
        QVERIFY(!f.get<QGroupBox>(u"fraCommand3"_s)->isVisible());
        // Calling showPage directly leads to the same state as a click; Server corresponds to
        // frame 2.
        f.window->showPage(MainWindow::Page::Server);
        QVERIFY(f.get<QGroupBox>(u"fraCommand2"_s)->isVisible());
        QVERIFY(!f.get<QGroupBox>(u"fraCommand1"_s)->isVisible());
        QVERIFY(f.get<QPushButton>(u"cmdCommand1"_s)->isEnabled());
    }

    // The window was laid out for narrower fonts than the stand-ins here;
    // each page's labels are fitted to their places when it is first shown.
    void everyLabelFitsItsPlaceOnceItsPageIsShown()
    {
        Fixture f;
        f.window->startUp();
        f.window->show();
        // Records each label's starting point size so that shrinking can be detected later.
        QHash<const QLabel *, qreal> sizeBefore;
        for (const QLabel *label : f.window->findChildren<QLabel *>()) {
            sizeBefore.insert(label, label->font().pointSizeF());
        }
        int shrunk = 0;
        for (const MainWindow::Page page :
             { MainWindow::Page::Layout, MainWindow::Page::Count, MainWindow::Page::Server, MainWindow::Page::About }) {
            f.window->showPage(page);
            // A page's frame is found by the page's numeric value, so the Page values must match
            // the frame numbers.
            const auto *frame = f.get<QGroupBox>(u"fraCommand%1"_s.arg(static_cast<int>(page)));
            for (const QLabel *label : frame->findChildren<QLabel *>()) {
                if (label->text().isEmpty()) {
                    continue;
                }
                const QFontMetrics metrics(label->font());
                const QRect room = label->contentsRect();
                // A word-wrapped label is measured in a very tall rectangle of its own width, so
                // only the height it needs is compared. Any other label compares its single-line
                // advance with its width.
                const bool fits = label->wordWrap()
                    ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text()).height()
                        <= room.height()
                    : metrics.horizontalAdvance(label->text()) <= room.width();
                // A label that still does not fit is accepted only if its font has already come
                // down to 6 pt or less.
                QVERIFY2(fits || label->font().pointSizeF() <= 6.0, qPrintable(label->text()));
                shrunk += label->font().pointSizeF() < sizeBefore.value(label) ? 1 : 0;
            }
        }
        // Not a vacuous pass: labels of the pages not shown at start-up needed it.
        QVERIFY(shrunk > 0);
    }

    void startUpRestoresFieldsFromDataIni()
    {
        Fixture f;
        QFile file(f.ini());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The settings file is written before startUp, with values in three sections, to check
        // that each kind of field is restored.
        file.write("[FTP_Section]\r\ntxtConnectInfo0=ftp.example.jp\r\n[Type_Section]\r\noptCounterType=1\r\n"
                   "[CounterIni_Section]\r\ntxtCount3=77\r\n");
        file.close();
        f.window->startUp();
        QCOMPARE(f.get<QLineEdit>(u"txtConnectInfo0"_s)->text(), u"ftp.example.jp"_s);
        QVERIFY(f.get<QRadioButton>(u"optCounterType1"_s)->isChecked());
        QCOMPARE(f.get<QLineEdit>(u"txtCount3"_s)->text(), u"77"_s);
    }

    void saveAndLoadButtons()
    {
        Fixture f;
        f.window->startUp();
        f.window->show();
        const QString file = f.dir.filePath(u"mine.inia"_s);
        f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(u"ユーザー"_s);
        f.get<QLineEdit>(u"txtMailAddress"_s)->setText(u"me@example.jp"_s);
        f.get<QCheckBox>(u"chkNewCounter"_s)->setChecked(true);

        // Cancelled: nothing written, no beep.
        QTest::mouseClick(f.get<QPushButton>(u"cmdSaveLoad0"_s), Qt::LeftButton);
        QCOMPARE(f.dialogs.beeps, 0);
        // The filter is passed as one string of a description and a pattern joined by '|'.
        QCOMPARE(f.dialogs.fileFilters, QStringList { u"Veltaruno設定 ファイル (*.inia)|*.inia"_s });

        // Queues the file name that the save dialog returns.
        f.dialogs.files.push_back(file);
        QTest::mouseClick(f.get<QPushButton>(u"cmdSaveLoad0"_s), Qt::LeftButton);
        QCOMPARE(f.dialogs.beeps, 1);
        QVERIFY(QFile::exists(file));
        // The saved file may hold login data, so it must not be readable by group or others.
        QCOMPARE(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        // Fields are changed and the remote listing is filled so that the load can be seen to
        // restore or reset them.
        f.get<QLineEdit>(u"txtConnectInfo1"_s)->setText(u"changed"_s);
        f.get<QLineEdit>(u"txtMailAddress"_s)->clear();
        f.get<QLineEdit>(u"txtCurrentDir"_s)->setText(u"/www"_s);
        auto *grid = f.get<QTableView>(u"msgDirList"_s);
        auto *model = qobject_cast<RemoteListModel *>(grid->model());
        model->setRows(
            { { RowKind::Folder, u"a"_s, "a" }, { RowKind::File, u"x"_s, "x" }, { RowKind::File, u"y"_s, "y" } });

        f.dialogs.files.push_back(file);
        QTest::mouseClick(f.get<QPushButton>(u"cmdSaveLoad1"_s), Qt::LeftButton);
        QCOMPARE(f.dialogs.beeps, 2);
        QCOMPARE(f.get<QLineEdit>(u"txtConnectInfo1"_s)->text(), u"ユーザー"_s);
        QCOMPARE(f.get<QLineEdit>(u"txtMailAddress"_s)->text(), u"me@example.jp"_s);
        QVERIFY(f.get<QCheckBox>(u"chkNewCounter"_s)->isChecked());
        // Loading resets the current remote folder to the not-connected text.
        QCOMPARE(f.get<QLineEdit>(u"txtCurrentDir"_s)->text(), u"サーバーに接続していません。"_s);
        QCOMPARE(model->rowCount(), 3);
        // The three rows remain, but the third column's cells and header are left empty.
        QVERIFY(model->index(1, 2).data().toString().isEmpty());
        QVERIFY(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty());
    }

    void failedSaveIsToldAndDoesNotBeep_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        // Each row makes the save fail differently. expected is how the second message starts,
        // with %1 replaced by the file's path.
        QTest::newRow("file in a missing folder")
            << u"missing"_s << u"pw"_s << u"設定ファイル「%1」に保存できませんでした。\r\n"_s;
        QTest::newRow("text CP932 cannot hold")
            << QString() << u"pw😀"_s << u"「パスワード」に保存できない文字「😀」があります。\r\n"_s;
    }
    void failedSaveIsToldAndDoesNotBeep()
    {
        QFETCH(QString, folder);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        Fixture f;
        f.window->startUp();
        const QString file = f.dir.filePath(folder.isEmpty() ? u"mine.inia"_s : folder + u"/mine.inia"_s);
        f.get<QLineEdit>(u"txtConnectInfo2"_s)->setText(password);
        f.dialogs.files.push_back(file);
        // The password goes into the file when the user says so.
        f.dialogs.answers.push_back(Dialogs::Answer::Ok);
        QTest::mouseClick(f.get<QPushButton>(u"cmdSaveLoad0"_s), Qt::LeftButton);
        // The first message is the password question answered with Ok; the second reports the
        // failure.
        QCOMPARE(f.dialogs.messages.size(), 2);
        const QString prefix = expected.contains(u"%1") ? expected.arg(QDir::toNativeSeparators(file)) : expected;
        QVERIFY2(f.dialogs.messages.at(1).text.startsWith(prefix), qPrintable(f.dialogs.messages.at(1).text));
        // A failed save is reported with an exclamation icon, and no beep follows.
        QCOMPARE(f.dialogs.messages.at(1).icon, Dialogs::Icon::Exclamation);
        QCOMPARE(f.dialogs.beeps, 0);
        // The failed save leaves no file behind.
        QVERIFY(!QFile::exists(file));
    }

    void closeWithAFailedSaveAsks()
    {
        Fixture f;
        f.window->startUp();
        f.window->show();
        QVERIFY(QDir().mkdir(f.ini())); // a folder where data.ini belongs cannot be replaced
        // Answers are used in order: Cancel at the first close keeps the window open, and Ok at
        // the second lets it close without saving.
        f.dialogs.answers = { Dialogs::Answer::Cancel, Dialogs::Answer::Ok };
        f.window->close();
        QCOMPARE(f.dialogs.messages.size(), 1);
        const ScriptedDialogs::Message asked = f.dialogs.messages.at(0);
        QVERIFY(asked.text.startsWith(u"設定ファイル「%1」"_s.arg(QDir::toNativeSeparators(f.ini()))));
        QVERIFY(asked.text.endsWith(u"\r\n\r\n設定を保存せずに終了しますか？"_s));
        QCOMPARE(asked.icon, Dialogs::Icon::Exclamation);
        QCOMPARE(asked.buttons, Dialogs::Buttons::OkCancel);
        QVERIFY(f.window->isVisible());

        f.window->close();
        QCOMPARE(f.dialogs.messages.size(), 2);
        QVERIFY(!f.window->isVisible());
        // The folder standing in place of data.ini is left untouched.
        QVERIFY(QFileInfo(f.ini()).isDir());
    }

    void loadingAMissingFileResetsLoginAddressAndCounts()
    {
        Fixture f;
        f.window->startUp();
        f.get<QLineEdit>(u"txtConnectInfo0"_s)->setText(u"host"_s);
        f.get<QLineEdit>(u"txtColorCode0"_s)->setText(u"#123456"_s);
        f.get<QLineEdit>(u"txtCount0"_s)->setText(u"99"_s);
        f.dialogs.files.push_back(f.dir.filePath(u"none.inia"_s));
        // The chosen file does not exist. The connection field is cleared and the count reset to
        // 0, while the colours keep their values, and the load still beeps.
        QTest::mouseClick(f.get<QPushButton>(u"cmdSaveLoad1"_s), Qt::LeftButton);
        QCOMPARE(f.get<QLineEdit>(u"txtConnectInfo0"_s)->text(), QString());
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode0"_s)->text(), u"#123456"_s);
        QCOMPARE(f.get<QLineEdit>(u"txtCount0"_s)->text(), u"0"_s);
        QCOMPARE(f.dialogs.beeps, 1);
    }

    void closeFromTheWindowSystemAfterAStartUpMessage_data()
    {
        QTest::addColumn<bool>("windowManager");
        // Before the window is shown, or from its event loop once it is.
        QTest::addColumn<bool>("afterShow");
        QTest::newRow("bare X server, before the window") << false << false;
        QTest::newRow("under openbox, before the window") << true << false;
        QTest::newRow("bare X server, once the window is shown") << false << true;
        QTest::newRow("under openbox, once the window is shown") << true << true;
    }
    // The real program on the real display: a client that finds the main window
    // while the start-up message is up can close it once the message is gone.
    void closeFromTheWindowSystemAfterAStartUpMessage()
    {
        QFETCH(bool, windowManager);
        QFETCH(bool, afterShow);
        X11Windows x;
        QVERIFY2(x.isOpen(), "needs an X display (run under xvfb-run)");
        // The manager is created in every case but started only for rows that ask for it; a row is
        // skipped if it cannot start.
        Openbox manager;
        QProcess app;
        // Terminates first so the program can save, and kills it only if it has not ended within
        // 10 s.
        const auto stop = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.terminate();
                if (!app.waitForFinished(10000)) {
                    app.kill();
                    app.waitForFinished(5000);
                }
            }
        });
        if (windowManager) {
            if (const QString why = manager.start(); !why.isEmpty()) {
                QSKIP(qPrintable(why));
            }
            QTRY_VERIFY_WITH_TIMEOUT(x.hasWindowManager(), 10000);
        }
        QTemporaryDir dir;
        const QString exe = dir.filePath(u"velcounter"_s);
        // A copy of the program runs from a temporary folder, and its data.ini is written beside
        // it there.
        QVERIFY(QFile::copy(QStringLiteral(VEL_EXECUTABLE), exe));
        const QString ini = dir.filePath(u"data.ini"_s);
        QString title = u"Veltarunoカウンター"_s;
        QString boxTitle = u"メールアドレス不可"_s;
        if (afterShow) {
            // The try-out's message about missing packages comes once the
            // window is on the screen.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"VELCOUNTER_TRYOUT_MISSING"_s, u"php-cli"_s);
            app.setProcessEnvironment(environment);
            boxTitle = u"お試しサイト"_s;
        } else {
            // In the before-show case, a stored bad address brings up the warning during start-up.
            QVERIFY(writeBytes(ini, "[Mail_Section]\r\ntxtMailAddress=no-at-sign\r\n"));
        }
        app.start(exe, {});
        QVERIFY(app.waitForStarted());

        xcb_window_t main = 0;
        // While polling for the box, the first main window found is remembered. A window created
        // anew later would then show up as a different id.
        const xcb_window_t box = waitForWindow(
            [&] {
                main = main ? main : x.find(app.processId(), title);
                return x.find(app.processId(), boxTitle, true);
            },
            30000);
        QVERIFY2(box, "no message box");
        QVERIFY(x.requestClose(box));
        const xcb_window_t shown = waitForWindow([&] { return x.find(app.processId(), title, true); }, 30000);
        QVERIFY(shown);
        main = main ? main : shown;
        QCOMPARE(shown, main); // not replaced after the message

        QVERIFY(x.requestClose(main));
        // The close request must end the process, and with exit code 0.
        QVERIFY2(app.waitForFinished(15000), "the close request was lost");
        QCOMPARE(app.exitCode(), 0);
        // The saved file holds slot 0's default colour, which shows that the close went through
        // the normal save.
        QVERIFY(readBytes(ini).contains("txtColorCode0=#800000\r\n"));
    }

    void closeFromTheWindowSystemRightAfterStart_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("bare X server") << false;
        QTest::newRow("under openbox") << true;
    }
    // The real program closed as soon as its window is on the screen, while the
    // browser engine starts, by a client that connects, asks and disconnects at
    // once as a desktop's close command does: each close is honoured and saves.
    void closeFromTheWindowSystemRightAfterStart()
    {
        QFETCH(bool, windowManager);
        X11Windows x;
        QVERIFY2(x.isOpen(), "needs an X display (run under xvfb-run)");
        Openbox manager;
        if (windowManager) {
            if (const QString why = manager.start(); !why.isEmpty()) {
                QSKIP(qPrintable(why));
            }
            QTRY_VERIFY_WITH_TIMEOUT(x.hasWindowManager(), 10000);
        }
        // Several tries at different moments: a close lost now and then shows.
        for (const int delayMs : { 0, 0, 100, 200, 400 }) {
            // Each try uses a fresh folder and copy, so every try starts without a data.ini.
            QTemporaryDir dir;
            const QString exe = dir.filePath(u"velcounter"_s);
            QVERIFY(QFile::copy(QStringLiteral(VEL_EXECUTABLE), exe));
            QProcess app;
            // On failure the process is killed at once rather than asked to close.
            const auto stopApp = qScopeGuard([&] {
                if (app.state() != QProcess::NotRunning) {
                    app.kill();
                    app.waitForFinished(5000);
                }
            });
            app.start(exe, {});
            QVERIFY(app.waitForStarted());
            const xcb_window_t main
                = waitForWindow([&] { return x.find(app.processId(), u"Veltarunoカウンター"_s, true); }, 30000);
            QVERIFY2(main, "no main window");
            QTest::qWait(delayMs);
            {
                X11Windows closer;
                QVERIFY(closer.requestClose(main));
            }
            QVERIFY2(app.waitForFinished(15000),
                     qPrintable(u"the close sent %1 ms after the window appeared was lost"_s.arg(delayMs)));
            QCOMPARE(app.exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
            // The settings were saved on each honoured close.
            QVERIFY(readBytes(dir.filePath(u"data.ini"_s)).contains("txtColorCode0=#800000\r\n"));
        }
    }

    // Each kind of box the window opens, answered with its title bar's close
    // button, then the main window's: that close is honoured at once and saves,
    // with a window manager and without.
    void closeRightAfterEachKindOfBox_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("windowManager");
        for (const bool manager : { false, true }) {
            // Six kinds of box, each with and without a window manager, give twelve rows.
            for (const char *kind : { "message", "question", "open file", "save file", "colour", "options" }) {
                QTest::addRow("%s, %s", kind, manager ? "under openbox" : "bare X server")
                    << QString::fromLatin1(kind) << manager;
            }
        }
    }
    void closeRightAfterEachKindOfBox()
    {
        QFETCH(QString, kind);
        QFETCH(bool, windowManager);
        X11Windows x;
        QVERIFY2(x.isOpen(), "needs an X display (run under xvfb-run)");
        Openbox manager;
        if (windowManager) {
            if (const QString why = manager.start(); !why.isEmpty()) {
                QSKIP(qPrintable(why));
            }
            QTRY_VERIFY_WITH_TIMEOUT(x.hasWindowManager(), 10000);
        }
        QTemporaryDir dir;
        // Uses the real dialogs and no FTP, inside this process, so the boxes are genuine native
        // windows.
        QtDialogs dialogs;
        NoFtp ftp;
        auto window = std::make_unique<MainWindow>(AppPaths::forFolder(dir.path()), dialogs, ftp);
        dialogs.setParent(window.get());
        window->startUp();
        // A window manager that has just named itself may not manage windows
        // yet: a window mapped in that moment can stay unshown, so it is mapped
        // again when it does not show.
        window->show();
        bool exposed = false;
        for (int attempt = 0; attempt < 4 && !exposed; ++attempt) {
            if (attempt > 0) {
                window->hide();
                window->show();
            }
            exposed = QTest::qWaitForWindowExposed(window.get(), 5000);
        }
        QVERIFY(exposed);
        window->activateWindow();
        auto *view = window->findChild<QWidget *>(u"webPreview"_s);
        // Waits until the first preview has finished before any box is opened.
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("busy").toBool(), 30000);

        // The box runs its own event loop under this test's wait: the close
        // request for it goes out from there, once it is on the screen.
        QTimer closer;
        bool closeSent = false;
        // Checks every 20 ms for the active modal widget. It sends a single close request once
        // that widget's native window is exposed.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (box && !closeSent && box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed()) {
                closeSent = x.requestClose(xcb_window_t(box->winId()));
            }
        });
        closer.start(20);
        bool answered = false;
        // The box is opened from a zero timer, so its own event loop runs while the polling check
        // below waits. answered is set only after the box has returned.
        QTimer::singleShot(0, window.get(), [&] {
            if (kind == u"message"_s) {
                dialogs.message(u"お知らせ"_s, u"確認"_s);
            } else if (kind == u"question"_s) {
                dialogs.message(u"続けますか？"_s, u"確認"_s, Dialogs::Icon::None, Dialogs::Buttons::OkCancel);
            } else if (kind == u"open file"_s) {
                dialogs.openFile(u"Veltaruno設定 ファイル (*.inia)|*.inia"_s);
            } else if (kind == u"save file"_s) {
                dialogs.saveFile(u"Veltaruno設定 ファイル (*.inia)|*.inia"_s);
            } else if (kind == u"colour"_s) {
                dialogs.pickColor();
            } else {
                dialogs.editServerOptions({});
            }
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        // The box must have been closed through the window system, not by the test.
        QVERIFY(closeSent);

        QVERIFY(x.requestClose(xcb_window_t(window->winId())));
        QTRY_VERIFY2_WITH_TIMEOUT(!window->isVisible(), "the close request was ignored", 5000);
        // Closing the main window wrote the settings file.
        QVERIFY(QFile::exists(window->paths().iniPath));
    }

    void secondInstanceEndsSilentlyAndLeavesDataIniAlone()
    {
        QTemporaryDir dir;
        const QString exe = dir.filePath(u"velcounter"_s);
        QVERIFY(QFile::copy(QStringLiteral(VEL_EXECUTABLE), exe));
        QProcess first;
        first.start(exe, {});
        QVERIFY(first.waitForStarted());
        const QString ini = dir.filePath(u"data.ini"_s);
        // The first instance holds the lock once it runs.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(u"velcounter.lock"_s)), 20000);

        QProcess second;
        second.start(exe, {});
        // The second launch must end by itself, with exit code 0, while writing no data.ini.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFile::exists(ini));
        // The first instance keeps running.
        QCOMPARE(first.state(), QProcess::Running);

        // SIGTERM closes the first one as its close button would: it saves.
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
        QVERIFY(QFile::exists(ini));
        // A normal end removes the lock file.
        QVERIFY(!QFile::exists(dir.filePath(u"velcounter.lock"_s)));

        // A lock left by a process that no longer runs does not block a start.
        QFile stale(dir.filePath(u"velcounter.lock"_s));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // The lock is written as a process id, the program name and the host name, one per line,
        // naming a process that is not running.
        stale.write("999999\nvelcounter\n" + QSysInfo::machineHostName().toLocal8Bit() + "\n");
        stale.close();
        QProcess third;
        third.start(exe, {});
        QVERIFY(third.waitForStarted());
        // It takes the lock over: the file now names it.
        const QByteArray thirdId = QByteArray::number(third.processId());
        // The first line of the lock now holds the new process's id.
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(stale.fileName()).split('\n').constFirst(), thirdId, 20000);
        QCOMPARE(third.state(), QProcess::Running);
        third.terminate();
        QVERIFY(third.waitForFinished(20000));
    }
};

VEL_WINDOW_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
