#pragma once

#include <QObject>
#include <QString>

#include <array>

class CServerInfo;
struct SSessionValues;

// The user's unread groupware items by category: the login answer fills them, and
// counter updates from the server change one at a time.
class CUnreadCounters : public QObject
{
    Q_OBJECT
public:
    // Counter numbers.
    enum ECounter
    {
        kMail = 1,
        kApproval = 2,
        kReport = 3,
        kTodo = 4,
        kBoard = 5,
        kMemo = 6,
        kCircular = 7,
    };
    static constexpr int kCount = 7;

    using QObject::QObject;

    // 0 for a number outside 1-7.
    int Count(int counter) const;
    // A negative value counts as 0. Emits changed when the value is new.
    void Set(int counter, int value);
    // The counts the login answer brought.
    void FillFromLogin(const SSessionValues& session);
    // An update by the server's identifier (0 mail, 1 approval, 2 report, 3 memo, 4 to-do,
    // 5 circular, 6 board); false for an identifier that names no counter.
    bool ApplyUpdate(int update, int value);
    void Clear();
    // Whether the server description offers the category at all.
    static bool Enabled(int counter, const CServerInfo& server);
    // The language key of the category's name (the groupware tab's tooltip).
    static QString NameKey(int counter);

signals:
    void changed(int counter, int value);

private:
    std::array<int, kCount> m_counts{};
};
