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
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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
    connect(m_serverPage, &ServerPage::passwordStoreChanged, this, &MainWindow::passwordStoreChanged);
    connect(m_countPage, &CountPage::readClicked, this, &MainWindow::readServerCounts);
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
    const bool firstStart = !QFileInfo::exists(m_paths.iniPath);
    CounterSettings loaded = settings();
    SettingsStore::loadSettings(m_paths.iniPath, loaded);
    applySettings(loaded);
    if (firstStart) {
        choosePasswordStoreAtFirstStart();
    } else if (loaded.passwordStore == PasswordStore::Keyring) {
        readKeyringAtStart();
    }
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
    const CounterSettings current = settings();
    InstallRequest request;
    request.colors = trimmedColors();
    request.mailAddress = current.mailAddress;
    request.type = current.counterType;
    request.counts = current.counts;
    request.overwriteCounter = current.overwriteCounter;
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
    if (!keyringReadyForClose()) {
        event->ignore();
        return;
    }
    // Saved while the FTP session still stands, so that a user who keeps the
    // window after a failed save keeps the connection too. Only the settings
    // file choice writes the password into the file.
    const CounterSettings current = settings();
    const IniFile::IniResult saved = SettingsStore::saveSettings(
        m_paths.iniPath, current, SettingsStore::FileKind::DataIni,
        current.passwordStore == PasswordStore::SettingsFile ? SettingsStore::PasswordInFile::Written
                                                             : SettingsStore::PasswordInFile::Empty);
    if (!saved.ok
        && m_dialogs.message(saved.message + QStringLiteral("\r\n\r\n設定を保存せずに終了しますか？"), {},
                             Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel)
            == Dialogs::Answer::Cancel) {
        event->ignore();
        return;
    }
    m_serverPage->closeConnection();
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
        // The file does not say where the password is kept: that stays as it is.
        CounterSettings loaded = settings();
        SettingsStore::loadSettings(*file, loaded, SettingsStore::FileKind::UserFile);
        showSettings(loaded);
        m_serverPage->closeConnection();
        m_serverPage->showDisconnected();
    } else {
        // A file the user saves goes to backups and to other people: the
        // password goes in only when asked for, and never when the user keeps
        // it in the keyring or nowhere.
        const CounterSettings current = settings();
        SettingsStore::PasswordInFile password = SettingsStore::PasswordInFile::Empty;
        if (current.passwordStore == PasswordStore::SettingsFile
            && !current.connectInfo.at(fieldIndex(ConnectField::Password)).isEmpty()
            && m_dialogs.message(QStringLiteral("パスワードもこのファイルに保存しますか？\r\n"
                                                "ファイルを渡したりバックアップしたりすると、"
                                                "パスワードも一緒に渡ります（暗号化されません）。"),
                                 QStringLiteral("パスワードの保存"), Dialogs::Icon::Exclamation,
                                 Dialogs::Buttons::OkCancel, Dialogs::Answer::Cancel)
                == Dialogs::Answer::Ok) {
            password = SettingsStore::PasswordInFile::Written;
        }
        const IniFile::IniResult saved
            = SettingsStore::saveSettings(*file, current, SettingsStore::FileKind::UserFile, password);
        if (!saved.ok) {
            m_dialogs.message(saved.message, {}, Dialogs::Icon::Exclamation);
            return;
        }
    }
    m_dialogs.beep();
}

void MainWindow::choosePasswordStoreAtFirstStart()
{
    // Until the keyring answers (at most a few seconds), the settings file.
    m_storeUndecided = true;
    m_storeProbe = m_serverPage->keyring().read(PasswordKeyring::keyFor({}, {}), 5000,
                                                [this](const PasswordKeyring::Result &result) {
                                                    m_storeProbe = 0;
                                                    if (m_storeUndecided && result.answered()) {
                                                        choosePasswordStore(PasswordStore::Keyring);
                                                    }
                                                    m_storeUndecided = false;
                                                });
}

void MainWindow::readKeyringAtStart()
{
    const QString key = m_serverPage->keyringKey();
    if (!m_serverPage->connectField(ConnectField::Password)->text().isEmpty()
        || m_serverPage->connectField(ConnectField::Host)->text().trimmed().isEmpty()) {
        return;
    }
    // The keyring may ask the user to unlock it; the window goes on meanwhile.
    m_serverPage->keyring().read(key, ServerPage::kKeyringWaitMs, [this, key](const PasswordKeyring::Result &result) {
        if (result.ok()) {
            // Unless the user has typed another login or password meanwhile.
            if (m_serverPage->connectField(ConnectField::Password)->text().isEmpty()
                && m_serverPage->keyringKey() == key) {
                m_serverPage->connectField(ConnectField::Password)->setText(result.password);
                m_inKeyring = KeptPassword { key, result.password };
            }
        } else if (result.status != PasswordKeyring::Status::NotFound) {
            m_dialogs.message(PasswordKeyring::reportFor(result)
                                  + QStringLiteral("\r\n\r\n接続するときにパスワードを入力してください。"),
                              QStringLiteral("パスワードを読めません"), Dialogs::Icon::Exclamation);
        }
    });
}

QString MainWindow::passwordStoreName(PasswordStore store)
{
    switch (store) {
    case PasswordStore::Keyring:
        return QStringLiteral("システムのキーリング");
    case PasswordStore::SettingsFile:
        return QStringLiteral("設定ファイル（data.ini）");
    case PasswordStore::Ask:
        return QStringLiteral("保存しない（接続のたびに入力）");
    }
    return {};
}

void MainWindow::passwordStoreChanged(PasswordStore previous)
{
    m_storeUndecided = false;
    const QString password = m_serverPage->connectField(ConnectField::Password)->text();
    if (m_serverPage->serverOptions().passwordStore != PasswordStore::Keyring || password.isEmpty()) {
        return;
    }
    if (m_serverPage->isBusy()) {
        // The page shows one piece of work at a time: the move follows the FTP work under way.
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = connect(m_serverPage, &ServerPage::busyChanged, this, [this, previous, waiting](bool busy) {
            if (!busy) {
                disconnect(*waiting);
                // Once the work's result has been shown.
                QTimer::singleShot(0, this, [this, previous] { passwordStoreChanged(previous); });
            }
        });
        return;
    }
    // The password goes into the keyring first; only once it is there is the
    // file saved without it, so that it is never in neither.
    const QString key = m_serverPage->keyringKey();
    m_serverPage->keyringWork(
        QStringLiteral("キーリングにパスワードを保存しています…"),
        [this, key, password](const PasswordKeyring::Done &done) {
            return m_serverPage->keyring().write(key, password, ServerPage::kKeyringWaitMs, done);
        },
        [this, key, password, previous](const PasswordKeyring::Result &result) {
            if (!result.ok()) {
                // A data.ini that holds the password keeps it, and keeps
                // working as before; a password not yet saved anywhere is
                // not put into the file unasked.
                QString text = PasswordKeyring::reportFor(result) + QStringLiteral("\r\n\r\n");
                if (QFileInfo::exists(m_paths.iniPath)) {
                    choosePasswordStore(previous);
                    text += QStringLiteral("パスワードの保存先は「%1」のままです。").arg(passwordStoreName(previous));
                } else {
                    text += QStringLiteral("保存先は「システムのキーリング」のままです。終了するときにもう一度"
                                           "キーリングに保存し、できなければお知らせします。");
                }
                m_dialogs.message(text, QStringLiteral("キーリングに保存できません"), Dialogs::Icon::Exclamation);
                return;
            }
            m_inKeyring = KeptPassword { key, password };
            const IniFile::IniResult saved = SettingsStore::saveSettings(
                m_paths.iniPath, settings(), SettingsStore::FileKind::DataIni, SettingsStore::PasswordInFile::Empty);
            if (!saved.ok) {
                m_dialogs.message(saved.message, {}, Dialogs::Icon::Exclamation);
                return;
            }
            m_dialogs.message(QStringLiteral("パスワードをシステムのキーリングに保存しました。\r\n"
                                             "設定ファイル（data.ini）にはもう書かれていません。"),
                              QStringLiteral("パスワードの保存先"), Dialogs::Icon::Information);
        });
}

bool MainWindow::keyringReadyForClose()
{
    // A close right after a first start waits for the keyring's answer, which
    // has a limit of a few seconds of its own.
    QElapsedTimer probing;
    probing.start();
    while (m_storeUndecided && m_serverPage->keyring().isPending(m_storeProbe) && probing.elapsed() < 6000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (std::exchange(m_keyringSettled, false)) {
        return true;
    }
    const QString password = m_serverPage->connectField(ConnectField::Password)->text();
    const KeptPassword kept { m_serverPage->keyringKey(), password };
    if (m_serverPage->serverOptions().passwordStore != PasswordStore::Keyring || password.isEmpty()
        || m_inKeyring == kept) {
        return true;
    }
    m_serverPage->keyringWork(
        QStringLiteral("キーリングにパスワードを保存しています…"),
        [this, kept](const PasswordKeyring::Done &done) {
            return m_serverPage->keyring().write(kept.key, kept.password, ServerPage::kKeyringWaitMs, done);
        },
        [this, kept](const PasswordKeyring::Result &result) {
            if (result.ok()) {
                m_inKeyring = kept;
            } else if (m_dialogs.message(
                           PasswordKeyring::reportFor(result)
                               + QStringLiteral(
                                   "\r\n\r\nパスワードは保存されていません。このまま終了すると、"
                                   "次に接続するときにパスワードの入力が必要です"
                                   "（「詳細設定」で「設定ファイル（data.ini）」を選ぶと、"
                                   "ファイルに保存できます）。\r\n\r\nパスワードを保存せずに終了しますか？"),
                           QStringLiteral("パスワードを保存できません"), Dialogs::Icon::Exclamation,
                           Dialogs::Buttons::OkCancel, Dialogs::Answer::Cancel)
                       != Dialogs::Answer::Ok) {
                return;
            }
            m_keyringSettled = true;
            close();
        });
    return false;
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
        colors.at(slot) = trimSpaces(m_layoutPage->colorField(slot)->text());
    }
    return colors;
}

ColorSet MainWindow::rereadColors()
{
    ColorSet colors = trimmedColors();
    colorsUsed(colors);
    return colors;
}

QString MainWindow::validateMailAddress()
{
    const std::optional<QString> address = MailAddress::validateMailAddress(m_layoutPage->mailField()->text());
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
    built.type = m_layoutPage->counterType();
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

void MainWindow::readServerCounts()
{
    if (m_readingCounts) {
        m_serverPage->cancelWork();
        return;
    }
    if (m_serverPage->isBusy()) {
        // Other FTP work goes on (page ３): it is not stopped from here.
        m_dialogs.message(QStringLiteral("サーバーとの処理が終わってから、もう一度押してください。"),
                          QStringLiteral("サーバーから読み込む"), Dialogs::Icon::Exclamation);
        return;
    }
    m_readingCounts = true;
    m_countPage->showReading(true);
    m_serverPage->readServerCounts([this](const CounterReadback::Result &result) {
        m_readingCounts = false;
        m_countPage->showReading(false);
        showServerCounts(result);
    });
}

void MainWindow::showServerCounts(const CounterReadback::Result &result)
{
    using Outcome = CounterReadback::Result::Outcome;
    const QString title = QStringLiteral("サーバーから読み込む");
    if (result.outcome != Outcome::Read) {
        // A connection that was not made has said why already.
        if (result.outcome != Outcome::Failed || !result.ftp.message.isEmpty()) {
            m_dialogs.message(CounterReadback::failureText(result), title, Dialogs::Icon::Exclamation);
        }
        return;
    }
    const std::optional<CounterReadback::Counts> counts = CounterReadback::parse(result.bytes);
    if (!counts) {
        m_dialogs.message(QStringLiteral("サーバーの cnt.txt には、まだ数値がありません。\r\n"
                                         "最初のアクセスで 0 から数え始めます。"),
                          title, Dialogs::Icon::Information);
        return;
    }
    const int today = QDate::currentDate().day();
    ServerCountsView view;
    view.folder = result.folder;
    view.total = counts->total;
    view.days = counts->days;
    view.dayNames = CounterReadback::dayNames(*counts, today);
    view.note = counts->day == today
        ? QStringLiteral("ファイルの日付は今日（%1日）です。").arg(today)
        : QStringLiteral("ファイルで最後に数えた日は %1日 です（今日は %2日）。初期値にすると、"
                         "カウンタが次に数えるときと同じく、どの日の数値も1日古い側へずれ、今日は 0 になります。")
              .arg(counts->day)
              .arg(today);
    if (!m_dialogs.showServerCounts(view)) {
        return;
    }
    const std::array<QString, kCountFieldCount> values = CounterReadback::startingValues(*counts, today);
    for (const CountField field : kCountFields) {
        m_countPage->countField(field)->setText(values.at(fieldIndex(field)));
    }
}

void MainWindow::choosePasswordStore(PasswordStore store)
{
    m_storeUndecided = false;
    ServerOptions options = m_serverPage->serverOptions();
    options.passwordStore = store;
    m_serverPage->setServerOptions(options);
}

CounterSettings MainWindow::settings() const
{
    CounterSettings settings;
    m_serverPage->fillSettings(settings);
    m_layoutPage->fillSettings(settings);
    m_countPage->fillSettings(settings);
    return settings;
}

void MainWindow::applySettings(const CounterSettings &settings)
{
    m_storeUndecided = false;
    showSettings(settings);
}

void MainWindow::showSettings(const CounterSettings &settings)
{
    m_serverPage->applySettings(settings);
    m_layoutPage->applySettings(settings);
    m_countPage->applySettings(settings);
}
