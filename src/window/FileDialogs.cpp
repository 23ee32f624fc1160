/*
 * Opens a Qt file dialog to pick one existing file or a save path, and returns the chosen path or
 * nothing. openFile and saveFile each build the dialog, set its accept and file modes, then call
 * prepare. prepare switches to Qt's own widgets and installs one shared icon provider that names
 * file kinds in Japanese. It then sizes the detail view's size, kind and date columns to fit
 * sample texts measured in the view's font.
 */
#include "FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace FileDialogs {

namespace {

// The kind of a file in words of the window's language.
class JapaneseKinds final : public QFileIconProvider
{
public:
    // Folders come first. A name ending in inia, in any letter case, gets its own kind. Any other
    // name gets its suffix in capitals plus ファイル, so "photo.jpg" gives "JPGファイル" and a name with
    // no suffix gives "ファイル".
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir()) {
            return QStringLiteral("フォルダ");
        }
        const QString suffix = info.suffix();
        if (suffix.compare(u"inia", Qt::CaseInsensitive) == 0) {
            return QStringLiteral("Veltaruno設定ファイル");
        }
        return suffix.isEmpty() ? QStringLiteral("ファイル") : suffix.toUpper() + QStringLiteral("ファイル");
    }
};

// QFileDialog does not take ownership of an icon provider, so a function-local static gives every
// dialog the same instance, and it outlives all of them.
JapaneseKinds &kinds()
{
    static JapaneseKinds provider;
    return provider;
}

} // namespace

void prepare(QFileDialog &dialog)
{
    // The widgets of Qt's own dialog, whatever the desktop offers, so that
    // the words and columns below apply.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&kinds());
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(760, 460);
    // The view is looked up by object name; if it is not found, only the column sizing is skipped
    // and the dialog still works.
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = view->header();
        const QFontMetrics metrics(view->font());
        // Room beyond the text for margins and the sort arrow, e.g. an average character width of
        // 7 px gives 2·7+12 = 26 px.
        const int padding = 2 * metrics.averageCharWidth() + 12;
        header->setStretchLastSection(false);
        // The name column takes whatever width the three fixed columns leave.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        // The widest a column shows, in the forms and words of this desktop's
        // language, as the dialog's model writes them.
        const QLocale locale = QLocale::system();
        const QDateTime late(QDate(2026, 12, 28), QTime(23, 58, 58));
        // Indexed by column minus one: size samples, then kind samples, then date samples. The
        // byte counts yield long strings in the byte, kilobyte and gigabyte ranges.
        const QStringList widest[] = {
            { locale.formattedDataSize(1023 * 1024 + 1000), locale.formattedDataSize(999),
              locale.formattedDataSize(qint64(1023) * 1024 * 1024 * 1024) },
            { kinds().type(QFileInfo(QStringLiteral("a.inia"))), QStringLiteral("JPEGファイル") },
            { locale.toString(late, QLocale::ShortFormat), locale.toString(late.addMonths(-3), QLocale::ShortFormat) },
        };
        // The bound on header->count() keeps a header with fewer columns from indexing past its
        // last section.
        for (int column = 1; column <= 3 && column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            // The column's own title counts too, so a sample shorter than the title never clips
            // it. For example, a 40 px title and a 90 px widest sample give 90 + 26 = 116 px.
            int width = view->model()
                ? metrics.horizontalAdvance(view->model()->headerData(column, Qt::Horizontal).toString())
                : 0;
            for (const QString &text : widest[column - 1]) {
                width = std::max(width, metrics.horizontalAdvance(text));
            }
            header->resizeSection(column, width + padding);
        }
    }
}

std::optional<QString> openFile(QWidget *parent, const QString &title, const QString &start, const QString &filter)
{
    QFileDialog dialog(parent, title, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog);
    // Cancelling, or accepting with nothing selected, gives nullopt; otherwise the first path is
    // returned, since ExistingFile allows only one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> saveFile(QWidget *parent, const QString &title, const QString &start, const QString &filter,
                                const QString &defaultSuffix)
{
    QFileDialog dialog(parent, title, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt appends this suffix when the typed name has none.
    dialog.setDefaultSuffix(defaultSuffix);
    if (!start.isEmpty()) {
        // start serves as the directory and also pre-fills the name field when it names a file.
        dialog.selectFile(start);
    }
    prepare(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace FileDialogs
