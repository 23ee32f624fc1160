// Whether a page of the site shows the counter: what the page and the
// frame's address sent back, read without a server (one table), and a real
// site on loopback (PHP's built-in server running the installed counter).

#include "PageProof.h"

#include "CounterPages.h"
#include "CounterTag.h"
#include "Cp932.h"
#include "PageTag.h"
#include "TestFiles.h"
#include "TestProcesses.h"
#include "TextFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PageProof;
using PageCheck::Answer;

namespace {

// kSite is the installed site handed to classifyAnswers, and kCounter is the address that the
// relative src vel_cgi/velcnt/velcnt.php resolves to from the top page; reports call kCounter the
// installed counter.
const QString kSite = u"https://example.jp/"_s;
const QString kCounter = u"https://example.jp/vel_cgi/velcnt/velcnt.php"_s;

// Every slot of the ColorSet gets the same colour, so the counter pages built here are the same
// whichever colour a layout reads.
ColorSet someColors()
{
    ColorSet colors;
    colors.fill(u"#336699"_s);
    return colors;
}

// This is the same tag that the program places in pages, at the Type1 frame size, so pageWith and
// onLoopback test the markup that really gets installed.
QString counterTag()
{
    return CounterTag::buildCounterTag(CounterTag::frameSize(CounterType::Type1));
}

// A page of the site with the tag as page １ gives it, its frame at src.
QByteArray pageWith(const QString &src, const QString &head = {})
{
    // Only the quoted default src is swapped out; if the built tag ever writes that src another
    // way, replace matches nothing and the row silently keeps the default address.
    QString tag = counterTag();
    tag.replace(u"\"vel_cgi/velcnt/velcnt.php\""_s, u"\"%1\""_s.arg(src));
    // The page is encoded as CP932 with a Shift_JIS meta and no charset in the default content
    // type, so the page's text is readable only through the page's own declaration; head lets a
    // row add a base element.
    return Cp932::encode(u"<html><head><meta charset=\"Shift_JIS\">"_s + head + u"</head><body><p>日記</p>\r\n"_s + tag
                         + u"\r\n</body></html>\r\n"_s);
}

// This answer has no failure, no cancellation and status 200; a row passes its own content type
// when the header must carry a charset.
Answer ok(const QByteArray &body, const QByteArray &type = "text/html")
{
    return Answer { .httpStatus = 200, .contentType = type, .body = body };
}

// The counter as it answers a visitor: its preview layout, which holds the
// same labels and figures as the installed page.
const Answer kWorkingCounter
    = ok(Cp932::encode(buildCounterPage(CounterType::Type1, PageMode::Preview, someColors(), {})),
         "text/html; charset=Shift_JIS");

// The defaults describe a page that shows the counter: outcome Shows, page status 200, a warning,
// and a last report line saying this check raised the count by one. Rows set only what differs;
// told holds fragments that must appear anywhere in the report, and an empty counterUrl means the
// report must have no counter line.
struct Expect
{
    Outcome outcome = Outcome::Shows;
    QString counterUrl = {};
    int pageStatus = 200;
    bool warning = true;
    QStringList told = {};
    QString counted = u"※この確認でカウンタを1回開いたため、アクセス数が1つ増えました。"_s;
};

// This is the last report line for rows in which the counter was never opened.
const QString kNotOpened = u"※この確認ではカウンタを開いていないため、アクセス数は増えていません。"_s;

} // namespace

// Registering both types lets QTest data columns and QFETCH carry them.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Expect)

class PageProofTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestProcesses::bypassProxies(); }

    // Each row gives classifyAnswers a ready page answer and counter answer, so no network is
    // used, and states the outcome and report that must follow.
    void classify_data()
    {
        QTest::addColumn<QString>("pageUrl");
        QTest::addColumn<Answer>("page");
        QTest::addColumn<Answer>("counter");
        QTest::addColumn<Expect>("expect");

        const QString top = kSite + u"index.html"_s;
        const QString inBlog = kSite + u"blog/a.html"_s;
        // notFound serves as the page answer in one row and as the counter answer in another.
        const Answer notFound { .httpStatus = 404, .contentType = "text/html", .body = "<h1>Not Found</h1>" };

        // In this table warning is false only in rows where the installed counter itself shows.
        QTest::newRow("shows, with the total")
            << top << ok(pageWith(u"vel_cgi/velcnt/velcnt.php"_s)) << kWorkingCounter
            << Expect { .counterUrl = kCounter,
                        .warning = false,
                        .told = { u"ページにカウンタが表示されます（合計52,802）"_s } };
        // From blog/a.html the base href ../ makes the relative src resolve at the site top, so
        // counterUrl is kCounter and not an address under blog/.
        QTest::newRow("shows from a folder, through its base")
            << inBlog << ok(pageWith(u"vel_cgi/velcnt/velcnt.php"_s, u"<base href=\"../\">"_s)) << kWorkingCounter
            << Expect { .counterUrl = kCounter, .warning = false };
        // These bytes have no meta charset; only the Content-Type header names EUC-JP, and the row
        // still has to reach Shows.
        QTest::newRow("page in EUC-JP as the server says")
            << top
            << ok(QByteArray(
                      "<html><body>\xC6\xFC\xB5\xAD<iframe src=\"vel_cgi/velcnt/velcnt.php\"></iframe></body></html>"),
                  "text/html; charset=EUC-JP")
            << kWorkingCounter << Expect { .counterUrl = kCounter, .warning = false };
        // An absolute src on another host still shows a counter, but with the default warning and
        // a report that names the installed counter's address.
        QTest::newRow("shows another counter than the one installed")
            << top << ok(pageWith(u"https://old.example.net/vel_cgi/velcnt/velcnt.php"_s)) << kWorkingCounter
            << Expect { .counterUrl = u"https://old.example.net/vel_cgi/velcnt/velcnt.php"_s,
                        .told = { u"設置したカウンタ（https://example.jp/vel_cgi/velcnt/velcnt.php）ではなく"_s } };

        // The counter answer is left empty because the counter is never opened once the page
        // fails; pageStatus carries the page's own 404.
        QTest::newRow("page not at that address")
            << top << notFound << Answer {}
            << Expect { .outcome = Outcome::PageStatus,
                        .pageStatus = 404,
                        .told = { u"ページがそのアドレスにありません（HTTP 404）。"_s },
                        .counted = kNotOpened };
        // A transport failure has no HTTP status, so pageStatus is 0, and the message names the
        // host taken from the page URL.
        QTest::newRow("page does not answer")
            << top << Answer { .failure = PageCheck::NoAnswerReason::Refused, .transportError = u"refused"_s }
            << Answer {}
            << Expect { .outcome = Outcome::PageNoAnswer,
                        .pageStatus = 0,
                        .told = { u"サーバー「example.jp」に接続できません。"_s },
                        .counted = kNotOpened };
        // Besides the missing-tag sentence, the report must also mention a cache.
        QTest::newRow("tag missing in what the server sends")
            << top << ok(Cp932::encode(u"<html><body><p>古いページ</p></body></html>"_s)) << kWorkingCounter
            << Expect { .outcome = Outcome::TagMissing,
                        .told = { u"サーバーから届いたページに、カウンタのタグがありません。"_s, u"キャッシュ"_s },
                        .counted = kNotOpened };
        // An iframe inside an HTML comment does not count as the tag.
        QTest::newRow("tag only in a comment")
            << top << ok("<html><body><!-- <iframe src=\"vel_cgi/velcnt/velcnt.php\"></iframe> --></body></html>")
            << kWorkingCounter << Expect { .outcome = Outcome::TagMissing, .counted = kNotOpened };
        // With no base element, the src resolves under blog/, so counterUrl is kSite +
        // blog/vel_cgi/velcnt/velcnt.php; the report quotes the tag's src, and the count is said
        // not to have risen.
        QTest::newRow("counter's address answers 404")
            << inBlog << ok(pageWith(u"vel_cgi/velcnt/velcnt.php"_s)) << notFound
            << Expect { .outcome = Outcome::CounterFailed,
                        .counterUrl = kSite + u"blog/vel_cgi/velcnt/velcnt.php"_s,
                        .told = { u"ページのタグが指すカウンタのアドレスにカウンタがありません（HTTP 404）。"_s,
                                  u"タグのsrc「vel_cgi/velcnt/velcnt.php」"_s },
                        .counted = u"※この確認では、アクセス数は増えていません。"_s };
        // A 200 answer that is not the counter page leaves it open whether a view was counted, so
        // the last line says the count may have risen by one.
        QTest::newRow("counter's address is not the counter")
            << top << ok(pageWith(u"vel_cgi/velcnt/velcnt.php"_s)) << ok("<html><body>Welcome</body></html>")
            << Expect { .outcome = Outcome::CounterFailed,
                        .counterUrl = kCounter,
                        .told = { u"カウンタのページではないようです"_s },
                        .counted = u"※この確認でカウンタを1回開いたため、アクセス数が1つ増えた可能性があります。"_s };
        // A PHP fatal error as the counter's body is reported as the counter not working, with
        // advice to choose the PHP 7 or later setting.
        QTest::newRow("counter stopped by PHP")
            << top << ok(pageWith(u"vel_cgi/velcnt/velcnt.php"_s))
            << ok("<br />\n<b>Fatal error</b>:  Uncaught Error: Call to undefined function split() in x.php")
            << Expect { .outcome = Outcome::CounterFailed,
                        .counterUrl = kCounter,
                        .told = { u"カウンタが正しく動いていません："_s, u"「PHP7以降」を選び"_s },
                        .counted = u"※この確認では、アクセス数は増えていません。"_s };
        // A src that is not http or https is rejected before any fetch, so counterUrl stays empty
        // and the report has no counter line.
        QTest::newRow("frame not on the web")
            << top << ok(pageWith(u"ftp://example.jp/vel_cgi/velcnt/velcnt.php"_s)) << kWorkingCounter
            << Expect { .outcome = Outcome::CounterFailed,
                        .told = { u"http・httpsのアドレスではありません"_s },
                        .counted = kNotOpened };
        // Cancelling while the counter is fetched still yields a known counterUrl, and the count
        // may have risen.
        QTest::newRow("stopped while fetching the counter")
            << top << ok(pageWith(u"vel_cgi/velcnt/velcnt.php"_s)) << Answer { .cancelled = true }
            << Expect { .outcome = Outcome::Cancelled,
                        .counterUrl = kCounter,
                        .told = { u"確認を中止しました。"_s },
                        .counted = u"※この確認でカウンタを1回開いたため、アクセス数が1つ増えた可能性があります。"_s };
    }
    // The outcome check prints the whole report on failure. After it, the report's last line must
    // equal counted, the report must name the checked page, and a counter line must appear exactly
    // when counterUrl is expected.
    void classify()
    {
        QFETCH(QString, pageUrl);
        QFETCH(Answer, page);
        QFETCH(Answer, counter);
        QFETCH(Expect, expect);
        const Result result = classifyAnswers(pageUrl, page, counter, kSite);
        const Report report = reportFor(result);
        QVERIFY2(result.outcome == expect.outcome, qPrintable(report.text));
        QCOMPARE(result.counterUrl, expect.counterUrl);
        QCOMPARE(result.pageStatus, expect.pageStatus);
        QCOMPARE(report.warning, expect.warning);
        for (const QString &part : expect.told) {
            QVERIFY2(report.text.contains(part), qPrintable(u"missing 「%1」 in:\n%2"_s.arg(part, report.text)));
        }
        // Splitting on '\n' makes the last element the final line, so a trailing newline in the
        // report would leave an empty last line and fail the comparison.
        const QStringList lines = report.text.split(u'\n');
        QCOMPARE(lines.last(), expect.counted);
        QVERIFY(report.text.contains(u"（確認したページ：%1）"_s.arg(pageUrl)));
        QCOMPARE(report.text.contains(u"（カウンタ："_s), !expect.counterUrl.isEmpty());
    }

    // The site address plus a path relative to the site folder gives the page address; spaces are
    // percent-encoded, .. may climb above the site folder, and an empty site gives no address.
    void pageAddress_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("page");

        // Even without a trailing slash, ~u is treated as the site folder, so index.html goes
        // inside it and does not replace ~u.
        QTest::newRow("top page") << u"https://example.jp/~u"_s << QByteArray("index.html")
                                  << u"https://example.jp/~u/index.html"_s;
        QTest::newRow("in a folder, a space")
            << kSite << QByteArray("my blog/a.html") << u"https://example.jp/my%20blog/a.html"_s;
        QTest::newRow("above the install folder")
            << u"http://example.jp/shop/"_s << QByteArray("../index.html") << u"http://example.jp/index.html"_s;
        QTest::newRow("no address") << QString() << QByteArray("index.html") << QString();
    }
    // problem must be empty exactly when an address results. When none does, provePage must stop
    // at InvalidAddress with the same text as problem.
    void pageAddress()
    {
        QFETCH(QString, site);
        QFETCH(QByteArray, path);
        QFETCH(QString, page);
        QString problem;
        QCOMPARE(PageProof::pageAddress(site, path, &problem), page);
        QCOMPARE(problem.isEmpty(), !page.isEmpty());
        if (page.isEmpty()) {
            const Result result = provePage(site, path);
            QCOMPARE(result.outcome, Outcome::InvalidAddress);
            QCOMPARE(reportFor(result).text, problem);
        }
    }

    // A site on loopback as PHP runs it: pages the program placed the tag
    // in, from the top and from a folder, count one view each; a missing
    // page, a page without the tag and a frame pointing nowhere say so.
    void onLoopback()
    {
        // The temporary folder is PHP's document root and the site sits in site/, so every site
        // URL carries a /site/ path.
        QTemporaryDir root;
        QDir(root.path()).mkpath(u"site/vel_cgi/velcnt"_s);
        QDir(root.path()).mkpath(u"site/blog"_s);
        QVERIFY(TextFile::writeItem(
            root.filePath(u"site/vel_cgi/velcnt/velcnt.php"_s),
            buildCounterPage(CounterType::Type1, PageMode::Server, someColors(), {}, ServerPhp::Php7)));
        // Beside the counter page goes its data file cnt.txt, written with CRLF.
        QVERIFY(TestFiles::writeBytes(root.filePath(u"site/vel_cgi/velcnt/cnt.txt"_s), "52801,13,1,2,3,4,5,6,7\r\n"));
        const QByteArray plain = Cp932::encode(u"<html><head><meta charset=\"Shift_JIS\"></head><body><p>日記</p>\r\n"
                                               "</body></html>\r\n"_s);
        for (const QByteArray &path : { QByteArray("index.html"), QByteArray("blog/a.html") }) {
            // Each call places the tag into the same plain page at its own path under /site, and
            // each must change it; from blog/a.html the placed src climbs one folder.
            const PageTag::Change placed = PageTag::placeTag(plain, { path, u"/site"_s, {} }, counterTag());
            QCOMPARE(placed.outcome, PageTag::Change::Outcome::Changed);
            QVERIFY(TestFiles::writeBytes(root.filePath(u"site/"_s + QString::fromLatin1(path)), placed.bytes));
        }
        // plain.html has no tag, and wrong.html points its frame at nowhere/, which the server
        // answers with 404.
        QVERIFY(TestFiles::writeBytes(root.filePath(u"site/plain.html"_s), plain));
        QVERIFY(TestFiles::writeBytes(root.filePath(u"site/wrong.html"_s),
                                      pageWith(u"nowhere/vel_cgi/velcnt/velcnt.php"_s)));

        // PHP's built-in server listens on a free loopback port with all errors shown, so a PHP
        // failure would show up in the counter's output; its own output is discarded.
        const quint16 port = TestProcesses::freePort();
        QProcess php;
        php.setProcessChannelMode(QProcess::MergedChannels);
        php.setStandardOutputFile(QProcess::nullDevice());
        php.start(u"php"_s,
                  { u"-S"_s, u"127.0.0.1:%1"_s.arg(port), u"-t"_s, root.path(), u"-d"_s, u"display_errors=1"_s, u"-d"_s,
                    u"error_reporting=-1"_s });
        // Waiting for the port keeps the first request from racing the server's start-up.
        QVERIFY(php.waitForStarted() && TestProcesses::waitForPort(port));
        // The guard kills PHP on every way out of this function, including a QVERIFY that returns
        // early.
        const auto stopPhp = qScopeGuard([&php] {
            php.kill();
            php.waitForFinished(5000);
        });
        const QString site = u"http://127.0.0.1:%1/site/"_s.arg(port);
        const PageCheck::Options quick { .timeoutMs = 5000, .connectTimeoutMs = 2000 };

        // The first counted view: the top page's relative src resolves to the site's counter.
        const Result top = provePage(site, "index.html", quick);
        QVERIFY2(top.shows(), qPrintable(reportFor(top).text));
        QCOMPARE(top.counterUrl, site + u"vel_cgi/velcnt/velcnt.php"_s);
        QVERIFY(!top.elsewhere());
        const Result blog = provePage(site, "blog/a.html", quick);
        QVERIFY2(blog.shows(), qPrintable(reportFor(blog).text));
        QCOMPARE(blog.src, u"../vel_cgi/velcnt/velcnt.php"_s);
        // For example, if the top check read a total of N, the blog check must read N+1.
        QCOMPARE(blog.counter.total, top.counter.total + 1); // each check counts one view
        QVERIFY(
            reportFor(blog).text.startsWith(u"ページにカウンタが表示されます（合計%1）"_s.arg(blog.counter.totalText)));

        // missing.html was never written, so the page itself answers with an error status.
        QCOMPARE(provePage(site, "missing.html", quick).outcome, Outcome::PageStatus);
        QCOMPARE(provePage(site, "plain.html", quick).outcome, Outcome::TagMissing);
        const Result wrong = provePage(site, "wrong.html", quick);
        QCOMPARE(wrong.outcome, Outcome::CounterFailed);
        QCOMPARE(wrong.counter.httpStatus, 404);
        // The failed checks in between did not add to the count, so this third counted check reads
        // one more than the blog check.
        QCOMPARE(provePage(site, "index.html", quick).counter.total, blog.counter.total + 1);

        // stop is already true before the call, so the check must report Cancelled.
        std::atomic<bool> stop = true;
        QCOMPARE(provePage(site, "index.html", quick, &stop).outcome, Outcome::Cancelled);
    }
};

QTEST_GUILESS_MAIN(PageProofTest)
#include "PageProofTest.moc"
