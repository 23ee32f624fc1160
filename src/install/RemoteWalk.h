#pragma once

#include "FtpSession.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Walks a session from folder to folder and back the way it came: a session
// moves only into a name of its current folder or up to "..".
class RemoteWalk
{
public:
    explicit RemoteWalk(FtpSession &session);

    // Into folder, as the session's currentDirectory shows it ("/www/blog"),
    // from wherever the session is: up to what both share, then down by
    // the names the listings show. *missing tells a folder that is not
    // there from a server that did not answer.
    bool goTo(const QString &folder, FtpResult &result, bool *missing = nullptr);
    // Through a path of the server's own names relative to the current
    // folder ("blog/2024", "../news"); a name that is not a folder there
    // sets *missing.
    bool walk(const QByteArrayList &names, FtpResult &result, bool *missing = nullptr);
    bool enter(const QByteArray &name, FtpResult &result);
    bool up(FtpResult &result);
    // Back to the folder the walk started in; false when the server would
    // not let it, and the session is then somewhere on the way.
    bool back();

private:
    // Into the folder whose listed name shows as shown.
    bool enterShown(const QString &shown, FtpResult &result, bool *missing);

    struct Step
    {
        QByteArray entered; // the name gone into, or empty for a step up
        QString left; // a step up: the shown name of the folder left
    };
    FtpSession &m_session;
    QList<Step> m_steps;
};
