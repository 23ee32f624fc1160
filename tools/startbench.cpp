// Prints how long the program takes from its start to the window shown and
// to the first preview, next to a bare Qt Widgets + WebEngine program that
// loads one local page. Each run is a fresh process (the browser engine
// starts anew); the figures are medians. Nothing is asserted.
//
//   startbench            runs both kinds several times and prints the figures
//   startbench program    one start of the program's window, as main() does it
//   startbench bare       one start of the bare program

#include "AppPaths.h"
#include "CurlFtp.h"
#include "MainWindow.h"
#include "PreviewView.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Tells the parent when the watched window has first been exposed and
// painted: as soon as the expose event has been handled, the same for both
// kinds of program. (A timer would report late whenever the program has more
// work queued right behind the painting, such as starting the browser.)
class BenchApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    void watch(QWidget *widget) { m_watched = widget; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool expose = event->type() == QEvent::Expose;
        const bool handled = QApplication::notify(receiver, event);
        if (expose && m_watched && receiver == m_watched->windowHandle() && m_watched->windowHandle()->isExposed()) {
            std::puts("shown");
            m_watched = nullptr;
        }
        return handled;
    }

private:
    QWidget *m_watched = nullptr;
};

int runProgram(BenchApplication &app, const QString &folder)
{
    const AppPaths paths = AppPaths::forFolder(folder);
    QtDialogs dialogs;
    CurlFtpConnector ftp;
    MainWindow window(paths, dialogs, ftp);
    dialogs.setParent(&window);
    window.startUp();
    app.watch(&window);
    auto *preview = window.findChild<PreviewView *>(u"webPreview"_s);
    QObject::connect(preview, &PreviewView::previewShown, &app, [] {
        std::puts("preview");
        QApplication::quit();
    });
    window.show();
    const int code = QApplication::exec();
    app.watch(nullptr);
    return code;
}

int runBare(BenchApplication &app, const QString &folder)
{
    const QString page = folder + u"/page.html"_s;
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    file.write("<html><body><table><tr><td>1,234</td></tr></table></body></html>\n");
    file.close();
    QWebEngineView view;
    view.resize(674, 499);
    app.watch(&view);
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [] {
        std::puts("preview");
        QApplication::quit();
    });
    view.load(QUrl::fromLocalFile(page));
    view.show();
    const int code = QApplication::exec();
    app.watch(nullptr);
    return code;
}

struct Start
{
    qint64 shownMs = -1;
    qint64 previewMs = -1;
};

Start timeOneStart(const QString &self, const QString &mode)
{
    QTemporaryDir folder;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(self, { mode, folder.path() });
    Start start;
    QByteArray out;
    while (start.previewMs < 0 && timer.elapsed() < 60000 && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(5);
        out += child.readAllStandardOutput();
        if (start.shownMs < 0 && out.contains("shown")) {
            start.shownMs = timer.elapsed();
        }
        if (out.contains("preview")) {
            start.previewMs = timer.elapsed();
        }
    }
    child.waitForFinished(10000);
    return start;
}

// The figure a fraction of the way up the sorted figures.
qint64 quantile(QList<qint64> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(qsizetype(std::llround(double(values.size() - 1) * fraction)));
}

qint64 median(const QList<qint64> &values)
{
    return quantile(values, 0.5);
}

// The middle half of the figures, as "low–high".
QByteArray middleHalf(const QList<qint64> &values)
{
    return QByteArray::number(quantile(values, 0.25)) + "–" + QByteArray::number(quantile(values, 0.75));
}

int runComparison(const QString &self)
{
    constexpr int kRuns = 21;
    QList<qint64> shown[2];
    QList<qint64> preview[2];
    const QString modes[2] = { u"bare"_s, u"program"_s };
    timeOneStart(self, modes[0]); // warms the disk cache for both
    for (int run = 0; run < kRuns; ++run) {
        for (int m = 0; m < 2; ++m) {
            const Start start = timeOneStart(self, modes[m]);
            shown[m] << start.shownMs;
            preview[m] << start.previewMs;
        }
    }
    std::printf("start-up, median (middle half) of %d fresh processes each, taken in turn:\n", kRuns);
    std::printf("  bare Qt Widgets + WebEngine: window shown %lld ms (%s), page loaded %lld ms (%s)\n",
                median(shown[0]), middleHalf(shown[0]).constData(), median(preview[0]),
                middleHalf(preview[0]).constData());
    std::printf("  VelCounter:                  window shown %lld ms (%s), first preview %lld ms (%s)\n",
                median(shown[1]), middleHalf(shown[1]).constData(), median(preview[1]),
                middleHalf(preview[1]).constData());
    std::printf("  ratio: window shown %.2f x, first preview %.2f x\n",
                double(median(shown[1])) / double(std::max<qint64>(1, median(shown[0]))),
                double(median(preview[1])) / double(std::max<qint64>(1, median(preview[0]))));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runComparison(QCoreApplication::applicationFilePath());
    }
    // As main() sets up the browser engine.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ::geteuid() == 0 ? QByteArray("--no-sandbox --disable-gpu") : QByteArray("--disable-gpu"));
    if (mode == u"program") {
        MainWindow::prepareBrowser();
    }
    BenchApplication app(argc, argv);
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    return mode == u"program" ? runProgram(app, folder) : runBare(app, folder);
}
