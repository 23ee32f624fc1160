#pragma once

#include "CounterTypes.h"

#include <QString>

class QImage;

// The files of the preview and of an installation in the working folder.
namespace PreviewFiles {

QString barImageName(); // "cnt1x1.jpg"
QString logoImageName(); // "imglogo.jpg"
QString hostPageName(); // "prev1.html"
QString counterPageName(); // "prev2.html"

// The one-pixel image the browser stretches into the bars.
bool writeBarImage(const QString &workDir, quint32 colorValue);
// The logo, cut to width x height from the top left.
bool writeLogoImage(const QString &workDir, const QImage &logo, int width, int height);
// prev1.html framing prev2.html at the type's size, and prev2.html holding
// the preview page followed by CR LF.
bool writePreviewPages(const QString &workDir, CounterType type, const QString &pageText);

// What a refresh of the preview shows, its files not yet written.
struct Preview
{
    CounterType type = CounterType::Type1;
    ColorSet colors; // the trimmed codes
    quint32 barColor = 0; // the colour of the bars' image
    QString page; // the counter page of the type, with sample figures
    QString tag; // the embed tag at the type's size
};
// Builds the preview of the codes as the fields hold them and the address
// already checked, and writes the two images into workDir (created when
// missing); the logo is cut to its size there.
Preview preparePreview(const QString &workDir, const ColorSet &fieldCodes, CounterType type, const QString &address,
                       const QImage &logo);

} // namespace PreviewFiles
