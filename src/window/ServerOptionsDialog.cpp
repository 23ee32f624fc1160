#include "ServerOptionsDialog.h"

#include "Trim.h"
#include "Widgets.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <iterator>

ServerOptionsDialog::ServerOptionsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgServerOptions"));
    setWindowTitle(QStringLiteral("詳細設定"));

    auto *phpBox = new QGroupBox(QStringLiteral("サーバーのPHP"), this);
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

    auto *securityBox = new QGroupBox(QStringLiteral("接続の暗号化"), this);
    auto *securityLayout = new QVBoxLayout(securityBox);
    const char16_t *const securityTexts[]
        = { u"FTPS（可能なら暗号化）", u"FTPS（暗号化必須）", u"FTPS（暗黙的、990番）", u"SFTP", u"FTP（暗号化なし）" };
    static_assert(std::size(securityTexts) == std::tuple_size_v<decltype(m_security)>);
    for (std::size_t n = 0; n < m_security.size(); ++n) {
        m_security.at(n) = new QRadioButton(QString::fromUtf16(securityTexts[n]), securityBox);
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
        m_keyFile->setEnabled(sftp);
        m_keyBrowse->setEnabled(sftp);
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString start
            = m_keyFile->text().isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : m_keyFile->text();
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("秘密鍵ファイル"), start);
        if (!chosen.isEmpty()) {
            m_keyFile->setText(chosen);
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

    auto *checkBox = new QGroupBox(QStringLiteral("動作確認"), this);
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

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(phpBox);
    layout->addWidget(securityBox);
    layout->addWidget(checkBox);
    layout->addWidget(buttons);
    resize(460, sizeHint().height());
    new FocusRing(this);
}

void ServerOptionsDialog::setOptions(const ServerOptions &options)
{
    (options.php == ServerPhp::Php5 ? m_php5 : m_php7)->setChecked(true);
    m_siteAddress->setText(options.siteAddress);
    m_security.at(std::size_t(options.security))->setChecked(true);
    m_keyFile->setText(options.keyFile);
    const bool sftp = options.security == FtpSecurity::Sftp;
    m_keyFile->setEnabled(sftp);
    m_keyBrowse->setEnabled(sftp);
    // The dialog opens on the choice that holds.
    (options.php == ServerPhp::Php5 ? m_php5 : m_php7)->setFocus(Qt::OtherFocusReason);
}

ServerOptions ServerOptionsDialog::options() const
{
    ServerOptions options;
    options.php = m_php5->isChecked() ? ServerPhp::Php5 : ServerPhp::Php7;
    options.siteAddress = trimSpaces(m_siteAddress->text());
    options.keyFile = trimSpaces(m_keyFile->text());
    for (std::size_t n = 0; n < m_security.size(); ++n) {
        if (m_security.at(n)->isChecked()) {
            options.security = FtpSecurity(n);
        }
    }
    return options;
}
