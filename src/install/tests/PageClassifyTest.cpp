// What the page check makes of each kind of answer, without a server: the
// outcome, what it read off the page, and the whole report the user gets.
// PageCheckTest fetches the same kinds of page from real servers.

#include "CounterPages.h"
#include "Cp932.h"
#include "PageCheck.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace PageCheck;

namespace {

// The report's address line shows this page, and the server name inside it is what the no-answer
// rows quote, so the host-not-found and refused texts expect 「example.jp」.
const QString kPage = u"https://example.jp/vel_cgi/velcnt/velcnt.php"_s;
// Given to every result before the report is built; the report states it in whole seconds rounded
// up, so 2500 ms is told as 3 seconds in the timeout row.
constexpr int kTimeoutMs = 2500;

// What a row must come out as; the defaults are those of a page that was not
// read at all.
struct Expect
{
    // Rows that leave this default, such as the empty body or the bold figure without labels,
    // expect nothing to be recognised.
    Outcome outcome = Outcome::UnknownPage;
    // Set only by the no-answer rows, to the same reason the answer carries.
    NoAnswerReason reason = NoAnswerReason::None;
    // The total exactly as printed, commas kept, e.g. "52,802"; empty whenever no counter figure
    // was read.
    QString totalText = {};
    // The same total as a number with the commas removed: "52,802" gives 52802.
    qint64 total = 0;
    // Always lower case, whatever the server wrote: "Shift_JIS" gives "shift_jis" and a quoted
    // "SJIS" gives "sjis". It is empty when neither the header nor a meta tag names a charset.
    QString declaredCharset = {};
    // The error line with markup removed and entities decoded; the source row fills it even though
    // its outcome is not a PHP error.
    QString phpError = {};
    // Expected true only where the error is a call to a function the server's PHP no longer has,
    // split() or eregi().
    bool needsPhp7Page = false;
    // At most three messages, each with any "PHP " prefix dropped and the spacing around its colon
    // made uniform.
    QStringList notices = {};
    // No is kept by the 3xx and 4xx rows and by the host, refused, TLS and redirect failures;
    // answers where the page may have run expect Maybe.
    ViewCounted counted = ViewCounted::No;
    // Only a working page with no PHP messages is expected to come out without a warning.
    bool warning = true;
    // Joined with the address line and the counted line to form the whole report text in
    // classify().
    QStringList told = {}; // the report's lines before the page's address
    QString finalUrl = {}; // empty: no redirect
};

// Counter pages and their own messages are written in Shift_JIS (CP932), so the bodies here are
// built through this encoder.
QByteArray sjis(const QString &text)
{
    return Cp932::encode(text);
}

// A page as the counter prints it once PHP has run (Preview mode). The Type 1 page expects a total
// of 52,802 and the Type 2 page expects 741,271.
QByteArray counterPage(CounterType type)
{
    ColorSet colors;
    // The colours only need to be fixed, so that every row gets the same bytes.
    colors.fill(u"#336699"_s);
    return sjis(buildCounterPage(type, PageMode::Preview, colors, {}));
}

// The page as first written, which a server without PHP sends as it lies.
QByteArray pageSource()
{
    // Server mode yields the PHP source itself, so an answer carrying it stands for a server that
    // sent the file without running it.
    ColorSet colors;
    colors.fill(u"#336699"_s);
    return sjis(buildCounterPage(CounterType::Type1, PageMode::Server, colors, {}));
}

// A message as PHP prints it with html_errors on.
QByteArray phpHtmlMessage(const char *kind, const char *text)
{
    return QByteArray("<br />\n<b>") + kind + "</b>:  " + text
        + " in <b>/home/site/vel_cgi/velcnt/velcnt.php</b> on line <b>12</b><br />\n";
}

// The last line of every report, chosen by whether this check itself may have added one view.
QString countedLine(ViewCounted counted)
{
    switch (counted) {
    case ViewCounted::Yes:
        return u"※この確認でカウンタのページを1回開いたため、アクセス数が1つ増えました。"_s;
    case ViewCounted::Maybe:
        return u"※この確認でカウンタのページを1回開いたため、アクセス数が1つ増えた可能性があります。"_s;
    // No falls through to the return after the switch, so every enum value has a line.
    case ViewCounted::No:
        break;
    }
    return u"※この確認では、アクセス数は増えていません。"_s;
}

} // namespace

// Both types are registered with the meta-type system so that addColumn and QFETCH can carry them
// as row data.
Q_DECLARE_METATYPE(PageCheck::Answer)
Q_DECLARE_METATYPE(Expect)

class PageClassifyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a raw answer with everything classifyAnswer should read from it and every
    // line of the report built from that result.
    void classify_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Expect>("expect");

        // This is the header most working rows send; its charset comes out as "shift_jis".
        const QByteArray sjisType = "text/html; charset=Shift_JIS";
        const QByteArray type1 = counterPage(CounterType::Type1);
        const QByteArray type2 = counterPage(CounterType::Type2);
        // %1 takes the total as printed, so the Type 1 page gives worksType1 with "52,802".
        const QString works = u"カウンタは正しく動作しています。ページに表示された合計は%1です。"_s;
        const QString worksType1 = works.arg(u"52,802"_s);
        // This is the first report line of every GarbledCharset row that reads the Type 1 page.
        const QString garbled
            = u"カウンタは動作しています（ページに表示された合計は52,802です）が、ブラウザでは「今日」「昨日」などの文字が文字化けします。"_s;
        const QString choosePhp7 = u"サーバーのPHPに「PHP7以降」を選び、もう一度設置してください。"_s;
        const QString notFound404
            = u"カウンタのページが見つかりません（HTTP 404）。\n"
              "入力したアドレスが、カウンタを設置したフォルダと合っていない可能性があります。"
              "サイトのトップページがあるフォルダのアドレスを入力し、そのフォルダに設置したか確かめてください。"_s;
        // %1 takes the status; the 500 and 503 rows fill it with their own numbers.
        const QString serverError
            = u"サーバーでエラーが起きました（HTTP %1）。PHPのエラーでカウンタのページが止まった可能性があります。\n"
              "サーバーのPHPに「PHP5以前（従来の形式）」を選んで設置した場合は、「PHP7以降」を選んで設置し直してください。"_s;
        const QString phpStopped = u"カウンタのページがPHPのエラーで止まりました："_s;
        const QString noSplit = u"このサーバーのPHPには、設置したページが使う関数（split・ereg）がありません。"_s;
        const QString checkPhp = u"もう一度設置しても直らない場合は、サーバーのPHPの設定を確認してください。"_s;
        // Both lines are the whole opening of the report when nothing on the page was recognised
        // and the outcome stays UnknownPage.
        const QStringList notCounterPage {
            u"開いたページは、カウンタのページではないようです（カウンタの数字が見つかりません）。"_s,
            u"入力したアドレスが、カウンタを設置したフォルダと合っているか確かめてください。"_s
        };
        const QStringList phpNotRunning {
            u"サーバーでPHPが動いていません（ページの中身がそのまま送られてきました）。"_s,
            u"PHPが使えるサーバーか、PHPを使うための設定が要るかを、サーバーの案内で確認してください。"_s
        };
        // The text splitGoneHtml must reduce to: the tags are dropped and the two spaces after
        // "Fatal error:" become one.
        const QString splitGone
            = u"Fatal error: Uncaught Error: Call to undefined function split() in /home/site/vel_cgi/velcnt/velcnt.php on line 12"_s;
        const QByteArray splitGoneHtml
            = phpHtmlMessage("Fatal error", "Uncaught Error: Call to undefined function split()");

        // Working pages.
        QTest::newRow("works: type 1, total after its caption")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = type1 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 } };
        // In Type 2 the total is found by its position, in the third row, rather than by a
        // caption.
        QTest::newRow("works: type 2, total in the third row without a caption")
            << Answer { .httpStatus = 200, .contentType = "text/html;charset=Windows-31J", .body = type2 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"741,271"_s,
                        .total = 741271,
                        .declaredCharset = u"windows-31j"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { works.arg(u"741,271"_s) } };
        // The parameter name's case, the spaces around '=' and the quotes are all tolerated, and
        // the quotes are removed from the charset name.
        QTest::newRow("works: quoted charset in the header")
            << Answer { .httpStatus = 200, .contentType = "text/html; CHARSET = \"SJIS\"", .body = type1 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"sjis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 } };
        // A meta tag is used only because the Content-Type header names no charset.
        QTest::newRow("works: no header charset, a meta tag names Shift_JIS")
            << Answer { .httpStatus = 200,
                        .contentType = "text/html",
                        .body
                        = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n" + type1 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 } };
        // The meta tag says utf-8, but the header's Shift_JIS is reported and used for decoding.
        QTest::newRow("works: the header's charset wins over the meta tag")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = "<meta charset=\"utf-8\">" + type1 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 } };
        // A correctly declared UTF-8 page still works, and the spaces inside the bold tag are
        // trimmed from the total.
        QTest::newRow("works: a page in UTF-8 that says so reads right")
            << Answer { .httpStatus = 200,
                        .contentType = "text/html; charset=UTF-8",
                        .body = u"今日 1 昨日 2 合計 <b> 1,234 </b>"_s.toUtf8() }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"1,234"_s,
                        .total = 1234,
                        .declaredCharset = u"utf-8"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { works.arg(u"1,234"_s) } };
        // One stray lead byte of a two-byte character at the end must not stop the decoding of the
        // figures before it.
        QTest::newRow("works: body ends inside a two-byte character")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = type1 + sjis(u"今"_s).left(1) }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 } };
        // A page followed by 1 MiB of filler is still read when the answer carries no failure.
        QTest::newRow("works: a megabyte of other text after the page")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = type1 + QByteArray(1024 * 1024, 'x') }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 } };
        // The answer is the same as in the first row; only the expected final address differs, so
        // only the report's address line changes.
        QTest::newRow("works after a redirect: both addresses shown")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = type1 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .counted = ViewCounted::Yes,
                        .warning = false,
                        .told = { worksType1 },
                        .finalUrl = u"https://www.example.jp/vel_cgi/velcnt/velcnt.php"_s };
        // The PHP message sits before the page; the page still counts as working, but warning
        // turns true and the report adds a heading plus the message stripped of its markup.
        QTest::newRow("works with a PHP warning: shown without its markup")
            << Answer { .httpStatus = 200,
                        .contentType = sjisType,
                        .body = phpHtmlMessage("Warning", "Undefined variable $seen") + type1 }
            << Expect {
                   .outcome = Outcome::Works,
                   .totalText = u"52,802"_s,
                   .total = 52802,
                   .declaredCharset = u"shift_jis"_s,
                   .notices
                   = { u"Warning: Undefined variable $seen in /home/site/vel_cgi/velcnt/velcnt.php on line 12"_s },
                   .counted = ViewCounted::Yes,
                   .warning = true,
                   .told = { worksType1, u"ただし、ページにPHPのメッセージが表示されています："_s,
                             u"Warning: Undefined variable $seen in /home/site/vel_cgi/velcnt/velcnt.php on line 12"_s }
               };
        // Four messages lead to three notices, and the fourth, "Warning: four", is dropped. "PHP
        // Deprecated" loses its prefix, "Notice:two" gains a space and "Strict Standards : three"
        // loses one.
        QTest::newRow("works with four plain-text notices: the first three kept")
            << Answer { .httpStatus = 200,
                        .contentType = sjisType,
                        .body
                        = "PHP Deprecated: one\r\n  Notice:two\nStrict Standards : three\nWarning: four\n" + type1 }
            << Expect { .outcome = Outcome::Works,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"shift_jis"_s,
                        .notices = { u"Deprecated: one"_s, u"Notice: two"_s, u"Strict Standards: three"_s },
                        .counted = ViewCounted::Yes,
                        .warning = true,
                        .told = { worksType1, u"ただし、ページにPHPのメッセージが表示されています："_s,
                                  u"Deprecated: one"_s, u"Notice: two"_s, u"Strict Standards: three"_s } };

        // The figures are there, but a browser reads the labels wrong.
        QTest::newRow("garbled: sent as UTF-8")
            << Answer { .httpStatus = 200, .contentType = "text/html; charset=UTF-8", .body = type1 }
            << Expect { .outcome = Outcome::GarbledCharset,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"utf-8"_s,
                        .counted = ViewCounted::Yes,
                        .told = { garbled,
                                  u"サーバーがページの文字コードを「utf-8」と知らせています（正しくはShift_JIS）。"_s,
                                  choosePhp7 } };
        // With no charset to quote, the second line says that none was sent, and declaredCharset
        // stays empty.
        QTest::newRow("garbled: no charset anywhere")
            << Answer { .httpStatus = 200, .contentType = "text/html", .body = type1 }
            << Expect { .outcome = Outcome::GarbledCharset,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .counted = ViewCounted::Yes,
                        .told
                        = { garbled, u"サーバーがページの文字コード（Shift_JIS）を知らせていません。"_s, choosePhp7 } };
        // An unknown name is still reported as given, in lower case, with Shift_JIS named as the
        // right one.
        QTest::newRow("garbled: a charset no decoder knows")
            << Answer { .httpStatus = 200, .contentType = "text/html; charset=x-no-such-set", .body = type1 }
            << Expect { .outcome = Outcome::GarbledCharset,
                        .totalText = u"52,802"_s,
                        .total = 52802,
                        .declaredCharset = u"x-no-such-set"_s,
                        .counted = ViewCounted::Yes,
                        .told
                        = { garbled,
                            u"サーバーがページの文字コードを「x-no-such-set」と知らせています（正しくはShift_JIS）。"_s,
                            choosePhp7 } };
        // An answer with no content type at all is treated like one without a charset.
        QTest::newRow("garbled: Type 2 without a content type at all")
            << Answer { .httpStatus = 200, .body = type2 }
            << Expect {
                   .outcome = Outcome::GarbledCharset,
                   .totalText = u"741,271"_s,
                   .total = 741271,
                   .counted = ViewCounted::Yes,
                   .told
                   = { u"カウンタは動作しています（ページに表示された合計は741,271です）が、ブラウザでは「今日」「昨日」などの文字が文字化けします。"_s,
                       u"サーバーがページの文字コード（Shift_JIS）を知らせていません。"_s, choosePhp7 }
               };

        // An answer other than 200.
        QTest::newRow("404: the address is not the folder")
            << Answer { .httpStatus = 404, .contentType = "text/html", .body = "<h1>Not Found</h1>" }
            << Expect { .outcome = Outcome::HttpStatus, .told = { notFound404 } };
        // A non-200 status decides the outcome even though the body would otherwise read as a
        // working Type 1 page, so no total is taken.
        QTest::newRow("404 even when the body is the counter page")
            << Answer { .httpStatus = 404, .contentType = sjisType, .body = type1 }
            << Expect { .outcome = Outcome::HttpStatus, .told = { notFound404 } };
        // 410 gets the 404 text with only the status number changed; the counted line stays No.
        QTest::newRow("410 told as 404") << Answer { .httpStatus = 410 }
                                         << Expect { .outcome = Outcome::HttpStatus,
                                                     .told
                                                     = { QString(notFound404).replace(u"HTTP 404"_s, u"HTTP 410"_s) } };
        // 401 and 403 share one text that differs only in the status.
        QTest::newRow("403: no permission")
            << Answer { .httpStatus = 403, .body = "Forbidden" }
            << Expect {
                   .outcome = Outcome::HttpStatus,
                   .told = { u"カウンタのページを開く許可がありません（HTTP 403）。"
                             "サーバーのアクセス制限や、vel_cgiフォルダの属性（パーミッション）を確認してください。"_s }
               };
        QTest::newRow("401: no permission")
            << Answer { .httpStatus = 401 }
            << Expect {
                   .outcome = Outcome::HttpStatus,
                   .told = { u"カウンタのページを開く許可がありません（HTTP 401）。"
                             "サーバーのアクセス制限や、vel_cgiフォルダの属性（パーミッション）を確認してください。"_s }
               };
        // A 5xx status may mean the page ran before failing, so the view may have been counted.
        QTest::newRow("500 with an empty body: may have counted") << Answer {
            .httpStatus = 500
        } << Expect { .outcome = Outcome::HttpStatus, .counted = ViewCounted::Maybe, .told = { serverError.arg(500) } };
        // Here the status wins over the PHP source in the body, unlike the 500 row below, where a
        // PHP error in the body wins over the status.
        QTest::newRow("503 with the PHP source: the status wins") << Answer {
            .httpStatus = 503, .body = pageSource()
        } << Expect { .outcome = Outcome::HttpStatus, .counted = ViewCounted::Maybe, .told = { serverError.arg(503) } };
        // A redirect that comes back as the final answer gets only the generic text with its
        // status.
        QTest::newRow("302 left as the answer")
            << Answer { .httpStatus = 302, .body = "<a href=\"/moved/\">moved</a>" }
            << Expect { .outcome = Outcome::HttpStatus,
                        .told = { u"カウンタのページを開けませんでした（HTTP 302）。"_s } };

        // PHP did not run, or stopped.
        QTest::newRow("PHP source sent as it lies")
            << Answer { .httpStatus = 200, .contentType = "application/x-httpd-php", .body = pageSource() }
            << Expect { .outcome = Outcome::PhpNotRunning, .told = phpNotRunning };
        // A body that begins as PHP source stays PhpNotRunning even though the fatal-error line is
        // still copied into phpError.
        QTest::newRow("PHP source that mentions a fatal error is still source")
            << Answer { .httpStatus = 200, .body = "<?php /* the page */ ?>\nFatal error: never shown\n" + type1 }
            << Expect { .outcome = Outcome::PhpNotRunning,
                        .phpError = u"Fatal error: never shown"_s,
                        .told = phpNotRunning };
        // A page cut after 200 bytes and then a fatal error gives PhpError, not a working page. A
        // missing split() also sets needsPhp7Page and closes the report with the PHP 7 advice.
        QTest::newRow("split() gone: choose the PHP 7 page")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = type1.left(200) + splitGoneHtml }
            << Expect { .outcome = Outcome::PhpError,
                        .phpError = splitGone,
                        .needsPhp7Page = true,
                        .told = { phpStopped, splitGone, noSplit, choosePhp7 } };
        // Only the first line is kept, "PHP " is dropped and the double space collapses, so the
        // stack trace never reaches phpError.
        QTest::newRow("eregi() gone, plain-text error with status 500: the error wins")
            << Answer { .httpStatus = 500,
                        .body = "PHP Fatal error:  Uncaught Error: Call to undefined function eregi() in x.php:9\r\n"
                                "Stack trace:\r\n#0 {main}" }
            << Expect { .outcome = Outcome::PhpError,
                        .phpError = u"Fatal error: Uncaught Error: Call to undefined function eregi() in x.php:9"_s,
                        .needsPhp7Page = true,
                        .told
                        = { phpStopped, u"Fatal error: Uncaught Error: Call to undefined function eregi() in x.php:9"_s,
                            noSplit, choosePhp7 } };
        // &quot; is decoded to a quote. A parse error is not a missing function, so the report
        // ends with checkPhp rather than the PHP 7 lines, and counted is Maybe.
        QTest::newRow("parse error: may have counted, check the server's PHP")
            << Answer { .httpStatus = 200,
                        .body = phpHtmlMessage("Parse error", "syntax error, unexpected token &quot;}&quot;") }
            << Expect {
                   .outcome = Outcome::PhpError,
                   .phpError
                   = u"Parse error: syntax error, unexpected token \"}\" in /home/site/vel_cgi/velcnt/velcnt.php on line 12"_s,
                   .counted = ViewCounted::Maybe,
                   .told
                   = { phpStopped,
                       u"Parse error: syntax error, unexpected token \"}\" in /home/site/vel_cgi/velcnt/velcnt.php on line 12"_s,
                       checkPhp }
               };
        // This is 13 characters of kind plus 500 letters, 513 in all.
        const QString longError = u"Fatal error: "_s + QString(500, u'e');
        // Only the first 400 characters are kept and an ellipsis is appended, so phpError is 401
        // characters long.
        QTest::newRow("a long error cut at 400 characters")
            << Answer { .httpStatus = 200, .body = longError.toLatin1() }
            << Expect { .outcome = Outcome::PhpError,
                        .phpError = longError.left(400) + u'…',
                        .counted = ViewCounted::Maybe,
                        .told = { phpStopped, longError.left(400) + u'…', checkPhp } };
        // The error words are recognised only at the start of a line; here they come mid-line, so
        // the body is just an unknown page.
        QTest::newRow("the words of an error inside a line are not an error")
            << Answer { .httpStatus = 200, .body = "The last Fatal error: none" }
            << Expect { .counted = ViewCounted::Maybe, .told = notCounterPage };

        // The page's own messages, which it prints in Shift_JIS.
        QTest::newRow("cnt.txt missing")
            << Answer { .httpStatus = 200,
                        .contentType = "text/html; charset=UTF-8",
                        .body = sjis(u"cnt.txtが見つかりません。"_s) }
            << Expect {
                   .outcome = Outcome::CounterFileMissing,
                   .told
                   = { u"カウンタのページは動いていますが、カウンタのファイルcnt.txtがありません（「cnt.txtが見つかりません。」と表示されました）。"_s,
                       u"もう一度設置してください。"_s }
               };
        // The page's own Shift_JIS message is recognised without any charset declared, and the
        // report names permission 666 for cnt.txt.
        QTest::newRow("cnt.txt not openable: permission 666")
            << Answer { .httpStatus = 200, .body = sjis(u"カウンタの設定が間違っている可能性があります。"_s) }
            << Expect {
                   .outcome = Outcome::CounterFileUnopenable,
                   .told
                   = { u"カウンタのページがcnt.txtを開けません（「カウンタの設定が間違っている可能性があります。」と表示されました）。"_s,
                       u"FTPソフトなどでvel_cgi/velcnt/cnt.txtの属性（パーミッション）を666にしてください。"_s }
               };
        // The same words in UTF-8 are not matched, because only the Shift_JIS bytes the page
        // prints count as its message.
        QTest::newRow("the page's message in UTF-8 is not the page's")
            << Answer { .httpStatus = 200, .body = u"cnt.txtが見つかりません。"_s.toUtf8() }
            << Expect { .counted = ViewCounted::Maybe, .told = notCounterPage };

        // Some other page.
        QTest::newRow("empty body") << Answer {
            .httpStatus = 200, .contentType = sjisType
        } << Expect { .declaredCharset = u"shift_jis"_s, .counted = ViewCounted::Maybe, .told = notCounterPage };
        // Labels alone are not enough: the total must also appear as a bold figure.
        QTest::newRow("labels without a bold figure")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = sjis(u"今日 1 昨日 2 合計 3"_s) }
            << Expect { .declaredCharset = u"shift_jis"_s, .counted = ViewCounted::Maybe, .told = notCounterPage };
        // A bold figure alone is not enough either, without the labels around it.
        QTest::newRow("a bold figure without the labels")
            << Answer { .httpStatus = 200, .contentType = sjisType, .body = "<b>52,802</b>" }
            << Expect { .declaredCharset = u"shift_jis"_s, .counted = ViewCounted::Maybe, .told = notCounterPage };

        // Nothing usable came back.
        QTest::newRow("no answer: host not found")
            << Answer { .failure = NoAnswerReason::HostNotFound, .transportError = u"Could not resolve host"_s }
            << Expect { .outcome = Outcome::NoAnswer,
                        .reason = NoAnswerReason::HostNotFound,
                        .told = { u"サーバー「example.jp」が見つかりません。アドレスのつづりを確認してください。"_s } };
        // Refused keeps counted at No, as host-not-found does; timeouts and other failures expect
        // Maybe.
        QTest::newRow("no answer: refused")
            << Answer { .failure = NoAnswerReason::Refused }
            << Expect {
                   .outcome = Outcome::NoAnswer,
                   .reason = NoAnswerReason::Refused,
                   .told
                   = { u"サーバー「example.jp」に接続できません。アドレス（http://とhttps://の違いも）を確認してください。"_s }
               };
        // kTimeoutMs of 2500 ms rounds up to 3 whole seconds in the text.
        QTest::newRow("no answer: timeout in whole seconds, rounded up")
            << Answer { .failure = NoAnswerReason::Timeout }
            << Expect { .outcome = Outcome::NoAnswer,
                        .reason = NoAnswerReason::Timeout,
                        .counted = ViewCounted::Maybe,
                        .told
                        = { u"サーバーが3秒以内に応答しませんでした。しばらくしてからもう一度確認してください。"_s } };
        // The transport error text is quoted inside the parentheses of the report line.
        QTest::newRow("no answer: TLS, with curl's words")
            << Answer { .failure = NoAnswerReason::Tls,
                        .transportError = u"SSL certificate problem: self-signed certificate"_s }
            << Expect {
                   .outcome = Outcome::NoAnswer,
                   .reason = NoAnswerReason::Tls,
                   .told
                   = { u"サーバーと安全な接続（https）ができません（SSL certificate problem: self-signed certificate）。ブラウザでも警告が出る場合は、サーバーの証明書（有効期限や名前）を確認してください。"_s }
               };
        // The last status stays in the result (classify checks httpStatus) but does not appear in
        // the report.
        QTest::newRow("no answer: too many redirects, last status kept")
            << Answer { .failure = NoAnswerReason::TooManyRedirects, .httpStatus = 302 }
            << Expect { .outcome = Outcome::NoAnswer,
                        .reason = NoAnswerReason::TooManyRedirects,
                        .told = { u"ページの転送（リダイレクト）が多すぎるため、確認をやめました。"_s } };
        QTest::newRow("no answer: redirect to another scheme")
            << Answer { .failure = NoAnswerReason::RedirectRefused, .httpStatus = 301 }
            << Expect { .outcome = Outcome::NoAnswer,
                        .reason = NoAnswerReason::RedirectRefused,
                        .told = { u"ページがhttp・https以外のアドレスへ転送されたため、確認をやめました。"_s } };
        // A TooLarge failure stops the reading even though the cut body holds a whole working
        // page, 3 of the 4 bytes of 「今日」 follow it, and no total is reported.
        QTest::newRow("no answer: a working page cut at the size cap is not read")
            << Answer { .failure = NoAnswerReason::TooLarge,
                        .httpStatus = 200,
                        .contentType = sjisType,
                        .body = type1 + sjis(u"今日"_s).left(3) }
            << Expect {
                   .outcome = Outcome::NoAnswer,
                   .reason = NoAnswerReason::TooLarge,
                   .counted = ViewCounted::Maybe,
                   .told
                   = { u"ページが大きすぎるため、読むのをやめました。カウンタのページではない可能性があります。アドレスを確認してください。"_s }
               };
        // An unclassified failure quotes the transport error and may have counted the view.
        QTest::newRow("no answer: other, with curl's words")
            << Answer { .failure = NoAnswerReason::Other,
                        .transportError = u"Recv failure: Connection reset by peer"_s }
            << Expect { .outcome = Outcome::NoAnswer,
                        .reason = NoAnswerReason::Other,
                        .counted = ViewCounted::Maybe,
                        .told = { u"サーバーから応答がありません（Recv failure: Connection reset by peer）。"_s } };
        // Cancellation wins over a complete 200 answer: nothing is read from the body and no total
        // is reported.
        QTest::newRow("cancelled: the page is not read")
            << Answer { .cancelled = true, .httpStatus = 200, .contentType = sjisType, .body = type1 }
            << Expect { .outcome = Outcome::Cancelled,
                        .counted = ViewCounted::Maybe,
                        .told = { u"動作確認を中止しました。"_s } };
    }
    // The answer is classified first and every field checked, then the fetch-side fields are set
    // by hand and the full report text compared line by line.
    void classify()
    {
        QFETCH(Answer, answer);
        QFETCH(Expect, expect);

        // The result is not const because the fields only the fetch knows are filled in below,
        // before reportFor.
        Result result = classifyAnswer(answer);
        QCOMPARE(result.outcome, expect.outcome);
        QCOMPARE(result.reason, expect.reason);
        // These four fields must be copied from the answer unchanged, whatever the outcome.
        QCOMPARE(result.httpStatus, answer.httpStatus);
        QCOMPARE(result.contentType, answer.contentType);
        QCOMPARE(result.body, answer.body);
        QCOMPARE(result.transportError, answer.transportError);
        QCOMPARE(result.totalText, expect.totalText);
        QCOMPARE(result.total, expect.total);
        QCOMPARE(result.declaredCharset, expect.declaredCharset);
        QCOMPARE(result.phpError, expect.phpError);
        QCOMPARE(result.needsPhp7Page, expect.needsPhp7Page);
        QCOMPARE(result.phpNotices, expect.notices);
        QCOMPARE(result.viewCounted, expect.counted);
        // The fetch fills these in; the answer alone does not know them.
        QVERIFY(result.pageUrl.isEmpty() && result.finalUrl.isEmpty() && result.timeoutMs == 0);

        result.pageUrl = kPage;
        // With no redirect, the final address equals the page address, which is the case where the
        // report shows one address.
        result.finalUrl = expect.finalUrl.isEmpty() ? kPage : expect.finalUrl;
        // This gives the timeout row its 3-second text.
        result.timeoutMs = kTimeoutMs;
        const Report report = reportFor(result);
        QCOMPARE(report.warning, expect.warning);
        // A redirect is shown as "page → final"; otherwise only the page is named.
        const QString pageLine = expect.finalUrl.isEmpty()
            ? u"（確認したページ：%1）"_s.arg(kPage)
            : u"（確認したページ：%1 → %2）"_s.arg(kPage, expect.finalUrl);
        // The expected report is the told lines, then the address line, then the counted line,
        // joined with '\n' and with no trailing newline.
        QCOMPARE(report.text, (expect.told + QStringList { pageLine, countedLine(expect.counted) }).join(u'\n'));
    }
};

// The tests run with a core application object only, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(PageClassifyTest)
#include "PageClassifyTest.moc"
