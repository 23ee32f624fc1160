#include "PreviewView.h"

#include "Fonts.h"
#include "PreviewFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QChildEvent>
#include <QFile>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

const QByteArray kScheme = QByteArrayLiteral("velpreview");

// Serves the four preview files of the working folder and nothing else.
class SchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    SchemeHandler(const QString &workDir, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_workDir(workDir)
    {
    }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString name = job->requestUrl().path().mid(1);
        QByteArray type;
        if (name == PreviewFiles::hostPageName() || name == PreviewFiles::counterPageName()) {
            type = QByteArrayLiteral("text/html;charset=Shift_JIS");
        } else if (name == PreviewFiles::barImageName() || name == PreviewFiles::logoImageName()) {
            type = QByteArrayLiteral("image/jpeg");
        } else {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile file(m_workDir + name);
        if (!file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        job->reply(type, buffer);
    }

private:
    QString m_workDir;
};

} // namespace

void PreviewView::prepareEngine()
{
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    // The preview is a small still page, and drawn in software the window
    // stays an ordinary one: it needs no OpenGL set-up before it first shows
    // (tens of milliseconds without a graphics driver), and it is not created
    // anew on the display when the browser's view joins it after it is shown
    // (a close request sent to the first one would be lost).
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

PreviewView::PreviewView(const QString &workDir, QWidget *parent)
    : QWebEngineView(parent)
    , m_workDir(workDir)
{
    setObjectName(QStringLiteral("webPreview"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // Tab passes the preview by: there is nothing in it to use.
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_focusTarget && now && (now == this || isAncestorOf(now))) {
            m_focusTarget->setFocus(Qt::OtherFocusReason);
        }
    });
}

bool PreviewView::event(QEvent *event)
{
    // The browser's own drawing widget would take Tab's focus.
    if (event->type() == QEvent::ChildPolished) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child())) {
            child->setFocusPolicy(Qt::NoFocus);
        }
    }
    return QWebEngineView::event(event);
}

void PreviewView::startBrowser()
{
    if (m_page) {
        return;
    }
    // A profile of its own, in memory: nothing of the preview lands on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->installUrlSchemeHandler(kScheme, new SchemeHandler(m_workDir, m_profile));
    // The page names no face: figures and labels alike take one Japanese
    // sans-serif face, as on the Windows desktops the layouts were drawn for,
    // not the engine's Latin serif with a Japanese fallback.
    const QString face = Fonts::previewFamily();
    for (const QWebEngineSettings::FontFamily family :
         { QWebEngineSettings::StandardFont, QWebEngineSettings::SansSerifFont, QWebEngineSettings::SerifFont,
           QWebEngineSettings::FixedFont, QWebEngineSettings::CursiveFont, QWebEngineSettings::FantasyFont }) {
        m_profile->settings()->setFontFamily(family, face);
    }
    m_page = new QWebEnginePage(m_profile, this);
    setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, &PreviewView::onLoadFinished);
    if (m_navigationWaits) {
        m_navigationWaits = false;
        navigate();
    }
}

PreviewView::~PreviewView()
{
    // The page must go before its profile.
    delete m_page;
    m_page = nullptr;
}

void PreviewView::showPreview()
{
    if (m_awaited) {
        m_awaited = false;
        navigate();
        return;
    }
    if (m_busy) {
        m_pending = true;
        return;
    }
    navigate();
}

void PreviewView::awaitPreview()
{
    if (!m_busy) {
        m_busy = true;
        m_awaited = true;
    }
}

void PreviewView::navigate()
{
    m_busy = true;
    if (!m_page) {
        m_navigationWaits = true;
        return;
    }
    m_page->load(QUrl(QStringLiteral("velpreview:/") + PreviewFiles::hostPageName()));
}

void PreviewView::onLoadFinished(bool ok)
{
    if (m_pending) {
        // The files on disk are the newer refresh's: show them before deleting.
        m_pending = false;
        navigate();
        return;
    }
    // The framed page has loaded before its host reports finishing.
    QFile::remove(m_workDir + PreviewFiles::hostPageName());
    QFile::remove(m_workDir + PreviewFiles::counterPageName());
    m_busy = false;
    Q_EMIT previewShown(ok);
}
