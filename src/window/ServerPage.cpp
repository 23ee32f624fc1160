#include "ServerPage.h"

#include "Fonts.h"
#include "RemoteListModel.h"
#include "ServerSession.h"
#include "SettingsDocument.h"
#include "Twips.h"
#include "Widgets.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>

ServerPage::ServerPage(ServerSession &session, SettingsDocument &document, QWidget *parent)
    : QGroupBox(QStringLiteral("３．サーバに設置"), parent)
    , m_session(session)
    , m_document(document)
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
        edit->setText(m_document.connectInfo(field));
        connect(edit, &QLineEdit::textChanged, this,
                [this, field](const QString &text) { m_document.setConnectInfo(field, text); });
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
    // Hidden while empty: a screen reader meets no nameless label.
    m_security->hide();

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
    // The last step, below its guide line: the tag into the site's page,
    // the check, and the rarer undo and removal behind one button.
    m_placeButton = new QPushButton(QStringLiteral("ページにカウンタを貼る"), this);
    m_placeButton->setObjectName(QStringLiteral("cmdPlaceTag"));
    m_placeButton->setGeometry(twipsRect(120, 5760, 2055, 375));
    m_checkButton = new QPushButton(QStringLiteral("動作確認"), this);
    m_checkButton->setObjectName(QStringLiteral("cmdCheckPage"));
    m_checkButton->setGeometry(twipsRect(2280, 5760, 1035, 375));
    m_moreButton = new QPushButton(QStringLiteral("その他"), this);
    m_moreButton->setObjectName(QStringLiteral("cmdMoreActions"));
    m_moreButton->setGeometry(twipsRect(3420, 5760, 1155, 375));
    m_moreButton->setAccessibleName(QStringLiteral("その他の操作（元に戻す、サーバーから削除）"));
    auto *more = new QMenu(m_moreButton);
    m_undoAction = more->addAction(QStringLiteral("貼ったページを元に戻す…"));
    m_undoAction->setObjectName(QStringLiteral("actUndoTag"));
    QAction *remove = more->addAction(QStringLiteral("カウンタをサーバーから削除…"));
    remove->setObjectName(QStringLiteral("actRemoveCounter"));
    m_moreButton->setMenu(more);
    m_checkResult = Widgets::label(this, QStringLiteral("lblCheckResult"), {}, twipsRect(120, 6195, 4455, 255));
    m_checkResult->hide();
    m_guidesUnderProgress << m_placeButton << m_checkButton << m_moreButton << m_checkResult;
    connect(m_placeButton, &QPushButton::clicked, &m_session, &ServerSession::placeTag);
    connect(m_undoAction, &QAction::triggered, &m_session, &ServerSession::undoTag);
    connect(remove, &QAction::triggered, &m_session, &ServerSession::removeCounter);

    m_up = new QPushButton(QStringLiteral("1つ上の階層へ"), this);
    m_up->setObjectName(QStringLiteral("cmdUpDir"));
    m_up->setGeometry(twipsRect(4680, 270, 1575, 330));

    m_currentDir = new QLineEdit(m_session.directoryText(), this);
    m_currentDir->setObjectName(QStringLiteral("txtCurrentDir"));
    m_currentDir->setGeometry(twipsRect(6360, 360, 3375, 270));
    m_currentDir->setReadOnly(true);
    m_currentDir->setAccessibleName(QStringLiteral("サーバーの現在のフォルダ"));

    m_model = new RemoteListModel(this);
    m_dirList = new QTableView(this);
    m_dirList->setObjectName(QStringLiteral("msgDirList"));
    m_dirList->setModel(m_model);
    // A little lower than designed: the current folder's field above keeps
    // its lower edge in view.
    m_dirList->setGeometry(twipsRect(4680, 660, 5055, 5715));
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
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, &m_session, &ServerSession::cancelWork,
                                 Qt::WidgetWithChildrenShortcut);
    escape->setObjectName(QStringLiteral("escCancel"));

    connect(m_connectButton, &QPushButton::clicked, &m_session, &ServerSession::connectToServer);
    connect(m_up, &QPushButton::clicked, &m_session, &ServerSession::goUp);
    connect(m_optionsButton, &QPushButton::clicked, &m_session, &ServerSession::editServerOptions);
    connect(m_checkButton, &QPushButton::clicked, &m_session, &ServerSession::checkInstalledPage);
    connect(m_install, &QPushButton::clicked, &m_session, &ServerSession::install);
    connect(m_dirList, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { m_session.enterFolderAt(index.row()); });
    connect(m_cancel, &QPushButton::clicked, &m_session, &ServerSession::cancelWork);

    connect(&m_document, &SettingsDocument::connectInfoChanged, this, [this](ConnectField field) {
        if (connectField(field)->text() != m_document.connectInfo(field)) {
            connectField(field)->setText(m_document.connectInfo(field));
        }
    });
    connect(&m_session, &ServerSession::busyChanged, this, &ServerPage::showBusy);
    connect(&m_session, &ServerSession::progressChanged, this, &ServerPage::showProgress);
    connect(&m_session, &ServerSession::cancelling, this, [this] { m_cancel->setEnabled(false); });
    connect(&m_session, &ServerSession::connectionChanged, this, &ServerPage::showSecurity);
    connect(&m_session, &ServerSession::listingChanged, this, &ServerPage::showListing);
    connect(&m_session, &ServerSession::listingShown, this, [this] {
        // The new listing takes the focus, once the work around it has ended.
        if (m_session.isBusy() || m_settling) {
            m_focusAfterWork = m_dirList;
        } else {
            m_dirList->setFocus();
        }
    });
    // A click on a row's picture makes its name current, as the keys do.
    connect(m_dirList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid() && current.column() != RemoteListModel::kNameColumn) {
                    m_dirList->setCurrentIndex(current.siblingAtColumn(RemoteListModel::kNameColumn));
                }
            });
    m_undoAction->setEnabled(false);
    connect(&m_session, &ServerSession::connectionChanged, this,
            [this] { m_undoAction->setEnabled(!m_session.undoablePages().isEmpty()); });
    connect(&m_session, &ServerSession::placedPagesChanged, this,
            [this] { m_undoAction->setEnabled(!m_session.undoablePages().isEmpty()); });
    connect(&m_session, &ServerSession::listingBlanked, this, [this] { m_model->blank(); });
    connect(&m_session, &ServerSession::directoryChanged, this,
            [this] { m_currentDir->setText(m_session.directoryText()); });
    connect(&m_session, &ServerSession::checkLineChanged, this, &ServerPage::showCheckLine);
}

ServerPage::~ServerPage() = default;

void ServerPage::setGridColumns()
{
    // The type letter is for the program; the icon says it to the eye and
    // the icon's text to a screen reader.
    m_dirList->setColumnHidden(0, true);
    m_dirList->setColumnWidth(0, twips(0));
    m_dirList->setColumnWidth(1, twips(250));
    m_dirList->setColumnWidth(2, twips(2000));
    // The two columns that stay empty are left out of view: a screen reader
    // would meet nameless headers and empty cells there.
    m_dirList->setColumnHidden(3, true);
    m_dirList->setColumnHidden(4, true);
}

bool ServerPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dirList && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            if (m_dirList->currentIndex().isValid() && m_model->rowCount() > 0) {
                m_session.enterFolderAt(m_dirList->currentIndex().row());
            }
            return true;
        }
        // A row is one entry: its name is where the keyboard stays.
        if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && modifiers == Qt::NoModifier) {
            return true;
        }
        if ((key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier)
            || (key->key() == Qt::Key_Up && modifiers == Qt::AltModifier)) {
            if (m_session.isConnected()) {
                m_session.goUp();
            }
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void ServerPage::showBusy(bool busy)
{
    if (!busy) {
        // Work often follows work (an install, its listing, its check): the
        // page settles once none follows, so that the keyboard's focus stays
        // on 中止 meanwhile rather than wander between the controls.
        if (!m_settling) {
            m_settling = true;
            QTimer::singleShot(0, this, &ServerPage::settle);
        }
        return;
    }
    m_settling = false;
    QWidget *focus = QApplication::focusWidget();
    const bool focusHere = !focus || focus == this || isAncestorOf(focus);
    // Where the focus goes back when the work has ended.
    if (focusHere && focus && focus != m_cancel) {
        m_focusBeforeWork = focus;
    }
    for (QPushButton *button : { m_connectButton, m_up, m_install, m_checkButton, m_placeButton, m_moreButton }) {
        button->setEnabled(false);
    }
    for (QWidget *guide : std::as_const(m_guidesUnderProgress)) {
        guide->hide();
    }
    for (QWidget *widget : std::initializer_list<QWidget *> { m_progressText, m_progressBar, m_cancel }) {
        widget->show();
    }
    m_cancel->setEnabled(!m_session.isCancelling());
    showProgress();
    if (focusHere && isVisible()) {
        m_cancel->setFocus(Qt::OtherFocusReason);
    }
    window()->setCursor(Qt::WaitCursor);
}

void ServerPage::settle()
{
    if (!m_settling || m_session.isBusy()) {
        return;
    }
    m_settling = false;
    QWidget *focus = QApplication::focusWidget();
    const bool focusHere = !focus || focus == this || isAncestorOf(focus);
    for (QPushButton *button : { m_connectButton, m_up, m_install, m_checkButton, m_placeButton, m_moreButton }) {
        button->setEnabled(true);
    }
    for (QWidget *guide : std::as_const(m_guidesUnderProgress)) {
        guide->setVisible(guide != m_checkResult || !m_checkResult->text().isEmpty());
    }
    // The focus leaves 中止 before it hides, for the place it goes back to
    // (or the new listing), never for the next control in line.
    QWidget *back = m_focusAfterWork ? m_focusAfterWork.data() : m_focusBeforeWork.data();
    if (focusHere && back) {
        back->setFocus(Qt::OtherFocusReason);
    }
    m_focusBeforeWork = nullptr;
    m_focusAfterWork = nullptr;
    for (QWidget *widget : std::initializer_list<QWidget *> { m_progressText, m_progressBar, m_cancel }) {
        widget->hide();
    }
    m_undoAction->setEnabled(!m_session.undoablePages().isEmpty());
    window()->unsetCursor();
}

void ServerPage::showProgress()
{
    const ServerSession::Progress &progress = m_session.progress();
    m_progressText->setText(progress.text);
    // A range of 0 to 0 shows a busy bar for work of unknown length.
    m_progressBar->setRange(0, progress.maximum);
    m_progressBar->setValue(progress.value);
}

void ServerPage::showSecurity()
{
    const ServerSession::Line line = m_session.securityLine();
    m_security->setText(line.text);
    m_security->setVisible(!line.text.isEmpty());
    Widgets::setTextColor(m_security, line.warning ? QColor(192, 0, 0) : QColor(0, 128, 0));
}

void ServerPage::showListing()
{
    m_model->setRows(m_session.rows());
    if (!m_session.rows().isEmpty()) {
        m_dirList->setCurrentIndex(m_model->index(0, RemoteListModel::kNameColumn));
    }
}

void ServerPage::showCheckLine()
{
    const ServerSession::Line &line = m_session.checkLine();
    m_checkResult->setText(line.text);
    m_checkResult->setVisible(!line.text.isEmpty() && !m_session.isBusy());
    Widgets::setTextColor(m_checkResult, line.warning ? QColor(192, 0, 0) : QColor(0, 128, 0));
}
