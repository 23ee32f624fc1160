#pragma once

#include <QGroupBox>

// Page 3: what the tool is and what the server needs.
class AboutPage final : public QGroupBox
{
    Q_OBJECT

public:
    explicit AboutPage(QWidget *parent = nullptr);
};
