#pragma once

// The main window frmMain: a row of page buttons over four pages, of which
// one is visible. The settings record (SettingsDocument) holds every value
// the user sets and the pages bind their fields to it; the server session
// (ServerSession) runs connecting, installing, checking and the password's
// keyring without a widget, and page ３ is its view. The window itself lays
// out the pages, switches between them, shows the preview of the record,
// and closes in order: work stopped, the keyring answered, data.ini saved.
// Message boxes and file dialogs go through Dialogs.

#include "AppPaths.h"
#include "CounterTypes.h"
#include "PasswordKeyring.h"

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class AboutPage;
class ClickableLabel;
class CountPage;
class Dialogs;
class FtpConnector;
class LayoutPage;
class PreviewView;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class ServerPage;
class ServerSession;
class SettingsDocument;

class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // keyring: the Secret Service as the session reaches it; the real one when empty.
    MainWindow(const AppPaths &paths, Dialogs &dialogs, FtpConnector &ftp,
               std::unique_ptr<PasswordKeyring> keyring = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // What the window does before it is first shown.
    void startUp();
    // The pages in the order of their buttons' names (cmdCommand0 to 3).
    enum class Page { Layout, Count, Server, About };
    void showPage(Page page);
    // The first control of the page that takes the keyboard, as after its button.
    void focusFirstControl(Page page);

    const AppPaths &paths() const { return m_paths; }
    SettingsDocument &document() const { return *m_document; }
    ServerSession &session() const { return *m_session; }

    // Before the application object exists: sets up the browser engine's
    // side of the preview.
    static void prepareBrowser();

    void refreshPreview();

    // The close of a signal or of the end of the desktop session: settings
    // saved at once, the keyring given a few seconds, nothing asked; the
    // program then ends, whatever box is open.
    void closeQuietly();

Q_SIGNALS:
    void previewRefreshed();
    // A quiet close is done: the program is to end.
    void closedQuietly();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The part of a refresh that reads the record, renders the images and
    // may give a message; then the part that hands the page to the browser.
    struct BuiltPreview
    {
        CounterType type = CounterType::Type1;
        QString page;
    };
    BuiltPreview buildPreview();
    void showBuiltPreview(const BuiltPreview &built);
    // The designed size, or on a screen that cannot hold it with the window
    // manager's frame, as much as it can with scroll bars: the places stay
    // as designed and nothing is out of reach.
    void fitToScreen();
    void openHomePage();
    // The keyring's wait at closing, over whatever page is shown.
    void showCloseWait(bool waiting);

    AppPaths m_paths;
    QWidget *m_content = nullptr; // the client area as designed
    QScrollArea *m_scroll = nullptr;
    bool m_watchingScreen = false;
    Dialogs &m_dialogs;
    std::unique_ptr<SettingsDocument> m_document;
    std::unique_ptr<ServerSession> m_session;

    std::array<QPushButton *, 4> m_pageButtons {};
    std::array<QPushButton *, 2> m_saveLoadButtons {};
    std::array<QGroupBox *, 4> m_pages {};
    // Whether a page's labels have been fitted to their places, which is done
    // when the page is first shown.
    std::array<bool, 4> m_pageFitted {};
    LayoutPage *m_layoutPage = nullptr;
    CountPage *m_countPage = nullptr;
    ServerPage *m_serverPage = nullptr;
    AboutPage *m_aboutPage = nullptr;
    ClickableLabel *m_logo = nullptr;
    QLabel *m_pic1x1 = nullptr;
    QWidget *m_previewPicture = nullptr; // the preview's place, as a screen reader sees it
    PreviewView *m_preview = nullptr;
    // The first preview, held back by start-up until the window is shown.
    std::optional<BuiltPreview> m_startPreview;
    bool m_browserStarting = false;
    bool m_closingQuietly = false;
    QWidget *m_closeWait = nullptr;
    QLabel *m_closeWaitText = nullptr;
};
