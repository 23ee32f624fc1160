#include "ServerPage.h"

#include "Fonts.h"
#include "Twips.h"
#include "Widgets.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

ServerPage::ServerPage(QWidget *parent)
    : QGroupBox(QStringLiteral("３．サーバに設置"), parent)
{
    setObjectName(QStringLiteral("fraCommand2"));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    Widgets::label(this, QStringLiteral("lblFree0"), QStringLiteral("ホスト名（アドレス）"),
                   twipsRect(480, 360, 1575, 255), right);
    Widgets::label(this, QStringLiteral("lblFree1"), QStringLiteral("ユーザー名（アカウント）"),
                   twipsRect(120, 720, 1935, 255), right);
    Widgets::label(this, QStringLiteral("lblFree2"), QStringLiteral("パスワード"), twipsRect(480, 1080, 1575, 255),
                   right);
    for (int n = 0; n < kConnectFieldCount; ++n) {
        auto *field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("txtConnectInfo%1").arg(n));
        field->setGeometry(twipsRect(2160, 360 + 360 * n, 2415, 270));
        m_connect.at(n) = field;
    }
    // Shown as dots: the password is not for the eyes of whoever stands behind.
    m_connect.at(2)->setEchoMode(QLineEdit::Password);

    m_connectButton = new QPushButton(QStringLiteral("接続"), this);
    m_connectButton->setObjectName(QStringLiteral("cmdConnect"));
    m_connectButton->setGeometry(twipsRect(2160, 1440, 1215, 375));

    struct Guide
    {
        int index;
        QRect place;
        const char16_t *text;
    };
    const Guide guides[] = {
        {1, twipsRect(120, 2040, 4455, 255), u"１．上記を入力し、サーバに接続してください。"},
        {2, twipsRect(120, 2400, 4455, 495), u"２．TOPページ（index.htmlなど）があるディレクトリに移動してください。"},
        {0, twipsRect(120, 3000, 4455, 495), u"３．↓のボタンを押すと、必要なファイルがアップロードされます。"},
        {4, twipsRect(120, 4320, 4455, 495),
         u"【vel_cgi】フォルダを作成し【レイアウトの作成】で指定したカウンターが設置されます。"},
        {3, twipsRect(120, 5160, 4455, 495),
         u"４．【レイアウトの作成】に表示されているカウンター表示用タグを設置し、確認してください。"},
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

    m_install = new QPushButton(QStringLiteral("Veltarunoカウンタのサーバー用データを作成する"), this);
    m_install->setObjectName(QStringLiteral("cmdMakeServerData"));
    m_install->setGeometry(twipsRect(120, 3600, 3735, 615));
    m_install->setFont(Fonts::proportionalGothic(12));

    m_up = new QPushButton(QStringLiteral("1つ上の階層へ"), this);
    m_up->setObjectName(QStringLiteral("cmdUpDir"));
    m_up->setGeometry(twipsRect(4680, 360, 1575, 255));

    m_currentDir = new QLineEdit(notConnectedText(), this);
    m_currentDir->setObjectName(QStringLiteral("txtCurrentDir"));
    m_currentDir->setGeometry(twipsRect(6360, 360, 3375, 270));
    m_currentDir->setReadOnly(true);

    m_dirList = new QTableWidget(0, 5, this);
    m_dirList->setObjectName(QStringLiteral("msgDirList"));
    m_dirList->setGeometry(twipsRect(4680, 600, 5055, 5775));
    m_dirList->verticalHeader()->hide();
    m_dirList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dirList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dirList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dirList->setShowGrid(false);
    m_dirList->verticalHeader()->setDefaultSectionSize(18);
    m_dirList->setIconSize(QSize(16, 16));
    m_dirList->setHorizontalHeaderLabels({QString(), QString(), QString(), QString(), QString()});
}

void ServerPage::showDisconnected()
{
    m_currentDir->setText(notConnectedText());
    const int rows = m_dirList->rowCount();
    m_dirList->clearContents();
    for (int column = 0; column < m_dirList->columnCount(); ++column) {
        m_dirList->setHorizontalHeaderItem(column, new QTableWidgetItem());
    }
    m_dirList->setRowCount(rows);
}
