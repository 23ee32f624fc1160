#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>

AppPaths AppPaths::forFolder(const QString &folder)
{
    AppPaths paths;
    paths.appDir = folder.endsWith(u'/') ? folder : folder + u'/';
    paths.iniPath = paths.appDir + QStringLiteral("data.ini");
    paths.workDir = paths.appDir + QStringLiteral("data/");
    return paths;
}

AppPaths AppPaths::forExecutable(const QString &executableFolder, const QString &userConfigFolder)
{
    // An installed program (under /usr) keeps its settings per user, even
    // for root, who could write there.
    const QFileInfo info(executableFolder);
    const bool installed = QDir::cleanPath(executableFolder).startsWith(QStringLiteral("/usr/"));
    if (info.isDir() && info.isWritable() && !installed) {
        return forFolder(executableFolder);
    }
    QDir().mkpath(userConfigFolder);
    return forFolder(userConfigFolder);
}
