// The window for the keyboard, for a screen reader and at every scale: what
// each control is called, where the focus goes, and that no text is cut.

#include "QtDialogs.h"
#include "RemoteListModel.h"
#include "ServerOptionsDialog.h"
#include "Widgets.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTimer>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

const MainWindow::Page kPages[]
    = { MainWindow::Page::Layout, MainWindow::Page::Count, MainWindow::Page::Server, MainWindow::Page::About };

// Every focusable control in view under iface that has no name, or one that
// holds a line break; the browser's page is the browser's own.
void findUnnamed(QAccessibleInterface *iface, QStringList &unnamed, int &named)
{
    if (!iface || !iface->isValid()) {
        return;
    }
    if (qobject_cast<QWebEngineView *>(iface->object())) {
        return;
    }
    const QAccessible::State state = iface->state();
    if (state.focusable && !state.invisible && !state.disabled) {
        const QString name = iface->text(QAccessible::Name);
        const QObject *object = iface->object();
        const QString who = object && !object->objectName().isEmpty()
            ? object->objectName()
            : u"%1 in %2"_s.arg(int(iface->role()))
                  .arg(iface->parent() && iface->parent()->object() ? iface->parent()->object()->objectName()
                                                                    : QString());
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
    QList<const QWidget *> widgets { root };
    for (const QWidget *child : root->findChildren<QWidget *>()) {
        widgets << child;
    }
    for (const QWidget *widget : widgets) {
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
                const QSize picture = label->pixmap().deviceIndependentSize().toSize();
                if (picture.width() > label->contentsRect().width()
                    || picture.height() > label->contentsRect().height()) {
                    cut << widget->objectName() + u" (picture)"_s;
                }
            }
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            text = button->text();
        } else if (const auto *box = qobject_cast<const QGroupBox *>(widget)) {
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
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                                  (wrap ? Qt::TextWordWrap : 0) | Qt::TextShowMnemonic, text);
        // A single line's height is the label's own business: it is centred.
        const bool lines = wrap || text.contains(u'\n') || qobject_cast<const QAbstractButton *>(widget);
        const int height = lines ? needed.height() - metrics.leading() : 0;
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

} // namespace

class AccessTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_f;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QtDialogs::loadQtTranslations());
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
        QVERIFY(QAccessible::queryAccessibleInterface(m_f->get<QWidget>(u"lblColor0"_s))
                    ->text(QAccessible::Description)
                    .startsWith(u'#'));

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

    // The grid names its columns, and the hidden letter column is not read.
    void gridColumnsHaveNames()
    {
        auto *grid = m_f->get<QTableView>(u"msgDirList"_s);
        auto *model = qobject_cast<RemoteListModel *>(grid->model());
        model->setRows({ { RowKind::Folder, u"www"_s, "www" }, { RowKind::File, u"a.txt"_s, "a.txt" } });
        m_f->window->showPage(MainWindow::Page::Server);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
        QAccessibleTableInterface *table = iface->tableInterface();
        QVERIFY(table);
        QStringList read;
        for (int row = 0; row < table->rowCount(); ++row) {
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
        model->blank();
    }

    // Qt's own buttons speak Japanese: the install question tells the user to
    // press 【キャンセル】.
    void standardButtonsSpeakJapanese()
    {
        QtDialogs dialogs;
        dialogs.setParent(m_f->window.get());
        QStringList buttons;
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
        m_f->window->showPage(MainWindow::Page::About);
        m_f->window->activateWindow();
        QTRY_VERIFY(m_f->window->isActiveWindow());
        auto *pressed = m_f->get<QPushButton>(button);
        pressed->setFocus(Qt::TabFocusReason);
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
        const QRect around(widget->mapTo(m_f->window.get(), QPoint(0, 0)), widget->size());
        QVERIFY(ring->geometry().contains(around));
        QVERIFY(!around.contains(ring->geometry()));
        // Drawn on top: the ring's colour along its upper edge.
        const QImage shot = m_f->window->grab(ring->geometry()).toImage();
        const QColor highlight = ring->palette().color(QPalette::Highlight);
        int coloured = 0;
        for (int x = 4; x < shot.width() - 4; ++x) {
            const QColor pixel = shot.pixelColor(x, 1);
            coloured += qAbs(pixel.red() - highlight.red()) + qAbs(pixel.green() - highlight.green())
                    + qAbs(pixel.blue() - highlight.blue())
                < 60;
        }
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
        QTRY_COMPARE(m_f->dialogs.messages.size(), 1); // the copy's message
        QTest::keyClick(tag, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), m_f->get<QLineEdit>(u"txtMailAddress"_s));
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
        for (int n = 0; n < 5; ++n) {
            const auto *choice = dialog.findChild<QRadioButton *>(u"optSecurity%1"_s.arg(n));
            QCOMPARE(bool(choice->focusPolicy() & Qt::TabFocus), n == int(security));
        }
        const auto *phpChoice = dialog.findChild<QRadioButton *>(u"optServerPhp%1"_s.arg(int(php)));
        QVERIFY(phpChoice->focusPolicy() & Qt::TabFocus);
        QVERIFY(
            !(dialog.findChild<QRadioButton *>(u"optServerPhp%1"_s.arg(1 - int(php)))->focusPolicy() & Qt::TabFocus));
        const bool sftp = security == FtpSecurity::Sftp;
        QCOMPARE(dialog.findChild<QLineEdit *>(u"txtKeyFile"_s)->isEnabled(), sftp);
        QCOMPARE(dialog.findChild<QPushButton *>(u"cmdKeyFile"_s)->isEnabled(), sftp);
        // Choosing SFTP by keyboard opens the key file.
        auto *sftpChoice = dialog.findChild<QRadioButton *>(u"optSecurity3"_s);
        sftpChoice->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sftpChoice, Qt::Key_Space);
        QVERIFY(dialog.findChild<QLineEdit *>(u"txtKeyFile"_s)->isEnabled());
    }

    // After a count message the "0" is selected: typing replaces it. The real
    // message box, closed with the keyboard, takes the window's activation.
    void typingAfterACountMessageReplacesTheZero()
    {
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
        field->setText(u"abc"_s);
        bool answered = false;
        const std::function<void()> answer = [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                QTest::keyClick(box, Qt::Key_Return);
                answered = true;
            } else if (!answered) {
                QTimer::singleShot(50, this, answer);
            }
        };
        QTimer::singleShot(50, this, answer);
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(answered);
        // What the window manager does when the box has gone.
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
        QCOMPARE(field->text(), u"5"_s);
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
            QTest::qWait(20);
            cut << cutTexts(m_f->window.get());
        }
        ServerOptionsDialog dialog;
        dialog.setOptions({});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        cut << cutTexts(&dialog);
        cut.removeDuplicates();
        QVERIFY2(
            cut.isEmpty(),
            qPrintable(u"at scale "_s + qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s) + u": "_s + cut.join(u"\n"_s)));
    }
};

VEL_WINDOW_TEST_MAIN(AccessTest)
#include "AccessTest.moc"
