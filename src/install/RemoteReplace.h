#pragma once

#include "FtpSession.h"

#include <QList>
#include <QSet>

// How a file of the remote current folder is replaced without the folder
// ever lacking it: the new file goes up under a temporary name and is
// renamed over the old one. A server whose rename will not replace a file
// (IIS's RNTO, SFTP without posix-rename) gets the old file moved aside to a
// side name first, and deleted once the new one holds the name; should the
// second rename fail, the old file is put back.
//
// Temporary and side names begin with ".ht", which Apache's stock
// configuration refuses to serve: a copy of a PHP page under such a name is
// never shown as source. A server that takes no name beginning with a dot
// (Pure-FTPd's ProhibitDotFilesWrite answers 553) gets a visible temporary
// name that ends as the file's own does, so that the web server treats the
// copy as it treats the file: a PHP page runs rather than being shown.
class RemoteReplace
{
public:
    explicit RemoteReplace(FtpSession &session)
        : m_session(session)
    {
    }

    // ".ht_velcnt_php.tmp" and ".ht_velcnt_php.old" for "velcnt.php".
    static QByteArray temporaryName(const QByteArray &name);
    static QByteArray sideName(const QByteArray &name);
    // What earlier versions of the program used: "_upload_velcnt_php.tmp" and
    // "_upload_velcnt_php.tmp_old".
    static QByteArray oldTemporaryName(const QByteArray &name);
    static QByteArray oldSideName(const QByteArray &name);
    // "_upload_velcnt_php.tmp.php" for "velcnt.php", "_upload_cnt_txt.tmp.txt"
    // for "cnt.txt".
    static QByteArray visibleTemporaryName(const QByteArray &name);

    // What holds the name once a replacement ended.
    enum class Target {
        New, // the new file
        Old, // what was there before: the old file, or nothing for a new name
        Aside, // nothing: the old file waits under sideName (the run was cut
               // between the two renames and could not put it back)
    };

    struct Result
    {
        FtpResult ftp; // ok, or what stopped it
        Target target = Target::Old;
        bool movedAside = false; // the old file stepped aside on the way
    };

    // Stores localPath as name in the current folder. present: the folder holds
    // name, or nobody knows; otherwise the file goes straight under its name
    // (and whatever part of it arrived is removed when that fails). Temporary
    // and side files are removed on every failure and on a stop. Once the
    // server has refused to rename over a file, later files of this object
    // step aside at once.
    Result put(const QString &localPath, const QByteArray &name, TransferType type, bool present);

    struct Tidied
    {
        QList<QByteArray> restored; // put back from a side copy: the name was missing
        QList<QByteArray> stillAside; // missing, and the side copy would not go back
    };

    // Cleans up what an earlier run left in the current folder for names: its
    // temporary and side files (of this and of earlier versions) go, and a name
    // that is missing while its side copy is there gets that copy back. listed:
    // the names of the folder's listing, which must have succeeded; restored
    // names are added to it. The names that begin with a dot are asked of the
    // server once more (FtpSession::findAllFiles); when that listing fails,
    // only what listed shows is cleaned.
    Tidied tidy(const QList<QByteArray> &names, QSet<QByteArray> &listed);

private:
    bool holds(const QByteArray &name);
    Result putAside(const QByteArray &name, const QByteArray &temporary);

    FtpSession &m_session;
    bool m_renameKeepsTarget = false; // learnt: the server's rename does not replace
    bool m_dotNamesRefused = false; // learnt: the server stores no name beginning with a dot
};
