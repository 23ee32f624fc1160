/*
 * Table model of a remote listing. setRows fills it and shows the name header; blank() empties the
 * rows but keeps as many blank lines, so the grid keeps its height while the header goes. Column 0
 * gives the kind letter, column 1 a folder or file icon with a spoken name, and column 2 the name,
 * left-aligned, with the raw name under kRawNameRole; blank lines give nothing.
 */
#include "RemoteListModel.h"

RemoteListModel::RemoteListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_folder(QStringLiteral(":/velcounter/folder.png"))
    , m_file(QStringLiteral(":/velcounter/file.png"))
{
}

void RemoteListModel::setRows(QList<RemoteRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_blankRows = 0;
    m_header = true;
    endResetModel();
}

void RemoteListModel::blank()
{
    beginResetModel();
    // Blank lines add up: five listed rows become five blank lines, and blanking again keeps five,
    // until setRows sets them back to zero.
    m_blankRows = int(m_rows.size()) + m_blankRows;
    m_rows.clear();
    m_header = false;
    endResetModel();
}

RemoteRow RemoteListModel::rowAt(int row) const
{
    // A row out of range, including any blank line, gives a default RemoteRow.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : RemoteRow();
}

int RemoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + m_blankRows;
}

int RemoteListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RemoteListModel::data(const QModelIndex &index, int role) const
{
    // Rows past m_rows are the blank lines and hold no data in any column.
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const RemoteRow &row = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return role == Qt::DisplayRole ? QVariant(RemoteListing::kindLetter(row.kind)) : QVariant();
    case 1:
        // Rows of kind Other get neither an icon nor spoken text.
        if (role == Qt::DecorationRole && row.kind != RowKind::Other) {
            return row.kind == RowKind::Folder ? m_folder : m_file;
        }
        // What the icon shows, for a screen reader.
        if (role == Qt::AccessibleTextRole && row.kind != RowKind::Other) {
            return row.kind == RowKind::Folder ? QStringLiteral("フォルダ") : QStringLiteral("ファイル");
        }
        return {};
    case 2:
        if (role == Qt::DisplayRole) {
            return row.name;
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        }
        if (role == kRawNameRole) {
            return row.rawName;
        }
        return {};
    default:
        return {};
    }
}

QVariant RemoteListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        // Only a listing names the column; an emptied grid loses it again.
        return section == 2 && m_header ? QStringLiteral("名前") : QString();
    }
    // Spoken column names stay even while the grid is blank.
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole) {
        return section == 1 ? QStringLiteral("種類") : section == 2 ? QStringLiteral("名前") : QString();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
