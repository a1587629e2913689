/*
 * Holds the guest list as a flat Qt list model: Fill swaps in each list from the server whole,
 * views read names through data, and callers map a chosen row back to its key with KeyAt.
 */
#include "CGuestListModel.h"

void CGuestListModel::Fill(const QList<COM_TXT::SGuestEntry>& guests)
{
    beginResetModel();
    m_guests = guests;
    endResetModel();
}

QString CGuestListModel::KeyAt(int row) const
{
    // Any row outside the list, including -1 for no selection, gives an empty key.
    return row >= 0 && row < m_guests.size() ? m_guests[row].KEY : QString();
}

int CGuestListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_guests.size());
}

QVariant CGuestListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const COM_TXT::SGuestEntry& guest = m_guests[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return guest.NAME;
    case KeyRole:
        return guest.KEY;
    default:
        return {};
    }
}

QHash<int, QByteArray> CGuestListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    // Exposes KeyRole to QML delegates as "key", beside the standard role names.
    names.insert(KeyRole, "key");
    return names;
}
