#pragma once

#include "CounterReadback.h"

// The main window frmMain: a row of page buttons over four pages, of which
// one is visible. The window's fields are the settings record; every action
// reads the fields it needs when it runs, hands plain values to the settings,
// generator and FTP libraries, and shows their results. Everything runs on
// this one thread but FTP work, which the server page runs on a worker;
// message boxes and file dialogs go through Dialogs.

#include "AppPaths.h"
#include "CounterSettings.h"
#include "ServerPage.h"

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
class ServerPage;

class MainWindow final : public QWidget, public CounterSource
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    MainWindow(const AppPaths &paths, Dialogs &dialogs, FtpConnector &ftp, QWidget *parent = nullptr);
    ~MainWindow() override;

    // What the window does before it is first shown.
    void startUp();
    // The pages in the order of their buttons' names (cmdCommand0 to 3).
    enum class Page { Layout, Count, Server, About };
    void showPage(Page page);
    // The first control of the page that takes the keyboard, as after its button.
    void focusFirstControl(Page page);

    const AppPaths &paths() const { return m_paths; }
    // A first start still waits to hear whether the keyring answers.
    bool isChoosingPasswordStore() const { return m_storeUndecided; }
    bool isConnected() const;

    // The settings record as the fields hold it, each page filling its part.
    CounterSettings settings() const;
    // Puts the record into the fields (see showSettings); where the password
    // is kept is settled by it, also on a first start.
    void applySettings(const CounterSettings &settings);

    // Before the application object exists: sets up the browser engine's
    // side of the preview.
    static void prepareBrowser();

    void refreshPreview();

    // The trimmed code of every slot, each swatch painted with its colour.
    ColorSet rereadColors();
    // The trimmed address, or empty text after telling the user it is refused.
    QString validateMailAddress();
    // The bar image in the colour of slot 2, and the logo, into the working folder.
    void renderImages(const ColorSet &colors);

    // CounterSource
    InstallRequest installRequest() const override;
    void colorsUsed(const ColorSet &colors) override;
    void mailAddressRefused() override;

Q_SIGNALS:
    void previewRefreshed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A preview page built from the fields, its files not yet written.
    struct BuiltPreview
    {
        CounterType type = CounterType::Type1;
        QString page;
    };
    // The part of a refresh that reads the fields, renders the images and may
    // give a message; then the part that hands the page to the browser.
    BuiltPreview buildPreview();
    void showBuiltPreview(const BuiltPreview &built);

    // Puts the record into the fields in the order the user sees them: the
    // login and page ３'s options, the colours, the type (refreshing as a
    // click does, with the address of before), the address, the counts.
    void showSettings(const CounterSettings &settings);
    ColorSet trimmedColors() const;
    enum class SettingsFile { Save, Load };
    void saveOrLoad(SettingsFile action);
    void openHomePage();
    // Where the password is kept: the first start's choice, the keyring's
    // password at start-up, a move into the keyring, the keyring at closing.
    void choosePasswordStoreAtFirstStart();
    void readKeyringAtStart();
    void passwordStoreChanged(PasswordStore previous);
    // True when the close may go on; otherwise the keyring is being written
    // and the window closes again when it has answered.
    bool keyringReadyForClose();
    static QString passwordStoreName(PasswordStore store);
    // サーバーから読み込む on page ２, or 中止 while it reads.
    void readServerCounts();
    void showServerCounts(const CounterReadback::Result &result);
    // Settles where page ３ keeps the password, its other options as they are.
    void choosePasswordStore(PasswordStore store);

    AppPaths m_paths;
    Dialogs &m_dialogs;

    std::array<QPushButton *, 4> m_pageButtons {};
    std::array<QPushButton *, 2> m_saveLoadButtons {};
    std::array<QGroupBox *, 4> m_pages {};
    // Whether a page's labels have been fitted to their places, which is done
    // when the page is first shown.
    std::array<bool, 4> m_pageFitted {};
    LayoutPage *m_layoutPage = nullptr;
    CountPage *m_countPage = nullptr;
    bool m_readingCounts = false; // サーバーから読み込む is under way
    ServerPage *m_serverPage = nullptr;
    AboutPage *m_aboutPage = nullptr;
    ClickableLabel *m_logo = nullptr;
    QLabel *m_pic1x1 = nullptr;
    PreviewView *m_preview = nullptr;
    // The first preview, held back by start-up until the window is shown.
    std::optional<BuiltPreview> m_startPreview;
    bool m_browserStarting = false;

    // First start: the keyring is the default if it answers in time.
    bool m_storeUndecided = false;
    PasswordKeyring::Ticket m_storeProbe = 0;
    // What the keyring is known to hold, so that closing writes only a change.
    struct KeptPassword
    {
        QString key;
        QString password;
        bool operator==(const KeptPassword &) const = default;
    };
    std::optional<KeptPassword> m_inKeyring;
    // The keyring has had its say for the close under way.
    bool m_keyringSettled = false;
};
