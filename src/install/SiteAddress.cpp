/*
 * Derives a folder's web address by treating its server path as relative to siteFolder and editing
 * the site address's URL path in moveAddress. forFolder only accepts siteFolder itself and folders
 * below it, while guess may also climb up to a shared parent.
 */
#include "SiteAddress.h"

#include <QStringList>
#include <QUrl>

namespace {

QStringList foldersOf(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

// address with the last up folders of its path taken off and names added.
QString moveAddress(const QString &address, qsizetype up, const QStringList &down)
{
    QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https addresses with a host are edited; anything else gives empty.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        return {};
    }
    QStringList path = foldersOf(url.path());
    // Climbing above the address's own path is impossible, so the result is empty.
    if (up > path.size()) {
        return {};
    }
    path = path.mid(0, path.size() - up) + down;
    // Folder addresses end in "/"; query and fragment are dropped, and FullyEncoded
    // percent-encodes non-ASCII names.
    url.setPath(u'/' + path.join(u'/') + (path.isEmpty() ? QString() : QStringLiteral("/")));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

namespace SiteAddress {

QString forFolder(const QString &siteAddress, const QString &siteFolder, const QString &folder)
{
    if (siteAddress.isEmpty()) {
        return {};
    }
    const QStringList site = foldersOf(siteFolder);
    const QStringList here = foldersOf(folder);
    // Comparing segment lists makes "/public_html/" equal "/public_html".
    if (siteFolder.isEmpty() || site == here) {
        return siteAddress;
    }
    // The prefix is compared by whole segments, so "/www2" is not below "/www".
    if (here.mid(0, site.size()) != site) {
        return {};
    }
    return moveAddress(siteAddress, 0, here.mid(site.size()));
}

QString guess(const QString &siteAddress, const QString &siteFolder, const QString &folder)
{
    const QStringList site = foldersOf(siteFolder);
    const QStringList here = foldersOf(folder);
    qsizetype shared = 0;
    while (shared < site.size() && shared < here.size() && site.at(shared) == here.at(shared)) {
        ++shared;
    }
    const QString moved = moveAddress(siteAddress, site.size() - shared, here.mid(shared));
    return moved.isEmpty() ? siteAddress : moved;
}

} // namespace SiteAddress
