#pragma once

#include "protocol/SGuestRecords.h"

#include <QAbstractListModel>
#include <QList>

// The visitors waiting for staff, as a staff member's guest list shows them: one row
// per visitor in the server's order, showing his name and keeping his key beside it.
// Every list that arrives replaces the rows: a visitor taken or gone is not in the
// next list, so he leaves the rows with it.
class CGuestListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum ERole
    {
        KeyRole = Qt::UserRole + 1, // QString: the visitor's key, which takes him
    };

    using QAbstractListModel::QAbstractListModel;

    // The rows become exactly these visitors (none: the list is empty).
    void Fill(const QList<COM_TXT::SGuestEntry>& guests);
    const QList<COM_TXT::SGuestEntry>& Guests() const { return m_guests; }
    // The key of a row; empty for a row that is not there.
    QString KeyAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<COM_TXT::SGuestEntry> m_guests;
};
