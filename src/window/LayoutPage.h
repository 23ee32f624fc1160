#pragma once

#include "CounterTypes.h"

#include <QGroupBox>
#include <array>

class Dialogs;
class SettingsDocument;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The layout page (MainWindow::Page::Layout): counter type, the fourteen colours, notification address, embed tag
// and the preview. The colours, the type and the address are bound to the settings record.
class LayoutPage final : public QGroupBox
{
    Q_OBJECT

public:
    LayoutPage(Dialogs &dialogs, SettingsDocument &document, QWidget *parent = nullptr);

    // A slot's caption as a screen reader says it (外枠の色, 合計の文字の色 …).
    static QString slotName(ColorSlot slot);

    QLineEdit *colorField(ColorSlot slot) const { return m_rows.at(slot).field; }
    QLabel *swatch(ColorSlot slot) const { return m_rows.at(slot).swatch; }
    void setSwatchColor(ColorSlot slot, quint32 value);
    void setColorSlotEnabled(ColorSlot slot, bool enabled);

    // The swatches of the codes given.
    void showSwatches(const ColorSet &colors);

    QLineEdit *mailField() const { return m_mail; }
    QPlainTextEdit *tagField() const { return m_tag; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    // The frame the preview browser sits in.
    QGroupBox *previewFrame() const { return m_previewFrame; }

Q_SIGNALS:
    void refreshRequested();

private:
    struct Row
    {
        QLabel *caption = nullptr;
        QLineEdit *field = nullptr;
        QPushButton *change = nullptr;
        QLabel *swatch = nullptr;
    };

    void pickColor(ColorSlot slot);
    void copyTag();

    Dialogs &m_dialogs;
    SettingsDocument &m_document;
    std::array<Row, kColorSlotCount> m_rows {};
    QPushButton *m_refreshButton = nullptr;
    std::array<QRadioButton *, kCounterTypeCount> m_types {};
    QPlainTextEdit *m_tag = nullptr;
    QLineEdit *m_mail = nullptr;
    QGroupBox *m_previewFrame = nullptr;
};
