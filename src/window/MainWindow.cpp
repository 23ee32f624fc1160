#include "MainWindow.h"

#include "AboutPage.h"
#include "Accessibility.h"
#include "ColorCode.h"
#include "CountPage.h"
#include "Dialogs.h"
#include "LayoutPage.h"
#include "MailAddress.h"
#include "PageWriter.h"
#include "PasswordKeyring.h"
#include "PreviewDescription.h"
#include "PreviewFiles.h"
#include "PreviewView.h"
#include "ServerPage.h"
#include "ServerSession.h"
#include "SettingsDocument.h"
#include "SettingsFiles.h"
#include "SettingsStore.h"
#include "Twips.h"
#include "Widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <utility>
#include <variant>

static void initResources()
{
    // The pictures live in this static library; its resources need a nudge.
    Q_INIT_RESOURCE(velcounter);
}

MainWindow::MainWindow(const AppPaths &paths, Dialogs &dialogs, FtpConnector &ftp,
                       std::unique_ptr<PasswordKeyring> keyring, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_paths(paths)
    , m_dialogs(dialogs)
    , m_document(std::make_unique<SettingsDocument>())
    , m_session(std::make_unique<ServerSession>(dialogs, *m_document, ftp, paths, std::move(keyring)))
{
    initResources();
    Accessibility::install();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Veltarunoカウンター"));
    setWindowIcon(QIcon(QStringLiteral(":/velcounter/icon.png")));
    // The designed client area, in a scroll area that shows scroll bars only
    // on a screen too small for it (fitToScreen).
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("clientArea"));
    m_content->setFixedSize(twips(10110), twips(7485));
    m_content->installEventFilter(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidget(m_content);
    setFixedSize(m_content->size());
    m_scroll->setGeometry(rect());
    QWidget *const area = m_content;

    // Left to right, which is also the keyboard order.
    struct TopButton
    {
        const char *name;
        const char16_t *caption;
        QRect place;
        std::variant<Page, int> action; // a page, or 保存 (0) and 読込 (1)
    };
    const TopButton buttons[] = {
        { "cmdCommand3", u"確認してください", twipsRect(240, 120, 1935, 495), Page::About },
        { "cmdCommand0", u"１．レイアウトの作成", twipsRect(2280, 120, 1935, 495), Page::Layout },
        { "cmdCommand1", u"２．カウンタの初期値", twipsRect(4320, 120, 1935, 495), Page::Count },
        { "cmdCommand2", u"３．サーバに設置", twipsRect(6360, 120, 1935, 495), Page::Server },
        { "cmdSaveLoad0", u"保存", twipsRect(8520, 120, 735, 495), 0 },
        { "cmdSaveLoad1", u"読込", twipsRect(9240, 120, 735, 495), 1 },
    };
    QWidget *previous = nullptr;
    for (const TopButton &top : buttons) {
        auto *button = new QPushButton(QString::fromUtf16(top.caption), area);
        button->setObjectName(QString::fromLatin1(top.name));
        button->setGeometry(top.place);
        if (const Page *page = std::get_if<Page>(&top.action)) {
            m_pageButtons.at(static_cast<size_t>(*page)) = button;
            connect(button, &QPushButton::clicked, this, [this, page = *page] {
                showPage(page);
                focusFirstControl(page);
            });
        } else if (std::get<int>(top.action) == 0) {
            m_saveLoadButtons.at(0) = button;
            connect(button, &QPushButton::clicked, this,
                    [this] { SettingsFiles::saveToChosenFile(m_dialogs, *m_document); });
        } else {
            m_saveLoadButtons.at(1) = button;
            connect(button, &QPushButton::clicked, this,
                    [this] { SettingsFiles::loadChosenFile(m_dialogs, *m_document, *m_session); });
        }
        if (previous) {
            setTabOrder(previous, button);
        }
        previous = button;
    }

    m_logo = new ClickableLabel(area);
    m_logo->setObjectName(QStringLiteral("picLogo"));
    m_logo->setPixmap(QPixmap(QStringLiteral(":/velcounter/logo.png")));
    m_logo->setGeometry(twipsRect(8880, 660, 1050, 225));
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setAccessibleName(QStringLiteral("Veltarunoのホームページを開く"));
    m_logo->setToolTip(QStringLiteral("Veltarunoのホームページを開く"));
    connect(m_logo, &ClickableLabel::clicked, this, &MainWindow::openHomePage);

    m_session->setLogo(m_logo->pixmap().toImage());
    m_layoutPage = new LayoutPage(m_dialogs, *m_document, area);
    m_countPage = new CountPage(m_dialogs, *m_document, area);
    m_serverPage = new ServerPage(*m_session, *m_document, area);
    // Saving or loading reads and resets the record FTP work runs with.
    connect(m_session.get(), &ServerSession::busyChanged, this, [this](bool busy) {
        for (QPushButton *button : m_saveLoadButtons) {
            button->setEnabled(!busy);
        }
    });
    connect(m_countPage, &CountPage::readClicked, m_session.get(), &ServerSession::readServerCounts);
    connect(m_session.get(), &ServerSession::readingCountsChanged, m_countPage, &CountPage::showReading);
    connect(m_session.get(), &ServerSession::colorsUsed, m_layoutPage, &LayoutPage::showSwatches);
    // The keyring has answered for a close that waited for it.
    connect(m_session.get(), &ServerSession::closeReady, this, &QWidget::close);
    connect(m_session.get(), &ServerSession::closeWaitChanged, this, &MainWindow::showCloseWait);
    m_aboutPage = new AboutPage(area);
    m_pages = { m_layoutPage, m_countPage, m_serverPage, m_aboutPage };
    for (QGroupBox *page : m_pages) {
        page->setGeometry(twipsRect(120, 840, 9855, 6495));
    }
    connect(m_layoutPage, &LayoutPage::refreshRequested, this, &MainWindow::refreshPreview);
    m_previewPicture = new PreviewPicture(m_layoutPage->previewFrame());
    m_previewPicture->setObjectName(QStringLiteral("picPreview"));
    m_previewPicture->setGeometry(twipsRect(120, 240, 4935, 1695));
    m_previewPicture->setAccessibleName(QStringLiteral("カウンタのプレビュー"));
    m_preview = new PreviewView(m_paths.workDir, m_previewPicture);
    m_preview->setGeometry(m_previewPicture->rect());
    m_preview->setFocusTarget(m_layoutPage->refreshButton());

    m_pic1x1 = new QLabel(area);
    m_pic1x1->setObjectName(QStringLiteral("pic1x1"));
    m_pic1x1->setGeometry(twips(9960), twips(7320), 9, 9);
    m_pic1x1->setAutoFillBackground(true);

    // The wait for the keyring at closing, with its 中止, over any page.
    m_closeWait = new QFrame(area);
    m_closeWait->setObjectName(QStringLiteral("fraCloseWait"));
    static_cast<QFrame *>(m_closeWait)->setFrameShape(QFrame::Panel);
    static_cast<QFrame *>(m_closeWait)->setFrameShadow(QFrame::Raised);
    m_closeWait->setAutoFillBackground(true);
    m_closeWait->setGeometry(twipsRect(2280, 6600, 5550, 735));
    m_closeWaitText = Widgets::label(m_closeWait, QStringLiteral("lblCloseWait"), {}, twipsRect(120, 60, 4095, 255));
    auto *bar = new QProgressBar(m_closeWait);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setGeometry(twipsRect(120, 390, 4095, 210));
    bar->setAccessibleName(QStringLiteral("進み具合"));
    auto *stop = new QPushButton(QStringLiteral("中止"), m_closeWait);
    stop->setObjectName(QStringLiteral("cmdCloseWaitCancel"));
    stop->setGeometry(twipsRect(4320, 150, 1095, 375));
    stop->setCursor(Qt::ArrowCursor);
    connect(stop, &QPushButton::clicked, m_session.get(), &ServerSession::cancelWork);
    connect(m_session.get(), &ServerSession::progressChanged, this,
            [this] { m_closeWaitText->setText(QStringLiteral("終了を待っています：") + m_session->progress().text); });
    m_closeWait->hide();

    m_logo->raise();
    new FocusRing(area);
    // On a screen too small for the window, the control that takes the focus
    // is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_content->isAncestorOf(now)) {
            m_scroll->ensureWidgetVisible(now, 8, 8);
        }
    });
}

MainWindow::~MainWindow()
{
    // The session's worker stops before the pages it reports to go.
    m_session.reset();
}

void MainWindow::startUp()
{
    const bool firstStart = !QFileInfo::exists(m_paths.iniPath);
    CounterSettings loaded = m_document->settings();
    SettingsStore::loadSettings(m_paths.iniPath, loaded);
    m_document->apply(loaded);
    m_session->startUp(firstStart);
    m_serverPage->installButton()->setText(QStringLiteral("Veltarunoカウンタの\r\nサーバー用データを作成する"));
    m_layoutPage->refreshButton()->setText(QStringLiteral("プレビュー\r\n更新"));
    showPage(Page::About);
    // The first preview is built now, up to the message about a refused
    // address, if any, so that it is told before the window appears. Writing
    // the preview files waits for the first turn of the event loop, after the
    // window has been shown; loading them waits for the browser engine, which
    // starts once the window has been painted.
    m_startPreview = buildPreview();
    m_preview->awaitPreview();
    QTimer::singleShot(0, this, [this] {
        if (m_startPreview) {
            const BuiltPreview built = *std::exchange(m_startPreview, std::nullopt);
            showBuiltPreview(built);
        }
    });
}

void MainWindow::showPage(Page page)
{
    const size_t shown = static_cast<size_t>(page);
    // Only the shown page's labels are measured, the others' when they are
    // first shown: less work before the window first appears.
    if (!m_pageFitted.at(shown)) {
        Widgets::fitLabelsToPlaces(m_pages.at(shown));
        m_pageFitted.at(shown) = true;
    }
    m_pageButtons.at(shown)->setEnabled(false);
    m_pages.at(shown)->setVisible(true);
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (i != shown) {
            m_pageButtons.at(i)->setEnabled(true);
        }
    }
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (i != shown) {
            m_pages.at(i)->setVisible(false);
        }
    }
}

void MainWindow::focusFirstControl(Page page)
{
    // The pressed button is disabled now; the keyboard goes on in the page
    // it opened, not at the next button of the row.
    QWidget *pageWidget = m_pages.at(static_cast<size_t>(page));
    for (QWidget *widget = pageWidget->nextInFocusChain(); widget != pageWidget && pageWidget->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The browser engine keeps this thread waiting while it starts: not until
    // the window is on the screen, right after its first painting.
    if (watched == m_content && event->type() == QEvent::Paint && !m_browserStarting) {
        m_browserStarting = true;
        QTimer::singleShot(0, m_preview, &PreviewView::startBrowser);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWindow *handle = windowHandle(); handle && !m_watchingScreen) {
        m_watchingScreen = true;
        connect(handle, &QWindow::screenChanged, this, &MainWindow::fitToScreen);
    }
    fitToScreen();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The window manager's frame is known once it has placed the window.
    fitToScreen();
}

void MainWindow::fitToScreen()
{
    const QSize designed = m_content->size();
    const QScreen *screen = this->screen();
    if (!screen) {
        return;
    }
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = screen->availableGeometry().size() - frame;
    QSize size = designed;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    if (size.height() > room.height()) {
        size.setWidth(size.width() + bar);
    }
    if (size.width() > room.width()) {
        size.setHeight(size.height() + bar);
    }
    size = size.boundedTo(room).expandedTo(QSize(200, 150));
    if (size != this->size()) {
        setFixedSize(size);
        m_scroll->setGeometry(rect());
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A second close while the keyring is written changes nothing: the wait
    // and its 中止 go on.
    if (m_session->isWaitingToClose()) {
        event->ignore();
        return;
    }
    // FTP work under way is stopped first; it says nothing more. Saved while
    // the FTP session still stands, so that a user who keeps the window after
    // a failed save keeps the connection too.
    m_session->stopWorkForClose();
    // Refused: the user kept the window; WaitForKeyring: it closes once the
    // keyring has answered.
    if (m_session->close(m_closingQuietly ? ServerSession::CloseMode::Quietly : ServerSession::CloseMode::Asking)
        != ServerSession::Closing::Now) {
        event->ignore();
        return;
    }
    m_session->closeConnection();
    event->accept();
    if (m_closingQuietly) {
        Q_EMIT closedQuietly();
    }
}

void MainWindow::closeQuietly()
{
    m_closingQuietly = true;
    close();
}

void MainWindow::showCloseWait(bool waiting)
{
    if (waiting) {
        m_closeWaitText->setText(QStringLiteral("終了を待っています：") + m_session->progress().text);
        m_closeWait->raise();
        m_closeWait->show();
        m_closeWait->findChild<QPushButton *>()->setFocus(Qt::OtherFocusReason);
    } else {
        m_closeWait->hide();
    }
}

void MainWindow::openHomePage()
{
    // The desktop's browser; when none can be started the program goes on.
    QDesktopServices::openUrl(QUrl(PageTexts::homePageUrl()));
}

void MainWindow::prepareBrowser()
{
    PreviewView::prepareEngine();
}

void MainWindow::refreshPreview()
{
    // A refresh before start-up's preview was shown takes its place.
    m_startPreview.reset();
    showBuiltPreview(buildPreview());
}

MainWindow::BuiltPreview MainWindow::buildPreview()
{
    const CounterSettings &record = m_document->settings();
    const std::optional<QString> address = MailAddress::validateMailAddress(record.mailAddress);
    const PreviewFiles::Preview preview
        = PreviewFiles::preparePreview(m_paths.workDir, record.colorCodes, record.counterType,
                                       address.value_or(QString()), m_logo->pixmap().toImage());
    m_layoutPage->showSwatches(preview.colors);
    QPalette palette = m_pic1x1->palette();
    palette.setColor(QPalette::Window,
                     QColor(ColorCode::red(preview.barColor), ColorCode::green(preview.barColor),
                            ColorCode::blue(preview.barColor)));
    m_pic1x1->setPalette(palette);
    if (!address) {
        m_dialogs.message(MailAddress::refusalText(), MailAddress::refusalTitle());
    }
    for (const ColorSlot slot : kType1OnlySlots) {
        m_layoutPage->setColorSlotEnabled(slot, preview.type == CounterType::Type1);
    }
    m_layoutPage->tagField()->setPlainText(preview.tag);
    m_previewPicture->setAccessibleDescription(PreviewDescription::describe(preview.type, record.colorCodes));
    return { preview.type, preview.page };
}

void MainWindow::showBuiltPreview(const BuiltPreview &built)
{
    PreviewFiles::writePreviewPages(m_paths.workDir, built.type, built.page);
    m_preview->showPreview();
    Q_EMIT previewRefreshed();
}
