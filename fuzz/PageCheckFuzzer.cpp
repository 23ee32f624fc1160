// Feeds arbitrary answers to the page check's classification and the report
// made from it. What must hold whatever a server sends: the answer's own
// fields pass through untouched, each outcome carries what its report reads
// (a total for a working page, an error for a stopped one), PHP's messages
// stay short single lines, and every report says what happened, where and
// whether a view was counted.
//
// The input's first line says how the transfer ended; the rest is the body.
//   "200 text/html; charset=Shift_JIS": a complete answer, status (at most
//       three digits, 0 when none) and the Content-Type header;
//   "!<r>curl's words": no answer, for NoAnswerReason number <r> % 8 + 1;
//   "~": cancelled.

#include "PageCheck.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace PageCheck;

namespace {

const QString kPage = u"https://example.jp/vel_cgi/velcnt/velcnt.php"_s;
constexpr qsizetype kMaxMessageChars = 401; // 400 and the ellipsis

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

Answer answerFrom(const QByteArray &input)
{
    const qsizetype newline = input.indexOf('\n');
    const QByteArray head = newline < 0 ? input : input.left(newline);
    Answer answer;
    answer.body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    if (head.startsWith('~')) {
        answer.cancelled = true;
    } else if (head.startsWith('!')) {
        const int number = head.size() > 1 ? uchar(head.at(1)) % 8 + 1 : 1;
        answer.failure = NoAnswerReason(number);
        answer.transportError = QString::fromLocal8Bit(head.mid(2));
    } else {
        qsizetype digits = 0;
        while (digits < head.size() && digits < 3 && head.at(digits) >= '0' && head.at(digits) <= '9') {
            answer.httpStatus = answer.httpStatus * 10 + (head.at(digits) - '0');
            ++digits;
        }
        answer.contentType = head.mid(digits).trimmed();
    }
    return answer;
}

bool isReadOffThePage(Outcome outcome)
{
    return outcome == Outcome::Works || outcome == Outcome::GarbledCharset;
}

// A PHP message as the report lists it: one short line, its kind first.
void checkMessage(const QString &text, const QStringList &kinds, const char *what)
{
    require(!text.isEmpty() && text.size() <= kMaxMessageChars, what);
    require(!text.contains(u'\n') && !text.contains(u'\r') && text == text.trimmed(), what);
    require(std::any_of(kinds.begin(), kinds.end(), [&text](const QString &kind) { return text.startsWith(kind); }),
            what);
}

void checkTotal(const Result &result)
{
    static const QRegularExpression figure(u"^-?[0-9]{1,3}(?:,[0-9]{3})*$"_s);
    require(figure.match(result.totalText).hasMatch(), "total not a figure with thousands commas");
    const QString digits = QString(result.totalText).remove(u',').remove(u'-');
    if (digits.size() <= 18) {
        const qint64 value = digits.toLongLong();
        require(result.total == (result.totalText.startsWith(u'-') ? -value : value), "total not the shown figure");
    }
}

void checkResult(const Answer &answer, const Result &result)
{
    require(result.httpStatus == answer.httpStatus && result.contentType == answer.contentType
                && result.body == answer.body,
            "answer not passed through");
    require(result.pageUrl.isEmpty() && result.finalUrl.isEmpty() && result.timeoutMs == 0,
            "addresses made up without a fetch");
    if (answer.cancelled) {
        require(result.outcome == Outcome::Cancelled && result.viewCounted == ViewCounted::Maybe,
                "cancelled transfer not cancelled");
        return;
    }
    if (answer.failure != NoAnswerReason::None) {
        require(result.outcome == Outcome::NoAnswer && result.reason == answer.failure
                    && result.transportError == answer.transportError,
                "failed transfer not told as no answer");
        return;
    }

    require(result.reason == NoAnswerReason::None && result.transportError.isEmpty(), "reason without a failure");
    require(result.outcome != Outcome::InvalidAddress && result.outcome != Outcome::NoAnswer
                && result.outcome != Outcome::Cancelled,
            "a complete answer told as no answer");
    // PHP's own error, or its source, tells more than the status does.
    require(answer.httpStatus == 200 || result.outcome == Outcome::HttpStatus || result.outcome == Outcome::PhpError
                || result.outcome == Outcome::PhpNotRunning,
            "an answer other than 200 read as a page");
    require(result.outcome != Outcome::PhpNotRunning || answer.body.contains("<?php"), "PHP source without <?php");
    require(result.outcome != Outcome::PhpError || !result.phpError.isEmpty(), "PHP error without its text");
    require(!result.needsPhp7Page || !result.phpError.isEmpty(), "PHP 7 page asked for without an error");
    if (!result.phpError.isEmpty()) {
        checkMessage(result.phpError, { u"Fatal error:"_s, u"Parse error:"_s }, "PHP error not one short line");
    }
    require(result.declaredCharset == result.declaredCharset.toLower(), "charset not in lower case");

    const bool readOff = isReadOffThePage(result.outcome);
    require(readOff == (result.viewCounted == ViewCounted::Yes), "counted for sure without the figures shown");
    require(readOff || result.totalText.isEmpty(), "a total for a page not read");
    require(readOff || result.phpNotices.isEmpty(), "notices for a page not read");
    if (readOff) {
        require(answer.httpStatus == 200, "figures read off an answer other than 200");
        checkTotal(result);
    }
    require(result.outcome != Outcome::Works || !result.declaredCharset.isEmpty(), "works without a charset");
    require(result.phpNotices.size() <= 3, "more than three notices");
    for (const QString &notice : result.phpNotices) {
        checkMessage(notice, { u"Warning:"_s, u"Notice:"_s, u"Deprecated:"_s, u"Strict Standards:"_s },
                     "notice not one short line");
    }
}

void checkReport(Result result)
{
    result.pageUrl = kPage;
    result.finalUrl = kPage;
    result.timeoutMs = 10000;
    const Report report = reportFor(result);
    const QStringList lines = report.text.split(u'\n');
    require(lines.size() >= 3 && !lines.front().isEmpty(), "report without a message");
    require(report.warning != (result.works() && result.phpNotices.isEmpty()), "warning does not match the outcome");
    require(lines.at(lines.size() - 2) == u"（確認したページ：%1）"_s.arg(kPage), "report without the page address");
    require(lines.back().startsWith(u"※この確認"_s), "report without whether a view was counted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Answer answer = answerFrom(input);
    const Result result = classifyAnswer(answer);
    checkResult(answer, result);
    checkReport(result);

    const Result again = classifyAnswer(answer);
    require(again.outcome == result.outcome && again.totalText == result.totalText && again.phpError == result.phpError
                && again.phpNotices == result.phpNotices && again.declaredCharset == result.declaredCharset
                && again.viewCounted == result.viewCounted,
            "classification not repeatable");
    return 0;
}
