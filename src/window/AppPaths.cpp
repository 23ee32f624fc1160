/*
 * Works out where the settings file (data.ini) and the work folder (data/) live. The executable's
 * folder is used when it is a writable directory; otherwise a user configuration folder is created
 * and used.
 */
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>

AppPaths AppPaths::forFolder(const QString &folder)
{
    AppPaths paths;
    // A trailing slash is added only when missing, so "/opt/x" and "/opt/x/" both give
    // "/opt/x/data.ini".
    paths.appDir = folder.endsWith(u'/') ? folder : folder + u'/';
    paths.iniPath = paths.appDir + QStringLiteral("data.ini");
    paths.workDir = paths.appDir + QStringLiteral("data/");
    return paths;
}

AppPaths AppPaths::forExecutable(const QString &executableFolder, const QString &userConfigFolder)
{
    const QFileInfo info(executableFolder);
    if (info.isDir() && info.isWritable()) {
        return forFolder(executableFolder);
    }
    // mkpath also succeeds when the folder already exists; its result is not checked.
    QDir().mkpath(userConfigFolder);
    return forFolder(userConfigFolder);
}
