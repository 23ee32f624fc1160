#include "MainWindow.h"

#include "AboutPage.h"
#include "ColorCode.h"
#include "CountPage.h"
#include "CounterPages.h"
#include "CounterTag.h"
#include "Dialogs.h"
#include "FtpSession.h"
#include "LayoutPage.h"
#include "MailAddress.h"
#include "PageWriter.h"
#include "PreviewFiles.h"
#include "PreviewView.h"
#include "ServerPage.h"
#include "SettingsStore.h"
#include "Trim.h"
#include "Twips.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <utility>
#include <variant>

static void initResources()
{
    // The pictures live in this static library; its resources need a nudge.
    Q_INIT_RESOURCE(velcounter);
}

MainWindow::MainWindow(const AppPaths &paths, Dialogs &dialogs, FtpConnector &ftp, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_paths(paths)
    , m_dialogs(dialogs)
{
    initResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Veltarunoカウンター"));
    setWindowIcon(QIcon(QStringLiteral(":/velcounter/icon.png")));
    setFixedSize(twips(10110), twips(7485));

    // Left to right, which is also the keyboard order.
    struct TopButton
    {
        const char *name;
        const char16_t *caption;
        QRect place;
        std::variant<Page, SettingsFile> action;
    };
    const TopButton buttons[] = {
        { "cmdCommand3", u"確認してください", twipsRect(240, 120, 1935, 495), Page::About },
        { "cmdCommand0", u"１．レイアウトの作成", twipsRect(2280, 120, 1935, 495), Page::Layout },
        { "cmdCommand1", u"２．カウンタの初期値", twipsRect(4320, 120, 1935, 495), Page::Count },
        { "cmdCommand2", u"３．サーバに設置", twipsRect(6360, 120, 1935, 495), Page::Server },
        { "cmdSaveLoad0", u"保存", twipsRect(8520, 120, 735, 495), SettingsFile::Save },
        { "cmdSaveLoad1", u"読込", twipsRect(9240, 120, 735, 495), SettingsFile::Load },
    };
    QWidget *previous = nullptr;
    for (const TopButton &top : buttons) {
        auto *button = new QPushButton(QString::fromUtf16(top.caption), this);
        button->setObjectName(QString::fromLatin1(top.name));
        button->setGeometry(top.place);
        if (const Page *page = std::get_if<Page>(&top.action)) {
            m_pageButtons.at(static_cast<size_t>(*page)) = button;
            connect(button, &QPushButton::clicked, this, [this, page = *page] {
                showPage(page);
                focusFirstControl(page);
            });
        } else {
            const SettingsFile action = std::get<SettingsFile>(top.action);
            m_saveLoadButtons.at(static_cast<size_t>(action)) = button;
            connect(button, &QPushButton::clicked, this, [this, action] { saveOrLoad(action); });
        }
        if (previous) {
            setTabOrder(previous, button);
        }
        previous = button;
    }

    m_logo = new ClickableLabel(this);
    m_logo->setObjectName(QStringLiteral("picLogo"));
    m_logo->setPixmap(QPixmap(QStringLiteral(":/velcounter/logo.png")));
    m_logo->setGeometry(twipsRect(8880, 660, 1050, 225));
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setAccessibleName(QStringLiteral("Veltarunoのホームページを開く"));
    connect(m_logo, &ClickableLabel::clicked, this, &MainWindow::openHomePage);

    m_layoutPage = new LayoutPage(m_dialogs, this);
    m_countPage = new CountPage(m_dialogs, this);
    m_serverPage = new ServerPage(m_dialogs, ftp, *this, m_paths, this);
    // Saving or loading reads and resets the fields FTP work runs with.
    connect(m_serverPage, &ServerPage::busyChanged, this, [this](bool busy) {
        for (QPushButton *button : m_saveLoadButtons) {
            button->setEnabled(!busy);
        }
    });
    m_aboutPage = new AboutPage(this);
    m_pages = { m_layoutPage, m_countPage, m_serverPage, m_aboutPage };
    for (QGroupBox *page : m_pages) {
        page->setGeometry(twipsRect(120, 840, 9855, 6495));
    }
    connect(m_layoutPage, &LayoutPage::refreshRequested, this, &MainWindow::refreshPreview);
    m_preview = new PreviewView(m_paths.workDir, m_layoutPage->previewFrame());
    m_preview->setGeometry(twipsRect(120, 240, 4935, 1695));
    m_preview->setFocusTarget(m_layoutPage->refreshButton());

    m_pic1x1 = new QLabel(this);
    m_pic1x1->setObjectName(QStringLiteral("pic1x1"));
    m_pic1x1->setGeometry(twips(9960), twips(7320), 9, 9);
    m_pic1x1->setAutoFillBackground(true);

    m_logo->raise();
    new FocusRing(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::startUp()
{
    SettingsStore::loadSettings(m_paths.iniPath, *this);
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

bool MainWindow::isConnected() const
{
    return m_serverPage->isConnected();
}

InstallRequest MainWindow::installRequest() const
{
    InstallRequest request;
    request.colors = trimmedColors();
    request.mailAddress = mailAddress();
    request.type = counterType();
    for (const CountField field : kCountFields) {
        request.counts.at(fieldIndex(field)) = count(field);
    }
    request.overwriteCounter = m_countPage->overwriteBox()->isChecked();
    request.logo = m_logo->pixmap().toImage();
    return request;
}

void MainWindow::colorsUsed(const ColorSet &colors)
{
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        m_layoutPage->setSwatchColor(slot, ColorCode::parseColorCode(colors.at(slot)));
    }
}

void MainWindow::mailAddressRefused()
{
    m_dialogs.message(MailAddress::refusalText(), MailAddress::refusalTitle());
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The browser engine keeps this thread waiting while it starts: not until
    // the window is on the screen, right after this first painting.
    if (!m_browserStarting) {
        m_browserStarting = true;
        QTimer::singleShot(0, m_preview, &PreviewView::startBrowser);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // FTP work under way is stopped first; it says nothing more.
    m_serverPage->stopWorkForClose();
    // Saved while the FTP session still stands, so that a user who keeps the
    // window after a failed save keeps the connection too.
    const IniFile::IniResult saved = SettingsStore::saveSettings(m_paths.iniPath, *this);
    if (!saved.ok
        && m_dialogs.message(saved.message + QStringLiteral("\r\n\r\n設定を保存せずに終了しますか？"), {},
                             Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel)
            == Dialogs::Answer::Cancel) {
        event->ignore();
        return;
    }
    m_serverPage->closeHandles();
    event->accept();
}

void MainWindow::saveOrLoad(SettingsFile action)
{
    const QString filter = QStringLiteral("Veltaruno設定 ファイル (*.inia)|*.inia");
    const std::optional<QString> file
        = action == SettingsFile::Load ? m_dialogs.openFile(filter) : m_dialogs.saveFile(filter);
    if (!file) {
        return;
    }
    if (action == SettingsFile::Load) {
        SettingsStore::loadSettings(*file, *this);
        m_serverPage->closeHandles();
        m_serverPage->showDisconnected();
    } else {
        const IniFile::IniResult saved = SettingsStore::saveSettings(*file, *this);
        if (!saved.ok) {
            m_dialogs.message(saved.message, {}, Dialogs::Icon::Exclamation);
            return;
        }
    }
    m_dialogs.beep();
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

ColorSet MainWindow::trimmedColors() const
{
    ColorSet colors;
    for (ColorSlot slot = 0; slot < kColorSlotCount; ++slot) {
        colors.at(slot) = trimSpaces(colorCode(slot));
    }
    return colors;
}

ColorSet MainWindow::rereadColors()
{
    const ColorSet colors = trimmedColors();
    colorsUsed(colors);
    return colors;
}

QString MainWindow::validateMailAddress()
{
    const std::optional<QString> address = MailAddress::validateMailAddress(mailAddress());
    if (!address) {
        mailAddressRefused();
        return {};
    }
    return *address;
}

void MainWindow::renderImages(const ColorSet &colors)
{
    const quint32 barColor = ColorCode::parseColorCode(colors.at(kBarColorSlot));
    QPalette palette = m_pic1x1->palette();
    palette.setColor(QPalette::Window,
                     QColor(ColorCode::red(barColor), ColorCode::green(barColor), ColorCode::blue(barColor)));
    m_pic1x1->setPalette(palette);
    PreviewFiles::writeBarImage(m_paths.workDir, barColor);
    const QPixmap logo = m_logo->pixmap();
    PreviewFiles::writeLogoImage(m_paths.workDir, logo.toImage(), logo.width(), logo.height());
}

void MainWindow::refreshPreview()
{
    // A refresh before start-up's preview was shown takes its place.
    m_startPreview.reset();
    showBuiltPreview(buildPreview());
}

MainWindow::BuiltPreview MainWindow::buildPreview()
{
    QDir().mkpath(m_paths.workDir);
    const ColorSet colors = rereadColors();
    renderImages(colors);
    const QString address = validateMailAddress();
    BuiltPreview built;
    built.type = counterType();
    built.page = buildCounterPage(built.type, PageMode::Preview, colors, address);
    for (const ColorSlot slot : kType1OnlySlots) {
        m_layoutPage->setColorSlotEnabled(slot, built.type == CounterType::Type1);
    }
    m_layoutPage->tagField()->setPlainText(CounterTag::buildCounterTag(CounterTag::frameSize(built.type)));
    return built;
}

void MainWindow::showBuiltPreview(const BuiltPreview &built)
{
    PreviewFiles::writePreviewPages(m_paths.workDir, built.type, built.page);
    m_preview->showPreview();
    Q_EMIT previewRefreshed();
}

QString MainWindow::connectInfo(ConnectField field) const
{
    return m_serverPage->connectField(field)->text();
}

void MainWindow::setConnectInfo(ConnectField field, const QString &text)
{
    m_serverPage->connectField(field)->setText(text);
}

QString MainWindow::colorCode(ColorSlot slot) const
{
    return m_layoutPage->colorField(slot)->text();
}

void MainWindow::setColorCode(ColorSlot slot, const QString &text)
{
    m_layoutPage->colorField(slot)->setText(text);
}

CounterType MainWindow::counterType() const
{
    return m_layoutPage->counterType();
}

void MainWindow::selectCounterType(CounterType type)
{
    m_layoutPage->selectCounterType(type);
}

QString MainWindow::mailAddress() const
{
    return m_layoutPage->mailField()->text();
}

void MainWindow::setMailAddress(const QString &text)
{
    m_layoutPage->mailField()->setText(text);
}

QString MainWindow::count(CountField field) const
{
    return m_countPage->countField(field)->text();
}

void MainWindow::setCount(CountField field, const QString &text)
{
    m_countPage->countField(field)->setText(text);
}

template<typename T> void MainWindow::setServerOption(T ServerOptions::*option, T value)
{
    ServerOptions options = m_serverPage->serverOptions();
    options.*option = std::move(value);
    m_serverPage->setServerOptions(options);
}

ServerPhp MainWindow::serverPhp() const
{
    return m_serverPage->serverOptions().php;
}

void MainWindow::setServerPhp(ServerPhp php)
{
    setServerOption(&ServerOptions::php, php);
}

QString MainWindow::siteAddress() const
{
    return m_serverPage->serverOptions().siteAddress;
}

void MainWindow::setSiteAddress(const QString &text)
{
    setServerOption(&ServerOptions::siteAddress, text);
}

FtpSecurity MainWindow::security() const
{
    return m_serverPage->serverOptions().security;
}

void MainWindow::setSecurity(FtpSecurity security)
{
    setServerOption(&ServerOptions::security, security);
}

QString MainWindow::keyFile() const
{
    return m_serverPage->serverOptions().keyFile;
}

void MainWindow::setKeyFile(const QString &path)
{
    setServerOption(&ServerOptions::keyFile, path);
}
