/*
 * Reads a counter's cnt.txt over FTP and turns its first line into counts that can be offered as
 * starting values, along with Japanese messages for the user. readCounterFile walks from the
 * session's current folder to the target folder's vel_cgi/velcnt, fetches the file with a size
 * cap, and always walks back before returning. parse splits the first line into the total, a day
 * field and seven daily figures. startingValues, dayNote and sameCounter work from those counts;
 * the text functions turn outcomes and problems into messages.
 */
#include "CounterReadback.h"

#include "TimeZones.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace CounterReadback {

namespace {

// Cap on the bytes fetched: 64 × 1024 = 65536.
constexpr qsizetype kFileLimit = 64 * 1024;

// A whole number of at most 18 digits always fits a qint64; an empty field
// counts as 0, as the page counts it.
Figure figure(const QByteArray &field)
{
    // Optional sign and 1 to 18 digits; 18 nines is below the qint64 maximum, so toLongLong cannot
    // overflow. A 19-digit or non-numeric field keeps its text but gets no value, as in "12a".
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]{1,18}\\z"));
    Figure figure { QString::fromLatin1(field.trimmed()), std::nullopt };
    if (figure.text.isEmpty()) {
        figure.value = 0;
    } else if (whole.match(figure.text).hasMatch()) {
        figure.value = figure.text.toLongLong();
    }
    return figure;
}

// A field's text as the user is told it: not all of a long one.
QString shortened(const QString &text)
{
    // A 30-character field is shown as its first 24 characters plus an ellipsis.
    return text.size() > 24 ? text.left(24) + QStringLiteral("…") : text;
}

QStringList segments(const QString &path)
{
    // Empty parts are dropped, so "/a//b/" gives [a, b] and "/" gives none.
    return path.split(u'/', Qt::SkipEmptyParts);
}

// Walks the session through folders by their shown names and back again.
class Walk
{
public:
    explicit Walk(FtpSession &session)
        : m_session(session)
    {
    }

    // Into the entry of the current folder shown as name; false when the
    // listing has no such folder or the server refuses.
    bool enter(const QString &name, FtpResult &result)
    {
        // Lists the current folder and matches the shown name among folder entries only, then
        // changes directory by the raw name. When no entry matches, the failure carries an empty
        // message; readCounterFile relies on that to tell a missing folder apart from a server
        // error.
        QList<FtpEntry> entries;
        result = m_session.findFiles(entries);
        if (!result.ok) {
            return false;
        }
        const auto found = std::find_if(entries.begin(), entries.end(), [&name](const FtpEntry &entry) {
            return entry.name == name && entry.kind == FtpEntry::Kind::Folder;
        });
        if (found == entries.end()) {
            result = FtpResult::failure({});
            return false;
        }
        result = m_session.setCurrentDirectory(found->rawName);
        if (!result.ok) {
            return false;
        }
        // Each successful move is recorded so back() can undo the moves in reverse order.
        m_path << Step { found->rawName, false };
        return true;
    }
    bool up(FtpResult &result)
    {
        // The parent is reached by "..", so the name of the folder left is unknown here;
        // readCounterFile supplies it afterwards through noteUpName, keyed by this step's index.
        result = m_session.setCurrentDirectory("..");
        if (result.ok) {
            m_path << Step { {}, true };
        }
        return result.ok;
    }
    // Back the way it came: ".." for each folder entered, each folder left
    // entered again by its name.
    void back()
    {
        while (!m_path.isEmpty()) {
            const Step step = m_path.takeLast();
            // After takeLast, m_path.size() is the index of the step just removed, which is the
            // key noteUpName used for it. If the name was never noted, or any directory change
            // fails, the walk stops and the session stays where it got to.
            const QByteArray name = step.up ? m_upNames.value(m_path.size()) : QByteArray("..");
            if (name.isEmpty() || !m_session.setCurrentDirectory(name).ok) {
                return;
            }
        }
    }
    // The raw name of each folder left by up(), known before leaving it.
    void noteUpName(const QByteArray &name) { m_upNames.insert(m_path.size() - 1, name); }

private:
    struct Step
    {
        QByteArray name;
        bool up;
    };
    FtpSession &m_session;
    QList<Step> m_path;
    QHash<qsizetype, QByteArray> m_upNames;
};

} // namespace

// Only the first line is read. For example, "120,15,3,5,,7" has six fields: total 120, day "15",
// then 3, 5, 0 (empty) and 7. Missing later fields also count as 0 because fields.value returns an
// empty array.
std::optional<Counts> parse(const QByteArray &file)
{
    // Trailing whitespace, including a CR before the LF, is stripped so the last field parses as a
    // number.
    QByteArray line = file.left(file.indexOf('\n') < 0 ? file.size() : file.indexOf('\n'));
    while (!line.isEmpty() && QChar::isSpace(uchar(line.back()))) {
        line.chop(1);
    }
    const QList<QByteArray> fields = line.split(',');
    // Fewer than six fields means the line is not taken as a counter file at all.
    if (fields.size() < 6) {
        return std::nullopt;
    }
    Counts counts;
    for (int n = 0; n < kCountFieldCount; ++n) {
        // Field 2 is the day: the figures are fields 1 and 3 to 9.
        counts.figures.at(n) = figure(fields.value(n == 0 ? 0 : n + 1));
    }
    counts.total = counts.figures.at(0).value.value_or(0);
    for (int n = 0; n < 7; ++n) {
        counts.days.at(n) = counts.figures.at(n + 1).value.value_or(0);
    }
    counts.dayField = QString::fromLatin1(fields.at(1).trimmed());
    // An invalid day field keeps its text for messages, but the day becomes 0.
    counts.day = isCountDay(counts.dayField) ? counts.dayField.toInt() : 0;
    return counts;
}

StartingValues startingValues(const Counts &counts)
{
    static const char16_t *const names[kCountFieldCount]
        = { u"合計", u"今日", u"昨日", u"一昨日", u"ニ昨日", u"三昨日", u"四昨日", u"五昨日" };
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    StartingValues values;
    for (const CountField field : kCountFields) {
        const Figure &figure = counts.figures.at(fieldIndex(field));
        const QString name = QString::fromUtf16(names[fieldIndex(field)]);
        const qint64 limit = countFieldLimit(field);
        // Each field fails on one of three checks: unreadable, above the field's limit, or below
        // the qint32 minimum. Only a figure that passes all three is stored, as decimal text.
        if (!figure.value) {
            values.problems << QStringLiteral("%1の「%2」は、数値として読めません。").arg(name, shortened(figure.text));
        } else if (*figure.value > limit) {
            values.problems << QStringLiteral("%1の%2は、%3の上限（%4）を超えています。")
                                   .arg(name, locale.toString(*figure.value),
                                        field == CountField::Total ? QStringLiteral("合計") : QStringLiteral("１日"),
                                        locale.toString(limit));
        } else if (*figure.value < std::numeric_limits<qint32>::min()) {
            values.problems
                << QStringLiteral("%1の%2は、入力欄に入らない数です。").arg(name, locale.toString(*figure.value));
        } else {
            values.counts.at(fieldIndex(field)) = QString::number(*figure.value);
        }
    }
    if (isCountDay(counts.dayField)) {
        values.countDay = counts.dayField;
    } else {
        values.problems
            << (counts.dayField.isEmpty()
                    ? QStringLiteral("日付の欄が空のため、どの日の数値か分かりません。")
                    : QStringLiteral("日付の欄「%1」は、日付として読めません。").arg(shortened(counts.dayField)));
    }
    // A single problem discards every value, including the day, so a partly read file never fills
    // the fields.
    if (!values.problems.isEmpty()) {
        values.counts = {};
        values.countDay.clear();
    }
    return values;
}

QString problemText(const StartingValues &values)
{
    if (values.problems.isEmpty()) {
        return {};
    }
    return QStringLiteral("サーバーの数値を初期値にできません。\r\n") + values.problems.join(QStringLiteral("\r\n"))
        + QStringLiteral("\r\n\r\n初期値の欄は変えていません。初期値は欄に入力してください。");
}

QString dayNote(const Counts &counts, const QString &timeZone, const QDateTime &now)
{
    if (!isCountDay(counts.dayField)) {
        return QStringLiteral("ファイルの日付の欄「%1」を読めないため、どの日の数値か分かりません。")
            .arg(shortened(counts.dayField));
    }
    // Only the day of the month is compared. A file day of 15 matches any 15th in the zone,
    // whatever the month.
    const int today = TimeZones::dateIn(timeZone, now).day();
    const QString where = timeZone.isEmpty() ? QStringLiteral("このパソコン") : timeZone;
    // The file's counter day is 「今日」 of the chart and of page ２.
    QString note = QStringLiteral("「今日」は、サーバーの日付で%1日のことです").arg(counts.day);
    // The note explains a mismatch as either no access since that day or a server date that
    // differs from this computer.
    if (counts.day == today) {
        note += QStringLiteral("（%1でも今日は%2日です）。").arg(where).arg(today);
    } else {
        note += QStringLiteral("。%1では今日は%2日です。その日から後にまだアクセスがないか、"
                               "サーバーの日付がこのパソコンと違います。")
                    .arg(where)
                    .arg(today);
    }
    return note
        + QStringLiteral("\r\n初期値にすると、合計と7日分の数値を、サーバーの%1日の分としてそのまま設置します。"
                         "カウンタは、サーバーの日付が変わった後の最初のアクセスで、1日ずらします。")
              .arg(counts.day);
}

QString countDayText(const QString &countDay)
{
    if (!isCountDay(countDay)) {
        return {};
    }
    return QStringLiteral("今日〜五昨日は、サーバーの%1日の数値です（サーバーから読み込んだ日付のまま設置します）。")
        .arg(countDay.toInt());
}

QStringList dayNames()
{
    // As page ２ names the fields they go into.
    return { QStringLiteral("今日"),   QStringLiteral("昨日"),   QStringLiteral("一昨日"), QStringLiteral("ニ昨日"),
             QStringLiteral("三昨日"), QStringLiteral("四昨日"), QStringLiteral("五昨日") };
}

Result readCounterFile(FtpSession &session, const QString &folder)
{
    Result result;
    QString start;
    session.currentDirectory(start);
    result.folder = folder.isEmpty() ? start : folder;
    Walk walk(session);
    // Every return goes through this lambda, so the session is walked back to its starting folder
    // and a cancelled transfer overrides the outcome passed in.
    const auto finish = [&](Result::Outcome outcome) {
        walk.back();
        result.outcome = result.ftp.cancelled ? Result::Outcome::Cancelled : outcome;
        return result;
    };

    // From the starting folder up to the part both paths share, then down.
    const QStringList from = segments(start);
    const QStringList to = segments(result.folder);
    qsizetype shared = 0;
    while (shared < from.size() && shared < to.size() && from.at(shared) == to.at(shared)) {
        ++shared;
    }
    // Example: from /home/a/www to /home/a/pub/cnt, two segments are shared. The walk goes up
    // once, leaving www, then enters pub and cnt. back() later goes ".." twice and enters www
    // again by its noted raw name.
    for (qsizetype n = from.size(); n > shared; --n) {
        if (!walk.up(result.ftp)) {
            return finish(Result::Outcome::Failed);
        }
        // The raw name of the folder just left, to come back into it.
        QList<FtpEntry> entries;
        // If this listing fails or lacks the name, nothing is noted. The walk still goes on, but
        // back() cannot return past this folder.
        if (session.findFiles(entries).ok) {
            const QString &name = from.at(n - 1);
            const auto found = std::find_if(entries.begin(), entries.end(),
                                            [&name](const FtpEntry &entry) { return entry.name == name; });
            if (found != entries.end()) {
                walk.noteUpName(found->rawName);
            }
        }
    }
    for (qsizetype n = shared; n < to.size(); ++n) {
        if (!walk.enter(to.at(n), result.ftp)) {
            return finish(result.ftp.message.isEmpty() && !result.ftp.cancelled ? Result::Outcome::NoFolder
                                                                                : Result::Outcome::Failed);
        }
    }
    // The counter's data always sits in vel_cgi/velcnt below the chosen folder; both names are
    // matched as shown names.
    for (const char *name : { "vel_cgi", "velcnt" }) {
        if (!walk.enter(QString::fromLatin1(name), result.ftp)) {
            return finish(result.ftp.message.isEmpty() && !result.ftp.cancelled ? Result::Outcome::NoFolder
                                                                                : Result::Outcome::Failed);
        }
    }
    QList<FtpEntry> entries;
    const FtpResult listing = session.findFiles(entries);
    const bool listed = listing.ok && std::any_of(entries.begin(), entries.end(), [](const FtpEntry &entry) {
                            return entry.rawName == "cnt.txt";
                        });
    // Missing is reported only when a successful listing lacks cnt.txt. If the listing failed, the
    // fetch is still tried.
    if (listing.ok && !listed) {
        result.ftp = listing;
        return finish(Result::Outcome::Missing);
    }
    result.ftp = session.getFile("cnt.txt", result.bytes, kFileLimit);
    // A larger file arrives as its first bytes: enough when they hold the
    // whole first line, all the page reads of it.
    const qsizetype lineEnd = result.bytes.indexOf('\n');
    // A file cut off at exactly the limit is accepted only when its first line ended inside the
    // fetched bytes. The bytes are trimmed to that line, newline included.
    if (!result.ftp.ok && !result.ftp.cancelled && result.bytes.size() == kFileLimit && lineEnd >= 0) {
        result.bytes.truncate(lineEnd + 1);
        result.ftp = FtpResult::success();
    }
    if (!result.ftp.ok) {
        result.bytes.clear();
        // Unreadable means the file was seen in the listing but could not be fetched. Otherwise
        // the cause is a general failure.
        return finish(listed ? Result::Outcome::Unreadable : Result::Outcome::Failed);
    }
    return finish(Result::Outcome::Read);
}

QString failureText(const Result &result)
{
    const QString where = QStringLiteral("「%1」のvel_cgi/velcnt").arg(result.folder);
    switch (result.outcome) {
    case Result::Outcome::Read:
        return {};
    case Result::Outcome::NoFolder:
        return QStringLiteral("%1が見つかりません。\r\nカウンタを設置したフォルダを、サーバーのページで開いてから"
                              "読み込んでください。")
            .arg(where);
    case Result::Outcome::Missing:
        return QStringLiteral("%1にcnt.txtがありません。").arg(where);
    case Result::Outcome::Unreadable:
        return QStringLiteral("%1のcnt.txtを読めませんでした。\r\n%2").arg(where, result.ftp.message);
    case Result::Outcome::Failed:
        return QStringLiteral("サーバーから読み込めませんでした。\r\n%1").arg(result.ftp.message);
    case Result::Outcome::Cancelled:
        return QStringLiteral("読み込みを中止しました。");
    }
    return {};
}

Sameness sameCounter(qint64 pageTotal, const Result &file)
{
    if (file.outcome != Result::Outcome::Read) {
        return Sameness::Unknown;
    }
    const std::optional<Counts> counts = parse(file.bytes);
    const std::optional<qint64> total
        = counts ? counts->figures.at(fieldIndex(CountField::Total)).value : std::optional<qint64>();
    if (!total) {
        return Sameness::Unknown;
    }
    // The file's total may be ahead of the page's total by up to kViewsBetween, never behind. For
    // example, a page total of 100 and a file total of 99 give Different.
    const qint64 after = *total - pageTotal;
    return after >= 0 && after <= kViewsBetween ? Sameness::Same : Sameness::Different;
}

QString differentCounterText(qint64 pageTotal, const Result &file, const QString &folder)
{
    // Reparses the file; an unreadable line leaves the file total blank in the message, and the
    // raw field text is shown, not a formatted number.
    const std::optional<Counts> counts = parse(file.bytes);
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    return QStringLiteral("ただし、確かめたアドレスのカウンタ（合計%1）は、フォルダ「%2」に設置したカウンタ"
                          "（サーバーのcnt.txtの合計%3）とは別のものです。別のフォルダのカウンタを確かめた"
                          "ようです。「詳細設定」の設置先のWebアドレスが、このフォルダのアドレスか確かめてください。")
        .arg(locale.toString(pageTotal), folder,
             counts ? counts->figures.at(fieldIndex(CountField::Total)).text : QString());
}

} // namespace CounterReadback
