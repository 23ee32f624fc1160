#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>

// Which pages of which site carry the counter's tag because the program put
// it there: for undoing a placing, for taking the tags out when the counter
// is removed, and for placing again. Kept in a small file beside data.ini,
// written whole, owner-only, renamed into place.
struct PlacedPage
{
    QString server; // FtpEndpoint::key(), as the trust files name the server
    QString installFolder; // as the server shows it ("/public_html")
    QByteArray pagePath; // relative to the install folder, the server's bytes for names
    // The page as it was before the program's last change to it; empty
    // when there is nothing to go back to.
    QString backupPath;
    bool hadTag = false; // the page already carried a counter tag before that change
    QDateTime placedAt;
};

class PlacedPages
{
public:
    // The record's file name beside data.ini.
    static QString fileName();
    // A file larger than this is not read, and then not rewritten either,
    // so that nothing is cut.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // The record as the file holds it. A missing file is an empty record; a
    // damaged line is left out (and kept as it is when the file is written
    // again) and said in note(); nothing in the file can stop the program.
    static PlacedPages load(const QString &path);

    // What could not be read, for the user; empty when everything was.
    QString note() const { return m_note; }

    QList<PlacedPage> pages(const QString &server, const QString &installFolder) const;
    // The entry of one page, if the record has it.
    const PlacedPage *find(const QString &server, const QString &installFolder, const QByteArray &pagePath) const;
    // Adds the page, or replaces its entry.
    void put(const PlacedPage &page);
    void remove(const QString &server, const QString &installFolder, const QByteArray &pagePath);

    // Writes the whole record; the system's reason when that fails, empty
    // otherwise.
    QString save(const QString &path) const;

private:
    QList<PlacedPage> m_pages;
    QByteArrayList m_unread; // damaged lines, written back unchanged
    QString m_note;
    bool m_readOnly = false; // a file that could not be read is never overwritten
};
