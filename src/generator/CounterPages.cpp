/*
 * Builds the counter page text for the two layouts from constant tables. Each layout is a Layout
 * of markup pieces, and buildPage walks it in one fixed order: script head, graph opening, seven
 * day rows, figure boxes, closing, then the preview or the server ending. In preview mode the day
 * rows and figures take the layout's sample texts; in server mode they become PHP that loops over
 * the days and prints number_format of each figure. All markup passes through a PageWriter, which
 * fills the {Cn} and {HOME} placeholders. previewFigures reads the same tables, so its labels and
 * counts match what the preview shows.
 */
#include "CounterPages.h"

#include "PageWriter.h"
#include "ScriptHead.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace {

// Pieces both layouts share.
const char16_t kHtmlHead[] = uR"(<html><head><title>ミルテナ</title></head><body oncontextmenu="return false">)";
// Both layouts' server endings use the ad pieces; Type 2 also ends its closing with kAdMark, so
// that mark appears in its preview too.
const char16_t kAdMark[] = u"<!--広告-->";
const char16_t kAdHidden[] = u"<!--以下の広告スペースは表示されません。削除しないようお願いします。-->";
const char16_t kAdHeadings[] = u"<br><br><br><h1>ミルテナ</h1><h2>Veltarunoカウンター</h2>";
// Holds {HOME}, so it must be written through a template call (line or text), which expands it,
// and not through raw.
const char16_t kAdSentence[]
    = uR"(このアクセスカウンターは<strong><A href="{HOME}" target="_blank">ミルテナ</a></strong>Veltarunoが提供しているVeltarunoカウンターです。<!--広告--></body></html>)";

// Writes everything before the graph table; buildPage calls it first, so the PHP 7 head comes
// ahead of any HTML.
void openPage(PageWriter &page, CounterType type, PageMode mode, const QString &mailAddress, ServerPhp php,
              const CountingOptions &counting, const QString &timeZone)
{
    // In front of the first line: a header can only be sent before any output.
    if (mode == PageMode::Server && php == ServerPhp::Php7) {
        // Only PHP 7 server pages get this head, and the counting block only when an option is on;
        // PHP 5 pages and previews skip both.
        page.raw(ScriptHead::php7Head(ScriptHead::mailsOwner(mailAddress), timeZone));
        if (counting.anyOn()) {
            page.raw(ScriptHead::countingBlock(counting));
        }
    }
    page.line(kHtmlHead);
    if (mode == PageMode::Server) {
        // Every server page, whatever its PHP, gets the main script head after the HTML opening
        // line.
        page.raw(ScriptHead::buildScriptHead(type, mailAddress, php, counting));
    }
}

// What a layout puts where the two layouts differ; buildPage is the skeleton
// they share.
struct Piece
{
    const char16_t *markup;
    // Each piece chooses whether a CR LF follows, because the layouts break lines in different
    // places; for example, Type 2 ends its preview without one.
    bool endsLine; // followed by CR LF
};

// A value in a cell of the seven day rows: sample texts, oldest day first for
// Type 1 and today first for Type 2, and the PHP expression the loop prints.
struct CellValue
{
    // Indexed by the preview's day counter, 0 to 6, so row 0 prints samples[0].
    std::array<const char16_t *, 7> samples;
    const char16_t *php;
};

// One cell template of a day row; its markers %1, %2 are the values in order.
struct DayCell
{
    // Written once per day row, in dayCells order; %1 takes the first value and %2 the second.
    const char16_t *markup;
    std::span<const CellValue> values;
};

// One figure box: the lines that open it, then the figure itself.
struct Figure
{
    // Each lead line ends in CR LF, and the figure follows the last one with no break, so the next
    // lead's first line closes this figure's cell.
    std::span<const char16_t *const> lead;
    const char16_t *sample;
    const char16_t *php;
    const char16_t *name; // the label the panel shows beside it
};

// Everything buildPage needs for one layout; the spans point at namespace-level arrays that live
// for the whole program.
struct Layout
{
    CounterType type;
    std::span<const char16_t *const> graphOpen;
    const char16_t *dayLoop; // the PHP loop over the seven days
    std::span<const DayCell> dayCells;
    std::span<const Figure> figures;
    std::span<const Piece> close; // after the last figure, in both modes
    std::span<const Piece> previewEnd;
    std::span<const Piece> serverEnd;
};

// Type 1: vertical bars, oldest day on the left; a day box of three figures.
namespace Type1 {

// %1 is the bar height and %2 the count under it, in the order of the kBarValues entries.
const char16_t kBar[]
    = uR"(<TD align="center" valign="bottom" width="14.2%"><IMG src="cnt1x1.jpg" width="23" height="%1" border="0"><BR><FONT size="-2" color="{C3}">%2</FONT></TD>)";

const char16_t *const kGraphOpen[] = {
    uR"(<TABLE width="287" height="64" cellspacing="1" bgcolor="{C0}" cellpadding="1"><TBODY><TR><TD bgcolor="{C1}"><TABLE cellpadding="0" cellspacing="1">)",
    uR"(<TBODY><TR><TD colspan="2" valign="middle" align="center"><TABLE width="190" cellpadding="1" cellspacing="1" bgcolor="{C4}"><TBODY>)",
    uR"(<TR><TD bgcolor="{C5}"><TABLE cellpadding="1" cellspacing="0" width="188"><TBODY><TR>)",
};
const char16_t *const kToday[] = {
    uR"(</TR></TBODY></TABLE></TD></TR></TBODY></TABLE></TD><TD rowspan="2" valign="middle" align="center"><TABLE cellspacing="1" bgcolor="{C10}" cellpadding="2">)",
    uR"(<TBODY><TR><TD bgcolor="{C11}" nowrap><TABLE cellspacing="0" width="100%" cellpadding="0"><TBODY><TR><TD align="center" nowrap width="39"><FONT size="-2" color="{C12}">今日</FONT></TD><TD align="right"><FONT size="-1" color="{C13}">)",
};
// This lead is split over many indented lines; each still gets its own CR LF, so the page text
// keeps this shape.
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
// Written without a line end, so the next piece carries on in the same line.
const char16_t kClose[] = u"</B></FONT></TD></TR></TBODY></TABLE></TD></TR></TBODY></TABLE></TD></TR></TBODY></TABLE></"
                          u"TD></TR></TBODY></TABLE>";

// Samples run oldest first, to match the server loop from $i = 6 down to 0; the last count, 525,
// is today's and equals the 今日 figure.
const CellValue kBarValues[] = {
    { { u"10", u"20", u"12", u"9", u"17", u"13", u"15" }, u"$gh[$i]" },
    { { u"1210", u"5234", u"534", u"42", u"243", u"522", u"525" }, u"$count[$i]" },
};
const DayCell kDayCells[] = { { kBar, kBarValues } };
const Figure kFigures[] = {
    { kToday, u"525", u"$count[0]", u"今日" },
    { kYesterday, u"522", u"$count[1]", u"昨日" },
    { kDayBefore, u"243", u"$count[2]", u"一昨日" },
    { kTotal, u"52,802", u"$Total", u"合計" },
};
const Piece kClosing[] = { { kClose, false } };
const Piece kPreviewEnd[] = { { u"</body></html>", true } };
// The preview ends with a body-closing line, while the server page ends with the ad block, which
// breaks its line after the hidden note and after the sentence.
const Piece kServerEnd[] = { { kAdMark, false }, { kAdHidden, true }, { kAdHeadings, false }, { kAdSentence, true } };

const Layout kLayout = {
    .type = CounterType::Type1,
    .graphOpen = kGraphOpen,
    .dayLoop = u"        for ($i = 6;$i >= 0;$i--) {",
    .dayCells = kDayCells,
    .figures = kFigures,
    .close = kClosing,
    .previewEnd = kPreviewEnd,
    .serverEnd = kServerEnd,
};

} // namespace Type1

// Type 2: horizontal bars, today at the top; today, yesterday and the total.
namespace Type2 {

// Type 2 writes each day row as two lines: this cell opens the row with the count, and kBarCell
// closes it with a bar whose width is the graph value.
const char16_t kFigureCell[] = uR"(<TR><TD align="right" valign="middle"><FONT size="-2" color="{C3}">%1</FONT></TD>)";
const char16_t kBarCell[]
    = uR"(<TD align="left" valign="middle"><IMG src="cnt1x1.jpg" width="%1" height="5" border="0"></TD></TR>)";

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

// Today comes first, to match the server loop from $i = 0 up to 6; the first entry, 8930, is the
// 今日 figure.
const CellValue kFigureValues[] = {
    { { u"8930", u"10423", u"9043", u"9043", u"9043", u"9043", u"9043" }, u"$count[$i]" },
};
const CellValue kBarValues[] = {
    { { u"40", u"50", u"39", u"20", u"25", u"23", u"30" }, u"$gh[$i]" },
};
// The order matters, because the figure cell opens the <TR> that the bar cell closes.
const DayCell kDayCells[] = { { kFigureCell, kFigureValues }, { kBarCell, kBarValues } };
// Wraps the single total string so that it fits Figure's span of lead lines.
const char16_t *const kTotalLead[] = { kTotal };
const Figure kFigures[] = {
    { kToday, u"8,930", u"$count[0]", u"今日" },
    { kYesterday, u"10,424", u"$count[1]", u"昨日" },
    { kTotalLead, u"741,271", u"$Total", u"合計" },
};
// Only the logo line ends in CR LF; kClose and kAdMark run on, so the ending that follows
// continues that line.
const Piece kClosing[] = { { kLogo, true }, { kClose, false }, { kAdMark, false } };
// No CR LF here, so the Type 2 preview text ends without one.
const Piece kPreviewEnd[] = { { u"</body></html>", false } };
const Piece kServerEnd[] = { { kAdHidden, false }, { kAdHeadings, true }, { kAdSentence, false } };

const Layout kLayout = {
    .type = CounterType::Type2,
    .graphOpen = kGraphOpen,
    .dayLoop = u"        for ($i = 0;$i<7;$i++) {",
    .dayCells = kDayCells,
    .figures = kFigures,
    .close = kClosing,
    .previewEnd = kPreviewEnd,
    .serverEnd = kServerEnd,
};

} // namespace Type2

// The values of one day row's cell: that day's samples in the preview, the
// PHP expressions (no day) in the server page's loop.
QStringList cellValues(const DayCell &cell, std::optional<int> day)
{
    // With a day, each value becomes that day's sample, read with std::array::at, so day must be 0
    // to 6; with no day, it becomes the value's PHP expression.
    QStringList values;
    for (const CellValue &value : cell.values) {
        values << QString::fromUtf16(day ? value.samples.at(*day) : value.php);
    }
    return values;
}

// Writes closing or ending pieces, each with or without a CR LF as its Piece says.
void write(PageWriter &page, std::span<const Piece> pieces)
{
    for (const Piece &piece : pieces) {
        if (piece.endsLine) {
            page.line(piece.markup);
        } else {
            page.text(piece.markup);
        }
    }
}

// Writes opening or lead lines, each as a template followed by CR LF.
void lines(PageWriter &page, std::span<const char16_t *const> pieces)
{
    for (const char16_t *piece : pieces) {
        page.line(piece);
    }
}

// The steps below write the text in page order, so their order must follow the nesting of the
// table markup.
QString buildPage(const Layout &layout, PageMode mode, const ColorSet &colors, const QString &mailAddress,
                  ServerPhp php, const CountingOptions &counting, const QString &timeZone)
{
    PageWriter page(colors);
    openPage(page, layout.type, mode, mailAddress, php, counting, timeZone);
    lines(page, layout.graphOpen);
    // Preview mode writes seven rows of static cells, and row day takes samples[day] of each
    // value; for example, Type 1 row 0 gets height 10 and count 1210.
    if (mode == PageMode::Preview) {
        for (int day = 0; day < 7; ++day) {
            for (const DayCell &cell : layout.dayCells) {
                page.filledLine(cell.markup, cellValues(cell, day));
            }
        }
    } else {
        // Server mode writes a single PHP loop in which each cell is an echo statement indented
        // twelve spaces, with %n replaced by an expression such as $gh[$i], so PHP fills in the
        // days on each request.
        page.line(u"<?php");
        page.line(layout.dayLoop);
        for (const DayCell &cell : layout.dayCells) {
            page.echoLine(12, cell.markup, cellValues(cell, std::nullopt));
        }
        page.line(u"        }");
        page.line(u"?>");
    }
    // Each figure's lead lines close the previous cell, and then the figure prints its own value.
    for (const Figure &figure : layout.figures) {
        lines(page, figure.lead);
        page.figure(mode, figure.sample, figure.php);
    }
    write(page, layout.close);
    // Only the ending depends on the mode; the closing pieces are the same in both.
    write(page, mode == PageMode::Preview ? layout.previewEnd : layout.serverEnd);
    return page.result();
}

} // namespace

QString buildType1Page(PageMode mode, const ColorSet &colors, const QString &mailAddress, ServerPhp php,
                       const CountingOptions &counting, const QString &timeZone)
{
    return buildPage(Type1::kLayout, mode, colors, mailAddress, php, counting, timeZone);
}

QString buildType2Page(PageMode mode, const ColorSet &colors, const QString &mailAddress, ServerPhp php,
                       const CountingOptions &counting, const QString &timeZone)
{
    return buildPage(Type2::kLayout, mode, colors, mailAddress, php, counting, timeZone);
}

// Any type other than Type1 gets the Type 2 layout.
QString buildCounterPage(CounterType type, PageMode mode, const ColorSet &colors, const QString &mailAddress,
                         ServerPhp php, const CountingOptions &counting, const QString &timeZone)
{
    return buildPage(type == CounterType::Type1 ? Type1::kLayout : Type2::kLayout, mode, colors, mailAddress, php,
                     counting, timeZone);
}

// Reads the layout tables rather than a built page, so the figures and day counts are the sample
// texts the preview prints.
PreviewFigures previewFigures(CounterType type)
{
    const Layout &layout = type == CounterType::Type1 ? Type1::kLayout : Type2::kLayout;
    PreviewFigures out;
    for (const Figure &figure : layout.figures) {
        out.figures.append({ QString::fromUtf16(figure.name), QString::fromUtf16(figure.sample) });
    }
    // The day counts are the values the loop prints from $count.
    for (const DayCell &cell : layout.dayCells) {
        for (const CellValue &value : cell.values) {
            // Keeps only the count value and leaves out the bar sizes; Type 1's bar cell holds
            // both, while Type 2 keeps its counts in the figure cell.
            if (QStringView(value.php) == u"$count[$i]") {
                for (const char16_t *sample : value.samples) {
                    out.days << QString::fromUtf16(sample);
                }
            }
        }
    }
    // Type 1 lists the oldest day first, Type 2 today first.
    if (type == CounterType::Type2) {
        // Type 2's samples run today first, so reversing puts the oldest first: five 9043s, then
        // 10423, then 8930.
        std::reverse(out.days.begin(), out.days.end());
    }
    return out;
}
