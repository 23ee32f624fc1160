#pragma once

#include <QWebEngineView>

class QWebEngineProfile;

// The embedded browser of the layout page. It shows prev1.html of the working
// folder, which frames prev2.html, through a scheme of its own that answers
// with the Shift_JIS character set the files are written in; once both have
// loaded it deletes them. A refresh asked for while a load runs waits for it,
// since a superseded navigation would leave the frame showing an error.
class PreviewView final : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewView)
    Q_PROPERTY(bool busy READ isBusy)

public:
    PreviewView(const QString &workDir, QWidget *parent = nullptr);
    ~PreviewView() override;

    // Before the application object exists: the preview's scheme and the
    // way the browser's view is drawn.
    static void prepareEngine();

    // Starts the browser engine, which takes a while and is not needed to
    // show the window. A preview asked for earlier waits for it.
    void startBrowser();
    bool isBrowserStarted() const { return m_page != nullptr; }

    // Navigates to the preview files just written.
    void showPreview();
    // Counts as busy until the next showPreview(), for a preview whose files
    // are still to be written.
    void awaitPreview();
    bool isBusy() const { return m_busy; }

    // Where the keyboard focus goes when the browser would take it.
    void setFocusTarget(QWidget *target) { m_focusTarget = target; }

Q_SIGNALS:
    void previewShown(bool ok);

protected:
    bool event(QEvent *event) override;

private:
    void navigate();
    void onLoadFinished(bool ok);

    QString m_workDir;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWidget *m_focusTarget = nullptr;
    bool m_busy = false;
    bool m_pending = false;
    bool m_awaited = false;
    bool m_navigationWaits = false;
};
