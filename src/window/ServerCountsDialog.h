#pragma once

#include "Dialogs.h"

#include <QDialog>

// The counts read from the server: the total, and the seven days as bars
// drawn with their figures and names.
class ServerCountsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerCountsDialog)

public:
    explicit ServerCountsDialog(const ServerCountsView &view, QWidget *parent = nullptr);
    // 「この数値を初期値にする」 was chosen.
    bool taken() const { return m_taken; }

private:
    bool m_taken = false;
};
