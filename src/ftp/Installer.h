#pragma once

#include "CounterSeed.h"
#include "CounterTypes.h"
#include "RemoteListing.h"

class Dialogs;
class FtpSession;

// The remote side of the window an installation runs in.
class InstallHost
{
public:
    virtual ~InstallHost() = default;

    virtual FtpSession *session() = 0; // null when not connected
    virtual QList<RemoteRow> listedRows() const = 0;
    virtual void listRemoteDirectory() = 0;
    virtual void setWaitCursor(bool wait) = 0;
};

// The values of the other pages that an installation uses.
class CounterSource
{
public:
    virtual ~CounterSource() = default;

    // The trimmed colour codes; every swatch repainted.
    virtual ColorSet rereadColors() = 0;
    // The address for the page, after warning about a refused one.
    virtual QString validateMailAddress() = 0;
    virtual CounterType counterType() const = 0;
    virtual CounterSeed::Counts counts() const = 0;
    virtual bool overwriteCounter() const = 0;
    // Writes the bar image and the logo into the working folder.
    virtual void renderImages(const ColorSet &colors) = 0;
};

namespace Installer {

// Installs the counter below the remote current folder: vel_cgi/velcnt/ with
// the page, the two images and, when the server has none or the user asked
// for it, the counter data file.
void InstallCounter(InstallHost &host, CounterSource &source, Dialogs &dialogs, const QString &workDir);

QString confirmationText();

} // namespace Installer
