#pragma once

#include "CounterTypes.h"

#include <QGroupBox>
#include <array>

class Dialogs;
struct CounterSettings;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The count page (MainWindow::Page::Count): the starting figures of the counter and the overwrite flag.
class CountPage final : public QGroupBox
{
    Q_OBJECT

public:
    CountPage(Dialogs &dialogs, QWidget *parent = nullptr);

    QLineEdit *countField(CountField field) const { return m_counts.at(fieldIndex(field)); }
    QCheckBox *overwriteBox() const { return m_overwrite; }
    // The page's part of the settings record: the counts and the overwrite flag.
    void fillSettings(CounterSettings &settings) const;
    // The counts; the overwrite flag is the user's for the run at hand.
    void applySettings(const CounterSettings &settings);
    // サーバーから読み込む; it reads 中止 while the reading goes on.
    QPushButton *readButton() const { return m_read; }
    void showReading(bool reading);

Q_SIGNALS:
    void readClicked();

private:
    void checkField(CountField field);

    Dialogs &m_dialogs;
    std::array<QLineEdit *, kCountFieldCount> m_counts {};
    QCheckBox *m_overwrite = nullptr;
    QPushButton *m_read = nullptr;
    QLabel *m_reading = nullptr;
};
