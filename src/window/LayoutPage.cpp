/*
 * Builds the layout page's widgets at twip positions and binds them to SettingsDocument both ways.
 * Edits in the colour fields, type choices and mail field write to the document. The document's
 * change signals write back to the widgets, guarded against echoing a value already shown. A
 * single FocusWatcher selects a colour field's text on entry and copies the tag to the clipboard
 * when the tag field gets focus. The refreshRequested signal asks the owner to rebuild the
 * preview; the owner then calls showSwatches and setColorSlotEnabled.
 */
#include "LayoutPage.h"

#include "ColorCode.h"
#include "CounterSettings.h"
#include "Dialogs.h"
#include "FocusWatcher.h"
#include "Fonts.h"
#include "PreviewDescription.h"
#include "SettingsDocument.h"
#include "Twips.h"
#include "Widgets.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// One caption per slot, indexed by ColorSlot; slotName derives accessible names from these.
const char16_t *const kCaptions[kColorSlotCount] = { u"外枠の色",
                                                     u"背景の色",
                                                     u"グラフの色",
                                                     u"グラフの数字の色",
                                                     u"グラフの枠の色",
                                                     u"グラフの背景色",
                                                     u"合計の枠の色",
                                                     u"合計の枠の背景色",
                                                     u"\"合計\"の文字の色",
                                                     u"合計の数字の色",
                                                     u"昨日今日の枠の色",
                                                     u"昨日今日の枠の背景色",
                                                     u"\"昨日、今日\"の文字の色",
                                                     u"昨日今日の数字の色" };
// Rows are 360 twips apart, with 480-twip gaps after 2280 and 3840 where the horizontal lines at
// 2640 and 4200 sit.
const int kRowTops[kColorSlotCount]
    = { 480, 840, 1200, 1560, 1920, 2280, 2760, 3120, 3480, 3840, 4320, 4680, 5040, 5400 };

QGroupBox *frame(QWidget *parent, const QString &title, const QRect &place)
{
    auto *box = new QGroupBox(title, parent);
    box->setGeometry(place);
    // Its own caption: left unnamed, a group inside the page takes the page's.
    box->setAccessibleName(title);
    return box;
}

} // namespace

LayoutPage::LayoutPage(Dialogs &dialogs, SettingsDocument &document, QWidget *parent)
    : QGroupBox(QStringLiteral("１．レイアウトの作成"), parent)
    , m_dialogs(dialogs)
    , m_document(document)
{
    setObjectName(QStringLiteral("fraCommand0"));

    m_refreshButton = new QPushButton(QStringLiteral("プレビュー更新"), this);
    m_refreshButton->setObjectName(QStringLiteral("cmdKousin"));
    m_refreshButton->setGeometry(twipsRect(120, 480, 1215, 615));
    m_refreshButton->setAccessibleName(QStringLiteral("プレビュー更新"));
    connect(m_refreshButton, &QPushButton::clicked, this, &LayoutPage::refreshRequested);

    auto *focus = new FocusWatcher(this);
    const ColorSet &codes = m_document.settings().colorCodes;
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        Row &row = m_rows.at(slot);
        const int top = kRowTops[slot];
        // Captions end 105 twips before their field; the first two sit beside
        // the refresh button.
        const int captionLeft = slot < 2 ? 1335 : 120;
        row.caption
            = Widgets::label(this, QStringLiteral("Label2%1").arg(slot), QString::fromUtf16(kCaptions[slot]),
                             QRect(twips(captionLeft), twips(top), twips(2175) - twips(captionLeft), twips(255)),
                             Qt::AlignRight | Qt::AlignVCenter);
        // Starts from the record's code; every keystroke is written back through setColorCode.
        row.field = new QLineEdit(codes.at(slot), this);
        row.field->setObjectName(QStringLiteral("txtColorCode%1").arg(slot));
        row.field->setGeometry(twipsRect(2280, top, 855, 270));
        row.field->setAlignment(Qt::AlignCenter);
        row.field->setFont(Fonts::monospaceGothic(9));
        const QString name = slotName(slot);
        row.field->setAccessibleName(name);
        row.caption->setBuddy(row.field);
        focus->watch(row.field);
        connect(row.field, &QLineEdit::textChanged, this,
                [this, slot](const QString &code) { m_document.setColorCode(slot, code); });
        row.change = new QPushButton(QStringLiteral("変更"), this);
        row.change->setObjectName(QStringLiteral("cmdColorChange%1").arg(slot));
        // Taller than designed, centred on the field: the caption needs the room.
        row.change->setGeometry(twipsRect(3240, top - 30, 495, 330));
        row.change->setAccessibleName(QStringLiteral("%1を変更").arg(name));
        connect(row.change, &QPushButton::clicked, this, [this, slot] { pickColor(slot); });
        // The swatch shows the Base colour until setSwatchColor switches it to its own Window
        // colour.
        row.swatch = new QLabel(this);
        row.swatch->setObjectName(QStringLiteral("lblColor%1").arg(slot));
        row.swatch->setGeometry(twipsRect(3840, top, 255, 255));
        row.swatch->setFrameShape(QFrame::Box);
        row.swatch->setAutoFillBackground(true);
        row.swatch->setBackgroundRole(QPalette::Base);
        row.swatch->setAccessibleName(QStringLiteral("%1の見本").arg(name));
    }
    Widgets::horizontalLine(this, 240, 3720, 2640);
    Widgets::horizontalLine(this, 240, 3720, 4200);

    QGroupBox *typeFrame = frame(this, QStringLiteral("カウンタの種類を選択"), twipsRect(4320, 360, 5175, 735));
    const char16_t *typeCaptions[kCounterTypeCount] = { u"Type１ (287x64)", u"Type２ (177x83)" };
    // Apart enough that the first caption does not run into the second choice.
    const int typeLefts[kCounterTypeCount] = { 240, 2280 };
    for (int i = 0; i < kCounterTypeCount; ++i) {
        auto *option = new QRadioButton(QString::fromUtf16(typeCaptions[i]), typeFrame);
        option->setObjectName(QStringLiteral("optCounterType%1").arg(i));
        // Wider than designed: the stand-in fonts need the room.
        option->setGeometry(twipsRect(typeLefts[i], 360, 1785, 255));
        // A click refreshes the preview; a new type does so through the record.
        connect(option, &QRadioButton::clicked, this, [this, type = kCounterTypes.at(i)] {
            if (m_document.settings().counterType == type) {
                Q_EMIT refreshRequested();
            } else {
                m_document.setCounterType(type);
            }
        });
        m_types.at(i) = option;
    }
    // typeIndex maps the record's type to its button, so exactly one choice starts checked.
    m_types.at(typeIndex(m_document.settings().counterType))->setChecked(true);
    Widgets::tabOntoCheckedChoice({ m_types.begin(), m_types.end() });

    QGroupBox *tagFrame = frame(this, QStringLiteral("カウンタ表示用コード"), twipsRect(4320, 1320, 5175, 1695));
    Widgets::label(tagFrame, QStringLiteral("Label216"),
                   QStringLiteral("カウンタを表示したい場所に、次のコードをセットしてください。"),
                   twipsRect(120, 360, 4695, 255));
    m_tag = new QPlainTextEdit(tagFrame);
    m_tag->setObjectName(QStringLiteral("txtCounterTag"));
    m_tag->setGeometry(twipsRect(120, 600, 4935, 975));
    m_tag->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tag->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on; it never replaces the tag with a tab character.
    m_tag->setTabChangesFocus(true);
    m_tag->setAccessibleName(QStringLiteral("カウンタ表示用コード"));
    focus->watch(m_tag);

    QGroupBox *mailFrame
        = frame(this, QStringLiteral("Yahooサーファー訪問お知らせ機能"), twipsRect(4320, 3120, 5175, 975));
    Widgets::label(mailFrame, QStringLiteral("Label214"),
                   QStringLiteral("来訪があれば↓にメール送信します。不要の場合は空白"), twipsRect(120, 360, 4575, 255));
    QLabel *mailCaption = Widgets::label(mailFrame, QStringLiteral("Label215"), QStringLiteral("メールアドレス"),
                                         twipsRect(120, 600, 1215, 255));
    // The address is written to the record on each edit, with no check here.
    m_mail = new QLineEdit(m_document.settings().mailAddress, mailFrame);
    m_mail->setAccessibleName(QStringLiteral("お知らせのメールアドレス"));
    mailCaption->setBuddy(m_mail);
    m_mail->setObjectName(QStringLiteral("txtMailAddress"));
    m_mail->setGeometry(twipsRect(1320, 600, 3615, 270));
    connect(m_mail, &QLineEdit::textChanged, &m_document, &SettingsDocument::setMailAddress);

    m_previewFrame = frame(this, QStringLiteral("プレビュー"), twipsRect(4320, 4200, 5175, 2055));

    connect(&m_document, &SettingsDocument::colorCodeChanged, this, [this](ColorSlot slot) {
        // The comparison stops the echo of the field's own edit: setText would reset the cursor
        // and emit textChanged again.
        if (colorField(slot)->text() != m_document.settings().colorCodes.at(slot)) {
            colorField(slot)->setText(m_document.settings().colorCodes.at(slot));
        }
    });
    // A type set by the program acts as the user's click: the preview follows.
    connect(&m_document, &SettingsDocument::counterTypeChanged, this, [this](CounterType type) {
        m_types.at(typeIndex(type))->setChecked(true);
        Q_EMIT refreshRequested();
    });
    connect(&m_document, &SettingsDocument::mailAddressChanged, this, [this](const QString &address) {
        if (m_mail->text() != address) {
            m_mail->setText(address);
        }
    });

    // Only the colour fields and the tag are watched, so every widget other than m_tag is a
    // QLineEdit. Watching any other kind of widget would break this cast.
    connect(focus, &FocusWatcher::gotFocus, this, [this](QWidget *widget) {
        if (widget == m_tag) {
            // Not inside the focus change: the copy shows a message box.
            QTimer::singleShot(0, this, &LayoutPage::copyTag);
        } else {
            // Deferred until the focus event is done; the widget serves as context, so the call is
            // dropped if the widget is destroyed first.
            QTimer::singleShot(0, widget, [widget] { static_cast<QLineEdit *>(widget)->selectAll(); });
        }
    });
}

// For example, "合計"の文字の色 becomes 合計の文字の色.
QString LayoutPage::slotName(ColorSlot slot)
{
    // A screen reader says the caption, without the quotation marks.
    return QString::fromUtf16(kCaptions[slot]).remove(u'"');
}

// Splits the packed value into RGB with ColorCode and fills the swatch through the Window role.
// The accessible description gives the code and a colour name.
void LayoutPage::setSwatchColor(ColorSlot slot, quint32 value)
{
    QLabel *swatch = m_rows.at(slot).swatch;
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, QColor(ColorCode::red(value), ColorCode::green(value), ColorCode::blue(value)));
    swatch->setPalette(palette);
    swatch->setBackgroundRole(QPalette::Window);
    swatch->setAccessibleDescription(
        QStringLiteral("%1（%2）").arg(ColorCode::formatColorCode(value), PreviewDescription::colorName(value)));
}

// The swatch is left alone, so a disabled slot still shows its colour.
void LayoutPage::setColorSlotEnabled(ColorSlot slot, bool enabled)
{
    const Row &row = m_rows.at(slot);
    row.caption->setEnabled(enabled);
    row.field->setEnabled(enabled);
    row.change->setEnabled(enabled);
}

// Each code is parsed by ColorCode::parseColorCode.
void LayoutPage::showSwatches(const ColorSet &colors)
{
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        setSwatchColor(slot, ColorCode::parseColorCode(colors.at(slot)));
    }
}

// A cancelled pick changes nothing. Otherwise setText fires the field's textChanged, which stores
// the code in the document before the refresh is requested.
void LayoutPage::pickColor(ColorSlot slot)
{
    const std::optional<quint32> picked = m_dialogs.pickColor();
    if (!picked) {
        return;
    }
    m_rows.at(slot).field->setText(ColorCode::formatColorCode(*picked));
    Q_EMIT refreshRequested();
}

// Selecting all shows the user what was copied.
void LayoutPage::copyTag()
{
    m_tag->selectAll();
    m_dialogs.setClipboardText(m_tag->toPlainText());
    m_dialogs.message(
        QStringLiteral("クリップボードにコピーしました。\r\n右クリック→貼り付け　で貼り付けることができます。"),
        QStringLiteral("Toクリップボード"), Dialogs::Icon::Information);
}
