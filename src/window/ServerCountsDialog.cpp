/*
 * Shows the counts read from the server: a large total, a seven-day bar chart, a note, the path of
 * the counts file and, when the view carries one, a problem line in red. The chart widget keeps
 * its own copy of the view and paints from it on every repaint. After exec() the caller reads
 * taken(), which becomes true only through the take button, and that button is disabled whenever
 * the view has a problem.
 */
#include "ServerCountsDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Seven bars, the oldest day on the left, each with its figure above and its
// name below; the longest bar fills the height.
class DayChart final : public QWidget
{
public:
    // Day index 0 is the newest day and 6 the oldest; dayTexts must hold seven entries because
    // at() is used, while value() leaves a missing name empty.
    DayChart(const ServerCountsView &view, QWidget *parent)
        : QWidget(parent)
        , m_view(view)
    {
        setObjectName(QStringLiteral("picServerCounts"));
        setMinimumSize(420, 220);
        QStringList parts;
        // Counting down from 6 lists the days oldest first, the order the bars are drawn in.
        for (int n = 6; n >= 0; --n) {
            parts << QStringLiteral("%1 %2").arg(m_view.dayNames.value(n), m_view.dayTexts.at(n));
        }
        setAccessibleName(QStringLiteral("日ごとのアクセス数"));
        setAccessibleDescription(parts.join(QStringLiteral("、")));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), palette().base());
        const QFontMetrics metrics(font());
        const int line = metrics.height();
        // One text line plus 8 pixels is kept above the bars for the figures and below them for
        // the names.
        const QRect area = rect().adjusted(8, line + 8, -8, -(line + 8));
        // At least 1, so an all-zero week draws no bars instead of dividing by zero.
        const qint64 most = std::max<qint64>(1, *std::max_element(m_view.days.begin(), m_view.days.end()));
        // Each day gets a seventh of the width and its bar the middle three fifths: a 404-pixel
        // area gives 57-pixel slots with a bar 11 pixels in and 34 wide, and the leftover pixels
        // stay on the right.
        const int slot = area.width() / 7;
        for (int column = 0; column < 7; ++column) {
            const int day = 6 - column;
            // Negative counts draw as zero; with a 180-pixel area and a largest count of 50, a day
            // of 25 gets a 90-pixel bar.
            const qint64 value = std::max<qint64>(0, m_view.days.at(day));
            const int height = int(double(area.height()) * double(value) / double(most));
            const QRect bar(area.left() + column * slot + slot / 5, area.bottom() - height, slot * 3 / 5, height);
            painter.fillRect(bar, day == 0 ? QColor(0, 90, 200) : QColor(90, 140, 220));
            painter.setPen(palette().text().color());
            painter.drawText(QRect(area.left() + column * slot, bar.top() - line - 2, slot, line), Qt::AlignCenter,
                             m_view.dayTexts.at(day));
            painter.drawText(QRect(area.left() + column * slot, area.bottom() + 4, slot, line), Qt::AlignCenter,
                             m_view.dayNames.value(day));
        }
        painter.setPen(palette().mid().color());
        painter.drawLine(area.bottomLeft(), area.bottomRight());
    }

private:
    ServerCountsView m_view;
};

} // namespace

ServerCountsDialog::ServerCountsDialog(const ServerCountsView &view, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgServerCounts"));
    setWindowTitle(QStringLiteral("サーバーのカウント"));
    auto *total = new QLabel(QStringLiteral("合計：%1").arg(view.totalText), this);
    total->setObjectName(QStringLiteral("lblServerTotal"));
    QFont big = total->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    total->setFont(big);
    // The folder as the server shows it, joined without a doubled slash.
    QString place = view.folder;
    // A folder of "/" becomes empty, giving "/vel_cgi/velcnt/cnt.txt".
    while (place.endsWith(u'/')) {
        place.chop(1);
    }
    auto *folder = new QLabel(QStringLiteral("読み込んだ場所：%1/vel_cgi/velcnt/cnt.txt").arg(place), this);
    folder->setWordWrap(true);
    auto *note = new QLabel(view.note, this);
    note->setObjectName(QStringLiteral("lblServerDays"));
    note->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *take = buttons->addButton(QStringLiteral("この数値を初期値にする"), QDialogButtonBox::AcceptRole);
    take->setObjectName(QStringLiteral("cmdTakeServerCounts"));
    // Figures the fields cannot hold are told, not offered.
    QLabel *problem = nullptr;
    if (!view.problem.isEmpty()) {
        take->setEnabled(false);
        problem = new QLabel(view.problem, this);
        problem->setObjectName(QStringLiteral("lblServerCountsProblem"));
        problem->setWordWrap(true);
        problem->setStyleSheet(QStringLiteral("color: #c00000;"));
    }
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    // The same click also reaches the button box's accepted(), so taken() is true once exec() has
    // returned.
    connect(take, &QPushButton::clicked, this, [this] { m_taken = true; });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(total);
    layout->addWidget(new DayChart(view, this), 1);
    layout->addWidget(note);
    layout->addWidget(folder);
    if (problem) {
        layout->addWidget(problem);
    }
    layout->addWidget(buttons);
}
