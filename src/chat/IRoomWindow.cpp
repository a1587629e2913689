/*
 * Links a talk-list entry and a room window to each other, and parses the font text carried with a
 * message.
 */
#include "IRoomWindow.h"

#include "protocol/ProtocolNumbers.h"

#include <QRegularExpression>

SChatFont SChatFont::Parse(const QString& text)
{
    SChatFont font;
    const QStringList parts = text.split(QLatin1Char('|'));
    font.face = parts.value(0);
    font.size = ProtocolNumber(parts.value(1));
    static const QRegularExpression rgb(QStringLiteral("RGB\\((\\d+),(\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch m = rgb.match(parts.value(2));
    if (!m.hasMatch())
        return font;
    // Each component is clamped to 0–255. Example: "Arial|10|RGB(300,0,16)" gives colour 0xFF0010.
    // With no RGB match the colour stays 0.
    const auto component = [&m](int i) { return unsigned(qBound(0, ProtocolNumber(m.captured(i)), 255)); };
    font.colour = component(1) << 16 | component(2) << 8 | component(3);
    return font;
}

void IRoomWindow::Link(CListTalkBox::ITEM& entry, IRoomWindow& window)
{
    if (entry.pWindow == &window && window.m_pEntry == &entry)
        return;
    // Both former partners are released first, so no other entry or window keeps a pointer to
    // either side.
    Unlink(&entry, entry.pWindow);
    Unlink(window.m_pEntry, &window);
    entry.pWindow = &window;
    window.m_pEntry = &entry;
}

void IRoomWindow::Unlink(CListTalkBox::ITEM* entry, IRoomWindow* window)
{
    // A side is cleared only if it points at the given partner, or if that partner is null.
    if (entry && (!window || entry->pWindow == window))
        entry->pWindow = nullptr;
    if (window && (!entry || window->m_pEntry == entry))
        window->m_pEntry = nullptr;
}
