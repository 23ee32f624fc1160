#pragma once

#include "CounterTypes.h"

#include <QGroupBox>

#include <array>

class QLineEdit;
class QPushButton;
class QTableWidget;

// Page 2: the FTP login, the remote folder browser and the install button.
class ServerPage final : public QGroupBox
{
    Q_OBJECT

public:
    explicit ServerPage(QWidget *parent = nullptr);

    QLineEdit *connectField(int n) const { return m_connect.at(n); }
    QLineEdit *currentDirField() const { return m_currentDir; }
    QTableWidget *dirList() const { return m_dirList; }
    QPushButton *connectButton() const { return m_connectButton; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *installButton() const { return m_install; }

    // Back to the state before any connection: the folder text and an
    // emptied grid that keeps its numbers of rows and columns.
    void showDisconnected();

    static QString notConnectedText() { return QStringLiteral("サーバーに接続していません。"); }

private:
    std::array<QLineEdit *, kConnectFieldCount> m_connect{};
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_up = nullptr;
    QLineEdit *m_currentDir = nullptr;
    QTableWidget *m_dirList = nullptr;
};
