/*
 * Drives the main window's layout page end to end through a WindowFixture and checks what a user
 * would see: the preview drawn by the web engine, the colour fields and their swatches, the
 * generated counter tag, the dialogs the fixture records, and the files left in the work
 * directory. The preview is checked either by sampling screen pixels or by reading values back
 * through JavaScript. Each test builds its own fixture, starts and shows the window, and usually
 * switches to the layout page. It then acts on widgets found by object name and waits for the
 * asynchronous preview with waitForPreview or timed QTRY checks. Many tests end by requiring that
 * the work directory again holds only cnt1x1.jpg and imglogo.jpg.
 */
#include "LayoutPage.h"

#include "ColorCode.h"
#include "Fonts.h"
#include "PreviewView.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

// How many pixels of the widget, as the screen shows it, have this colour.
int pixelsOfColor(QWidget *widget, const QColor &color, int tolerance = 8)
{
    // Grabs the region from the screen so the count reflects what is actually displayed, including
    // the web engine's own output. The widget must be shown and exposed, and anything lying over
    // it on screen is counted as well.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage shot
        = widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor p = shot.pixelColor(x, y);
            // A pixel matches when every channel is within tolerance of the target, and alpha is
            // ignored. For example, with target (0x80,0,0) and tolerance 8, a pixel (0x86,0x05,0)
            // counts but (0x89,0,0) does not. With tolerance 0 the match must be exact.
            if (std::abs(p.red() - color.red()) <= tolerance && std::abs(p.green() - color.green()) <= tolerance
                && std::abs(p.blue() - color.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// Reports every URL the web profile requests to a test's callback. onRequest must be assigned
// before the interceptor is installed, because interceptRequest calls it for every request without
// checking it.
class Interceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    std::function<void(const QUrl &)> onRequest;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { onRequest(info.requestUrl()); }
};

// Returns plain file names only, sorted by name, so the result can be compared with a fixed list
// whatever order the file system uses. Subdirectories are not listed.
QStringList workFiles(const QString &workDir)
{
    return QDir(workDir).entryList(QDir::Files, QDir::Name);
}

} // namespace

class LayoutPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpShowsThePreviewAndLeavesOnlyTheImages()
    {
        WindowFixture f;
        QElapsedTimer timer;
        timer.start();
        // The start-up time is only logged for information and is never asserted.
        QVERIFY(f.startAndShow());
        qInfo("first preview shown %lld ms after start-up", timer.elapsed());
        // After start-up no temporary preview pages remain in the work directory; only the two
        // generated images do.
        QCOMPARE(workFiles(f.workDir()), (QStringList { u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        // The logo image is 70x15 and the bar image is a single pixel that carries one colour.
        QCOMPARE(QImage(f.workDir() + u"imglogo.jpg"_s).size(), QSize(70, 15));
        QCOMPARE(QImage(f.workDir() + u"cnt1x1.jpg"_s).size(), QSize(1, 1));
        // A default start-up raises no message box.
        QVERIFY(f.dialogs.messages.isEmpty());

        f.window->showPage(MainWindow::Page::Layout);
        auto *view = f.get<QWebEngineView>(u"webPreview"_s);
        // The outer frame (slot 0) and the panel background (slot 1) are painted.
        QTRY_VERIFY_WITH_TIMEOUT(pixelsOfColor(view, QColor(0x80, 0, 0)) > 100, 10000);
        QVERIFY(pixelsOfColor(view, QColor(0xFF, 0xFF, 0x80)) > 1000);
        // The framed page came through in the right character set.
        QVariant text;
        // runJavaScript is asynchronous: the callback fills text later, so the test polls until
        // text holds a valid QVariant. Reading contentDocument needs the framed page to share the
        // outer page's origin.
        view->page()->runJavaScript(u"document.querySelector('iframe').contentDocument.body.innerText"_s,
                                    [&text](const QVariant &result) { text = result; });
        QTRY_VERIFY_WITH_TIMEOUT(text.isValid(), 5000);
        // These Japanese labels and formatted numbers come through intact only if the framed
        // page's bytes were decoded with the right encoding. The failure message prints the whole
        // text.
        for (const QString &word : { u"今日"_s, u"昨日"_s, u"一昨日"_s, u"合計"_s, u"52,802"_s, u"1210"_s }) {
            QVERIFY2(text.toString().contains(word), qPrintable(text.toString()));
        }
        // Each swatch shows its own field's colour on screen (exactly: #F0F0F0 is one step from the page grey).
        for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
            // A swatch and its field share the slot index in their object names; for example, slot
            // 3 pairs lblColor3 with txtColorCode3.
            auto *swatch = f.get<QLabel>(u"lblColor%1"_s.arg(slot));
            const QColor expected(f.get<QLineEdit>(u"txtColorCode%1"_s.arg(slot))->text());
            // More than half of the swatch's area must match exactly, which leaves room for a
            // border or frame around the colour.
            QVERIFY2(pixelsOfColor(swatch, expected, 0) > swatch->width() * swatch->height() / 2,
                     qPrintable(swatch->objectName()));
        }
        // With the default type, the tag's iframe has the 287x64 panel size.
        QVERIFY(f.get<QPlainTextEdit>(u"txtCounterTag"_s)->toPlainText().contains(u"width=\"287\" height=\"64\""_s));
    }

    // The whole panel shows, in one Japanese sans-serif face set in the
    // engine (the page's bytes name none).
    void previewShowsTheWholePanelInOneFace_data()
    {
        // Each row pairs a counter type with the panel size its frame is expected to have.
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QSize>("panel");
        QTest::newRow("type 1") << CounterType::Type1 << QSize(287, 64);
        QTest::newRow("type 2") << CounterType::Type2 << QSize(177, 83);
    }
    void previewShowsTheWholePanelInOneFace()
    {
        QFETCH(CounterType, type);
        QFETCH(QSize, panel);
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        // The type is changed through the document rather than the radio buttons, and the test
        // then waits for the refresh it triggers.
        f.window->document().setCounterType(type);
        QVERIFY(f.waitForPreview());
        auto *view = f.get<QWebEngineView>(u"webPreview"_s);
        // The standard and serif families are both set to the preview face, so a page that names
        // no font gets this face either way.
        QCOMPARE(view->page()->settings()->fontFamily(QWebEngineSettings::StandardFont), Fonts::previewFamily());
        QCOMPARE(view->page()->settings()->fontFamily(QWebEngineSettings::SerifFont), Fonts::previewFamily());
        QVariant result;
        // The script returns nine numbers in one array: the frame's left, top, right and bottom,
        // the viewport width and height, the table's width and height, and the frame document's
        // scroll height. The indices used below follow this order.
        view->page()->runJavaScript(
            u"(function() { const frame = document.querySelector('iframe'); const r = frame.getBoundingClientRect();"
            " const doc = frame.contentDocument; const table = doc.querySelector('table').getBoundingClientRect();"
            " return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight, table.width, table.height,"
            " doc.documentElement.scrollHeight]; })()"_s,
            [&result](const QVariant &value) { result = value; });
        QTRY_VERIFY_WITH_TIMEOUT(result.isValid(), 5000);
        const QVariantList v = result.toList();
        QCOMPARE(v.size(), 9);
        QStringList numbers;
        for (const QVariant &number : v) {
            // The numbers are turned into text only for the failure messages.
            numbers << QString::number(number.toDouble());
        }
        // left, top, right, bottom of the frame; the view; the panel's table; the frame's content height
        const QString figures = numbers.join(u',');
        // The frame lies wholly inside the view...
        QVERIFY2(v.at(0).toDouble() >= 0 && v.at(1).toDouble() >= 0, qPrintable(figures));
        QVERIFY2(v.at(2).toDouble() <= v.at(4).toDouble() && v.at(3).toDouble() <= v.at(5).toDouble(),
                 qPrintable(figures));
        // The frame's width and height, truncated to int, must equal the panel size exactly. For
        // example, left 10.5 and right 297.5 give 287.
        QCOMPARE(QSize(int(v.at(2).toDouble() - v.at(0).toDouble()), int(v.at(3).toDouble() - v.at(1).toDouble())),
                 panel);
        // ...and the panel inside the frame, its bottom row and border too.
        QVERIFY2(v.at(7).toDouble() <= panel.height() && v.at(8).toDouble() <= panel.height(), qPrintable(figures));
    }

    // The browser engine starts only once the window is on the screen, and
    // the first preview is loaded after that; the browser's view must not
    // make the window be created anew on the display then (a close request
    // sent to the first one would be lost).
    void firstPreviewAfterShowKeepsTheWindow()
    {
        WindowFixture f;
        // startUp without show already queues the preview, so the view reports busy while the
        // browser engine has not been started yet.
        f.window->startUp();
        auto *view = f.get<PreviewView>(u"webPreview"_s);
        QVERIFY(view->isBusy());
        f.window->show();
        // The native window id is taken right after show. Comparing it after the first preview
        // catches a native window that was created anew.
        const WId shown = f.window->winId();
        QVERIFY(!view->isBrowserStarted());
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // The engine starts only after the window is exposed, and the first preview then
        // completes.
        QVERIFY(f.waitForPreview());
        QVERIFY(view->isBrowserStarted());
        QCOMPARE(f.window->winId(), shown);
        QCOMPARE(workFiles(f.workDir()), (QStringList { u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
    }

    void storedBadAddressWarnsOnceAtStartUp()
    {
        WindowFixture f;
        // Writes the settings file before start-up, with CRLF line endings. It selects type 1 and
        // stores an address with no '@'.
        QFile ini(f.ini());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Type_Section]\r\noptCounterType=1\r\n[Mail_Section]\r\ntxtMailAddress=no-at-sign\r\n");
        ini.close();
        QVERIFY(f.startAndShow());
        // Exactly one warning is recorded during the whole start-up.
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.messages.constFirst().title, u"メールアドレス不可"_s);
        QVERIFY(f.get<QRadioButton>(u"optCounterType1"_s)->isChecked());
        // Type 1 was applied from the file, which also disables slot 4's colour field.
        QVERIFY(!f.get<QLineEdit>(u"txtColorCode4"_s)->isEnabled());
    }

    void typeChoiceDrivesTagRowsAndPreview()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        QSignalSpy refreshed(f.window.get(), &MainWindow::previewRefreshed);
        // setText alone triggers no refresh. The click on the type button does, and that refresh
        // carries the colour just typed.
        f.get<QLineEdit>(u"txtColorCode4"_s)->setText(u"#00FF00"_s);
        QTest::mouseClick(f.get<QRadioButton>(u"optCounterType1"_s), Qt::LeftButton);
        // The refresh signal has already been emitted once when the click returns, before the
        // preview finishes loading.
        QCOMPARE(refreshed.size(), 1);
        QVERIFY(f.waitForPreview());
        const QString tag = f.get<QPlainTextEdit>(u"txtCounterTag"_s)->toPlainText();
        QVERIFY(tag.contains(u"<IFRAME src=\"vel_cgi/velcnt/velcnt.php\" width=\"177\" height=\"83\""_s));
        // For type 1, the label, field and change button of slots 4, 6 and 8 are disabled. The
        // swatch itself stays enabled and still shows the field's colour.
        for (int slot : { 4, 6, 8 }) {
            QVERIFY(!f.get<QLabel>(u"Label2%1"_s.arg(slot))->isEnabled());
            QVERIFY(!f.get<QLineEdit>(u"txtColorCode%1"_s.arg(slot))->isEnabled());
            QVERIFY(!f.get<QPushButton>(u"cmdColorChange%1"_s.arg(slot))->isEnabled());
            QVERIFY(f.get<QLabel>(u"lblColor%1"_s.arg(slot))->isEnabled());
        }
        QCOMPARE(f.get<QLabel>(u"lblColor4"_s)->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode4"_s)->text(), u"#00FF00"_s);
        // The tag for type 1 names the 177x83 panel, and the work directory is again left with
        // only the two images.
        QCOMPARE(workFiles(f.workDir()), (QStringList { u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));

        // Switching back to type 0 enables the three slots' fields again and restores the 287-wide
        // tag.
        QTest::mouseClick(f.get<QRadioButton>(u"optCounterType0"_s), Qt::LeftButton);
        QVERIFY(f.waitForPreview());
        for (int slot : { 4, 6, 8 }) {
            QVERIFY(f.get<QLineEdit>(u"txtColorCode%1"_s.arg(slot))->isEnabled());
        }
        QVERIFY(f.get<QPlainTextEdit>(u"txtCounterTag"_s)->toPlainText().contains(u"width=\"287\""_s));
    }

    void pickedColourIsWrittenAndShown()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        QSignalSpy refreshed(f.window.get(), &MainWindow::previewRefreshed);
        // No colour is queued in the scripted dialogs, so the picker counts as cancelled. No
        // refresh follows, and the field keeps its default.
        QTest::mouseClick(f.get<QPushButton>(u"cmdColorChange5"_s), Qt::LeftButton); // cancelled
        QCOMPARE(refreshed.size(), 0);
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode5"_s)->text(), u"#FFFFFF"_s);

        // A queued pick is an integer with red in the low byte and blue in the high byte. So 5
        // becomes #050000 and 255 + 0*256 becomes #FF0000.
        f.dialogs.colors.push_back(5u); // red 5, green 0, blue 0
        QTest::mouseClick(f.get<QPushButton>(u"cmdColorChange5"_s), Qt::LeftButton);
        // The field is written in upper-case #RRGGBB form, and a confirmed pick triggers exactly
        // one refresh.
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode5"_s)->text(), u"#050000"_s);
        QCOMPARE(refreshed.size(), 1);

        // Waits for the earlier refresh so that the timing below covers only the new one.
        QVERIFY(f.waitForPreview());
        f.dialogs.colors.push_back(255u + 0u * 256u);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(f.get<QPushButton>(u"cmdColorChange0"_s), Qt::LeftButton);
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode0"_s)->text(), u"#FF0000"_s);
        // The swatch's palette follows the pick at once, before the preview has finished loading.
        QCOMPARE(f.get<QLabel>(u"lblColor0"_s)->palette().color(QPalette::Window), QColor(255, 0, 0));
        QVERIFY(f.waitForPreview());
        qInfo("refresh after a pick shown in %lld ms", timer.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(pixelsOfColor(f.get<QWebEngineView>(u"webPreview"_s), QColor(255, 0, 0)) > 100, 10000);
    }

    void barImageFollowsSlotTwo()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        // Spaces around the code do not stop the bar image from being generated, and the field
        // keeps the text unchanged, spaces included.
        f.get<QLineEdit>(u"txtColorCode2"_s)->setText(u" #3C8A15 "_s);
        QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
        // JPEG is lossy, so each channel of the single pixel may be off by up to 3.
        const QColor pixel = QImage(f.workDir() + u"cnt1x1.jpg"_s).pixelColor(0, 0);
        QVERIFY(std::abs(pixel.red() - 0x3C) <= 3 && std::abs(pixel.green() - 0x8A) <= 3
                && std::abs(pixel.blue() - 0x15) <= 3);
        QCOMPARE(f.get<QLineEdit>(u"txtColorCode2"_s)->text(), u" #3C8A15 "_s);
        QVERIFY(f.waitForPreview());
    }

    void refusedAddressWarnsAtEveryRefreshAndStaysInTheField()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.get<QLineEdit>(u"txtMailAddress"_s)->setText(u"owner@example"_s);
        // Two refreshes give two warnings: the address is checked at every refresh, not once per
        // session.
        QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
        QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), 2);
        const auto &message = f.dialogs.messages.constFirst();
        QCOMPARE(message.text,
                 u"メールアドレスが正しく入力されていません。\r\nYahooサーファーお知らせ機能をOFFにします。"_s);
        QCOMPARE(message.title, u"メールアドレス不可"_s);
        QCOMPARE(message.icon, Dialogs::Icon::None);
        // The refused address stays in the field rather than being cleared.
        QCOMPARE(f.get<QLineEdit>(u"txtMailAddress"_s)->text(), u"owner@example"_s);
        // '@.' passes the address check, so no third message is added.
        f.get<QLineEdit>(u"txtMailAddress"_s)->setText(u"@."_s);
        QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
        QCOMPARE(f.dialogs.messages.size(), 2);
        QVERIFY(f.waitForPreview());
        QCOMPARE(workFiles(f.workDir()), (QStringList { u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
    }

    void loadChangingTheTypeRefreshesOnceWithLoadedColoursAndOldAddress()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        const QString file = f.dir.filePath(u"other.inia"_s);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Color_Section]\r\ntxtColorCode0=#0000FF\r\n[Type_Section]\r\noptCounterType=1\r\n"
                  "[Mail_Section]\r\ntxtMailAddress=new@example.jp\r\n");
        out.close();
        // A bad address is typed before loading; the single message afterwards shows that this old
        // value, not the loaded one, is the one checked.
        f.get<QLineEdit>(u"txtMailAddress"_s)->setText(u"old-and-bad"_s);
        QSignalSpy refreshed(f.window.get(), &MainWindow::previewRefreshed);
        QColor swatchAtRefresh;
        // Captures the swatch colour at the moment the refresh signal fires. This proves the
        // loaded colours are applied before the refresh starts.
        connect(f.window.get(), &MainWindow::previewRefreshed, this,
                [&] { swatchAtRefresh = f.get<QLabel>(u"lblColor0"_s)->palette().color(QPalette::Window); });
        // The scripted open dialog returns this file.
        f.dialogs.files.push_back(file);
        QTest::mouseClick(f.get<QPushButton>(u"cmdSaveLoad1"_s), Qt::LeftButton);
        // Loading changes both the colours and the type, yet only one refresh follows.
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(swatchAtRefresh, QColor(0, 0, 0xFF));
        QCOMPARE(f.dialogs.messages.size(), 1); // the address of before the load was checked
        // After loading, the address field holds the value from the file.
        QCOMPARE(f.get<QLineEdit>(u"txtMailAddress"_s)->text(), u"new@example.jp"_s);
        QVERIFY(f.waitForPreview());
    }

    void rapidRefreshesEndWithTheNewestPreviewAndNoFiles()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        // previewShown belongs to the view's own class and is connected by its string signature.
        // Its argument tells whether the preview loaded successfully.
        QSignalSpy shown(f.get<QWebEngineView>(u"webPreview"_s), SIGNAL(previewShown(bool)));
        const char *codes[] = { "#112233", "#223344", "#334455", "#445566", "#00C000" };
        // Five refreshes are fired back to back without waiting; only the last colour, #00C000,
        // must end up on screen.
        for (const char *code : codes) {
            f.get<QLineEdit>(u"txtColorCode0"_s)->setText(QString::fromLatin1(code));
            QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
        }
        QVERIFY(f.waitForPreview());
        QVERIFY(!shown.isEmpty());
        // Whatever earlier loads reported, the last report is a success.
        QVERIFY(shown.constLast().at(0).toBool());
        QCOMPARE(workFiles(f.workDir()), (QStringList { u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(pixelsOfColor(f.get<QWebEngineView>(u"webPreview"_s), QColor(0, 0xC0, 0)) > 100,
                                 10000);
    }

    void refreshDuringALoadWaitsForIt()
    {
        // Sees the browser's requests, so the test knows when a navigation really runs. It outlives the window.
        Interceptor interceptor;
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        auto *view = f.get<QWebEngineView>(u"webPreview"_s);
        QSignalSpy shown(view, SIGNAL(previewShown(bool)));
        QStringList events;
        connect(view->page(), &QWebEnginePage::loadFinished, this,
                [&events](bool ok) { events << (ok ? u"finished"_s : u"failed"_s); });
        bool busyAtSecondRefresh = false;
        // Only .html requests are recorded, by their path minus the leading slash; for example,
        // /prev1.html is recorded as prev1.html.
        interceptor.onRequest = [&](const QUrl &url) {
            const QString name = url.path().mid(1);
            if (!name.endsWith(u".html"_s)) {
                return;
            }
            events << name;
            // Once the first load has requested both the outer page and its framed page, the
            // second refresh is queued through a zero timer, so it runs in this object's event
            // loop rather than inside the interceptor callback.
            if (events == QStringList { u"prev1.html"_s, u"prev2.html"_s }) {
                // The first load has reached its frame: refresh again now.
                QTimer::singleShot(0, this, [&] {
                    // Records whether the view still reports busy at that moment, which proves the
                    // second refresh arrives during the first load.
                    busyAtSecondRefresh = view->property("busy").toBool();
                    f.get<QLineEdit>(u"txtColorCode0"_s)->setText(u"#00C000"_s);
                    QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
                });
            }
        };
        // The interceptor is installed only after the callback is set, since interceptRequest
        // calls it unconditionally.
        view->page()->profile()->setUrlRequestInterceptor(&interceptor);
        f.get<QLineEdit>(u"txtColorCode0"_s)->setText(u"#112233"_s);
        QTest::mouseClick(f.get<QPushButton>(u"cmdKousin"_s), Qt::LeftButton);
        // The test is done once the outer page has been requested twice and the view is idle
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(events.count(u"prev1.html"_s) == 2 && !view->property("busy").toBool(), 15000);
        // Removed from the profile before the test's locals, which the callback captures, go out
        // of scope.
        view->page()->profile()->setUrlRequestInterceptor(nullptr);

        QVERIFY(busyAtSecondRefresh);
        // The second navigation starts only after the first has finished.
        QCOMPARE(events.join(u' '), u"prev1.html prev2.html finished prev1.html prev2.html finished"_s);
        // Only one previewShown for two refreshes: the load cut short by the second refresh
        // reports nothing.
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.constFirst().at(0).toBool());
        QCOMPARE(workFiles(f.workDir()), (QStringList { u"cnt1x1.jpg"_s, u"imglogo.jpg"_s }));
        QTRY_VERIFY_WITH_TIMEOUT(pixelsOfColor(view, QColor(0, 0xC0, 0)) > 100, 10000);
    }

    void browserNeverKeepsTheFocus()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        auto *view = f.get<QWebEngineView>(u"webPreview"_s);
        // The click goes to the widget that really takes input, which is the view's focus proxy
        // when there is one.
        QWidget *target = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 20));
        target->setFocus(Qt::MouseFocusReason);
        // After the web view gets focus, the window moves it on to the preview refresh button.
        QTRY_COMPARE(QApplication::focusWidget(), f.get<QPushButton>(u"cmdKousin"_s));
        // The view also offers no context menu.
        QCOMPARE(view->contextMenuPolicy(), Qt::NoContextMenu);
    }

    void tagFieldCopiesOncePerFocusMove()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        auto *tag = f.get<QPlainTextEdit>(u"txtCounterTag"_s);
        auto *mail = f.get<QLineEdit>(u"txtMailAddress"_s);
        // Focusing the mail field first makes the move to the tag field a real focus change
        // between widgets.
        mail->setFocus();
        tag->setFocus(Qt::MouseFocusReason);
        // The fixture counts clipboard writes; exactly one follows the move.
        QTRY_COMPARE(f.dialogs.clipboardWrites, 1);
        QCOMPARE(f.dialogs.clipboard, tag->toPlainText());
        QVERIFY(f.dialogs.clipboard.startsWith(u"<!--Veltarunoカウンター-->"_s));
        // The whole tag text is selected along with the copy.
        QCOMPARE(tag->textCursor().selectedText().size(), tag->toPlainText().size());
        const auto &message = f.dialogs.messages.constLast();
        QCOMPARE(message.text,
                 u"クリップボードにコピーしました。\r\n右クリック→貼り付け　で貼り付けることができます。"_s);
        QCOMPARE(message.title, u"Toクリップボード"_s);
        QCOMPARE(message.icon, Dialogs::Icon::Information);

        // The focus coming back from a message box or another window is no move.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(tag, &out);
        QApplication::sendEvent(tag, &in);
        // The short wait gives any queued copy time to happen before the count is checked.
        QTest::qWait(50);
        QCOMPARE(f.dialogs.clipboardWrites, 1);

        // A move by Tab counts as well, and it adds both a copy and a second message.
        mail->setFocus(Qt::TabFocusReason);
        tag->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(f.dialogs.clipboardWrites, 2);
        QCOMPARE(f.dialogs.messages.size(), 2);
    }

    void colourFieldsSelectTheirTextOnFocus()
    {
        WindowFixture f;
        QVERIFY(f.startAndShow());
        f.window->showPage(MainWindow::Page::Layout);
        auto *field = f.get<QLineEdit>(u"txtColorCode7"_s);
        field->setFocus(Qt::TabFocusReason);
        // Slot 7 defaults to #0000FF. The selection may be applied after the focus event itself,
        // hence the polling check.
        QTRY_COMPARE(field->selectedText(), u"#0000FF"_s);
    }
};

VEL_WINDOW_TEST_MAIN(LayoutPageTest)
#include "LayoutPageTest.moc"
