#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

// Qt's own file dialog as the window opens it: in Japanese, the kinds of
// file included (Qt's translations leave "Folder" in English), with columns
// wide enough for their sizes, kinds and dates.
namespace FileDialogs {

// filter in Qt's form ("description (pattern);;…"); empty when cancelled.
std::optional<QString> openFile(QWidget *parent, const QString &title, const QString &start, const QString &filter);
std::optional<QString> saveFile(QWidget *parent, const QString &title, const QString &start, const QString &filter,
                                const QString &defaultSuffix);
// Sets up a dialog made elsewhere the same way (for tests that look at it).
void prepare(QFileDialog &dialog);

} // namespace FileDialogs
