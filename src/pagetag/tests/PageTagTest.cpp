// The counter's tag placed into real pages and taken out again. The pages
// in data/ were written by make_pages.py with Python's own codecs: each
// <name>.html as the user has it, <name>.placed.html byte for byte as the
// program must write it.

#include "PageTag.h"

#include "CounterTag.h"
#include "Cp932.h"
#include "TestFiles.h"

#include <QFile>
#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PageTag;
using PageEncoding::Encoding;

namespace {

// Reads a page file's raw bytes from the folder the VEL_TEST_DATA macro names, so each encoding is
// compared untouched rather than through a decoder.
QByteArray pageFile(const QString &name)
{
    return TestFiles::readBytes(QStringLiteral(VEL_TEST_DATA "/") + name);
}

// The tag as the program builds it for one counter type, sized by that type's frame.
QString counterTag(CounterType type)
{
    return CounterTag::buildCounterTag(CounterTag::frameSize(type));
}

// Turns the manifest's kind column into a tag: "type2" gives the Type2 tag and any other value the
// Type1 tag; "halfwidth" also swaps the katakana in the comments for their half-width forms.
QString tagOfKind(const QString &kind)
{
    if (kind == u"type2"_s) {
        return counterTag(CounterType::Type2);
    }
    QString tag = counterTag(CounterType::Type1);
    if (kind == u"halfwidth"_s) {
        // ISO-2022-JP has no half-width katakana: the comments cannot go in.
        tag.replace(u"<!--カウンター-->"_s, u"<!--ｶｳﾝﾀｰ-->"_s);
    }
    return tag;
}

// Maps the manifest's where column to Where; a name not in the table gives Where::None, so a
// misspelt row fails its comparison instead of stopping the run.
Where whereNamed(const QString &name)
{
    static const QHash<QString, Where> names { { u"ExistingTag"_s, Where::ExistingTag },
                                               { u"Marker"_s, Where::Marker },
                                               { u"BodyEnd"_s, Where::BodyEnd },
                                               { u"HtmlEnd"_s, Where::HtmlEnd },
                                               { u"PageEnd"_s, Where::PageEnd } };
    return names.value(name, Where::None);
}

// Two bytes from two ints; char() keeps the low eight bits, so 0xA1 + 93 = 0xFE stays a single
// byte, as EUC-JP needs.
QByteArray pair(int first, int second)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(first);
    bytes[1] = char(second);
    return bytes;
}

// A page location given in the order path, folder, site; most rows need only the path, with the
// install folder "/" and no site address.
PageLocation at(const QByteArray &path, const QString &folder = u"/"_s, const QString &site = {})
{
    return { path, folder, site };
}

} // namespace

// Lets PageLocation be a test column and be read back by QFETCH.
Q_DECLARE_METATYPE(PageLocation)

class PageTagTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each page of data/pages.tsv: placed exactly as the file beside it,
    // placed again without a change, and taken out again to the page as it
    // was (where the tag went onto lines of its own).
    void placing_data()
    {
        // The columns' order must match the order in which each row below streams its values.
        QTest::addColumn<QString>("name");
        QTest::addColumn<PageLocation>("location");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Where>("where");
        QTest::addColumn<bool>("commentsLeftOut");
        QTest::addColumn<bool>("inverse");

        QFile manifest(QStringLiteral(VEL_TEST_DATA "/pages.tsv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        while (!manifest.atEnd()) {
            // chopped(1) removes the line's newline, so every line of pages.tsv, the last
            // included, is expected to end with one.
            const QStringList f = QString::fromUtf8(manifest.readLine()).chopped(1).split(u'\t');
            // Nine fields: name, path, folder, site, src, kind, where, commentsLeftOut and
            // inverse; in the last two, only "1" counts as true.
            QCOMPARE(f.size(), 9);
            QTest::newRow(qPrintable(f.at(0)))
                << f.at(0) << at(f.at(1).toUtf8(), f.at(2), f.at(3)) << f.at(4) << f.at(5) << whereNamed(f.at(6))
                << (f.at(7) == u"1"_s) << (f.at(8) == u"1"_s);
        }
    }
    void placing()
    {
        QFETCH(QString, name);
        QFETCH(PageLocation, location);
        QFETCH(QString, src);
        QFETCH(QString, kind);
        QFETCH(Where, where);
        QFETCH(bool, commentsLeftOut);
        QFETCH(bool, inverse);
        const QByteArray page = pageFile(name + u".html"_s);
        const QByteArray placed = pageFile(name + u".placed.html"_s);
        // A missing or empty data file fails the row here, not as a byte mismatch further down.
        QVERIFY(!page.isEmpty() && !placed.isEmpty());
        const QString tag = tagOfKind(kind);

        const Change change = placeTag(page, location, tag);
        // On failure the program's own reason is printed.
        QVERIFY2(change.outcome == Change::Outcome::Changed, qPrintable(change.reason));
        QCOMPARE(change.src, src);
        QCOMPARE(change.where, where);
        QCOMPARE(change.commentsLeftOut, commentsLeftOut);
        QCOMPARE(change.bytes, placed);
        // What the user sees first: the frame among the inserted lines.
        QVERIFY(!change.hunks.isEmpty());
        const QString preview = previewText(change.hunks);
        // The preview marks added lines with "+ ", so the frame line with its exact src must
        // appear among them.
        QVERIFY2(preview.contains(u"+ <IFRAME src=\"%1\""_s.arg(src)), qPrintable(preview));
        // A tag that keeps its comments spans four CRLF line ends; without them it is expected on
        // one line.
        QCOMPARE(change.tag.count(u"\r\n"_s), commentsLeftOut ? 0 : 4);

        // Placing into an already placed page must find the tag and leave every byte as it is.
        const Change again = placeTag(placed, location, tag);
        QCOMPARE(again.outcome, Change::Outcome::Unchanged);
        QCOMPARE(again.bytes, placed);
        QCOMPARE(again.where, Where::ExistingTag);

        const Change removed = removeTag(placed, location, tag);
        QCOMPARE(removed.outcome, Change::Outcome::Changed);
        QCOMPARE(removed.tags, 1);
        // Only rows marked inverse promise the original bytes back; in the others the tag shared
        // lines with the page.
        if (inverse) {
            QCOMPARE(removed.bytes, page);
        }
        // A second removal finds nothing, so exactly one tag had been placed.
        QCOMPARE(removeTag(removed.bytes, location, tag).outcome, Change::Outcome::Unchanged);
    }

    // Pages left alone, each with the reason and the tag to paste by hand.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<PageLocation>("location");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("src"); // in the tag to paste

        // top is the src expected for any page that sits in the install folder itself.
        const QByteArray plain = "<html><body><p>hi</p></body></html>\n";
        const QString top = u"vel_cgi/velcnt/velcnt.php"_s;
        QTest::newRow("PHP page by its name")
            << plain << at("index.php") << Refusal::PhpPage << u"「index.php」はPHPのページです"_s << top;
        // PHP code makes even an .html page a PHP page; the reason names only the file's base
        // name, and the src climbs one folder because the page is in blog/.
        QTest::newRow("PHP code in an .html page")
            << QByteArray("<html><body><?php include 'menu.php'; ?></body></html>") << at("blog/index.html")
            << Refusal::PhpPage << u"「index.html」はPHPのページです"_s << u"../vel_cgi/velcnt/velcnt.php"_s;
        // Spaces pad the page to one byte past kMaxPageBytes, and that single byte is expected to
        // be reported as 1025 KB.
        QTest::newRow("over 1024 KB") << QByteArray(kMaxPageBytes - plain.size() + 1, ' ') + plain << at("big.html")
                                      << Refusal::TooLarge << u"大きすぎる（1025 KB）"_s << top;
        QTest::newRow("bytes that fit no encoding")
            << QByteArray("<html><body>\x82\xA0\xA4\xA2\x80\xFF</body></html>") << at("index.html")
            << Refusal::UnknownEncoding << u"判別できません"_s << top;
        // The declaration names EUC-JP while the body is written with Cp932::encode; the reason
        // quotes the declared name.
        QTest::newRow("declared EUC-JP, written in Shift_JIS")
            << QByteArray("<meta charset=\"EUC-JP\"><body>") + Cp932::encode(u"日記"_s) + "</body>" << at("index.html")
            << Refusal::UnknownEncoding << u"「EUC-JP」と宣言していますが"_s << top;
        QTest::newRow("an encoding it does not write")
            << QByteArray("<meta charset=\"GB2312\"><body>\xC4\xE3</body>") << at("index.html")
            << Refusal::UnknownEncoding << u"「GB2312」は扱えません"_s << top;
        // The explicit length keeps the NUL bytes at which a plain string literal would end; the
        // first two bytes are the UTF-16 little-endian byte order mark.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE<\0h\0", 6) << at("index.html") << Refusal::UnknownEncoding
                                << u"UTF-16"_s << top;
        QTest::newRow("frame set") << QByteArray(
            "<html><frameset cols=\"20%,*\"><frame src=\"menu.html\"></frameset></html>")
                                   << at("index.html") << Refusal::Frameset << u"フレーム（frameset）"_s << top;
        // With the base on another host, the src cannot be written without the site address, so
        // the user is asked to enter it.
        QTest::newRow("base on another host, no site address")
            << QByteArray("<html><head><base href=\"https://cdn.example.net/\"></head><body></body></html>")
            << at("index.html") << Refusal::BaseElsewhere << u"設置先のWebアドレスを入力して"_s << top;
        QTest::newRow("the page ends inside an open comment")
            << QByteArray("<html><body><p>hi</p>\n<!-- old menu\n</body></html>\n") << at("index.html")
            << Refusal::NoPlace << u"タグを置ける場所が見つかりません"_s << top;
        QTest::newRow("the page ends inside an open tag")
            << QByteArray("<html><body><p>hi</p>\n<img src=\"a.png\" alt=\"\n") << at("index.html") << Refusal::NoPlace
            << u"終わっていないタグ"_s << top;
        // An address whose scheme is ftp is refused and quoted back in the reason.
        QTest::newRow("site address not http") << plain << at("index.html", u"/"_s, u"ftp://example.jp/"_s)
                                               << Refusal::BadAddress << u"「ftp://example.jp/」は"_s << top;
    }
    void refusals()
    {
        QFETCH(QByteArray, page);
        QFETCH(PageLocation, location);
        QFETCH(Refusal, refusal);
        QFETCH(QString, told);
        QFETCH(QString, src);
        const QString tag = counterTag(CounterType::Type1);
        // Placing and removing run the same checks: each must refuse in the same way, with a
        // reason and no bytes.
        for (const Change &change : { placeTag(page, location, tag), removeTag(page, location, tag) }) {
            // Refusal values from Frameset onward in the enum are ones only placing makes; when
            // removal refuses nothing for them, only placing is checked.
            if (change.refusal == Refusal::None && refusal >= Refusal::Frameset) {
                continue; // frames, addresses and places matter only to placing
            }
            QCOMPARE(change.outcome, Change::Outcome::Refused);
            QCOMPARE(change.refusal, refusal);
            QVERIFY2(change.reason.contains(told), qPrintable(change.reason));
            QVERIFY(change.bytes.isEmpty());
        }
        // Even a refused placement hands over the whole tag to paste by hand, with the src this
        // page needs; a bad address gives no src to check.
        const Change change = placeTag(page, location, tag);
        if (refusal != Refusal::BadAddress) {
            QVERIFY2(change.tag.contains(u"<IFRAME src=\"%1\""_s.arg(src)), qPrintable(change.tag));
            QCOMPARE(change.tag.count(u"\r\n"_s), 4);
        }
    }

    // The frame's address from the page's folder, or its <base href>, to
    // the counter in the install folder.
    void counterSource_data()
    {
        QTest::addColumn<PageLocation>("location");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("src"); // empty: refused
        QTest::addColumn<Refusal>("refusal");

        const QString site = u"https://example.jp/~user/"_s;
        const auto ok = Refusal::None;
        // clang-format off
        QTest::newRow("top page") << at("index.html") << QString() << u"vel_cgi/velcnt/velcnt.php"_s << ok;
        QTest::newRow("one folder down") << at("blog/a.html") << QString() << u"../vel_cgi/velcnt/velcnt.php"_s << ok;
        QTest::newRow("two folders down") << at("blog/2024/a.html") << QString() << u"../../vel_cgi/velcnt/velcnt.php"_s << ok;
        // The install folder /www/shop is written without a final slash and the page lives in
        // /www, so the src goes down into shop/.
        QTest::newRow("page above, no address") << at("../top.html", u"/www/shop"_s) << QString() << u"shop/vel_cgi/velcnt/velcnt.php"_s << ok;
        // The page is in /www/news and the counter in /www/shop/: one level up, then down into
        // shop/.
        QTest::newRow("page beside, no address") << at("../news/a.html", u"/www/shop/"_s) << QString() << u"../shop/vel_cgi/velcnt/velcnt.php"_s << ok;
        // With a site address, the install folder /public_html is named the way the address shows
        // it, so the src goes down into ~user/ rather than public_html/.
        QTest::newRow("page above, with address") << at("../index.html", u"/public_html"_s, site) << QString() << u"~user/vel_cgi/velcnt/velcnt.php"_s << ok;
        // The folder name is percent-encoded from its UTF-8 bytes, three bytes per character here.
        QTest::newRow("install folder with a Japanese name") << at("../index.html", u"/日記"_s) << QString() << u"%E6%97%A5%E8%A8%98/vel_cgi/velcnt/velcnt.php"_s << ok;
        // The base ../ moves blog/a.html's reference point to the top, so no ../ is needed.
        QTest::newRow("relative base up") << at("blog/a.html") << u"../"_s << u"vel_cgi/velcnt/velcnt.php"_s << ok;
        // The base sub/ moves one level down, so one ../ climbs back.
        QTest::newRow("relative base down") << at("index.html") << u"sub/"_s << u"../vel_cgi/velcnt/velcnt.php"_s << ok;
        QTest::newRow("absolute base on the site") << at("blog/a.html", u"/"_s, site) << u"https://example.jp/~user/"_s << u"vel_cgi/velcnt/velcnt.php"_s << ok;
        // A path-only base points at the host's root, above ~user, so the src goes down through
        // ~user/.
        QTest::newRow("base path only") << at("blog/a.html", u"/"_s, site) << u"/"_s << u"~user/vel_cgi/velcnt/velcnt.php"_s << ok;
        // A base on another host cannot reach the counter by a relative path, so the src is the
        // full address built from the site address.
        QTest::newRow("base on another host: absolute src") << at("blog/a.html", u"/"_s, site) << u"https://cdn.example.net/x/"_s << u"https://example.jp/~user/vel_cgi/velcnt/velcnt.php"_s << ok;
        // A base with a scheme other than the site address's is handled the same way and gives an
        // absolute https src.
        QTest::newRow("base http, site https: absolute src") << at("a.html", u"/"_s, site) << u"http://example.jp/~user/"_s << u"https://example.jp/~user/vel_cgi/velcnt/velcnt.php"_s << ok;
        QTest::newRow("base on another host, no address") << at("a.html") << u"https://cdn.example.net/"_s << QString() << Refusal::BaseElsewhere;
        // An address that carries a user name and password is refused.
        QTest::newRow("address with a password") << at("a.html", u"/"_s, u"https://u:p@example.jp/"_s) << QString() << QString() << Refusal::BadAddress;
        // clang-format on
    }
    void counterSource()
    {
        QFETCH(PageLocation, location);
        QFETCH(QString, base);
        QFETCH(QString, src);
        QFETCH(Refusal, refusal);
        QString problem;
        Refusal why = Refusal::None;
        QCOMPARE(PageTag::counterSource(location, base, &problem, &why), src);
        QCOMPARE(why, refusal);
        // The reason is filled exactly when no src comes back: a refusal always says why, and a
        // success says nothing.
        QCOMPARE(problem.isEmpty(), src.isEmpty() ? false : true);
        // The reason never echoes the password part of the address.
        QVERIFY(!problem.contains(u":p@"_s));
    }

    // Tags the user pasted by hand, taken out; what is not a tag stays.
    void removal_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("tags");

        // The pasted tags are Type2 while removal below is given a Type1 tag, so removal
        // recognises a counter tag of either type.
        const QString tag = counterTag(CounterType::Type2);
        QTest::newRow("inline in a table cell")
            << u"<table><tr><td>"_s + tag + u"</td></tr></table>\n"_s << u"<table><tr><td></td></tr></table>\n"_s << 1;
        // The second copy has LF where the first has CRLF; each tag goes together with the line
        // end after it, leaving the page's own CRLF lines.
        QTest::newRow("two tags, one with LF inside") << u"<body>\r\n"_s + tag + u"\r\n<p>x</p>\r\n"_s
                + QString(tag).replace(u"\r\n"_s, u"\n"_s) + u"\r\n</body>\r\n"_s
                                                      << u"<body>\r\n<p>x</p>\r\n</body>\r\n"_s << 2;
        // A frame on a line of its own goes with its indentation and its line end, even with an
        // absolute src and a query.
        QTest::newRow("frame alone, indented, absolute src")
            << u"<div>\n  <iframe src=\"https://example.jp/vel_cgi/velcnt/velcnt.php?x=1\" width=\"287\"></iframe>\n</div>\n"_s
            << u"<div>\n</div>\n"_s << 1;
        // Expected is empty here because rows without tags compare against the page itself.
        QTest::newRow("commented out, in a script, another frame: left")
            << u"<!-- <IFRAME src=\"vel_cgi/velcnt/velcnt.php\"></IFRAME> -->\n"
               "<script>document.write('<iframe src=\"vel_cgi/velcnt/velcnt.php\"></iframe>');</script>\n"
               "<iframe src=\"vel_cgi/velcnt/velcnt.php.bak\"></iframe>\n"_s
            << QString() << 0;
    }
    void removal()
    {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        QFETCH(int, tags);
        const QByteArray bytes = page.toUtf8();
        const Change change = removeTag(bytes, at("index.html"), counterTag(CounterType::Type1));
        QCOMPARE(change.tags, tags);
        QCOMPARE(change.outcome, tags ? Change::Outcome::Changed : Change::Outcome::Unchanged);
        // With no tag found, the bytes come back exactly as given.
        QCOMPARE(QString::fromUtf8(change.bytes), tags ? expected : page);
        // Placing where the counter frames were gives one tag per frame.
        if (tags) {
            // Placing counts the same frames that removal took out and reports them as the
            // existing tag.
            const Change placed = placeTag(bytes, at("index.html"), counterTag(CounterType::Type1));
            QCOMPARE(placed.tags, tags);
            QCOMPARE(placed.where, Where::ExistingTag);
        }
    }

    // A comment the page leaves open ends inside the tag: without the tag it
    // runs on, and the next frame, hidden until then, would show.
    void removalThatWouldUncoverAFrame()
    {
        // The first frame's src is unquoted, and the page ends with a second frame whose src is
        // quoted.
        const QByteArray page = "<!--<!--Veltarunoカウンター--><IFRAME src=vel_cgi/velcnt/velcnt.php><!-->"
                                "<IFRAME src=\"vel_cgi/velcnt/velcnt.php\">";
        const QString tag = counterTag(CounterType::Type1);
        // Placing recognises the existing tag and rewrites the page, so the refusal below is
        // tested on the program's own output.
        const Change placed = placeTag(page, at("index.html"), tag);
        QCOMPARE(placed.outcome, Change::Outcome::Changed);
        QCOMPARE(placed.where, Where::ExistingTag);
        const Change removed = removeTag(placed.bytes, at("index.html"), tag);
        QCOMPARE(removed.outcome, Change::Outcome::Refused);
        QCOMPARE(removed.refusal, Refusal::FrameLeft);
        QVERIFY2(removed.reason.startsWith(u"「index.html」は、カウンタのタグを外してもカウンタの枠が残ります"_s),
                 qPrintable(removed.reason));
        QVERIFY(removed.bytes.isEmpty());
    }

    // An ISO-2022-JP page may end inside JIS X 0208 without switching back:
    // the tag after it switches by itself, and taking it out again gives
    // the page back byte for byte.
    void jisPageEndingInKanji()
    {
        // ESC $ B switches to JIS X 0208, and the page ends after two double-byte characters with
        // no ESC ( B to switch back.
        const QByteArray page = "<meta charset=\"iso-2022-jp\">\n<p>\x1B$BF|5-";
        const QString tag = counterTag(CounterType::Type1);
        const Change placed = placeTag(page, at("index.html"), tag);
        QCOMPARE(placed.outcome, Change::Outcome::Changed);
        QCOMPARE(placed.where, Where::PageEnd);
        // Before its own line end the tag first switches back with ESC ( B, and the katakana in
        // its comment sit between their own pair of switches.
        QVERIFY(placed.bytes.startsWith(page + "\x1B(B\n<!--Veltaruno\x1B$B%+%&%s%?!<\x1B(B-->\n<IFRAME"));
        // At its end the tag switches back to JIS X 0208, the mode the page was in, which lets
        // removal return the page unchanged.
        QVERIFY(placed.bytes.endsWith("\x1B$B"));
        QCOMPARE(removeTag(placed.bytes, at("index.html"), tag).bytes, page);
    }

    // The counter frame a server's page shows, for the check over HTTP.
    void findFrame_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("base");

        // The tag itself: its src as written, and no base.
        QTest::newRow("the tag") << counterTag(CounterType::Type1) << true << u"vel_cgi/velcnt/velcnt.php"_s
                                 << QString();
        // Quotes of either kind and upper-case names are read; &amp; in the src is decoded to &,
        // and the base comes back as written.
        QTest::newRow("single quotes, entity, base")
            << u"<BASE HREF='/~u/'><iframe width=1 src='../x/vel_cgi/velcnt/velcnt.php?a=1&amp;b=2'>"_s << true
            << u"../x/vel_cgi/velcnt/velcnt.php?a=1&b=2"_s << u"/~u/"_s;
        // data-src is a different attribute; the real src is about:blank, so no counter frame is
        // found.
        QTest::newRow("data-src is not src")
            << u"<iframe data-src=\"vel_cgi/velcnt/velcnt.php\" src=\"about:blank\"></iframe>"_s << false << QString()
            << QString();
        QTest::newRow("only in a comment")
            << u"<!-- <iframe src=\"vel_cgi/velcnt/velcnt.php\"> -->"_s << false << QString() << QString();
    }
    void findFrame()
    {
        QFETCH(QString, page);
        QFETCH(bool, found);
        QFETCH(QString, src);
        QFETCH(QString, base);
        // findCounterFrame works on decoded text, not on the page's bytes.
        const Frame frame = findCounterFrame(page);
        QCOMPARE(frame.found, found);
        QCOMPARE(frame.src, src);
        QCOMPARE(frame.baseHref, base);
    }

    // Every character of EUC-JP's two-byte plane read as the system's
    // converter (ICU, which reads it as browsers do: JIS X 0208 with NEC's
    // row 13 and the IBM extensions of rows 89 to 92, in Windows' spellings)
    // reads it, and the same from ISO-2022-JP; each written back.
    void jisCharacters()
    {
        // Held in an optional so that a fresh decoder can replace it after an error.
        std::optional<QStringDecoder> icuEuc;
        int characters = 0;
        QList<QByteArray> differ;
        // All 94 × 94 cells of the two-byte plane: both bytes run from 0xA1 to 0xFE.
        for (int row = 0; row < 94; ++row) {
            for (int cell = 0; cell < 94; ++cell) {
                const QByteArray euc = pair(0xA1 + row, 0xA1 + cell);
                // A converter keeps its error once it had one: a fresh one then.
                if (!icuEuc || icuEuc->hasError()) {
                    icuEuc.emplace("EUC-JP");
                    QVERIFY(icuEuc->isValid());
                }
                const QString icu = icuEuc->decode(euc);
                // ICU counts as reading the cell only when it decodes without error to a single
                // UTF-16 unit.
                const bool icuReads = !icuEuc->hasError() && icu.size() == 1;
                const std::optional<PageEncoding::Decoded> ours = PageEncoding::decodeAs(euc, Encoding::EucJp);
                // A cell that one side reads and the other does not, or that the two read
                // differently, is a difference; a cell neither reads is skipped.
                if (!ours || !icuReads || ours->text != icu) {
                    if (ours || icuReads) {
                        differ << euc.toHex();
                    }
                    continue;
                }
                ++characters;
                // The same cell in ISO-2022-JP is the EUC pair with 0x80 taken off each byte,
                // between the switch to JIS X 0208 and the switch back: EUC A1 A1 becomes 21 21.
                const QByteArray jis = "\x1B$B" + pair(0x21 + row, 0x21 + cell) + "\x1B(B";
                const std::optional<PageEncoding::Decoded> fromJis = PageEncoding::decodeAs(jis, Encoding::Iso2022Jp);
                QVERIFY(fromJis);
                QCOMPARE(fromJis->text, ours->text);
                // A character with two places (row 13 repeats some of row 2)
                // is written at its first, as browsers write it.
                const std::optional<QByteArray> written = PageEncoding::encode(ours->text, Encoding::EucJp);
                QVERIFY(written);
                // The written bytes must read back as the same character, though they may differ
                // from this cell's, because a character with two places is written at its first.
                QCOMPARE(PageEncoding::decodeAs(*written, Encoding::EucJp)->text, ours->text);
                // The ISO-2022-JP form expected from the encoder is the written EUC pair shifted
                // down by 0x80, framed by the same two switches.
                const QByteArray jisWritten
                    = "\x1B$B" + pair(uchar(written->at(0)) - 0x80, uchar(written->at(1)) - 0x80) + "\x1B(B";
                QCOMPARE(PageEncoding::encode(ours->text, Encoding::Iso2022Jp), std::optional<QByteArray>(jisWritten));
            }
        }
        // Differences are listed in hex, so a failure shows every disagreeing cell at once.
        QCOMPARE(differ, QList<QByteArray>());
        // The cells both readers read alike: 6879 + 83 + 374 = 7336.
        QCOMPARE(characters, 6879 + 83 + 374);
    }
};

// Runs the test class with a non-GUI application object.
QTEST_GUILESS_MAIN(PageTagTest)
#include "PageTagTest.moc"
