#pragma once

#include <QStringList>
#include <QWidget>

#include <array>

class CImageButton;
class CMainData;
class CServerInfo;
class CUnreadCounters;

namespace DLG_UI {

class CGroupwareTab;

// The main pane's way into the groupware: a row of category tabs (mail, approval,
// report, memo, to-do, circular, board), each with its unread count, and under it a
// tool bar of buttons for the groupware pages and companion tools. Only what the
// server offers and the login did not switch off is shown. Nothing is sent from here:
// a click asks for a page or a command, and the pane does it.
class CGroupwareBar : public QWidget
{
    Q_OBJECT
public:
    // The tool buttons, in the order they stand.
    enum ETool
    {
        kToolGroupware,
        kToolWebDisk,
        kToolSms,
        kToolFax,
        kToolArrival,
        kToolLeaving,
        kToolTodo,
        kToolMemo,
        kToolPostit,
        kToolGuest,
        kToolTalkHistory,
        kToolCount
    };

    CGroupwareBar(const CMainData& data, const CUnreadCounters& counters, QWidget* parent = nullptr);

    // Shows the tabs and buttons the server description and the login's menu switches
    // offer now; the pane calls it after each login.
    void Refresh();

    // Whether a category tab (by unread counter, 1 to 7) or a tool button is offered.
    // menusOff: the groupware menu entries the login answer switched off ("MAIL", ...).
    static bool TabOffered(int counter, const CServerInfo& server, const QStringList& menusOff);
    static bool ToolOffered(int tool, const CServerInfo& server, const QStringList& menusOff);

    // The tab of an unread counter (1 to 7) and a tool button; null for other numbers.
    CGroupwareTab* Tab(int counter) const;
    CImageButton* Tool(int tool) const;
    CImageButton* ScrollLeftButton() const { return m_pScrollLeft; }
    CImageButton* ScrollRightButton() const { return m_pScrollRight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A groupware page to open signed in, by web-login kind (the mail tab asks for the
    // mail page; the pane decides whether the server's mail template replaces it).
    void pageRequested(int webLoginKind);
    // A command of the application's menus (sticky note, guest chat).
    void commandRequested(int appCommand);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tabs shown, in row order.
    QList<CGroupwareTab*> ShownTabs() const;
    int TabRowWidth() const;
    int ToolRowWidth() const;
    // How many whole tabs fit beside the scroll arrows.
    int TabsThatFit() const;
    void Scroll(int step);
    void ScrollTo(CGroupwareTab* tab);
    void PlaceChildren();

    const CMainData& m_data;
    QWidget* m_pTabView;                    // clips the tabs that are scrolled out of the row
    std::array<CGroupwareTab*, 7> m_tabs{}; // by counter - 1
    std::array<CImageButton*, kToolCount> m_tools{};
    CImageButton* m_pScrollLeft = nullptr;
    CImageButton* m_pScrollRight = nullptr;
    int m_nFirstTab = 0; // index into the shown tabs of the first one in view
};

} // namespace DLG_UI
