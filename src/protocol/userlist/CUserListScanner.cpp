/*
 * Checks the fixed outer shape of a directory message and steps between its rows, leaving the
 * reading of each attribute to the inline header code. Begin reads up to the end of the USERLIST
 * start tag, NextRow moves between rows, and TailAfterList requires the closing tags with only
 * whitespace after them. m_state orders the calls: List allows NextRow, Row allows NextAttribute,
 * and Fault refuses both.
 */
#include "CUserListScanner.h"

#include "protocol/CMarkup.h"

namespace COM_TXT {

using namespace UserListScanning;

bool CUserListScanner::Begin(QStringView message)
{
    m_listAttributes.clear();
    m_decoded.clear();
    // Set first so that every early false return leaves NextRow and NextAttribute refusing to
    // read.
    m_state = EState::Fault;
    const char16_t* p = message.utf16();
    const char16_t* const end = p + message.size();
    if (!Literal(p, end, u"<XML>"))
        return false;
    SkipSpace(p, end);
    if (Literal(p, end, u"<VER>")) {
        // Its text is read by nobody; it only has to be plain text.
        while (p != end && *p != u'<' && *p != 0)
            ++p;
        if (!Literal(p, end, u"</VER>"))
            return false;
        SkipSpace(p, end);
    } else if (Literal(p, end, u"<VER/>")) {
        SkipSpace(p, end);
    }
    if (!Literal(p, end, u"<USER>"))
        return false;
    SkipSpace(p, end);
    if (!Literal(p, end, u"<USERLIST"))
        return false;
    m_p = p;
    m_end = end;
    // Row here lets the check below tell a fault, where ReadAttribute sets Fault, from the normal
    // end of the tag, where the state stays Row.
    m_state = EState::Row;
    QStringView name;
    QStringView value;
    while (ReadAttribute(name, value, {}))
        m_listAttributes.push_back({name, value});
    if (m_state == EState::Fault)
        return false;
    if (m_tagEnd == ETagEnd::Empty)
        return TailAfterList(); // <USERLIST .../>: no rows; the rest must still be right
    m_state = EState::List;
    return true;
}

bool CUserListScanner::TailAfterList()
{
    SkipSpace(m_p, m_end);
    if (!Literal(m_p, m_end, u"</USER>"))
        return Fail();
    SkipSpace(m_p, m_end);
    if (!Literal(m_p, m_end, u"</XML>"))
        return Fail();
    SkipSpace(m_p, m_end);
    if (m_p != m_end)
        return Fail();
    m_state = EState::Finished;
    return true;
}

bool CUserListScanner::NextRow(QStringView& tag)
{
    if (m_state == EState::Row) {
        // The previous row was not read to its end.
        QStringView name;
        QStringView value;
        // NextAttribute leaves Row at the tag end: List after "/>", Fault otherwise.
        while (NextAttribute(name, value)) {
        }
    }
    if (m_state != EState::List)
        return false;
    SkipSpace(m_p, m_end);
    if (Literal(m_p, m_end, u"</USERLIST>")) {
        // Sets Finished or Fault; either way there are no more rows, and Finished() tells the
        // caller which.
        TailAfterList();
        return false;
    }
    if (!Literal(m_p, m_end, u"<"))
        return Fail();
    const char16_t* start = Name(m_p, m_end);
    if (!start)
        return Fail();
    tag = QStringView(start, m_p - start);
    m_state = EState::Row;
    return true;
}

void CUserListScanner::Decode(QStringView& value)
{
    // Kept in m_decoded so the view stays valid until Begin clears it.
    m_decoded.push_back(QString::fromUtf8(CMarkup::UnescapeFive(value.toUtf8())));
    value = m_decoded.back();
}

QStringView CUserListScanner::ListAttribute(QStringView name) const
{
    for (const SAttribute& a : m_listAttributes)
        if (a.name == name)
            return a.value;
    return {};
}

void CUserListScanner::Release()
{
    // Assigning empty vectors, unlike clear(), also drops their capacity.
    m_listAttributes = {};
    m_decoded = {};
    m_p = m_end = nullptr;
    m_state = EState::Fault;
}

} // namespace COM_TXT
