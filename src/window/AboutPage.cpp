/*
 * Builds the about page as a group box of fixed-place labels. A table of lines, each holding a
 * rectangle, a red flag and a text, is turned one entry at a time into a word-wrapped label in a
 * 12-point proportional gothic font. The entries flagged red are then recoloured, and a horizontal
 * line is added after all the labels.
 */
#include "AboutPage.h"

#include "Fonts.h"
#include "Twips.h"
#include "Widgets.h"

AboutPage::AboutPage(QWidget *parent)
    : QGroupBox(QStringLiteral("Veltarunoカウンターについて"), parent)
{
    setObjectName(QStringLiteral("fraCommand3"));
    // One entry per label: where it sits, whether it is drawn in red, and its text as a UTF-16
    // literal, which the loop converts with QString::fromUtf16.
    struct Line
    {
        QRect place;
        bool red;
        const char16_t *text;
    };
    // Entries stack down the page in steps of 360 or 480. The one entry with height 615 instead of
    // 375 is the long mail-sending notice, which is given room for a second line.
    const Line lines[] = {
        { twipsRect(120, 600, 4815, 375), false, u"↑のボタンを左から順に選択し進んでください。" },
        { twipsRect(120, 960, 9615, 375), false,
          u"１．で作成されるカウンタ表示用タグを、HTMLファイルに設置してください。" },
        { twipsRect(120, 1320, 9615, 375), false,
          u"１．２．でカウンタの基本情報を指定し、３．でお使いのサーバに、カウンタファイルを設置します。" },
        { twipsRect(120, 2280, 8895, 375), false,
          u"VeltarunoカウンターはPHPを利用し、ご自身のサーバに設置するようになっています。" },
        { twipsRect(120, 2760, 8895, 375), true, u"お使いのサーバがPHPに対応していることを事前に確認してください。" },
        { twipsRect(120, 3240, 8895, 375), true, u"作成するPHPファイルの文字コードは、Shift-Jis形式になります。" },
        { twipsRect(120, 3720, 8895, 615), true,
          u"Veltarunoカウンタからメール送信機能を利用する場合は、サーバーがメール送信に対応していることをご確認くださ"
          u"い。" },
        { twipsRect(120, 4440, 9495, 375), false, u"動作を確認したサーバー（いずれも独自ドメインのプラン）：" },
        // The bullets stand in the column of the lines above, so that they
        // are fitted to one size with them; an ideographic space indents them.
        { twipsRect(120, 4800, 9495, 375), false,
          u"　・PHP4またはPHP5が動くレンタルサーバー（mbstringとメール送信あり）" },
        { twipsRect(120, 5160, 9495, 375), false,
          u"　・PHP7以降のサーバー（詳細設定の「サーバーのPHP」で「PHP7以降」を選ぶと、eregとsplitの代わりをページが持"
          u"ちます）" },
        { twipsRect(120, 5520, 9495, 375), false, u"（2026年12月現在）" },
    };
    for (const Line &line : lines) {
        QLabel *label = Widgets::label(this, {}, QString::fromUtf16(line.text), line.place);
        label->setFont(Fonts::proportionalGothic(12));
        label->setWordWrap(true);
        // Only the colour differs between red and plain entries; font, wrapping and placement are
        // the same for both.
        if (line.red) {
            Widgets::setTextColor(label, QColor(255, 0, 0));
        }
    }
    Widgets::horizontalLine(this, 120, 9720, 1920);
}
