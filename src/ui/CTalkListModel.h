#pragma once

#include "chat/CListTalkBox.h"

#include <QAbstractListModel>

#include <vector>

namespace DLG_UI {

// The talk list's shown rows (the entries that pass its filter, in its order) as a Qt
// list model. The talk list owns the entries and decides their order; this model only
// turns its change calls into Qt's.
//
// The talk list tells its observers after a change is made, while Qt wants to hear of
// an insertion or removal before it happens. So the model keeps its own copy of the
// row order and brings it up to date between the begin and the end call; views and
// persistent indexes never see the two disagree.
class CTalkListModel : public QAbstractListModel, public CListTalkBox::IObserver
{
    Q_OBJECT
public:
    enum ERole
    {
        EntryRole = Qt::UserRole + 1, // CListTalkBox::ITEM* as void*
        RoomKeyRole,                  // QString
        TitleRole,                    // QString: the alias, else the member names (also DisplayRole)
        LastMessageRole,              // QString
        TimeTextRole,                 // QString: "MM-dd HH:mm"
        UnreadRole,                   // bool
        UnreadCountRole,              // int: the messages waiting (0 once read)
        UnreadTextRole,               // QString: that count as the row shows it ("" once read)
        LiveGuestRole,                // bool: a live-chat or guest room
        PhotosRole,                   // QStringList: photo files of up to four members
        FileTransferRole,             // bool: the room's window is sending or receiving a file
    };

    explicit CTalkListModel(CListTalkBox& list, QObject* parent = nullptr);
    ~CTalkListModel() override;

    CListTalkBox& TalkList() const { return m_list; }
    CListTalkBox::ITEM* Entry(const QModelIndex& index) const;
    QModelIndex IndexOf(const QString& roomKey) const;
    // What a row is called: the room's own name when it has one, else its members.
    static const QString& Title(const CListTalkBox::ITEM& entry);
    // Counts beyond this show as "999+": four characters are what the badge has room for.
    static constexpr int kUnreadShownMax = 999;
    // A count of unread messages as rows, the tab and the title show it ("" for none).
    static QString UnreadText(int count);

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // CListTalkBox::IObserver
    void RowInserted(int row) override;
    void RowRemoved(int row) override;
    void RowChanged(int row) override;
    void RowMoved(int from, int to) override;
    void Reset() override;

private:
    static QVariant Value(const CListTalkBox::ITEM& entry, int role);

    CListTalkBox& m_list;
    // The rows as announced to Qt; equal to the talk list's rows after every call.
    std::vector<CListTalkBox::ITEM*> m_rows;
};

} // namespace DLG_UI
