#include "CounterPages.h"

#include "PageWriter.h"
#include "ScriptHead.h"

#include <QStringList>

namespace {

// Pieces both layouts share.
const char16_t kHtmlHead[] = uR"(<html><head><title>ミルテナ</title></head><body oncontextmenu="return false">)";
const char16_t kAdMark[] = u"<!--広告-->";
const char16_t kAdHidden[] = u"<!--以下の広告スペースは表示されません。削除しないようお願いします。-->";
const char16_t kAdHeadings[] = u"<br><br><br><h1>ミルテナ</h1><h2>Veltarunoカウンター</h2>";
const char16_t kAdSentence[]
    = uR"(このアクセスカウンターは<strong><A href="{HOME}" target="_blank">ミルテナ</a></strong>Veltarunoが提供しているVeltarunoカウンターです。<!--広告--></body></html>)";

void openPage(PageWriter &page, CounterType type, PageMode mode, const QString &mailAddress, ServerPhp php)
{
    // In front of the first line: a header can only be sent before any output.
    if (mode == PageMode::Server && php == ServerPhp::Php7) {
        page.raw(ScriptHead::php7Head());
    }
    page.line(kHtmlHead);
    if (mode == PageMode::Server) {
        page.raw(ScriptHead::buildScriptHead(type, mailAddress, php));
    }
}

// Type 1: vertical bars, oldest day on the left; a day box of three figures.
namespace Type1 {

const char16_t kBar[]
    = uR"(<TD align="center" valign="bottom" width="14.2%"><IMG src="cnt1x1.jpg" width="23" height="%1" border="0"><BR><FONT size="-2" color="{C3}">%2</FONT></TD>)";
const char16_t *const kSampleHeights[] = { u"10", u"20", u"12", u"9", u"17", u"13", u"15" };
const char16_t *const kSampleFigures[] = { u"1210", u"5234", u"534", u"42", u"243", u"522", u"525" };

const char16_t *const kGraphOpen[] = {
    uR"(<TABLE width="287" height="64" cellspacing="1" bgcolor="{C0}" cellpadding="1"><TBODY><TR><TD bgcolor="{C1}"><TABLE cellpadding="0" cellspacing="1">)",
    uR"(<TBODY><TR><TD colspan="2" valign="middle" align="center"><TABLE width="190" cellpadding="1" cellspacing="1" bgcolor="{C4}"><TBODY>)",
    uR"(<TR><TD bgcolor="{C5}"><TABLE cellpadding="1" cellspacing="0" width="188"><TBODY><TR>)",
};
const char16_t *const kToday[] = {
    uR"(</TR></TBODY></TABLE></TD></TR></TBODY></TABLE></TD><TD rowspan="2" valign="middle" align="center"><TABLE cellspacing="1" bgcolor="{C10}" cellpadding="2">)",
    uR"(<TBODY><TR><TD bgcolor="{C11}" nowrap><TABLE cellspacing="0" width="100%" cellpadding="0"><TBODY><TR><TD align="center" nowrap width="39"><FONT size="-2" color="{C12}">今日</FONT></TD><TD align="right"><FONT size="-1" color="{C13}">)",
};
const char16_t *const kYesterday[] = {
    u"</FONT></TD>",
    u"        </TR>",
    u"       </TBODY>",
    u"      </TABLE>",
    u"         </TD>",
    u"     </TR>",
    u"     <TR>",
    uR"(      <TD bgcolor="{C11}">)",
    uR"(         <TABLE cellspacing="0" width="100%" cellpadding="0">)",
    u"       <TBODY>",
    u"        <TR>",
    uR"(         <TD align="center" nowrap width="39"><FONT size="-2" color="{C12}">昨日</FONT></TD>)",
    uR"(         <TD align="right" nowrap><FONT size="-1" color="{C13}">)",
};
const char16_t *const kDayBefore[] = {
    uR"(</FONT></TD></TR></TBODY></TABLE></TD></TR><TR><TD bgcolor="{C11}"><TABLE cellspacing="0" width="100%" cellpadding="0">)",
    uR"(<TBODY><TR><TD align="center" nowrap width="39"><FONT size="-2" color="{C12}">一昨日</FONT></TD><TD align="right" nowrap width="43"><FONT size="-1" color="{C13}">)",
};
const char16_t *const kTotal[] = {
    uR"(</FONT></TD></TR></TBODY></TABLE></TD></TR></TBODY></TABLE></TD></TR><TR>)",
    uR"(<TD valign="middle" align="center"><FONT size="-2"><A href="{HOME}" target="_blank"><IMG src="imglogo.jpg" width="70" height="15" border="0" align="middle" alt="ルカノ"></A>　</FONT></TD><TD align="right" valign="middle">)",
    uR"(<TABLE bgcolor="{C6}" cellspacing="1" width="110" cellpadding="1"><TBODY><TR><TD bgcolor="{C7}"><TABLE cellpadding="0" width="100%" cellspacing="0"><TBODY><TR><TD align="left"><FONT size="-2" color="{C8}">合計</FONT></TD><TD align="right"><FONT size="-1" color="{C9}"><B>)",
};
const char16_t kClose[] = u"</B></FONT></TD></TR></TBODY></TABLE></TD></TR></TBODY></TABLE></TD></TR></TBODY></TABLE></"
                          u"TD></TR></TBODY></TABLE>";

} // namespace Type1

// Type 2: horizontal bars, today at the top; today, yesterday and the total.
namespace Type2 {

const char16_t kFigureCell[] = uR"(<TR><TD align="right" valign="middle"><FONT size="-2" color="{C3}">%1</FONT></TD>)";
const char16_t kBarCell[]
    = uR"(<TD align="left" valign="middle"><IMG src="cnt1x1.jpg" width="%1" height="5" border="0"></TD></TR>)";
const char16_t *const kSampleFigures[] = { u"8930", u"10423", u"9043", u"9043", u"9043", u"9043", u"9043" };
const char16_t *const kSampleWidths[] = { u"40", u"50", u"39", u"20", u"25", u"23", u"30" };

const char16_t *const kGraphOpen[] = {
    uR"(<TABLE width="177" height="83" cellspacing="1" bgcolor="{C0}" cellpadding="1"><TBODY><TR><TD bgcolor="{C1}"><TABLE cellpadding="0" cellspacing="1"><TBODY><TR>)",
    uR"(<TD colspan="2" rowspan="2"><TABLE cellpadding="0" cellspacing="0" bgcolor="{C5}" width="80"><TBODY>)",
};
const char16_t *const kToday[] = {
    uR"(</TBODY></TABLE></TD><TD valign="middle" align="center"><TABLE width="90" cellspacing="1" bgcolor="{C10}" cellpadding="2"><TBODY><TR><TD bgcolor="{C11}" nowrap>)",
    uR"(<TABLE cellspacing="0" width="100%" cellpadding="0"><TBODY><TR><TD align="center" nowrap width="39"><FONT size="-2" color="{C12}">今日</FONT></TD><TD align="right"><FONT size="-1" color="{C13}">)",
};
const char16_t *const kYesterday[] = {
    uR"(</FONT></TD></TR></TBODY></TABLE></TD></TR><TR><TD bgcolor="{C11}"><TABLE cellspacing="0" width="100%" cellpadding="0">)",
    uR"(<TBODY><TR><TD align="center" nowrap width="39"><FONT size="-2" color="{C12}">昨日</FONT></TD><TD align="right" nowrap><FONT size="-1" color="{C13}">)",
};
const char16_t kTotal[]
    = uR"(</FONT></TD></TR></TBODY></TABLE></TD></TR><TR><TD bgcolor="{C7}" align="right"><FONT size="-1" color="{C9}"><B>)";
const char16_t kLogo[]
    = uR"(</B></FONT></TD></TR></TBODY></TABLE></TD></TR><TR><TD align="center"><A href="{HOME}" target="_blank"><IMG src="imglogo.jpg" width="70" height="15" border="0" alt="ルカノ"></A></TD>)";
const char16_t kClose[] = u"</TR></TBODY></TABLE></TD></TR></TBODY></TABLE>";

} // namespace Type2

template<size_t N> void lines(PageWriter &page, const char16_t *const (&pieces)[N])
{
    for (const char16_t *piece : pieces) {
        page.line(piece);
    }
}

} // namespace

QString BuildType1Page(PageMode mode, const ColorSet &colors, const QString &mailAddress, ServerPhp php)
{
    using namespace Type1;
    PageWriter page(colors);
    openPage(page, CounterType::Type1, mode, mailAddress, php);
    lines(page, kGraphOpen);
    if (mode == PageMode::Preview) {
        for (int day = 0; day < 7; ++day) {
            page.filledLine(kBar, { QString::fromUtf16(kSampleHeights[day]), QString::fromUtf16(kSampleFigures[day]) });
        }
    } else {
        page.line(u"<?php");
        page.line(u"        for ($i = 6;$i >= 0;$i--) {");
        page.echoLine(12, kBar, { QStringLiteral("$gh[$i]"), QStringLiteral("$count[$i]") });
        page.line(u"        }");
        page.line(u"?>");
    }
    lines(page, kToday);
    page.figure(mode, u"525", u"$count[0]");
    lines(page, kYesterday);
    page.figure(mode, u"522", u"$count[1]");
    lines(page, kDayBefore);
    page.figure(mode, u"243", u"$count[2]");
    lines(page, kTotal);
    page.figure(mode, u"52,802", u"$Total");
    page.text(kClose);
    if (mode == PageMode::Preview) {
        page.line(u"</body></html>");
    } else {
        page.text(kAdMark);
        page.line(kAdHidden);
        page.text(kAdHeadings);
        page.line(kAdSentence);
    }
    return page.result();
}

QString BuildType2Page(PageMode mode, const ColorSet &colors, const QString &mailAddress, ServerPhp php)
{
    using namespace Type2;
    PageWriter page(colors);
    openPage(page, CounterType::Type2, mode, mailAddress, php);
    lines(page, kGraphOpen);
    if (mode == PageMode::Preview) {
        for (int day = 0; day < 7; ++day) {
            page.filledLine(kFigureCell, { QString::fromUtf16(kSampleFigures[day]) });
            page.filledLine(kBarCell, { QString::fromUtf16(kSampleWidths[day]) });
        }
    } else {
        page.line(u"<?php");
        page.line(u"        for ($i = 0;$i<7;$i++) {");
        page.echoLine(12, kFigureCell, { QStringLiteral("$count[$i]") });
        page.echoLine(12, kBarCell, { QStringLiteral("$gh[$i]") });
        page.line(u"        }");
        page.line(u"?>");
    }
    lines(page, kToday);
    page.figure(mode, u"8,930", u"$count[0]");
    lines(page, kYesterday);
    page.figure(mode, u"10,424", u"$count[1]");
    page.line(kTotal);
    page.figure(mode, u"741,271", u"$Total");
    page.line(kLogo);
    page.text(kClose);
    page.text(kAdMark);
    if (mode == PageMode::Preview) {
        page.text(u"</body></html>");
    } else {
        page.text(kAdHidden);
        page.line(kAdHeadings);
        page.text(kAdSentence);
    }
    return page.result();
}

QString buildCounterPage(CounterType type, PageMode mode, const ColorSet &colors, const QString &mailAddress,
                         ServerPhp php)
{
    return type == CounterType::Type1 ? BuildType1Page(mode, colors, mailAddress, php)
                                      : BuildType2Page(mode, colors, mailAddress, php);
}
