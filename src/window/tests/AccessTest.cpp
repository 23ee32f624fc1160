// The window for the keyboard, for a screen reader and at every scale: what
// each control is called, where the focus goes, and that no text is cut.

#include "Accessibility.h"
#include "FileDialogs.h"
#include "QtDialogs.h"
#include "RemoteListModel.h"
#include "ServerOptionsDialog.h"
#include "TestFiles.h"
#include "Widgets.h"
#include "WindowFixture.h"
#include "X11Windows.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// The pages that the whole-window checks walk through, in order; the last one shown here stays
// shown for whatever runs next.
const MainWindow::Page kPages[]
    = { MainWindow::Page::Layout, MainWindow::Page::Count, MainWindow::Page::Server, MainWindow::Page::About };

// Every focusable control in view under iface that has no name, or one that
// holds a line break; the browser's page is the browser's own.
void findUnnamed(QAccessibleInterface *iface, QStringList &unnamed, int &named)
{
    // A null or invalid interface ends the walk on that branch only.
    if (!iface || !iface->isValid()) {
        return;
    }
    // A web view's whole subtree is skipped, so the page content it shows is never counted.
    if (qobject_cast<QWebEngineView *>(iface->object())) {
        return;
    }
    const QAccessible::State state = iface->state();
    // Only focusable, visible and enabled controls are judged, but the children of every node are
    // still visited.
    if (state.focusable && !state.invisible && !state.disabled) {
        const QString name = iface->text(QAccessible::Name);
        const QObject *object = iface->object();
        // Each failure is identified by its object name or, when it has none, by its role number
        // and its parent's object name, so an entry in the failure message can be traced to a
        // control.
        const QString who = object && !object->objectName().isEmpty()
            ? object->objectName()
            : u"%1 in %2"_s.arg(int(iface->role()))
                  .arg(iface->parent() && iface->parent()->object() ? iface->parent()->object()->objectName()
                                                                    : QString());
        // A name that is empty, made only of spaces, or that holds a CR or LF counts as unnamed;
        // any other name adds to the count of named controls.
        if (name.trimmed().isEmpty() || name.contains(u'\n') || name.contains(u'\r')) {
            unnamed << who + u" ["_s + name + u"]"_s;
        } else {
            ++named;
        }
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        findUnnamed(iface->child(i), unnamed, named);
    }
}

// Every caption under root that its control cuts.
QStringList cutTexts(const QWidget *root)
{
    QStringList cut;
    // The root is checked as well as its children; findChildren searches the whole tree below it.
    QList<const QWidget *> widgets { root };
    for (const QWidget *child : root->findChildren<QWidget *>()) {
        widgets << child;
    }
    for (const QWidget *widget : widgets) {
        // Widgets hidden relative to the window, such as those on pages not shown, and widgets of
        // zero width are not judged.
        if (!widget->isVisibleTo(root->window()) || widget->width() <= 0) {
            continue;
        }
        const QFontMetrics metrics(widget->font());
        QString text;
        bool wrap = false;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            text = label->text();
            wrap = label->wordWrap();
            if (!label->pixmap().isNull()) {
                // A label's picture is measured in device-independent pixels against the label's
                // contents rectangle, so the check gives the same result at any scale factor.
                const QSize picture = label->pixmap().deviceIndependentSize().toSize();
                if (picture.width() > label->contentsRect().width()
                    || picture.height() > label->contentsRect().height()) {
                    cut << widget->objectName() + u" (picture)"_s;
                }
            }
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            text = button->text();
        } else if (const auto *box = qobject_cast<const QGroupBox *>(widget)) {
            // A group box title needs its text width plus 16 pixels to count as whole.
            if (metrics.horizontalAdvance(box->title()) + 16 > box->width()) {
                cut << box->title();
            }
            continue;
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
            // A field too low for its own font cuts what is typed in it.
            if (metrics.ascent() + metrics.descent() > edit->contentsRect().height()) {
                cut << widget->objectName() + u" (too low)"_s;
            }
            continue;
        } else {
            continue;
        }
        if (text.isEmpty()) {
            continue;
        }
        text.replace(u"\r\n"_s, u"\n"_s);
        const QRect room = Widgets::captionRoom(widget);
        // This is the same measurement that Widgets::fits makes, so the check and the automatic
        // shrinking agree on what fits.
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                                  (wrap ? Qt::TextWordWrap : 0) | Qt::TextShowMnemonic, text);
        // A single line's height is the label's own business: it is centred.
        const bool lines = wrap || text.contains(u'\n') || qobject_cast<const QAbstractButton *>(widget);
        // A single-line label is given height 0, so only its width can fail; buttons, wrapped text
        // and multi-line text must also fit their height.
        const int height = lines ? needed.height() - metrics.leading() : 0;
        // The one pixel of slack is the same as in Widgets::fits.
        if (needed.width() > room.width() || height > room.height() + 1) {
            cut << u"%1 「%2」 needs %3x%4 in %5x%6"_s.arg(widget->objectName(), text)
                       .arg(needed.width())
                       .arg(height)
                       .arg(room.width())
                       .arg(room.height());
        }
    }
    return cut;
}

// Whether a top-level window, with the window manager's frame, fits a screen
// of the given size in device pixels.
QString overflow(const QWidget *window, const QSize &screen)
{
    // windowHandle must exist, so the window has to have been shown before this is called.
    const QMargins margins = window->windowHandle()->frameMargins();
    // The logical size plus the frame margins, multiplied by the device pixel ratio, gives device
    // pixels: 674x499 with margins of 1, 1, 24 and 1 at 1.5 gives 676x524, that is 1014x786.
    const QSize frame = (window->size() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom()))
        * window->devicePixelRatioF();
    if (frame.width() <= screen.width() && frame.height() <= screen.height()) {
        // An empty string means the window fits; callers drop these entries before they report.
        return {};
    }
    return u"%1 is %2x%3 with its frame, the screen %4x%5"_s
        .arg(window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                            : window->objectName())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen.width())
        .arg(screen.height());
}

// Runs check on the modal box that open() shows, then closes it with Escape.
template<typename Open> void onModal(QObject *context, const std::function<void(QWidget *)> &check, Open open)
{
    bool seen = false;
    std::function<void()> look;
    // look polls every 20 ms until a modal widget is visible and exposed, then checks it and
    // closes it.
    look = [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (box && box->isVisible() && box->windowHandle() && box->windowHandle()->isExposed()) {
            // The short wait gives the window manager time to put its frame on the box before it
            // is measured.
            QTest::qWait(50); // the window manager's frame
            check(box);
            seen = true;
            // Closing the box ends its modal loop, so open() returns.
            box->close();
        } else {
            QTimer::singleShot(20, context, look);
        }
    };
    // The first poll is queued before open() runs, because open() blocks in the box's own event
    // loop and the polling has to happen inside it.
    QTimer::singleShot(20, context, look);
    open();
    // seen stays false if no modal box was ever found, and then the test fails.
    QVERIFY(seen);
}

} // namespace

// Takes the addresses the window would open in the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;
    // Q_INVOKABLE is needed because QDesktopServices calls the handler's method by its name,
    // "open".
    Q_INVOKABLE void open(const QUrl &url) { opened << url; }
};

class AccessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_f;

private Q_SLOTS:
    void initTestCase()
    {
        // Qt's translations are loaded before the window is built, so Qt's standard buttons and
        // its file dialog show Japanese text.
        QVERIFY(QtDialogs::loadQtTranslations());
        // One window is shared by all the tests, so each test that changes the type, the page or
        // the messages puts them back before it ends.
        m_f = std::make_unique<WindowFixture>();
        QVERIFY(m_f->startAndShow());
    }
    void cleanupTestCase() { m_f.reset(); }

    // A screen reader names every control the keyboard can reach by its own name.
    void everyFocusableControlHasAName()
    {
        for (const MainWindow::Page page : kPages) {
            m_f->window->showPage(page);
            QStringList unnamed;
            int named = 0;
            // The walk starts at the whole window, so the row of page buttons is judged along with
            // each page.
            findUnnamed(QAccessible::queryAccessibleInterface(m_f->window.get()), unnamed, named);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
            QVERIFY(named >= 5); // the row of buttons at least, less the page's own
        }
        const auto name = [this](const QString &object) {
            return QAccessible::queryAccessibleInterface(m_f->get<QWidget>(object))->text(QAccessible::Name);
        };
        QCOMPARE(name(u"txtColorCode0"_s), u"外枠の色"_s);
        QCOMPARE(name(u"txtColorCode8"_s), u"合計の文字の色"_s);
        QCOMPARE(name(u"cmdColorChange1"_s), u"背景の色を変更"_s);
        QCOMPARE(name(u"txtCount2"_s), u"昨日"_s);
        QCOMPARE(name(u"txtConnectInfo2"_s), u"パスワード"_s);
        QCOMPARE(name(u"cmdMakeServerData"_s), u"Veltarunoカウンタのサーバー用データを作成する"_s);
        QCOMPARE(name(u"cmdKousin"_s), u"プレビュー更新"_s);
        // Each swatch says its colour.
        QCOMPARE(name(u"lblColor0"_s), u"外枠の色の見本"_s);
        // A swatch's description begins with its colour code.
        QVERIFY(QAccessible::queryAccessibleInterface(m_f->get<QWidget>(u"lblColor0"_s))
                    ->text(QAccessible::Description)
                    .startsWith(u'#'));

        // The options dialog is judged as a window of its own, opened with default options.
        ServerOptionsDialog dialog;
        dialog.setOptions({});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList unnamed;
        int named = 0;
        findUnnamed(QAccessible::queryAccessibleInterface(&dialog), unnamed, named);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        QVERIFY(named >= 9);
    }

    // Groups are named by their own captions; lines and empty labels have no
    // name (Qt would give them the page's); the overwrite box is described by
    // its warning; the preview is a picture with words, never focused.
    void groupsLinesAndLabelsSayTheirOwn()
    {
        QStringList wrong;
        int groups = 0;
        // The check loops over a list of roots that holds only the main window.
        for (QWidget *root : std::initializer_list<QWidget *> { m_f->window.get() }) {
            for (const QGroupBox *box : root->findChildren<QGroupBox *>()) {
                ++groups;
                const QString name
                    = QAccessible::queryAccessibleInterface(const_cast<QGroupBox *>(box))->text(QAccessible::Name);
                if (name != box->title()) {
                    wrong << u"group 「%1」 named 「%2」"_s.arg(box->title(), name);
                }
            }
            for (QLabel *label : root->findChildren<QLabel *>()) {
                // Labels with text, a picture or an accessible name of their own are skipped; only
                // labels that show nothing must have no name.
                if (!label->text().isEmpty() || !label->pixmap().isNull() || !label->accessibleName().isEmpty()) {
                    continue;
                }
                const QString name = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
                if (!name.isEmpty()) {
                    wrong << u"empty label %1 named 「%2」"_s.arg(label->objectName(), name);
                }
            }
            // The Separator frames that horizontalLine builds must have the separator role and an
            // empty name.
            for (QFrame *line : root->findChildren<Separator *>()) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(line);
                if (iface->role() != QAccessible::Separator || !iface->text(QAccessible::Name).isEmpty()) {
                    wrong << u"line named 「%1」"_s.arg(iface->text(QAccessible::Name));
                }
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"\n"_s)));
        QVERIFY(groups >= 8); // four pages and the four frames of page １

        const auto description = [this](const QString &object) {
            return QAccessible::queryAccessibleInterface(m_f->get<QWidget>(object))->text(QAccessible::Description);
        };
        QCOMPARE(description(u"chkNewCounter"_s),
                 u"ここにチェックを入れるとサーバ上のカウンタ保存用ファイルを上書きします。"_s);
        QCOMPARE(description(u"lblColor0"_s), u"#800000（暗い赤）"_s);

        m_f->window->showPage(MainWindow::Page::Layout);
        QAccessibleInterface *preview = QAccessible::queryAccessibleInterface(m_f->get<QWidget>(u"picPreview"_s));
        QCOMPARE(preview->role(), QAccessible::Graphic);
        QCOMPARE(preview->text(QAccessible::Name), u"カウンタのプレビュー"_s);
        QCOMPARE(preview->childCount(), 0);
        // The preview's description is checked for each expected part as a substring, so the order
        // and the separators between parts are not tested.
        const QString told = preview->text(QAccessible::Description);
        for (const QString &part :
             { u"Type１（287×64）"_s, u"外枠の色#800000（暗い赤）"_s, u"背景の色#FFFF80（淡い黄）"_s,
               u"合計の文字の色#FFFF00（黄）"_s, u"合計52,802"_s, u"今日525"_s }) {
            QVERIFY2(told.contains(part), qPrintable(told + u" lacks "_s + part));
        }
        QVERIFY(!preview->state().focusable);
        QVERIFY(!preview->state().focused);
        // Type ２ leaves out the colours it does not use and shows its own figures.
        m_f->window->document().setCounterType(CounterType::Type2);
        QVERIFY(m_f->waitForPreview());
        const QString type2 = preview->text(QAccessible::Description);
        QVERIFY2(type2.contains(u"Type２（177×83）"_s) && type2.contains(u"合計741,271"_s)
                     && !type2.contains(u"合計の文字の色"_s),
                 qPrintable(type2));
        // Type 1 is restored, because later tests expect its controls and its focus order.
        m_f->window->document().setCounterType(CounterType::Type1);
        QVERIFY(m_f->waitForPreview());
    }

    // The logo is a link the keyboard reaches and opens, as the mouse does.
    void logoOpensTheHomePageFromTheKeyboard()
    {
        UrlCatcher catcher;
        // Addresses with the https scheme go to the catcher instead of a browser, so each
        // activation is counted.
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        // The guard removes the handler even when a failed check returns from the test early.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"https"_s); });
        auto *logo = m_f->get<QWidget>(u"picLogo"_s);
        QVERIFY(logo->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(logo);
        QCOMPARE(iface->role(), QAccessible::Link);
        QCOMPARE(iface->text(QAccessible::Name), u"Veltarunoのホームページを開く"_s);
        logo->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), logo);
        // Return, Space and the accessible press action each open the link once, which is why
        // three addresses are expected.
        QTest::keyClick(logo, Qt::Key_Return);
        QTest::keyClick(logo, Qt::Key_Space);
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(catcher.opened.size(), 3);
        QCOMPARE(catcher.opened.constFirst().host(), u"velcounter.example.org"_s);
    }

    // Tab goes round each page and the row of buttons, in the order of the
    // page; Shift+Tab goes back the same way. The preview is passed by.
    void tabGoesRoundThePageAndItsButtons_data()
    {
        QTest::addColumn<MainWindow::Page>("page");
        QTest::addColumn<QStringList>("order");
        // The row of page buttons follows each page's controls in the Tab order, starting with
        // cmdCommand3.
        const QStringList top { u"cmdCommand3"_s,  u"cmdCommand0"_s,  u"cmdCommand1"_s, u"cmdCommand2"_s,
                                u"cmdSaveLoad0"_s, u"cmdSaveLoad1"_s, u"picLogo"_s };
        // The button of the page shown is taken out of the expected row, since that page is the
        // one already open.
        const auto without = [&top](const QString &shown) {
            QStringList row = top;
            row.removeAll(shown);
            return row;
        };
        QStringList layout { u"cmdKousin"_s };
        // The 14 colour slots each give a field followed by its change button.
        for (int slot = 0; slot < 14; ++slot) {
            layout << u"txtColorCode%1"_s.arg(slot) << u"cmdColorChange%1"_s.arg(slot);
        }
        layout << u"optCounterType0"_s << u"txtCounterTag"_s << u"txtMailAddress"_s;
        QTest::newRow("１．レイアウトの作成") << MainWindow::Page::Layout << layout + without(u"cmdCommand0"_s);
        QStringList counts;
        for (int n = 0; n < 8; ++n) {
            counts << u"txtCount%1"_s.arg(n);
        }
        counts << u"chkNewCounter"_s << u"cmdReadServerCounts"_s;
        QTest::newRow("２．カウンタの初期値") << MainWindow::Page::Count << counts + without(u"cmdCommand1"_s);
        // The About page has no controls of its own in the chain, so only the row is expected.
        QTest::newRow("確認してください") << MainWindow::Page::About << without(u"cmdCommand3"_s);
    }
    void tabGoesRoundThePageAndItsButtons()
    {
        QFETCH(MainWindow::Page, page);
        QFETCH(QStringList, order);
        m_f->window->showPage(page);
        m_f->window->activateWindow();
        QTRY_VERIFY(m_f->window->isActiveWindow());
        auto *first = m_f->get<QWidget>(order.constFirst());
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QStringList went { order.constFirst() };
        // order.size() Tabs go round once and back to the start, so went ends with order.size() +
        // 1 names.
        for (int step = 0; step < order.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QApplication::processEvents();
            went << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"(none)"_s);
        }
        // The expected list ends with the first name again, which proves the Tab chain wraps
        // around.
        QCOMPARE(went, order + QStringList { order.constFirst() });
        // And back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // Shift+Tab from the first control goes back to the last one.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), order.constLast());
        // Messages recorded while the focus passed by are dropped, so later tests count theirs
        // from zero.
        m_f->dialogs.messages.clear();
    }

    // Tab enters the type choice on the chosen type.
    void tabEntersTheChosenType()
    {
        m_f->window->showPage(MainWindow::Page::Layout);
        // With Type 2 chosen, tabOntoCheckedChoice leaves only optCounterType1 in the chain, so
        // Tab from the last colour button lands there and not on the first type.
        m_f->window->document().setCounterType(CounterType::Type2);
        QVERIFY(m_f->waitForPreview());
        auto *before = m_f->get<QWidget>(u"cmdColorChange13"_s);
        before->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), before);
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_f->get<QWidget>(u"optCounterType1"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), before);
        // Type 1 is restored, and the test waits for the preview, before the next test runs.
        m_f->window->document().setCounterType(CounterType::Type1);
        QVERIFY(m_f->waitForPreview());
        m_f->dialogs.messages.clear();
    }

    // The grid names its columns, and the hidden letter column is not read.
    void gridColumnsHaveNames()
    {
        auto *grid = m_f->get<QTableView>(u"msgDirList"_s);
        auto *model = qobject_cast<RemoteListModel *>(grid->model());
        // One folder row and one file row, enough to read both kinds through the table interface.
        model->setRows({ { RowKind::Folder, u"www"_s, "www" }, { RowKind::File, u"a.txt"_s, "a.txt" } });
        m_f->window->showPage(MainWindow::Page::Server);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
        QAccessibleTableInterface *table = iface->tableInterface();
        QVERIFY(table);
        QStringList read;
        for (int row = 0; row < table->rowCount(); ++row) {
            // Only columns 1 and 2 are read; column 0 is hidden and is checked separately.
            for (int column = 1; column <= 2; ++column) {
                read << table->cellAt(row, column)->text(QAccessible::Name);
            }
            // The letter column is hidden, and told so.
            QVERIFY(table->cellAt(row, 0)->state().invisible);
        }
        QCOMPARE(read, (QStringList { u"フォルダ"_s, u"www"_s, u"ファイル"_s, u"a.txt"_s }));
        QVERIFY(grid->isColumnHidden(0));
        QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::AccessibleTextRole).toString(), u"種類"_s);
        QCOMPARE(model->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(), u"名前"_s);
        // The rows are removed again so that the server page starts empty in later tests.
        model->blank();
    }

    // Qt's own buttons speak Japanese: the install question tells the user to
    // press 【キャンセル】.
    void standardButtonsSpeakJapanese()
    {
        QtDialogs dialogs;
        dialogs.setParent(m_f->window.get());
        QStringList buttons;
        // The timer fires while message() runs its modal loop; it collects the button texts
        // without their '&' markers and then clicks Cancel.
        QTimer::singleShot(100, this, [&buttons] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            for (QAbstractButton *button : box->buttons()) {
                buttons << button->text().remove(u'&');
            }
            box->button(QMessageBox::Cancel)->click();
        });
        const Dialogs::Answer answer = dialogs.message(u"【キャンセル】を押してください。"_s, u"確認"_s,
                                                       Dialogs::Icon::None, Dialogs::Buttons::OkCancel);
        QCOMPARE(answer, Dialogs::Answer::Cancel);
        QVERIFY2(buttons.contains(u"キャンセル"_s), qPrintable(buttons.join(u'|')));
        // The message box took the activation, so the main window is activated again for the tests
        // that follow.
        m_f->window->activateWindow();
        QTRY_VERIFY(m_f->window->isActiveWindow());
    }

    // The row of page buttons hands the keyboard to the page it opens.
    void pageButtonsFocusThePage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("focused");
        QTest::newRow("layout") << u"cmdCommand0"_s << u"cmdKousin"_s;
        QTest::newRow("counts") << u"cmdCommand1"_s << u"txtCount0"_s;
        QTest::newRow("server") << u"cmdCommand2"_s << u"txtConnectInfo0"_s;
    }
    void pageButtonsFocusThePage()
    {
        QFETCH(QString, button);
        QFETCH(QString, focused);
        // Each row starts from the About page, so pressing the button is what shows the target
        // page.
        m_f->window->showPage(MainWindow::Page::About);
        m_f->window->activateWindow();
        QTRY_VERIFY(m_f->window->isActiveWindow());
        auto *pressed = m_f->get<QPushButton>(button);
        pressed->setFocus(Qt::TabFocusReason);
        // Space on a focused push button clicks it.
        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_COMPARE(QApplication::focusWidget(), m_f->get<QWidget>(focused));
    }

    // The focus shows plainly on every kind of control: a ring around it.
    void focusRingFollowsTheKeyboard_data()
    {
        QTest::addColumn<MainWindow::Page>("page");
        QTest::addColumn<QString>("control");
        QTest::newRow("button") << MainWindow::Page::Layout << u"cmdColorChange3"_s;
        QTest::newRow("colour field") << MainWindow::Page::Layout << u"txtColorCode0"_s;
        QTest::newRow("type choice") << MainWindow::Page::Layout << u"optCounterType1"_s;
        QTest::newRow("count field") << MainWindow::Page::Count << u"txtCount3"_s;
        QTest::newRow("check box") << MainWindow::Page::Count << u"chkNewCounter"_s;
        QTest::newRow("password") << MainWindow::Page::Server << u"txtConnectInfo2"_s;
        QTest::newRow("grid") << MainWindow::Page::Server << u"msgDirList"_s;
    }
    void focusRingFollowsTheKeyboard()
    {
        QFETCH(MainWindow::Page, page);
        QFETCH(QString, control);
        m_f->window->showPage(page);
        auto *widget = m_f->get<QWidget>(control);
        widget->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
        auto *ring = m_f->get<FocusRing>(u"focusRing"_s);
        QTRY_VERIFY(ring->isVisible());
        QCOMPARE(ring->target(), widget);
        // The control's rectangle in window coordinates must lie inside the ring, and the ring
        // must be larger than it.
        const QRect around(widget->mapTo(m_f->window.get(), QPoint(0, 0)), widget->size());
        QVERIFY(ring->geometry().contains(around));
        QVERIFY(!around.contains(ring->geometry()));
        // Drawn on top: the ring's colour along its upper edge.
        const QImage shot = m_f->window->grab(ring->geometry()).toImage();
        const QColor highlight = ring->palette().color(QPalette::Highlight);
        int coloured = 0;
        // Four pixels at each end are skipped, where the rounded corners leave the stroke off that
        // row.
        for (int x = 4; x < shot.width() - 4; ++x) {
            const QColor pixel = shot.pixelColor(x, 1);
            // A pixel counts when the summed difference of its red, green and blue from the
            // highlight colour is under 60; the comparison adds 0 or 1.
            coloured += qAbs(pixel.red() - highlight.red()) + qAbs(pixel.green() - highlight.green())
                    + qAbs(pixel.blue() - highlight.blue())
                < 60;
        }
        // More than half of the pixels checked along the edge must carry the highlight colour.
        QVERIFY2(coloured > (shot.width() - 8) / 2, qPrintable(QString::number(coloured)));
        m_f->dialogs.messages.clear();
    }

    // Tab leaves the embed tag as it is and goes on to the mail address.
    void tabLeavesTheTag()
    {
        m_f->window->showPage(MainWindow::Page::Layout);
        auto *tag = m_f->get<QPlainTextEdit>(u"txtCounterTag"_s);
        const QString before = tag->toPlainText();
        m_f->dialogs.messages.clear();
        tag->setFocus(Qt::TabFocusReason);
        // Focusing the tag shows exactly one message, the one about the copy.
        QTRY_COMPARE(m_f->dialogs.messages.size(), 1); // the copy's message
        QTest::keyClick(tag, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_f->get<QLineEdit>(u"txtMailAddress"_s));
        // The text is unchanged after Tab and after Shift+Tab, so both keys move the focus instead
        // of inserting a tab character.
        QCOMPARE(tag->toPlainText(), before);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), tag);
        QCOMPARE(tag->toPlainText(), before);
    }

    // 詳細設定 opens on the choice that holds; the key file is for SFTP alone.
    void optionsDialogFocusAndKeyFile_data()
    {
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<FtpSecurity>("security");
        QTest::newRow("PHP7, FTPS") << ServerPhp::Php7 << FtpSecurity::FtpsIfOffered;
        QTest::newRow("PHP5, SFTP") << ServerPhp::Php5 << FtpSecurity::Sftp;
        QTest::newRow("PHP5, plain FTP") << ServerPhp::Php5 << FtpSecurity::PlainFtp;
    }
    void optionsDialogFocusAndKeyFile()
    {
        QFETCH(ServerPhp, php);
        QFETCH(FtpSecurity, security);
        ServerOptionsDialog dialog;
        ServerOptions options;
        options.php = php;
        options.security = security;
        dialog.setOptions(options);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        QTRY_VERIFY(dialog.isActiveWindow());
        // On the first tab, on the choice that holds; Tab enters the others
        // on theirs too.
        const auto *securityChoice = dialog.findChild<QRadioButton *>(u"optSecurity%1"_s.arg(int(security)));
        QTRY_COMPARE(QApplication::focusWidget(), securityChoice);
        // Of the five security choices, only the chosen one is in the Tab chain.
        for (int n = 0; n < 5; ++n) {
            const auto *choice = dialog.findChild<QRadioButton *>(u"optSecurity%1"_s.arg(n));
            QCOMPARE(bool(choice->focusPolicy() & Qt::TabFocus), n == int(security));
        }
        const auto *phpChoice = dialog.findChild<QRadioButton *>(u"optServerPhp%1"_s.arg(int(php)));
        QVERIFY(phpChoice->focusPolicy() & Qt::TabFocus);
        // The two PHP choices are 0 and 1, so 1 minus the chosen one is the other choice.
        QVERIFY(
            !(dialog.findChild<QRadioButton *>(u"optServerPhp%1"_s.arg(1 - int(php)))->focusPolicy() & Qt::TabFocus));
        const bool sftp = security == FtpSecurity::Sftp;
        // The key file field and its button are enabled only when SFTP is chosen.
        QCOMPARE(dialog.findChild<QLineEdit *>(u"txtKeyFile"_s)->isEnabled(), sftp);
        QCOMPARE(dialog.findChild<QPushButton *>(u"cmdKeyFile"_s)->isEnabled(), sftp);
        // Choosing SFTP by keyboard opens the key file.
        auto *sftpChoice = dialog.findChild<QRadioButton *>(u"optSecurity3"_s);
        sftpChoice->setFocus(Qt::TabFocusReason);
        // Space chooses the focused radio button, and that turns the key file controls on.
        QTest::keyClick(sftpChoice, Qt::Key_Space);
        QVERIFY(dialog.findChild<QLineEdit *>(u"txtKeyFile"_s)->isEnabled());
    }

    // After a count message the "0" is selected: typing replaces it. The real
    // message box, closed with the keyboard, takes the window's activation.
    void typingAfterACountMessageReplacesTheZero()
    {
        // The shared window is hidden and a second window is built with real dialogs, so a real
        // message box takes the activation.
        m_f->window->hide();
        QTemporaryDir dir;
        QtDialogs dialogs;
        NoFtp ftp;
        MainWindow window(AppPaths::forFolder(dir.path()), dialogs, ftp);
        dialogs.setParent(&window);
        window.startUp();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        window.showPage(MainWindow::Page::Count);
        auto *field = window.findChild<QLineEdit *>(u"txtCount1"_s);
        field->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // A value that is not a number makes leaving the field raise the count message.
        field->setText(u"abc"_s);
        bool answered = false;
        // answer polls every 50 ms until a message box is active and presses Return on it; it
        // stops rescheduling once it has answered.
        const std::function<void()> answer = [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                QTest::keyClick(box, Qt::Key_Return);
                answered = true;
            } else if (!answered) {
                QTimer::singleShot(50, this, answer);
            }
        };
        QTimer::singleShot(50, this, answer);
        // Tab blocks inside the box's modal loop until answer presses Return.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(answered);
        // What the window manager does when the box has gone.
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The field holds a selected "0", so typing 5 replaces it and the text becomes "5".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
        QCOMPARE(field->text(), u"5"_s);
        // The second window is closed and the shared one is shown and activated again for the
        // remaining tests.
        window.close();
        m_f->window->show();
        m_f->window->activateWindow();
        QTRY_VERIFY(m_f->window->isActiveWindow());
    }

    // Every page and 詳細設定 at this run's scale (QT_SCALE_FACTOR): no caption is cut.
    void noTextIsCut()
    {
        QStringList cut;
        for (const MainWindow::Page page : kPages) {
            m_f->window->showPage(page);
            // A short wait lets the page switch take effect before anything is measured.
            QTest::qWait(20);
            cut << cutTexts(m_f->window.get());
        }
        ServerOptionsDialog dialog;
        dialog.setOptions({});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        cut << cutTexts(&dialog);
        // The row of page buttons appears on every page, so its faults would otherwise be listed
        // once per page.
        cut.removeDuplicates();
        QVERIFY2(
            cut.isEmpty(),
            qPrintable(u"at scale "_s + qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s) + u": "_s + cut.join(u"\n"_s)));
    }

    // Every window and box fits a laptop's screen, the window manager's
    // frame included: 1366x700 at scale 1. At a larger scale the main window
    // fits the screen it is on (this run's: 1366x768 at 1.5), scrolling
    // where the designed client area cannot.
    void everyWindowFitsTheScreen()
    {
        Openbox manager;
        // Without the window manager there are no frames to measure, and the test is skipped with
        // the reason returned.
        if (const QString why = manager.start(); !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        X11Windows x;
        QVERIFY2(x.isOpen(), "needs an X display (run under xvfb-run)");
        QTRY_VERIFY_WITH_TIMEOUT(x.hasWindowManager(), 10000);
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s).toDouble();
        // Above scale 1 the screen's logical size times the scale gives its size in device pixels;
        // at scale 1 a fixed 1366x700 is used.
        const QSize laptop = scale > 1.0 ? QGuiApplication::primaryScreen()->size() * scale : QSize(1366, 700);
        QStringList over;

        // The main window, framed anew by the window manager. One that has
        // just named itself may not manage windows yet: mapped again until
        // it does.
        bool framed = false;
        // Up to five hide-and-show cycles, until the window has a top frame margin.
        for (int attempt = 0; attempt < 5 && !framed; ++attempt) {
            m_f->window->hide();
            QTest::qWait(200);
            m_f->window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_f->window.get()));
            framed = QTest::qWaitFor([&] { return m_f->window->windowHandle()->frameMargins().top() > 0; }, 2000);
        }
        QVERIFY2(framed, "the window manager put no frame around the window");
        QTest::qWait(100);
        over << overflow(m_f->window.get(), laptop);
        // Whatever the room, every control can be scrolled to.
        auto *area = m_f->get<QWidget>(u"clientArea"_s);
        // The client area keeps its designed logical size at every scale.
        QCOMPARE(area->size(), QSize(674, 499));
        // When the window is smaller than its client area, focusing the last field must scroll it
        // fully into view.
        if (m_f->window->size() != area->size()) {
            auto *last = m_f->get<QWidget>(u"txtMailAddress"_s);
            m_f->window->showPage(MainWindow::Page::Layout);
            last->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(QRect(QPoint(0, 0), m_f->window->size())
                            .contains(QRect(last->mapTo(m_f->window.get(), QPoint(0, 0)), last->size())));
        }
        // Above scale 1 only the main window is checked.
        if (scale > 1.0) {
            QVERIFY2(over.join(QString()).isEmpty(), qPrintable(over.join(u"\n"_s)));
            return;
        }

        ServerOptionsDialog options(m_f->window.get());
        options.setOptions({});
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        QTRY_VERIFY_WITH_TIMEOUT(options.windowHandle()->frameMargins().top() > 0, 5000);
        over << overflow(&options, laptop);
        options.hide();

        // The view is filled with the longest figures and notes, so the counts box is as large as
        // it can get.
        ServerCountsView view;
        view.folder = u"/home/site/public_html/blog/2026/"_s;
        view.totalText = u"99,999,999"_s;
        view.dayNames = { u"今日"_s, u"昨日"_s, u"2日前"_s, u"3日前"_s, u"4日前"_s, u"5日前"_s, u"6日前"_s };
        view.dayTexts = { u"99,999"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s };
        view.note = u"サーバーの日付（13日）の数値です。この数値はサーバーの日付で13日のものです。"_s;
        view.problem = u"合計の999,999,999は、合計の上限（99,999,999）を超えています。"_s;
        QtDialogs dialogs;
        dialogs.setParent(m_f->window.get());
        const auto check = [&over, &laptop](QWidget *box) {
            // The result is ignored: a box without a frame is still measured.
            [[maybe_unused]] const bool framed
                = QTest::qWaitFor([box] { return box->windowHandle()->frameMargins().top() > 0; }, 2000);
            over << overflow(box, laptop);
        };
        onModal(this, check, [&] { dialogs.showServerCounts(view); });
        onModal(this, check, [&] {
            dialogs.askPassword(u"パスワードを入力してください。\r\n接続先：ftp.example.jp"_s, u"パスワード"_s);
        });
        onModal(this, check, [&] {
            dialogs.choice(u"パスワードもこのファイルに保存しますか？\r\nファイルを渡したりバックアップしたりすると、"
                           u"パスワードも一緒に渡ります（暗号化されません）。"_s,
                           u"パスワードの保存"_s, Dialogs::Icon::Exclamation, u"パスワードを含める"_s,
                           u"含めずに保存"_s, Dialogs::Answer::Cancel);
        });
        onModal(this, check, [&] { dialogs.openFile(u"Veltaruno設定 ファイル (*.inia)|*.inia"_s); });
        onModal(this, check, [&] { dialogs.saveFile(u"Veltaruno設定 ファイル (*.inia)|*.inia"_s); });
        // The longest of the messages: a certificate nothing vouches for.
        QString lines;
        // Fourteen certificate lines make the tallest message the test shows.
        for (int n = 0; n < 14; ++n) {
            lines += u"発行先：CN=ftp.example.jp, O=Example Hosting, C=JP\r\n"_s;
        }
        onModal(this, check, [&] {
            dialogs.message(lines, u"証明書の確認"_s, Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel);
        });
        // Windows that fit left empty entries, and these are removed before the check.
        over.removeAll(QString());
        QVERIFY2(over.isEmpty(), qPrintable(over.join(u"\n"_s)));
    }

    // Qt's file dialog as the window opens it: Japanese kinds of file, and
    // columns wide enough for what they hold.
    void fileDialogSpeaksJapaneseWithReadableColumns()
    {
        QTemporaryDir dir;
        // One folder and one 1000-byte file give the view at least one row of each kind.
        QVERIFY(QDir(dir.path()).mkdir(u"サイト"_s));
        QVERIFY(TestFiles::writeBytes(dir.filePath(u"mine.inia"_s), QByteArray(1000, 'x')));
        QStringList seen;
        onModal(
            this,
            [&seen](QWidget *box) {
                auto *view = box->findChild<QTreeView *>(u"treeView"_s);
                QVERIFY(view);
                // The file system model loads rows in the background, so the test waits until both
                // rows are there.
                QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) >= 2);
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                    // Columns 1 to 3 of Qt's file view hold the size, the kind and the date.
                    for (int column = 1; column <= 3; ++column) {
                        const QString text = view->model()->index(row, column, view->rootIndex()).data().toString();
                        seen << text;
                        // Each cell's text plus 8 pixels must fit the width of its column.
                        const int needed = view->fontMetrics().horizontalAdvance(text) + 8;
                        QVERIFY2(view->header()->sectionSize(column) >= needed,
                                 qPrintable(u"「%1」 in %2 px"_s.arg(text).arg(view->header()->sectionSize(column))));
                    }
                }
            },
            [&] { FileDialogs::openFile(m_f->window.get(), {}, dir.path(), u"Veltaruno設定 ファイル (*.inia)"_s); });
        // Folders show the translated folder kind, and files show the filter's description as
        // their kind.
        QVERIFY2(seen.contains(u"フォルダ"_s) && seen.contains(u"Veltaruno設定ファイル"_s),
                 qPrintable(seen.join(u'|')));
        QVERIFY2(!seen.contains(u"Folder"_s), qPrintable(seen.join(u'|')));
    }
};

VEL_WINDOW_TEST_MAIN(AccessTest)
#include "AccessTest.moc"
