/*
 * Tests the preview files written into a temporary folder: a one-pixel JPEG in a parsed colour, a
 * cropped logo JPEG, and two CP932 HTML pages. The JPEG tests decode the written file and compare
 * colour channels against the expected values within a tolerance. The page test builds a preview
 * counter page and checks both the framing page and the counter page byte for byte.
 */
#include "PreviewFiles.h"

#include "ColorCode.h"
#include "CounterPages.h"
#include "CounterSettings.h"
#include "Cp932.h"
#include "TestFiles.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestFiles::readBytes;
using TestFiles::writeBytes;

namespace {

// Returns the largest absolute red, green or blue difference over all pixels, ignoring alpha; it
// walks a's size, so b must be at least as large.
int worstChannelError(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            worst = std::max(
                { worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue()) });
        }
    }
    return worst;
}

} // namespace

class PreviewFilesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString workDir() const { return m_dir.path() + u'/'; }

private Q_SLOTS:
    void barImage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("default white") << u"#FFFFFF"_s;
        QTest::newRow("red") << u"#FF0000"_s;
        QTest::newRow("odd colour") << u"#3C8A15"_s;
        QTest::newRow("unparsable code is black") << u"blue"_s;
    }
    // The file must start with the JPEG start-of-image marker, decode to 1×1, and each channel
    // must be within 3 of the value that parseColorCode produced, whatever that value is.
    void barImage()
    {
        QFETCH(QString, code);
        const quint32 value = ColorCode::parseColorCode(code);
        QVERIFY(PreviewFiles::writeBarImage(workDir(), value));
        const QByteArray bytes = readBytes(workDir() + u"cnt1x1.jpg"_s);
        QVERIFY(bytes.startsWith("\xFF\xD8"));
        const QImage image = QImage::fromData(bytes, "JPG");
        QCOMPARE(image.size(), QSize(1, 1));
        const QColor pixel = image.pixelColor(0, 0);
        // YCbCr rounding moves a channel by a step or two, no more.
        QVERIFY(std::abs(pixel.red() - ColorCode::red(value)) <= 3);
        QVERIFY(std::abs(pixel.green() - ColorCode::green(value)) <= 3);
        QVERIFY(std::abs(pixel.blue() - ColorCode::blue(value)) <= 3);
    }

    void logoKeepsItsColours()
    {
        // Sharp colour detail, as in a small logo: subsampled chroma would smear it.
        QImage logo(80, 20, QImage::Format_RGB32);
        // Dark red ground with one-pixel stripes in rows 3 to 11 at even x from 0 to 68,
        // alternating blue (x = 0, 4, …) and pale yellow (x = 2, 6, …), so neighbouring pixels
        // differ sharply in chroma.
        logo.fill(QColor(0x80, 0, 0));
        QPainter painter(&logo);
        for (int x = 0; x < 70; x += 2) {
            painter.fillRect(x, 3, 1, 9, x % 4 ? QColor(0xFF, 0xFF, 0x80) : QColor(0, 0x60, 0xFF));
        }
        painter.end();
        // The writer is asked for 70×15, and the result is compared against the top-left 70×15 of
        // the source, so the expected output is a crop, not a scale.
        QVERIFY(PreviewFiles::writeLogoImage(workDir(), logo, 70, 15));
        const QImage written(workDir() + u"imglogo.jpg"_s);
        QCOMPARE(written.size(), QSize(70, 15));
        const int error = worstChannelError(written, logo.copy(0, 0, 70, 15));
        qInfo("worst channel error of the logo: %d/255", error);
        QVERIFY(error <= 8);
    }

    // Each row gives the iframe line that prev1.html must hold for the type (287×64 for type 1,
    // 177×83 for type 2) and the exact tail prev2.html must end with.
    void previewPages_data()
    {
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QByteArray>("hostLine2");
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("type 1 page ends with two CR LF")
            << CounterType::Type1
            << QByteArray("<IFRAME src=\"prev2.html\" width=\"287\" height=\"64\" frameborder=\"0\" scrolling=\"NO\" "
                          "marginwidth=\"0\" marginheight=\"0\"></IFRAME>")
            << QByteArray("</body></html>\r\n\r\n");
        QTest::newRow("type 2 page ends with one")
            << CounterType::Type2
            << QByteArray("<IFRAME src=\"prev2.html\" width=\"177\" height=\"83\" frameborder=\"0\" scrolling=\"NO\" "
                          "marginwidth=\"0\" marginheight=\"0\"></IFRAME>")
            << QByteArray("<!--広告--></body></html>\r\n");
    }
    void previewPages()
    {
        QFETCH(CounterType, type);
        QFETCH(QByteArray, hostLine2);
        QFETCH(QByteArray, ending);
        const QString page = buildCounterPage(type, PageMode::Preview, CounterSettings::defaultColorCodes(), {});
        QVERIFY(PreviewFiles::writePreviewPages(workDir(), type, page));
        // prev1.html wraps the type's iframe line between fixed CP932 lines, each line ending in
        // CR LF.
        QCOMPARE(readBytes(workDir() + u"prev1.html"_s),
                 Cp932::encode(u"<html><head></head><body><!--Veltarunoカウンター-->\r\n"_s) + hostLine2
                     + Cp932::encode(u"\r\n<!--カウンター--></body></html>\r\n"_s));
        const QByteArray counter = readBytes(workDir() + u"prev2.html"_s);
        QCOMPARE(counter, Cp932::encode(page) + "\r\n");
        // Together with the next check, this pins the trailing line breaks exactly: the page's own
        // ending plus the single CR LF appended by the writer, with no extra break before it. The
        // tail is stored as UTF-8 and re-encoded in CP932 because the type 2 tail holds Japanese
        // text.
        QVERIFY(counter.endsWith(Cp932::encode(QString::fromUtf8(ending))));
        QVERIFY(!counter.endsWith(Cp932::encode(u"\r\n"_s + QString::fromUtf8(ending))));
    }
};

QTEST_MAIN(PreviewFilesTest)
#include "PreviewFilesTest.moc"
