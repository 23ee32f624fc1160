/*
 * Moves an FtpSession between folders one level at a time and logs each move in m_steps, so back
 * can retrace the moves in reverse. enter and up are the only calls that record steps, and goTo,
 * walk and enterShown are built from them. A step down stores the raw name entered. A step up
 * stores the shown name of the folder it left, because going back down means finding that folder's
 * raw name in a listing. back stops at the first step it cannot undo and keeps that step, so a
 * later call can retry from there.
 */
#include "RemoteWalk.h"

#include <algorithm>

namespace {

QStringList segments(const QString &path)
{
    // Empty pieces are dropped, so "/www//blog/" gives ["www", "blog"].
    return path.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

RemoteWalk::RemoteWalk(FtpSession &session)
    : m_session(session)
{
}

bool RemoteWalk::enter(const QByteArray &name, FtpResult &result)
{
    result = m_session.setCurrentDirectory(name);
    if (result.ok) {
        m_steps << Step { name, {} };
    }
    return result.ok;
}

bool RemoteWalk::up(FtpResult &result)
{
    QString here;
    // Read before moving up; if reading fails, parts is empty and back later cannot retrace this
    // step.
    m_session.currentDirectory(here);
    const QStringList parts = segments(here);
    result = m_session.setCurrentDirectory("..");
    if (result.ok) {
        m_steps << Step { {}, parts.isEmpty() ? QString() : parts.last() };
    }
    return result.ok;
}

bool RemoteWalk::enterShown(const QString &shown, FtpResult &result, bool *missing)
{
    QList<FtpEntry> entries;
    result = m_session.findFiles(entries);
    if (!result.ok) {
        return false;
    }
    const auto found = std::find_if(entries.begin(), entries.end(), [&shown](const FtpEntry &entry) {
        // Anything that is not a plain file counts as a folder, and entry then uses the raw name
        // the listing gave.
        return entry.name == shown && entry.kind != FtpEntry::Kind::File;
    });
    if (found == entries.end()) {
        // missing is set only when the listing succeeded and lacks the folder, never when the
        // listing itself failed.
        if (missing) {
            *missing = true;
        }
        result = FtpResult::failure(QStringLiteral("フォルダ「%1」が見つかりません。").arg(shown));
        return false;
    }
    return enter(found->rawName, result);
}

bool RemoteWalk::goTo(const QString &folder, FtpResult &result, bool *missing)
{
    QString start;
    result = m_session.currentDirectory(start);
    if (!result.ok) {
        return false;
    }
    const QStringList from = segments(start);
    const QStringList to = segments(folder);
    qsizetype shared = 0;
    // Example: from "/www/blog" to "/www/shop", one segment is shared, so there is one step up and
    // then "shop" is entered.
    while (shared < from.size() && shared < to.size() && from.at(shared) == to.at(shared)) {
        ++shared;
    }
    for (qsizetype n = from.size(); n > shared; --n) {
        if (!up(result)) {
            return false;
        }
    }
    for (qsizetype n = shared; n < to.size(); ++n) {
        if (!enterShown(to.at(n), result, missing)) {
            return false;
        }
    }
    // Overwrites the last step's result, which also covers a call that needed no move.
    result = FtpResult::success();
    return true;
}

bool RemoteWalk::walk(const QByteArrayList &names, FtpResult &result, bool *missing)
{
    for (const QByteArray &name : names) {
        // Skipping these lets "blog//2024" and "./news" walk as "blog/2024" and "news".
        if (name.isEmpty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (!up(result)) {
                return false;
            }
            continue;
        }
        if (!enter(name, result)) {
            // Told apart only where the listing says so: a refusal may have
            // other reasons than a missing folder.
            QList<FtpEntry> entries;
            // A failed enter counts as missing only when a listing succeeds and shows no non-file
            // entry with that raw name.
            if (missing && m_session.findFiles(entries).ok
                && std::none_of(entries.begin(), entries.end(), [&name](const FtpEntry &entry) {
                       return entry.rawName == name && entry.kind != FtpEntry::Kind::File;
                   })) {
                *missing = true;
            }
            return false;
        }
    }
    result = FtpResult::success();
    return true;
}

bool RemoteWalk::back()
{
    while (!m_steps.isEmpty()) {
        // Steps are undone last first; a step that fails goes back on the list and back returns
        // false.
        const Step step = m_steps.takeLast();
        if (!step.entered.isEmpty()) {
            if (!m_session.setCurrentDirectory("..").ok) {
                m_steps << step;
                return false;
            }
            continue;
        }
        // Re-entering a folder left upwards needs its name as listed.
        QList<FtpEntry> entries;
        // A step up whose folder name is unknown cannot be retraced.
        if (step.left.isEmpty() || !m_session.findFiles(entries).ok) {
            m_steps << step;
            return false;
        }
        const auto found = std::find_if(entries.begin(), entries.end(), [&step](const FtpEntry &entry) {
            return entry.name == step.left && entry.kind != FtpEntry::Kind::File;
        });
        if (found == entries.end() || !m_session.setCurrentDirectory(found->rawName).ok) {
            m_steps << step;
            return false;
        }
    }
    return true;
}
