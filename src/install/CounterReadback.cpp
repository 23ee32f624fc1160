#include "CounterReadback.h"

#include <QHash>
#include <QList>
#include <algorithm>

namespace CounterReadback {

namespace {

constexpr qsizetype kFileLimit = 64 * 1024;

qint64 number(const QByteArray &field)
{
    bool ok = false;
    const qint64 value = field.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

QStringList segments(const QString &path)
{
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
        m_path << Step { found->rawName, false };
        return true;
    }
    bool up(FtpResult &result)
    {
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

std::optional<Counts> parse(const QByteArray &file)
{
    QByteArray line = file.left(file.indexOf('\n') < 0 ? file.size() : file.indexOf('\n'));
    while (!line.isEmpty() && QChar::isSpace(uchar(line.back()))) {
        line.chop(1);
    }
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() < 6) {
        return std::nullopt;
    }
    Counts counts;
    counts.total = number(fields.at(0));
    counts.day = int(number(fields.at(1)));
    for (int n = 0; n < 7; ++n) {
        counts.days.at(n) = number(fields.value(n + 2));
    }
    return counts;
}

Counts asOf(const Counts &counts, int today)
{
    if (counts.day == today) {
        return counts;
    }
    Counts moved = counts;
    moved.day = today;
    std::copy(counts.days.begin(), counts.days.end() - 1, moved.days.begin() + 1);
    moved.days.at(0) = 0;
    return moved;
}

std::array<QString, kCountFieldCount> startingValues(const Counts &counts, int today)
{
    const Counts seen = asOf(counts, today);
    std::array<QString, kCountFieldCount> texts;
    texts.at(fieldIndex(CountField::Total)) = QString::number(seen.total);
    for (int n = 0; n < 7; ++n) {
        texts.at(fieldIndex(CountField::Today) + n) = QString::number(seen.days.at(n));
    }
    return texts;
}

QStringList dayNames(const Counts &counts, int today)
{
    if (counts.day == today) {
        return { QStringLiteral("今日"),  QStringLiteral("昨日"),  QStringLiteral("2日前"), QStringLiteral("3日前"),
                 QStringLiteral("4日前"), QStringLiteral("5日前"), QStringLiteral("6日前") };
    }
    QStringList names;
    names << (counts.day >= 1 && counts.day <= 31 ? QStringLiteral("%1日").arg(counts.day)
                                                  : QStringLiteral("最後の日"));
    for (int n = 1; n < 7; ++n) {
        names << QStringLiteral("その%1日前").arg(n);
    }
    return names;
}

Result readCounterFile(FtpSession &session, const QString &folder)
{
    Result result;
    QString start;
    session.currentDirectory(start);
    result.folder = folder.isEmpty() ? start : folder;
    Walk walk(session);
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
    for (qsizetype n = from.size(); n > shared; --n) {
        if (!walk.up(result.ftp)) {
            return finish(Result::Outcome::Failed);
        }
        // The raw name of the folder just left, to come back into it.
        QList<FtpEntry> entries;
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
    if (listing.ok && !listed) {
        result.ftp = listing;
        return finish(Result::Outcome::Missing);
    }
    result.ftp = session.getFile("cnt.txt", result.bytes, kFileLimit);
    if (!result.ftp.ok) {
        result.bytes.clear();
        return finish(listed ? Result::Outcome::Unreadable : Result::Outcome::Failed);
    }
    return finish(Result::Outcome::Read);
}

QString failureText(const Result &result)
{
    const QString where = QStringLiteral("「%1」の vel_cgi/velcnt").arg(result.folder);
    switch (result.outcome) {
    case Result::Outcome::Read:
        return {};
    case Result::Outcome::NoFolder:
        return QStringLiteral("%1 が見つかりません。\r\nカウンタを設置したフォルダを、サーバーのページで開いてから"
                              "読み込んでください。")
            .arg(where);
    case Result::Outcome::Missing:
        return QStringLiteral("%1 に cnt.txt がありません。").arg(where);
    case Result::Outcome::Unreadable:
        return QStringLiteral("%1 の cnt.txt を読めませんでした。\r\n%2").arg(where, result.ftp.message);
    case Result::Outcome::Failed:
        return QStringLiteral("サーバーから読み込めませんでした。\r\n%1").arg(result.ftp.message);
    case Result::Outcome::Cancelled:
        return QStringLiteral("読み込みを中止しました。");
    }
    return {};
}

} // namespace CounterReadback
