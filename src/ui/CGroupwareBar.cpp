#include "CGroupwareBar.h"

#include "CGroupwareTab.h"
#include "CImageButton.h"
#include "app/CAppMenus.h"
#include "app/CGroupwareLinks.h"
#include "app/CMainData.h"
#include "app/CServerInfo.h"
#include "app/CUnreadCounters.h"
#include "resources/CImageFolders.h"

#include <QEvent>

#include <algorithm>

namespace DLG_UI {

namespace {

constexpr int kRowGap = 2;  // between the tab row and the tool bar
constexpr int kToolGap = 2; // between tool buttons

// The category tabs in row order. menu: the login answer's MENU switch that can turn
// the tab off (the memo tab has none).
struct STabRow
{
    int counter;
    const char* image;
    int kind;
    const char* menu;
};
constexpr STabRow kTabRows[] = {
    {CUnreadCounters::kMail, "mail", CGroupwareLinks::kMail, "MAIL"},
    {CUnreadCounters::kApproval, "Approval", CGroupwareLinks::kApproval, "APPROVAL"},
    {CUnreadCounters::kReport, "Work", CGroupwareLinks::kReport, "DIARY"},
    {CUnreadCounters::kMemo, "Whisper", CGroupwareLinks::kMemo, nullptr},
    {CUnreadCounters::kTodo, "Todo", CGroupwareLinks::kTodo, "TODO"},
    {CUnreadCounters::kCircular, "Circular", CGroupwareLinks::kCircular, "CIRCULATION"},
    {CUnreadCounters::kBoard, "Board", CGroupwareLinks::kBoard, "BOARD"},
};

// The tool buttons by ETool. A button asks for a page (kind) or runs a command; it is
// offered when the server switch (if any) is 1 and the MENU switch (if any) is not off.
struct SToolRow
{
    const char* image;
    const char* tip;
    int kind;
    int command;
    int CServerInfo::*serverSwitch;
    const char* menu;
};
constexpr SToolRow kToolRows[CGroupwareBar::kToolCount] = {
    {"group", "TOOLTIP_GROUPWARE", CGroupwareLinks::kStart, 0, nullptr, nullptr},
    {"cloud", "TOOLTIP_WEBDISK", CGroupwareLinks::kWebDisk, 0, &CServerInfo::m_nWebDisk, "DISK"},
    {"sms", "TOOLTIP_SMS", CGroupwareLinks::kSms, 0, &CServerInfo::m_nSms, "SMS"},
    {"fax", "TOOLTIP_FAX", CGroupwareLinks::kFax, 0, &CServerInfo::m_nFax, "FAX"},
    {"timein", "TOOLTIP_IN", CGroupwareLinks::kArrivalConfirmed, 0, &CServerInfo::m_nPunch, "TIMECARD"},
    {"timeout", "TOOLTIP_OUT", CGroupwareLinks::kLeaving, 0, &CServerInfo::m_nPunch, "TIMECARD"},
    {"todo", "GROUPWARE_TODO", CGroupwareLinks::kTodo, 0, &CServerInfo::m_nTodo, "TODO"},
    {"memo", "GROUPWARE_WHISPER", CGroupwareLinks::kMemo, 0, &CServerInfo::m_nMemo, nullptr},
    {"note", "TOOLTIP_POSTIT", 0, AppCommand::Postit, &CServerInfo::m_nPostit, "POSTIT"},
    {"guest", "TOOLTIP_GUEST", 0, AppCommand::Guest, &CServerInfo::m_nGuest, nullptr},
    {"talk", "TOOLTIP_TALKHISTORY", 0, AppCommand::ChatLog, nullptr, nullptr},
};

bool SwitchedOff(const char* menu, const QStringList& menusOff)
{
    return menu && menusOff.contains(QLatin1String(menu));
}

} // namespace

CGroupwareBar::CGroupwareBar(const CMainData& data, const CUnreadCounters& counters, QWidget* parent)
    : QWidget(parent), m_data(data)
{
    const auto image = [&data](const QString& file) {
        return data.ImagePath(CImageFolders::Groupware, file);
    };

    // Made in the order the keyboard visits them: the tabs, then the tool bar.
    m_pTabView = new QWidget(this);
    for (const STabRow& row : kTabRows) {
        const QString stem = QString::fromLatin1(row.image);
        auto* tab =
            new CGroupwareTab(image(stem + QStringLiteral(".png")), image(stem + QStringLiteral("(put).png")),
                              image(stem + QStringLiteral("(in).png")), m_pTabView);
        const QString name = data.Text(CUnreadCounters::NameKey(row.counter));
        tab->setObjectName(stem);
        tab->setText(name);
        tab->setToolTip(name);
        tab->setAccessibleName(name);
        tab->SetCount(counters.Count(row.counter));
        tab->installEventFilter(this);
        const int kind = row.kind;
        connect(tab, &QAbstractButton::clicked, this, [this, kind] { emit pageRequested(kind); });
        m_tabs[row.counter - 1] = tab;
    }
    connect(&counters, &CUnreadCounters::changed, this, [this](int counter, int value) {
        if (CGroupwareTab* tab = Tab(counter))
            tab->SetCount(value);
    });

    const auto arrow = [&](const char* stem, const char* nameKey) {
        const QString base = QString::fromLatin1(stem);
        auto* button =
            new CImageButton(image(base + QStringLiteral(".png")), image(base + QStringLiteral("(put).png")),
                             image(base + QStringLiteral("(in).png")), this);
        button->setObjectName(base);
        button->setAccessibleName(data.Text(QString::fromLatin1(nameKey)));
        button->setAutoRepeat(true);
        button->hide();
        return button;
    };
    m_pScrollLeft = arrow("arrow-left", "GROUPWARE_SCROLLLEFT");
    m_pScrollRight = arrow("arrow-right", "GROUPWARE_SCROLLRIGHT");
    connect(m_pScrollLeft, &QAbstractButton::clicked, this, [this] { Scroll(-1); });
    connect(m_pScrollRight, &QAbstractButton::clicked, this, [this] { Scroll(1); });

    for (int tool = 0; tool < kToolCount; ++tool) {
        const SToolRow& row = kToolRows[tool];
        const QString stem = QString::fromLatin1(row.image);
        // Two pictures only: the one under the mouse also stands for pressed.
        auto* button = new CImageButton(image(stem + QStringLiteral("-on.png")),
                                        image(stem + QStringLiteral("-cursor.png")),
                                        image(stem + QStringLiteral("-cursor.png")), this);
        const QString tip = data.Text(QString::fromLatin1(row.tip));
        button->setObjectName(stem);
        button->setText(tip);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setFocusPolicy(Qt::TabFocus);
        if (row.kind != 0) {
            const int kind = row.kind;
            connect(button, &QAbstractButton::clicked, this, [this, kind] { emit pageRequested(kind); });
        } else if (row.command != 0) {
            const int command = row.command;
            connect(button, &QAbstractButton::clicked, this,
                    [this, command] { emit commandRequested(command); });
        } else {
            button->setEnabled(false);
        }
        m_tools[tool] = button;
    }
    Refresh();
}

bool CGroupwareBar::TabOffered(int counter, const CServerInfo& server, const QStringList& menusOff)
{
    for (const STabRow& row : kTabRows)
        if (row.counter == counter)
            return CUnreadCounters::Enabled(counter, server) && !SwitchedOff(row.menu, menusOff);
    return false;
}

bool CGroupwareBar::ToolOffered(int tool, const CServerInfo& server, const QStringList& menusOff)
{
    if (tool < 0 || tool >= kToolCount)
        return false;
    const SToolRow& row = kToolRows[tool];
    if (row.serverSwitch && server.*row.serverSwitch != 1)
        return false;
    return !SwitchedOff(row.menu, menusOff);
}

void CGroupwareBar::Refresh()
{
    const CServerInfo& server = m_data.m_server;
    const QStringList& menusOff = m_data.m_session.menusOff;
    for (const STabRow& row : kTabRows)
        m_tabs[row.counter - 1]->setHidden(!TabOffered(row.counter, server, menusOff));
    for (int tool = 0; tool < kToolCount; ++tool)
        m_tools[tool]->setHidden(!ToolOffered(tool, server, menusOff));
    m_nFirstTab = 0;
    PlaceChildren();
    updateGeometry();
}

CGroupwareTab* CGroupwareBar::Tab(int counter) const
{
    return counter >= 1 && counter <= int(m_tabs.size()) ? m_tabs[counter - 1] : nullptr;
}

CImageButton* CGroupwareBar::Tool(int tool) const
{
    return tool >= 0 && tool < kToolCount ? m_tools[tool] : nullptr;
}

QList<CGroupwareTab*> CGroupwareBar::ShownTabs() const
{
    QList<CGroupwareTab*> shown;
    for (const STabRow& row : kTabRows)
        if (!m_tabs[row.counter - 1]->isHidden())
            shown << m_tabs[row.counter - 1];
    return shown;
}

int CGroupwareBar::TabRowWidth() const
{
    int width = 0;
    for (const CGroupwareTab* tab : ShownTabs())
        width += tab->sizeHint().width();
    return width;
}

int CGroupwareBar::ToolRowWidth() const
{
    int width = 0;
    for (const CImageButton* button : m_tools)
        if (!button->isHidden())
            width += (width > 0 ? kToolGap : 0) + button->sizeHint().width();
    return width;
}

QSize CGroupwareBar::sizeHint() const
{
    const QList<CGroupwareTab*> tabs = ShownTabs();
    const int tabHeight = tabs.isEmpty() ? 0 : tabs.first()->sizeHint().height() + kRowGap;
    return {std::max(TabRowWidth(), ToolRowWidth()),
            tabHeight + m_tools[kToolGroupware]->sizeHint().height()};
}

QSize CGroupwareBar::minimumSizeHint() const
{
    // Narrower than the whole tab row still works: the row scrolls, one tab in view.
    int tabs = 0;
    for (const CGroupwareTab* tab : ShownTabs())
        tabs = std::max(tabs, tab->sizeHint().width());
    if (tabs > 0)
        tabs += m_pScrollLeft->sizeHint().width() + m_pScrollRight->sizeHint().width();
    return {std::max(tabs, ToolRowWidth()), sizeHint().height()};
}

void CGroupwareBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceChildren();
}

bool CGroupwareBar::eventFilter(QObject* watched, QEvent* event)
{
    // A tab reached with the keyboard comes into view.
    if (event->type() == QEvent::FocusIn)
        if (auto* tab = qobject_cast<CGroupwareTab*>(watched))
            ScrollTo(tab);
    return QWidget::eventFilter(watched, event);
}

int CGroupwareBar::TabsThatFit() const
{
    const QList<CGroupwareTab*> tabs = ShownTabs();
    const int view = m_pTabView->width();
    int used = 0;
    int fit = 0;
    for (int i = m_nFirstTab; i < tabs.size(); ++i) {
        used += tabs[i]->sizeHint().width();
        if (used > view)
            break;
        ++fit;
    }
    return std::max(1, fit);
}

void CGroupwareBar::Scroll(int step)
{
    m_nFirstTab += step;
    PlaceChildren();
}

void CGroupwareBar::ScrollTo(CGroupwareTab* tab)
{
    const int index = int(ShownTabs().indexOf(tab));
    if (index < 0)
        return;
    if (index < m_nFirstTab)
        m_nFirstTab = index;
    else
        while (index >= m_nFirstTab + TabsThatFit())
            ++m_nFirstTab;
    PlaceChildren();
}

void CGroupwareBar::PlaceChildren()
{
    const QList<CGroupwareTab*> tabs = ShownTabs();
    int top = 0;
    if (tabs.isEmpty()) {
        m_pTabView->hide();
        m_pScrollLeft->hide();
        m_pScrollRight->hide();
        m_nFirstTab = 0;
    } else {
        const int rowHeight = tabs.first()->sizeHint().height();
        const bool scrolls = TabRowWidth() > width();
        int viewLeft = 0;
        int viewWidth = width();
        if (scrolls) {
            const int left = m_pScrollLeft->sizeHint().width();
            const int right = m_pScrollRight->sizeHint().width();
            m_pScrollLeft->setGeometry(0, 0, left, rowHeight);
            m_pScrollRight->setGeometry(width() - right, 0, right, rowHeight);
            viewLeft = left;
            viewWidth = std::max(0, width() - left - right);
        }
        m_pScrollLeft->setVisible(scrolls);
        m_pScrollRight->setVisible(scrolls);
        m_pTabView->setGeometry(viewLeft, 0, viewWidth, rowHeight);
        m_pTabView->show();

        // The first tab in view can go no further than where the last one just fits.
        int lastFirst = int(tabs.size()) - 1;
        for (int used = tabs.last()->sizeHint().width(); lastFirst > 0; --lastFirst) {
            used += tabs[lastFirst - 1]->sizeHint().width();
            if (used > viewWidth)
                break;
        }
        m_nFirstTab = scrolls ? std::clamp(m_nFirstTab, 0, lastFirst) : 0;
        int x = 0;
        for (int i = 0; i < m_nFirstTab; ++i)
            x -= tabs[i]->sizeHint().width();
        for (CGroupwareTab* tab : tabs) {
            tab->setGeometry(x, 0, tab->sizeHint().width(), rowHeight);
            x += tab->sizeHint().width();
        }
        m_pScrollLeft->setEnabled(m_nFirstTab > 0);
        m_pScrollRight->setEnabled(m_nFirstTab < lastFirst);
        top = rowHeight + kRowGap;
    }

    int x = 0;
    for (CImageButton* button : m_tools) {
        if (button->isHidden())
            continue;
        const QSize size = button->sizeHint();
        button->setGeometry(x, top, size.width(), size.height());
        x += size.width() + kToolGap;
    }
}

} // namespace DLG_UI
