#include "PreviewView.h"

#include "PreviewFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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

void PreviewView::registerScheme()
{
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PreviewView::PreviewView(const QString &workDir, QWidget *parent)
    : QWebEngineView(parent)
    , m_workDir(workDir)
{
    setObjectName(QStringLiteral("webPreview"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // A profile of its own, in memory: nothing of the preview lands on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->installUrlSchemeHandler(kScheme, new SchemeHandler(workDir, m_profile));
    m_page = new QWebEnginePage(m_profile, this);
    setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, &PreviewView::onLoadFinished);
    // The page is set up now, with its empty document: the browser's view
    // widget comes into being before the window is first shown. Were it
    // created later, by the first load, the window would be destroyed and
    // created anew on the display, and a close request sent to the first
    // one would be lost.
    m_page->runJavaScript(QStringLiteral("0"));
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_focusTarget && now && (now == this || isAncestorOf(now))) {
            m_focusTarget->setFocus(Qt::OtherFocusReason);
        }
    });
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
