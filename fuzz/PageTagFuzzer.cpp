// Feeds arbitrary pages, as a user's site may hold them, to the reading of
// their encoding and to placing and removing the counter's tag. What must
// hold whatever the page is: every decoded character knows its bytes; a
// page is either refused with a reason and the tag to paste, or written so
// that it reads back in its own encoding with the tag in it and every byte
// outside the tag as it was; placing again changes nothing, and removing
// leaves no counter frame behind.
//
// The input's first byte chooses where the page lies (its folder, and
// whether the site's address is known); the rest is the page.

#include "CounterTag.h"
#include "PageEncoding.h"
#include "PageTag.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using PageEncoding::Decoded;
using PageEncoding::Encoding;
using namespace PageTag;

namespace {

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const QString &counterTag()
{
    static const QString tag = CounterTag::buildCounterTag(CounterTag::frameSize(CounterType::Type2));
    return tag;
}

PageLocation locationFor(unsigned char choice)
{
    static const QByteArray paths[] = { "index.html", "blog/2024/a.html", "../top.htm", "x.shtml" };
    return { paths[choice % 4], QStringLiteral("/public_html"),
             choice & 4 ? QStringLiteral("https://example.jp/~u/") : QString() };
}

void checkDecoded(const QByteArray &page, const Decoded &decoded)
{
    if (decoded.encoding == Encoding::Unknown) {
        require(!decoded.problem.isEmpty(), "unknown encoding without a reason");
        return;
    }
    require(decoded.offsets.size() == decoded.text.size() + 1, "not one offset per character");
    require(decoded.offsets.last() == page.size(), "offsets do not end at the page's end");
    const qsizetype start = decoded.bom ? 3 : 0;
    if (decoded.encoding == Encoding::Iso2022Jp) {
        // Escape sequences before the first character belong to it.
        require(decoded.offsets.first() >= start && (decoded.offsets.first() - start) % 3 == 0,
                "offsets do not start after the escape sequences");
        for (qsizetype at = start; at < decoded.offsets.first(); at += 3) {
            require(page.at(at) == '\x1B', "offsets skip a byte that is no escape sequence");
        }
    } else {
        require(decoded.offsets.first() == start, "offsets do not start after the BOM");
    }
    for (qsizetype i = 1; i < decoded.offsets.size(); ++i) {
        require(decoded.offsets.at(i) >= decoded.offsets.at(i - 1), "offsets go back");
    }
    require(decoded.encoding != Encoding::Iso2022Jp || decoded.states.size() == decoded.offsets.size(),
            "not one ISO-2022-JP state per offset");
}

// Whether a page still frames the counter, read in the encoding the edit
// used (a page whose last non-ASCII bytes were the tag's may be detected
// otherwise once they are gone).
bool framesCounter(const QByteArray &bytes, const Change &change)
{
    const std::optional<Decoded> decoded
        = PageEncoding::decodeAs(QByteArrayView(bytes).sliced(change.bom ? 3 : 0), change.encoding);
    require(decoded.has_value(), "edited page does not read in its encoding");
    return findCounterFrame(decoded->text).found;
}

// ISO-2022-JP's escape sequences, which an edit writes anew around itself
// (a redundant one next to it may go).
QByteArray withoutEscapes(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\x1B') {
            i += 2;
        } else {
            out += bytes.at(i);
        }
    }
    return out;
}

// Only the tag's bytes are new: what is left of the page before and after
// them is the page itself.
void checkOnlyTagAdded(const QByteArray &pageBytes, const QByteArray &writtenBytes, Encoding encoding)
{
    const bool jis = encoding == Encoding::Iso2022Jp;
    const QByteArray page = jis ? withoutEscapes(pageBytes) : pageBytes;
    const QByteArray written = jis ? withoutEscapes(writtenBytes) : writtenBytes;
    qsizetype prefix = 0;
    while (prefix < page.size() && prefix < written.size() && page.at(prefix) == written.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < page.size() - prefix && suffix < written.size() - prefix
           && page.at(page.size() - 1 - suffix) == written.at(written.size() - 1 - suffix)) {
        ++suffix;
    }
    require(prefix + suffix == page.size(), "a byte of the page changed");
}

void checkPlaced(const QByteArray &page, const PageLocation &location, const Change &change)
{
    if (change.outcome == Change::Outcome::Refused) {
        require(change.refusal != Refusal::None && !change.reason.isEmpty(), "refused without a reason");
        require(change.bytes.isEmpty() && change.hunks.isEmpty(), "refused but written");
        require(change.tag.contains(QStringLiteral("<IFRAME src=\"")), "refused without the tag to paste");
        return;
    }
    require(!change.src.isEmpty() && change.tag.contains(change.src), "placed without its src");
    const std::optional<Decoded> again
        = PageEncoding::decodeAs(QByteArrayView(change.bytes).sliced(change.bom ? 3 : 0), change.encoding);
    require(again.has_value(), "written page does not read in its encoding");
    const Frame frame = findCounterFrame(again->text);
    require(frame.found && frame.src == change.src, "written page does not frame the counter");
    if (change.outcome == Change::Outcome::Unchanged) {
        require(change.bytes == page, "unchanged but different");
        return;
    }
    require(!change.hunks.isEmpty(), "changed without the lines to show");
    if (change.where != Where::ExistingTag) {
        checkOnlyTagAdded(page, change.bytes, change.encoding);
    }
    const Change second = placeTag(change.bytes, location, counterTag());
    require(second.outcome == Change::Outcome::Unchanged && second.bytes == change.bytes, "placing again changed it");

    const Change removed = removeTag(change.bytes, location, counterTag());
    if (removed.outcome == Change::Outcome::Refused) {
        // Only where an earlier tag was replaced in a page that leaves a
        // comment open: without it, another frame would come into view.
        require(change.where == Where::ExistingTag && removed.refusal == Refusal::FrameLeft
                    && !removed.reason.isEmpty(),
                "placed tag not removed");
        return;
    }
    require(removed.outcome == Change::Outcome::Changed && removed.tags == second.tags, "placed tag not removed");
    require(!framesCounter(removed.bytes, removed), "a frame left after removing");
    const bool jis = change.encoding == Encoding::Iso2022Jp;
    const QByteArray before = jis ? withoutEscapes(page) : page;
    const QByteArray after = jis ? withoutEscapes(removed.bytes) : removed.bytes;
    if (change.where != Where::ExistingTag && after != before) {
        // A tag put between two halves of a line leaves their line break.
        require(after.size() > before.size(), "removing took more than the tag");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const PageLocation location = locationFor(data[0]);
    const QByteArray page(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    checkDecoded(page, PageEncoding::decodePage(page));
    const Change placed = placeTag(page, location, counterTag());
    checkPlaced(page, location, placed);
    const Change removed = removeTag(page, location, counterTag());
    if (removed.outcome == Change::Outcome::Changed) {
        require(!framesCounter(removed.bytes, removed), "a frame left after removing");
    }
    return 0;
}
