#pragma once

#include "CounterTypes.h"
#include "FtpSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The counter data file read back from the server: where it is, what it
// holds, and the figures the page would show.
namespace CounterReadback {

// One figure of the file as it holds it.
struct Figure
{
    QString text; // blanks removed; empty for an empty or missing field
    // Its value (an empty field is 0, as the page counts it); none when the
    // text is not a whole number of at most 18 digits.
    std::optional<qint64> value;
};

// The first line of cnt.txt as the page reads it: six fields or more.
struct Counts
{
    qint64 total = 0; // 0 when not a number
    int day = 0; // the day of the month of the file's counter day; 0 when not one
    std::array<qint64, 7> days {}; // the file's counter day first; a missing or odd field is 0
    QString dayField {}; // the day field as the file holds it, blanks removed ("05")
    std::array<Figure, kCountFieldCount> figures {}; // the total, then the seven days as days holds them
};

// The figures of a file, or nothing when its first line holds fewer than six
// fields (the page then starts from zero).
std::optional<Counts> parse(const QByteArray &file);

// The figures of the file taken as starting values: the eight field texts
// exactly as the server holds the counts, and the server's day they belong
// to (CounterSettings::countDay), which the seed writes unchanged; nothing
// is moved onto this computer's date. Figures the fields cannot hold or this
// program cannot read are not taken: problems names each, and the window
// shows problemText in place of taking them.
struct StartingValues
{
    std::array<QString, kCountFieldCount> counts;
    QString countDay;
    QStringList problems;
};
StartingValues startingValues(const Counts &counts);
QString problemText(const StartingValues &values);

// The names of the seven bars, the file's counter day first, as page ２
// names the fields they go into: 今日, 昨日, 一昨日 … 五昨日 (dayNote says
// which day of the server's 「今日」 is).
QStringList dayNames();

// For the read-back dialog: which day of the server's the figures belong to,
// against today in the zone the page counts in (empty: the server's, whose
// date this computer can only guess from its own), and what taking them does.
QString dayNote(const Counts &counts, const QString &timeZone, const QDateTime &now = QDateTime::currentDateTime());

// For page ２ while the day fields hold figures read back: the day they
// belong to, which the installation keeps.
QString countDayText(const QString &countDay);

struct Result
{
    enum class Outcome {
        Read, // bytes holds the file
        NoFolder, // the install folder or vel_cgi/velcnt is not there
        Missing, // velcnt holds no cnt.txt
        Unreadable, // cnt.txt is listed but could not be read
        Failed, // the server did not answer as needed; nothing concluded
        Cancelled,
    };
    Outcome outcome = Outcome::Failed;
    QByteArray bytes;
    QString folder; // the folder vel_cgi lies in, as shown
    FtpResult ftp = FtpResult::success();
};

// Reads folder/vel_cgi/velcnt/cnt.txt (folder as currentDirectory shows it;
// empty for the current one) and goes back to the folder it started in.
Result readCounterFile(FtpSession &session, const QString &folder);

// The text the window shows for a result that is not Read.
QString failureText(const Result &result);

// Whether the counter a check fetched (its total after the check's view) is
// the one whose counter file was read back right after: the file's total is
// the page's, or a few more when other visitors came in between. Unknown
// when the file could not be read or holds no total.
enum class Sameness { Same, Different, Unknown };
inline constexpr qint64 kViewsBetween = 10;
Sameness sameCounter(qint64 pageTotal, const Result &file);
// The words for a check that fetched another counter than the one in folder.
QString differentCounterText(qint64 pageTotal, const Result &file, const QString &folder);

} // namespace CounterReadback
