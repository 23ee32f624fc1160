#pragma once

#include "CounterTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The counter page in either layout. Preview: static HTML with sample figures.
// Server: the PHP page that counts the view and prints the figures. Lines end
// in CR LF; the Type 2 text has none after its last line. The server page
// is written for the given PHP (callers that do not say get the page as
// first written); the preview is the same for both. The counting options act
// on the page for PHP 7 and later only, and so does the time zone it counts
// its days in (empty: the server's); all off, it is the page as before.
QString buildType1Page(PageMode mode, const ColorSet &colors, const QString &mailAddress,
                       ServerPhp php = ServerPhp::Php5, const CountingOptions &counting = {},
                       const QString &timeZone = {});
QString buildType2Page(PageMode mode, const ColorSet &colors, const QString &mailAddress,
                       ServerPhp php = ServerPhp::Php5, const CountingOptions &counting = {},
                       const QString &timeZone = {});

QString buildCounterPage(CounterType type, PageMode mode, const ColorSet &colors, const QString &mailAddress,
                         ServerPhp php = ServerPhp::Php5, const CountingOptions &counting = {},
                         const QString &timeZone = {});

// What the preview page shows, for words in place of the picture: its
// figures with their labels (今日, 昨日, …, 合計) and the seven day counts of
// the graph, the oldest first.
struct PreviewFigures
{
    QList<std::pair<QString, QString>> figures;
    QStringList days;
};
PreviewFigures previewFigures(CounterType type);
