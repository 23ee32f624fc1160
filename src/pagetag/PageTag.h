#pragma once

#include "PageEncoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The counter's tag in one of the site's pages: where it goes, and the page
// as it is to be written, byte for byte. Everything outside the lines the
// tag takes stays as it was: the page's encoding, its line ends, its last
// line break or none. Pages that cannot be edited safely are left alone,
// with the reason and the tag to paste by hand.
namespace PageTag {

// Pages larger than this are not edited: no page of a small site is.
inline constexpr qsizetype kMaxPageBytes = 1024 * 1024;
// Where the counter lies below the folder it was installed in.
inline constexpr char kCounterPath[] = "vel_cgi/velcnt/velcnt.php";
// The line a user may put where the counter should go.
inline constexpr char kMarker[] = "<!--velcnt-->";

// Where a page lies, as the frame's address needs it.
struct PageLocation
{
    // The page's path relative to the folder the counter was installed in,
    // with the server's own bytes for names: "index.html", "blog/a.html",
    // "../top.html".
    QByteArray pagePath;
    // The install folder as the server shows it ("/public_html"); names the
    // folders a frame in a page above it goes down through.
    QString installFolder;
    // The web address of the install folder ("https://example.jp/"); empty
    // when the user has not given it.
    QString siteAddress;
};

enum class Where {
    None,
    ExistingTag, // a counter frame already there, replaced (or removed)
    Marker, // after the user's <!--velcnt--> line
    BodyEnd, // before </body>
    HtmlEnd, // before </html>, in a page without </body>
    PageEnd, // at the end of a page with neither
};

enum class Refusal {
    None,
    PhpPage, // the server runs it: its text is not what visitors get
    TooLarge,
    UnknownEncoding,
    Frameset, // a frame set shows no body of its own
    BaseElsewhere, // <base href> on another host, and no site address to point at
    BadAddress, // the site address is not an http or https folder address
    Unsafe, // the edited page would not read back as intended
    NoPlace, // wherever the tag went, it would be inside a comment or script left open
    FrameLeft, // without the tags a counter frame would still show: the page leaves a comment open
};

// The lines around a change, decoded, for the user to see before anything
// is written.
struct Hunk
{
    int firstLine = 0; // the line number (from 1) of the first removed or inserted line
    QStringList before; // up to three unchanged lines
    QStringList removed;
    QStringList inserted;
    QStringList after;
};

struct Change
{
    enum class Outcome {
        Changed, // bytes holds the new page
        Unchanged, // the page already is as it should be (or has no tag to remove)
        Refused, // not touched: reason says why, tag is the one to paste by hand
    };
    Outcome outcome = Outcome::Refused;
    Refusal refusal = Refusal::None;
    QString reason; // Refused: why, in the user's words
    QByteArray bytes; // the page to write (Changed), or as it is (Unchanged)
    PageEncoding::Encoding encoding = PageEncoding::Encoding::Unknown;
    bool bom = false;
    QByteArray lineEnd; // the page's own: "\r\n", "\n" or "\r"
    Where where = Where::None;
    int tags = 0; // counter frames found in the page (replaced or removed)
    bool commentsLeftOut = false; // the page's encoding cannot hold the tag's comment lines
    QString src; // the frame's address as written
    QString tag; // the tag as written, or to paste by hand; lines joined by CR LF
    QList<Hunk> hunks;

    bool changed() const { return outcome == Outcome::Changed; }
};

// The page with the counter's tag: existing counter frames replaced (so
// placing again changes nothing), else after a <!--velcnt--> line, else
// before </body>. counterTag is the tag as page １ shows it; its frame gets
// the address of the counter relative to this page.
Change placeTag(const QByteArray &page, const PageLocation &location, const QString &counterTag);

// The refusal of a page too large to read, with the tag to paste by hand.
Change tooLarge(const PageLocation &location, const QString &counterTag, qint64 pageSize);

// The page without the counter's frames and the comment lines of
// counterTag (the tag of either type) around them.
Change removeTag(const QByteArray &page, const PageLocation &location, const QString &counterTag);

// The frame's src for a page: relative from the page's folder (or its
// <base href>) to the counter; an absolute address when the base is on
// another host. Empty, with the reason in *problem, when it cannot be known.
QString counterSource(const PageLocation &location, const QString &baseHref = {}, QString *problem = nullptr,
                      Refusal *refusal = nullptr);

// The first counter frame of a page as a browser would see it, for checking
// the page a server sends.
struct Frame
{
    bool found = false;
    QString src; // as written in the page, entities decoded
    QString baseHref; // the page's <base href>, empty when none
};
Frame findCounterFrame(const QString &pageText);

// The hunks as the user reads them: "  " before unchanged lines, "- "
// before removed and "+ " before inserted ones, "…" between hunks.
QString previewText(const QList<Hunk> &hunks);

} // namespace PageTag
