#pragma once

// Talk lists written as text in tests: "A:50:u:Ann" is room A, last time 50, unread
// ("r" read), member names Ann (else the key).
#include "chat/CListTalkBox.h"

#include <QStringList>

#include <memory>

inline std::unique_ptr<CListTalkBox::ITEM> Entry(const QString& row)
{
    const QStringList parts = row.split(u':');
    auto item = std::make_unique<CListTalkBox::ITEM>();
    item->ROOMKEY = parts[0];
    item->SetLastTime(parts[1]);
    item->read = parts[2] == u"u" ? 0 : 1;
    item->strMemberNames = parts.value(3, parts[0]);
    return item;
}

inline void Fill(CListTalkBox& list, const QStringList& rows)
{
    for (const QString& row : rows)
        list.Add(Entry(row));
}

// The room keys of the shown rows, in order.
inline QString Rows(const CListTalkBox& list)
{
    QStringList keys;
    for (int row = 0; row < list.RowCount(); ++row)
        keys << list.Row(row)->ROOMKEY;
    return keys.join(u' ');
}
