#pragma once

#include "CounterTypes.h"

#include <QDialog>
#include <QUrl>
#include <array>

class QCheckBox;
class QComboBox;
class QTabWidget;
class QLineEdit;
class QPushButton;
class QRadioButton;

// 詳細設定: the settings of the server page that the original layout has no
// room for. It edits a copy; the caller takes the result when it is accepted.
class ServerOptionsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerOptionsDialog)

public:
    explicit ServerOptionsDialog(QWidget *parent = nullptr);

    void setOptions(const ServerOptions &options);
    ServerOptions options() const;

private:
    ServerOptions m_options; // as set; what the dialog does not show is kept from it
    QTabWidget *m_tabs = nullptr;
    QRadioButton *m_php7 = nullptr;
    QRadioButton *m_php5 = nullptr;
    QLineEdit *m_siteAddress = nullptr;
    // In FtpSecurity's order; optSecurity keeps the index.
    std::array<QRadioButton *, 5> m_security {};
    QLineEdit *m_keyFile = nullptr;
    // In PasswordStore's order; optPasswordStore keeps the index.
    std::array<QRadioButton *, 3> m_passwordStore {};
    QCheckBox *m_skipReloads = nullptr;
    QCheckBox *m_skipRobots = nullptr;
    QCheckBox *m_skipOwner = nullptr;
    QPushButton *m_ownerLink = nullptr;
    QString m_ownerSecret; // never shown; made when first needed
    QComboBox *m_timeZone = nullptr; // the item's data is the zone id; empty: the server's

    // The page's address with the owner secret; empty without a site address.
    QUrl ownerLink() const;
    void updateOwnerLink();
    QPushButton *m_keyBrowse = nullptr;
};
