/*
 * Builds the 詳細設定 dialog of four tabs and moves a ServerOptions in and out of its controls.
 * setOptions keeps a copy of what it is given and fills the controls from it; options() starts
 * from that copy, so each field without a control comes back unchanged, and overlays what the
 * controls hold. Call setOptions before exec(): until then no radio choice is checked and
 * options() returns a default-built value with only the text fields filled in. The owner link
 * joins the site address field, the skip-own-access box and a secret that the dialog keeps but
 * never shows.
 */
#include "ServerOptionsDialog.h"

#include "FileDialogs.h"
#include "SettingsStore.h"
#include "TimeZones.h"
#include "Trim.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <iterator>

ServerOptionsDialog::ServerOptionsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgServerOptions"));
    setWindowTitle(QStringLiteral("詳細設定"));

    // Four tabs, so that the dialog fits a laptop's screen with OK and
    // キャンセル always in view.
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabServerOptions"));
    tabs->setAccessibleName(QStringLiteral("詳細設定の項目"));
    auto *connectionTab = new QWidget(tabs);
    auto *siteTab = new QWidget(tabs);
    auto *countingTab = new QWidget(tabs);
    auto *passwordTab = new QWidget(tabs);

    auto *phpBox = new QGroupBox(QStringLiteral("サーバーのPHP"), siteTab);
    m_php7 = new QRadioButton(QStringLiteral("PHP7以降"), phpBox);
    m_php7->setObjectName(QStringLiteral("optServerPhp0"));
    m_php5 = new QRadioButton(QStringLiteral("PHP5以前（従来の形式）"), phpBox);
    m_php5->setObjectName(QStringLiteral("optServerPhp1"));
    auto *phpNote = new QLabel(QStringLiteral("いまのレンタルサーバーはほとんどがPHP7以降です。"
                                              "分からないときは「PHP7以降」のままにしてください。"),
                               phpBox);
    phpNote->setWordWrap(true);
    auto *phpLayout = new QVBoxLayout(phpBox);
    phpLayout->addWidget(m_php7);
    phpLayout->addWidget(m_php5);
    phpLayout->addWidget(phpNote);

    auto *securityBox = new QGroupBox(QStringLiteral("接続の暗号化"), connectionTab);
    auto *securityLayout = new QVBoxLayout(securityBox);
    const char16_t *const securityTexts[]
        = { u"FTPS（可能なら暗号化）", u"FTPS（暗号化必須）", u"FTPS（暗黙的、990番）", u"SFTP", u"FTP（暗号化なし）" };
    // The texts must follow FtpSecurity's order, since a button's index is cast to and from that
    // enum; the assert catches only a wrong count, not a wrong order.
    static_assert(std::size(securityTexts) == std::tuple_size_v<decltype(m_security)>);
    for (std::size_t n = 0; n < m_security.size(); ++n) {
        m_security.at(n) = new QRadioButton(QString::fromUtf16(securityTexts[n]), securityBox);
        // The object name carries the same index, optSecurity0 to optSecurity4.
        m_security.at(n)->setObjectName(QStringLiteral("optSecurity%1").arg(n));
        securityLayout->addWidget(m_security.at(n));
    }
    auto *securityNote = new QLabel(QStringLiteral("パスワードを守るため、暗号化できる方式を選んでください。"
                                                   "ホスト名にftps://やsftp://を付けても選べます。"),
                                    securityBox);
    securityNote->setWordWrap(true);
    securityLayout->addWidget(securityNote);
    // SFTP may log in with a key instead of the password.
    m_keyFile = new QLineEdit(securityBox);
    m_keyFile->setObjectName(QStringLiteral("txtKeyFile"));
    m_keyFile->setAccessibleName(QStringLiteral("SFTPの秘密鍵ファイル"));
    auto *browse = new QPushButton(QStringLiteral("参照…"), securityBox);
    browse->setObjectName(QStringLiteral("cmdKeyFile"));
    browse->setAccessibleName(QStringLiteral("秘密鍵ファイルを参照"));
    m_keyBrowse = browse;
    // A key file is for SFTP alone.
    connect(m_security.at(std::size_t(FtpSecurity::Sftp)), &QRadioButton::toggled, this, [this](bool sftp) {
        // toggled also fires on unchecking, so moving off SFTP disables the key field again; it
        // does not fire when nothing changes, which is why setOptions sets this state itself.
        m_keyFile->setEnabled(sftp);
        m_keyBrowse->setEnabled(sftp);
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        // Starts in .ssh under the home folder while the field is empty, else at the typed path; a
        // cancelled file dialog returns no value and leaves the field as it was.
        const QString start
            = m_keyFile->text().isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : m_keyFile->text();
        if (const std::optional<QString> chosen
            = FileDialogs::openFile(this, QStringLiteral("秘密鍵ファイル"), start, QString())) {
            m_keyFile->setText(*chosen);
        }
    });
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("SFTPの秘密鍵ファイル"), securityBox));
    keyRow->addWidget(m_keyFile, 1);
    keyRow->addWidget(browse);
    securityLayout->addLayout(keyRow);
    auto *keyNote = new QLabel(QStringLiteral("空欄ならパスワードでログインします。"
                                              "鍵にパスフレーズがあるときは、パスワード欄に入力してください。"),
                               securityBox);
    keyNote->setWordWrap(true);
    securityLayout->addWidget(keyNote);

    auto *checkBox = new QGroupBox(QStringLiteral("動作確認"), siteTab);
    m_siteAddress = new QLineEdit(checkBox);
    m_siteAddress->setObjectName(QStringLiteral("txtSiteAddress"));
    m_siteAddress->setPlaceholderText(QStringLiteral("https://example.jp/"));
    m_siteAddress->setAccessibleName(QStringLiteral("設置先のWebアドレス"));
    auto *checkNote = new QLabel(QStringLiteral("TOPページ（index.htmlなど）があるフォルダのWebアドレスです。"
                                                "例：TOPページがhttps://example.jp/index.htmlなら"
                                                "https://example.jp/"),
                                 checkBox);
    checkNote->setWordWrap(true);
    auto *checkLayout = new QFormLayout(checkBox);
    checkLayout->addRow(QStringLiteral("設置先のWebアドレス"), m_siteAddress);
    checkLayout->addRow(checkNote);

    auto *storeBox = new QGroupBox(QStringLiteral("パスワードの保存先"), passwordTab);
    auto *storeLayout = new QVBoxLayout(storeBox);
    const char16_t *const storeTexts[]
        = { u"システムのキーリング", u"設定ファイル（data.ini）", u"保存しない（接続のたびに入力）" };
    // Same rule as the security texts: these three must follow PasswordStore's order.
    static_assert(std::size(storeTexts) == std::tuple_size_v<decltype(m_passwordStore)>);
    for (std::size_t n = 0; n < m_passwordStore.size(); ++n) {
        m_passwordStore.at(n) = new QRadioButton(QString::fromUtf16(storeTexts[n]), storeBox);
        m_passwordStore.at(n)->setObjectName(QStringLiteral("optPasswordStore%1").arg(n));
        storeLayout->addWidget(m_passwordStore.at(n));
    }
    auto *storeNote = new QLabel(QStringLiteral("設定ファイルのパスワードは暗号化されません。"
                                                "キーリングを選ぶと、data.iniのパスワードはキーリングに移ります。"),
                                 storeBox);
    storeNote->setWordWrap(true);
    storeLayout->addWidget(storeNote);
    // Which views the page for PHP 7 and later leaves uncounted.
    auto *countingBox = new QGroupBox(QStringLiteral("数えないアクセス（PHP7以降）"), countingTab);
    m_skipReloads = new QCheckBox(QStringLiteral("再読み込みを数えない（同じブラウザは1日1回）"), countingBox);
    m_skipReloads->setObjectName(QStringLiteral("chkSkipReloads"));
    m_skipRobots = new QCheckBox(QStringLiteral("ロボットを数えない"), countingBox);
    m_skipRobots->setObjectName(QStringLiteral("chkSkipRobots"));
    m_skipOwner = new QCheckBox(QStringLiteral("自分のアクセスを数えない"), countingBox);
    m_skipOwner->setObjectName(QStringLiteral("chkSkipOwner"));
    m_ownerLink = new QPushButton(QStringLiteral("このパソコンのブラウザを登録…"), countingBox);
    m_ownerLink->setObjectName(QStringLiteral("cmdOwnerLink"));
    auto *newSecret = new QPushButton(QStringLiteral("登録をすべて取り消す"), countingBox);
    newSecret->setObjectName(QStringLiteral("cmdNewOwnerSecret"));
    auto *ownerNote = new QLabel(QStringLiteral("設置したあと「このパソコンのブラウザを登録…」を押すと、"
                                                "開いたブラウザからのアクセスは数えなくなります。"
                                                "「登録をすべて取り消す」は次の設置から効きます。"),
                                 countingBox);
    ownerNote->setWordWrap(true);
    auto *ownerRow = new QHBoxLayout;
    ownerRow->addWidget(m_ownerLink);
    ownerRow->addWidget(newSecret);
    ownerRow->addStretch(1);
    auto *countingLayout = new QVBoxLayout(countingBox);
    countingLayout->addWidget(m_skipReloads);
    countingLayout->addWidget(m_skipRobots);
    countingLayout->addWidget(m_skipOwner);
    countingLayout->addLayout(ownerRow);
    countingLayout->addWidget(ownerNote);
    // Ticking the box and editing the address both re-run updateOwnerLink, which may make the
    // secret and decides whether the register button can be pressed.
    connect(m_skipOwner, &QCheckBox::toggled, this, &ServerOptionsDialog::updateOwnerLink);
    connect(m_siteAddress, &QLineEdit::textChanged, this, &ServerOptionsDialog::updateOwnerLink);
    connect(m_ownerLink, &QPushButton::clicked, this, [this] {
        // Nothing opens when ownerLink() returns an empty URL.
        if (const QUrl link = ownerLink(); link.isValid()) {
            QDesktopServices::openUrl(link);
        }
    });
    // Replaces the secret that options() returns and that the next opened link carries.
    connect(newSecret, &QPushButton::clicked, this, [this] { m_ownerSecret = SettingsStore::newOwnerSecret(); });

    // The day the counter counts in: the owner's midnight, not the server's.
    auto *zoneBox = new QGroupBox(QStringLiteral("日付を数える時間帯（PHP7以降）"), countingTab);
    m_timeZone = new QComboBox(zoneBox);
    m_timeZone->setObjectName(QStringLiteral("cboTimeZone"));
    m_timeZone->setAccessibleName(QStringLiteral("日付を数える時間帯"));
    // The first item has an empty id, standing for the server's own zone; the offered zones
    // follow, each with its id as the item's data.
    m_timeZone->addItem(TimeZones::label({}), QString());
    for (const QString &zone : TimeZones::choices()) {
        m_timeZone->addItem(TimeZones::label(zone), zone);
    }
    auto *zoneNote = new QLabel(QStringLiteral("カウンタの「今日」が変わる時刻を決めます。海外のサーバーや、"
                                               "時間帯が世界標準時のままのサーバーでも、ふだん暮らしている"
                                               "時間帯（日本ならAsia/Tokyo）の0時に日付が変わります。"),
                                zoneBox);
    zoneNote->setWordWrap(true);
    auto *zoneLayout = new QVBoxLayout(zoneBox);
    zoneLayout->addWidget(m_timeZone);
    zoneLayout->addWidget(zoneNote);

    // Stacks a tab's group boxes from the top; the stretch keeps them there instead of spreading
    // them over the tab's height.
    const auto page = [](QWidget *tab, std::initializer_list<QWidget *> boxes) {
        auto *layout = new QVBoxLayout(tab);
        for (QWidget *box : boxes) {
            layout->addWidget(box);
        }
        layout->addStretch(1);
    };
    page(connectionTab, { securityBox });
    page(siteTab, { checkBox, phpBox });
    page(countingTab, { countingBox, zoneBox });
    page(passwordTab, { storeBox });
    tabs->addTab(connectionTab, QStringLiteral("接続"));
    tabs->addTab(siteTab, QStringLiteral("設置先とPHP"));
    tabs->addTab(countingTab, QStringLiteral("数え方"));
    tabs->addTab(passwordTab, QStringLiteral("パスワード"));
    m_tabs = tabs;

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(buttons);
    // Tab enters a group of choices on the one that holds.
    Widgets::tabOntoCheckedChoice({ m_php7, m_php5 });
    Widgets::tabOntoCheckedChoice({ m_security.begin(), m_security.end() });
    Widgets::tabOntoCheckedChoice({ m_passwordStore.begin(), m_passwordStore.end() });
    // 460 pixels wide, and as tall as the size hint says the tallest tab needs.
    resize(460, sizeHint().height());
    new FocusRing(this);
}

void ServerOptionsDialog::setOptions(const ServerOptions &options)
{
    // Kept so that options() can return the fields this dialog has no control for. Any php value
    // other than Php5 checks PHP7.
    m_options = options;
    (options.php == ServerPhp::Php5 ? m_php5 : m_php7)->setChecked(true);
    m_siteAddress->setText(options.siteAddress);
    // std::array::at throws std::out_of_range for a security value outside 0 to 4, and for a
    // password store outside 0 to 2 below.
    m_security.at(std::size_t(options.security))->setChecked(true);
    m_keyFile->setText(options.keyFile);
    m_passwordStore.at(std::size_t(options.passwordStore))->setChecked(true);
    m_skipReloads->setChecked(options.counting.skipReloads);
    m_skipRobots->setChecked(options.counting.skipRobots);
    m_skipOwner->setChecked(options.counting.skipOwner);
    // May be empty; updateOwnerLink at the end makes one if the skip box is ticked.
    m_ownerSecret = options.counting.ownerSecret;
    // findData gives -1 for an id not among the items; such an id is appended, so count() - 1 is
    // its index, and a later setOptions with the same id finds it.
    const int zone = m_timeZone->findData(options.timeZone);
    if (zone < 0) {
        // Kept as it is, even when this computer does not offer it.
        m_timeZone->addItem(TimeZones::label(options.timeZone), options.timeZone);
    }
    m_timeZone->setCurrentIndex(zone >= 0 ? zone : m_timeZone->count() - 1);
    // Set directly because toggled fires only on a change: with SFTP unchecked before and after,
    // the key field would keep its default enabled state.
    const bool sftp = options.security == FtpSecurity::Sftp;
    m_keyFile->setEnabled(sftp);
    m_keyBrowse->setEnabled(sftp);
    // The dialog opens on its first tab, on the choice that holds.
    m_tabs->setCurrentIndex(0);
    m_security.at(std::size_t(options.security))->setFocus(Qt::OtherFocusReason);
    updateOwnerLink();
}

QUrl ServerOptionsDialog::ownerLink() const
{
    // Spaces are trimmed; without an address or a secret there is no link.
    QString site = trimSpaces(m_siteAddress->text());
    if (site.isEmpty() || m_ownerSecret.isEmpty()) {
        return {};
    }
    if (!site.endsWith(u'/')) {
        site += u'/';
    }
    const QUrl link(site + QStringLiteral("vel_cgi/velcnt/velcnt.php?owner=") + m_ownerSecret);
    const QString scheme = link.scheme().toLower();
    return link.isValid() && (scheme == u"http" || scheme == u"https") ? link : QUrl();
}

void ServerOptionsDialog::updateOwnerLink()
{
    // The secret is made the first time the box is ticked with none kept, so a link can be built
    // and options() returns it.
    if (m_skipOwner->isChecked() && m_ownerSecret.isEmpty()) {
        m_ownerSecret = SettingsStore::newOwnerSecret();
    }
    // Enabled only with the box ticked and a valid http or https link.
    m_ownerLink->setEnabled(m_skipOwner->isChecked() && ownerLink().isValid());
}

ServerOptions ServerOptionsDialog::options() const
{
    // What the dialog does not show goes through as it came.
    ServerOptions options = m_options;
    options.php = m_php5->isChecked() ? ServerPhp::Php5 : ServerPhp::Php7;
    // Both text fields are stored trimmed, so spaces typed around them are dropped.
    options.siteAddress = trimSpaces(m_siteAddress->text());
    options.keyFile = trimSpaces(m_keyFile->text());
    // The checked button's index is cast to the enum; with none checked, the value from setOptions
    // stays.
    for (std::size_t n = 0; n < m_security.size(); ++n) {
        if (m_security.at(n)->isChecked()) {
            options.security = FtpSecurity(n);
        }
    }
    for (std::size_t n = 0; n < m_passwordStore.size(); ++n) {
        if (m_passwordStore.at(n)->isChecked()) {
            options.passwordStore = PasswordStore(n);
        }
    }
    // The braces fill the counting struct's members in declaration order, so this order must
    // follow that struct.
    options.counting
        = { m_skipReloads->isChecked(), m_skipRobots->isChecked(), m_skipOwner->isChecked(), m_ownerSecret };
    // The current item's zone id, empty when the first, server's-zone item is chosen.
    options.timeZone = m_timeZone->currentData().toString();
    return options;
}
