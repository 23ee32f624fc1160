#include "ServerPage.h"

#include "Dialogs.h"
#include "Fonts.h"
#include "FtpSession.h"
#include "PageCheck.h"
#include "Trim.h"
#include "Twips.h"
#include "Widgets.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Where a name cell keeps the name's bytes as the server sent them.
constexpr int kRawNameRole = Qt::UserRole + 1;

} // namespace

ServerPage::ServerPage(Dialogs &dialogs, FtpConnector &ftp, CounterSource &source, const AppPaths &paths,
                       QWidget *parent)
    : QGroupBox(QStringLiteral("３．サーバに設置"), parent)
    , m_dialogs(dialogs)
    , m_ftp(ftp)
    , m_source(source)
    , m_paths(paths)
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

    // Our own settings live behind one button, in the free space beside 接続.
    m_optionsButton = new QPushButton(QStringLiteral("詳細設定"), this);
    m_optionsButton->setObjectName(QStringLiteral("cmdServerOptions"));
    m_optionsButton->setGeometry(twipsRect(3480, 1440, 1095, 375));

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

    m_install = new QPushButton(QStringLiteral("Veltarunoカウンタのサーバー用データを作成する"), this);
    m_install->setObjectName(QStringLiteral("cmdMakeServerData"));
    m_install->setGeometry(twipsRect(120, 3600, 3735, 615));
    m_install->setFont(Fonts::proportionalGothic(12));

    // The check of the installed page, below the last guide line.
    m_checkButton = new QPushButton(QStringLiteral("動作確認"), this);
    m_checkButton->setObjectName(QStringLiteral("cmdCheckPage"));
    m_checkButton->setGeometry(twipsRect(120, 5760, 1215, 375));
    m_checkResult = Widgets::label(this, QStringLiteral("lblCheckResult"), {}, twipsRect(1440, 5700, 3135, 675));
    m_checkResult->setWordWrap(true);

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
    m_dirList->setHorizontalHeaderLabels({ QString(), QString(), QString(), QString(), QString() });

    connect(m_connectButton, &QPushButton::clicked, this, &ServerPage::connectToServer);
    connect(m_up, &QPushButton::clicked, this, &ServerPage::goUp);
    connect(m_optionsButton, &QPushButton::clicked, this, &ServerPage::editServerOptions);
    connect(m_checkButton, &QPushButton::clicked, this, &ServerPage::checkInstalledPage);
    connect(m_install, &QPushButton::clicked, this, &ServerPage::install);
    connect(m_dirList, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { enterFolderAt(row); });
}

ServerPage::~ServerPage()
{
    closeHandles();
    while (m_waitDepth > 0) {
        setWaitCursor(false);
    }
}

void ServerPage::setWaitCursor(bool wait)
{
    if (wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_waitDepth;
    } else if (m_waitDepth > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitDepth;
    }
}

void ServerPage::closeHandles()
{
    m_internet.reset();
    m_session.reset();
}

void ServerPage::connectToServer()
{
    setWaitCursor(true);
    m_connectButton->setEnabled(false);
    std::unique_ptr<FtpInternet> internet = m_ftp.open(QStringLiteral("FTP USER"));
    if (internet) {
        // The earlier session is closed, not left open on the server.
        m_session.reset();
        m_internet = std::move(internet);
        FtpResult result;
        m_session = m_internet->connect(trimSpaces(m_connect.at(0)->text()), trimSpaces(m_connect.at(1)->text()),
                                        trimSpaces(m_connect.at(2)->text()), result);
        if (!m_session && !result.message.isEmpty()) {
            m_dialogs.message(result.message, QStringLiteral("接続できません"), Dialogs::Icon::Exclamation);
        }
        listRemoteDirectory();
    } else {
        m_internet.reset();
    }
    m_connectButton->setEnabled(true);
    setWaitCursor(false);
}

void ServerPage::resetGrid()
{
    m_dirList->clearContents();
    m_dirList->setColumnCount(5);
    m_dirList->setRowCount(0);
    m_dirList->setColumnWidth(0, twips(0));
    m_dirList->setColumnWidth(1, twips(250));
    m_dirList->setColumnWidth(2, twips(2000));
    m_dirList->setHorizontalHeaderLabels({ QString(), QString(), QStringLiteral("名前"), QString(), QString() });
}

void ServerPage::listRemoteDirectory()
{
    m_dirList->hide();
    resetGrid();
    QList<RemoteRow> rows;
    FtpResult listing = FtpResult::failure({});
    if (m_session) {
        QList<FtpEntry> entries;
        listing = m_session->findFiles(entries);
        rows = RemoteListing::rowsFor(entries);
    }
    m_listed = listing.ok;
    m_dirList->setRowCount(int(rows.size()));
    const QIcon folder(QStringLiteral(":/velcounter/folder.png"));
    const QIcon file(QStringLiteral(":/velcounter/file.png"));
    for (int r = 0; r < rows.size(); ++r) {
        const RemoteRow &row = rows.at(r);
        m_dirList->setItem(r, 0, new QTableWidgetItem(row.letter));
        auto *picture = new QTableWidgetItem();
        if (row.letter == u"D") {
            picture->setIcon(folder);
        } else if (row.letter == u"F") {
            picture->setIcon(file);
        }
        m_dirList->setItem(r, 1, picture);
        auto *name = new QTableWidgetItem(row.name);
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setData(kRawNameRole, row.rawName);
        m_dirList->setItem(r, 2, name);
    }
    m_dirList->show();
    QString directory;
    if (m_session && m_session->currentDirectory(directory).ok) {
        m_currentDir->setText(directory);
    } else {
        m_dialogs.message(QStringLiteral("ん？何か変？？"));
    }
    if (m_session && !listing.ok) {
        // An empty grid must not pass for an empty folder.
        QString text = QStringLiteral("フォルダの一覧を読めませんでした。表示は空ですが、フォルダが空とは限りません。");
        if (!listing.message.isEmpty()) {
            text += QStringLiteral("\r\n") + listing.message;
        }
        if (!listing.reply.isEmpty()) {
            text += QStringLiteral("\r\nサーバーの応答：") + listing.replyText();
        }
        m_dialogs.message(text, QStringLiteral("一覧を読めません"), Dialogs::Icon::Exclamation);
    }
    m_dirList->setFocus();
}

RemoteRow ServerPage::rowAt(int row) const
{
    const auto text = [this, row](int column) {
        const QTableWidgetItem *item = m_dirList->item(row, column);
        return item ? item->text() : QString();
    };
    const QTableWidgetItem *name = m_dirList->item(row, 2);
    return { text(0), text(2), name ? name->data(kRawNameRole).toByteArray() : QByteArray() };
}

QList<RemoteRow> ServerPage::listedRows() const
{
    QList<RemoteRow> rows;
    for (int r = 0; r < m_dirList->rowCount(); ++r) {
        rows.append(rowAt(r));
    }
    return rows;
}

void ServerPage::enterFolderAt(int row)
{
    if (m_dirList->rowCount() == 0) {
        return;
    }
    setWaitCursor(true);
    const RemoteRow entry = row >= 0 && row < m_dirList->rowCount() ? rowAt(row) : RemoteRow();
    if (entry.letter == u"D") {
        if (m_session && m_session->setCurrentDirectory(entry.rawName).ok) {
            listRemoteDirectory();
        } else {
            m_dialogs.message(QStringLiteral("移動できませんでした。"));
        }
    }
    setWaitCursor(false);
}

void ServerPage::goUp()
{
    setWaitCursor(true);
    if (m_session && m_session->setCurrentDirectory("..").ok) {
        listRemoteDirectory();
    } else {
        m_dialogs.message(QStringLiteral("移動できません。"), QStringLiteral("移動不可"), Dialogs::Icon::Exclamation);
    }
    setWaitCursor(false);
}

void ServerPage::editServerOptions()
{
    if (const std::optional<ServerOptions> options = m_dialogs.editServerOptions(m_options)) {
        m_options = *options;
    }
}

void ServerPage::checkInstalledPage()
{
    if (m_options.siteAddress.isEmpty()) {
        m_dialogs.message(QStringLiteral("動作確認には、設置先のWebアドレスが必要です。\r\n"
                                         "「詳細設定」で、TOPページがあるフォルダのアドレスを入力してください。"),
                          QStringLiteral("動作確認"), Dialogs::Icon::Exclamation);
        return;
    }
    setWaitCursor(true);
    const PageCheck::Result result = PageCheck::checkInstalledPage(m_options.siteAddress);
    setWaitCursor(false);
    const PageCheck::Report report = PageCheck::reportFor(result);
    if (result.works()) {
        m_checkResult->setText(QStringLiteral("動作確認：正常に動いています（合計 %1）").arg(result.totalText));
        Widgets::setTextColor(m_checkResult, QColor(0, 128, 0));
    } else {
        m_checkResult->setText(QStringLiteral("動作確認：問題があります。メッセージを確かめてください。"));
        Widgets::setTextColor(m_checkResult, QColor(192, 0, 0));
    }
    m_dialogs.message(QString(report.text).replace(u'\n', QStringLiteral("\r\n")), QStringLiteral("動作確認"),
                      report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
}

void ServerPage::install()
{
    QDir().mkpath(m_paths.workDir);
    if (!m_session) {
        m_dialogs.message(QStringLiteral("サーバに接続されていません。"), QStringLiteral("作成できません"),
                          Dialogs::Icon::Exclamation);
        return;
    }
    if (m_dialogs.message(Installer::confirmationText(), QStringLiteral("確認メッセージ"), Dialogs::Icon::None,
                          Dialogs::Buttons::OkCancel)
        != Dialogs::Answer::Ok) {
        return;
    }
    InstallRequest request = m_source.installRequest();
    if (m_listed) {
        request.startRows = listedRows();
    }
    request.php = m_options.php;
    request.workDir = m_paths.workDir;
    request.backupDir = m_paths.appDir + QStringLiteral("backup/");
    setWaitCursor(true);
    const InstallResult result = Installer::installCounter(*m_session, request, m_source);
    listRemoteDirectory();
    setWaitCursor(false);
    const Installer::Report report = Installer::reportFor(result);
    m_dialogs.message(report.text, report.title,
                      report.warning ? Dialogs::Icon::Exclamation : Dialogs::Icon::Information);
    if (result.outcome != InstallResult::Outcome::Stopped && !m_options.siteAddress.isEmpty()) {
        checkInstalledPage();
    }
}

void ServerPage::showDisconnected()
{
    m_currentDir->setText(notConnectedText());
    m_listed = false;
    const int rows = m_dirList->rowCount();
    m_dirList->clearContents();
    for (int column = 0; column < m_dirList->columnCount(); ++column) {
        m_dirList->setHorizontalHeaderItem(column, new QTableWidgetItem());
    }
    m_dirList->setRowCount(rows);
}
