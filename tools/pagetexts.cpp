// Writes the server page for PHP 7 and later as FOLDER/<variant>/velcnt.php,
// with every counting option off, with its days in a zone of its own, and
// with each option on, as the installer stores them, for the page benchmark
// of scripts/bench.sh.

#include "CounterPages.h"
#include "CounterSettings.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pagetexts FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QString secret = QStringLiteral("00112233445566778899aabbccddeeff");
    const struct
    {
        const char *name;
        CountingOptions counting;
        const char *timeZone = "";
    } pages[] = {
        { "off", {} },
        { "zone", {}, "Asia/Tokyo" },
        { "reloads", { .skipReloads = true } },
        { "robots", { .skipRobots = true } },
        { "owner", { .skipOwner = true, .ownerSecret = secret } },
        { "all", { true, true, true, secret } },
    };
    for (const auto &page : pages) {
        const QString text
            = buildCounterPage(CounterType::Type1, PageMode::Server, CounterSettings::defaultColorCodes(), {},
                               ServerPhp::Php7, page.counting, QString::fromLatin1(page.timeZone));
        const QString folder = dir.filePath(QString::fromLatin1(page.name));
        if (!QDir().mkpath(folder) || !TextFile::writeItem(folder + QStringLiteral("/velcnt.php"), text)) {
            std::fprintf(stderr, "cannot write %s\n", page.name);
            return 1;
        }
    }
    return 0;
}
