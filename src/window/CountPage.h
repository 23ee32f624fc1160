#pragma once

#include "CounterTypes.h"

#include <QGroupBox>
#include <array>

class Dialogs;
class SettingsDocument;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The count page (MainWindow::Page::Count): the starting figures of the counter and the overwrite flag, bound to
// the settings record.
class CountPage final : public QGroupBox
{
    Q_OBJECT

public:
    CountPage(Dialogs &dialogs, SettingsDocument &document, QWidget *parent = nullptr);

    QLineEdit *countField(CountField field) const { return m_counts.at(fieldIndex(field)); }
    QCheckBox *overwriteBox() const { return m_overwrite; }
    // サーバーから読み込む; it reads 中止 while the reading goes on.
    QPushButton *readButton() const { return m_read; }
    void showReading(bool reading);

Q_SIGNALS:
    void readClicked();

private:
    void checkField(CountField field);

    Dialogs &m_dialogs;
    SettingsDocument &m_document;
    std::array<QLineEdit *, kCountFieldCount> m_counts {};
    QCheckBox *m_overwrite = nullptr;
    QPushButton *m_read = nullptr;
    QLabel *m_reading = nullptr;
    QLabel *m_countDay = nullptr;
};
