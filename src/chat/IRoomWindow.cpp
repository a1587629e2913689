#include "IRoomWindow.h"

void IRoomWindow::Link(CListTalkBox::ITEM& entry, IRoomWindow& window)
{
    if (entry.pWindow == &window && window.m_pEntry == &entry)
        return;
    Unlink(&entry, entry.pWindow);
    Unlink(window.m_pEntry, &window);
    entry.pWindow = &window;
    window.m_pEntry = &entry;
}

void IRoomWindow::Unlink(CListTalkBox::ITEM* entry, IRoomWindow* window)
{
    if (entry && (!window || entry->pWindow == window))
        entry->pWindow = nullptr;
    if (window && (!entry || window->m_pEntry == entry))
        window->m_pEntry = nullptr;
}
