#include "ServerOptionsDialog.h"

#include "Trim.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

ServerOptionsDialog::ServerOptionsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgServerOptions"));
    setWindowTitle(QStringLiteral("詳細設定"));

    auto *phpBox = new QGroupBox(QStringLiteral("サーバーのPHP"), this);
    m_php7 = new QRadioButton(QStringLiteral("PHP 7 以降"), phpBox);
    m_php7->setObjectName(QStringLiteral("optServerPhp0"));
    m_php5 = new QRadioButton(QStringLiteral("PHP 5 以前（従来の形式）"), phpBox);
    m_php5->setObjectName(QStringLiteral("optServerPhp1"));
    auto *phpNote = new QLabel(QStringLiteral("いまのレンタルサーバーはほとんどが PHP 7 以降です。"
                                              "分からないときは「PHP 7 以降」のままにしてください。"),
                               phpBox);
    phpNote->setWordWrap(true);
    auto *phpLayout = new QVBoxLayout(phpBox);
    phpLayout->addWidget(m_php7);
    phpLayout->addWidget(m_php5);
    phpLayout->addWidget(phpNote);

    auto *checkBox = new QGroupBox(QStringLiteral("動作確認"), this);
    m_siteAddress = new QLineEdit(checkBox);
    m_siteAddress->setObjectName(QStringLiteral("txtSiteAddress"));
    m_siteAddress->setPlaceholderText(QStringLiteral("https://example.jp/"));
    auto *checkNote = new QLabel(QStringLiteral("TOPページ（index.html など）があるフォルダのWebアドレスです。"
                                                "例：TOPページが https://example.jp/index.html なら "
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
    layout->addWidget(checkBox);
    layout->addWidget(buttons);
    resize(460, sizeHint().height());
}

void ServerOptionsDialog::setOptions(const ServerOptions &options)
{
    (options.php == ServerPhp::Php5 ? m_php5 : m_php7)->setChecked(true);
    m_siteAddress->setText(options.siteAddress);
}

ServerOptions ServerOptionsDialog::options() const
{
    ServerOptions options;
    options.php = m_php5->isChecked() ? ServerPhp::Php5 : ServerPhp::Php7;
    options.siteAddress = trimSpaces(m_siteAddress->text());
    return options;
}
