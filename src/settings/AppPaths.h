#pragma once

#include <QString>

// Where the program keeps its settings and working files: beside the
// executable, so that a copy of it in any folder is a portable install.
struct AppPaths
{
    QString appDir; // always ends in "/"
    QString iniPath; // appDir + "data.ini"
    QString workDir; // appDir + "data/"

    static AppPaths forFolder(const QString &folder);
    // The executable's folder, or the per-user configuration folder when the
    // executable's folder cannot be written (an install under /usr).
    static AppPaths forExecutable(const QString &executableFolder, const QString &userConfigFolder);
};
