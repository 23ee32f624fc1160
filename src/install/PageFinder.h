#pragma once

#include "FtpSession.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The site's static pages on the server, for choosing where the counter
// shows: .html, .htm and .shtml files in a folder and the folders below it
// (never in vel_cgi or a hidden folder), the top page first.
namespace PageFinder {

// How far a search goes; a site's pages lie near its top.
struct Limits
{
    int maxDepth = 4; // folders below the starting one
    int maxFolders = 200; // folders listed, the starting one included
    qsizetype maxEntries = 50000; // entries of all listings together
    int maxPages = 1000;
    int maxMilliseconds = 60000;
};

struct Page
{
    QByteArray path; // relative to the starting folder, the server's bytes for names
    QString shownPath; // as the user reads it
    bool topPage = false; // index.html (or the like) of the starting folder
};

struct Result
{
    enum class Outcome { Listed, Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    QString folder; // the starting folder, as the server shows it
    QList<Page> pages; // the top page first, then folder by folder
    // Listed: what was left unsearched and why, for the user; empty when
    // every folder within reach was listed.
    QString unsearched;
    FtpResult ftp = FtpResult::success(); // Failed: what the server said
    bool backAtStart = true;
};

// Searches from folder (as currentDirectory shows it; empty for the current
// one) and ends in the folder the session started in.
Result findPages(FtpSession &session, const QString &folder = {}, const Limits &limits = {});

// Failed or Cancelled: what to tell the user.
QString failureText(const Result &result);

} // namespace PageFinder
