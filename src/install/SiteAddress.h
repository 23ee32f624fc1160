#pragma once

#include <QString>

// The web address of a folder of the server, from the site address the user
// gave and the server's folder it is the address of.
namespace SiteAddress {

// The address of folder (a path as the server shows it): siteAddress itself
// for siteFolder (and for any folder while siteFolder is not known), the
// names below it appended for a folder below it, each ending in "/"; empty
// for a folder elsewhere.
QString forFolder(const QString &siteAddress, const QString &siteFolder, const QString &folder);

// A guess at the address of a folder elsewhere: up from siteFolder to the
// folder both share, then down; siteAddress when even that cannot be.
QString guess(const QString &siteAddress, const QString &siteFolder, const QString &folder);

} // namespace SiteAddress
