#pragma once

#include "CounterTypes.h"

#include <QGroupBox>
#include <array>

class Dialogs;
class QCheckBox;
class QLineEdit;

// The count page (MainWindow::Page::Count): the starting figures of the counter and the overwrite flag.
class CountPage final : public QGroupBox
{
    Q_OBJECT

public:
    CountPage(Dialogs &dialogs, QWidget *parent = nullptr);

    QLineEdit *countField(CountField field) const { return m_counts.at(fieldIndex(field)); }
    QCheckBox *overwriteBox() const { return m_overwrite; }

private:
    void checkField(CountField field);

    Dialogs &m_dialogs;
    std::array<QLineEdit *, kCountFieldCount> m_counts {};
    QCheckBox *m_overwrite = nullptr;
};
