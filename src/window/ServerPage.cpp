#include "ServerPage.h"

#include "CounterSettings.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "FtpSession.h"
#include "FtpWorker.h"
#include "PageCheck.h"
#include "PeerTrust.h"
#include "RemoteListModel.h"
#include "SettingsStore.h"
#include "Trim.h"
#include "TrustQuestion.h"
#include "Twips.h"
#include "Widgets.h"
#include "WorkerHost.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <utility>

// Hears the installer's events on the page's thread, where the page still
// is when they come (the host's reports die with the page): the address
// warning shows once cnt.txt is sent, while velcnt.php goes up.
class ServerPage::InstallListener final : public InstallObserver
{
public:
    explicit InstallListener(ServerPage *page)
        : m_page(page)
    {
    }
    void colorsUsed(const ColorSet &colors) override
    {
        if (!m_page->m_host->isClosing()) {
            m_page->m_source.colorsUsed(colors);
        }
    }
    void mailAddressRefused() override { m_page->tellAddressRefused(); }
    void stepStarted(InstallStep step, const QString &file) override
    {
        m_page->showProgress(Installer::progressText(step, file), int(step), Installer::kStepCount);
    }

private:
    ServerPage *m_page;
};

ServerPage::ServerPage(Dialogs &dialogs, FtpConnector &ftp, CounterSource &source, const AppPaths &paths,
                       QWidget *parent)
    : QGroupBox(QStringLiteral("３．サーバに設置"), parent)
    , m_dialogs(dialogs)
    , m_source(source)
    , m_paths(paths)
    , m_host(std::make_unique<WorkerHost>(ftp, trustFiles()))
    , m_keyring(std::make_unique<PasswordKeyring>())
{
    setObjectName(QStringLiteral("fraCommand2"));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    QLabel *captions[kConnectFieldCount] = {
        Widgets::label(this, QStringLiteral("lblFree0"), QStringLiteral("ホスト名（アドレス）"),
                       twipsRect(480, 360, 1575, 255), right),
        Widgets::label(this, QStringLiteral("lblFree1"), QStringLiteral("ユーザー名（アカウント）"),
                       twipsRect(120, 720, 1935, 255), right),
        Widgets::label(this, QStringLiteral("lblFree2"), QStringLiteral("パスワード"), twipsRect(480, 1080, 1575, 255),
                       right),
    };
    for (const ConnectField field : kConnectFields) {
        const int n = fieldIndex(field);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtConnectInfo%1").arg(n));
        edit->setGeometry(twipsRect(2160, 360 + 360 * n, 2415, 270));
        edit->setAccessibleName(captions[n]->text());
        captions[n]->setBuddy(edit);
        m_connect.at(n) = edit;
    }
    // Shown as dots: the password is not for the eyes of whoever stands behind.
    connectField(ConnectField::Password)->setEchoMode(QLineEdit::Password);

    m_connectButton = new QPushButton(QStringLiteral("接続"), this);
    m_connectButton->setObjectName(QStringLiteral("cmdConnect"));
    // A little higher than designed, for room around the security line below.
    m_connectButton->setGeometry(twipsRect(2160, 1410, 1215, 330));

    // Our own settings live behind one button, in the free space beside 接続.
    m_optionsButton = new QPushButton(QStringLiteral("詳細設定"), this);
    m_optionsButton->setObjectName(QStringLiteral("cmdServerOptions"));
    m_optionsButton->setGeometry(twipsRect(3480, 1410, 1095, 330));

    // Whether the connection is encrypted, in the gap under 接続.
    m_security = Widgets::label(this, QStringLiteral("lblSecurity"), {}, twipsRect(120, 1770, 4455, 255));
    m_security->setFont(Fonts::proportionalGothic(9));

    struct Guide
    {
        int index;
        QRect place;
        const char16_t *text;
    };
    const Guide guides[] = {
        { 1, twipsRect(120, 2040, 4455, 255), u"１．上記を入力し、サーバに接続してください。" },
        { 2, twipsRect(120, 2400, 4455, 495),
          u"２．TOPページ（index.htmlなど）があるディレクトリに移動してください。" },
        { 0, twipsRect(120, 3000, 4455, 495), u"３．↓のボタンを押すと、必要なファイルがアップロードされます。" },
        { 4, twipsRect(120, 4320, 4455, 495),
          u"【vel_cgi】フォルダを作成し【レイアウトの作成】で指定したカウンターが設置されます。" },
        { 3, twipsRect(120, 5160, 4455, 495),
          u"４．【レイアウトの作成】に表示されているカウンター表示用タグを設置し、確認してください。" },
    };
    for (const Guide &guide : guides) {
        QLabel *label = Widgets::label(this, QStringLiteral("Label1%1").arg(guide.index),
                                       QString::fromUtf16(guide.text), guide.place);
        label->setFont(Fonts::proportionalGothic(11.25));
        label->setWordWrap(true);
        if (guide.index == 4) {
            Widgets::setTextColor(label, QColor(0, 0, 192));
        }
    }
    // While FTP work runs, its progress and 中止 take the place of the check
    // row at the foot of the page, which cannot be used meanwhile; the
    // numbered steps stay in view.
    m_progressText = Widgets::label(this, QStringLiteral("lblProgress"), {}, twipsRect(120, 5700, 3255, 255));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("prgProgress"));
    m_progressBar->setGeometry(twipsRect(120, 6000, 3255, 255));
    m_progressBar->setTextVisible(false);
    m_progressBar->setAccessibleName(QStringLiteral("進み具合"));
    m_cancel = new QPushButton(QStringLiteral("中止"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cancel->setGeometry(twipsRect(3480, 5760, 1095, 375));
    // The pages show the wait cursor while work runs; this one stays a pointer.
    m_cancel->setCursor(Qt::ArrowCursor);
    for (QWidget *widget : std::initializer_list<QWidget *> { m_progressText, m_progressBar, m_cancel }) {
        widget->hide();
    }

    m_install = new QPushButton(QStringLiteral("Veltarunoカウンタのサーバー用データを作成する"), this);
    m_install->setObjectName(QStringLiteral("cmdMakeServerData"));
    // Taller than designed, into the gaps above and below: two lines at 12
    // points need the room.
    m_install->setGeometry(twipsRect(120, 3540, 3735, 735));
    m_install->setFont(Fonts::proportionalGothic(12));
    // Read as one line, whichever way the caption is broken.
    m_install->setAccessibleName(QStringLiteral("Veltarunoカウンタのサーバー用データを作成する"));

    // The check of the installed page, below the last guide line.
    m_checkButton = new QPushButton(QStringLiteral("動作確認"), this);
    m_checkButton->setObjectName(QStringLiteral("cmdCheckPage"));
    m_checkButton->setGeometry(twipsRect(120, 5760, 1215, 375));
    m_checkResult = Widgets::label(this, QStringLiteral("lblCheckResult"), {}, twipsRect(1440, 5700, 3135, 675));
    m_checkResult->setWordWrap(true);
    m_guidesUnderProgress << m_checkButton << m_checkResult;

    m_up = new QPushButton(QStringLiteral("1つ上の階層へ"), this);
    m_up->setObjectName(QStringLiteral("cmdUpDir"));
    m_up->setGeometry(twipsRect(4680, 270, 1575, 330));

    m_currentDir = new QLineEdit(notConnectedText(), this);
    m_currentDir->setObjectName(QStringLiteral("txtCurrentDir"));
    m_currentDir->setGeometry(twipsRect(6360, 360, 3375, 270));
    m_currentDir->setReadOnly(true);
    m_currentDir->setAccessibleName(QStringLiteral("サーバーの現在のフォルダ"));

    m_model = new RemoteListModel(this);
    m_dirList = new QTableView(this);
    m_dirList->setObjectName(QStringLiteral("msgDirList"));
    m_dirList->setModel(m_model);
    m_dirList->setGeometry(twipsRect(4680, 600, 5055, 5775));
    m_dirList->verticalHeader()->hide();
    m_dirList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dirList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dirList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dirList->setShowGrid(false);
    m_dirList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_dirList->verticalHeader()->setDefaultSectionSize(18);
    m_dirList->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_dirList->setIconSize(QSize(16, 16));
    m_dirList->setAccessibleName(QStringLiteral("サーバーのフォルダとファイル"));
    // Tab leaves the grid; Enter, Backspace and Alt+Up walk (eventFilter).
    m_dirList->setTabKeyNavigation(false);
    m_dirList->installEventFilter(this);
    setGridColumns();
    // A reset of the model shows every column again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ServerPage::setGridColumns);

    // Escape stops the FTP work under way, wherever the focus is on the page.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &ServerPage::cancelWork,
                                 Qt::WidgetWithChildrenShortcut);
    escape->setObjectName(QStringLiteral("escCancel"));

    connect(m_connectButton, &QPushButton::clicked, this, &ServerPage::connectToServer);
    connect(m_up, &QPushButton::clicked, this, &ServerPage::goUp);
    connect(m_optionsButton, &QPushButton::clicked, this, &ServerPage::editServerOptions);
    connect(m_checkButton, &QPushButton::clicked, this, &ServerPage::checkInstalledPage);
    connect(m_install, &QPushButton::clicked, this, &ServerPage::install);
    connect(m_dirList, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { enterFolderAt(index.row()); });
    connect(m_cancel, &QPushButton::clicked, this, &ServerPage::cancelWork);
    connect(m_host.get(), &WorkerHost::busyChanged, this, &ServerPage::showBusy);
}

ServerPage::~ServerPage()
{
    // The window is going: nothing of it is shown any more.
    if (m_keyringTicket != 0) {
        m_keyring->forget(std::exchange(m_keyringTicket, 0));
    }
    // The worker is stopped and its thread joined (within bounds) before
    // anything its results would touch goes.
    m_host.reset();
}

template<typename Result>
void ServerPage::startWork(const QString &what, std::function<Result(FtpWorker &)> job,
                           std::function<void(Result)> done)
{
    m_host->start<Result>(std::move(job), [this, done = std::move(done)](Result result) {
        if (m_addressBoxOpen) {
            // The result comes after the warning the run gave.
            m_afterAddressBox = [result, done] { done(result); };
        } else {
            done(result);
        }
    });
    showProgress(what, 0, 0);
}

void ServerPage::tellAddressRefused()
{
    if (m_host->isClosing()) {
        return;
    }
    m_addressBoxOpen = true;
    m_source.mailAddressRefused();
    m_addressBoxOpen = false;
    if (m_afterAddressBox) {
        std::exchange(m_afterAddressBox, nullptr)();
    }
}

void ServerPage::setGridColumns()
{
    // The type letter is for the program; the icon says it to the eye and
    // the icon's text to a screen reader.
    m_dirList->setColumnHidden(0, true);
    m_dirList->setColumnWidth(0, twips(0));
    m_dirList->setColumnWidth(1, twips(250));
    m_dirList->setColumnWidth(2, twips(2000));
}

bool ServerPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dirList && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            if (m_dirList->currentIndex().isValid()) {
                enterFolderAt(m_dirList->currentIndex().row());
            }
            return true;
        }
        if ((key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier)
            || (key->key() == Qt::Key_Up && modifiers == Qt::AltModifier)) {
            if (m_connected) {
                goUp();
            }
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

bool ServerPage::isBusy() const
{
    return m_host->isBusy();
}

void ServerPage::showBusy(bool busy)
{
    // The keyboard user's focus goes to 中止 while the work runs, and back
    // where it was afterwards.
    QWidget *focus = QApplication::focusWidget();
    const bool focusHere = !focus || focus == this || isAncestorOf(focus);
    if (busy && focusHere) {
        m_focusBeforeWork = focus;
    }
    for (QPushButton *button : { m_connectButton, m_up, m_install, m_checkButton }) {
        button->setEnabled(!busy);
    }
    for (QWidget *guide : std::as_const(m_guidesUnderProgress)) {
        guide->setVisible(!busy);
    }
    for (QWidget *widget : std::initializer_list<QWidget *> { m_progressText, m_progressBar, m_cancel }) {
        widget->setVisible(busy);
    }
    m_cancel->setEnabled(busy);
    if (busy && focusHere && isVisible()) {
        m_cancel->setFocus(Qt::OtherFocusReason);
    } else if (!busy && m_focusBeforeWork) {
        if (focusHere) {
            m_focusBeforeWork->setFocus(Qt::OtherFocusReason);
        }
        m_focusBeforeWork = nullptr;
    }
    if (busy) {
        window()->setCursor(Qt::WaitCursor);
    } else {
        window()->unsetCursor();
    }
    Q_EMIT busyChanged(busy);
}

void ServerPage::showProgress(const QString &text, int value, int maximum)
{
    if (!isBusy()) {
        return;
    }
    m_progressText->setText(text);
    // A range of 0 to 0 shows a busy bar for work of unknown length.
    m_progressBar->setRange(0, maximum);
    m_progressBar->setValue(value);
}

void ServerPage::cancelWork()
{
    if (m_keyringTicket != 0) {
        m_keyring->cancel(m_keyringTicket);
        return;
    }
    if (isBusy()) {
        m_host->cancel();
        m_cancel->setEnabled(false);
        m_progressText->setText(QStringLiteral("中止しています…"));
    }
}

void ServerPage::stopWorkForClose()
{
    if (m_keyringTicket != 0) {
        m_keyring->forget(std::exchange(m_keyringTicket, 0));
        m_host->setBusy(false);
    }
    m_host->stopForClose();
}

void ServerPage::closeConnection()
{
    m_connected = false;
    m_host->closeSession();
}

void ServerPage::showCancelled(const QString &what)
{
    m_dialogs.message(what, QStringLiteral("中止しました"), Dialogs::Icon::Exclamation);
}

void ServerPage::fillSettings(CounterSettings &settings) const
{
    for (const ConnectField field : kConnectFields) {
        settings.connectInfo.at(fieldIndex(field)) = connectField(field)->text();
    }
    settings.serverPhp = m_options.php;
    settings.siteAddress = m_options.siteAddress;
    settings.security = m_options.security;
    settings.keyFile = m_options.keyFile;
    settings.passwordStore = m_options.passwordStore;
    settings.counting = m_options.counting;
}

void ServerPage::applySettings(const CounterSettings &settings)
{
    for (const ConnectField field : kConnectFields) {
        connectField(field)->setText(settings.connectInfo.at(fieldIndex(field)));
    }
    m_options.php = settings.serverPhp;
    m_options.siteAddress = settings.siteAddress;
    m_options.security = settings.security;
    m_options.keyFile = settings.keyFile;
    m_options.passwordStore = settings.passwordStore;
    m_options.counting = settings.counting;
}

FtpTrustFiles ServerPage::trustFiles() const
{
    return { m_paths.appDir + QStringLiteral("trusted_certificates"), m_paths.appDir + QStringLiteral("known_hosts"),
             m_paths.appDir + QStringLiteral("plain_ftp_hosts"), m_paths.appDir + QStringLiteral("tls_hosts") };
}

void ServerPage::connectToServer()
{
    if (isBusy()) {
        return;
    }
    const auto typed = [this](ConnectField field) { return trimSpaces(connectField(field)->text()); };
    const QString host = typed(ConnectField::Host);
    const QString user = typed(ConnectField::User);
    const QString password = typed(ConnectField::Password);
    // A key file may log in without a passphrase.
    if (!password.isEmpty() || !m_options.keyFile.isEmpty() || m_options.passwordStore == PasswordStore::SettingsFile) {
        connectWith(host, user, password, false);
    } else if (m_options.passwordStore == PasswordStore::Keyring) {
        connectWithKeyring(host, user);
    } else {
        askPasswordAndConnect(host, user, QStringLiteral("パスワードは保存しない設定です。"), false);
    }
}

QString ServerPage::keyringKey() const
{
    const QString host = trimSpaces(connectField(ConnectField::Host)->text());
    const std::optional<FtpEndpoint> endpoint = FtpEndpoint::parse(host, m_options.security);
    return PasswordKeyring::keyFor(trimSpaces(connectField(ConnectField::User)->text()),
                                   endpoint ? endpoint->key() : host);
}

void ServerPage::keyringWork(const QString &what, const KeyringCall &call, const PasswordKeyring::Done &done)
{
    m_host->setBusy(true);
    showProgress(what, 0, 0);
    m_keyringTicket = call([this, done](const PasswordKeyring::Result &result) {
        m_keyringTicket = 0;
        m_host->setBusy(false);
        if (!m_host->isClosing()) {
            done(result);
        }
    });
}

void ServerPage::connectWithKeyring(const QString &host, const QString &user)
{
    const QString key = keyringKey();
    keyringWork(
        QStringLiteral("キーリングからパスワードを読んでいます…"),
        [this, key](const PasswordKeyring::Done &done) { return m_keyring->read(key, kKeyringWaitMs, done); },
        [this, host, user](const PasswordKeyring::Result &result) {
            if (result.ok() && !result.password.isEmpty()) {
                connectField(ConnectField::Password)->setText(result.password);
                connectWith(host, user, result.password, false);
            } else if (result.status == PasswordKeyring::Status::NotFound || result.ok()) {
                askPasswordAndConnect(host, user, QStringLiteral("この接続のパスワードはキーリングにありません。"),
                                      true);
            } else {
                askPasswordAndConnect(host, user, PasswordKeyring::reportFor(result), true);
            }
        });
}

void ServerPage::askPasswordAndConnect(const QString &host, const QString &user, const QString &why, bool keepInField)
{
    const QString text = why + QStringLiteral("\r\n%1 の %2 のパスワードを入力してください。").arg(host, user);
    const std::optional<QString> password = m_dialogs.askPassword(text, QStringLiteral("パスワード"));
    if (!password) {
        return;
    }
    // Kept in the field only for the keyring, which it goes to when the
    // settings are saved; with 保存しない it serves this connection alone.
    if (keepInField) {
        connectField(ConnectField::Password)->setText(*password);
    }
    connectWith(host, user, trimSpaces(*password), false);
}

void ServerPage::connectWith(const QString &host, const QString &user, const QString &password, bool afterTrust,
                             bool clearTextAllowed)
{
    if (!FtpEndpoint::parse(host, m_options.security)) {
        // Said once, with what is wrong; nothing is connected or listed.
        closeConnection();
        showProtection(false, FtpProtection::None);
        m_model->setRows({});
        m_dialogs.message(FtpEndpoint::problem(host), QStringLiteral("接続できません"), Dialogs::Icon::Exclamation);
        return;
    }
    startWork<ConnectOutcome>(
        QStringLiteral("接続中…"),
        [host, security = m_options.security, keyFile = m_options.keyFile, user, password, clearTextAllowed](
            FtpWorker &worker) { return worker.connectTo(host, security, user, password, keyFile, clearTextAllowed); },
        [this, host, user, password, afterTrust, clearTextAllowed](const ConnectOutcome &outcome) {
            // Work that waited for this connection goes on once it is settled
            // (not when the connection is tried again after a question).
            struct Pending
            {
                ServerPage *page;
                std::function<void(bool)> next;
                ~Pending()
                {
                    if (next) {
                        next(page->m_connected);
                    }
                }
            } pending { this, std::exchange(m_afterConnect, {}) };
            m_connected = outcome.connected;
            if (outcome.connected) {
                m_connectedHost = host;
            }
            showProtection(outcome.connected, outcome.protection);
            if (outcome.login.cancelled) {
                showCancelled(QStringLiteral("接続を中止しました。サーバーには接続していません。"));
                return;
            }
            if (!outcome.connected && outcome.login.unverifiedPeer && !afterTrust) {
                const Trust trust = trustPeer(*outcome.login.unverifiedPeer);
                if (trust == Trust::Given) {
                    m_afterConnect = std::exchange(pending.next, {});
                    connectWith(host, user, password, true, clearTextAllowed);
                    return;
                }
                if (trust == Trust::Declined) {
                    showDeclined();
                    return;
                }
            }
            if (!outcome.connected && outcome.login.clearTextRisk && !clearTextAllowed) {
                if (allowClearText(*outcome.login.clearTextRisk)) {
                    m_afterConnect = std::exchange(pending.next, {});
                    connectWith(host, user, password, afterTrust, true);
                    return;
                }
                showDeclined();
                return;
            }
            if (!outcome.connected && !outcome.login.message.isEmpty()) {
                m_dialogs.message(outcome.login.message, QStringLiteral("接続できません"), Dialogs::Icon::Exclamation);
            }
            showListing(outcome.folder);
        });
}

ServerPage::Trust ServerPage::trustPeer(const PeerIdentity &peer)
{
    const TrustQuestion::Question question = TrustQuestion::forPeer(peer);
    const Dialogs::Answer answer = m_dialogs.message(
        question.text, question.title, question.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::None,
        Dialogs::Buttons::OkCancel, question.warning ? Dialogs::Answer::Cancel : Dialogs::Answer::Ok);
    if (answer != Dialogs::Answer::Ok) {
        return Trust::Declined;
    }
    QDir().mkpath(m_paths.appDir);
    const FtpResult remembered = PeerTrust::remember(trustFiles(), peer);
    if (!remembered.ok) {
        m_dialogs.message(remembered.message, QStringLiteral("記録できません"), Dialogs::Icon::Exclamation);
        return Trust::NotRecorded;
    }
    return Trust::Given;
}

bool ServerPage::allowClearText(const ClearTextRisk &risk)
{
    const TrustQuestion::Question question = TrustQuestion::forClearText(risk);
    if (question.keepBox.isEmpty()) {
        return m_dialogs.message(question.text, question.title, Dialogs::Icon::Exclamation, Dialogs::Buttons::OkCancel,
                                 Dialogs::Answer::Cancel)
            == Dialogs::Answer::Ok;
    }
    bool ticked = false;
    const Dialogs::Answer answer = m_dialogs.question(question.text, question.title, Dialogs::Icon::Exclamation,
                                                      Dialogs::Answer::Cancel, question.keepBox, ticked);
    if (answer != Dialogs::Answer::Ok) {
        return false;
    }
    if (ticked) {
        QDir().mkpath(m_paths.appDir);
        const FtpResult remembered = PeerTrust::addHost(trustFiles().plainFtpHosts, risk.hostKey);
        if (!remembered.ok) {
            m_dialogs.message(remembered.message, QStringLiteral("記録できません"), Dialogs::Icon::Exclamation);
        }
    }
    return true;
}

void ServerPage::showDeclined()
{
    m_connected = false;
    m_model->setRows({});
    m_dialogs.message(QStringLiteral("キャンセルを選んだため、サーバーには接続していません。"),
                      QStringLiteral("接続しませんでした"), Dialogs::Icon::Information);
}

void ServerPage::showProtection(bool connected, FtpProtection protection)
{
    if (!connected) {
        m_security->clear();
        return;
    }
    switch (protection) {
    case FtpProtection::Tls:
        m_security->setText(QStringLiteral("接続は暗号化されています（FTPS）"));
        break;
    case FtpProtection::Ssh:
        m_security->setText(QStringLiteral("接続は暗号化されています（SFTP）"));
        break;
    case FtpProtection::None:
        m_security->setText(QStringLiteral("注意：暗号化なし（パスワードが読まれるおそれ）"));
        break;
    }
    Widgets::setTextColor(m_security, protection == FtpProtection::None ? QColor(192, 0, 0) : QColor(0, 128, 0));
}

void ServerPage::listRemoteDirectory()
{
    if (isBusy()) {
        return;
    }
    startWork<FolderListing>(
        QStringLiteral("一覧を読み込み中…"), [](FtpWorker &worker) { return worker.list(); },
        [this](const FolderListing &folder) { showListing(folder); });
}

void ServerPage::showListing(const FolderListing &folder)
{
    if (folder.listing.cancelled) {
        m_listed = false;
        showCancelled(QStringLiteral("フォルダの一覧の読み込みを中止しました。表示は空です。"));
        m_model->setRows({});
        return;
    }
    m_listed = folder.listing.ok;
    if (m_connected) {
        // The security line follows what the session really used, also
        // when it connected anew on its own.
        showProtection(true, folder.protection);
    }
    m_model->setRows(folder.rows);
    if (!folder.rows.isEmpty()) {
        m_dirList->setCurrentIndex(m_model->index(0, kNameColumn));
    }
    if (folder.haveDirectory && m_connected) {
        m_currentDir->setText(folder.directory);
    } else {
        m_dialogs.message(QStringLiteral("ん？何か変？？"));
    }
    if (m_connected && !folder.listing.ok) {
        // An empty grid must not pass for an empty folder.
        QString text = QStringLiteral("フォルダの一覧を読めませんでした。表示は空ですが、フォルダが空とは限りません。");
        if (!folder.listing.message.isEmpty()) {
            text += QStringLiteral("\r\n") + folder.listing.message;
        }
        if (!folder.listing.reply.isEmpty()) {
            text += QStringLiteral("\r\nサーバーの応答：") + folder.listing.replyText();
        }
        m_dialogs.message(text, QStringLiteral("一覧を読めません"), Dialogs::Icon::Exclamation);
    }
    m_dirList->setFocus();
}

QList<RemoteRow> ServerPage::listedRows() const
{
    return m_model->rows();
}

namespace {

// A change of folder and, when it succeeded, the new folder's listing.
struct FolderChange
{
    FtpResult change;
    FolderListing folder;
};

FolderChange changeAndList(FtpWorker &worker, const QByteArray &name)
{
    FolderChange result { worker.changeDirectory(name), {} };
    if (result.change.ok) {
        result.folder = worker.list();
    }
    return result;
}

} // namespace

void ServerPage::changeFolder(const QByteArray &name, const QString &progress, const std::function<void()> &refused)
{
    if (!m_connected) {
        refused();
        return;
    }
    startWork<FolderChange>(
        progress, [name](FtpWorker &worker) { return changeAndList(worker, name); },
        [this, refused](const FolderChange &result) {
            if (result.change.cancelled) {
                showCancelled(QStringLiteral("フォルダの移動を中止しました。"));
            } else if (result.change.ok) {
                showListing(result.folder);
            } else {
                refused();
            }
        });
}

void ServerPage::enterFolderAt(int row)
{
    if (isBusy() || m_model->rowCount() == 0) {
        return;
    }
    const RemoteRow entry = m_model->rowAt(row);
    if (entry.kind == RowKind::Folder) {
        changeFolder(entry.rawName, QStringLiteral("%1 に移動中…").arg(entry.name),
                     [this] { m_dialogs.message(QStringLiteral("移動できませんでした。")); });
    }
}

void ServerPage::goUp()
{
    if (!isBusy()) {
        changeFolder("..", QStringLiteral("1つ上の階層へ移動中…"), [this] {
            m_dialogs.message(QStringLiteral("移動できません。"), QStringLiteral("移動不可"),
                              Dialogs::Icon::Exclamation);
        });
    }
}

void ServerPage::editServerOptions()
{
    if (const std::optional<ServerOptions> options = m_dialogs.editServerOptions(m_options)) {
        const PasswordStore previous = m_options.passwordStore;
        m_options = *options;
        if (m_options.passwordStore != previous) {
            Q_EMIT passwordStoreChanged(previous);
        }
    }
}

void ServerPage::checkInstalledPage()
{
    if (!isBusy()) {
        runPageCheck(std::nullopt);
    }
}

void ServerPage::runPageCheck(const std::optional<Installer::Report> &installReport)
{
    if (m_options.siteAddress.isEmpty()) {
        m_dialogs.message(QStringLiteral("動作確認には、設置先のWebアドレスが必要です。\r\n"
                                         "「詳細設定」で、TOPページがあるフォルダのアドレスを入力してください。"),
                          QStringLiteral("動作確認"), Dialogs::Icon::Exclamation);
        return;
    }
    const QString address = m_options.siteAddress;
    startWork<PageCheck::Result>(
        QStringLiteral("設置したページを確認中…"), [address](FtpWorker &worker) { return worker.checkPage(address); },
        [this, installReport](const PageCheck::Result &result) {
            const PageCheck::Report report = PageCheck::reportFor(result);
            // Broken between phrases by hand: the label is narrow.
            if (result.works()) {
                m_checkResult->setText(
                    QStringLiteral("動作確認：正常に動いています\n（合計 %1）").arg(result.totalText));
                Widgets::setTextColor(m_checkResult, QColor(0, 128, 0));
            } else {
                m_checkResult->setText(QStringLiteral("動作確認：問題があります。\nメッセージを確かめてください。"));
                Widgets::setTextColor(m_checkResult, QColor(192, 0, 0));
            }
            QString text = QString(report.text).replace(u'\n', QStringLiteral("\r\n"));
            QString title = QStringLiteral("動作確認");
            bool warning = report.warning;
            // After an install, one box tells both.
            if (installReport) {
                text = installReport->text + QStringLiteral("\r\n\r\n【動作確認】\r\n") + text;
                title = installReport->title;
                warning = warning || installReport->warning;
            }
            m_dialogs.message(text, title, warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
            m_checkResult->clear();
        });
}

namespace {

struct InstallOutcome
{
    InstallResult result;
    FolderListing folder;
    QString knownDirectory;
};

} // namespace

void ServerPage::install()
{
    if (isBusy()) {
        return;
    }
    QDir().mkpath(m_paths.workDir);
    if (!m_connected) {
        m_dialogs.message(QStringLiteral("サーバに接続されていません。"), QStringLiteral("作成できません"),
                          Dialogs::Icon::Exclamation);
        return;
    }
    InstallRequest request = m_source.installRequest();
    if (!request.overwriteCounter) {
        confirmAndInstall(std::move(request), {});
        return;
    }
    // The server's figures are about to be replaced: read them first.
    startWork<CounterReadback::Result>(
        QStringLiteral("サーバーのカウントを確認中…"), [](FtpWorker &worker) { return worker.readCounterFile({}); },
        [this, request](const CounterReadback::Result &server) {
            using Outcome = CounterReadback::Result::Outcome;
            if (server.outcome == Outcome::Cancelled) {
                showCancelled(QStringLiteral("設置を中止しました。サーバーには何も送っていません。"));
                return;
            }
            QString note;
            // Bytes only when read; a file without data has no total.
            const qint64 serverTotal
                = CounterReadback::parse(server.bytes).value_or(CounterReadback::Counts { -1, 0, {} }).total;
            bool number = false;
            const qint64 entered = request.counts.at(fieldIndex(CountField::Total)).trimmed().toLongLong(&number);
            if (number && serverTotal > entered) {
                const QLocale locale;
                note = QStringLiteral("注意：サーバーのカウンタの合計（%1）は、入力した合計（%2）より大きい数です。\r\n"
                                      "続けると、サーバーの数値は入力した数値に置き換わります"
                                      "（置き換える前のファイルはバックアップに残します）。")
                           .arg(locale.toString(serverTotal), locale.toString(entered));
            } else if (server.outcome == Outcome::Failed || server.outcome == Outcome::Unreadable) {
                note = QStringLiteral("注意：サーバーのカウンタの数値を確かめられませんでした。"
                                      "続けると、サーバーの数値は入力した数値に置き換わります。");
            }
            confirmAndInstall(request, note);
        });
}

void ServerPage::confirmAndInstall(InstallRequest request, const QString &serverNote)
{
    const QString text = serverNote.isEmpty() ? Installer::confirmationText()
                                              : serverNote + QStringLiteral("\r\n\r\n") + Installer::confirmationText();
    if (m_dialogs.message(text, QStringLiteral("確認メッセージ"),
                          serverNote.isEmpty() ? Dialogs::Icon::None : Dialogs::Icon::Exclamation,
                          Dialogs::Buttons::OkCancel,
                          serverNote.isEmpty() ? Dialogs::Answer::Ok : Dialogs::Answer::Cancel)
        != Dialogs::Answer::Ok) {
        return;
    }
    if (m_listed) {
        request.startRows = listedRows();
    }
    request.php = m_options.php;
    request.counting = m_options.counting;
    request.workDir = m_paths.workDir;
    request.backupDir = m_paths.appDir + QStringLiteral("backup/");
    std::shared_ptr<InstallObserver> relay = m_host->relayTo(std::make_shared<InstallListener>(this));
    startWork<InstallOutcome>(
        QStringLiteral("設置を始めています…"),
        [request, relay](FtpWorker &worker) {
            InstallOutcome outcome;
            outcome.result = worker.install(request, *relay);
            // A stopped run is not followed by more waiting on the server.
            if (outcome.result.outcome == InstallResult::Outcome::Cancelled) {
                outcome.knownDirectory = worker.knownDirectory();
            } else {
                outcome.folder = worker.list();
            }
            return outcome;
        },
        [this](const InstallOutcome &outcome) {
            if (outcome.result.outcome == InstallResult::Outcome::Cancelled) {
                m_currentDir->setText(outcome.knownDirectory);
            } else {
                showListing(outcome.folder);
            }
            finishInstall(outcome.result);
        });
}

void ServerPage::finishInstall(const InstallResult &result)
{
    const bool completed = result.outcome == InstallResult::Outcome::Completed
        || result.outcome == InstallResult::Outcome::CompletedWithWarning;
    if (completed && result.backAtStart && m_currentDir->text().startsWith(u'/')) {
        // Where サーバーから読み込む looks next time. Not being able to
        // remember it costs only that convenience.
        SettingsStore::rememberInstallFolder(m_paths.iniPath, m_connectedHost, m_currentDir->text());
    }
    const Installer::Report report = Installer::reportFor(result);
    if ((result.outcome == InstallResult::Outcome::Completed
         || result.outcome == InstallResult::Outcome::CompletedWithWarning)
        && !m_options.siteAddress.isEmpty()) {
        // The report waits for the check and comes with it.
        runPageCheck(report);
        return;
    }
    m_dialogs.message(report.text, report.title,
                      report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
}

void ServerPage::readServerCounts(std::function<void(const CounterReadback::Result &)> done)
{
    if (isBusy()) {
        return;
    }
    if (!m_connected) {
        m_afterConnect = [this, done](bool connected) {
            if (connected) {
                readServerCounts(done);
            } else {
                done(CounterReadback::Result {});
            }
        };
        connectToServer();
        return;
    }
    const QString folder = SettingsStore::installFolder(m_paths.iniPath, m_connectedHost);
    startWork<CounterReadback::Result>(
        QStringLiteral("サーバーからカウントを読み込み中…"),
        [folder](FtpWorker &worker) { return worker.readCounterFile(folder); }, std::move(done));
}

void ServerPage::showDisconnected()
{
    m_security->clear();
    m_currentDir->setText(notConnectedText());
    m_listed = false;
    m_model->blank();
}
