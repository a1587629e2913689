#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace COM_TXT {

// Reads a directory part straight from the message text, without building a document.
// A full directory arrives as a few messages of hundreds of thousands of attributes;
// building a document of them and walking it afterwards costs more than the rest of
// the load together.
//
// Only the plain shape the server writes is taken:
//   <XML>[<VER>text</VER>|<VER/>]<USER><USERLIST attributes>rows</USERLIST></USER></XML>
// with whitespace allowed between elements, every row an empty element
// <NAME attributes/>, names ASCII letters, digits and "_", and attribute values
// quoted with " or '. Anything else (a declaration, comments, CDATA, text or
// children in a row, other elements, "<" or NUL in a value, a surrogate that is not
// part of a pair, U+FEFF, U+FFFE, U+FFFF) is a fault, and the message has to go
// through the document object, which then reads exactly the same values: a value
// holding "&" has the five named entities decoded, as the document does.
//
// The reader pulls: Begin, then NextRow and NextAttribute until NextRow returns
// false; the message had the plain shape when Finished() is true after that. Views
// point into the message (or, for decoded values, into the scanner) and stay valid
// until the next Begin.
class CUserListScanner
{
public:
    // Reads up to the end of the USERLIST start tag. False: not the plain shape.
    bool Begin(QStringView message);
    // An attribute of USERLIST (the first with the name); empty when absent.
    QStringView ListAttribute(QStringView name) const;

    // The next row's tag; false at the end of the list or at a fault.
    bool NextRow(QStringView& tag);
    // The next attribute of the row; false at the end of the row or at a fault. The
    // name that is likely to come next may be given: when it is the one, it is
    // returned as the very view passed in, which saves comparing it again.
    bool NextAttribute(QStringView& name, QStringView& value, QStringView likelyName = {});
    // Whether the whole message had the plain shape, once NextRow returned false.
    bool Finished() const { return m_state == EState::Finished; }

    // Gives back the room of a big part.
    void Release();

private:
    enum class EState
    {
        Fault,
        List,     // between rows
        Row,      // inside a row's start tag
        Finished, // the whole message was read
    };
    bool Fail()
    {
        m_state = EState::Fault;
        return false;
    }
    bool TailAfterList();
    bool ReadAttribute(QStringView& name, QStringView& value, QStringView likelyName);
    bool ReadValue(QStringView& value);

    const char16_t* m_p = nullptr;
    const char16_t* m_end = nullptr;
    EState m_state = EState::Fault;
    enum class ETagEnd
    {
        Empty, // "/>"
        Open,  // ">"
    };
    ETagEnd m_tagEnd = ETagEnd::Empty;
    struct SAttribute
    {
        QStringView name;
        QStringView value;
    };
    std::vector<SAttribute> m_listAttributes;
    std::vector<QString> m_decoded; // values that held entities, decoded
};

} // namespace COM_TXT
