#pragma once

#include "Installer.h"

#include <QImage>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// An installation as the window would ask for it: the default colours, a
// small logo, starting counts, and work and backup folders in local.
inline InstallRequest testInstallRequest(const QTemporaryDir &local)
{
    InstallRequest request;
    request.colors
        = { u"#800000"_s, u"#FFFF80"_s, u"#FFFFFF"_s, u"#0000FF"_s, u"#FF0000"_s, u"#FFFFFF"_s, u"#00FF00"_s,
            u"#0000FF"_s, u"#FFFF00"_s, u"#FFFFFF"_s, u"#FFFFFF"_s, u"#888888"_s, u"#F0F0F0"_s, u"#FFFFFF"_s };
    request.counts = { u"1000"_s, u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"1"_s, u"0"_s, u"0"_s };
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    request.logo = logo;
    request.workDir = local.filePath(u"work/"_s);
    request.backupDir = local.filePath(u"backup/"_s);
    request.now = QDateTime(QDate(2026, 12, 13), QTime(12, 0));
    return request;
}
