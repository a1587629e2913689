#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

namespace COM_TXT {

// A saved cursor of a CMarkup, valid while the document is not changed.
struct CMarkupPos
{
    pugi::xml_node parent;
    pugi::xml_node current;
};

// The XML document object every message and the settings file go through.
//
// Reading: pugixml parses without decoding entities; afterwards exactly the five
// entities &amp; &lt; &gt; &apos; &quot; are decoded in attribute values and text,
// any other '&' sequence (numeric references included) stays as it stands, and a
// CDATA section reads back with & < > escaped. No DTD, entity expansion or external
// resource is ever processed.
//
// Writing: no declaration, no indentation; an element without text or children is
// written as <A/>, an element with text as <A>text</A> followed by CR LF, and an
// element's start tag is followed by CR LF once it has children. Attributes keep the
// order in which they were first set.
//
// Navigation works like a cursor: a current level (parent) and a current element in it.
class CMarkup
{
public:
    CMarkup() = default;
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    // Loads a document; a text that is not well-formed leaves an empty document and returns false.
    bool SetDoc(const QString& text);
    bool SetDocUtf8(QByteArrayView utf8);
    // Empties the document.
    void Clear();
    bool IsEmpty() const;

    QString GetDoc() const;
    QByteArray GetDocUtf8() const;

    // Moves to the next element at the current level (named name, or any when empty).
    bool FindElem(const QString& name = {});
    // The current element becomes the level; the cursor stands before its first child.
    bool IntoElem();
    // Back to the parent level, the element we were in becomes current.
    bool OutOfElem();
    // Cursor back before the first element of the current level.
    void ResetMainPos();
    // Back to the document level, before the root.
    void ResetPos();
    CMarkupPos SavePos() const { return {m_parent, m_current}; }
    void RestorePos(const CMarkupPos& pos)
    {
        m_parent = pos.parent;
        m_current = pos.current;
    }

    // The current element itself, for readers that walk many rows (null when none).
    pugi::xml_node CurrentNode() const { return m_current; }

    QString GetTagName() const;
    // Text of the current element; empty when none.
    QString GetData() const;
    // Value of an attribute of the current element; empty when absent.
    QString GetAttrib(const QString& name) const;
    bool HasAttrib(const QString& name) const;

    // Adds an element after the current one at the current level (at the end when
    // there is no current element) and makes it current.
    bool AddElem(const QString& name, const QString& data = {});
    // Adds an element as the last child of the current element (which stays current).
    bool AddChildElem(const QString& name, const QString& data = {});
    // Sets an attribute of the current element; an existing one is replaced in place.
    bool SetAttrib(const QString& name, const QString& value);
    bool SetAttrib(const QString& name, qint64 value);
    // Replaces the text of the current element.
    bool SetData(const QString& data);

    // Escapes for the written dialect.
    static QByteArray EscapeAttribute(QByteArrayView raw);
    static QByteArray EscapeText(QByteArrayView raw);
    // Decodes exactly the five named entities; anything else stays as it stands.
    static QByteArray UnescapeFive(QByteArrayView escaped);

private:
    pugi::xml_node Level() const;
    // Room for the UTF-8 of the next document, which replaces the current one.
    char* TextBuffer(qsizetype size);
    bool ParseText();
    void Normalize();

    QByteArray m_text; // what m_doc was parsed from in place; its names and values point into it
    pugi::xml_document m_doc;
    pugi::xml_node m_parent; // null: document level
    pugi::xml_node m_current;
};

} // namespace COM_TXT
