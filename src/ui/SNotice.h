#pragma once

#include <QString>

namespace DLG_UI {

// One notice for the person at the desk: a colleague signing in or out (kind 0), a
// groupware item by its category (2 mail, 3 memo, 4 board, 5 approval, 6 report, 7 to-do,
// 8 circular, 9 calendar), or a chat message. Every text is plain text, never markup.
struct SNotice
{
    static constexpr int kColleague = 0;
    static constexpr int kChat = 100; // a chat message; key = the room key

    int kind = kColleague;
    QString key;       // handed back on a click: a user key, a room key, an item reference
    QString title;     // the title strip
    QString line1;     // first line (for kind 0: the colleague's name)
    QString line2;     // second line; for kind 0 unused
    QString photoPath; // kind 0: the colleague's photo file, may be empty
    int appearMs = 1;
    int stayMs = 7000;
    int disappearMs = 200;
    // A new colleague notice takes the place of the one before instead of stacking.
    bool replacesPrevious = false;
};

// Where notices are shown: the program's own sliding popup, or the desktop's
// notification service. Either tells its owner of a click with the notice's kind and key.
class INoticeDisplay
{
public:
    virtual ~INoticeDisplay() = default;
    virtual void ShowNotice(const SNotice& notice) = 0;
};

} // namespace DLG_UI
