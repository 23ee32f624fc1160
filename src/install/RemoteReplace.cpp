#include "RemoteReplace.h"

#include <algorithm>

namespace {

QByteArray flat(const QByteArray &name)
{
    return QByteArray(name).replace('.', '_');
}

} // namespace

QByteArray RemoteReplace::temporaryName(const QByteArray &name)
{
    return ".ht_" + flat(name) + ".tmp";
}

QByteArray RemoteReplace::sideName(const QByteArray &name)
{
    return ".ht_" + flat(name) + ".old";
}

QByteArray RemoteReplace::oldTemporaryName(const QByteArray &name)
{
    return "_upload_" + flat(name) + ".tmp";
}

QByteArray RemoteReplace::oldSideName(const QByteArray &name)
{
    return oldTemporaryName(name) + "_old";
}

QByteArray RemoteReplace::visibleTemporaryName(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return oldTemporaryName(name) + (dot > 0 ? name.mid(dot) : QByteArray());
}

// Whether the folder holds name, asked of the server: its size, or else a
// listing that shows it. A failure of both says nothing.
bool RemoteReplace::holds(const QByteArray &name)
{
    qint64 size = 0;
    if (m_session.fileSize(name, size).ok) {
        return true;
    }
    QList<FtpEntry> entries;
    if (!m_session.findAllFiles(entries).ok) {
        return false;
    }
    return std::any_of(entries.begin(), entries.end(),
                       [&name](const FtpEntry &entry) { return entry.rawName == name; });
}

RemoteReplace::Result RemoteReplace::put(const QString &localPath, const QByteArray &name, TransferType type,
                                         bool present)
{
    if (!present) {
        const FtpResult stored = m_session.putFile(localPath, name, type);
        if (stored.ok) {
            return { stored, Target::New };
        }
        // Some servers keep the part that came: no later run may take a cut
        // file for a whole one.
        m_session.removeFile(name);
        return { stored, Target::Old };
    }

    QByteArray temporary = m_dotNamesRefused ? visibleTemporaryName(name) : temporaryName(name);
    FtpResult stored = m_session.putFile(localPath, temporary, type);
    if (!stored.ok) {
        m_session.removeFile(temporary);
        // A name refused (553) may be the dot it begins with: once more
        // under a visible one. A folder that takes nothing refuses that too.
        if (m_dotNamesRefused || !stored.reply.startsWith("553") || stored.cancelled) {
            return { stored, Target::Old };
        }
        temporary = visibleTemporaryName(name);
        stored = m_session.putFile(localPath, temporary, type);
        if (!stored.ok) {
            m_session.removeFile(temporary);
            return { stored, Target::Old };
        }
        m_dotNamesRefused = true;
    }
    if (m_renameKeepsTarget) {
        return putAside(name, temporary);
    }
    const FtpResult renamed = m_session.renameFile(temporary, name);
    if (renamed.ok) {
        return { renamed, Target::New };
    }
    // Only a server that kept both files refused to rename over an existing
    // one; anything else (a lost connection, whose rename may have happened
    // after all) is not for the way round. Nor is a name the server does
    // not allow (553): it would refuse the old file's way back too.
    if (renamed.reply.startsWith("553") || !holds(name) || !holds(temporary)) {
        m_session.removeFile(temporary);
        return { renamed, Target::Old };
    }
    m_renameKeepsTarget = true;
    return putAside(name, temporary);
}

RemoteReplace::Result RemoteReplace::putAside(const QByteArray &name, const QByteArray &temporary)
{
    const QByteArray side = sideName(name);
    // An earlier run's side file would stop the old one from stepping aside.
    m_session.removeFile(side);
    const FtpResult moved = m_session.renameFile(name, side);
    if (!moved.ok) {
        // A lost reply may hide a move that happened: then it goes back.
        const bool there = holds(name) || m_session.renameFile(side, name).ok;
        m_session.removeFile(temporary);
        return { moved, there ? Target::Old : Target::Aside };
    }
    const FtpResult swapped = m_session.renameFile(temporary, name);
    if (swapped.ok) {
        m_session.removeFile(side);
        return { swapped, Target::New, true };
    }
    // Back it goes. Should that fail too, a file under the name (the new
    // one, when a lost reply hid a rename that happened) still serves the
    // site, and the side copy is left for the next run to tidy.
    const bool there = m_session.renameFile(side, name).ok || holds(name);
    m_session.removeFile(temporary);
    return { swapped, there ? Target::Old : Target::Aside, true };
}

RemoteReplace::Tidied RemoteReplace::tidy(const QList<QByteArray> &names, QSet<QByteArray> &listed)
{
    Tidied tidied;
    if (listed.isEmpty()) {
        // A folder just made, or one that holds none of our files.
        return tidied;
    }
    QSet<QByteArray> all = listed;
    QList<FtpEntry> entries;
    if (m_session.findAllFiles(entries).ok) {
        for (const FtpEntry &entry : entries) {
            all.insert(entry.rawName);
        }
    }
    for (const QByteArray &name : names) {
        QList<QByteArray> sides;
        for (const QByteArray &side : { sideName(name), oldSideName(name) }) {
            if (all.contains(side)) {
                sides << side;
            }
        }
        if (!listed.contains(name) && !sides.isEmpty()) {
            const auto back = std::find_if(sides.begin(), sides.end(),
                                           [&](const QByteArray &side) { return m_session.renameFile(side, name).ok; });
            if (back == sides.end()) {
                // The side copy is all there is of it: it stays.
                tidied.stillAside << name;
                sides.clear();
            } else {
                tidied.restored << name;
                listed.insert(name);
                sides.erase(back);
            }
        }
        for (const QByteArray &left :
             sides + QList<QByteArray> { temporaryName(name), oldTemporaryName(name), visibleTemporaryName(name) }) {
            if (all.contains(left)) {
                m_session.removeFile(left);
            }
        }
    }
    return tidied;
}
