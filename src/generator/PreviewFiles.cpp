/*
 * Writes the files the local preview needs into a work directory, and fixes their names: a
 * one-pixel bar image, the logo image, the host page and the counter page. preparePreview creates
 * the directory, trims the colour codes, writes both images and builds the page text and the paste
 * tag; it does not write the pages, which is writePreviewPages's job.
 */
#include "PreviewFiles.h"

#include "ColorCode.h"
#include "CounterPages.h"
#include "CounterTag.h"
#include "JpegWriter.h"
#include "TextFile.h"
#include "Trim.h"

#include <QColor>
#include <QDir>
#include <QImage>

namespace PreviewFiles {

QString barImageName()
{
    return QStringLiteral("cnt1x1.jpg");
}

QString logoImageName()
{
    return QStringLiteral("imglogo.jpg");
}

QString hostPageName()
{
    return QStringLiteral("prev1.html");
}

QString counterPageName()
{
    return QStringLiteral("prev2.html");
}

bool writeBarImage(const QString &workDir, quint32 colorValue)
{
    // A single pixel in the bar colour; the page's IMG width and height stretch it into bars.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(QColor(ColorCode::red(colorValue), ColorCode::green(colorValue), ColorCode::blue(colorValue)));
    return JpegWriter::saveJpeg(pixel, workDir + barImageName(), 100);
}

bool writeLogoImage(const QString &workDir, const QImage &logo, int width, int height)
{
    return JpegWriter::saveJpeg(logo.copy(0, 0, width, height), workDir + logoImageName(), 100);
}

bool writePreviewPages(const QString &workDir, CounterType type, const QString &pageText)
{
    const CounterTag::FrameSize size = CounterTag::frameSize(type);
    // The host page is already a sequence of CR LF terminated lines.
    const QString host = CounterTag::buildPreviewHost(size);
    // chopped(2) drops the final CR LF, so the split gives the three lines without an empty
    // fourth.
    const bool hostWritten
        = TextFile::writeItems(workDir + hostPageName(), host.chopped(2).split(QStringLiteral("\r\n")));
    // The host result is taken first, so the counter page is still written when the host write
    // fails.
    return TextFile::writeItem(workDir + counterPageName(), pageText) && hostWritten;
}

Preview preparePreview(const QString &workDir, const ColorSet &fieldCodes, CounterType type, const QString &address,
                       const QImage &logo)
{
    QDir().mkpath(workDir);
    Preview preview;
    preview.type = type;
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        preview.colors.at(slot) = trimSpaces(fieldCodes.at(slot));
    }
    // A code that is not in the #RRGGBB form parses to 0, which is black.
    preview.barColor = ColorCode::parseColorCode(preview.colors.at(kBarColorSlot));
    writeBarImage(workDir, preview.barColor);
    writeLogoImage(workDir, logo, logo.width(), logo.height());
    preview.page = buildCounterPage(type, PageMode::Preview, preview.colors, address);
    preview.tag = CounterTag::buildCounterTag(CounterTag::frameSize(type));
    return preview;
}

} // namespace PreviewFiles
