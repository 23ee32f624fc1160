#pragma once

#include "RemoteListing.h"

#include <QAbstractTableModel>
#include <QIcon>

// The folder grid's rows over the parsed entries, one row an entry: column 0
// the type letter (hidden), 1 the picture, 2 the name; 3 and 4 stay empty.
class RemoteListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 5;
    static constexpr int kNameColumn = 2;
    // Where the name cell keeps the name's bytes as the server sent them.
    static constexpr int kRawNameRole = Qt::UserRole + 1;

    explicit RemoteListModel(QObject *parent = nullptr);

    void setRows(QList<RemoteRow> rows);
    // The same number of rows, every cell and the header empty.
    void blank();
    const QList<RemoteRow> &rows() const { return m_rows; }
    // An empty row for one out of range or blanked.
    RemoteRow rowAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<RemoteRow> m_rows;
    int m_blankRows = 0; // rows kept but emptied
    bool m_header = false;
    QIcon m_folder;
    QIcon m_file;
};
