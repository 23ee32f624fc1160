/*
 * Builds the page of starting counter figures, eight right-aligned fields bound in both directions
 * to the SettingsDocument. It also holds the overwrite check box, the button that asks for a read
 * from the server, and a label naming the server day the figures came from. A FocusWatcher selects
 * a field's text on entry and validates it on exit. Each check runs from a zero-delay timer, so
 * that the message box opens only after the focus change has finished. Reading itself happens
 * elsewhere: the page only emits readClicked, and it shows progress when showReading is called.
 */
#include "CountPage.h"

#include "CountCheck.h"
#include "CounterReadback.h"
#include "CounterSettings.h"
#include "Dialogs.h"
#include "FocusWatcher.h"
#include "SettingsDocument.h"
#include "Twips.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

CountPage::CountPage(Dialogs &dialogs, SettingsDocument &document, QWidget *parent)
    : QGroupBox(QStringLiteral("２．カウンタの初期値"), parent)
    , m_dialogs(dialogs)
    , m_document(document)
{
    setObjectName(QStringLiteral("fraCommand1"));
    // Captions and tops are parallel arrays indexed like kCountFields, so entry n gives field n
    // its caption and its vertical position.
    const char16_t *captions[kCountFieldCount]
        = { u"合計", u"今日", u"昨日", u"一昨日", u"ニ昨日", u"三昨日", u"四昨日", u"五昨日" };
    const int tops[kCountFieldCount] = { 600, 1080, 1440, 1800, 2160, 2520, 2880, 3240 };
    auto *watcher = new FocusWatcher(this);
    for (int n = 0; n < kCountFieldCount; ++n) {
        QLabel *caption = Widgets::label(this, {}, QString::fromUtf16(captions[n]), twipsRect(480, tops[n], 855, 255),
                                         Qt::AlignRight | Qt::AlignVCenter);
        // Every keystroke is written to the document through textChanged. The document's
        // countChanged handler below writes back only when the text differs, which stops setText
        // from feeding itself through textChanged and setCount.
        auto *field = new QLineEdit(m_document.count(kCountFields.at(n)), this);
        field->setAccessibleName(caption->text());
        caption->setBuddy(field);
        field->setObjectName(QStringLiteral("txtCount%1").arg(n));
        field->setGeometry(twipsRect(1440, tops[n], 855, 270));
        field->setAlignment(Qt::AlignRight);
        m_counts.at(n) = field;
        watcher->watch(field);
        connect(field, &QLineEdit::textChanged, this,
                [this, n](const QString &text) { m_document.setCount(kCountFields.at(n), text); });
    }
    m_overwrite = new QCheckBox(QStringLiteral("カウンタの数値を左の通りに変更する"), this);
    m_overwrite->setObjectName(QStringLiteral("chkNewCounter"));
    m_overwrite->setGeometry(twipsRect(2880, 960, 3375, 255));
    m_overwrite->setChecked(m_document.settings().overwriteCounter);
    // A two-way binding with no loop: QAbstractButton::setChecked does nothing and emits no
    // toggled signal when the state is already the requested one.
    connect(m_overwrite, &QCheckBox::toggled, &m_document, &SettingsDocument::setOverwriteCounter);
    connect(&m_document, &SettingsDocument::overwriteCounterChanged, m_overwrite, &QCheckBox::setChecked);
    connect(&m_document, &SettingsDocument::countChanged, this, [this](CountField field) {
        if (countField(field)->text() != m_document.count(field)) {
            countField(field)->setText(m_document.count(field));
        }
    });

    QLabel *warning = Widgets::label(
        this, {}, QStringLiteral("ここにチェックを入れるとサーバ上のカウンタ保存用ファイルを上書きします。"),
        twipsRect(2880, 1320, 5895, 255));
    Widgets::setTextColor(warning, QColor(255, 0, 0));
    // The red warning is what the box does: a screen reader says it with the box.
    m_overwrite->setAccessibleDescription(warning->text());
    Widgets::label(this, {},
                   QStringLiteral("既にVeltarunoカウンタを利用していて、カウンターの数字を変更したくない場合は、チェッ"
                                  "クを入れないように注意してください。"),
                   twipsRect(2880, 1680, 6135, 495))
        ->setWordWrap(true);
    Widgets::label(this, {},
                   QStringLiteral("既に他のアクセスカウンターを利用していて、Veltarunoカウンタに移行する場合は、カウン"
                                  "ターの初期値を設定してください。"),
                   twipsRect(2880, 2400, 6255, 495))
        ->setWordWrap(true);

    // Below the texts, clear of every control above.
    m_read = new QPushButton(QStringLiteral("サーバーから読み込む"), this);
    m_read->setObjectName(QStringLiteral("cmdReadServerCounts"));
    m_read->setGeometry(twipsRect(2880, 3000, 2415, 375));
    // Empty until showReading(true) fills it, and cleared again by showReading(false).
    m_reading = Widgets::label(this, {}, QString(), twipsRect(5400, 3060, 3735, 255));
    // Which day of the server's the day counts are, when they were read back.
    m_countDay = Widgets::label(this, QStringLiteral("lblCountDay"),
                                CounterReadback::countDayText(m_document.settings().countDay),
                                twipsRect(480, 3720, 8775, 495));
    m_countDay->setWordWrap(true);
    connect(&m_document, &SettingsDocument::countDayChanged, this,
            [this](const QString &day) { m_countDay->setText(CounterReadback::countDayText(day)); });
    m_reading->setObjectName(QStringLiteral("lblReadServerCounts"));
    connect(m_read, &QPushButton::clicked, this, &CountPage::readClicked);

    // Tab order runs through the eight fields in order, then to the check box, then to the read
    // button.
    for (int n = 0; n + 1 < kCountFieldCount; ++n) {
        setTabOrder(m_counts.at(n), m_counts.at(n + 1));
    }
    setTabOrder(m_counts.back(), m_overwrite);
    setTabOrder(m_overwrite, m_read);

    connect(watcher, &FocusWatcher::gotFocus, this, [](QWidget *widget) {
        // After the event, so that a mouse press does not undo the selection.
        QTimer::singleShot(0, widget, [widget] { static_cast<QLineEdit *>(widget)->selectAll(); });
    });
    connect(watcher, &FocusWatcher::lostFocus, this, [this](QWidget *widget) {
        // The watcher watches only the count fields, so the widget is always found in m_counts and
        // n is a valid index.
        const auto n = std::find(m_counts.begin(), m_counts.end(), widget) - m_counts.begin();
        const CountField field = kCountFields.at(n);
        // The message box must not open while the focus change is under way.
        QTimer::singleShot(0, this, [this, field] { checkField(field); });
    });
}

void CountPage::checkField(CountField which)
{
    QLineEdit *field = countField(which);
    const QString title = QStringLiteral("無効な入力");
    // Any result other than Accepted shows its message. The field is then reset to the default
    // count, which through textChanged also resets the document. Finally the field is refocused,
    // so the user lands back on the rejected entry.
    switch (checkCount(which, field->text())) {
    case CountCheck::Accepted:
        return;
    case CountCheck::NotANumber:
        m_dialogs.message(QStringLiteral("数字を入力してください。"), title, Dialogs::Icon::Exclamation);
        break;
    case CountCheck::TotalTooLarge:
        m_dialogs.message(QStringLiteral("数字が大きすぎます。"), title, Dialogs::Icon::Exclamation);
        break;
    case CountCheck::DayTooLarge:
        m_dialogs.message(QStringLiteral("数字が大きすぎます。\r\n１日のアクセス数は99,999が上限となっています。"),
                          title, Dialogs::Icon::Exclamation);
        break;
    }
    field->setText(CounterSettings::defaultCount());
    // Selected here: after a real message box the field gets the focus back
    // with the window, which is no focus change of ours.
    field->selectAll();
    field->setFocus(Qt::OtherFocusReason);
}

void CountPage::showReading(bool reading)
{
    // The button is swapped to a stop caption rather than disabled, so the same readClicked signal
    // also serves to cancel a read in progress.
    m_read->setText(reading ? QStringLiteral("中止") : QStringLiteral("サーバーから読み込む"));
    m_reading->setText(reading ? QStringLiteral("サーバーから読み込み中…") : QString());
}
