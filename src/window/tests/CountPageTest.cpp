/*
 * Tests how the count page's txtCount fields react when focus leaves them, and the Tab order
 * through those fields. Each data row types text into one field, moves focus to chkNewCounter, and
 * checks any recorded dialog, the field's final text and where focus lands. Both tests share one
 * fixture window, created once in initTestCase and released in cleanupTestCase, so the rows run
 * one after another on the same page.
 */
#include "WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

class CountPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_f;

private Q_SLOTS:
    void initTestCase()
    {
        m_f = std::make_unique<WindowFixture>();
        QVERIFY(m_f->startAndShow());
        m_f->window->showPage(MainWindow::Page::Count);
    }
    void cleanupTestCase() { m_f.reset(); }

    void leavingAField_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: accepted
        // The text the field must hold after focus leaves it; every rejected row expects "0".
        QTest::addColumn<QString>("after");
        const QString a = u"数字を入力してください。"_s;
        const QString b = u"数字が大きすぎます。"_s;
        const QString c = u"数字が大きすぎます。\r\n１日のアクセス数は99,999が上限となっています。"_s;
        QTest::newRow("total at its limit") << 0 << u"99999999"_s << QString() << u"99999999"_s;
        QTest::newRow("total over its limit") << 0 << u"100000000"_s << b << u"0"_s;
        QTest::newRow("today at its limit") << 1 << u"99999"_s << QString() << u"99999"_s;
        QTest::newRow("today over its limit") << 1 << u"100000"_s << c << u"0"_s;
        QTest::newRow("empty") << 2 << u""_s << a << u"0"_s;
        QTest::newRow("spaces only") << 3 << u"   "_s << a << u"0"_s;
        QTest::newRow("letters") << 4 << u"abc"_s << a << u"0"_s;
        QTest::newRow("spaces kept when accepted") << 5 << u" 120 "_s << QString() << u" 120 "_s;
        QTest::newRow("negative accepted as typed") << 6 << u"-3"_s << QString() << u"-3"_s;
        QTest::newRow("fraction accepted as typed") << 7 << u"2.5"_s << QString() << u"2.5"_s;
        QTest::newRow("eleven digits in the total") << 0 << u"12345678901"_s << b << u"0"_s;
        QTest::newRow("eleven digits in a day") << 1 << u"12345678901"_s << c << u"0"_s;
        // Half-to-even rounding turns 99999.5 into 100000, which is over the 99,999 daily limit;
        // 99999.4 in the next row rounds to 99999 and passes.
        QTest::newRow("halfway rounds to even, rejected") << 2 << u"99999.5"_s << c << u"0"_s;
        QTest::newRow("below halfway, accepted") << 2 << u"99999.4"_s << QString() << u"99999.4"_s;
        QTest::newRow("total smaller than today is fine") << 0 << u"1"_s << QString() << u"1"_s;
    }
    void leavingAField()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, after);
        auto *edit = m_f->get<QLineEdit>(u"txtCount%1"_s.arg(field));
        auto *next = m_f->get<QCheckBox>(u"chkNewCounter"_s);
        // Recorded messages build up across rows, so they are cleared to count only this row's
        // dialog.
        m_f->dialogs.messages.clear();
        edit->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->setText(typed);
        next->setFocus(Qt::TabFocusReason);
        // Gives the focus-out handling time to run, so that the accepted branch does not pass
        // before a late dialog is recorded.
        QTest::qWait(30);
        if (message.isEmpty()) {
            QVERIFY(m_f->dialogs.messages.isEmpty());
            QCOMPARE(edit->text(), after);
            QCOMPARE(QApplication::focusWidget(), next);
            return;
        }
        QTRY_COMPARE(m_f->dialogs.messages.size(), 1);
        const auto &shown = m_f->dialogs.messages.constFirst();
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.title, u"無効な入力"_s);
        QCOMPARE(shown.icon, Dialogs::Icon::Exclamation);
        QCOMPARE(edit->text(), after);
        // A rejected value sends focus back to the field with the reset "0" selected.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QTRY_COMPARE(edit->selectedText(), u"0"_s);
    }

    void tabOrderRunsDownTheFieldsToTheCheckBox()
    {
        auto *first = m_f->get<QLineEdit>(u"txtCount0"_s);
        first->setText(u"0"_s);
        first->setFocus(Qt::TabFocusReason);
        QWidget *w = first;
        QStringList order;
        // Eight stops: the seven remaining fields and then the check box.
        for (int i = 0; i < 8; ++i) {
            w = w->nextInFocusChain();
            // Skips widgets a Tab press cannot land on, either because their focus policy lacks
            // Tab or because they are hidden, so only real Tab stops are listed.
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()) {
                w = w->nextInFocusChain();
            }
            order << w->objectName();
        }
        QCOMPARE(order,
                 (QStringList { u"txtCount1"_s, u"txtCount2"_s, u"txtCount3"_s, u"txtCount4"_s, u"txtCount5"_s,
                                u"txtCount6"_s, u"txtCount7"_s, u"chkNewCounter"_s }));
    }
};

VEL_WINDOW_TEST_MAIN(CountPageTest)
#include "CountPageTest.moc"
